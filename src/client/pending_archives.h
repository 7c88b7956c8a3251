#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

// Where each downloading archive is to be unpacked, and the address the page
// is given for it. A download's result names only its archive path, so this
// is how a result finds the folder of the request that started it. The main
// thread adds and asks; the download engine's thread unpacks.
class PendingArchives {
 public:
  struct Destination {
    std::string folder;   // where the archive is unpacked
    std::string address;  // where the page finds it
  };

  // One more download into `archive`; the latest request's destination wins.
  void Add(const std::string& archive, Destination destination);
  // A download into `archive` has arrived and is being unpacked: where to.
  // Empty for an archive nobody asked for.
  std::optional<Destination> BeginUnpack(const std::string& archive);
  // Its unpacking has ended and the page has been answered.
  void EndUnpack(const std::string& archive);
  // Whether `archive` lies on disk but is not unpacked yet.
  bool IsUnpacking(const std::string& archive) const;

 private:
  struct Entry {
    Destination destination;
    int downloads = 0;  // started and not yet unpacked; a failed one stays
    bool unpacking = false;
  };

  mutable std::mutex lock_;
  std::map<std::string, Entry> entries_;
};
