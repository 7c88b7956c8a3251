#pragma once

#include <cstdarg>
#include <mutex>

#include "coursehost/log_rate_limit.h"

namespace coursehost {

// libmicrohttpd's messages on standard error, each on a line of its own,
// a few a second at most: a flood of bad requests does not fill the log.
class DaemonLog {
 public:
  // libmicrohttpd's external logger; `cls` is the DaemonLog.
  static void Write(void* cls, const char* format, va_list args);

 private:
  static constexpr unsigned kLinesPerSecond = 5;

  std::mutex mutex_;
  LogRateLimit limit_{kLinesPerSecond};
};

}  // namespace coursehost
