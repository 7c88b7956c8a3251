#include "coursehost/http_daemon.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace coursehost {

namespace {

unsigned WorkerCount() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
  int count = CPU_COUNT(&cpus);
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

// The request path reaches the handler still percent-encoded, so that
// encoded "/", "." and NUL can be told from plain ones and refused.
size_t KeepEscapes(void*, MHD_Connection*, char* text) { return std::strlen(text); }

// A browser sends its headers at once; only a client holding connections
// on purpose takes longer.
constexpr std::chrono::seconds kHeaderSeconds{10};
// Quiet connections (a kept-alive one between requests, a paused video)
// are closed; the browser reconnects, with a Range when it needs more.
constexpr unsigned kIdleSeconds = 30;

}  // namespace

HttpDaemon::HttpDaemon(RequestHandler& handler) : handler_(handler), deadlines_(kHeaderSeconds) {}

std::unique_ptr<HttpDaemon> HttpDaemon::Start(uint16_t port, unsigned connection_cap,
                                              RequestHandler& handler, std::string* error) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  std::unique_ptr<HttpDaemon> self(new HttpDaemon(handler));
  self->daemon_ = MHD_start_daemon(
      MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_TURBO | MHD_USE_ERROR_LOG, port, nullptr, nullptr,
      &HttpDaemon::Answer, self.get(),
      // First, so that no message goes past it.
      MHD_OPTION_EXTERNAL_LOGGER, &DaemonLog::Write, &self->log_,
      MHD_OPTION_SOCK_ADDR, reinterpret_cast<const sockaddr*>(&address),
      MHD_OPTION_THREAD_POOL_SIZE, WorkerCount(),
      MHD_OPTION_CONNECTION_LIMIT, connection_cap,
      MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
      MHD_OPTION_NOTIFY_CONNECTION, &HttpDaemon::OnConnection, self.get(),
      MHD_OPTION_NOTIFY_COMPLETED, &HttpDaemon::OnRequestEnded, self.get(),
      MHD_OPTION_UNESCAPE_CALLBACK, &KeepEscapes, nullptr,
      MHD_OPTION_END);
  if (!self->daemon_) {
    *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    return nullptr;
  }
  return self;
}

HttpDaemon::~HttpDaemon() {
  if (daemon_) MHD_stop_daemon(daemon_);
}

MHD_Result HttpDaemon::Answer(void* cls, MHD_Connection* connection, const char* url,
                              const char* method, const char* version, const char* upload_data,
                              size_t* upload_data_size, void** request_state) {
  auto* self = static_cast<HttpDaemon*>(cls);
  self->deadlines_.HeadersIn(connection);
  return RequestHandler::Dispatch(&self->handler_, connection, url, method, version, upload_data,
                                  upload_data_size, request_state);
}

void HttpDaemon::OnConnection(void* cls, MHD_Connection* connection, void**,
                              MHD_ConnectionNotificationCode event) {
  auto* self = static_cast<HttpDaemon*>(cls);
  if (event == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info) self->deadlines_.Opened(connection, info->connect_fd);
  } else {
    self->deadlines_.Closed(connection);
  }
}

void HttpDaemon::OnRequestEnded(void* cls, MHD_Connection* connection, void**,
                                MHD_RequestTerminationCode how) {
  if (how == MHD_REQUEST_TERMINATED_COMPLETED_OK) {
    static_cast<HttpDaemon*>(cls)->deadlines_.Answered(connection);
  }
}

}  // namespace coursehost
