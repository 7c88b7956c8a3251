/*
 * Runs downloads on detached worker threads and passes their progress and outcome to one receiver.
 * addTask enters a transfer in the table, a worker in work() takes the oldest waiting one, and
 * runTransfer streams it into a PartialFile. From there reportProgress, finish and fail each take
 * a Delivery and look at the cancelled flag under it before they call the receiver. forgetAll does
 * not wait for a callback in progress; setDelegate does, unless it is called from inside one.
 */
#include "http/task_sink.h"

#include <algorithm>
#include <system_error>

#include "http/curl_download.h"
#include "http/partial_file.h"
#include "util/log.h"

namespace {

// Transfers running at the same time, and so worker threads at most.
constexpr size_t kMaxRunningTransfers = 4;

}  // namespace

std::shared_ptr<HttpClientTaskSink> HttpClientTaskSink::create() {
  return std::shared_ptr<HttpClientTaskSink>(new HttpClientTaskSink());
}

HttpClientTaskSink::HttpClientTaskSink() { prepareCurl(); }

void HttpClientTaskSink::setDelegate(HttpClientHandle* receiver) {
  // The order matters: store first, then pass through the lock. A callback still using the old
  // pointer holds deliveryLock_, so getting the lock means it has returned, and later ones load
  // the new pointer.
  receiver_.store(receiver);
  if (deliveringThread_.load() == std::this_thread::get_id()) return;
  std::lock_guard<std::mutex> settled(deliveryLock_);
}

void HttpClientTaskSink::addTask(int requestId, const std::string& url,
                                 const std::string& destination) {
  bool needsWorker = false;
  {
    std::lock_guard<std::mutex> lock(tableLock_);
    tasks_.emplace_back(requestId, url, destination);
    // Spare workers may already be spoken for. With one spare and one transfer it has not yet
    // picked up, this new entry makes two waiting against one spare, so another worker is made. It
    // is counted before its thread exists, so that the next call does not start one too many.
    if (spareWorkers_ < waitingCount() && workers_ < kMaxRunningTransfers) {
      ++workers_;
      ++spareWorkers_;
      needsWorker = true;
    }
  }
  workWaiting_.notify_one();
  // Called after tableLock_ is released, because startWorker() takes that lock itself when the
  // thread cannot be made.
  if (needsWorker) startWorker();
}

int HttpClientTaskSink::cancel(int requestId) {
  std::lock_guard<std::mutex> lock(tableLock_);
  for (auto task = tasks_.begin(); task != tasks_.end(); ++task) {
    if (task->requestId != requestId) continue;
    if (!task->started) {
      removeTask(task);
      return 0;
    }
    // exchange returns the earlier value: false means this call stopped the transfer, true that it
    // was stopping already and the search goes on. With two running transfers numbered 7, a second
    // cancel(7) reaches the second one.
    if (!task->cancelled.exchange(true)) return 0;
  }
  return 0;
}

bool HttpClientTaskSink::hasTask(int requestId) {
  std::lock_guard<std::mutex> lock(tableLock_);
  return std::any_of(tasks_.begin(), tasks_.end(),
                     [&](const Transfer& task) { return task.requestId == requestId; });
}

void HttpClientTaskSink::forgetAll() {
  {
    std::lock_guard<std::mutex> lock(tableLock_);
    forgotten_ = true;
    // Started entries must stay, since their workers still refer to them and remove them when
    // done. Erasing other list nodes leaves those references valid.
    std::erase_if(tasks_, [](const Transfer& task) { return !task.started; });
    for (Transfer& task : tasks_) task.cancelled.store(true);
  }
  workWaiting_.notify_all();
}

HttpClientTaskSink::Delivery::Delivery(HttpClientTaskSink& sink)
    : sink_(sink), lock_(sink.deliveryLock_) {
  sink_.deliveringThread_.store(std::this_thread::get_id());
}

HttpClientTaskSink::Delivery::~Delivery() {
  // Runs before lock_ is released, so it cannot wipe the mark of the next delivering thread.
  sink_.deliveringThread_.store(std::thread::id());
}

HttpResult HttpClientTaskSink::resultOf(const Transfer& task) {
  return HttpResult{task.requestId, "download", task.destination};
}

HttpClientTaskSink::Table::iterator HttpClientTaskSink::nextWaiting() {
  return std::find_if(tasks_.begin(), tasks_.end(),
                      [](const Transfer& task) { return !task.started; });
}

size_t HttpClientTaskSink::waitingCount() const {
  return static_cast<size_t>(std::count_if(
      tasks_.begin(), tasks_.end(), [](const Transfer& task) { return !task.started; }));
}

void HttpClientTaskSink::removeTask(Table::iterator task) { tasks_.erase(task); }

void HttpClientTaskSink::startWorker() {
  try {
    // The captured pointer keeps the sink alive for as long as the detached thread runs.
    std::thread([sink = shared_from_this()] { sink->work(); }).detach();
  } catch (const std::system_error& error) {
    LogLine("download worker not started: %s", error.what());
    std::lock_guard<std::mutex> lock(tableLock_);
    --workers_;
    --spareWorkers_;
  }
}

void HttpClientTaskSink::work() {
  std::unique_lock<std::mutex> lock(tableLock_);
  while (true) {
    workWaiting_.wait(lock, [this] { return forgotten_ || nextWaiting() != tasks_.end(); });
    if (forgotten_) return;
    const Table::iterator task = nextWaiting();
    task->started = true;
    --spareWorkers_;
    lock.unlock();
    // Runs without tableLock_. The entry stays valid because cancel() and forgetAll() erase only
    // transfers not yet started, leaving a started one to its own worker.
    runTransfer(*task);
    lock.lock();
    removeTask(task);
    ++spareWorkers_;
  }
}

void HttpClientTaskSink::runTransfer(const Transfer& task) {
  if (!isHttpUrl(task.url)) {
    fail(task);
    return;
  }
  // Removed on leaving, unless moved into place.
  PartialFile content(task.destination);
  if (!content.isOpen()) {
    fail(task);
    return;
  }
  const DownloadOutcome outcome = runDownload(
      task.url, task.cancelled,
      [&](const char* data, size_t size, int64_t current, int64_t total) {
        if (!content.append(data, size)) return false;
        reportProgress(task, current, total);
        return true;
      });
  // The sync runs outside the sink's locks: flushing a big archive takes a
  // while.
  if (outcome.complete && content.sync()) {
    finish(task, outcome.code, content);
  } else {
    fail(task);
  }
}

void HttpClientTaskSink::reportProgress(const Transfer& task, int64_t current,
                                        int64_t total) {
  // Spares the lock when nobody listens. The receiver is loaded again below, as it may change
  // while this thread waits for its turn.
  if (receiver_.load() == nullptr) return;
  Delivery delivery(*this);
  HttpClientHandle* receiver = receiver_.load();
  if (task.cancelled.load() || receiver == nullptr) return;
  receiver->onHttpProgress(task.requestId, static_cast<double>(current),
                           static_cast<double>(total));
  LogLine("download current %lld total:%lld", static_cast<long long>(current),
          static_cast<long long>(total));
}

void HttpClientTaskSink::finish(const Transfer& task, int code, PartialFile& content) {
  Delivery delivery(*this);
  // Leaves the content unmoved, so the PartialFile in runTransfer() deletes it on destruction.
  if (task.cancelled.load()) return;
  if (!content.moveTo(task.destination)) {
    reportFailure(task);
    return;
  }
  if (HttpClientHandle* receiver = receiver_.load()) {
    receiver->onHttpResult(code, resultOf(task));
  }
}

void HttpClientTaskSink::fail(const Transfer& task) {
  Delivery delivery(*this);
  if (!task.cancelled.load()) reportFailure(task);
}

void HttpClientTaskSink::reportFailure(const Transfer& task) {
  // Loaded once, so the null test and the call use the same pointer even if setDelegate() stores
  // another in between.
  if (HttpClientHandle* receiver = receiver_.load()) {
    receiver->onHttpFailure(resultOf(task));
  }
}
