#include "coursehost/open_file_limit.h"

#include <algorithm>

namespace coursehost {

namespace {

constexpr rlim_t kMostConnections = 16384;
// For the files being served, the listening socket and each worker's
// epoll and wake-up descriptors.
constexpr rlim_t kOtherDescriptors = 1024;
// The soft limit most systems start a process with.
constexpr rlim_t kClassicLimit = 1024;

}  // namespace

rlim_t RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return kClassicLimit;
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) return raised.rlim_cur;
  }
  return limit.rlim_cur;
}

unsigned ConnectionCap(rlim_t open_files) {
  // A small budget is shared half and half: every download holds a file.
  const rlim_t for_connections =
      open_files > 2 * kOtherDescriptors ? open_files - kOtherDescriptors : open_files / 2;
  return static_cast<unsigned>(std::min(kMostConnections, for_connections));
}

}  // namespace coursehost
