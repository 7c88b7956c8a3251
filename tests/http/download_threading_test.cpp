/*
 * Checks the engine's behaviour across threads: who delivers callbacks, what happens when the
 * receiver is swapped or slow, and what is left once the engine is destroyed. Paused replies or
 * the receiver's whileInside hook hold a transfer at a known point while the test acts on it.
 * Sockets and threads are counted through /proc, which covers the whole process, test server
 * included. Tests that destroy client_ put a new engine in its place before they end.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "engine_fixture.h"

namespace {

using ThreadingTest = EngineTest;

TEST_F(ThreadingTest, CallbacksComeOnEngineThreadsOneAtATime) {
  server_.serve("/file", {.patternBytes = 200000, .announceSize = false});
  // Staying inside each callback for a millisecond widens the window in which callbacks from the
  // four transfers would overlap if nothing kept them apart.
  receiver_.whileInside = [](const ReceivedEvent&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  constexpr int kTransfers = 4;
  for (int i = 0; i < kTransfers; ++i) {
    client_->downloadFile(1, server_.url("/file"), destination(std::to_string(i)));
  }
  ASSERT_TRUE(eventually([&] { return receiver_.results() == kTransfers; }));
  waitUntilEnded(1);

  EXPECT_FALSE(receiver_.overlapped());
  for (const ReceivedEvent& event : receiver_.events()) {
    EXPECT_NE(event.thread, std::this_thread::get_id());
  }
  for (int i = 0; i < kTransfers; ++i) {
    EXPECT_EQ(readFile(destination(std::to_string(i))), patternText(200000));
  }
}

TEST_F(ThreadingTest, ReplacedReceiverGetsEveryLaterCallback) {
  server_.serve("/file", {.patternBytes = 50000, .pauseAt = 1000});
  client_->downloadFile(1, server_.url("/file"), destination("a.zip"));
  ASSERT_TRUE(eventually([&] { return receiver_.progressReports() > 0; }));

  RecordingReceiver next;
  client_->registerHandler(&next);
  // Counted after the switch: once registerHandler has returned, the old receiver must hear
  // nothing more, so this number may not change.
  const size_t heardBefore = receiver_.events().size();
  server_.resume();
  ASSERT_TRUE(eventually([&] { return next.results() == 1; }));
  waitUntilEnded(1);

  EXPECT_EQ(receiver_.events().size(), heardBefore);
  EXPECT_EQ(receiver_.results(), 0);
  EXPECT_GT(next.progressReports(), 0);
  EXPECT_EQ(next.events().back().location, destination("a.zip"));
  // next is a local object, so the engine is pointed back at receiver_ before next is destroyed.
  client_->registerHandler(&receiver_);
}

// A receiver may take long inside onHttpResult (it unpacks the archive
// there); starting the next download must not wait for it.
TEST_F(ThreadingTest, DownloadFileDoesNotWaitForABusyReceiver) {
  server_.serve("/file", {.body = "archive"});
  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false;
  bool released = false;
  bool releasedInTime = false;
  receiver_.whileInside = [&](const ReceivedEvent& event) {
    if (!event.isResult || event.requestId != 1) return;
    std::unique_lock<std::mutex> lock(mutex);
    inside = true;
    changed.notify_all();
    // Waiting gives up the mutex, which lets the test thread see inside and later set released. If
    // downloadFile waited for this callback, released could not be set, and the wait would run out
    // after 30 seconds with false instead of hanging for good.
    releasedInTime = changed.wait_for(lock, std::chrono::seconds(30),
                                      [&] { return released; });
  };

  client_->downloadFile(1, server_.url("/file"), destination("first.zip"));
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return inside; }));
  }
  EXPECT_EQ(client_->downloadFile(2, server_.url("/file"), destination("second.zip")), 0);
  // The first callback is still held, and callbacks come one at a time, so the second transfer
  // cannot have delivered its result and must still be known.
  EXPECT_TRUE(client_->hasTask(2));
  {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
  }
  changed.notify_all();
  ASSERT_TRUE(eventually([&] { return receiver_.results() == 2; }));
  waitUntilEnded(1);
  waitUntilEnded(2);

  EXPECT_TRUE(releasedInTime) << "downloadFile waited for the receiver";
  EXPECT_EQ(readFile(destination("second.zip")), "archive");
}

// Programs the client starts while a download runs must not inherit its
// connection. (libcurl's own internal socket pair is not ours to set.)
TEST_F(ThreadingTest, ConnectionsAreNotInheritedByChildPrograms) {
  server_.serve("/file", {.patternBytes = 10000, .pauseAt = 1000});
  client_->downloadFile(1, server_.url("/file"), destination("a.zip"));
  ASSERT_TRUE(eventually([&] { return server_.pausedNow() == 1; }));

  int sockets = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    int domain = 0;
    socklen_t size = sizeof domain;
    // The call fails for descriptors that are not sockets, such as files and the directory being
    // listed. The domain check then passes over local socket pairs, leaving only network
    // connections.
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 ||
        (domain != AF_INET && domain != AF_INET6)) {
      continue;
    }
    ++sockets;
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << "socket " << fd << " is inherited";
  }
  EXPECT_GE(sockets, 3);  // the server's two and the download's
  server_.resume();
  ASSERT_TRUE(eventually([&] { return receiver_.results() == 1; }));
  waitUntilEnded(1);
}

// Linux lists one entry here for each thread of the process.
size_t threadsOfTheProcess() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

// Engines come and go with their owners; their workers must not pile up.
TEST_F(ThreadingTest, DestroyedEngineLeavesNoWorkerBehind) {
  server_.serve("/file", {.body = "archive"});
  // Taken before the first download, so that workers started for it show up as a difference.
  const size_t before = threadsOfTheProcess();
  constexpr int kTransfers = 4;
  for (int i = 0; i < kTransfers; ++i) {
    client_->downloadFile(i, server_.url("/file"), destination(std::to_string(i)));
  }
  ASSERT_TRUE(eventually([&] { return receiver_.results() == kTransfers; }));
  for (int i = 0; i < kTransfers; ++i) waitUntilEnded(i);
  // The transfers are over but their workers are still there, so a later drop in the count comes
  // from destroying the engine.
  EXPECT_GT(threadsOfTheProcess(), before);

  client_.reset();
  // Polled, because the last threads may finish a moment after the destructor has returned.
  EXPECT_TRUE(eventually([&] { return threadsOfTheProcess() == before; }))
      << threadsOfTheProcess() << " threads, " << before << " before";
  client_ = std::make_unique<HttpClientLinux>();
}

TEST_F(ThreadingTest, DestroyedEngineStopsItsTransfersSilently) {
  server_.serve("/file", {.patternBytes = 50000, .pauseAt = 1000});
  client_->downloadFile(1, server_.url("/file"), destination("a.zip"));
  ASSERT_TRUE(eventually([&] {
    return server_.pausedNow() == 1 && receiver_.progressReports() > 0;
  }));

  client_.reset();
  // Read once the destructor is done; from then on the old receiver may not be called, even while
  // the transfer is still winding up.
  const size_t heardBefore = receiver_.events().size();
  ASSERT_TRUE(eventually([&] { return server_.abandoned() == 1; }));
  // The temporary file goes once the transfer has wound up.
  ASSERT_TRUE(eventually([&] { return filesInDirectory().empty(); }));
  EXPECT_EQ(receiver_.events().size(), heardBefore);

  // A second engine must work normally after the first was destroyed in the middle of a transfer.
  std::unique_ptr<HttpClient> again(HttpCreateInstance());
  RecordingReceiver next;
  again->registerHandler(&next);
  server_.serve("/again", {.body = "again"});
  again->downloadFile(2, server_.url("/again"), destination("b.zip"));
  ASSERT_TRUE(eventually([&] { return next.results() == 1; }));
  // next was declared after again and would be destroyed first, so the engine is ended here while
  // its receiver still exists.
  again.reset();

  EXPECT_EQ(next.events().back().requestId, 2);
  EXPECT_EQ(readFile(destination("b.zip")), "again");
  EXPECT_EQ(receiver_.events().size(), heardBefore);
  client_ = std::make_unique<HttpClientLinux>();
}

}  // namespace
