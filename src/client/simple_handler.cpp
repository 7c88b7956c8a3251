/*
 * Keeps the list of open browsers and drives the application's end from it. OnAfterCreated adds a
 * browser, DoClose notes when the last one starts to close, and OnBeforeClose removes it and quits
 * the application once the list is empty. The constructor also ties the HTTP client to the
 * preload, whose page calls come back through RunPreloadPageCall. The lookups at the end choose a
 * browser from the list by age or state.
 */
#include "client/simple_handler.h"

#include <gio/gio.h>

#include <algorithm>

#include "util/main_thread.h"

namespace {
SimpleHandler* g_instance = nullptr;
}  // namespace

SimpleHandler::SimpleHandler() {
  g_instance = this;
  http_client_ = HttpCreateInstance();
  preload_ = std::make_unique<CoursewarePreload>(
      http_client_, [this](const BrowserRef& asker, const std::string& code, std::function<void()> done) {
        RunPreloadPageCall(asker, code, std::move(done));
      });
  // Registered last, because the callbacks use preload_ at once.
  http_client_->registerHandler(this);
}

SimpleHandler::~SimpleHandler() {
  // Once detached, no download callback is running or will come.
  http_client_->registerHandler(nullptr);
  // The preload was given the HTTP client's pointer, so it goes before the client is deleted.
  preload_.reset();
  delete http_client_;
  g_instance = nullptr;
}

SimpleHandler* SimpleHandler::GetInstance() { return g_instance; }

void SimpleHandler::OnAfterCreated(const BrowserHandle& browser) {
  browser->Maximize();
  browsers_.push_back(browser);
  // The browser is already listed here, so OnBeforeClose can find it even if Close finishes at
  // once.
  if (close_on_arrival_) browser->Close(*close_on_arrival_);
}

void SimpleHandler::OnTitleChange(const BrowserHandle& browser, const std::string& title) {
  browser->SetTitle(title);
}

bool SimpleHandler::DoClose(const BrowserHandle& /*browser*/) {
  // The closing browser is still in the list at this point, so a size of 1 means it is the last.
  if (browsers_.size() == 1) closing_ = true;
  return false;
}

void SimpleHandler::OnBeforeClose(const BrowserHandle& browser) {
  const auto it = std::find(browsers_.begin(), browsers_.end(), browser);
  if (it != browsers_.end()) browsers_.erase(it);
  // The recovery record is keyed by the raw pointer, which a later browser could reuse.
  recovery_.Forget(browser.get());
  if (browsers_.empty()) {
    if (GApplication* application = g_application_get_default()) g_application_quit(application);
  }
}

void SimpleHandler::CloseAllBrowsers(bool force_close) {
  // The list is walked on the main thread only; the posted task holds a shared reference, so the
  // handler outlives the wait.
  if (!CurrentlyOnMainThread()) {
    PostToMainThread([self = shared_from_this(), force_close] { self->CloseAllBrowsers(force_close); });
    return;
  }
  // An engine may still be opening the first windows: they close as they
  // come.
  if (browsers_.empty()) close_on_arrival_ = force_close;
  // Closing can take a browser out of the list at once: walk a copy.
  const std::list<BrowserHandle> browsers = browsers_;
  for (const auto& browser : browsers) browser->Close(force_close);
}

void SimpleHandler::ShowWindowFromBrowser(const BrowserHandle& browser, bool minimize) {
  if (!browser) return;
  const bool visible = browser->IsVisible();
  // Acts only when the state has to change: a visible window is not shown again, nor a hidden one
  // minimised.
  if (minimize && visible) browser->Minimize();
  if (!minimize && !visible) browser->Show();
}

BrowserHandle SimpleHandler::OldestPage() const {
  const auto page = std::find_if(browsers_.begin(), browsers_.end(), [](const auto& b) { return b->IsPage(); });
  return page == browsers_.end() ? nullptr : *page;
}

BrowserHandle SimpleHandler::NewestBrowser() const { return browsers_.empty() ? nullptr : browsers_.back(); }

BrowserHandle SimpleHandler::OnlyBlankPage() const {
  if (browsers_.size() != 1) return nullptr;
  const BrowserHandle& only = browsers_.front();
  return only->IsPage() && !only->HasLeftBlank() ? only : nullptr;
}

BrowserHandle SimpleHandler::StillOpen(const BrowserRef& browser) const {
  const BrowserHandle held = browser.lock();
  // A handle held elsewhere can keep a browser alive after it has left the list, so a successful
  // lock alone does not prove it open.
  return held && std::find(browsers_.begin(), browsers_.end(), held) != browsers_.end() ? held : nullptr;
}
