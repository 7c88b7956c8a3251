#pragma once

#include <microhttpd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>
#include <unordered_map>

namespace coursehost {

// Closes connections whose request headers are late. libmicrohttpd's own
// timeout starts again with every byte, so a client that trickles its
// headers would keep a connection for as long as it liked. Here a request's
// headers are due `limit` after the connection opened or, on a connection
// kept alive, after the first byte of its next request came (seen within a
// second); a connection past that is shut down, and libmicrohttpd closes it
// as one the client ended. All calls are thread-safe.
class HeaderDeadlines {
 public:
  explicit HeaderDeadlines(std::chrono::seconds limit);
  HeaderDeadlines(const HeaderDeadlines&) = delete;
  HeaderDeadlines& operator=(const HeaderDeadlines&) = delete;

  // libmicrohttpd's connection notifications; `socket` is the connection's.
  void Opened(MHD_Connection* connection, int socket);
  void Closed(MHD_Connection* connection);
  // The access handler is called: the request's headers are in.
  void HeadersIn(MHD_Connection* connection);
  // A response is complete; the connection waits for its next request.
  void Answered(MHD_Connection* connection);

 private:
  using Clock = std::chrono::steady_clock;
  enum class Phase { kAwaitingHeaders, kInRequest, kBetweenRequests, kCut };
  struct Watched {
    int socket;
    Phase phase;
    Clock::time_point due;
    uint64_t bytes_in;  // between requests: what had come when the last one was answered
  };

  void Watch(std::stop_token stop);
  void Sweep(Clock::time_point now);

  const Clock::duration limit_;
  std::mutex mutex_;
  std::condition_variable_any wake_;  // only for stopping
  std::unordered_map<MHD_Connection*, Watched> connections_;
  // Last, so that it stops before the members it uses go.
  std::jthread watcher_;
};

}  // namespace coursehost
