#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Content on its way to a destination file: a hidden temporary file in the
// destination's directory, so that the final rename is atomic and a crash
// never leaves a partial file under the final name. The temporary file is
// removed unless it was moved.
class PartialFile {
 public:
  // Not open when the destination names no file or its directory does not
  // take new files.
  explicit PartialFile(const std::string& destination);
  ~PartialFile();
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  // False when the data could not be written in full.
  bool append(const char* data, size_t size);
  // Puts the content on disk; may take long for big files.
  bool sync();
  // Gives the synced content the destination's name, replacing what lies
  // there, and makes the new name durable. False when nothing was moved.
  bool moveTo(const std::string& destination);
  void discard();

 private:
  bool writeOut(const char* data, size_t size);
  bool flushBuffer();

  std::string directory_;
  std::string path_;
  int fd_ = -1;
  // libcurl hands over small chunks; they reach the file in large writes.
  std::vector<char> buffer_;
  size_t written_ = 0;
  size_t writebackStart_ = 0;
};

// Whether `name` is the name of a PartialFile's temporary file.
bool IsPartialFileName(const std::string& name);
