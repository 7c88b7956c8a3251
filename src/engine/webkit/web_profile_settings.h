#pragma once

#include <string>

// What the WebKitGTK engine's profile (web_profile.h) is made of.
struct WebProfileSettings {
  std::string storage_directory;        // website data; the disk cache in its cache/
  bool persist_cookies = false;         // in the storage directory's cookies.sqlite, the
                                        // session ones in its session-cookies
  std::string accept_languages;         // comma-separated; empty: the engine's default
  bool grant_user_media = false;        // camera and microphone, and peer connections
  bool grant_display_capture = false;   // screen capture
};
