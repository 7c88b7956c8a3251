#pragma once

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

// A named local port served on the main loop: a Unix stream socket whose
// every request is answered with what the callback returns for its message
// id; its data, of any length, is read and dropped. Nothing here ever
// blocks the loop: all sockets are non-blocking, a connection that
// completes no request for `idle_timeout_ms` is closed, a client that does
// not read its replies is not read from either, and beyond
// `max_connections` new connections are closed at once. Peers of another
// user are closed unanswered.
class MessagePort {
 public:
  // No value: the request gets a reply without data.
  using Callback = std::function<std::optional<std::string>(std::int32_t message_id)>;

  struct Limits {
    unsigned idle_timeout_ms = 10000;
    std::size_t max_connections = 256;
  };

  // Binds the socket at `path` (mode 0600); null when that is impossible.
  static std::unique_ptr<MessagePort> Create(const std::string& path, Callback callback,
                                             Limits limits);
  static std::unique_ptr<MessagePort> Create(const std::string& path, Callback callback) {
    return Create(path, std::move(callback), Limits{});
  }
  // Closes every connection and removes the socket file.
  ~MessagePort();
  MessagePort(const MessagePort&) = delete;
  MessagePort& operator=(const MessagePort&) = delete;

  struct Connection;

 private:
  MessagePort(std::string path, int fd, Callback callback, Limits limits);
  static gboolean OnListenReady(gint fd, GIOCondition condition, gpointer port);
  static gboolean OnConnectionReady(GSource* source, GSourceFunc, gpointer);
  void Open(int fd);
  void AcceptPending();
  void Serve(Connection& connection);
  bool Receive(Connection& connection);
  void RestartIdleTimer(Connection& connection) const;
  void Close(Connection& connection);

  std::string path_;
  int fd_;
  Callback callback_;
  Limits limits_;
  guint listen_source_ = 0;
  std::unordered_map<int, std::unique_ptr<Connection>> connections_;
};
