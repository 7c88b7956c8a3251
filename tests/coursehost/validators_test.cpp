/*
 * Checks the ETag and Last-Modified made from a file's stat data, and how conditional requests are
 * judged against them. A null argument stands for a header that was not sent.
 */
#include "coursehost/validators.h"

#include <gtest/gtest.h>

namespace coursehost {
namespace {

// The braces zero the other fields, so equal arguments give equal tags.
struct stat FileInfo(time_t seconds, long nanoseconds, off_t size) {
  struct stat info {};
  info.st_mtim.tv_sec = seconds;
  info.st_mtim.tv_nsec = nanoseconds;
  info.st_size = size;
  return info;
}

TEST(Validators, LastModifiedIsAnHttpDate) {
  EXPECT_EQ(ValidatorsFor(FileInfo(784111777, 0, 1)).last_modified,
            "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST(Validators, EtagChangesWithSizeAndSubsecondTime) {
  const Validators base = ValidatorsFor(FileInfo(1000, 5, 10));
  EXPECT_EQ(base.etag.front(), '"');
  EXPECT_EQ(base.etag.back(), '"');
  EXPECT_NE(base.etag, ValidatorsFor(FileInfo(1000, 6, 10)).etag);
  EXPECT_NE(base.etag, ValidatorsFor(FileInfo(1000, 5, 11)).etag);
  EXPECT_EQ(base.etag, ValidatorsFor(FileInfo(1000, 5, 10)).etag);
}

// The tag may stand anywhere in the list, and its W/ prefix is ignored.
TEST(Validators, NotModifiedOnlyForTheCurrentVersion) {
  const Validators current = ValidatorsFor(FileInfo(784111777, 0, 1));
  const std::string etag = current.etag;
  const std::string listed = "\"other\", W/" + etag;
  const char* date = "Sun, 06 Nov 1994 08:49:37 GMT";

  EXPECT_TRUE(IsNotModified(current, etag.c_str(), nullptr));
  EXPECT_TRUE(IsNotModified(current, listed.c_str(), nullptr));
  EXPECT_TRUE(IsNotModified(current, "*", nullptr));
  EXPECT_TRUE(IsNotModified(current, nullptr, date));

  EXPECT_FALSE(IsNotModified(current, nullptr, nullptr));
  EXPECT_FALSE(IsNotModified(current, "\"other\"", nullptr));
  // A failing If-None-Match is not rescued by a matching date.
  EXPECT_FALSE(IsNotModified(current, "\"other\"", date));
  // This date is a day later than the file's, yet it does not match: the date must be the very one
  // sent out.
  EXPECT_FALSE(IsNotModified(current, nullptr, "Mon, 07 Nov 1994 08:49:37 GMT"));
}

TEST(Validators, RangeHonouredOnlyWhileIfRangeNamesThisVersion) {
  const Validators current = ValidatorsFor(FileInfo(784111777, 0, 1));
  EXPECT_TRUE(RangeStillValid(current, nullptr));
  EXPECT_TRUE(RangeStillValid(current, current.etag.c_str()));
  EXPECT_TRUE(RangeStillValid(current, "Sun, 06 Nov 1994 08:49:37 GMT"));
  // Unlike If-None-Match above, If-Range refuses a weak tag, since parts of a file can be joined
  // only if the bytes are the same.
  EXPECT_FALSE(RangeStillValid(current, ("W/" + current.etag).c_str()));
  EXPECT_FALSE(RangeStillValid(current, "\"older\""));
  EXPECT_FALSE(RangeStillValid(current, "Sat, 05 Nov 1994 08:49:37 GMT"));
}

}  // namespace
}  // namespace coursehost
