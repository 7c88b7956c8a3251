#include "coursehost/http_daemon.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>

#include <cerrno>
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

// Idle connections (a paused video, an abandoned keep-alive) are closed;
// the browser reconnects with a Range when it needs more.
constexpr unsigned kIdleSeconds = 120;

}  // namespace

std::unique_ptr<HttpDaemon> HttpDaemon::Start(uint16_t port, RequestHandler& handler,
                                              std::string* error) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  MHD_Daemon* daemon = MHD_start_daemon(
      MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_TURBO | MHD_USE_ERROR_LOG, port, nullptr, nullptr,
      &RequestHandler::Dispatch, &handler,
      MHD_OPTION_SOCK_ADDR, reinterpret_cast<const sockaddr*>(&address),
      MHD_OPTION_THREAD_POOL_SIZE, WorkerCount(),
      MHD_OPTION_UNESCAPE_CALLBACK, &KeepEscapes, nullptr,
      MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
      MHD_OPTION_END);
  if (!daemon) {
    *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<HttpDaemon>(new HttpDaemon(daemon));
}

HttpDaemon::~HttpDaemon() { MHD_stop_daemon(daemon_); }

}  // namespace coursehost
