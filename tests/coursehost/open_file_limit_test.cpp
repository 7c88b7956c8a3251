/*
 * Checks how ConnectionCap divides the descriptor limit between connections and files.
 */
#include "coursehost/open_file_limit.h"

#include <gtest/gtest.h>

#include <string>

namespace coursehost {
namespace {

// 17408 is 16384 + 1024, the smallest limit that allows the full cap.
TEST(ConnectionCap, TakesSixteenThousandConnectionsWhereverTheDescriptorsAllow) {
  for (rlim_t open_files : {rlim_t{17408}, rlim_t{20000}, rlim_t{524288}, rlim_t{1} << 20}) {
    EXPECT_EQ(ConnectionCap(open_files), 16384u) << open_files;
  }
}

// The share left over is at least 1024, or half of a small limit: 32 of 64.
TEST(ConnectionCap, LeavesDescriptorsForTheFilesBeingServed) {
  for (rlim_t open_files : {rlim_t{64}, rlim_t{1024}, rlim_t{2048}, rlim_t{4096}, rlim_t{17407}}) {
    SCOPED_TRACE(std::to_string(open_files));
    const rlim_t cap = ConnectionCap(open_files);
    EXPECT_GT(cap, 0u);
    EXPECT_GE(open_files - cap, std::min<rlim_t>(open_files / 2, 1024));
  }
}

}  // namespace
}  // namespace coursehost
