#pragma once

#include <sys/types.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/browser.h"
#include "engine/chromium/chromium_launch.h"
#include "engine/chromium/devtools_connection.h"

class ChromiumPage;
class DevToolsFrontEnds;
class SimpleHandler;

// What the Chromium engine is made of, beyond its launch.
struct ChromiumEngineSettings {
  ChromiumSettings launch;
  bool grant_user_media = false;         // camera and microphone
  bool persist_session_cookies = false;  // kept in the profile across restarts
};

// Debian's Chromium driven over the DevTools protocol: one browser process
// for every window of the client, each page an app window of its own.
// Every frame gets the page object before its scripts run.
class ChromiumEngine final : public BrowserEngine {
 public:
  // The page an empty window shows while it waits for its address. Chromium
  // titles an untitled app window with its address: this one has a title.
  static constexpr char kBlankPage[] = "data:text/html,%3Ctitle%3EVeltrane%3C/title%3E";

  // Starts the browser, with its first window, at once.
  explicit ChromiumEngine(ChromiumEngineSettings settings);
  // Saves the session cookies, then ends the browser and waits for it.
  ~ChromiumEngine() override;

  void CreateBrowser(SimpleHandler* client, const std::string& url) override;

  DevToolsConnection& connection() { return *connection_; }
  // Looks at the session cookies and stores them when they changed; at
  // tear-down (`wait`) the answer is waited for.
  void SaveSessionCookies(bool wait);
  void ShowDevToolsOf(const std::shared_ptr<ChromiumPage>& page);

 private:
  void Launch();
  void RequestWindow();
  // The client's first window is the browser's first: true when `url` went
  // to it.
  bool TakeForStartWindow(const std::string& url);
  void ShowStartWindowWhenPlaced();
  // Hands a placed window to the client, then loads `address` unless empty.
  void ShowPage(const std::shared_ptr<ChromiumPage>& page, const std::string& address);
  void OnEvent(const std::string& session, const std::string& method, JsonObject* params);
  void OnAttached(const std::string& parent_session, JsonObject* params);
  void PrepareSession(const std::string& session, bool top_level);
  void OpenPage(const std::string& session, JsonObject* target_info);
  void OnDetached(JsonObject* params);
  void OnBindingCalled(const std::shared_ptr<ChromiumPage>& page, JsonObject* params);
  void OnBrowserGone();
  std::shared_ptr<ChromiumPage> PageOfSession(const std::string& session) const;
  std::shared_ptr<ChromiumPage> PageOfTarget(const std::string& target_id) const;
  // The session cookies kept from the last run go in first thing; pages
  // load only once they are in (AfterSessionCookies).
  void RestoreSessionCookies();
  void NoteCookiesRestored();
  void AfterSessionCookies(std::function<void()> then);
  static gboolean RefreshWindowStates(gpointer self);
  static gboolean OnCookieTimer(gpointer self);

  ChromiumEngineSettings settings_;
  SimpleHandler* client_ = nullptr;
  pid_t pid_ = -1;
  std::unique_ptr<DevToolsConnection> connection_;
  std::string binding_name_;
  std::string prelude_;
  // Addresses of windows asked for, in order, for the next blank windows.
  std::deque<std::string> waiting_addresses_;
  std::map<std::string, std::shared_ptr<ChromiumPage>> pages_;  // by target id
  std::map<std::string, std::string> frame_sessions_;           // session → its page's target id
  std::map<std::string, std::string> failed_documents_;         // target id → error text of its last failed load
  // The browser's first window, opened with it: once the client has asked
  // for a window (the address) and the window is placed, it is the client's.
  std::shared_ptr<ChromiumPage> start_window_;
  bool start_window_asked_ = false;
  std::string start_window_address_;
  bool start_window_done_ = false;  // shown, or gone before
  bool cookies_restored_ = false;
  std::vector<std::function<void()>> after_cookies_;
  bool browser_ready_ = false;
  std::unique_ptr<DevToolsFrontEnds> devtools_;  // from the first tools asked for
  guint window_state_timer_ = 0;
  guint cookie_timer_ = 0;
  std::shared_ptr<std::string> stored_cookies_ = std::make_shared<std::string>();
};
