#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "client/browser.h"

// Paces the preload calls made into one page, so that a page that cannot
// keep up with a fast download is not buried under progress calls. One call
// is in flight at a time; the others wait in order. A progress call that is
// still waiting when a newer one comes is replaced by it, so the page sees
// the latest progress, every result, and never a result before the progress
// that came before it. Used on the main thread only.
class PageCallPacer {
 public:
  // Runs `code` in the page and calls `done` once the page has run it (or
  // could not: it is gone), on the main thread, never from inside the call.
  using Runner = std::function<void(const std::string& code, std::function<void()> done)>;

  explicit PageCallPacer(Runner run);
  PageCallPacer(const PageCallPacer&) = delete;
  PageCallPacer& operator=(const PageCallPacer&) = delete;

  void Progress(std::string code);
  void Result(std::string code);

  // Nothing in flight and nothing waiting.
  bool Idle() const { return !in_flight_ && waiting_.empty(); }

 private:
  struct Call {
    std::string code;
    bool progress;
  };

  void Enqueue(Call call);
  void SendNext();

  Runner run_;
  std::deque<Call> waiting_;
  bool in_flight_ = false;
  // A page may finish a call after the pacer is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// One pacer per page a preload answers, so that the calls into one page
// never wait behind another's. A page is named by the browser that asked,
// held weakly: the runner decides where the calls of a page that has closed
// go. A closed page's pacer is let go once it has sent what it held. Used
// on the main thread only.
class PageCallPacers {
 public:
  // Runs `code` for the page `page` asked from; otherwise as
  // PageCallPacer::Runner.
  using Runner = std::function<void(const BrowserRef& page, const std::string& code, std::function<void()> done)>;

  explicit PageCallPacers(Runner run);
  PageCallPacers(const PageCallPacers&) = delete;
  PageCallPacers& operator=(const PageCallPacers&) = delete;

  void Progress(const BrowserRef& page, std::string code);
  void Result(const BrowserRef& page, std::string code);

 private:
  PageCallPacer& PacerOf(const BrowserRef& page);

  Runner run_;
  std::map<BrowserRef, std::unique_ptr<PageCallPacer>, std::owner_less<BrowserRef>> pacers_;
};
