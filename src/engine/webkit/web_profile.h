#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "util/gobject_ref.h"

// What the profile is made of.
struct WebProfileSettings {
  std::string storage_directory;        // website data; the disk cache in its cache/
  bool persist_cookies = false;         // in the storage directory's cookies.sqlite
  std::string accept_languages;         // comma-separated; empty: the engine's default
  bool grant_user_media = false;        // camera and microphone
  bool grant_display_capture = false;   // screen capture
};

// What every browser view of the process shares: the web context (storage,
// cookies, languages, the helper extension), the view settings and the
// answer to a page's media requests.
class WebProfile {
 public:
  explicit WebProfile(const WebProfileSettings& settings);

  WebKitWebContext* context() const { return context_.get(); }
  WebKitSettings* settings() const { return settings_.get(); }

  // Whether a page gets the camera and microphone, or the screen, it asked for.
  bool Grants(WebKitUserMediaPermissionRequest* request) const;

 private:
  GObjectRef<WebKitWebContext> context_;
  GObjectRef<WebKitSettings> settings_;
  bool grant_user_media_;
  bool grant_display_capture_;
};
