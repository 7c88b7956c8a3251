/*
 * Turns a room link into an http address by swapping its 12-character scheme and appending the
 * client's type and version unescaped. The scheme must match exactly, in lower case.
 */
#include "shell/deep_link.h"

#include "common/client_identity.h"

namespace {
constexpr char kScheme[] = "enterroom://";
constexpr size_t kSchemeLength = sizeof kScheme - 1;
}  // namespace

std::optional<std::string> RewriteDeepLink(const std::string& link) {
  if (link.size() < kSchemeLength || link.compare(0, kSchemeLength, kScheme) != 0) return std::nullopt;
  std::string address = "http://" + link.substr(kSchemeLength);
  address += "&endtype=";
  address += veltrane::kClientTypeText;
  address += "&clientversion=";
  address += veltrane::kClientVersionText;
  return address;
}
