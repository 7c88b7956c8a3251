#include "http/httpclientimpllinux.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "http/curl_download.h"
#include "http/partial_file.h"
#include "util/log.h"

namespace {

// One running download; its address identifies it in the sink's tables.
struct Transfer {
  std::string url;
  std::string destination;
  std::atomic<bool> cancelled{false};
};

}  // namespace

// The process's record of running transfers and its one receiver.
//
// Two locks: tableLock_ guards the tables and is only ever held for a table
// access, so starting or cancelling a transfer never waits for the receiver.
// deliveryLock_ is held while the receiver is called (and while a finished
// file is moved), so callbacks of all transfers come one at a time; lookups
// under it take tableLock_ inside, never the other way round.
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

  void addTask(int requestId, Transfer* task) {
    std::lock_guard<std::mutex> lock(tableLock_);
    sessionTask_to_requestId_[task] = std::to_string(requestId);
  }

  void storeDownFileLocation(const std::string& path, Transfer* task) {
    std::lock_guard<std::mutex> lock(tableLock_);
    sessionTask_to_downFileLocation_[task] = path;
  }

  void removeTask(Transfer* task) {
    std::lock_guard<std::mutex> lock(tableLock_);
    sessionTask_to_requestId_.erase(task);
  }

  void removeDownFileLocation(Transfer* task) {
    std::lock_guard<std::mutex> lock(tableLock_);
    sessionTask_to_downFileLocation_.erase(task);
  }

  // Stops one transfer carrying `requestId`. Its entries stay until its
  // thread has wound it up, so one already stopping is passed over: a
  // second cancel stops a second transfer.
  int cancel(int requestId) {
    const std::string idText = std::to_string(requestId);
    std::lock_guard<std::mutex> lock(tableLock_);
    for (auto& [task, text] : sessionTask_to_requestId_) {
      if (text == idText && !task->cancelled.exchange(true)) break;
    }
    return 0;
  }

  bool hasTask(int requestId) {
    const std::string idText = std::to_string(requestId);
    std::lock_guard<std::mutex> lock(tableLock_);
    for (const auto& entry : sessionTask_to_requestId_) {
      if (entry.second == idText) return true;
    }
    return false;
  }

  // Forgets every transfer; they keep running without reports or files.
  void clear() {
    std::lock_guard<std::mutex> lock(tableLock_);
    sessionTask_to_requestId_.clear();
    sessionTask_to_downFileLocation_.clear();
  }

  void reportProgress(Transfer* task, int64_t current, int64_t total) {
    if (receiver_.load() == nullptr) return;
    Delivery delivery(*this);
    const std::optional<std::string> idText =
        lookUp(sessionTask_to_requestId_, task);
    HttpClientHandle* receiver = receiver_.load();
    if (!idText || receiver == nullptr) return;
    receiver->onHttpProgress(std::atoi(idText->c_str()),
                             static_cast<double>(current),
                             static_cast<double>(total));
    LogLine("download current %lld total:%lld", static_cast<long long>(current),
            static_cast<long long>(total));
  }

  // The answer is complete (and on disk, if it could be kept at all): give
  // it its final name and report the result, unless the transfer has been
  // forgotten meanwhile.
  void finish(Transfer* task, int code, PartialFile& content) {
    Delivery delivery(*this);
    const std::optional<std::string> destination =
        lookUp(sessionTask_to_downFileLocation_, task);
    if (!destination) return;
    // A failed move is reported as a result all the same; the receiver
    // then finds no file.
    content.moveTo(*destination);
    const std::optional<std::string> idText =
        lookUp(sessionTask_to_requestId_, task);
    HttpResult result;
    result.requestId = idText ? std::atoi(idText->c_str()) : 0;
    result.type = "download";
    result.downFileLocation = *destination;
    if (HttpClientHandle* receiver = receiver_.load()) {
      receiver->onHttpResult(code, result);
    }
  }

 private:
  using Table = std::map<Transfer*, std::string>;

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

  std::optional<std::string> lookUp(const Table& table, Transfer* task) {
    std::lock_guard<std::mutex> lock(tableLock_);
    const auto entry = table.find(task);
    if (entry == table.end()) return std::nullopt;
    return entry->second;
  }

  std::atomic<HttpClientHandle*> receiver_{nullptr};
  std::mutex tableLock_;
  Table sessionTask_to_requestId_;
  Table sessionTask_to_downFileLocation_;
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

// Runs on the transfer's own thread, which owns the transfer.
void runTransfer(HttpClientTaskSink& sink, Transfer* started) {
  const std::unique_ptr<Transfer> task(started);
  PartialFile content(task->destination);
  const DownloadOutcome outcome = runDownload(
      task->url, task->cancelled,
      [&](const char* data, size_t size, int64_t current, int64_t total) {
        if (content.isOpen() && !content.append(data, size)) return false;
        sink.reportProgress(task.get(), current, total);
        return true;
      });
  // Content that cannot be written out fails the transfer. The sync runs
  // outside the sink's locks: flushing a big archive takes a while.
  if (outcome.complete && (!content.isOpen() || content.sync())) {
    sink.finish(task.get(), outcome.code, content);
  }
  // No file of a failed transfer may outlive its entries.
  content.discard();
  sink.removeTask(task.get());
  sink.removeDownFileLocation(task.get());
}

}  // namespace

HttpClientLinux::HttpClientLinux() { sharedSink(); }

HttpClientLinux::~HttpClientLinux() {
  // Forget first, then wait for a running callback: after that nothing of
  // an old transfer can be moved or reported.
  task_sink_->clear();
  task_sink_->setDelegate(nullptr);
}

void HttpClientLinux::registerHandler(HttpClientHandle* handler) {
  task_sink_->setDelegate(handler);
  HttpClient::registerHandler(handler);
}

int HttpClientLinux::downloadFile(int requestId, const std::string& url,
                                  const std::string& downFileLocation) {
  if (!isHttpUrl(url)) return 0;
  HttpClientTaskSink& sink = *task_sink_;
  auto* task = new Transfer{url, downFileLocation};
  sink.addTask(requestId, task);
  sink.storeDownFileLocation(downFileLocation, task);
  try {
    std::thread(runTransfer, std::ref(sink), task).detach();
  } catch (const std::system_error& error) {
    LogLine("download not started: %s", error.what());
    sink.removeTask(task);
    sink.removeDownFileLocation(task);
    delete task;
  }
  return 0;
}

int HttpClientLinux::cancel(int requestId) {
  return task_sink_->cancel(requestId);
}

int HttpClientLinux::clear() { return 0; }

bool HttpClientLinux::hasTask(int requestId) const {
  return task_sink_->hasTask(requestId);
}
