/*
 * Builds the web context and view settings from the profile's settings once, then answers media
 * requests and starts loads for the views that share them. With persistent cookies two stores work
 * side by side on the context's cookie manager: the engine's SQLite file and a SessionCookieStore.
 * Loads wait for the latter to finish restoring, so the first request already carries the restored
 * cookies, and destroying the profile flushes it.
 */
#include "engine/webkit/web_profile.h"

#include <cstdlib>
#include <sstream>
#include <utility>
#include <vector>

#include "engine/webkit/download_refusal.h"
#include "engine/webkit/helper_extension.h"
#include "engine/webkit/software_rendering.h"
#include "util/fake_media.h"

namespace {

std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> items;
  std::stringstream stream(list);
  // Empty items are dropped: "en-US,,de" gives "en-US" and "de".
  for (std::string item; std::getline(stream, item, ',');) {
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

GObjectRef<WebKitWebContext> NewContext(const WebProfileSettings& settings) {
  // The directories are fixed when the data manager is constructed, so it has to exist before the
  // context that is built on it.
  const auto data_manager = GObjectRef<WebKitWebsiteDataManager>::Adopt(webkit_website_data_manager_new(
      "base-data-directory", settings.storage_directory.c_str(), "base-cache-directory",
      (settings.storage_directory + "/cache").c_str(), nullptr));
  auto context = GObjectRef<WebKitWebContext>::Adopt(
      webkit_web_context_new_with_website_data_manager(data_manager.get()));
  LoadHelperExtension(context.get());
  RefuseDownloads(context.get());

  if (settings.persist_cookies) {
    WebKitCookieManager* cookies = webkit_web_context_get_cookie_manager(context.get());
    webkit_cookie_manager_set_persistent_storage(cookies, (settings.storage_directory + "/cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  if (!settings.accept_languages.empty()) {
    const auto languages = SplitList(settings.accept_languages);
    // The engine takes a null-terminated array. Its pointers borrow from `languages`, which must
    // therefore live until the call is over.
    std::vector<const char*> list;
    for (const auto& language : languages) list.push_back(language.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context.get(), list.data());
  }
  return context;
}

GObjectRef<WebKitSettings> NewViewSettings(const WebProfileSettings& settings) {
  auto view_settings = GObjectRef<WebKitSettings>::Adopt(webkit_settings_new());
  webkit_settings_set_enable_media_stream(view_settings.get(), settings.grant_user_media);
  // Peer connections come with the camera and microphone (where the engine
  // is built with them).
  webkit_settings_set_enable_webrtc(view_settings.get(), settings.grant_user_media);
  webkit_settings_set_enable_mock_capture_devices(view_settings.get(), FakeMediaAsked());
  webkit_settings_set_enable_developer_extras(view_settings.get(), TRUE);
  // The probe's answer is cached for the process, so the settings agree with what
  // PrepareWebKitEnvironment chose from it.
  if (RendersInSoftware())
    webkit_settings_set_hardware_acceleration_policy(view_settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return view_settings;
}

}  // namespace

WebProfile::WebProfile(const WebProfileSettings& settings)
    : context_(NewContext(settings)),
      settings_(NewViewSettings(settings)),
      grant_user_media_(settings.grant_user_media),
      grant_display_capture_(settings.grant_display_capture) {
  // Opened in the body, since it needs the cookie manager of the finished context. Without
  // persistent cookies the pointer stays null, which Load and the destructor check.
  if (settings.persist_cookies)
    session_cookies_ = SessionCookieStore::Open(webkit_web_context_get_cookie_manager(context_.get()),
                                                settings.storage_directory + "/session-cookies");
}

WebProfile::~WebProfile() {
  // Must happen in the body, while the members are alive: the fetch behind Flush reaches the store
  // through a weak reference, which could no longer be locked once `session_cookies_` had let go.
  // This can block until Flush's timeout.
  if (session_cookies_) session_cookies_->Flush();
}

bool WebProfile::Grants(WebKitUserMediaPermissionRequest* request) const {
  // One flag covers both camera and microphone; the screen has its own.
  return webkit_user_media_permission_is_for_display_device(request) ? grant_display_capture_
                                                                      : grant_user_media_;
}

void WebProfile::Load(WebKitWebView* view, const std::string& url) const {
  // The load may run long after this call, so it holds its own reference to the view and its own
  // copy of the address.
  auto load = [view = GObjectRef<WebKitWebView>(view), url] { webkit_web_view_load_uri(view.get(), url.c_str()); };
  if (session_cookies_)
    session_cookies_->WhenRestored(std::move(load));
  else
    load();
}
