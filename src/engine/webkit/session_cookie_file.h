#pragma once

#include <glib.h>
#include <libsoup/soup.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The file that keeps the session cookies (those without an expiry, which
// the engine's SQLite store leaves out) across restarts: GVariant text of
// an array of (name, value, domain, path, secure, http-only, same-site),
// same-site being "None", "Lax" or "Strict". A domain with a leading dot is
// a domain cookie, one without it a host-only cookie, as in libsoup.
namespace session_cookie_file {

struct CookieFree {
  void operator()(SoupCookie* cookie) const { soup_cookie_free(cookie); }
};
using CookiePtr = std::unique_ptr<SoupCookie, CookieFree>;

// The file's text for the session cookies among `cookies`, a list of
// SoupCookie as the engine hands them out.
std::string Compose(const GList* cookies);

struct Parsed {
  std::vector<CookiePtr> cookies;
  std::string error;  // empty when `text` is such a file
};

// The session cookies in `text`; an error and no cookies when it is not
// such a file.
Parsed Parse(std::string_view text);

}  // namespace session_cookie_file
