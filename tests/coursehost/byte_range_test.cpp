/*
 * Runs tables of Range header values through PlanRange. The answer is one of three: a ByteSpan to
 * send, Unsatisfiable for a well-formed range that covers no byte, or WholeFile when the header is
 * to be ignored.
 */
#include "coursehost/byte_range.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace coursehost {
namespace {

constexpr uint64_t kSize = 1000;

// Both ends are inclusive, so with 1000 bytes the last is 999 and 500-5000 is cut to 500-999. A
// suffix counts from the end: -100 starts at 1000 - 100 = 900, and -5000 takes the whole file.
// Numbers too long for 64 bits are cut the same way.
TEST(ByteRange, SingleRangesBecomeSpans) {
  struct Case {
    const char* header;
    uint64_t first;
    uint64_t last;
  };
  const Case cases[] = {
      {"bytes=0-0", 0, 0},
      {"bytes=0-99", 0, 99},
      {"bytes=100-", 100, 999},
      {"bytes=0-", 0, 999},
      {"bytes=999-", 999, 999},
      {"bytes=500-5000", 500, 999},
      {"bytes=500-99999999999999999999999", 500, 999},
      {"bytes=-1", 999, 999},
      {"bytes=-100", 900, 999},
      {"bytes=-5000", 0, 999},
      {"bytes=-99999999999999999999999", 0, 999},
      {"Bytes=1-2", 1, 2},
      {"bytes= 1-2 ", 1, 2},
  };
  for (const Case& c : cases) {
    RangePlan plan = PlanRange(c.header, kSize);
    const ByteSpan* span = std::get_if<ByteSpan>(&plan);
    ASSERT_NE(span, nullptr) << c.header;
    EXPECT_EQ(span->first, c.first) << c.header;
    EXPECT_EQ(span->last, c.last) << c.header;
  }
}

TEST(ByteRange, RangesBeyondTheEndAreUnsatisfiable) {
  for (const char* header : {"bytes=1000-", "bytes=1000-2000", "bytes=-0",
                             "bytes=99999999999999999999999-"}) {
    EXPECT_TRUE(std::holds_alternative<Unsatisfiable>(PlanRange(header, kSize))) << header;
  }
  // An empty file has no first byte, so even an open range fails.
  EXPECT_TRUE(std::holds_alternative<Unsatisfiable>(PlanRange("bytes=0-", 0)));
  EXPECT_TRUE(std::holds_alternative<Unsatisfiable>(PlanRange("bytes=-5", 0)));
}

TEST(ByteRange, MalformedOrMultipleRangesAreIgnored) {
  for (const char* header : {"", "bytes", "bytes=", "bytes=-", "bytes=abc", "bytes=5", "bytes=9-3",
                             "bytes=1-2,5-6", "items=0-1", "bytes=0x10-", "bytes=1--2",
                             "bytes=-1-2", "bytes=1 -2"}) {
    EXPECT_TRUE(std::holds_alternative<WholeFile>(PlanRange(header, kSize))) << header;
  }
}

}  // namespace
}  // namespace coursehost
