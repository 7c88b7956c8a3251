/*
 * Parses a Range header into a plan for the reply. PlanRange strips the unit, splits at the first
 * dash and hands each side to ParseOffset; text that does not parse gives WholeFile, while a
 * well-formed range with no bytes in the file gives Unsatisfiable.
 */
#include "coursehost/byte_range.h"

#include "coursehost/header_text.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace coursehost {

namespace {

bool StartsWithIgnoringCase(std::string_view text, std::string_view lowercase_prefix) {
  if (text.size() < lowercase_prefix.size()) return false;
  for (size_t i = 0; i < lowercase_prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowercase_prefix[i]) return false;
  }
  return true;
}

// Decimal digits only. Values past 2^64-1 saturate: they are still "beyond
// the end" of any file, which is what the client meant.
std::optional<uint64_t> ParseOffset(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Testing before multiplying avoids wrap-around: at 1844674407370955161 a next digit of 5
    // gives exactly 2^64-1, while 6 saturates, and a saturated value stays there.
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return value;
}

}  // namespace

RangePlan PlanRange(std::string_view header, uint64_t file_size) {
  constexpr std::string_view kUnit = "bytes=";
  if (!StartsWithIgnoringCase(header, kUnit)) return WholeFile{};
  std::string_view ranges = TrimSpaces(header.substr(kUnit.size()));
  if (ranges.find(',') != std::string_view::npos) return WholeFile{};
  size_t dash = ranges.find('-');
  if (dash == std::string_view::npos) return WholeFile{};
  std::string_view first_text = ranges.substr(0, dash);
  std::string_view last_text = ranges.substr(dash + 1);

  if (first_text.empty()) {  // suffix: the last n bytes
    std::optional<uint64_t> length = ParseOffset(last_text);
    if (!length) return WholeFile{};
    // An empty file stops here, so `file_size - 1` below cannot wrap.
    if (*length == 0 || file_size == 0) return Unsatisfiable{};
    // Of 1000 bytes, "-300" gives 700 to 999 and "-5000" gives 0 to 999.
    return ByteSpan{file_size - std::min(*length, file_size), file_size - 1};
  }
  std::optional<uint64_t> first = ParseOffset(first_text);
  if (!first) return WholeFile{};
  uint64_t last = std::numeric_limits<uint64_t>::max();
  if (!last_text.empty()) {
    std::optional<uint64_t> parsed_last = ParseOffset(last_text);
    if (!parsed_last || *parsed_last < *first) return WholeFile{};
    last = *parsed_last;
  }
  if (*first >= file_size) return Unsatisfiable{};
  // The check above also rules out size 0. Of 1000 bytes, "900-5000" gives 900 to 999.
  return ByteSpan{*first, std::min(last, file_size - 1)};
}

}  // namespace coursehost
