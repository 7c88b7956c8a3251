#include "http/curl_download.h"

#include <gtest/gtest.h>

namespace {

struct UrlCase {
  const char* url;
  bool accepted;
};

void PrintTo(const UrlCase& c, std::ostream* out) { *out << c.url; }

class HttpUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(HttpUrlTest, AcceptsOnlyAbsoluteHttpAndHttps) {
  EXPECT_EQ(isHttpUrl(GetParam().url), GetParam().accepted) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, HttpUrlTest,
    ::testing::Values(UrlCase{"http://example.com/a.zip", true},
                      UrlCase{"https://example.com/a%20b.zip?x=1", true},
                      UrlCase{"HTTPS://example.com/", true},
                      UrlCase{"file:///etc/passwd", false},
                      UrlCase{"ftp://example.com/a.zip", false},
                      UrlCase{"gopher://example.com/", false},
                      UrlCase{"example.com/a.zip", false},
                      UrlCase{"/tmp/a.zip", false},
                      UrlCase{"http://", false},
                      UrlCase{"", false}));

struct EndCase {
  const char* name;
  CURLcode result;
  int64_t received;
  int64_t expected;
  bool complete;
  int code;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class JudgeDownloadTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(JudgeDownloadTest, ResultOnlyForAnAnswerReceivedInFull) {
  const EndCase& c = GetParam();
  const DownloadOutcome outcome = judgeDownload(c.result, c.received, c.expected);
  EXPECT_EQ(outcome.complete, c.complete);
  if (c.complete) {
    EXPECT_EQ(outcome.code, c.code);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, JudgeDownloadTest,
    ::testing::Values(
        EndCase{"finished", CURLE_OK, 10, 10, true, 0},
        EndCase{"finished_without_size", CURLE_OK, 10, -1, true, 0},
        EndCase{"empty_answer", CURLE_OK, 0, -1, true, 0},
        EndCase{"error_after_all_bytes", CURLE_RECV_ERROR, 10, 10, true, -1},
        EndCase{"cut_short", CURLE_PARTIAL_FILE, 5, 10, false, 0},
        EndCase{"error_without_size", CURLE_RECV_ERROR, 10, -1, false, 0},
        EndCase{"unreachable", CURLE_COULDNT_CONNECT, 0, -1, false, 0},
        EndCase{"cancelled_at_the_end", CURLE_ABORTED_BY_CALLBACK, 10, 10, false, 0},
        EndCase{"not_stored", CURLE_WRITE_ERROR, 10, 10, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
