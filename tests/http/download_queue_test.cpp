/*
 * Checks that at most four transfers run at once and that the others wait their turn in the order
 * asked. The server holds each reply back after 1000 bytes, so the number of paused replies shows
 * how many transfers are running. Both tests wait for four paused replies, when the engine is
 * known to be full, before they resume or cancel anything.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine_fixture.h"

namespace {

using DownloadQueueTest = EngineTest;

constexpr int kMostAtOnce = 4;
// Must stay above the pauseAt of 1000, or the replies would finish without ever being held.
constexpr size_t kHeldBody = 20000;

std::string heldPath(int index) { return "/held" + std::to_string(index); }

TEST_F(DownloadQueueTest, RunsAtMostFourAtOnceInTheOrderAsked) {
  constexpr int kTransfers = 6;
  for (int i = 0; i < kTransfers; ++i) {
    server_.serve(heldPath(i), {.patternBytes = kHeldBody, .pauseAt = 1000});
    client_->downloadFile(10 + i, server_.url(heldPath(i)), destination(std::to_string(i)));
  }
  ASSERT_TRUE(eventually([&] { return server_.pausedNow() == kMostAtOnce; }));
  EXPECT_TRUE(client_->hasTask(10 + kTransfers - 1));

  // Each reply let go makes room for exactly the next transfer in line.
  for (int next = kMostAtOnce; next < kTransfers; ++next) {
    // With next at 4, /held0 is let go and a fifth request must arrive while four replies are
    // paused again; with next at 5, /held1 makes room for the sixth.
    server_.resume(heldPath(next - kMostAtOnce));
    ASSERT_TRUE(eventually([&] {
      return server_.requests().size() == static_cast<size_t>(next + 1) &&
             server_.pausedNow() == kMostAtOnce;
    })) << "transfer " << next << " did not start";
  }
  server_.resume();
  ASSERT_TRUE(eventually([&] { return receiver_.results() == kTransfers; }));
  for (int i = 0; i < kTransfers; ++i) waitUntilEnded(10 + i);

  // The server's peak covers the whole run, including moments between the polls above.
  EXPECT_EQ(server_.mostPausedAtOnce(), kMostAtOnce);
  std::vector<std::string> paths;
  for (const SeenRequest& request : server_.requests()) paths.push_back(request.path);
  ASSERT_EQ(paths.size(), static_cast<size_t>(kTransfers));
  // The first four start together, in any order; the rest strictly in turn.
  std::sort(paths.begin(), paths.begin() + kMostAtOnce);
  for (int i = 0; i < kTransfers; ++i) EXPECT_EQ(paths[i], heldPath(i));
  EXPECT_EQ(receiver_.failures(), 0);
  for (int i = 0; i < kTransfers; ++i) {
    EXPECT_EQ(readFile(destination(std::to_string(i))), patternText(kHeldBody));
  }
}

TEST_F(DownloadQueueTest, CancelledWaitingTransferStartsNothingAndStaysSilent) {
  for (int i = 0; i < kMostAtOnce; ++i) {
    server_.serve(heldPath(i), {.patternBytes = kHeldBody, .pauseAt = 1000});
    client_->downloadFile(1, server_.url(heldPath(i)), destination(std::to_string(i)));
  }
  server_.serve("/waiting", {.body = "never fetched"});
  client_->downloadFile(2, server_.url("/waiting"), destination("waiting.zip"));
  ASSERT_TRUE(eventually([&] { return server_.pausedNow() == kMostAtOnce; }));

  EXPECT_TRUE(client_->hasTask(2));
  EXPECT_EQ(client_->cancel(2), 0);
  // Checked without waiting: a transfer still in line has to be forgotten by the time cancel
  // returns.
  EXPECT_FALSE(client_->hasTask(2));
  server_.resume();
  ASSERT_TRUE(eventually([&] { return receiver_.results() == kMostAtOnce; }));
  waitUntilEnded(1);

  // Counted only after all four places have become free, when a transfer wrongly left in line
  // would have started and asked for /waiting.
  EXPECT_EQ(server_.requests().size(), static_cast<size_t>(kMostAtOnce));
  for (const ReceivedEvent& event : receiver_.events()) EXPECT_EQ(event.requestId, 1);
  EXPECT_FALSE(std::filesystem::exists(destination("waiting.zip")));
}

}  // namespace
