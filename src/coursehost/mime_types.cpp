/*
 * Looks up a content type from the text after the last dot of a path's final component.
 * MimeTypeForPath scans the table in order and returns the first match, or else the default type;
 * both are string literals, so the caller never frees them.
 */
#include "coursehost/mime_types.h"

#include <algorithm>
#include <array>

namespace coursehost {

namespace {

struct MimeEntry {
  std::string_view extension;
  const char* type;
};

// Extensions are written in lower case without the dot, because only the path's side is folded; an
// entry with capitals would never match.
constexpr std::array kMimeTable = {
    MimeEntry{"html", "text/html"},
    MimeEntry{"htm", "text/html"},
    MimeEntry{"xhtml", "application/xhtml+xml"},
    MimeEntry{"js", "text/javascript"},
    MimeEntry{"mjs", "text/javascript"},
    MimeEntry{"css", "text/css"},
    MimeEntry{"json", "application/json"},
    MimeEntry{"map", "application/json"},
    MimeEntry{"xml", "application/xml"},
    MimeEntry{"txt", "text/plain"},
    MimeEntry{"csv", "text/csv"},
    MimeEntry{"vtt", "text/vtt"},
    MimeEntry{"png", "image/png"},
    MimeEntry{"jpg", "image/jpeg"},
    MimeEntry{"jpeg", "image/jpeg"},
    MimeEntry{"gif", "image/gif"},
    MimeEntry{"webp", "image/webp"},
    MimeEntry{"avif", "image/avif"},
    MimeEntry{"bmp", "image/bmp"},
    MimeEntry{"ico", "image/x-icon"},
    MimeEntry{"svg", "image/svg+xml"},
    MimeEntry{"mp3", "audio/mpeg"},
    MimeEntry{"m4a", "audio/mp4"},
    MimeEntry{"aac", "audio/aac"},
    MimeEntry{"wav", "audio/wav"},
    MimeEntry{"ogg", "audio/ogg"},
    MimeEntry{"oga", "audio/ogg"},
    MimeEntry{"opus", "audio/ogg"},
    MimeEntry{"mp4", "video/mp4"},
    MimeEntry{"m4v", "video/mp4"},
    MimeEntry{"webm", "video/webm"},
    MimeEntry{"ogv", "video/ogg"},
    MimeEntry{"mov", "video/quicktime"},
    MimeEntry{"ts", "video/mp2t"},
    MimeEntry{"m3u8", "application/vnd.apple.mpegurl"},
    MimeEntry{"woff2", "font/woff2"},
    MimeEntry{"woff", "font/woff"},
    MimeEntry{"ttf", "font/ttf"},
    MimeEntry{"otf", "font/otf"},
    MimeEntry{"wasm", "application/wasm"},
    MimeEntry{"pdf", "application/pdf"},
    MimeEntry{"zip", "application/zip"},
};

constexpr const char* kDefaultType = "application/octet-stream";

// Leaves non-ASCII bytes alone and does not depend on the locale, unlike tolower().
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsLowercase(std::string_view lowercase, std::string_view text) {
  return lowercase.size() == text.size() &&
         std::ranges::equal(lowercase, text, {}, {}, AsciiLower);
}

}  // namespace

const char* MimeTypeForPath(std::string_view path) {
  size_t slash = path.rfind('/');
  // Cutting the directory off first keeps its dots out: "v1.2/readme" has no extension and gets
  // the default.
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return kDefaultType;
  // "a.min.JS" gives "JS" and so text/javascript; a name ending in a dot gives an empty extension,
  // which no entry matches.
  std::string_view extension = name.substr(dot + 1);
  for (const MimeEntry& entry : kMimeTable) {
    if (EqualsLowercase(entry.extension, extension)) return entry.type;
  }
  return kDefaultType;
}

}  // namespace coursehost
