/*
 * Opens files under one directory by resolving the whole path with realpath(), comparing it with
 * the resolved root, and only then opening it and checking its type.
 */
#include "coursehost/confined_root.h"

#include <fcntl.h>
#include <limits.h>

#include <cstdlib>

namespace coursehost {

bool IsWithin(std::string_view root, std::string_view path) {
  if (!path.starts_with(root)) return false;
  // The character after the prefix must be a slash, so root "/srv/www" does not admit "/srv/www2";
  // a root of "/" already ends in one.
  return path.size() == root.size() || root.ends_with('/') || path[root.size()] == '/';
}

bool ConfinedRoot::IsDirectory() const {
  struct stat info {};
  return stat(dir_.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<OpenedFile> ConfinedRoot::OpenBelow(std::string_view relative) const {
  char real_root[PATH_MAX];
  if (!realpath(dir_.c_str(), real_root)) return std::nullopt;
  std::string candidate = real_root;
  if (!relative.empty()) {
    candidate.push_back('/');
    candidate.append(relative);
  }
  char real[PATH_MAX];
  if (!realpath(candidate.c_str(), real) || !IsWithin(real_root, real)) return std::nullopt;

  // O_NOFOLLOW: the resolved path has no links left; one appearing now is
  // refused rather than followed.
  OpenedFile file{UniqueFd(open(real, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY))};
  // fstat() on the descriptor describes the file actually opened, even if the path has since
  // changed.
  if (file.fd.Get() < 0 || fstat(file.fd.Get(), &file.info) != 0) return std::nullopt;
  if (!S_ISREG(file.info.st_mode) && !S_ISDIR(file.info.st_mode)) return std::nullopt;
  return file;
}

}  // namespace coursehost
