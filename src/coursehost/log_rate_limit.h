#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace coursehost {

// Lets at most `lines_per_second` log lines through in any one second and
// counts the ones it holds back, so that a flood of bad requests leaves a
// few lines a second in the log instead of one per request.
class LogRateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LogRateLimit(unsigned lines_per_second) : lines_per_second_(lines_per_second) {}

  // Nothing when a line arriving at `now` is held back; otherwise how many
  // were held back since the last line let through.
  std::optional<uint64_t> Admit(Clock::time_point now);

 private:
  const unsigned lines_per_second_;
  std::optional<Clock::time_point> second_start_;
  unsigned lines_this_second_ = 0;
  uint64_t held_back_ = 0;
};

}  // namespace coursehost
