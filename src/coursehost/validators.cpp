/*
 * Derives a file's ETag and Last-Modified from its stat data alone, without reading the content,
 * and compares request headers with them. Dates are compared as text and never parsed, so a client
 * has to send back the very string it was given.
 */
#include "coursehost/validators.h"

#include "coursehost/header_text.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>

namespace coursehost {

namespace {

std::string FormatHttpDate(time_t when) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  struct tm utc {};
  gmtime_r(&when, &utc);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday],
                utc.tm_mday, kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                utc.tm_sec);
  return text;
}

std::string_view WithoutWeakPrefix(std::string_view tag) {
  return tag.starts_with("W/") ? tag.substr(2) : tag;
}

// Commas can split the list blindly because the tags made here hold only quotes, hex digits, "."
// and "-".
bool ListMatches(std::string_view list, std::string_view etag) {
  if (TrimSpaces(list) == "*") return true;
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view item = TrimSpaces(list.substr(0, comma));
    if (WithoutWeakPrefix(item) == etag) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

Validators ValidatorsFor(const struct stat& info) {
  char etag[64];
  // A time of 256 s and 16 ns with size 4096 gives "100.10-1000", quotes included. The nanoseconds
  // tell apart writes within one second.
  std::snprintf(etag, sizeof etag, "\"%" PRIx64 ".%lx-%" PRIx64 "\"",
                static_cast<uint64_t>(info.st_mtim.tv_sec), static_cast<long>(info.st_mtim.tv_nsec),
                static_cast<uint64_t>(info.st_size));
  return Validators{etag, FormatHttpDate(info.st_mtim.tv_sec)};
}

bool IsNotModified(const Validators& current, const char* if_none_match,
                   const char* if_modified_since) {
  // When present, this header decides alone, even if no tag matches.
  if (if_none_match) return ListMatches(if_none_match, current.etag);
  return if_modified_since && TrimSpaces(if_modified_since) == current.last_modified;
}

bool RangeStillValid(const Validators& current, const char* if_range) {
  if (!if_range) return true;
  std::string_view value = TrimSpaces(if_range);
  // The "W/" prefix is kept here, so a weak tag never matches.
  return value == current.etag || value == current.last_modified;
}

}  // namespace coursehost
