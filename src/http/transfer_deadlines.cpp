/*
 * Works out the download time limits on first use and keeps them in a function-local static, which
 * C++ initialises once even when several threads call together.
 */
#include "http/transfer_deadlines.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kStallVariable[] = "VELTRANE_DOWNLOAD_STALL_SECONDS";

TransferDeadlines readDeadlines() {
  TransferDeadlines deadlines;
  if (const std::optional<long> seconds = parsePositiveSeconds(std::getenv(kStallVariable))) {
    deadlines.connectSeconds = *seconds;
    deadlines.stallSeconds = *seconds;
  }
  return deadlines;
}

}  // namespace

const TransferDeadlines& transferDeadlines() {
  static const TransferDeadlines deadlines = readDeadlines();
  return deadlines;
}

std::optional<long> parsePositiveSeconds(const char* text) {
  if (text == nullptr) return std::nullopt;
  const char* end = text + std::strlen(text);
  // from_chars would accept a leading minus, so the first character must be a digit.
  if (text == end || *text < '0' || *text > '9') return std::nullopt;
  long value = 0;
  const auto [stop, error] = std::from_chars(text, end, value);
  // "15s" stops at the "s" and is refused whole rather than read as 15.
  if (error != std::errc() || stop != end || value <= 0) return std::nullopt;
  return value;
}
