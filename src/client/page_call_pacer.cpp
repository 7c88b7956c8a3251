/*
 * Queues page calls and sends them one at a time. Progress and Result both go through Enqueue,
 * which sends at once when nothing is in flight; the runner's completion callback then sends the
 * next. PageCallPacers keeps one such queue per page and creates it on first use.
 */
#include "client/page_call_pacer.h"

#include <utility>

PageCallPacer::PageCallPacer(Runner run) : run_(std::move(run)) {}

void PageCallPacer::Progress(std::string code) {
  // Only the last waiting call may be replaced: with progress, result waiting, a new progress goes
  // behind the result.
  if (!waiting_.empty() && waiting_.back().progress) {
    waiting_.back().code = std::move(code);
    return;
  }
  Enqueue({std::move(code), true});
}

void PageCallPacer::Result(std::string code) { Enqueue({std::move(code), false}); }

void PageCallPacer::Enqueue(Call call) {
  waiting_.push_back(std::move(call));
  if (!in_flight_) SendNext();
}

void PageCallPacer::SendNext() {
  if (waiting_.empty()) return;
  Call next = std::move(waiting_.front());
  waiting_.pop_front();
  in_flight_ = true;
  // The weak pointer is tested before any member is touched, since `this` may be gone by then.
  run_(next.code, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    in_flight_ = false;
    SendNext();
  });
}

PageCallPacers::PageCallPacers(Runner run) : run_(std::move(run)) {}

void PageCallPacers::Progress(const BrowserRef& page, std::string code) { PacerOf(page).Progress(std::move(code)); }

void PageCallPacers::Result(const BrowserRef& page, std::string code) { PacerOf(page).Result(std::move(code)); }

PageCallPacer& PageCallPacers::PacerOf(const BrowserRef& page) {
  // Closed pages are swept here, on the next call for whichever page; a pacer with calls left
  // stays.
  std::erase_if(pacers_, [](const auto& entry) { return entry.first.expired() && entry.second->Idle(); });
  std::unique_ptr<PageCallPacer>& pacer = pacers_[page];
  if (!pacer) {
    pacer = std::make_unique<PageCallPacer>(
        [this, page](const std::string& code, std::function<void()> done) { run_(page, code, std::move(done)); });
  }
  return *pacer;
}
