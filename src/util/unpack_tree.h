#pragma once

// File system work below an unpack's target directory. Everything goes
// through directory descriptors, one name at a time, and no symbolic link
// is ever followed: what is found where a directory belongs is replaced.

#include <cstddef>
#include <string>
#include <string_view>

namespace unpack_tree {

// Opens (O_PATH) the directory `path` ('/'-separated, no empty, "." or
// ".." segments; empty for `root` itself, which is then duplicated) below
// the directory descriptor `root`. On the way every missing directory is
// made, whatever is not a directory (a symbolic link, a file) is replaced
// by one, and each directory gets mode 0755 exactly. Safe when other
// threads open the same path at once. Returns the descriptor, or -1 with
// `error` set; `created` tells whether the last segment was made.
int OpenDirectory(int root, std::string_view path, bool* created, std::string* error);

// Removes every file below `root` named like an unpack's temporary file,
// without entering symbolic links or directories it cannot read. Returns
// how many it removed.
size_t RemoveTemporaries(int root);

}  // namespace unpack_tree
