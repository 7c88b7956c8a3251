/*
 * Formats one library message and writes it to stderr under a mutex, so that lines and the rate
 * limit's counters stay consistent between threads.
 */
#include "coursehost/daemon_log.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace coursehost {

void DaemonLog::Write(void* cls, const char* format, va_list args) {
  auto* log = static_cast<DaemonLog*>(cls);
  std::lock_guard lock(log->mutex_);
  const std::optional<uint64_t> held_back = log->limit_.Admit(LogRateLimit::Clock::now());
  if (!held_back) return;
  if (*held_back > 0) {
    std::fprintf(stderr, "coursehost-linux: %" PRIu64 " more messages not logged\n", *held_back);
  }
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  const size_t length = std::strlen(text);
  // A message cut at 511 characters loses its own newline, so one is added here.
  std::fprintf(stderr, "coursehost-linux: %s%s", text, length > 0 && text[length - 1] == '\n' ? "" : "\n");
}

}  // namespace coursehost
