#pragma once

// What each thread that unpacks sets up for itself.
//
// libarchive's archive_write_disk takes path names relative to the working
// directory, and archive_write_disk_new() reads the umask by setting it to
// 0 and back. Both belong to the whole process, which has other threads.
// So an unpack thread first tries to get a working directory and umask of
// its own (unshare(CLONE_FS), which container seccomp profiles may
// refuse): then its working directory is the target and libarchive gets
// relative names, also checked with ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS.
// Without it, libarchive gets absolute names under the target's resolved
// path (realpath: no link in it for SECURE_SYMLINKS to refuse), and the
// umask is the process's for the moment archive_write_disk_new() takes.

#include <string>

namespace unpack_thread {

struct WriteContext {
  bool own_working_directory = false;
  std::string prefix;    // what libarchive's names start with: "" or the target's resolved path and "/"
  int extract_flags = 0;  // for archive_write_disk_set_options
};

// In a thread made for unpacking into the directory `root` (a descriptor)
// whose resolved path is `resolved_root`. `may_unshare` is false when the
// caller's own thread has to do the work: its working directory is left
// alone.
WriteContext Enter(int root, const std::string& resolved_root, bool may_unshare);

// For tests: unpack threads behave as when unshare(CLONE_FS) is refused.
void ShareWorkingDirectoryForTesting(bool share);

// Sets the calling thread's character type to UTF-8 for its lifetime, so
// that libarchive gives names flagged UTF-8 as they are, whatever the
// process locale (in "C" it could not convert them).
class ScopedUtf8Names {
 public:
  ScopedUtf8Names();
  ~ScopedUtf8Names();
  ScopedUtf8Names(const ScopedUtf8Names&) = delete;
  ScopedUtf8Names& operator=(const ScopedUtf8Names&) = delete;

 private:
  void* previous_ = nullptr;  // locale_t
};

}  // namespace unpack_thread
