/*
 * Pins which courseware names are refused because they could lead out of the cache directory.
 */
#include <gtest/gtest.h>

#include <string>

#include "client/courseware_names.h"

TEST(PreloadNames, RefusesNamesThatLeaveTheCache) {
  // A leading slash or a segment of exactly two dots is refused, and a backslash separates
  // segments just as a slash does.
  const char* refused[] = {
      "/", "/abs", "/abs/x.zip", "..", "../x", "x/..", "a/../b", "a\\..\\b", "a\\..", "..\\x", "a/b\\..",
  };
  for (const char* name : refused) EXPECT_TRUE(IsRefusedCoursewareName(name)) << name;
}

TEST(PreloadNames, AcceptsNamesInsideTheCache) {
  const char* accepted[] = {
      "", "lesson1", "a.zip", "a/b", "it's", "...", "..a", "a..", "a/.../b", ".", "./x", "a//b", "\\x",
      "x/", "lesson 1/ch\xE2\x80\xA8" "1",
  };
  for (const char* name : accepted) EXPECT_FALSE(IsRefusedCoursewareName(name)) << name;
}
