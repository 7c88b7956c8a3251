#pragma once

// The system log of this client: one line on standard error per call, and
// the same line to syslog. printf-style.
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
