/*
 * Drives downloads that must fail and cancels that must stop them, and checks what the receiver
 * hears and what stays in the download directory. A failed transfer leaves one failure and no
 * file, while a cancelled one leaves neither result nor failure. The usual order is to serve a
 * reply, call downloadFile, wait until server or receiver reaches a known state, act, and call
 * waitUntilEnded before the final checks, because transfers run on the engine's own threads.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

#include "engine_fixture.h"

namespace {

// Rows fill the fields in order, so a row that sets a later field must spell out those before it;
// that is why "" and false appear in rows that only need a connection count.
struct FailureCase {
  const char* name;
  Reply reply;               // served at /start
  std::string address{};     // when set, fetched instead of /start
  bool someBodyFirst = false;  // progress comes first; otherwise none comes
  // 0 demands that the download is refused before any connection is made; -1 leaves the number
  // unchecked.
  int connections = -1;      // when set: how many the server may see
  std::string target = "a.zip";  // in the download directory
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// Stands for the test server's port in a Location.
constexpr char kPortMark[] = "{port}";

// An error answer that looks like courseware.
std::string zipLikeBody() { return std::string("PK\x03\x04", 4) + patternText(60000); }

class FailedTransferTest : public EngineTest,
                           public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedTransferTest, ReportsOneFailureAndLeavesNoFile) {
  const FailureCase& c = GetParam();
  Reply reply = c.reply;
  // The case table is built before any server exists, so the port can only be filled in here, on a
  // copy of the reply.
  const size_t mark = reply.location.find(kPortMark);
  if (mark != std::string::npos) {
    // sizeof counts the closing NUL as well; minus one leaves the 6 characters of "{port}".
    reply.location.replace(mark, sizeof kPortMark - 1, std::to_string(server_.port()));
  }
  server_.serve("/start", reply);
  const std::string url = c.address.empty() ? server_.url("/start") : c.address;

  // The call returns 0 even for an address or a destination that can never work; the failure is
  // reported through the receiver instead.
  EXPECT_EQ(client_->downloadFile(4, url, destination(c.target)), 0);
  waitUntilEnded(4);

  expectOnlyFailure(4, destination(c.target));
  if (c.someBodyFirst) {
    EXPECT_GT(receiver_.progressReports(), 0);
  } else {
    EXPECT_EQ(receiver_.progressReports(), 0);
  }
  // Covers temporary files too, not just the target name.
  EXPECT_TRUE(filesInDirectory().empty());
  if (c.connections >= 0) {
    EXPECT_EQ(server_.accepted(), c.connections);
  }
}

// The connection counts tell refused redirects from followed ones: 2 means /start and then
// /missing were asked for, 1 that the engine stopped after the first answer. In endless_redirects
// /start points to itself, so that transfer can only end if the number of redirects is bounded.
INSTANTIATE_TEST_SUITE_P(
    Failures, FailedTransferTest,
    ::testing::Values(
        FailureCase{"nobody_listening", {}, "http://127.0.0.1:1/a.zip"},
        FailureCase{"cut_halfway", {.patternBytes = 40000, .cutAt = 20000}, "", true},
        // Held back for good: given up after the stall limit of the tests.
        FailureCase{"stalled_halfway", {.patternBytes = 40000, .pauseAt = 20000}, "", true},
        // An error answer ends before its body reaches the receiver.
        FailureCase{"not_found", {.status = 404, .body = zipLikeBody()}},
        FailureCase{"server_error_with_zip_body", {.status = 500, .body = zipLikeBody()}},
        FailureCase{"redirect_to_not_found", {.status = 302, .location = "/missing"}, "",
                    false, 2},
        FailureCase{"redirect_without_location", {.status = 302, .body = zipLikeBody()}},
        // A refused redirect is not even tried.
        FailureCase{"redirect_to_local_file",
                    {.status = 302, .location = "file:///etc/hostname"}, "", false, 1},
        FailureCase{"redirect_to_ftp",
                    {.status = 302, .location = "ftp://127.0.0.1:{port}/x"}, "", false, 1},
        FailureCase{"endless_redirects", {.status = 302, .location = "/start"}},
        // Nothing that cannot lead anywhere is fetched.
        FailureCase{"not_http", {}, "file:///etc/hostname", false, 0},
        FailureCase{"destination_directory_missing", {.patternBytes = 5000}, "", false, 0,
                    "missing/a.zip"}),
    [](const auto& info) { return std::string(info.param.name); });

// While it lives, writing a file beyond `bytes` fails with EFBIG.
class FileSizeLimit {
 public:
  // SIGXFSZ would kill the process by default, so it is ignored before the limit drops; only then
  // does an oversized write return EFBIG. Both settings belong to the whole process and therefore
  // reach the engine's threads too.
  explicit FileSizeLimit(rlim_t bytes) {
    previousSignal_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    // Only the soft limit is lowered. An unprivileged process cannot raise its hard limit again,
    // so the destructor could not undo a change to that one.
    const rlimit limited{bytes, previous_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  // Undone in reverse order, so that the signal stays ignored for as long as the small limit
  // holds.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    signal(SIGXFSZ, previousSignal_);
  }
  // A copy would restore the saved settings a second time, possibly while another limit is in
  // force.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  sighandler_t previousSignal_ = SIG_DFL;
};

struct UnwritableCase {
  const char* name;
  size_t bodyBytes;
};

void PrintTo(const UnwritableCase& c, std::ostream* out) { *out << c.name; }

class UnwritableContentTest : public EngineTest,
                              public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableContentTest, FailsTheTransferWithoutLeavingFiles) {
  server_.serve("/file", {.patternBytes = GetParam().bodyBytes});
  {
    // The block keeps the limit in force until the transfer has ended; lifting it earlier would
    // let the remaining writes succeed.
    FileSizeLimit limit(512 * 1024);
    client_->downloadFile(6, server_.url("/file"), destination("a.zip"));
    waitUntilEnded(6);
  }
  expectOnlyFailure(6, destination("a.zip"));
  EXPECT_TRUE(filesInDirectory().empty());
}

// Measured against the 512 KiB limit, 4 MiB passes it early in the transfer, whereas 600 KiB
// passes it only with the last 88 KiB.
INSTANTIATE_TEST_SUITE_P(
    DiskFull, UnwritableContentTest,
    ::testing::Values(UnwritableCase{"while_receiving", 4u << 20},
                      UnwritableCase{"at_the_end", 600u << 10}),
    [](const auto& info) { return std::string(info.param.name); });

using CancelTest = EngineTest;

TEST_F(CancelTest, StopsExactlyOneOfTwoTransfersWithTheSameId) {
  server_.serve("/file", {.patternBytes = 100000, .pauseAt = 1000});
  client_->downloadFile(1, server_.url("/file"), destination("first.zip"));
  client_->downloadFile(1, server_.url("/file"), destination("second.zip"));
  // Both transfers must be under way and held by the server, so that cancel has two running
  // candidates with id 1.
  ASSERT_TRUE(eventually([&] { return server_.pausedNow() == 2; }));

  EXPECT_EQ(client_->cancel(1), 0);
  // The rest of the replies is let go only after the server has seen one connection dropped;
  // otherwise the cancelled transfer might still receive its body.
  ASSERT_TRUE(eventually([&] { return server_.abandoned() == 1; }));
  server_.resume();
  ASSERT_TRUE(eventually([&] { return receiver_.results() == 1; }));
  waitUntilEnded(1);

  EXPECT_EQ(receiver_.results(), 1);
  EXPECT_EQ(receiver_.failures(), 0);
  const ReceivedEvent result = receiver_.events().back();
  EXPECT_EQ(result.requestId, 1);
  EXPECT_EQ(result.code, 0);
  // Which of the two is cancelled is left open, so the survivor is found by listing the directory,
  // and the reported location has to agree with it.
  const std::vector<std::string> files = filesInDirectory();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(result.location, destination(files[0]));
  EXPECT_EQ(readFile(result.location), patternText(100000));
}

TEST_F(CancelTest, SecondCancelStopsTheOtherTransfer) {
  server_.serve("/file", {.patternBytes = 100000, .pauseAt = 1000});
  client_->downloadFile(1, server_.url("/file"), destination("first.zip"));
  client_->downloadFile(1, server_.url("/file"), destination("second.zip"));
  ASSERT_TRUE(eventually([&] { return server_.pausedNow() == 2; }));

  client_->cancel(1);
  // The second call must pick the transfer still running, not the one already cancelled; otherwise
  // abandoned() would stay at 1.
  client_->cancel(1);
  ASSERT_TRUE(eventually([&] { return server_.abandoned() == 2; }));
  waitUntilEnded(1);

  EXPECT_EQ(receiver_.results(), 0);
  EXPECT_EQ(receiver_.failures(), 0);
  EXPECT_TRUE(filesInDirectory().empty());
}

TEST_F(CancelTest, WorksFromInsideAProgressCallback) {
  server_.serve("/file", {.patternBytes = 100000, .pauseAt = 1000});
  // The cancel is made on the thread that delivers the callback, so this hangs if the engine holds
  // a lock there that cancel also needs. The server is never resumed, which leaves the cancel as
  // the only way to a silent end.
  receiver_.whileInside = [&](const ReceivedEvent& event) {
    if (!event.isResult) client_->cancel(event.requestId);
  };
  client_->downloadFile(5, server_.url("/file"), destination("a.zip"));
  waitUntilEnded(5);

  EXPECT_EQ(receiver_.results(), 0);
  EXPECT_EQ(receiver_.failures(), 0);
  EXPECT_GT(receiver_.progressReports(), 0);
  EXPECT_TRUE(filesInDirectory().empty());
}

TEST_F(CancelTest, UnknownIdAndClearChangeNothing) {
  server_.serve("/file", {.patternBytes = 10000, .pauseAt = 1000});
  const std::string target = destination("a.zip");
  client_->downloadFile(1, server_.url("/file"), target);
  ASSERT_TRUE(eventually([&] { return server_.pausedNow() == 1; }));

  EXPECT_EQ(client_->cancel(2), 0);
  // clear() must leave a running transfer alone: the task is still known afterwards and completes
  // with its full body.
  EXPECT_EQ(client_->clear(), 0);
  EXPECT_TRUE(client_->hasTask(1));
  server_.resume();
  ASSERT_TRUE(eventually([&] { return receiver_.results() == 1; }));
  waitUntilEnded(1);

  EXPECT_EQ(receiver_.events().back().code, 0);
  EXPECT_EQ(readFile(target), patternText(10000));
}

}  // namespace
