#include "engine/chromium/chromium_page.h"

#include "engine/chromium/chromium_engine.h"
#include "util/main_thread.h"

ChromiumPage::ChromiumPage(ChromiumEngine& engine, std::string target_id, std::string session, bool tools)
    : engine_(&engine), target_id_(std::move(target_id)), session_(std::move(session)), tools_(tools) {}

void ChromiumPage::NoteAddress(const std::string& url) {
  if (!url.empty()) address_ = url;
  if (!url.empty() && url != "about:blank" && url != ChromiumEngine::kBlankPage) left_blank_ = true;
}

void ChromiumPage::Close(bool force_close) {
  if (!engine_) return;
  // Read before the window goes: it may be the last.
  engine_->SaveSessionCookies(false);
  // Page.close runs the page's beforeunload first; the target's end tells
  // the client it has gone.
  if (force_close || tools_)
    engine_->connection().Call("", "Target.closeTarget", JsonObjectOf({{"targetId", target_id_}}));
  else
    engine_->connection().Call(session_, "Page.close");
}

void ChromiumPage::RunScript(const std::string& code, std::function<void()> done) {
  if (!engine_ || tools_) {
    PostToMainThread(std::move(done));
    return;
  }
  engine_->connection().Call(session_, "Runtime.evaluate", JsonObjectOf({{"expression", code}}),
                             [done = std::move(done)](JsonObject*, const std::string&) { done(); });
}

void ChromiumPage::SetWindowState(const char* state) {
  ++state_generation_;
  if (!engine_ || !window_id_) return;
  engine_->connection().Call(
      "", "Browser.setWindowBounds",
      JsonObjectOf({{"windowId", window_id_}, {"bounds", JsonObjectOf({{"windowState", state}})}}));
}

void ChromiumPage::Minimize() {
  minimized_ = true;
  SetWindowState("minimized");
}

void ChromiumPage::Show() {
  minimized_ = false;
  SetWindowState("maximized");
  if (engine_ && !tools_) engine_->connection().Call(session_, "Page.bringToFront");
  if (engine_ && tools_) engine_->connection().Call("", "Target.activateTarget", JsonObjectOf({{"targetId", target_id_}}));
}

void ChromiumPage::Maximize() { SetWindowState("maximized"); }

void ChromiumPage::ShowErrorPage(const std::string& html, const std::string& failed_url) {
  if (!engine_ || tools_) return;
  const auto show = [engine = engine_, session = session_, frame = target_id_, html] {
    engine->connection().Call(session, "Page.setDocumentContent", JsonObjectOf({{"frameId", frame}, {"html", html}}));
  };
  // After a failed load Chromium has committed its own error page under
  // the failed address: ours takes its place there. A page whose process
  // ended has no document to take the place of: it gets an empty one first.
  if (!renderer_gone_) return show();
  renderer_gone_ = false;
  engine_->connection().Call(session_, "Page.navigate", JsonObjectOf({{"url", failed_url}}),
                             [self = weak_from_this(), show](JsonObject*, const std::string&) {
                               if (const auto page = self.lock(); page && page->engine_) show();
                             });
}

void ChromiumPage::ShowDevTools() {
  if (engine_ && !tools_) engine_->ShowDevToolsOf(shared_from_this());
}

void ChromiumPage::LoadUrl(const std::string& url) {
  if (!engine_ || tools_) return;
  left_blank_ = true;
  engine_->connection().Call(session_, "Page.navigate", JsonObjectOf({{"url", url}}));
}

void ChromiumPage::Reload() {
  if (engine_ && !tools_) engine_->connection().Call(session_, "Page.reload");
}
