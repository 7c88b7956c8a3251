/*
 * Fills 16 bytes from getrandom and spells them as hex, high half first, so 0x3f becomes "3f".
 */
#include "util/random_token.h"

#include <glib.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>

std::string RandomToken() {
  std::array<std::uint8_t, 16> bits;
  std::size_t filled = 0;
  // A call may deliver fewer bytes than asked or be interrupted by a signal; the loop goes on from
  // what is filled. g_error aborts on other failures.
  while (filled < bits.size()) {
    const ssize_t got = getrandom(bits.data() + filled, bits.size() - filled, 0);
    if (got > 0)
      filled += static_cast<std::size_t>(got);
    else if (errno != EINTR)
      g_error("no random bits from the kernel: %s", g_strerror(errno));
  }
  std::string token;
  for (const std::uint8_t byte : bits) token += {"0123456789abcdef"[byte >> 4], "0123456789abcdef"[byte & 0xF]};
  return token;
}
