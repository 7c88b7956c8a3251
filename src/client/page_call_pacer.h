#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>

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
