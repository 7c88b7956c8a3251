/*
 * Runs two engines side by side against one server and one directory, and checks that neither
 * reaches into the other's transfers. Each test holds the replies at byte 1000, so that both
 * transfers are known to be running when it looks up, cancels or destroys something. It then
 * resumes the server, waits for the results and for the transfers to end, and compares the
 * receivers' events and the files.
 */
#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace {

// The fixture's engine and a second one with a receiver of its own, both
// storing into the one download directory.
class TwoDownloadEnginesTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    other_ = std::make_unique<HttpClientLinux>();
    other_->registerHandler(&otherReceiver_);
  }
  void TearDown() override {
    // The second engine goes before the base class removes the directory that both store into.
    other_.reset();
    EngineTest::TearDown();
  }

  void waitUntilOtherEnded(int requestId) {
    ASSERT_TRUE(eventually([&] { return !other_->hasTask(requestId); }))
        << "transfer " << requestId << " of the other engine did not end";
  }

  RecordingReceiver otherReceiver_;
  std::unique_ptr<HttpClientLinux> other_;
};

// Call this after the transfer has ended. It expects one result, no failure and at least one
// progress report, all under the one id, with the result's location on the last event.
void expectOnlyTransfer(const RecordingReceiver& receiver, int requestId,
                        const std::string& location) {
  EXPECT_EQ(receiver.results(), 1);
  EXPECT_EQ(receiver.failures(), 0);
  EXPECT_GT(receiver.progressReports(), 0);
  for (const ReceivedEvent& event : receiver.events()) EXPECT_EQ(event.requestId, requestId);
  EXPECT_EQ(receiver.events().back().location, location);
}

TEST_F(TwoDownloadEnginesTest, EachReceiverHearsOnlyItsOwnEnginesTransfers) {
  server_.serve("/file", {.patternBytes = 50000, .pauseAt = 1000});
  client_->downloadFile(1, server_.url("/file"), destination("mine.zip"));
  other_->downloadFile(2, server_.url("/file"), destination("other.zip"));
  // A progress report from both sides proves that both transfers are under way, so the hasTask
  // checks below cannot pass merely because nothing has started.
  ASSERT_TRUE(eventually([&] {
    return receiver_.progressReports() > 0 && otherReceiver_.progressReports() > 0;
  }));

  EXPECT_FALSE(client_->hasTask(2));
  EXPECT_FALSE(other_->hasTask(1));
  server_.resume();
  ASSERT_TRUE(eventually([&] {
    return receiver_.results() == 1 && otherReceiver_.results() == 1;
  }));
  waitUntilEnded(1);
  waitUntilOtherEnded(2);

  expectOnlyTransfer(receiver_, 1, destination("mine.zip"));
  expectOnlyTransfer(otherReceiver_, 2, destination("other.zip"));
  EXPECT_EQ(readFile(destination("mine.zip")), patternText(50000));
  EXPECT_EQ(readFile(destination("other.zip")), patternText(50000));
}

// Both transfers carry the same id; the one asked for first is the oldest.
TEST_F(TwoDownloadEnginesTest, CancelStopsOnlyTheEnginesOwnTransfer) {
  server_.serve("/file", {.patternBytes = 50000, .pauseAt = 1000});
  client_->downloadFile(1, server_.url("/file"), destination("mine.zip"));
  // Waiting for the first reply to pause before asking for the second fixes their order at the
  // server. A cancel that picked the oldest transfer with id 1 from a shared list would hit the
  // wrong one.
  ASSERT_TRUE(eventually([&] { return server_.pausedNow() == 1; }));
  other_->downloadFile(1, server_.url("/file"), destination("other.zip"));
  ASSERT_TRUE(eventually([&] { return server_.pausedNow() == 2; }));

  EXPECT_EQ(other_->cancel(1), 0);
  // One abandoned reply means that one client connection closed; the other is still paused and
  // completes after resume().
  ASSERT_TRUE(eventually([&] { return server_.abandoned() == 1; }));
  waitUntilOtherEnded(1);
  server_.resume();
  ASSERT_TRUE(eventually([&] { return receiver_.results() == 1; }));
  waitUntilEnded(1);

  expectOnlyTransfer(receiver_, 1, destination("mine.zip"));
  // The cancelled transfer reports neither a result nor a failure. Progress is left out of the
  // sum, since some may have arrived before the cancel.
  EXPECT_EQ(otherReceiver_.results() + otherReceiver_.failures(), 0);
  EXPECT_EQ(filesInDirectory(), std::vector<std::string>{"mine.zip"});
}

TEST_F(TwoDownloadEnginesTest, DestroyedEngineStaysSilentWhileTheOtherDeliversItsResult) {
  server_.serve("/file", {.patternBytes = 50000, .pauseAt = 1000});
  client_->downloadFile(1, server_.url("/file"), destination("mine.zip"));
  other_->downloadFile(2, server_.url("/file"), destination("other.zip"));
  ASSERT_TRUE(eventually([&] {
    return server_.pausedNow() == 2 && receiver_.progressReports() > 0 &&
           otherReceiver_.progressReports() > 0;
  }));

  client_.reset();
  // Counted once the engine is gone; the last check of the test compares against it to show that
  // no later callback came.
  const size_t heardBefore = receiver_.events().size();
  ASSERT_TRUE(eventually([&] { return server_.abandoned() == 1; }));
  // Only the other engine's content is still on its way.
  ASSERT_TRUE(eventually([&] { return filesInDirectory().size() == 1; }));
  // rfind with position 0 matches only at the start, so this is a prefix test: unfinished content
  // lies under a hidden name derived from the destination.
  EXPECT_EQ(filesInDirectory()[0].rfind(".other.zip.part-", 0), 0u) << filesInDirectory()[0];
  EXPECT_TRUE(other_->hasTask(2));

  server_.resume();
  ASSERT_TRUE(eventually([&] { return otherReceiver_.results() == 1; }));
  waitUntilOtherEnded(2);

  expectOnlyTransfer(otherReceiver_, 2, destination("other.zip"));
  EXPECT_EQ(readFile(destination("other.zip")), patternText(50000));
  EXPECT_EQ(filesInDirectory(), std::vector<std::string>{"other.zip"});
  EXPECT_EQ(receiver_.events().size(), heardBefore);
}

}  // namespace
