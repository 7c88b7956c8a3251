#include "client/page_call_pacer.h"

#include <utility>

PageCallPacer::PageCallPacer(Runner run) : run_(std::move(run)) {}

void PageCallPacer::Progress(std::string code) {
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
  run_(next.code, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    in_flight_ = false;
    SendNext();
  });
}
