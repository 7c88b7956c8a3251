#include <gtest/gtest.h>

#include <cstdlib>

// Stalled transfers are given up after a few seconds instead of a minute.
// Replies the tests hold back send some body first, so they stay within
// the limit for several seconds more.
int main(int argc, char** argv) {
  setenv("VELTRANE_DOWNLOAD_STALL_SECONDS", "3", 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
