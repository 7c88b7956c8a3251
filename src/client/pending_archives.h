#pragma once

#include <map>
#include <string>
#include <vector>

// The archives on their way into the cache: downloading or unpacking. A
// download's result names only the staged file it was stored in, so this is
// how a result finds its archive and the folder it is unpacked into. A
// request for an archive already on its way waits for that one's answer
// instead of downloading it again. Used on the main thread only.
class PendingArchives {
 public:
  struct Pending {
    std::string archive;  // where it is published once unpacked
    std::string staged;   // where the download stores it
    std::string folder;   // where it is unpacked
    std::vector<std::string> addresses;  // one per request, for its answer
  };

  // A download of `archive` into `staged`, for one request.
  void Add(const std::string& archive, const std::string& staged, const std::string& folder,
           const std::string& address);
  // When `archive` is already on its way: one more request waits for it.
  bool Join(const std::string& archive, const std::string& address);
  // The archive whose download was stored in `staged`; empty when unknown.
  const Pending* FindStaged(const std::string& staged) const;
  // `archive` has its answer: forgets it and gives the requests to answer.
  std::vector<std::string> Finish(const std::string& archive);

 private:
  std::map<std::string, Pending> pending_;  // by archive
};
