/*
 * Checks the lookup from the text of a network error to its negative number, with exact names in
 * one table and near misses in the other. A miss gives kFailed, the same number that
 * net::ERR_FAILED itself gives, so the result alone does not tell an unknown name from a plain
 * failure.
 */
#include "engine/chromium/net_error_names.h"

#include <gtest/gtest.h>

#include <string_view>

#include "client/net_error.h"

namespace {

using namespace std::string_view_literals;

// net::ERR_CONNECTION_TIMED_OUT and net::ERR_TIMED_OUT are separate entries: the first is the
// client's kTimedOut, the second is -7.
TEST(NetErrorCodeOf, GivesChromiumsOwnNumbers) {
  const struct {
    std::string_view text;
    int expected;
  } cases[] = {
      // The codes the client knows by name.
      {"net::ERR_FAILED", net_error::kFailed},
      {"net::ERR_ABORTED", net_error::kAborted},
      {"net::ERR_CONNECTION_REFUSED", net_error::kConnectionRefused},
      {"net::ERR_NAME_NOT_RESOLVED", net_error::kNameNotResolved},
      {"net::ERR_CONNECTION_TIMED_OUT", net_error::kTimedOut},
      {"net::ERR_CERT_COMMON_NAME_INVALID", net_error::kCertCommonNameInvalid},
      {"net::ERR_CERT_DATE_INVALID", net_error::kCertDateInvalid},
      {"net::ERR_CERT_AUTHORITY_INVALID", net_error::kCertAuthorityInvalid},
      {"net::ERR_CERT_REVOKED", net_error::kCertRevoked},
      {"net::ERR_CERT_INVALID", net_error::kCertInvalid},
      {"net::ERR_CERT_WEAK_SIGNATURE_ALGORITHM", net_error::kCertWeakSignatureAlgorithm},
      // The rest of the list, first and last entries included.
      {"net::ERR_IO_PENDING", -1},
      {"net::ERR_TIMED_OUT", -7},
      {"net::ERR_BLOCKED_BY_CLIENT", -20},
      {"net::ERR_INTERNET_DISCONNECTED", -106},
      {"net::ERR_SSL_PROTOCOL_ERROR", -107},
      {"net::ERR_CERT_SELF_SIGNED_LOCAL_NETWORK", -219},
      {"net::ERR_INVALID_URL", -300},
      {"net::ERR_UNKNOWN_URL_SCHEME", -302},
      {"net::ERR_TOO_MANY_REDIRECTS", -310},
      {"net::ERR_UNSAFE_PORT", -312},
      {"net::ERR_EMPTY_RESPONSE", -324},
      {"net::ERR_CACHED_IP_ADDRESS_SPACE_BLOCKED_BY_PRIVATE_NETWORK_ACCESS_POLICY", -384},
      {"net::ERR_CACHE_MISS", -400},
      {"net::ERR_INSECURE_RESPONSE", -501},
      {"net::ERR_DNS_TIMED_OUT", -803},
      {"net::ERR_BLOB_REFERENCED_FILE_UNAVAILABLE", -906},
  };
  for (const auto& c : cases) EXPECT_EQ(NetErrorCodeOf(c.text), c.expected) << c.text;
}

TEST(NetErrorCodeOf, AnythingElseIsAPlainFailure) {
  // The match covers the whole text and minds case, so a lost last letter, an extra one or a space
  // at either end is a miss. The sv suffix keeps the null bytes in the length of the last two
  // texts. Built from a plain char pointer, the first would be empty and the second would equal a
  // valid name.
  const std::string_view texts[] = {
      "net::ERR_NO_SUCH_THING",
      "",
      "net::ERR_",
      "net::",
      "net::ERR",
      "ERR_NAME_NOT_RESOLVED",
      "NAME_NOT_RESOLVED",
      "net::ERR_name_not_resolved",
      "NET::ERR_NAME_NOT_RESOLVED",
      " net::ERR_NAME_NOT_RESOLVED",
      "net::ERR_NAME_NOT_RESOLVED ",
      "net::ERR_NAME_NOT_RESOLVE",
      "net::ERR_NAME_NOT_RESOLVEDX",
      "net::ERR_NAME_NOT_RESOLVED (-105)",
      "net::ERR_ERR_NAME_NOT_RESOLVED",
      "net::ERR_-105",
      "\0net::ERR_NAME_NOT_RESOLVED"sv,
      "net::ERR_NAME_NOT_RESOLVED\0"sv,
  };
  for (const auto text : texts) EXPECT_EQ(NetErrorCodeOf(text), net_error::kFailed) << text;
}

}  // namespace
