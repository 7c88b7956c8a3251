// coursehost-linux: the local courseware server. Publishes one directory at
// http://127.0.0.1:PORT/ until SIGTERM or SIGINT, then exits 0.

#include <signal.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "coursehost/confined_root.h"
#include "coursehost/http_daemon.h"
#include "coursehost/open_file_limit.h"
#include "coursehost/request_handler.h"
#include "coursehost/server_args.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

// Blocked before any worker thread exists, so only sigwait() sees them.
sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  return signals;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace coursehost;
  auto parsed = ParseServerArgs({argv + 1, static_cast<size_t>(argc > 0 ? argc - 1 : 0)});
  if (const ArgsError* bad = std::get_if<ArgsError>(&parsed)) {
    std::fprintf(stderr, "coursehost-linux: %s\n%s\n", bad->reason.c_str(), kUsage);
    return kExitUsage;
  }
  const ServerArgs& args = std::get<ServerArgs>(parsed);

  ConfinedRoot root(args.root);
  // The client creates the directory without checking that it could; serve
  // it from whenever it exists rather than leave the session without us.
  if (!root.IsDirectory()) {
    std::fprintf(stderr, "coursehost-linux: %s is not a directory (yet); answering 404 until it is\n",
                 args.root.c_str());
  }

  const sigset_t stop_signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A client that hangs up mid-transfer must not end the server.
  signal(SIGPIPE, SIG_IGN);

  RequestHandler handler(std::move(root));
  std::string error;
  std::unique_ptr<HttpDaemon> daemon =
      HttpDaemon::Start(args.port, ConnectionCap(RaiseOpenFileLimit()), handler, &error);
  if (!daemon) {
    std::fprintf(stderr, "coursehost-linux: %s\n", error.c_str());
    return kExitFailure;
  }

  int received = 0;
  sigwait(&stop_signals, &received);
  daemon.reset();
  return 0;
}
