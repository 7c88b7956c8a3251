#include "shell/message_port_linux.h"

#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "shell/message_port_wire.h"

namespace {

// Below redraws and input: a busy client never starves the windows.
constexpr int kPriority = G_PRIORITY_DEFAULT_IDLE;
// What one turn of the loop reads from one connection, and how many
// connections it accepts.
constexpr std::size_t kReadChunk = 4096;
constexpr int kAcceptsPerTurn = 64;

bool FillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

// A socket file that nobody listens on any more: a process of ours with the
// same pid died without its tear-down.
bool IsStaleSocket(const sockaddr_un& address) {
  struct stat info;
  if (lstat(address.sun_path, &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
  const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  const bool refused = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
                       errno == ECONNREFUSED;
  close(probe);
  return refused;
}

bool PeerIsThisUser(int fd) {
  ucred peer;
  socklen_t size = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

}  // namespace

struct MessagePort::Connection {
  Connection(int socket, GSource* watch) : fd(socket), source(watch) {}

  int fd;
  GSource* source;
  gpointer tag = nullptr;
  veltrane::port::RequestParser parser;
  // Replies not yet taken by the client; while there are any the client is
  // not read from, so they stay a few kilobytes at most.
  std::string output;
  bool peer_done = false;
  // A malformed request came: the connection ends after this turn.
  bool finished = false;

  ~Connection() {
    g_source_destroy(source);
    g_source_unref(source);
    close(fd);
  }

  // False when the connection is broken.
  bool Flush() {
    while (!output.empty()) {
      const ssize_t sent = send(fd, output.data(), output.size(), MSG_NOSIGNAL);
      if (sent < 0) {
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
      }
      output.erase(0, static_cast<std::size_t>(sent));
    }
    return true;
  }
};

namespace {

struct ConnectionSource {
  GSource base;
  MessagePort* port;
  MessagePort::Connection* connection;
};

}  // namespace

std::unique_ptr<MessagePort> MessagePort::Create(const std::string& path, Callback callback,
                                                 Limits limits) {
  sockaddr_un address;
  if (!FillAddress(path, address)) return nullptr;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  // Linux creates the socket file with the socket's mode, so it is never
  // open to others, not even until the chmod below.
  fchmod(fd, 0600);
  const auto* raw = reinterpret_cast<const sockaddr*>(&address);
  bool bound = bind(fd, raw, sizeof address) == 0;
  if (!bound && errno == EADDRINUSE && IsStaleSocket(address)) {
    unlink(address.sun_path);
    bound = bind(fd, raw, sizeof address) == 0;
  }
  if (!bound || chmod(address.sun_path, 0600) != 0 || listen(fd, SOMAXCONN) != 0) {
    if (bound) unlink(address.sun_path);
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<MessagePort>(new MessagePort(path, fd, std::move(callback), limits));
}

MessagePort::MessagePort(std::string path, int fd, Callback callback, Limits limits)
    : path_(std::move(path)), fd_(fd), callback_(std::move(callback)), limits_(limits) {
  listen_source_ = g_unix_fd_add_full(kPriority, fd_, G_IO_IN, OnListenReady, this, nullptr);
}

MessagePort::~MessagePort() {
  g_source_remove(listen_source_);
  connections_.clear();
  close(fd_);
  unlink(path_.c_str());
}

gboolean MessagePort::OnListenReady(gint, GIOCondition, gpointer port) {
  static_cast<MessagePort*>(port)->AcceptPending();
  return G_SOURCE_CONTINUE;
}

void MessagePort::AcceptPending() {
  for (int i = 0; i < kAcceptsPerTurn; ++i) {
    const int fd = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    if (connections_.size() >= limits_.max_connections || !PeerIsThisUser(fd)) {
      close(fd);
      continue;
    }
    Open(fd);
  }
}

void MessagePort::Open(int fd) {
  static GSourceFuncs funcs = {nullptr, nullptr, OnConnectionReady, nullptr, nullptr, nullptr};
  GSource* source = g_source_new(&funcs, sizeof(ConnectionSource));
  auto connection = std::make_unique<Connection>(fd, source);
  auto* watch = reinterpret_cast<ConnectionSource*>(source);
  watch->port = this;
  watch->connection = connection.get();
  connection->tag = g_source_add_unix_fd(source, fd, G_IO_IN);
  g_source_set_priority(source, kPriority);
  RestartIdleTimer(*connection);
  g_source_attach(source, g_main_context_default());
  connections_.emplace(fd, std::move(connection));
}

void MessagePort::RestartIdleTimer(Connection& connection) const {
  g_source_set_ready_time(connection.source,
                          g_get_monotonic_time() + static_cast<gint64>(limits_.idle_timeout_ms) * 1000);
}

gboolean MessagePort::OnConnectionReady(GSource* source, GSourceFunc, gpointer) {
  auto* watch = reinterpret_cast<ConnectionSource*>(source);
  watch->port->Serve(*watch->connection);
  return G_SOURCE_CONTINUE;
}

void MessagePort::Serve(Connection& connection) {
  const GIOCondition ready = g_source_query_unix_fd(connection.source, connection.tag);
  const bool writing = !connection.output.empty();
  bool alive = !(ready & G_IO_ERR);
  if (alive && writing && (ready & (G_IO_OUT | G_IO_HUP))) alive = connection.Flush();
  if (alive && !writing && (ready & (G_IO_IN | G_IO_HUP))) alive = Receive(connection);
  const bool idle_too_long = g_source_get_time(connection.source) >= g_source_get_ready_time(connection.source);
  const bool done = connection.finished || (connection.peer_done && connection.output.empty());
  if (!alive || idle_too_long || done) {
    Close(connection);
    return;
  }
  g_source_modify_unix_fd(connection.source, connection.tag,
                          connection.output.empty() ? G_IO_IN : G_IO_OUT);
}

bool MessagePort::Receive(Connection& connection) {
  char bytes[kReadChunk];
  const ssize_t received = recv(connection.fd, bytes, sizeof bytes, 0);
  if (received < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  if (received == 0) {
    connection.peer_done = true;
    return true;
  }
  std::vector<veltrane::port::Request> requests;
  // The requests before a malformed one are still answered, as far as the
  // socket takes the replies at once.
  connection.finished = !connection.parser.Feed(bytes, static_cast<std::size_t>(received), requests);
  for (const auto& request : requests)
    connection.output += veltrane::port::EncodeReply(callback_(request.message_id));
  if (!requests.empty()) RestartIdleTimer(connection);
  return connection.Flush();
}

void MessagePort::Close(Connection& connection) { connections_.erase(connection.fd); }
