// Link rewriting on any bytes: only links that begin with the scheme are
// rewritten, and the rest of the link comes through untouched.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shell/deep_link.h"

namespace {

const std::string kScheme = "enterroom://";
const std::string kSuffix = "&endtype=2&clientversion=2020012000";

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string link(reinterpret_cast<const char*>(data), size);
  const auto address = RewriteDeepLink(link);
  const bool has_scheme = link.size() >= kScheme.size() && link.compare(0, kScheme.size(), kScheme) == 0;
  Check(address.has_value() == has_scheme);
  if (!address) return 0;
  Check(address->size() == link.size() - kScheme.size() + 7 + kSuffix.size());
  Check(address->compare(0, 7, "http://") == 0);
  Check(address->compare(7, link.size() - kScheme.size(), link, kScheme.size()) == 0);
  Check(address->compare(address->size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0);
  return 0;
}
