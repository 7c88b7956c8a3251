/*
 * Drives a DevToolsSocket with a WebSocket client and checks its address, the one connection it
 * takes, what it refuses and how it ends. Recorded keeps what the callbacks report. Client and
 * socket run on the same main loop, so a test spins it until a callback has been counted before it
 * checks the numbers.
 */
#include "engine/chromium/devtools_socket.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "test_websocket.h"

namespace {

// The socket, with what it was told.
struct Recorded {
  int connections = 0;
  std::vector<std::string> messages;
  int closings = 0;
  // The callbacks capture this, so a Recorded must stay where it was built. The socket is declared
  // last: it is destroyed first, while what its callbacks write to still exists.
  DevToolsSocket socket{[this] { ++connections; }, [this](const std::string& text) { messages.push_back(text); },
                        [this] { ++closings; }};

  std::string port_address() const { return address().substr(0, address().find('/')); }
  const std::string& address() const { return socket.address(); }
};

TEST(DevToolsSocket, ListensOnLoopbackAtAPathOf128RandomBits) {
  const Recorded one, other;
  // 32 hex digits of four bits each make the 128 bits.
  EXPECT_TRUE(std::regex_match(one.address(), std::regex(R"(127\.0\.0\.1:[0-9]+/[0-9a-f]{32})"))) << one.address();
  EXPECT_NE(one.address().substr(one.address().find('/')), other.address().substr(other.address().find('/')));
}

TEST(DevToolsSocket, TakesOneConnectionAtItsPathAndCarriesTextBothWays) {
  Recorded recorded;
  TestWebSocket front_end(recorded.address());
  ASSERT_TRUE(front_end.connected());
  SpinUntil([&] { return recorded.connections > 0; });
  EXPECT_EQ(recorded.connections, 1);
  front_end.Send(R"({"id":1,"method":"Runtime.enable"})");
  SpinUntil([&] { return !recorded.messages.empty(); });
  EXPECT_EQ(recorded.messages, std::vector<std::string>{R"({"id":1,"method":"Runtime.enable"})"});
  recorded.socket.Send(R"({"id":1,"result":{}})");
  EXPECT_EQ(front_end.Next(), R"({"id":1,"result":{}})");

  // A second connection at the same path, while the first is open and
  // after it has closed: refused.
  const TestWebSocket second(recorded.address());
  EXPECT_FALSE(second.connected());
  EXPECT_EQ(second.status(), SOUP_STATUS_NOT_FOUND);
  EXPECT_EQ(recorded.closings, 0);
  front_end.Close();
  SpinUntil([&] { return recorded.closings > 0; });
  EXPECT_EQ(recorded.closings, 1);
  const TestWebSocket after(recorded.address());
  EXPECT_FALSE(after.connected());
  EXPECT_EQ(after.status(), SOUP_STATUS_NOT_FOUND);
  // A refused connection must not be reported as opened or closed.
  EXPECT_EQ(recorded.closings, 1);
  EXPECT_EQ(recorded.connections, 1);
}

TEST(DevToolsSocket, RefusesEveryOtherPathAndStillTakesItsOwn) {
  Recorded recorded;
  const std::string port = recorded.port_address();
  const std::string path = recorded.address().substr(port.size());
  std::string upper = path;
  // The path holds lower-case hex digits, so this differs from it by case alone and checks that
  // case counts.
  for (char& c : upper) c = static_cast<char>(toupper(c));
  for (const std::string& other : {std::string("/"), std::string("/json/version"), std::string("/devtools/page/1"),
                                   path + "/", path + "0", path.substr(0, path.size() - 1), path + "/x", upper}) {
    if (other == path) continue;  // a path of digits alone has no upper case
    const TestWebSocket refused(port + other);
    EXPECT_FALSE(refused.connected()) << other;
    EXPECT_EQ(refused.status(), SOUP_STATUS_NOT_FOUND) << other;
  }
  // A plain request at the path is no handshake: refused, and the path
  // still waits for one.
  SoupSession* session = soup_session_new();
  SoupMessage* plain = soup_message_new("GET", ("http://" + recorded.address()).c_str());
  bool answered = false;
  // Asynchronous because the socket answers from this same main loop: a call that blocked here
  // would wait for itself.
  soup_session_send_and_read_async(
      session, plain, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* from, GAsyncResult* result, gpointer done) {
        // The body is the caller's to release and is null when the request failed.
        if (GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(from), result, nullptr)) g_bytes_unref(body);
        *static_cast<bool*>(done) = true;
      },
      &answered);
  SpinUntil([&] { return answered; });
  EXPECT_EQ(soup_message_get_status(plain), SOUP_STATUS_NOT_FOUND);
  g_object_unref(plain);
  g_object_unref(session);

  EXPECT_EQ(recorded.connections, 0);
  // None of the refusals may have used up the single connection.
  const TestWebSocket front_end(recorded.address());
  EXPECT_TRUE(front_end.connected());
  SpinUntil([&] { return recorded.connections > 0; });
  EXPECT_EQ(recorded.connections, 1);
  EXPECT_TRUE(recorded.messages.empty());
}

TEST(DevToolsSocket, GoingAwayClosesTheConnectionWithoutAWord) {
  int closings = 0;
  auto socket = std::make_unique<DevToolsSocket>([] {}, [](const std::string&) {}, [&] { ++closings; });
  TestWebSocket front_end(socket->address());
  ASSERT_TRUE(front_end.connected());
  // Destroying the socket must close the client's connection, but its owner, who brought that
  // about, is not called back.
  socket.reset();
  EXPECT_TRUE(front_end.WaitClosed());
  EXPECT_EQ(closings, 0);
}

}  // namespace
