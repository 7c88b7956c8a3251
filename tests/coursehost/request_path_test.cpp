/*
 * Checks that DecodeRequestPath turns a raw request path into one relative to the root, or gives
 * nothing, and that DirectoryRedirectTarget builds relative redirects.
 */
#include "coursehost/request_path.h"

#include <gtest/gtest.h>

namespace coursehost {
namespace {

// Empty components vanish, so /a//b becomes a/b. A final slash is dropped from the path but kept
// as a flag.
TEST(RequestPath, DecodesPlainDescendants) {
  struct Case {
    const char* raw;
    const char* relative;
    bool trailing_slash;
  };
  const Case cases[] = {
      {"/", "", true},
      {"/index.html", "index.html", false},
      {"/lesson/1/video.mp4", "lesson/1/video.mp4", false},
      {"/lesson/", "lesson", true},
      {"/a//b", "a/b", false},
      {"//etc/passwd", "etc/passwd", false},
      {"/my%20file.png", "my file.png", false},
      {"/%E8%AF%BE%E4%BB%B6/a.js", "\xE8\xAF\xBE\xE4\xBB\xB6/a.js", false},
      {"/a+b.css", "a+b.css", false},
      {"/..a/b..", "..a/b..", false},
      {"/.hidden", ".hidden", false},
  };
  for (const Case& c : cases) {
    auto path = DecodeRequestPath(c.raw);
    ASSERT_TRUE(path.has_value()) << c.raw;
    EXPECT_EQ(path->relative, c.relative) << c.raw;
    EXPECT_EQ(path->trailing_slash, c.trailing_slash) << c.raw;
  }
}

// Dot components are refused even where they would stay inside, as in /a/.. and /./index.html.
// Escapes get no way round this: %2e%2e counts as dot-dot, and an encoded slash or backslash is
// refused outright.
TEST(RequestPath, RefusesAnythingThatCouldLeaveTheRoot) {
  const char* refused[] = {
      "",
      "*",
      "index.html",
      "http://127.0.0.1/index.html",
      "/..",
      "/../etc/passwd",
      "/a/../../etc/passwd",
      "/a/..",
      "/./index.html",
      "/a/.",
      "/%2e%2e/etc/passwd",
      "/%2E%2E/etc/passwd",
      "/.%2e/etc/passwd",
      "/%2e/index.html",
      "/a%2f..%2f..%2fetc/passwd",
      "/%2Fetc/passwd",
      "/..\\etc\\passwd",
      "/a%5c..%5cb",
      "/index.html%00.png",
      "/a%0d%0aX: y",
      "/a%7f",
      "/bad%zz",
      "/bad%4",
      "/bad%",
  };
  for (const char* raw : refused) {
    EXPECT_FALSE(DecodeRequestPath(raw).has_value()) << raw;
  }
}

// Only the last component is kept, with its escapes. The leading ./ stops javascript: from being
// read as a scheme.
TEST(RequestPath, RedirectStaysOnThisServer) {
  EXPECT_EQ(DirectoryRedirectTarget("/lesson"), "./lesson/");
  EXPECT_EQ(DirectoryRedirectTarget("/a/b%20c"), "./b%20c/");
  // Would be a protocol-relative address to another host if echoed back.
  EXPECT_EQ(DirectoryRedirectTarget("//evil.example"), "./evil.example/");
  EXPECT_EQ(DirectoryRedirectTarget("/javascript:alert(1)"), "./javascript:alert(1)/");
}

}  // namespace
}  // namespace coursehost
