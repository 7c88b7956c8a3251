// veltrane-port PID ID [DATA]: sends one request to the message port of the
// Veltrane process PID and prints the reply's bytes on a line of their own
// (an empty line when the reply has no data). DATA may be as long as the
// system lets an argument be. Exit status 1, with the reason on standard
// error, when it could not.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "shell/message_port_name.h"
#include "shell/message_port_wire.h"

namespace {

constexpr int kReplyTimeoutMs = 5000;

int Fail(const std::string& why) {
  std::fprintf(stderr, "veltrane-port: %s\n", why.c_str());
  return 1;
}

std::optional<long> ParseInteger(const char* text, long min, long max) {
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < min || value > max) return std::nullopt;
  return value;
}

long long NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

bool SendAll(int fd, const std::string& bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// False when the port closed or went quiet before `size` bytes came.
bool ReceiveAll(int fd, char* out, size_t size, long long deadline) {
  for (size_t got = 0; got < size;) {
    pollfd ready = {fd, POLLIN, 0};
    const long long left = deadline - NowMs();
    if (left <= 0) return false;
    const int polled = poll(&ready, 1, static_cast<int>(left));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    const ssize_t n = recv(fd, out + got, size - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3 || argc > 4) return Fail("usage: veltrane-port PID ID [DATA]");
  const auto pid = ParseInteger(argv[1], 1, INT_MAX);
  if (!pid) return Fail(std::string("bad process id: ") + argv[1]);
  const auto id = ParseInteger(argv[2], INT32_MIN, INT32_MAX);
  if (!id) return Fail(std::string("bad message id: ") + argv[2]);
  const std::string data = argc == 4 ? argv[3] : "";

  const std::string path = MessagePortPath(static_cast<pid_t>(*pid));
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return Fail("port path too long: " + path);
  std::memcpy(address.sun_path, path.data(), path.size());

  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(std::string("socket: ") + std::strerror(errno));
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    if (error == ENOENT) return Fail("no such port: " + path);
    if (error == ECONNREFUSED) return Fail("connection refused: " + path);
    return Fail(path + ": " + std::strerror(error));
  }
  if (!SendAll(fd, veltrane::port::EncodeRequest(static_cast<std::int32_t>(*id), data)))
    return Fail("the port closed before the request was sent");

  const long long deadline = NowMs() + kReplyTimeoutMs;
  char header[veltrane::port::kReplyHeaderSize];
  if (!ReceiveAll(fd, header, sizeof header, deadline)) return Fail("no reply");
  const auto length = veltrane::port::DecodeReplyLength(header);
  if (!length) return Fail("malformed reply");
  std::string reply(static_cast<size_t>(*length), '\0');
  if (!ReceiveAll(fd, reply.data(), reply.size(), deadline)) return Fail("incomplete reply");
  close(fd);
  reply.push_back('\n');
  std::fwrite(reply.data(), 1, reply.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
