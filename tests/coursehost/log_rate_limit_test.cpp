#include "coursehost/log_rate_limit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace coursehost {
namespace {

using std::chrono::milliseconds;

struct Arrival {
  int at_ms;
  std::optional<uint64_t> admitted;  // nothing: held back; else the count reported
};

TEST(LogRateLimit, LetsAFewLinesThroughEachSecondAndCountsTheRest) {
  const std::vector<Arrival> arrivals = {
      {0, 0},           {1, 0},           {2, 0},           {3, std::nullopt}, {500, std::nullopt},
      {999, std::nullopt},
      // A new second: the first line through tells of the three held back.
      {1000, 3},        {1001, 0},        {1002, 0},        {1003, std::nullopt},
      // Quiet for long: nothing held back, a full allowance again.
      {60000, 1},       {60001, 0},       {60002, 0},       {60003, std::nullopt},
  };
  LogRateLimit limit(3);
  const LogRateLimit::Clock::time_point start{};
  for (const auto& arrival : arrivals) {
    SCOPED_TRACE("at " + std::to_string(arrival.at_ms) + " ms");
    EXPECT_EQ(limit.Admit(start + milliseconds(arrival.at_ms)), arrival.admitted);
  }
}

TEST(LogRateLimit, AFloodLeavesTheSameFewLinesEverySecond) {
  LogRateLimit limit(5);
  const LogRateLimit::Clock::time_point start{};
  std::vector<int> lines_per_second(10, 0);
  uint64_t reported = 0;
  constexpr int kPerSecond = 10000;
  for (int i = 0; i < 10 * kPerSecond; ++i) {
    if (auto held_back = limit.Admit(start + std::chrono::microseconds(i * 100))) {
      ++lines_per_second[i / kPerSecond];
      reported += *held_back;
    }
  }
  EXPECT_EQ(lines_per_second, std::vector<int>(10, 5));
  EXPECT_EQ(reported, 9u * (kPerSecond - 5));
}

}  // namespace
}  // namespace coursehost
