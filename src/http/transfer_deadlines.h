#pragma once

#include <optional>

// How long a download may go without getting anywhere before it is given up.
struct TransferDeadlines {
  long connectSeconds = 30;
  // For a transfer moving less than 1 byte/s.
  long stallSeconds = 60;
};

// The deadlines of this process: the defaults above, or both set to
// VELTRANE_DOWNLOAD_STALL_SECONDS when it holds a positive whole number.
// The variable is read once, by the first call.
const TransferDeadlines& transferDeadlines();

// A positive whole number written in decimal digits only; nothing for
// anything else (signs, blanks, zero, values beyond long).
std::optional<long> parsePositiveSeconds(const char* text);
