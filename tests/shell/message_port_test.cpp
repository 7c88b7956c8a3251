/*
 * Tests the message port in two layers: the request parser and wire encoding on plain byte
 * strings, then a real port on a Unix socket. In the socket tests the main thread runs the GLib
 * loop that serves the port, while blocking clients run on a second thread and leave their
 * findings in local variables. The main thread checks these after that thread has been joined. A
 * request is an id and a data length, four bytes each, followed by the data; a reply is a length
 * and its data.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/message_port_linux.h"
#include "shell/message_port_wire.h"

namespace port = veltrane::port;

namespace {

// Copies the value in the machine's own byte order, which is what the wire format uses between
// processes on one host.
std::string Int32Bytes(std::int32_t value) {
  char bytes[4];
  std::memcpy(bytes, &value, 4);
  return std::string(bytes, 4);
}

std::string Header(std::int32_t id, std::int32_t length) { return Int32Bytes(id) + Int32Bytes(length); }

// --- the parser ---------------------------------------------------------------

struct Parsed {
  bool ok;
  std::vector<port::Request> requests;
};

// Feeds the stream in pieces of at most `chunk` bytes and goes on after a failure. Feed() stands
// left of && so that it still runs then; this way the test also sees whether requests after a
// malformed one are wrongly accepted.
Parsed FeedInChunks(const std::string& stream, size_t chunk) {
  port::RequestParser parser;
  Parsed parsed{true, {}};
  for (size_t at = 0; at < stream.size(); at += chunk)
    parsed.ok = parser.Feed(stream.data() + at, std::min(chunk, stream.size() - at), parsed.requests) &&
                parsed.ok;
  return parsed;
}

struct StreamCase {
  const char* name;
  std::string stream;
  bool ok;
  std::vector<port::Request> requests;
};

TEST(PortRequestParser, CutsStreamsIntoRequestsHoweverTheyAreChunked) {
  const std::string long_data(1 << 20, 'd');
  // A stream that ends in the middle of a request is still ok; the request is just not reported.
  // Requests before a malformed header are kept and those after it are dropped. Literals with zero
  // bytes carry an explicit length, as they would otherwise end early.
  const StreamCase cases[] = {
      {"nothing", "", true, {}},
      {"one without data", Header(0, 0), true, {{0, 0}}},
      {"one with data", Header(1, 4) + "data", true, {{1, 4}}},
      {"several", Header(0, 0) + Header(-1, 3) + "abc" + Header(2, 0), true, {{0, 0}, {-1, 3}, {2, 0}}},
      {"1 MiB of data", Header(7, 1 << 20) + long_data, true, {{7, 1 << 20}}},
      {"a short header", std::string("\1\0\0", 3), true, {}},
      {"less data than claimed", Header(0, 10) + "12345", true, {}},
      {"negative length", Header(0, -1), false, {}},
      {"most negative length", Header(0, INT32_MIN), false, {}},
      {"the longest length, its data under way", Header(0, 0x7fffffff) + long_data, true, {}},
      {"good, then malformed", Header(1, 0) + Header(0, -5) + Header(1, 0), false, {{1, 0}}},
      // "GET " " / H": a request whose 1.2 GB of data have yet to come.
      {"text", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", true, {}},
  };
  for (const auto& c : cases) {
    // Chunks of 1 and 3 bytes split the header fields, 8 is exactly one header, and the larger
    // sizes put several requests into one call.
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{8}, size_t{4096}, size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(chunk));
      const Parsed parsed = FeedInChunks(c.stream, chunk);
      EXPECT_EQ(parsed.ok, c.ok);
      EXPECT_EQ(parsed.requests, c.requests);
    }
  }
}

TEST(PortRequestParser, KnowsWhenARequestIsUnderWay) {
  port::RequestParser parser;
  std::vector<port::Request> requests;
  EXPECT_FALSE(parser.partial());
  const std::string request = Header(3, 2) + "xy";
  // Feeds all but the last byte. The request has 8 header bytes and 2 of data, so the parser must
  // report an unfinished request after each of the first nine bytes and none after the tenth.
  for (size_t i = 0; i + 1 < request.size(); ++i) {
    ASSERT_TRUE(parser.Feed(&request[i], 1, requests));
    EXPECT_TRUE(parser.partial());
  }
  ASSERT_TRUE(parser.Feed(&request.back(), 1, requests));
  EXPECT_FALSE(parser.partial());
  EXPECT_EQ(requests, (std::vector<port::Request>{{3, 2}}));
}

TEST(PortRequestParser, TakesNothingOnceMalformed) {
  port::RequestParser parser;
  std::vector<port::Request> requests;
  const std::string bad = Header(0, -1);
  EXPECT_FALSE(parser.Feed(bad.data(), bad.size(), requests));
  EXPECT_TRUE(parser.malformed());
  const std::string good = Header(0, 0);
  // A valid header does not bring the parser back: after bad input there is no telling where the
  // next request starts.
  EXPECT_FALSE(parser.Feed(good.data(), good.size(), requests));
  EXPECT_TRUE(requests.empty());
}

TEST(PortWire, EncodesRequestsAndReplies) {
  EXPECT_EQ(port::EncodeRequest(-1, "ab"), Header(-1, 2) + "ab");
  EXPECT_EQ(port::EncodeReply(std::string("1")), Int32Bytes(1) + "1");
  // No reply from the handler is sent as a length of zero, so a client cannot tell it from an
  // empty reply.
  EXPECT_EQ(port::EncodeReply(std::nullopt), Int32Bytes(0));
  for (std::int32_t length : {0, 1, port::kMaxReplyData}) {
    const std::string bytes = Int32Bytes(length);
    char header[4];
    std::memcpy(header, bytes.data(), 4);
    EXPECT_EQ(port::DecodeReplyLength(header), length);
  }
  // The values just outside the accepted range on both sides, and the extremes of the type.
  for (std::int32_t length : {-1, INT32_MIN, port::kMaxReplyData + 1, INT32_MAX}) {
    const std::string bytes = Int32Bytes(length);
    char header[4];
    std::memcpy(header, bytes.data(), 4);
    EXPECT_EQ(port::DecodeReplyLength(header), std::nullopt) << length;
  }
}

// --- the port on real sockets ------------------------------------------------------

// A blocking client with a receive timeout, run on a thread of its own while
// the test's main thread runs the loop that serves the port.
class Client {
 public:
  explicit Client(const std::string& path) : fd_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The address is zeroed first, which leaves a terminating zero behind the path. The path has
    // to be shorter than sun_path.
    std::memcpy(address.sun_path, path.data(), path.size());
    connected_ = connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // Keeps a port that fails to answer or close from hanging the test: a blocked recv() gives up
    // after five seconds.
    timeval timeout = {5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~Client() { close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }

  bool Send(const std::string& bytes) {
    // A partial send counts as a failure, since the rest is not retried.
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Ends only the sending direction, so the client can still read what the port has to say.
  void EndWriting() { shutdown(fd_, SHUT_WR); }

  // The reply's data; nothing when the port closed the connection first.
  std::optional<std::string> ReadReply() {
    char header[4];
    if (!ReadExactly(header, 4)) return std::nullopt;
    std::int32_t length;
    std::memcpy(&length, header, 4);
    // Stops a garbled length from turning into a huge allocation; the replies in these tests are
    // at most one byte long.
    if (length < 0 || length > 1024) return std::nullopt;
    std::string data(static_cast<size_t>(length), '\0');
    if (!ReadExactly(data.data(), data.size())) return std::nullopt;
    return data;
  }

  // The port closed the connection (and sent nothing more).
  bool ClosedByPort() {
    char byte;
    const ssize_t n = recv(fd_, &byte, 1, 0);
    // A reset counts as closed too, because closing a socket with unread input makes the kernel
    // send one instead of an orderly end. A timeout gives false, and so does a further byte, which
    // is consumed.
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }

 private:
  bool ReadExactly(char* out, size_t size) {
    // recv() may return fewer bytes than asked for, so it is repeated until the buffer is full. A
    // close, an error or a timeout on the way gives false.
    for (size_t got = 0; got < size;) {
      const ssize_t n = recv(fd_, out + got, size - got, 0);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }

  int fd_;
  bool connected_ = false;
};

class MessagePortTest : public testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/port-test-XXXXXX";
    dir_ = mkdtemp(dir_template);
    path_ = dir_ + "/com.peliora.app.port.server.1";
  }
  void TearDown() override {
    // The port removes its socket file when it goes, and rmdir() needs an empty directory.
    port_.reset();
    rmdir(dir_.c_str());
  }

  void StartPort(MessagePort::Limits limits) {
    port_ = MessagePort::Create(path_, [this](std::int32_t id) -> std::optional<std::string> {
      // Runs inside the loop on the main thread, so the tests can read seen_ after RunClients()
      // without a lock.
      seen_.push_back(id);
      // Id 99 is the tests' way to make a handler give no reply; ids 0 and 1 get "1" and the
      // others "0".
      if (id == 99) return std::nullopt;
      return id == 0 || id == 1 ? "1" : "0";
    }, limits);
    ASSERT_TRUE(port_);
  }

  // Serves the port until `clients` has returned on its own thread.
  void RunClients(const std::function<void()>& clients) {
    std::atomic<bool> done{false};
    std::thread thread([&] {
      clients();
      done = true;
      // The main thread may be blocked in an iteration with no event due. `done` is set before the
      // wakeup, so the loop sees it when it returns; without the wakeup it could sleep on.
      g_main_context_wakeup(nullptr);
    });
    while (!done) g_main_context_iteration(nullptr, TRUE);
    thread.join();
  }

  std::string dir_;
  std::string path_;
  std::unique_ptr<MessagePort> port_;
  std::vector<std::int32_t> seen_;
};

// The first number is the timeout in milliseconds, the second the number of connections served at
// once. The short timeout lets tests with silent clients finish soon, well within the client's own
// five seconds.
constexpr MessagePort::Limits kQuick{300, 256};

TEST_F(MessagePortTest, AnswersEveryRequestOfAConnectionInOrder) {
  StartPort(kQuick);
  std::vector<std::optional<std::string>> replies;
  RunClients([&] {
    Client client(path_);
    ASSERT_TRUE(client.connected());
    // All five requests go out in one send before a reply is read. The fourth carries 1 MiB of
    // data, which has to be skipped correctly for the fifth to be recognised.
    client.Send(port::EncodeRequest(0, "") + port::EncodeRequest(1, "any data") + port::EncodeRequest(2, "x") +
                port::EncodeRequest(-1, std::string(1 << 20, '\0')) + port::EncodeRequest(99, ""));
    for (int i = 0; i < 5; ++i) replies.push_back(client.ReadReply());
  });
  // The last reply is an empty string and not a missing one: the handler gave nothing for id 99,
  // and the port still sent a length of zero.
  EXPECT_EQ(replies, (std::vector<std::optional<std::string>>{"1", "1", "0", "0", ""}));
  EXPECT_EQ(seen_, (std::vector<std::int32_t>{0, 1, 2, -1, 99}));
}

TEST_F(MessagePortTest, SocketIsPrivateAndRemovedWithThePort) {
  StartPort(kQuick);
  struct stat info;
  ASSERT_EQ(lstat(path_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  // The mask keeps the permission bits and drops the file type, leaving read and write for the
  // owner alone.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  port_.reset();
  EXPECT_NE(lstat(path_.c_str(), &info), 0);
}

TEST_F(MessagePortTest, ReplacesAStaleSocketButNeverALivePort) {
  {
    const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.data(), path_.size());
    ASSERT_EQ(bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Closing a bound socket leaves its file behind, which is what a process that ended without
    // cleaning up leaves too.
    close(stale);
  }
  StartPort(kQuick);
  // The second Create() must fail without harming the first port; the request below shows that the
  // old one still answers.
  EXPECT_EQ(MessagePort::Create(path_, [](std::int32_t) { return std::optional<std::string>(); }), nullptr);
  std::optional<std::string> reply;
  RunClients([&] {
    Client client(path_);
    client.Send(port::EncodeRequest(2, ""));
    reply = client.ReadReply();
  });
  EXPECT_EQ(reply, "0");
  // 120 characters plus the directory exceed the 108 bytes that Linux has for a socket path.
  EXPECT_EQ(MessagePort::Create(dir_ + "/" + std::string(120, 'n'), [](std::int32_t) {
              return std::optional<std::string>();
            }),
            nullptr);
}

struct BadInput {
  const char* name;
  std::string bytes;
  bool end_writing;
};

TEST_F(MessagePortTest, BadInputClosesOnlyItsOwnConnection) {
  StartPort(kQuick);
  const BadInput inputs[] = {
      {"empty", "", true},
      {"short", std::string("\0\0\0", 3), true},
      {"short and silent", std::string("\0\0\0", 3), false},
      {"less data than claimed", Header(0, 100) + "0123456789", false},
      {"huge length", Header(0, 0x7fffffff), false},
      {"negative length", Header(1, -1), false},
      {"most negative length", Header(1, INT32_MIN), false},
      {"garbage", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", false},
      {"silent", "", false},
  };
  // Each round puts a good and a bad client on the port together. The port must close the bad one,
  // through the timeout if it just falls silent, and still answer the good one.
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.name);
    bool closed = false;
    std::optional<std::string> good_reply;
    RunClients([&] {
      Client good(path_);
      Client bad(path_);
      ASSERT_TRUE(good.connected() && bad.connected());
      bad.Send(input.bytes);
      if (input.end_writing) bad.EndWriting();
      good.Send(port::EncodeRequest(1, "still here"));
      good_reply = good.ReadReply();
      // Read after the good reply, and waits for the close; for the silent inputs that takes about
      // the port's timeout of 300 ms.
      closed = bad.ClosedByPort();
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(good_reply, "1");
  }
  // One entry with id 1 per round, all from the good client, shows that no bad input reached the
  // handler.
  EXPECT_EQ(seen_, std::vector<std::int32_t>(std::size(inputs), 1));
}

TEST_F(MessagePortTest, RepliesBeforeAMalformedRequestStillGo) {
  StartPort(kQuick);
  std::optional<std::string> first;
  bool closed = false;
  RunClients([&] {
    Client client(path_);
    // Both arrive in one piece, so the valid request and the error may come out of the same read.
    // The reply must be sent before the connection is closed.
    client.Send(port::EncodeRequest(0, "") + Header(5, -1));
    first = client.ReadReply();
    closed = client.ClosedByPort();
  });
  EXPECT_EQ(first, "1");
  EXPECT_TRUE(closed);
}

TEST_F(MessagePortTest, ATrickleWithinTheTimeoutIsAnsweredOneBeyondItIsClosed) {
  StartPort({1000, 256});
  std::optional<std::string> steady;
  std::optional<std::string> trickled;
  RunClients([&] {
    Client client(path_);
    // Ten bytes in all: 8 of header and 2 of data. At 10 ms each they take about 100 ms, well
    // within the timeout of 1000 ms.
    const std::string request = port::EncodeRequest(0, "ab");
    for (char byte : request) {
      client.Send(std::string(1, byte));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    steady = client.ReadReply();

    Client slow(path_);
    Client other(path_);
    // At 200 ms per byte the request takes about 2 seconds. Each gap is shorter than the timeout,
    // so the close shows that single bytes do not extend the time a request has. The other
    // connection completes a request each round and stays open throughout.
    for (char byte : request) {
      slow.Send(std::string(1, byte));
      other.Send(port::EncodeRequest(2, ""));
      EXPECT_EQ(other.ReadReply(), "0");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    trickled = slow.ReadReply();
  });
  EXPECT_EQ(steady, "1");
  EXPECT_EQ(trickled, std::nullopt);
}

TEST_F(MessagePortTest, BeyondTheConnectionCapNewConnectionsAreClosedAtOnce) {
  // The long timeout rules out that a connection is closed for being idle, so the closes counted
  // here come from the cap.
  StartPort({10000, 256});
  int answered = 0;
  int closed = 0;
  std::optional<std::string> after;
  RunClients([&] {
    std::vector<std::unique_ptr<Client>> clients;
    // All connections are open before a reply is read, so 256 of the 300 find a place and the
    // other 44 are turned away.
    for (int i = 0; i < 300; ++i) clients.push_back(std::make_unique<Client>(path_));
    for (auto& client : clients) client->Send(port::EncodeRequest(1, ""));
    for (auto& client : clients) {
      if (client->ReadReply() == "1")
        ++answered;
      else
        ++closed;
    }
    // Destroying the clients closes their sockets, which has to free places for the late ones
    // below.
    clients.clear();
    // The port notices the closed connections on its next turns.
    for (int attempt = 0; attempt < 100 && after != "0"; ++attempt) {
      Client late(path_);
      late.Send(port::EncodeRequest(2, ""));
      after = late.ReadReply();
    }
  });
  EXPECT_EQ(answered, 256);
  EXPECT_EQ(closed, 44);
  EXPECT_EQ(after, "0");
}

TEST_F(MessagePortTest, AClientThatNeverReadsIsNotReadFromAndTimesOut) {
  StartPort({500, 256});
  // 64 MiB, meant to be far more than the socket buffers of both sides can hold.
  constexpr size_t kEnough = size_t{64} << 20;
  size_t sent_requests = 0;
  size_t replies = 0;
  std::optional<std::string> other_reply;
  RunClients([&] {
    Client greedy(path_);
    const std::string request = port::EncodeRequest(2, "");
    std::string burst;
    // 512 requests of 8 bytes make bursts of 4096 bytes.
    for (int i = 0; i < 512; ++i) burst += request;
    // The port stops reading once its replies pile up, so the socket
    // buffers fill and sending stalls long before `kEnough`.
    for (int stalls = 0; stalls < 10 && sent_requests * request.size() < kEnough;) {
      // Must not block: once the port stops reading, a blocking send would hold up this thread,
      // and the other client would not get its turn.
      const ssize_t n = send(greedy.fd(), burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent_requests += static_cast<size_t>(n) / request.size();
        stalls = 0;
      } else {
        // Ten failed sends in a row, 10 ms apart, count as stalled; any progress starts the count
        // anew.
        ++stalls;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    // Backpressure on one connection must not hold up the loop for the others.
    Client other(path_);
    other.Send(port::EncodeRequest(1, ""));
    other_reply = other.ReadReply();
    // Past the idle timeout the greedy connection is gone with its backlog.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    while (greedy.ReadReply()) ++replies;
  });
  EXPECT_EQ(other_reply, "1");
  // Each request is 8 bytes long, so this shows that sending stopped because of the stall and not
  // because the limit was reached.
  EXPECT_LT(sent_requests * 8, kEnough);
  // Some requests went unanswered, so the backlog was dropped when the connection timed out.
  EXPECT_LT(replies, sent_requests);
}

TEST_F(MessagePortTest, PeersOfAnotherUserAreClosedUnanswered) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  StartPort(kQuick);
  // Only the peer check stands in the way once the mode lets anyone in.
  chmod(path_.c_str(), 0666);
  // mkdtemp() creates the directory for its owner alone, so the other user could not reach the
  // socket without this.
  chmod(dir_.c_str(), 0755);
  int status = -1;
  RunClients([&] {
    const pid_t child = fork();
    if (child == 0) {
      // The group has to change first, because after setuid() the process no longer has the right
      // to change it.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
      Client client(path_);
      if (!client.connected()) _exit(3);
      client.Send(port::EncodeRequest(1, ""));
      // _exit() ends the child without running the exit handlers it inherited from the test
      // process. Codes 2 and 3 mark a failed setup; 1 means that the port answered or kept the
      // connection open.
      _exit(!client.ReadReply() && client.ClosedByPort() ? 0 : 1);
    }
    waitpid(child, &status, 0);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The handler must not run for a foreign user, even if its reply would not be sent.
  EXPECT_TRUE(seen_.empty());
}

}  // namespace
