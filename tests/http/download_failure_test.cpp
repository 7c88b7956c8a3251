#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

#include "engine_fixture.h"

namespace {

struct FailureCase {
  const char* name;
  Reply reply;          // served at /start
  std::string address{};  // when set, fetched instead of /start
  bool progressFirst = false;
  int connections = 0;  // when set: how many the server may see
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// Stands for the test server's port in a Location.
constexpr char kPortMark[] = "{port}";

class FailedTransferTest : public EngineTest,
                           public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedTransferTest, ReportsNoResultAndLeavesNoFile) {
  const FailureCase& c = GetParam();
  Reply reply = c.reply;
  const size_t mark = reply.location.find(kPortMark);
  if (mark != std::string::npos) {
    reply.location.replace(mark, sizeof kPortMark - 1, std::to_string(server_.port()));
  }
  server_.serve("/start", reply);
  const std::string url = c.address.empty() ? server_.url("/start") : c.address;

  EXPECT_EQ(client_->downloadFile(4, url, destination("a.zip")), 0);
  waitUntilEnded(4);

  EXPECT_EQ(receiver_.results(), 0);
  if (c.progressFirst) {
    EXPECT_GT(receiver_.progressReports(), 0);
  }
  EXPECT_TRUE(filesInDirectory().empty());
  if (c.connections > 0) {
    EXPECT_EQ(server_.accepted(), c.connections);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailedTransferTest,
    ::testing::Values(
        FailureCase{"cut_halfway", {.patternBytes = 40000, .cutAt = 20000}, "", true},
        // A refused redirect is not even tried.
        FailureCase{"redirect_to_local_file",
                    {.status = 302, .location = "file:///etc/hostname"}, "", false, 1},
        FailureCase{"redirect_to_ftp",
                    {.status = 302, .location = "ftp://127.0.0.1:{port}/x"}, "", false, 1},
        FailureCase{"endless_redirects", {.status = 302, .location = "/start"}},
        FailureCase{"nobody_listening", {}, "http://127.0.0.1:1/a.zip"}),
    [](const auto& info) { return std::string(info.param.name); });

// While it lives, writing a file beyond `bytes` fails with EFBIG.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previousSignal_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    const rlimit limited{bytes, previous_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    signal(SIGXFSZ, previousSignal_);
  }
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
    FileSizeLimit limit(512 * 1024);
    client_->downloadFile(6, server_.url("/file"), destination("a.zip"));
    waitUntilEnded(6);
  }
  EXPECT_EQ(receiver_.results(), 0);
  EXPECT_TRUE(filesInDirectory().empty());
}

INSTANTIATE_TEST_SUITE_P(
    DiskFull, UnwritableContentTest,
    ::testing::Values(UnwritableCase{"while_receiving", 4u << 20},
                      UnwritableCase{"at_the_end", 600u << 10}),
    [](const auto& info) { return std::string(info.param.name); });

class RefusedAddressTest : public EngineTest,
                           public ::testing::WithParamInterface<std::string> {};

TEST_P(RefusedAddressTest, StartsNothing) {
  EXPECT_EQ(client_->downloadFile(9, GetParam(), destination("a.zip")), 0);
  EXPECT_FALSE(client_->hasTask(9));

  // A download started afterwards is the only one ever heard of.
  server_.serve("/ok", {.body = "fine"});
  client_->downloadFile(10, server_.url("/ok"), destination("ok.zip"));
  ASSERT_TRUE(eventually([&] { return receiver_.results() == 1; }));
  waitUntilEnded(10);
  for (const ReceivedEvent& event : receiver_.events()) {
    EXPECT_EQ(event.requestId, 10);
  }
  EXPECT_EQ(filesInDirectory(), std::vector<std::string>{"ok.zip"});
}

INSTANTIATE_TEST_SUITE_P(
    NotHttp, RefusedAddressTest,
    ::testing::Values("file:///etc/hostname", "ftp://127.0.0.1/x",
                      "/etc/hostname", "garbage", "", "javascript:alert(1)",
                      "http://127.0.0.1:1/has space",
                      std::string("http://127.0.0.1:1/a\0b", 22)));

using CancelTest = EngineTest;

TEST_F(CancelTest, StopsExactlyOneOfTwoTransfersWithTheSameId) {
  server_.serve("/file", {.patternBytes = 100000, .pauseAt = 1000});
  client_->downloadFile(1, server_.url("/file"), destination("first.zip"));
  client_->downloadFile(1, server_.url("/file"), destination("second.zip"));
  ASSERT_TRUE(eventually([&] { return server_.pausedNow() == 2; }));

  EXPECT_EQ(client_->cancel(1), 0);
  ASSERT_TRUE(eventually([&] { return server_.abandoned() == 1; }));
  server_.resume();
  ASSERT_TRUE(eventually([&] { return receiver_.results() == 1; }));
  waitUntilEnded(1);

  EXPECT_EQ(receiver_.results(), 1);
  const ReceivedEvent result = receiver_.events().back();
  EXPECT_EQ(result.requestId, 1);
  EXPECT_EQ(result.code, 0);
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
  client_->cancel(1);
  ASSERT_TRUE(eventually([&] { return server_.abandoned() == 2; }));
  waitUntilEnded(1);

  EXPECT_EQ(receiver_.results(), 0);
  EXPECT_TRUE(filesInDirectory().empty());
}

TEST_F(CancelTest, WorksFromInsideAProgressCallback) {
  server_.serve("/file", {.patternBytes = 100000, .pauseAt = 1000});
  receiver_.whileInside = [&](const ReceivedEvent& event) {
    if (!event.isResult) client_->cancel(event.requestId);
  };
  client_->downloadFile(5, server_.url("/file"), destination("a.zip"));
  waitUntilEnded(5);

  EXPECT_EQ(receiver_.results(), 0);
  EXPECT_GT(receiver_.progressReports(), 0);
  EXPECT_TRUE(filesInDirectory().empty());
}

TEST_F(CancelTest, UnknownIdAndClearChangeNothing) {
  server_.serve("/file", {.patternBytes = 10000, .pauseAt = 1000});
  const std::string target = destination("a.zip");
  client_->downloadFile(1, server_.url("/file"), target);
  ASSERT_TRUE(eventually([&] { return server_.pausedNow() == 1; }));

  EXPECT_EQ(client_->cancel(2), 0);
  EXPECT_EQ(client_->clear(), 0);
  EXPECT_TRUE(client_->hasTask(1));
  server_.resume();
  ASSERT_TRUE(eventually([&] { return receiver_.results() == 1; }));
  waitUntilEnded(1);

  EXPECT_EQ(receiver_.events().back().code, 0);
  EXPECT_EQ(readFile(target), patternText(10000));
}

}  // namespace
