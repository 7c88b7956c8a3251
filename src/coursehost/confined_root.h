#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "coursehost/unique_fd.h"

namespace coursehost {

struct OpenedFile {
  UniqueFd fd;
  struct stat info {};
};

// True when `path` is `root` or lies below it; both canonical and absolute.
bool IsWithin(std::string_view root, std::string_view path);

// The served directory. Every lookup resolves all symlinks first and opens
// the result only if it is still below the real root, so neither a link in
// the tree nor a crafted path reaches anything outside it.
class ConfinedRoot {
 public:
  // Fails (with a reason) when `dir` does not resolve to a directory.
  static std::optional<ConfinedRoot> Resolve(const std::string& dir, std::string* error);

  // `relative` comes from DecodeRequestPath. Gives a regular file or a
  // directory; nullopt for anything missing, outside the root or of another
  // kind (a FIFO would block the reader, a device is never courseware).
  std::optional<OpenedFile> OpenBelow(std::string_view relative) const;

  const std::string& real_path() const { return real_root_; }

 private:
  explicit ConfinedRoot(std::string real_root) : real_root_(std::move(real_root)) {}

  std::string real_root_;
};

}  // namespace coursehost
