#pragma once

#include <string>

#include "engine/chromium/json_value.h"

// The session cookies (those without an expiry, which Chromium drops when
// it ends) kept across restarts in the profile's session-cookies.json: the
// protocol's cookie parameters, as Storage.setCookies takes them. Only this
// user can read the file.
namespace session_cookie_jar {

// The cookies stored in `profile_directory`, or null when there are none
// or the file is not such a list (logged).
JsonValue Load(const std::string& profile_directory);

// The file's text for the session cookies among Storage.getCookies' `result`.
std::string Compose(JsonObject* result);

// Replaces the stored cookies with that text, whole or not at all.
void Store(const std::string& profile_directory, const std::string& text);

}  // namespace session_cookie_jar
