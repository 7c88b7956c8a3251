#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

namespace coursehost {

// What a Range header asks of a file of a given size.
struct WholeFile {};  // no usable range: answer 200 with everything
struct ByteSpan {     // answer 206 with bytes first..last (inclusive)
  uint64_t first;
  uint64_t last;
};
struct Unsatisfiable {};  // answer 416

using RangePlan = std::variant<WholeFile, ByteSpan, Unsatisfiable>;

// Single ranges only ("bytes=a-b", "a-", "-n"). A malformed header or a
// list of several ranges is ignored, which HTTP allows, and gets the whole
// file.
RangePlan PlanRange(std::string_view header, uint64_t file_size);

}  // namespace coursehost
