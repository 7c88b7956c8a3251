#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "engine/webkit/browser_window.h"
#include "engine/webkit/web_profile.h"

// A page: a WebKitWebView of `profile` in a window of its own, whose
// title, close, pop-ups, page requests, load failures, context menu,
// media requests and the end of its web process reach the client. It remembers whether its address was
// ever anything but about:blank.
class PageView final : public BrowserWindow {
 public:
  // Makes `view` a browser of `client` and gives it its window.
  static void Open(SimpleHandler* client, const WebProfile& profile, WebKitWebView* view);

  bool IsPage() const override { return true; }
  void Close(bool force_close) override;
  void RunScript(const std::string& code, std::function<void()> done) override;
  void ShowErrorPage(const std::string& html, const std::string& failed_url) override;
  void ShowDevTools() override;
  void LoadUrl(const std::string& url) override;
  void Reload() override;
  bool HasLeftBlank() const override { return left_blank_; }
  // The view's address is now `uri`.
  void NoteAddress(const char* uri);

  WebKitWebView* view() const { return WEBKIT_WEB_VIEW(widget()); }
  const WebProfile& profile() const { return profile_; }

 private:
  PageView(SimpleHandler* client, const WebProfile& profile, WebKitWebView* view);
  void ConnectSignals();

  const WebProfile& profile_;
  bool left_blank_ = false;
};
