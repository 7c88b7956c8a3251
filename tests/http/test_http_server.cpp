/*
 * Answers HTTP requests on a loopback port with replies the test has registered by path, and can
 * hold or cut a body at a chosen byte. One thread accepts connections and starts a further thread
 * for each, which reads the request, copies the matching reply and sends head and body. A mutex
 * guards the replies, the seen requests and the resume state, while the counters that tests poll
 * are mostly atomics. Destruction releases held replies, stops the acceptor and then joins the
 * connection threads.
 */
#include "test_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace {

constexpr size_t kChunkBytes = 16 * 1024;
// Nothing in a test waits longer; a forgotten resume() cannot hang the run.
constexpr auto kLongestPause = std::chrono::seconds(60);

// send() may take only part of the data, so this loops until all of it is handed over.
// MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that would
// end the test process.
bool sendAll(int connection, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t sent = send(connection, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

// The value of header `name` (as clients spell it) in `request`.
std::string headerValue(const std::string& request, const std::string& name) {
  // The leading line break keeps the name from matching inside another header's name or value.
  const std::string mark = "\r\n" + name + ": ";
  const size_t start = request.find(mark);
  if (start == std::string::npos) return {};
  const size_t valueStart = start + mark.size();
  return request.substr(valueStart, request.find("\r\n", valueStart) - valueStart);
}

SeenRequest readRequest(int connection) {
  std::string request;
  char buffer[4096];
  // Reads until the blank line that ends the headers, or until 64 KiB have come without one. A
  // request body is not looked at.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return {};
    request.append(buffer, static_cast<size_t>(got));
  }
  const size_t start = request.find(' ');
  const size_t end = request.find(' ', start + 1);
  if (start == std::string::npos || end == std::string::npos) return {};
  // The path lies between the first two spaces: "GET /file HTTP/1.1" gives "/file".
  return {request.substr(start + 1, end - start - 1), headerValue(request, "User-Agent")};
}

std::string head(const Reply& reply) {
  std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " Test\r\n";
  if (reply.announceSize) {
    text += "Content-Length: " + std::to_string(reply.bodySize()) + "\r\n";
  }
  if (!reply.location.empty()) text += "Location: " + reply.location + "\r\n";
  return text + "Content-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
}

}  // namespace

TestHttpServer::TestHttpServer() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, so parallel runs do not collide; getsockname() below
  // finds out which one it was.
  address.sin_port = 0;
  bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener_, 64);
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

TestHttpServer::~TestHttpServer() {
  stopping_.store(true);
  // Replies held at their pause point would otherwise keep their threads, and the joins below,
  // waiting for up to kLongestPause.
  resume();
  // Wakes the acceptor out of its blocking accept4(); stopping_ is already set, so its loop ends.
  shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  close(listener_);
  // The acceptor is the one thread that adds to connections_, so the list can be walked without a
  // lock once it has been joined.
  for (std::thread& connection : connections_) connection.join();
}

void TestHttpServer::serve(const std::string& path, const Reply& reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_[path] = reply;
}

std::string TestHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void TestHttpServer::resume() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Changed under the mutex so that a waiting reply cannot test the flag and then miss the
    // notification.
    resumedFlag_ = true;
  }
  resumed_.notify_all();
}

void TestHttpServer::resume(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    resumedPaths_.insert(path);
  }
  resumed_.notify_all();
}

int TestHttpServer::mostPausedAtOnce() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return mostPausedAtOnce_;
}

std::vector<SeenRequest> TestHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void TestHttpServer::acceptLoop() {
  while (!stopping_.load()) {
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      if (stopping_.load()) return;
      continue;
    }
    accepted_.fetch_add(1);
    connections_.emplace_back([this, connection] {
      answer(connection);
      close(connection);
    });
  }
}

void TestHttpServer::answer(int connection) {
  // A client that stays silent for ten seconds ends the read, so its thread cannot block the
  // destructor for good.
  timeval timeout{10, 0};
  setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  const SeenRequest request = readRequest(connection);
  const std::string& path = request.path;
  Reply reply;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
    const auto found = replies_.find(path);
    if (found != replies_.end()) {
      // Copied, so the lock is not held while sending and a later serve() does not change a reply
      // under way.
      reply = found->second;
    } else {
      reply.status = 404;
      reply.body = "no such path";
    }
  }
  const std::string header = head(reply);
  if (!sendAll(connection, header.data(), header.size())) return;
  if (!sendBody(connection, path, reply)) return;
  // The client closing its side marks the reply as taken in full.
  shutdown(connection, SHUT_WR);
  char drain[4096];
  while (true) {
    const ssize_t got = recv(connection, drain, sizeof drain, 0);
    // Zero means that the client closed in an orderly way; a timeout or an error ends the thread
    // uncounted.
    if (got == 0) finished_.fetch_add(1);
    if (got <= 0) return;
  }
}

bool TestHttpServer::sendBody(int connection, const std::string& path, const Reply& reply) {
  const size_t size = reply.bodySize();
  std::string chunk;
  size_t offset = 0;
  while (offset < size) {
    // The marks are tested only while body bytes remain, so one equal to or beyond the body size
    // has no effect. If both marks are equal, the cut wins and there is no pause.
    if (offset == reply.cutAt) return false;
    if (offset == reply.pauseAt && !waitForResume(connection, path)) return false;
    size_t end = std::min(size, offset + kChunkBytes);
    // Shortens the chunk so that it ends exactly on a mark. With 50000 bytes and pauseAt 1000 the
    // chunks end at 1000, 17384, 33768 and 50000.
    for (size_t mark : {reply.pauseAt, reply.cutAt}) {
      if (mark > offset && mark < end) end = mark;
    }
    if (reply.patternBytes > 0) {
      chunk.resize(end - offset);
      for (size_t i = offset; i < end; ++i) chunk[i - offset] = patternByte(i);
    } else {
      chunk.assign(reply.body, offset, end - offset);
    }
    if (!sendAll(connection, chunk.data(), chunk.size())) return false;
    offset = end;
  }
  return true;
}

bool TestHttpServer::waitForResume(int connection, const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + kLongestPause;
  std::unique_lock<std::mutex> lock(mutex_);
  // fetch_add returns the old count, so the 1 adds this reply itself. Updating the maximum under
  // the mutex keeps two replies from overwriting each other's value.
  mostPausedAtOnce_ = std::max(mostPausedAtOnce_, pausedNow_.fetch_add(1) + 1);
  while (!resumedFlag_ && resumedPaths_.count(path) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    // The short wait is there for the poll below: a client that leaves does not notify the
    // condition variable.
    resumed_.wait_for(lock, std::chrono::milliseconds(20));
    pollfd watch{connection, POLLRDHUP, 0};
    if (poll(&watch, 1, 0) > 0 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
      pausedNow_.fetch_sub(1);
      abandoned_.fetch_add(1);
      return false;
    }
  }
  // Reached after a resume and also when the deadline passes; in both cases the body goes on.
  pausedNow_.fetch_sub(1);
  return true;
}
