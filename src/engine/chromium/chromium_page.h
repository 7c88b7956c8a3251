#pragma once

#include <memory>
#include <string>
#include <utility>

#include "client/browser.h"

class ChromiumEngine;

// One page target of the browser, in an app window of its own: its main
// frame's session and its window.
class ChromiumPage final : public Browser, public std::enable_shared_from_this<ChromiumPage> {
 public:
  ChromiumPage(ChromiumEngine& engine, std::string target_id, std::string session, bool tools);

  const std::string& target_id() const { return target_id_; }
  const std::string& session() const { return session_; }

  // What the engine learns of the page.
  void NoteWindow(int window_id) { window_id_ = window_id; }
  int window_id() const { return window_id_; }
  void NoteAddress(const std::string& url);
  const std::string& address() const { return address_; }
  // True when the title changed.
  bool NoteTitle(const std::string& title) { return title != std::exchange(title_, title); }
  const std::string& title() const { return title_; }
  // The request that loads the main frame's current document.
  void NoteDocumentRequest(std::string request_id) { document_request_ = std::move(request_id); }
  const std::string& document_request() const { return document_request_; }
  // Whether the window's state was minimised when last looked at; a look
  // begun before the page's own latest change (`generation`) is stale.
  void NoteMinimized(bool minimized, unsigned generation) {
    if (generation == state_generation_) minimized_ = minimized;
  }
  unsigned state_generation() const { return state_generation_; }
  // The process that ran the page has ended; a new document gives it another.
  void NoteRendererGone(bool gone) { renderer_gone_ = gone; }
  // The engine lets go of the page: it has gone, nothing is sent for it.
  void Forget() { engine_ = nullptr; }

  bool IsPage() const override { return !tools_; }
  void Close(bool force_close) override;
  void RunScript(const std::string& code, std::function<void()> done) override;
  bool IsVisible() const override { return !minimized_; }
  void Minimize() override;
  void Show() override;
  void Maximize() override;
  // Chromium titles an app window with its page's title itself.
  void SetTitle(const std::string&) override {}
  void ShowErrorPage(const std::string& html, const std::string& failed_url) override;
  void ShowDevTools() override;
  void LoadUrl(const std::string& url) override;
  void Reload() override;
  bool HasLeftBlank() const override { return left_blank_; }

 private:
  void SetWindowState(const char* state);

  ChromiumEngine* engine_;
  std::string target_id_;
  std::string session_;
  bool tools_;
  int window_id_ = 0;
  bool minimized_ = false;
  unsigned state_generation_ = 0;
  bool left_blank_ = false;
  bool renderer_gone_ = false;
  std::string address_;
  std::string title_;
  std::string document_request_;
};
