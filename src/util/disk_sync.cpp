/*
 * Opens a directory read-only just long enough to hand its descriptor to fsync or syncfs; when the
 * open fails, nothing is synced.
 */
#include "util/disk_sync.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

template <typename Sync>
void WithDirectory(const std::string& directory, Sync sync) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  sync(fd);
  close(fd);
}

}  // namespace

void SyncDirectory(const std::string& directory) { WithDirectory(directory, fsync); }

void SyncFileSystemOf(const std::string& directory) { WithDirectory(directory, syncfs); }
