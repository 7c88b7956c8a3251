#include "client/simple_handler.h"

#include <gio/gio.h>

#include "client/browser_host_linux.h"
#include "util/main_thread.h"

namespace {
SimpleHandler* g_instance = nullptr;
}  // namespace

SimpleHandler::SimpleHandler() {
  g_instance = this;
  http_client_ = HttpCreateInstance();
  preload_ = std::make_unique<CoursewarePreload>(
      http_client_, [this](const std::string& code, std::function<void()> done) {
        RunPreloadPageCall(code, std::move(done));
      });
  http_client_->registerHandler(this);
}

SimpleHandler::~SimpleHandler() {
  // Once detached, no download callback is running or will come.
  http_client_->registerHandler(nullptr);
  preload_.reset();
  delete http_client_;
  g_instance = nullptr;
}

SimpleHandler* SimpleHandler::GetInstance() { return g_instance; }

void SimpleHandler::OnTitleChange(WebKitWebView* browser, const char* title) {
  PlatformTitleChange(browser, title);
}

bool SimpleHandler::DoClose(WebKitWebView* /*browser*/) {
  if (browsers_.size() == 1) closing_ = true;
  return false;
}

void SimpleHandler::OnBeforeClose(WebKitWebView* browser) {
  for (auto it = browsers_.begin(); it != browsers_.end(); ++it) {
    if (it->get() == browser) {
      browsers_.erase(it);
      break;
    }
  }
  if (browsers_.empty()) {
    if (GApplication* application = g_application_get_default()) g_application_quit(application);
  }
}

void SimpleHandler::CloseAllBrowsers(bool force_close) {
  if (!CurrentlyOnMainThread()) {
    PostToMainThread([self = shared_from_this(), force_close] { self->CloseAllBrowsers(force_close); });
    return;
  }
  // Closing can take a browser out of the list at once: walk a copy.
  const std::list<BrowserRef> browsers = browsers_;
  for (const auto& browser : browsers) CloseBrowser(browser.get(), force_close);
}
