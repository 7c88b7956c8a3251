#pragma once

#include <string_view>

namespace coursehost {

// Content type for a file name, by its extension (case-insensitive);
// "application/octet-stream" for anything unknown. No charset is added:
// courseware pages declare their own encoding, and a header charset would
// override it.
const char* MimeTypeForPath(std::string_view path);

}  // namespace coursehost
