/*
 * Formats a message once into a string, then sends it to standard error and syslog.
 */
#include "util/log.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <string>

void LogLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // The measuring pass uses up its argument list, so it gets a copy and the real pass keeps the
  // original.
  va_copy(copy, args);
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string line(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  if (size > 0) std::vsnprintf(line.data(), line.size() + 1, format, args);
  va_end(args);
  // One write per line keeps lines whole when threads log at once.
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  line.pop_back();
  // Passed through "%s" so that a percent sign in the finished line is not read as a format.
  syslog(LOG_USER | LOG_INFO, "%s", line.c_str());
}
