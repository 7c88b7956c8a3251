/*
 * Runs a table of addresses through IsOpenableUpdateAddress and expects only http and https
 * addresses with a host to pass.
 */
#include <gtest/gtest.h>

#include "client/update_address.h"

TEST(UpdateAddress, OnlyAbsoluteWebAddressesWithAHostAreOpened) {
  // The scheme matches in either letter case and non-ASCII bytes in the host pass, but a space, a
  // newline or the byte 0x7f refuses the address. With three slashes after "http:" the host is
  // empty, so that case fails although the scheme is right.
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:1/B", true},
      {"https://example.com/setup/Veltrane.deb", true},
      {"HTTPS://Example.com", true},
      {"http://[::1]:8080/x?y=1#z", true},
      {"http://user@example.com/", true},
      {"", false},
      {"B", false},
      {"/tmp/setup.sh", false},
      {"./setup", false},
      {"file:///etc/passwd", false},
      {"file://localhost/tmp/x", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {"ftp://example.com/setup", false},
      {"enterroom://127.0.0.1/room", false},
      {"smb://server/share", false},
      {"http:/example.com", false},
      {"http:///path", false},
      {"http://", false},
      {"//example.com/x", false},
      {"--help", false},
      {" http://example.com", false},
      {"http://exa mple.com", false},
      {"http://example.com/\n", false},
      {"http://example.com/\x7f", false},
      {"http://example.com/a%20b", true},
      {"http://\xe4\xbe\x8b.jp/", true},
  };
  for (const auto& [address, openable] : cases) EXPECT_EQ(IsOpenableUpdateAddress(address), openable) << address;
}
