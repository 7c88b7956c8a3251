#pragma once

#include <sys/resource.h>

namespace coursehost {

// Raises this process's limit of open files to its hard limit, which a
// desktop session commonly leaves far above the soft one. Gives the limit
// in force afterwards.
rlim_t RaiseOpenFileLimit();

// How many connections the server takes with `open_files` descriptors:
// 16,384, fewer when that would leave no descriptors for the files being
// served and the server's own.
unsigned ConnectionCap(rlim_t open_files);

}  // namespace coursehost
