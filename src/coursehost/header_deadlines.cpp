#include "coursehost/header_deadlines.h"

// The kernel's tcp_info, with the byte counts that glibc's copy lacks.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

namespace coursehost {

namespace {

constexpr std::chrono::seconds kSweepInterval{1};

// Bytes the connection has received so far; always 0 on kernels that do
// not count them, which leaves kept-alive connections to the idle timeout.
uint64_t BytesReceived(int socket) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
      size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) {
    return 0;
  }
  return info.tcpi_bytes_received;
}

}  // namespace

HeaderDeadlines::HeaderDeadlines(std::chrono::seconds limit)
    : limit_(limit), watcher_([this](std::stop_token stop) { Watch(stop); }) {}

void HeaderDeadlines::Opened(MHD_Connection* connection, int socket) {
  std::lock_guard lock(mutex_);
  connections_[connection] = {socket, Phase::kAwaitingHeaders, Clock::now() + limit_, 0};
}

void HeaderDeadlines::Closed(MHD_Connection* connection) {
  // libmicrohttpd closes the socket only after this returns, so a socket
  // that the watcher shuts down under the lock is still this connection's.
  std::lock_guard lock(mutex_);
  connections_.erase(connection);
}

void HeaderDeadlines::HeadersIn(MHD_Connection* connection) {
  std::lock_guard lock(mutex_);
  auto found = connections_.find(connection);
  if (found != connections_.end() && found->second.phase != Phase::kCut) {
    found->second.phase = Phase::kInRequest;
  }
}

void HeaderDeadlines::Answered(MHD_Connection* connection) {
  std::lock_guard lock(mutex_);
  auto found = connections_.find(connection);
  if (found == connections_.end() || found->second.phase == Phase::kCut) return;
  found->second.phase = Phase::kBetweenRequests;
  found->second.bytes_in = BytesReceived(found->second.socket);
}

void HeaderDeadlines::Watch(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait_for(lock, stop, kSweepInterval, [] { return false; });
    if (stop.stop_requested()) return;
    Sweep(Clock::now());
  }
}

void HeaderDeadlines::Sweep(Clock::time_point now) {
  for (auto& entry : connections_) {
    Watched& watched = entry.second;
    if (watched.phase == Phase::kBetweenRequests && BytesReceived(watched.socket) != watched.bytes_in) {
      watched.phase = Phase::kAwaitingHeaders;
      watched.due = now + limit_;
    } else if (watched.phase == Phase::kAwaitingHeaders && now >= watched.due) {
      shutdown(watched.socket, SHUT_RDWR);
      watched.phase = Phase::kCut;
    }
  }
}

}  // namespace coursehost
