/*
 * Follows downloads from the request to the stored file, including destinations that already
 * exist. The engine collects the body in a part file beside the target, reports progress to the
 * receiver and puts the content under the target name at the end. Since callbacks come from engine
 * threads, the tests wait for the result and then for waitUntilEnded before they read events or
 * files. Log checks capture stderr around the whole download, so finish() comes after the transfer
 * has ended.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/client_identity.h"
#include "engine_fixture.h"

namespace {

struct StoredCase {
  const char* name;
  Reply reply;               // served at /file
  bool redirected = false;   // start at /start, which redirects to /file
  // -1 when the reply does not announce its size; compared with the total of each progress report.
  double expectedTotal = 0;
};

void PrintTo(const StoredCase& c, std::ostream* out) { *out << c.name; }

// A patternBytes above zero takes precedence over body.
std::string expectedBody(const Reply& reply) {
  return reply.patternBytes > 0 ? patternText(reply.patternBytes) : reply.body;
}

class StoredAnswerTest : public EngineTest,
                         public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredAnswerTest, ProgressThenOneResultAndTheAnswerOnDisk) {
  const StoredCase& c = GetParam();
  server_.serve("/file", c.reply);
  server_.serve("/start", {.status = 302, .location = "/file"});
  const std::string target = destination("a.zip");

  EXPECT_EQ(client_->downloadFile(3, server_.url(c.redirected ? "/start" : "/file"), target), 0);
  if (c.reply.pauseAt != Reply::kNever) {
    // Holding the rest back makes the transfer report at least twice.
    ASSERT_TRUE(eventually([&] { return receiver_.progressReports() > 0; }));
    server_.resume();
  }
  ASSERT_TRUE(eventually([&] { return receiver_.results() == 1; }));
  waitUntilEnded(3);

  const std::vector<ReceivedEvent> events = receiver_.events();
  ASSERT_FALSE(events.empty());
  const ReceivedEvent& result = events.back();
  EXPECT_TRUE(result.isResult);
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.requestId, 3);
  EXPECT_EQ(result.type, "download");
  EXPECT_EQ(result.location, target);

  const size_t size = c.reply.bodySize();
  // Starting at 0 with a strict comparison means the first report must already count some bytes.
  // For the empty answer no progress value could pass, so its result has to be the only event.
  double previous = 0;
  EXPECT_EQ(receiver_.failures(), 0);
  // Stops before the last event, which is the result; i + 1 avoids the wrap-around that size() - 1
  // would have on an empty list.
  for (size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_FALSE(events[i].isResult) << "result before progress " << i;
    EXPECT_EQ(events[i].requestId, 3);
    EXPECT_GT(events[i].current, previous);
    EXPECT_EQ(events[i].total, c.expectedTotal);
    previous = events[i].current;
  }
  // The last progress report must reach the full size, for example 300000 in sized_in_two_parts,
  // and not stop at an earlier step.
  EXPECT_EQ(previous, static_cast<double>(size));
  if (c.reply.pauseAt != Reply::kNever) {
    // Two progress reports, one from before the pause and one from after it, plus the result.
    EXPECT_GE(events.size(), 3u);
  }

  EXPECT_EQ(readFile(target), expectedBody(c.reply));
  EXPECT_EQ(filesInDirectory(), std::vector<std::string>{"a.zip"});
}

// The total belongs to the final answer: after_redirect expects the 10000 bytes of /file, not the
// size of the redirect's own body.
INSTANTIATE_TEST_SUITE_P(
    Answers, StoredAnswerTest,
    ::testing::Values(
        StoredCase{"sized_in_two_parts",
                   {.patternBytes = 300000, .pauseAt = 100000}, false, 300000},
        StoredCase{"without_size", {.patternBytes = 50000, .announceSize = false},
                   false, -1},
        StoredCase{"after_redirect", {.patternBytes = 10000}, true, 10000},
        StoredCase{"empty", {.body = ""}, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

using DownloadResultTest = EngineTest;

std::vector<std::string> linesStartingWith(const std::string& text,
                                           const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Searching backwards from position 0 can only match at the start of the line, so a prefix
    // further along does not count.
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

TEST_F(DownloadResultTest, UnannouncedSizeIsReportedAsMinusOneAndLogged) {
  server_.serve("/file", {.patternBytes = 2048, .announceSize = false});
  StderrCapture log;
  client_->downloadFile(1, server_.url("/file"), destination("a.zip"));
  ASSERT_TRUE(eventually([&] { return receiver_.results() == 1; }));
  waitUntilEnded(1);
  const std::vector<std::string> lines =
      linesStartingWith(log.finish(), "download current ");

  ASSERT_GT(receiver_.progressReports(), 0);
  for (const ReceivedEvent& event : receiver_.events()) {
    if (!event.isResult) {
      EXPECT_EQ(event.total, -1);
    }
  }
  // One log line for each progress report, neither more nor fewer.
  EXPECT_EQ(lines.size(), static_cast<size_t>(receiver_.progressReports()));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "download current 2048 total:-1");
}

TEST_F(DownloadResultTest, ExistingDestinationIsReplaced) {
  server_.serve("/file", {.patternBytes = 5000});
  const std::string target = destination("a.zip");
  writeFile(target, "the old archive");
  client_->downloadFile(1, server_.url("/file"), target);
  ASSERT_TRUE(eventually([&] { return receiver_.results() == 1; }));
  waitUntilEnded(1);

  EXPECT_EQ(receiver_.events().back().code, 0);
  EXPECT_EQ(readFile(target), patternText(5000));
  EXPECT_EQ(filesInDirectory(), std::vector<std::string>{"a.zip"});
}

TEST_F(DownloadResultTest, UnremovableDestinationIsLoggedKeptAndFailsTheTransfer) {
  server_.serve("/file", {.patternBytes = 5000});
  const std::string target = destination("a.zip");
  // A directory with something in it can be neither removed by a plain remove nor replaced by
  // renaming a file onto it. The failure therefore does not depend on permissions and also occurs
  // for root.
  std::filesystem::create_directory(target);
  writeFile(target + "/inside", "kept");
  StderrCapture log;
  client_->downloadFile(1, server_.url("/file"), target);
  waitUntilEnded(1);
  const std::string text = log.finish();

  // The first line carries the system's text for ENOTEMPTY, and the search demands that the second
  // follows it directly.
  EXPECT_NE(text.find("remove file error = Directory not empty\n"
                      "remove file error =\n"),
            std::string::npos)
      << text;
  expectOnlyFailure(1, target);
  EXPECT_EQ(readFile(target + "/inside"), "kept");
  EXPECT_EQ(filesInDirectory(), std::vector<std::string>{"a.zip"});
}

TEST_F(DownloadResultTest, EveryRequestCarriesTheClientsUserAgent) {
  server_.serve("/start", {.status = 302, .location = "/file"});
  server_.serve("/file", {.body = "archive"});
  client_->downloadFile(1, server_.url("/start"), destination("a.zip"));
  ASSERT_TRUE(eventually([&] { return receiver_.results() == 1; }));
  waitUntilEnded(1);

  const std::vector<SeenRequest> requests = server_.requests();
  // The redirect and the file it leads to are separate requests, and both must carry the header.
  ASSERT_EQ(requests.size(), 2u);
  for (const SeenRequest& request : requests) {
    EXPECT_EQ(request.userAgent, std::string("Veltrane/") + veltrane::kClientVersionText)
        << request.path;
  }
}

TEST_F(DownloadResultTest, PartialContentNeverLiesUnderTheFinalName) {
  server_.serve("/file", {.patternBytes = 20000, .pauseAt = 1000});
  const std::string target = destination("a.zip");
  client_->downloadFile(1, server_.url("/file"), target);
  // A paused reply alone only shows that bytes were sent; the progress report shows that the
  // engine has received some, so that the part file can be expected.
  ASSERT_TRUE(eventually([&] {
    return server_.pausedNow() == 1 && receiver_.progressReports() > 0;
  }));

  const std::vector<std::string> during = filesInDirectory();
  ASSERT_EQ(during.size(), 1u);
  // Only the beginning is checked, because what follows ".part-" is left to the engine.
  EXPECT_EQ(during[0].rfind(".a.zip.part-", 0), 0u) << during[0];
  EXPECT_FALSE(std::filesystem::exists(target));

  server_.resume();
  ASSERT_TRUE(eventually([&] { return receiver_.results() == 1; }));
  waitUntilEnded(1);
  EXPECT_EQ(readFile(target), patternText(20000));
  EXPECT_EQ(filesInDirectory(), std::vector<std::string>{"a.zip"});
}

TEST_F(DownloadResultTest, WithoutReceiverTheFileIsStoredSilently) {
  server_.serve("/file", {.patternBytes = 5000});
  client_->registerHandler(nullptr);
  const std::string target = destination("a.zip");
  EXPECT_EQ(client_->downloadFile(1, server_.url("/file"), target), 0);
  // No receiver is registered, so there is no result to wait for; the end of the task is the only
  // sign.
  waitUntilEnded(1);

  EXPECT_EQ(readFile(target), patternText(5000));
  EXPECT_TRUE(receiver_.events().empty());
}

// VmHWM is the highest resident size the process has reached, so the difference between two
// readings is the growth of that peak. std::stol skips the blanks after the label and stops at the
// unit; -1 means the line was not found.
long peakResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Compares block by block, so that a big file never has to fit in memory. The last, short read
// sets the fail state but still leaves its bytes in gcount(), which is why the loop checks both.
// The final offset catches a file that is too short, too long or not there at all.
bool holdsPattern(const std::string& path, size_t size) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  size_t offset = 0;
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) ||
         in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i, ++offset) {
      if (block[static_cast<size_t>(i)] != patternByte(offset)) return false;
    }
  }
  return offset == size;
}

TEST_F(DownloadResultTest, BigDownloadDoesNotGrowMemory) {
  constexpr size_t kSize = 64u << 20;
  server_.serve("/big", {.patternBytes = kSize});
  const std::string target = destination("big.zip");
  const long before = peakResidentKiB();
  StderrCapture log;
  client_->downloadFile(1, server_.url("/big"), target);
  ASSERT_TRUE(eventually([&] { return receiver_.results() == 1; },
                         std::chrono::seconds(120)));
  waitUntilEnded(1);
  log.finish();

  // Holding the 64 MiB body in memory would exceed the allowed 32 MiB, here written in KiB. The
  // peak is read before the file is checked, so that the check itself does not count.
  EXPECT_LT(peakResidentKiB() - before, 32 * 1024);
  EXPECT_TRUE(holdsPattern(target, kSize));
}

}  // namespace
