/*
 * Runs tables of inputs through three functions of the download code: which addresses count as
 * HTTP, how the end of a transfer is judged, and which texts count as a number of seconds. The
 * rows go straight into the function under test, so no server or engine is started. A new case is
 * one more row. Where a row has a name, that name becomes part of the test's name, so it must be
 * unique within its table and keep to letters, digits and underscores.
 */
#include "http/curl_download.h"

#include <gtest/gtest.h>

#include "http/transfer_deadlines.h"

namespace {

struct UrlCase {
  const char* url;
  bool accepted;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// UrlCase; otherwise a failing row is printed as raw bytes.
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
                      UrlCase{"javascript:alert(1)", false},
                      UrlCase{"http://127.0.0.1:1/has space", false},
                      UrlCase{"http://", false},
                      UrlCase{"", false}));

TEST(HttpUrlTest, RefusesAnAddressCutShortByANul) {
  // The explicit length keeps what follows the NUL: 20 characters up to the a, the NUL itself and
  // the b make 22. Built from the literal alone, the string would end at the a and hold no NUL.
  EXPECT_FALSE(isHttpUrl(std::string("http://127.0.0.1:1/a\0b", 22)));
}

struct EndCase {
  const char* name;
  CURLcode result;
  long status;
  int64_t received;
  // -1 stands for an answer whose size was not announced.
  int64_t expected;
  bool complete;
  // Compared only when complete is true; the 0 in the failing rows is just filler.
  int code;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class JudgeDownloadTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(JudgeDownloadTest, ResultOnlyForA2xxAnswerReceivedInFull) {
  const EndCase& c = GetParam();
  const DownloadOutcome outcome = judgeDownload(c.result, c.status, c.received, c.expected);
  EXPECT_EQ(outcome.complete, c.complete);
  if (c.complete) {
    EXPECT_EQ(outcome.code, c.code);
  }
}

// A transport error does not spoil a 2xx answer whose bytes are all there: 10 of 10 after
// CURLE_RECV_ERROR is complete with code -1. With an expected size of -1 the same error fails,
// because nothing shows that 10 bytes were all. A cancel or a write error fails even at 10 of 10.
INSTANTIATE_TEST_SUITE_P(
    Ends, JudgeDownloadTest,
    ::testing::Values(
        EndCase{"finished", CURLE_OK, 200, 10, 10, true, 0},
        EndCase{"finished_without_size", CURLE_OK, 200, 10, -1, true, 0},
        EndCase{"empty_answer", CURLE_OK, 204, 0, -1, true, 0},
        EndCase{"error_after_all_bytes", CURLE_RECV_ERROR, 200, 10, 10, true, -1},
        EndCase{"cut_short", CURLE_PARTIAL_FILE, 200, 5, 10, false, 0},
        EndCase{"error_without_size", CURLE_RECV_ERROR, 200, 10, -1, false, 0},
        EndCase{"unreachable", CURLE_COULDNT_CONNECT, 0, 0, -1, false, 0},
        EndCase{"cancelled_at_the_end", CURLE_ABORTED_BY_CALLBACK, 200, 10, 10, false, 0},
        EndCase{"not_stored", CURLE_WRITE_ERROR, 200, 10, 10, false, 0},
        EndCase{"error_status_in_full", CURLE_OK, 404, 10, 10, false, 0},
        EndCase{"error_status_refused", CURLE_WRITE_ERROR, 500, 0, 10, false, 0},
        EndCase{"redirect_not_followed", CURLE_OK, 302, 0, 0, false, 0},
        EndCase{"error_status_then_transport_error", CURLE_RECV_ERROR, 500, 10, 10,
                false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct SecondsCase {
  const char* name;
  const char* text;
  std::optional<long> seconds;
};

void PrintTo(const SecondsCase& c, std::ostream* out) { *out << c.name; }

class DownloadStallSecondsTest : public ::testing::TestWithParam<SecondsCase> {};

TEST_P(DownloadStallSecondsTest, TakesOnlyAPositiveWholeNumber) {
  EXPECT_EQ(parsePositiveSeconds(GetParam().text), GetParam().seconds);
}

// Refused texts give nullopt, not a clamped or partial number. The 20 nines exceed the largest
// 64-bit long, about 9.2e18; strtol alone would skip the blank in " 3" and stop quietly at the s
// in "3s".
INSTANTIATE_TEST_SUITE_P(
    Texts, DownloadStallSecondsTest,
    ::testing::Values(SecondsCase{"unset", nullptr, std::nullopt},
                      SecondsCase{"empty", "", std::nullopt},
                      SecondsCase{"one", "1", 1L},
                      SecondsCase{"leading_zero", "05", 5L},
                      SecondsCase{"zero", "0", std::nullopt},
                      SecondsCase{"negative", "-3", std::nullopt},
                      SecondsCase{"plus_sign", "+3", std::nullopt},
                      SecondsCase{"blank_around", " 3", std::nullopt},
                      SecondsCase{"trailing_text", "3s", std::nullopt},
                      SecondsCase{"fraction", "2.5", std::nullopt},
                      SecondsCase{"beyond_long", "99999999999999999999", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
