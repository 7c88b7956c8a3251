#include "engine/webkit/key_press_filter.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(KeyPressFilter, EachPressPassesOnceEvenWhenItComesBackLate) {
  KeyPressFilter filter;
  const KeyPressFilter::Press q{100, 'q', 24}, z{112, 'z', 52}, j{124, 'j', 44};
  EXPECT_TRUE(filter.FirstSighting(q));
  EXPECT_TRUE(filter.FirstSighting(z));
  EXPECT_FALSE(filter.FirstSighting(q));  // handed back after a later press
  EXPECT_FALSE(filter.FirstSighting(z));
  EXPECT_TRUE(filter.FirstSighting(j));
  EXPECT_FALSE(filter.FirstSighting(j));
  // The same key pressed again, or auto-repeated, is a new press.
  EXPECT_TRUE(filter.FirstSighting({136, 'q', 24}));
  // Same time, another key: also a press of its own.
  EXPECT_TRUE(filter.FirstSighting({136, 'Q', 24}));
}

TEST(KeyPressFilter, ForgetsOnlyLongPastPresses) {
  KeyPressFilter filter;
  for (uint32_t t = 0; t < 64; ++t) ASSERT_TRUE(filter.FirstSighting({t, 'a', 38}));
  EXPECT_FALSE(filter.FirstSighting({0, 'a', 38}));
  EXPECT_FALSE(filter.FirstSighting({63, 'a', 38}));
  EXPECT_TRUE(filter.FirstSighting({64, 'a', 38}));
  EXPECT_TRUE(filter.FirstSighting({0, 'a', 38}));  // the oldest was dropped for the newest
}

}  // namespace
