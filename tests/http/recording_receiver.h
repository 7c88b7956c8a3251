/*
 * Keeps a list of what an engine reports, for tests to read from another thread. The three
 * callbacks each turn their arguments into one event and pass it to a common handler, which stamps
 * the thread, stores the event under a mutex and then runs the test's hook. Queries take the same
 * mutex, so they can be polled with eventually() while transfers run.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/httpclient.h"

struct ReceivedEvent {
  bool isResult = false;
  bool isFailure = false;
  int requestId = 0;
  double current = 0;
  double total = 0;
  int code = 0;
  std::string type;
  std::string location;
  std::thread::id thread;
};

// Records every callback and notices two callbacks running at once.
class RecordingReceiver : public HttpClientHandle {
 public:
  // Run inside the callback, after it has been recorded.
  std::function<void(const ReceivedEvent&)> whileInside;

  void onHttpResult(int code, const HttpResult& result) override {
    ReceivedEvent event;
    event.isResult = true;
    event.requestId = result.requestId;
    event.code = code;
    event.type = result.type;
    event.location = result.downFileLocation;
    handle(event);
  }

  void onHttpFailure(const HttpResult& result) override {
    ReceivedEvent event;
    event.isFailure = true;
    event.requestId = result.requestId;
    event.type = result.type;
    event.location = result.downFileLocation;
    handle(event);
  }

  void onHttpProgress(int requestId, double current, double total) override {
    ReceivedEvent event;
    event.requestId = requestId;
    event.current = current;
    event.total = total;
    handle(event);
  }

  // Returns a copy, so the caller can walk it while further events come in.
  std::vector<ReceivedEvent> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  int results() const {
    return count([](const ReceivedEvent& e) { return e.isResult; });
  }
  int failures() const {
    return count([](const ReceivedEvent& e) { return e.isFailure; });
  }
  int progressReports() const {
    // Progress events carry neither flag, so they are counted as what is left over.
    return count([](const ReceivedEvent& e) { return !e.isResult && !e.isFailure; });
  }
  bool overlapped() const { return overlapped_.load(); }

 private:
  void handle(ReceivedEvent& event) {
    // fetch_add returns the count before this call, so anything above 0 means that another
    // callback has not returned yet. The flag is never cleared again.
    if (inside_.fetch_add(1) > 0) overlapped_.store(true);
    event.thread = std::this_thread::get_id();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(event);
    }
    // The mutex is already released here. It is not recursive, so a hook that calls events() or
    // results() would otherwise deadlock. The call still counts as inside, so a slow hook widens
    // the window in which an overlap is noticed.
    if (whileInside) whileInside(event);
    inside_.fetch_sub(1);
  }

  int count(const std::function<bool(const ReceivedEvent&)>& matches) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int found = 0;
    for (const ReceivedEvent& event : events_) found += matches(event);
    return found;
  }

  mutable std::mutex mutex_;
  std::vector<ReceivedEvent> events_;
  std::atomic<int> inside_{0};
  std::atomic<bool> overlapped_{false};
};

// Polls `condition` until it holds; false after a generous deadline, so a
// broken engine fails the test instead of hanging it.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::seconds deadline = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  // The condition is tested before the clock, so one that already holds succeeds even with a
  // deadline of zero.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
