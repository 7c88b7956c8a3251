#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "engine/webkit/session_cookie_store.h"
#include "engine/webkit/web_profile_settings.h"
#include "util/gobject_ref.h"

// What every browser view of the process shares: the web context (storage,
// cookies, languages, the helper extension), the view settings and the
// answer to a page's media requests.
class WebProfile {
 public:
  explicit WebProfile(const WebProfileSettings& settings);
  // Saves the session cookies while the engine is still there.
  ~WebProfile();
  WebProfile(const WebProfile&) = delete;
  WebProfile& operator=(const WebProfile&) = delete;

  WebKitWebContext* context() const { return context_.get(); }
  WebKitSettings* settings() const { return settings_.get(); }

  // Whether a page gets the camera and microphone, or the screen, it asked for.
  bool Grants(WebKitUserMediaPermissionRequest* request) const;

  // Loads `url` in `view` once the stored session cookies are in the
  // engine, after every load asked for before it. Every page load that
  // does not come from a page goes through here.
  void Load(WebKitWebView* view, const std::string& url) const;

 private:
  GObjectRef<WebKitWebContext> context_;
  GObjectRef<WebKitSettings> settings_;
  bool grant_user_media_;
  bool grant_display_capture_;
  // Declared last, so that it goes before the context; null without
  // persistent cookies.
  std::shared_ptr<SessionCookieStore> session_cookies_;
};
