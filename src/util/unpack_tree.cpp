#include "util/unpack_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "util/unpack_entry_rules.h"

namespace unpack_tree {
namespace {

constexpr mode_t kDirectoryMode = 0755;
// Each turn either makes progress or meets another thread's change; a
// few turns are plenty even when every thread works on the same name.
constexpr int kAttempts = 16;

// Gives the directory `name` in `parent` mode 0755 without following a
// link. glibc implements AT_SYMLINK_NOFOLLOW through /proc; without /proc
// the directory is opened instead, which needs read permission.
bool SetDirectoryMode(int parent, const std::string& name) {
  if (fchmodat(parent, name.c_str(), kDirectoryMode, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno != EOPNOTSUPP && errno != ENOTSUP && errno != ENOSYS) return false;
  const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool done = fchmod(fd, kDirectoryMode) == 0;
  close(fd);
  return done;
}

// One segment: the descriptor of directory `name` in `parent`, made or
// put right as needed.
int OpenSegment(int parent, const std::string& name, bool* created, std::string* error) {
  *created = false;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const int fd = openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      struct stat st;
      if (fstat(fd, &st) != 0) {
        *error = "cannot stat " + name + ": " + std::strerror(errno);
        close(fd);
        return -1;
      }
      if ((st.st_mode & 07777) != kDirectoryMode && !SetDirectoryMode(parent, name)) {
        *error = "cannot set the mode of " + name + ": " + std::strerror(errno);
        close(fd);
        return -1;
      }
      return fd;
    }
    if (errno == ENOENT) {
      if (mkdirat(parent, name.c_str(), kDirectoryMode) == 0) {
        *created = true;
        // The umask may have taken bits away; the next turn checks.
        continue;
      }
      if (errno == EEXIST) continue;  // another thread made it first
    } else if (errno == ENOTDIR || errno == ELOOP) {
      // A symbolic link or a file where the directory belongs. unlinkat
      // removes the link itself, never what it points to.
      if (unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT) continue;
    }
    *error = "cannot make the directory " + name + ": " + std::strerror(errno);
    return -1;
  }
  *error = "the directory " + name + " keeps changing";
  return -1;
}

}  // namespace

int OpenDirectory(int root, std::string_view path, bool* created, std::string* error) {
  bool made = false;
  int current = fcntl(root, F_DUPFD_CLOEXEC, 0);
  if (current < 0) {
    *error = std::string("cannot duplicate a descriptor: ") + std::strerror(errno);
    return -1;
  }
  std::string walked;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string name(path.substr(start, end - start));
    start = end + 1;
    const int next = OpenSegment(current, name, &made, error);
    if (next < 0) {
      *error = (walked.empty() ? "" : walked + ": ") + *error;
      close(current);
      return -1;
    }
    close(current);
    current = next;
    walked += walked.empty() ? name : "/" + name;
  }
  if (created) *created = made;
  return current;
}

namespace {

size_t RemoveTemporariesIn(int directory) {
  DIR* listing = fdopendir(directory);
  if (!listing) {
    close(directory);
    return 0;
  }
  size_t removed = 0;
  std::vector<std::string> subdirectories;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    if (type == DT_DIR) {
      subdirectories.emplace_back(name);
    } else if (unpack_rules::IsTemporaryName(name) && unlinkat(dirfd(listing), entry->d_name, 0) == 0) {
      ++removed;
    }
  }
  // One listing open at a time per level.
  for (const auto& name : subdirectories) {
    const int child = openat(dirfd(listing), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child >= 0) removed += RemoveTemporariesIn(child);
  }
  closedir(listing);
  return removed;
}

}  // namespace

size_t RemoveTemporaries(int root) {
  const int directory = openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return directory < 0 ? 0 : RemoveTemporariesIn(directory);
}

}  // namespace unpack_tree
