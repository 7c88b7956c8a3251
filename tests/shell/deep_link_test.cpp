/*
 * Checks how links with the application's own scheme become web addresses. A table pairs links
 * with the expected address, or with nothing where the link must be refused, and a further test
 * covers a link of 200000 characters.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/deep_link.h"

namespace {

// Appended as it stands, even when the link has no query for it to continue.
const std::string kSuffix = "&endtype=2&clientversion=2020012000";

struct LinkCase {
  std::string link;
  std::optional<std::string> address;
};

TEST(DeepLink, RewritesOnlyLinksThatBeginWithTheScheme) {
  // The case with a zero byte gives its lengths explicitly, because a plain literal would end at
  // that byte: 12 characters of scheme plus 3 make 15, and 7 plus 3 make 10.
  const LinkCase cases[] = {
      {"enterroom://host/room?id=42", "http://host/room?id=42" + kSuffix},
      {"enterroom://host/room", "http://host/room" + kSuffix},
      {"enterroom://", "http://" + kSuffix},
      {"enterroom://127.0.0.1:8080/room?id=42&x=1", "http://127.0.0.1:8080/room?id=42&x=1" + kSuffix},
      // The rest stays as it came: nothing is escaped, no "?" is added, a
      // later scheme is not touched.
      {"enterroom://h/a b\"'<>%zz#f", "http://h/a b\"'<>%zz#f" + kSuffix},
      {"enterroom://h/\xe4\xb8\xad\xe6\x96\x87?\xff", "http://h/\xe4\xb8\xad\xe6\x96\x87?\xff" + kSuffix},
      {"enterroom://a?next=enterroom://b", "http://a?next=enterroom://b" + kSuffix},
      {std::string("enterroom://a\0b", 15), std::string("http://a\0b", 10) + kSuffix},
      {"", std::nullopt},
      {"x", std::nullopt},
      {"enterroom:", std::nullopt},
      {"enterroom:/", std::nullopt},
      {"enterroom//host", std::nullopt},
      {"ENTERROOM://x", std::nullopt},
      {"Enterroom://x", std::nullopt},
      {"xenterroom://x", std::nullopt},
      {" enterroom://x", std::nullopt},
      {"http://host/room", std::nullopt},
  };
  for (const auto& c : cases) {
    // Names the link in the output when a row fails.
    SCOPED_TRACE(c.link);
    EXPECT_EQ(RewriteDeepLink(c.link), c.address);
  }
}

TEST(DeepLink, KeepsAVeryLongLinkWhole) {
  const std::string rest(200000, 'r');
  EXPECT_EQ(RewriteDeepLink("enterroom://" + rest), "http://" + rest + kSuffix);
}

}  // namespace
