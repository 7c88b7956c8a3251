#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// What the server answers on one path.
struct Reply {
  static constexpr size_t kNever = static_cast<size_t>(-1);

  int status = 200;
  std::string body{};
  // Instead of `body`: this many bytes of patternByte(i).
  size_t patternBytes = 0;
  // Content-Length; without it the body ends when the connection closes.
  bool announceSize = true;
  std::string location{};  // sent as Location when not empty
  // After this many body bytes, wait until resume() (or the client leaves).
  size_t pauseAt = kNever;
  // After this many body bytes, reset the connection.
  size_t cutAt = kNever;

  size_t bodySize() const { return patternBytes > 0 ? patternBytes : body.size(); }
};

inline char patternByte(size_t index) { return static_cast<char>(index % 251); }

// One request as the server read it.
struct SeenRequest {
  std::string path;
  std::string userAgent;  // empty when none was sent
};

// A small HTTP/1.1 server on 127.0.0.1 with a thread per connection; every
// reply closes its connection.
class TestHttpServer {
 public:
  TestHttpServer();
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  void serve(const std::string& path, const Reply& reply);
  std::string url(const std::string& path) const;
  int port() const { return port_; }

  // Lets every paused reply, and every later one, go on.
  void resume();
  // The same for the replies on one path.
  void resume(const std::string& path);
  // Replies waiting at their pause point.
  int pausedNow() const { return pausedNow_.load(); }
  // The most replies that have waited at their pause point at once.
  int mostPausedAtOnce() const;
  // Every request so far, in the order they arrived.
  std::vector<SeenRequest> requests() const;
  // Paused replies whose client went away.
  int abandoned() const { return abandoned_.load(); }
  // Connections the server has taken.
  int accepted() const { return accepted_.load(); }
  // Replies sent in full and then closed by the client.
  int finished() const { return finished_.load(); }

 private:
  void acceptLoop();
  void answer(int connection);
  // False when the client went away while waiting.
  bool waitForResume(int connection, const std::string& path);
  bool sendBody(int connection, const std::string& path, const Reply& reply);

  int listener_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable resumed_;
  bool resumedFlag_ = false;
  std::set<std::string> resumedPaths_;
  int mostPausedAtOnce_ = 0;
  std::map<std::string, Reply> replies_;
  std::vector<SeenRequest> requests_;
  std::atomic<int> accepted_{0};
  std::atomic<int> pausedNow_{0};
  std::atomic<int> abandoned_{0};
  std::atomic<int> finished_{0};
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::vector<std::thread> connections_;
};
