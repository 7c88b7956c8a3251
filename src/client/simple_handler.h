#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "client/courseware_preload.h"
#include "http/httpclient.h"
#include "util/gobject_ref.h"

using BrowserRef = GObjectRef<WebKitWebView>;

// The one client of every browser of the process: the window list and the
// close sequence, page requests, and the load, menu and key policy.
class SimpleHandler : public std::enable_shared_from_this<SimpleHandler>, public HttpClientHandle {
 public:
  SimpleHandler();
  ~SimpleHandler() override;
  SimpleHandler(const SimpleHandler&) = delete;
  SimpleHandler& operator=(const SimpleHandler&) = delete;

  static SimpleHandler* GetInstance();

  // Window list and close sequence.
  void OnAfterCreated(WebKitWebView* browser);
  void OnTitleChange(WebKitWebView* browser, const char* title);
  bool DoClose(WebKitWebView* browser);
  void OnBeforeClose(WebKitWebView* browser);
  void CloseAllBrowsers(bool force_close);
  bool IsClosing() const { return closing_; }
  void ShowWindowFromBrowser(WebKitWebView* browser, bool minimize);
  void PlatformTitleChange(WebKitWebView* browser, const char* title);

  // Page requests sent by the web-process extension.
  bool OnProcessMessageReceived(WebKitWebView* browser, const std::string& name,
                                const std::vector<std::string>& arguments);

  // Load errors, context menu and keys.
  void OnLoadError(WebKitWebView* browser, int errorCode, const std::string& errorText,
                   const std::string& failedUrl);
  bool OnBeforeContextMenu(WebKitWebView* browser);
  bool OnKeyEvent(WebKitWebView* browser, const GdkEventKey* event);
  // Opens the developer tools of `browser` in a window of their own.
  void ShowDevTools(WebKitWebView* browser);

  // Every browser that has not finished closing, oldest first.
  std::list<BrowserRef> browsers_;

  // Courseware preload: download an archive once, unpack it into the
  // courseware cache and tell the page its address on the local server.
  // False exactly when a download was started.
  bool PreloadCourseware(const std::string& url, const std::string& fileName,
                         const std::string& folder);
  void onHttpResult(int code, const HttpResult& result) override;
  void onHttpProgress(int requestId, double current, double total) override;
  void onHttpFailure(const HttpResult& result) override;

 private:
  // Runs a preload's page call in the main frame of the oldest browser.
  void RunPreloadPageCall(const std::string& code, std::function<void()> done);

  bool closing_ = false;
  HttpClient* http_client_ = nullptr;
  std::unique_ptr<CoursewarePreload> preload_;
};
