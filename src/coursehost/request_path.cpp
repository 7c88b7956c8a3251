/*
 * Turns a raw URL path into a name to open below the root, and builds the redirect for
 * directories. DecodeRequestPath splits at "/" before it decodes, so an escape cannot add a
 * separator, and one refused segment refuses the whole path.
 */
#include "coursehost/request_path.h"

namespace coursehost {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One segment, decoded; nullopt when it must be refused.
std::optional<std::string> DecodeSegment(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%') {
      // Both digits must lie within this segment: "%4" at its end is refused.
      if (i + 2 >= raw.size()) return std::nullopt;
      int high = HexValue(raw[i + 1]);
      int low = HexValue(raw[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
      if (c == '/') return std::nullopt;
    }
    // Without the cast, bytes from 0x80 up, as in UTF-8 names, would be negative where char is
    // signed and be refused as control bytes.
    if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    out.push_back(c);
  }
  // Tested on the decoded text, so "%2e%2e" is refused too.
  if (out == "." || out == "..") return std::nullopt;
  return out;
}

}  // namespace

std::optional<RequestPath> DecodeRequestPath(std::string_view raw) {
  if (!raw.starts_with('/')) return std::nullopt;
  RequestPath path;
  path.trailing_slash = raw.ends_with('/');
  size_t start = 1;
  while (start <= raw.size()) {
    size_t end = raw.find('/', start);
    if (end == std::string_view::npos) end = raw.size();
    std::string_view raw_segment = raw.substr(start, end - start);
    // Empty segments ("a//b") name nothing; skip them.
    if (!raw_segment.empty()) {
      std::optional<std::string> segment = DecodeSegment(raw_segment);
      if (!segment) return std::nullopt;
      if (!path.relative.empty()) path.relative.push_back('/');
      path.relative += *segment;
    }
    start = end + 1;
  }
  return path;
}

std::string DirectoryRedirectTarget(std::string_view raw) {
  return "./" + std::string(raw.substr(raw.rfind('/') + 1)) + "/";
}

}  // namespace coursehost
