#pragma once

#include <glib.h>

#include <algorithm>
#include <string>

// Any page can ask for a client update, third-party frames included, so
// only an absolute web address with a host is handed to the system: no
// local files, custom schemes or scripts.
inline bool IsOpenableUpdateAddress(const std::string& address) {
  // The parser lets spaces and control characters through; no address has them.
  const bool plain = std::none_of(address.begin(), address.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= ' ' || byte == 0x7f;
  });
  if (!plain) return false;
  GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  const bool web = (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) &&
                   host && *host;
  g_uri_unref(uri);
  return web;
}
