/*
 * Turns the cookie list of a protocol reply into file text, and that file back into a list of
 * cookies. Compose filters the cookies and strips members, Store writes its text, and a later Load
 * parses and checks it. They share nothing but the file's path. Read and write failures are
 * logged, not thrown, so callers of Store never learn of one.
 */
#include "engine/chromium/session_cookie_jar.h"

#include <glib/gstdio.h>

#include "util/log.h"

namespace {

std::string FileIn(const std::string& profile_directory) { return profile_directory + "/session-cookies.json"; }

// What Storage.getCookies reports but Storage.setCookies does not take.
constexpr const char* kReportOnly[] = {"size", "session", "expires"};

}  // namespace

namespace session_cookie_jar {

JsonValue Load(const std::string& profile_directory) {
  const std::string path = FileIn(profile_directory);
  g_autoptr(JsonParser) parser = json_parser_new();
  g_autoptr(GError) error = nullptr;
  if (!json_parser_load_from_mapped_file(parser, path.c_str(), &error)) {
    // A file that does not exist is the normal state before the first Store, so it gives null
    // without a log line.
    if (!g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT))
      LogLine("session cookies: cannot read %s: %s", path.c_str(), error->message);
    return {};
  }
  JsonNode* root = json_parser_get_root(parser);
  if (!root || !JSON_NODE_HOLDS_ARRAY(root)) {
    LogLine("session cookies: ignored %s: not a list of cookies", path.c_str());
    return {};
  }
  JsonArray* cookies = json_node_get_array(root);
  for (guint i = 0; i < json_array_get_length(cookies); ++i) {
    JsonNode* cookie = json_array_get_element(cookies, i);
    if (!JSON_NODE_HOLDS_OBJECT(cookie) || StringMember(json_node_get_object(cookie), "name").empty()) {
      LogLine("session cookies: ignored %s: not a list of cookies", path.c_str());
      return {};
    }
  }
  // The copy holds its own reference to the array, which keeps the cookies alive once the parser
  // is freed on return.
  return JsonValue(json_node_copy(root));
}

// A null result, or one without a cookie list, gives the text of an empty array, which Load later
// returns as an empty list rather than null.
std::string Compose(JsonObject* result) {
  JsonArray* kept = json_array_new();
  JsonNode* list = result ? json_object_get_member(result, "cookies") : nullptr;
  if (list && JSON_NODE_HOLDS_ARRAY(list)) {
    JsonArray* cookies = json_node_get_array(list);
    for (guint i = 0; i < json_array_get_length(cookies); ++i) {
      JsonNode* node = json_array_get_element(cookies, i);
      // A missing flag reads as false, so a cookie is kept only when marked as a session cookie.
      if (!JSON_NODE_HOLDS_OBJECT(node) || !BoolMember(json_node_get_object(node), "session")) continue;
      JsonNode* copy = json_node_copy(node);
      for (const char* member : kReportOnly) json_object_remove_member(json_node_get_object(copy), member);
      json_array_add_element(kept, copy);
    }
  }
  JsonNode* root = json_node_init_array(json_node_alloc(), kept);
  // The node took its own reference to the array, so the one from json_array_new is dropped here
  // and freeing the node frees the rest.
  json_array_unref(kept);
  const std::string text = JsonText(root);
  json_node_unref(root);
  return text;
}

void Store(const std::string& profile_directory, const std::string& text) {
  const std::string path = FileIn(profile_directory);
  g_autoptr(GError) error = nullptr;
  if (!g_file_set_contents_full(path.c_str(), text.data(), static_cast<gssize>(text.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error))
    LogLine("session cookies: cannot write %s: %s", path.c_str(), error->message);
}

}  // namespace session_cookie_jar
