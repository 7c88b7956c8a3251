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
// the tree nor a crafted path reaches anything outside it. The root itself
// is resolved at each lookup too: it may appear only after the server has
// started, or be removed and made again while it runs.
class ConfinedRoot {
 public:
  explicit ConfinedRoot(std::string dir) : dir_(std::move(dir)) {}

  bool IsDirectory() const;

  // `relative` comes from DecodeRequestPath. Gives a regular file or a
  // directory; nullopt for anything missing, outside the root or of another
  // kind (a FIFO would block the reader, a device is never courseware).
  std::optional<OpenedFile> OpenBelow(std::string_view relative) const;

 private:
  std::string dir_;
};

}  // namespace coursehost
