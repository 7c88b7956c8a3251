/*
 * Counts lines in windows, each opened by the first call a second or more after the last one
 * opened; the held-back count outlives them.
 */
#include "coursehost/log_rate_limit.h"

#include <utility>

namespace coursehost {

std::optional<uint64_t> LogRateLimit::Admit(Clock::time_point now) {
  if (!second_start_ || now - *second_start_ >= std::chrono::seconds(1)) {
    second_start_ = now;
    lines_this_second_ = 0;
  }
  if (lines_this_second_ >= lines_per_second_) {
    ++held_back_;
    return std::nullopt;
  }
  ++lines_this_second_;
  return std::exchange(held_back_, 0);
}

}  // namespace coursehost
