#include "http/httpclientimpllinux.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "http/curl_download.h"
#include "http/partial_file.h"
#include "util/log.h"

namespace {

// Transfers running at the same time, and so worker threads at most.
constexpr size_t kMaxRunningTransfers = 4;

// One requested download. The queue owns it while it waits, then the
// worker that runs it.
struct Transfer {
  int requestId;
  std::string url;
  std::string destination;
  // Set by cancel() and when the engine forgets its transfers: the transfer
  // stops and reports nothing more.
  std::atomic<bool> cancelled{false};
};

}  // namespace

class HttpClientTaskSink;

namespace {

// Runs on a worker: one transfer from its start to its one report.
void runTransfer(HttpClientTaskSink& sink, const Transfer& task);

}  // namespace

// The process's transfers, the workers that run them and its one receiver.
//
// Two locks: tableLock_ guards the queue, the list of running transfers and
// the worker counts, and is only ever held for an access to them (idle
// workers wait on it), so asking for or cancelling a transfer never waits
// for the receiver or for a transfer. deliveryLock_ is held while the
// receiver is called (and while a finished file is moved), so callbacks of
// all transfers come one at a time. tableLock_ may be taken under it (a
// receiver cancelling from a callback), never the other way round.
class HttpClientTaskSink {
 public:
  HttpClientTaskSink() { prepareCurl(); }

  // Once it returns, the previous receiver is not called any more (unless
  // called from inside a callback, which would otherwise wait for itself).
  void setDelegate(HttpClientHandle* receiver) {
    receiver_.store(receiver);
    if (deliveringThread_.load() == std::this_thread::get_id()) return;
    std::lock_guard<std::mutex> settled(deliveryLock_);
  }

  // Puts the transfer at the end of the line and sees that a worker will
  // take it. Should no worker exist and none be made, it waits for the
  // next transfer asked for to try again.
  void enqueue(std::unique_ptr<Transfer> task) {
    bool needsWorker = false;
    {
      std::lock_guard<std::mutex> lock(tableLock_);
      queue_.push_back(std::move(task));
      if (spareWorkers_ < queue_.size() && workers_ < kMaxRunningTransfers) {
        ++workers_;
        ++spareWorkers_;
        needsWorker = true;
      }
    }
    workWaiting_.notify_one();
    if (needsWorker) startWorker();
  }

  // Stops the oldest transfer carrying `requestId` that is not stopping
  // yet: a waiting one leaves the line, a running one ends on its worker.
  // Its entry stays until then, so a second cancel stops a second transfer.
  int cancel(int requestId) {
    std::lock_guard<std::mutex> lock(tableLock_);
    for (Transfer* task : running_) {
      if (task->requestId == requestId && !task->cancelled.exchange(true)) return 0;
    }
    const auto waiting = std::find_if(queue_.begin(), queue_.end(), [&](const auto& task) {
      return task->requestId == requestId;
    });
    if (waiting != queue_.end()) queue_.erase(waiting);
    return 0;
  }

  bool hasTask(int requestId) {
    const auto carries = [&](const Transfer* task) { return task->requestId == requestId; };
    std::lock_guard<std::mutex> lock(tableLock_);
    return std::any_of(running_.begin(), running_.end(), carries) ||
           std::any_of(queue_.begin(), queue_.end(),
                       [&](const auto& task) { return carries(task.get()); });
  }

  // Drops every waiting transfer and stops every running one; none of them
  // reports or stores anything any more.
  void forgetAll() {
    std::lock_guard<std::mutex> lock(tableLock_);
    queue_.clear();
    for (Transfer* task : running_) task->cancelled.store(true);
    running_.clear();
  }

  void reportProgress(const Transfer& task, int64_t current, int64_t total) {
    if (receiver_.load() == nullptr) return;
    Delivery delivery(*this);
    HttpClientHandle* receiver = receiver_.load();
    if (task.cancelled.load() || receiver == nullptr) return;
    receiver->onHttpProgress(task.requestId, static_cast<double>(current),
                             static_cast<double>(total));
    LogLine("download current %lld total:%lld", static_cast<long long>(current),
            static_cast<long long>(total));
  }

  // The answer is complete and on disk: give it its final name and report
  // the result, or the failure when it cannot be moved there.
  void finish(const Transfer& task, int code, PartialFile& content) {
    Delivery delivery(*this);
    if (task.cancelled.load()) return;
    if (!content.moveTo(task.destination)) {
      reportFailure(task);
      return;
    }
    if (HttpClientHandle* receiver = receiver_.load()) {
      receiver->onHttpResult(code, resultOf(task));
    }
  }

  // The transfer ended without its content stored.
  void fail(const Transfer& task) {
    Delivery delivery(*this);
    if (!task.cancelled.load()) reportFailure(task);
  }

 private:
  // Holds deliveryLock_ and marks the thread as the one delivering.
  class Delivery {
   public:
    explicit Delivery(HttpClientTaskSink& sink)
        : sink_(sink), lock_(sink.deliveryLock_) {
      sink_.deliveringThread_.store(std::this_thread::get_id());
    }
    ~Delivery() { sink_.deliveringThread_.store(std::thread::id()); }
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;

   private:
    HttpClientTaskSink& sink_;
    std::lock_guard<std::mutex> lock_;
  };

  static HttpResult resultOf(const Transfer& task) {
    return HttpResult{task.requestId, "download", task.destination};
  }

  // Under deliveryLock_.
  void reportFailure(const Transfer& task) {
    if (HttpClientHandle* receiver = receiver_.load()) {
      receiver->onHttpFailure(resultOf(task));
    }
  }

  void startWorker() {
    try {
      std::thread([this] { work(); }).detach();
    } catch (const std::system_error& error) {
      LogLine("download worker not started: %s", error.what());
      std::lock_guard<std::mutex> lock(tableLock_);
      --workers_;
      --spareWorkers_;
    }
  }

  // A worker's life: it runs the oldest waiting transfer, then the next.
  // Workers never end; the sink lives as long as the process.
  void work() {
    std::unique_lock<std::mutex> lock(tableLock_);
    while (true) {
      workWaiting_.wait(lock, [this] { return !queue_.empty(); });
      const std::unique_ptr<Transfer> task = std::move(queue_.front());
      queue_.pop_front();
      --spareWorkers_;
      running_.push_back(task.get());
      lock.unlock();
      runTransfer(*this, *task);
      lock.lock();
      std::erase(running_, task.get());
      ++spareWorkers_;
    }
  }

  std::atomic<HttpClientHandle*> receiver_{nullptr};

  std::mutex tableLock_;
  std::condition_variable workWaiting_;
  std::deque<std::unique_ptr<Transfer>> queue_;
  std::vector<Transfer*> running_;  // in the order they started
  size_t workers_ = 0;
  // Workers waiting for a transfer, or about to.
  size_t spareWorkers_ = 0;

  std::mutex deliveryLock_;
  std::atomic<std::thread::id> deliveringThread_;
};

namespace {

HttpClientTaskSink* task_sink_ = nullptr;

// The sink is made by the first engine and lives until the process ends.
HttpClientTaskSink& sharedSink() {
  static std::once_flag created;
  std::call_once(created, [] { task_sink_ = new HttpClientTaskSink(); });
  return *task_sink_;
}

void runTransfer(HttpClientTaskSink& sink, const Transfer& task) {
  if (!isHttpUrl(task.url)) {
    sink.fail(task);
    return;
  }
  // Removed on leaving, unless moved into place.
  PartialFile content(task.destination);
  if (!content.isOpen()) {
    sink.fail(task);
    return;
  }
  const DownloadOutcome outcome = runDownload(
      task.url, task.cancelled,
      [&](const char* data, size_t size, int64_t current, int64_t total) {
        if (!content.append(data, size)) return false;
        sink.reportProgress(task, current, total);
        return true;
      });
  // The sync runs outside the sink's locks: flushing a big archive takes a
  // while.
  if (outcome.complete && content.sync()) {
    sink.finish(task, outcome.code, content);
  } else {
    sink.fail(task);
  }
}

}  // namespace

HttpClientLinux::HttpClientLinux() { sharedSink(); }

HttpClientLinux::~HttpClientLinux() {
  // Forget first, then wait for a running callback: after that nothing of
  // an old transfer can be moved or reported.
  task_sink_->forgetAll();
  task_sink_->setDelegate(nullptr);
}

void HttpClientLinux::registerHandler(HttpClientHandle* handler) {
  task_sink_->setDelegate(handler);
  HttpClient::registerHandler(handler);
}

int HttpClientLinux::downloadFile(int requestId, const std::string& url,
                                  const std::string& downFileLocation) {
  task_sink_->enqueue(std::unique_ptr<Transfer>(new Transfer{requestId, url, downFileLocation}));
  return 0;
}

int HttpClientLinux::cancel(int requestId) {
  return task_sink_->cancel(requestId);
}

int HttpClientLinux::clear() { return 0; }

bool HttpClientLinux::hasTask(int requestId) const {
  return task_sink_->hasTask(requestId);
}
