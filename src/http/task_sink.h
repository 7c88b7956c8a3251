#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "http/httpclient.h"

class PartialFile;

// One engine's transfers, the workers that run them and its one receiver.
// The engine and each of its workers hold the sink, so a worker winding up
// a transfer after its engine is gone still finds it.
//
// At most four transfers run at once, each on a worker of the sink; later
// ones wait and start in the order they were asked for.
//
// Two locks: tableLock_ guards the table of transfers and the worker
// counts, and is only ever held for an access to them (idle workers wait on
// it), so asking for or cancelling a transfer never waits for the receiver
// or for a transfer. deliveryLock_ is held while the receiver is called
// (and while a finished file is moved), so the callbacks of the sink's
// transfers come one at a time. tableLock_ may be taken under it (a
// receiver cancelling from a callback), never the other way round.
class HttpClientTaskSink : public std::enable_shared_from_this<HttpClientTaskSink> {
 public:
  static std::shared_ptr<HttpClientTaskSink> create();
  HttpClientTaskSink(const HttpClientTaskSink&) = delete;
  HttpClientTaskSink& operator=(const HttpClientTaskSink&) = delete;

  // Once it returns, the previous receiver is not called any more (unless
  // called from inside a callback, which would otherwise wait for itself).
  void setDelegate(HttpClientHandle* receiver);
  // Puts the transfer at the end of the line and sees that a worker will
  // take it. Should no worker exist and none be made, it waits for the
  // next transfer asked for to try again.
  void addTask(int requestId, const std::string& url, const std::string& destination);
  // Stops the oldest transfer carrying `requestId` that is not stopping
  // yet: a waiting one leaves the line, a running one ends on its worker.
  // Its entry stays until then, so a second cancel stops a second transfer.
  int cancel(int requestId);
  bool hasTask(int requestId);
  // Drops every waiting transfer, stops every running one and lets the
  // workers end; none of them reports or stores anything any more.
  void forgetAll();

 private:
  // One requested download, from the request until its worker is done.
  struct Transfer {
    int requestId;
    std::string url;
    std::string destination;
    bool started = false;  // taken by a worker; under tableLock_
    // Set by cancel() and forgetAll(): the transfer stops and reports
    // nothing more.
    std::atomic<bool> cancelled{false};
  };
  using Table = std::list<Transfer>;

  // Holds deliveryLock_ and marks the thread as the one delivering.
  class Delivery {
   public:
    explicit Delivery(HttpClientTaskSink& sink);
    ~Delivery();
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;

   private:
    HttpClientTaskSink& sink_;
    std::lock_guard<std::mutex> lock_;
  };

  HttpClientTaskSink();

  static HttpResult resultOf(const Transfer& task);

  // Under tableLock_.
  Table::iterator nextWaiting();
  size_t waitingCount() const;
  void removeTask(Table::iterator task);

  void startWorker();
  // A worker's life: it runs the oldest waiting transfer, then the next,
  // until the sink forgets its transfers.
  void work();
  // On a worker: one transfer from its start to its one report.
  void runTransfer(const Transfer& task);

  void reportProgress(const Transfer& task, int64_t current, int64_t total);
  // The answer is complete and on disk: give it its final name and report
  // the result, or the failure when it cannot be moved there.
  void finish(const Transfer& task, int code, PartialFile& content);
  // The transfer ended without its content stored.
  void fail(const Transfer& task);
  // Under deliveryLock_.
  void reportFailure(const Transfer& task);

  std::atomic<HttpClientHandle*> receiver_{nullptr};

  std::mutex tableLock_;
  std::condition_variable workWaiting_;
  // In the order asked for; the running ones come first.
  Table tasks_;
  bool forgotten_ = false;
  size_t workers_ = 0;
  // Workers waiting for a transfer, or about to.
  size_t spareWorkers_ = 0;

  std::mutex deliveryLock_;
  std::atomic<std::thread::id> deliveringThread_;
};
