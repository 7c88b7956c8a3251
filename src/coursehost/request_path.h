#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace coursehost {

struct RequestPath {
  std::string relative;  // decoded, "/"-joined segments below the root; "" is the root
  bool trailing_slash = false;
};

// Decodes the raw (still percent-encoded) request path. Refuses anything
// that could name a place other than a plain descendant of the root: no
// leading "/", "." or ".." segments (also encoded), encoded "/", backslashes,
// NUL and other control bytes, and malformed escapes.
std::optional<RequestPath> DecodeRequestPath(std::string_view raw);

// Where a directory named without its trailing slash is sent. Relative to
// the request ("./name/"), so a raw path like "//host" can never turn into
// a redirect to another site.
std::string DirectoryRedirectTarget(std::string_view raw);

}  // namespace coursehost
