#pragma once

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/browser.h"
#include "client/courseware_preload.h"
#include "client/render_process_recovery.h"
#include "http/httpclient.h"

// The one client of every browser of the process: the window list and the
// close sequence, page requests, and the load, menu and key policy. It
// reaches browsers only through their handles (client/browser.h).
class SimpleHandler : public std::enable_shared_from_this<SimpleHandler>, public HttpClientHandle {
 public:
  SimpleHandler();
  ~SimpleHandler() override;
  SimpleHandler(const SimpleHandler&) = delete;
  SimpleHandler& operator=(const SimpleHandler&) = delete;

  static SimpleHandler* GetInstance();

  // Window list and close sequence.
  void OnAfterCreated(const BrowserHandle& browser);
  void OnTitleChange(const BrowserHandle& browser, const std::string& title);
  bool DoClose(const BrowserHandle& browser);
  void OnBeforeClose(const BrowserHandle& browser);
  void CloseAllBrowsers(bool force_close);
  bool IsClosing() const { return closing_; }
  void ShowWindowFromBrowser(const BrowserHandle& browser, bool minimize);
  // The oldest page view that has not finished closing, or null.
  BrowserHandle OldestPage() const;
  // The newest browser of any kind that has not finished closing, or null.
  BrowserHandle NewestBrowser() const;
  // The only browser when it is a page that has never left about:blank,
  // else null.
  BrowserHandle OnlyBlankPage() const;

  // Page requests sent by the web-process extension.
  bool OnProcessMessageReceived(const BrowserHandle& browser, const std::string& name,
                                const std::vector<std::string>& arguments);

  // Load errors, context menu and keys.
  void OnLoadError(const BrowserHandle& browser, int errorCode, const std::string& errorText,
                   const std::string& failedUrl);
  bool OnBeforeContextMenu(const BrowserHandle& browser);
  bool OnKeyEvent(const BrowserHandle& browser, const KeyEvent& event);
  // Opens the developer tools of `browser` when it is a page.
  void ShowDevTools(const BrowserHandle& browser);

  // A page's process ended unexpectedly while it showed `url`: the page is
  // reloaded, or, when it ended again soon after, the recovery page shows.
  void OnRenderProcessTerminated(const BrowserHandle& browser, RenderProcessEnd end, const std::string& url);

  // Courseware preload: download an archive once, unpack it into the
  // courseware cache and tell the page of `browser` its address on the
  // local server. False exactly when a download was started.
  bool PreloadCourseware(const BrowserHandle& browser, const std::string& url, const std::string& fileName,
                         const std::string& folder);
  void onHttpResult(int code, const HttpResult& result) override;
  void onHttpProgress(int requestId, double current, double total) override;
  void onHttpFailure(const HttpResult& result) override;

 private:
  // Runs a preload's page call in the main frame of the page that asked
  // or, once that has closed, of the oldest page view.
  void RunPreloadPageCall(const BrowserRef& asker, const std::string& code, std::function<void()> done);
  // `browser` while it has not finished closing, else null.
  BrowserHandle StillOpen(const BrowserRef& browser) const;

  // Every browser that has not finished closing, oldest first.
  std::list<BrowserHandle> browsers_;
  bool closing_ = false;
  // Set when a close of every browser came while there was none yet.
  std::optional<bool> close_on_arrival_;
  HttpClient* http_client_ = nullptr;
  std::unique_ptr<CoursewarePreload> preload_;
  RenderProcessRecovery recovery_;
};
