/*
 * Prepares a thread to extract with libarchive and picks the name prefix and option flags that fit
 * what the thread was given. Enter first tries for a private working directory; if that is not
 * wanted or fails, it falls back to absolute names, so the caller gets a usable context either
 * way.
 */
#include "util/unpack_thread_context.h"

#include <archive.h>
#include <locale.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "util/log.h"

namespace unpack_thread {
namespace {

std::atomic<bool> share_for_testing{false};

constexpr int kFlags = ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                       ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_NO_AUTODIR |
                       ARCHIVE_EXTRACT_NO_OVERWRITE;

bool OwnWorkingDirectory(int root) {
  if (share_for_testing.load()) return false;
  if (unshare(CLONE_FS) != 0) {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) {
      LogLine("unpack: unshare(CLONE_FS): %s; libarchive gets absolute names", std::strerror(errno));
    }
    return false;
  }
  // From here the working directory and umask are this thread's own copy. Before unshare succeeds,
  // fchdir and umask would change them for other threads too.
  if (fchdir(root) != 0) {
    LogLine("unpack: fchdir to the target: %s; libarchive gets absolute names", std::strerror(errno));
    return false;
  }
  umask(022);
  return true;
}

}  // namespace

WriteContext Enter(int root, const std::string& resolved_root, bool may_unshare) {
  WriteContext context;
  context.own_working_directory = may_unshare && OwnWorkingDirectory(root);
  if (context.own_working_directory) {
    // Names stay relative in this branch, so absolute ones can be refused. With the prefix below,
    // each name is absolute and this flag would reject it.
    context.extract_flags = kFlags | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;
  } else {
    context.prefix = resolved_root + "/";
    context.extract_flags = kFlags;
  }
  return context;
}

void ShareWorkingDirectoryForTesting(bool share) { share_for_testing.store(share); }

ScopedUtf8Names::ScopedUtf8Names() {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  // previous_ stays null if the locale could not be made, and the destructor then restores
  // nothing.
  if (utf8) previous_ = uselocale(utf8);
}

ScopedUtf8Names::~ScopedUtf8Names() {
  if (previous_) uselocale(static_cast<locale_t>(previous_));
}

}  // namespace unpack_thread
