#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// Once per process, before the first download.
void prepareCurl();

// Whether `url` is an absolute http or https address, the only kind a
// download accepts.
bool isHttpUrl(const std::string& url);

struct DownloadOutcome {
  bool complete = false;  // a 2xx answer arrived in full
  int code = 0;           // for a complete answer: 0, or -1 when the
                          // transfer reported an error all the same
};

// How a transfer ended, from libcurl's result, the status of the final
// answer (0 when none came) and the byte counts of its body (`expected` -1
// when the server announced no size).
DownloadOutcome judgeDownload(CURLcode result, long status, int64_t received,
                              int64_t expected);

// Gets one chunk of the body with the running count and the announced size
// (-1 when unknown); returning false stops the transfer.
using DownloadDataHandler = std::function<bool(
    const char* data, size_t size, int64_t current, int64_t total)>;

// Runs one GET to its end on the calling thread: redirects are followed
// (http and https only), an answer whose status is not 2xx ends the
// transfer before its body is handed over, a dead or stalled server is
// given up on (transferDeadlines()), and setting `cancelled` stops the
// transfer within about a second.
DownloadOutcome runDownload(const std::string& url,
                            const std::atomic<bool>& cancelled,
                            const DownloadDataHandler& onData);
