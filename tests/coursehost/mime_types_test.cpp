/*
 * Checks the content type that MimeTypeForPath chooses from a path's extension, whatever its case.
 */
#include "coursehost/mime_types.h"

#include <gtest/gtest.h>

#include <string>

namespace coursehost {
namespace {

TEST(MimeTypes, KnownExtensionsAnyCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "text/html"},
      {"a/b/PAGE.HTM", "text/html"},
      {"app.js", "text/javascript"},
      {"style.css", "text/css"},
      {"data.json", "application/json"},
      {"pic.png", "image/png"},
      {"pic.jpg", "image/jpeg"},
      {"pic.JPEG", "image/jpeg"},
      {"icon.svg", "image/svg+xml"},
      {"sound.mp3", "audio/mpeg"},
      {"lesson/video.Mp4", "video/mp4"},
      {"clip.webm", "video/webm"},
      {"font.woff2", "font/woff2"},
      {"font.woff", "font/woff"},
      {"module.wasm", "application/wasm"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(std::string(MimeTypeForPath(path)), type) << path;
}

// Only what follows the last dot of the last component counts: archive.tar.xz is looked up as xz,
// and the dot in dir.html/README belongs to the directory. An extension must match whole, so mp4x
// and woff22 are not taken for mp4 and woff2.
TEST(MimeTypes, UnknownOrMissingExtensionIsOctetStream) {
  for (const char* path : {"README", "archive.tar.xz", "file.", "dir.html/README", ".mp4x",
                           "name.woff22"}) {
    EXPECT_EQ(std::string(MimeTypeForPath(path)), "application/octet-stream") << path;
  }
}

}  // namespace
}  // namespace coursehost
