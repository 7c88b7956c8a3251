/*
 * Plays the browser over two pipes to check how a DevToolsConnection numbers commands, pairs
 * replies with their callbacks and passes events on; a last test checks the arguments built for
 * launching Chromium. Messages in both directions are JSON text ended by a NUL byte. The test
 * writes raw bytes first and then iterates the default main context until the expected results
 * have been recorded, because the connection handles its input from there.
 */
#include "engine/chromium/devtools_connection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/chromium/chromium_launch.h"

namespace {

// The browser's end of a pipe connection, played by the test.
struct FakeBrowser {
  int commands[2];  // the connection writes [1], the test reads [0]
  int replies[2];   // the test writes [1], the connection reads [0]
  FakeBrowser() {
    EXPECT_EQ(pipe2(commands, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(replies, O_CLOEXEC), 0);
  }
  // Closes the test's two ends alone, since the connection was given the others. An end set to -1
  // is closed already.
  ~FakeBrowser() {
    if (commands[0] >= 0) close(commands[0]);
    if (replies[1] >= 0) close(replies[1]);
  }
  void Write(const std::string& bytes) const { ASSERT_EQ(write(replies[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // Takes one byte at a time so that nothing of the following command is consumed: two commands
  // can wait in the pipe and be read by two calls. The read blocks, so a command must have been
  // sent.
  std::string ReadCommand() const {
    std::string text;
    char c;
    while (read(commands[0], &c, 1) == 1 && c != '\0') text.push_back(c);
    return text;
  }
  // With the write end closed, the connection reads end of file. The -1 keeps the destructor from
  // closing the same number twice.
  void Hang() {
    close(replies[1]);
    replies[1] = -1;
  }
};

// Gives up after five seconds without failing the test, so callers have to check afterwards what
// arrived.
void SpinUntil(const std::function<bool()>& done) {
  const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
}

TEST(DevToolsConnection, MatchesRepliesAndDeliversEventsAcrossSplitReads) {
  FakeBrowser browser;
  bool closed = false;
  DevToolsConnection connection(browser.commands[1], browser.replies[0], [&] { closed = true; });
  std::vector<std::string> events;
  connection.SetEventHandler([&](const std::string& session, const std::string& method, JsonObject* params) {
    events.push_back(session + " " + method + " " + StringMember(params, "x"));
  });
  std::vector<std::string> replies;
  connection.Call("S1", "Page.navigate", JsonObjectOf({{"url", "http://a/"}}),
                  [&](JsonObject* result, const std::string& error) {
                    replies.push_back(result ? "frame " + StringMember(result, "frameId") : "error " + error);
                  });
  // An empty session and empty parameters leave their members out, as the second expected command
  // shows.
  connection.Call("", "Browser.getVersion", {}, [&](JsonObject* result, const std::string& error) {
    replies.push_back(result ? "ok" : "error " + error);
  });
  EXPECT_EQ(browser.ReadCommand(), R"({"id":1,"method":"Page.navigate","params":{"url":"http://a/"},"sessionId":"S1"})");
  EXPECT_EQ(browser.ReadCommand(), R"({"id":2,"method":"Browser.getVersion"})");

  // Out of order, an event between, and a message cut in the middle.
  browser.Write(R"({"id":2,"error":{"code":-32000,"message":"no"}})");
  // The length is given because a string built from "\0" alone would be empty. This first NUL ends
  // the error reply written before it.
  browser.Write(std::string("\0", 1) + R"({"method":"Page.x","params":{"x":"1"},"sessionId":"S1"})" +
                std::string("\0", 1) + R"({"id":1,"result":{"fra)");
  // Completes the member name "frameId", begun as "fra" in the previous write. The text that is no
  // JSON has to be dropped without closing the connection.
  browser.Write(std::string(R"(meId":"F"}})") + std::string("\0", 1) + "not json" + std::string("\0", 1));
  SpinUntil([&] { return replies.size() == 2 && events.size() == 1; });
  EXPECT_EQ(replies, (std::vector<std::string>{"error no", "frame F"}));
  EXPECT_EQ(events, (std::vector<std::string>{"S1 Page.x 1"}));
  EXPECT_FALSE(closed);

  // The browser goes: waiting replies fail, the owner hears of it once.
  connection.Call("", "Browser.close", {}, [&](JsonObject* result, const std::string&) {
    replies.push_back(result ? "closed?" : "gone");
  });
  browser.Hang();
  SpinUntil([&] { return closed && replies.size() == 3; });
  EXPECT_TRUE(closed);
  EXPECT_EQ(replies.back(), "gone");
  EXPECT_FALSE(connection.IsOpen());
}

TEST(DevToolsConnection, FailsTheRepliesOfASessionThatDetaches) {
  FakeBrowser browser;
  DevToolsConnection connection(browser.commands[1], browser.replies[0], [] {});
  std::vector<std::string> events;
  connection.SetEventHandler([&](const std::string& session, const std::string& method, JsonObject*) {
    events.push_back(session + " " + method);
  });
  std::vector<std::string> replies;
  // The name is captured by value because the callback outlives the argument it is made from.
  const auto record = [&](const std::string& name) {
    return [&, name](JsonObject* result, const std::string& error) {
      replies.push_back(name + (result ? " ok" : " error " + error));
    };
  };
  // Ids follow the order of the calls: S1 holds 1 and 4, S2 holds 2 and the browser 3, which the
  // answers below rely on.
  connection.Call("S1", "Runtime.evaluate", {}, record("S1 first"));
  connection.Call("S2", "Runtime.evaluate", {}, record("S2"));
  connection.Call("", "Browser.getVersion", {}, record("browser"));
  connection.Call("S1", "Runtime.evaluate", {}, record("S1 second"));

  // Chromium answers neither command of S1: the detach fails both; the
  // other sessions' replies still come.
  browser.Write(R"({"method":"Target.detachedFromTarget","params":{"sessionId":"S1","targetId":"T1"}})" +
                std::string("\0", 1) + R"({"id":2,"result":{}})" + std::string("\0", 1) + R"({"id":3,"result":{}})" +
                std::string("\0", 1));
  SpinUntil([&] { return replies.size() == 4; });
  // Sorted, since the order in which the two S1 callbacks fail is no part of the check.
  std::sort(replies.begin(), replies.end());
  EXPECT_EQ(replies, (std::vector<std::string>{"S1 first error the session detached",
                                               "S1 second error the session detached", "S2 ok", "browser ok"}));
  // The detach event still reaches the handler; its blank start is the empty session it came with.
  EXPECT_EQ(events, (std::vector<std::string>{" Target.detachedFromTarget"}));
}

TEST(ChromiumLaunch, KeepsTheAddressAndTheProfileWhereTheyBelong) {
  const ChromiumSettings settings{.profile_directory = "/p/chromium",
                                  .locale = "zh-CN",
                                  .accept_languages = "zh-CN,zh",
                                  .grant_display_capture = false,
                                  .fake_media = true,
                                  .sandbox = false,
                                  .window_class = "Veltrane"};
  const auto argv = ChromiumCommandLine(settings, "data:text/html,");
  auto has = [&](const std::string& argument) { return std::find(argv.begin(), argv.end(), argument) != argv.end(); };
  EXPECT_EQ(argv.front(), kChromiumProgram);
  for (const char* expected : {"--remote-debugging-pipe", "--user-data-dir=/p/chromium", "--lang=zh-CN",
                               "--accept-lang=zh-CN,zh", "--no-sandbox", "--class=Veltrane",
                               "--use-fake-device-for-media-stream", "--app=data:text/html,"})
    EXPECT_TRUE(has(expected)) << expected;
  EXPECT_FALSE(has("--remote-debugging-port"));

  ChromiumSettings plain;
  plain.profile_directory = "/p/chromium";
  // The list is compared whole: a window request names the profile and the address but no
  // debugging pipe.
  const auto request = ChromiumWindowRequest(plain, "data:text/html,");
  EXPECT_EQ(request, (std::vector<std::string>{kChromiumProgram, "--user-data-dir=/p/chromium", "--no-first-run",
                                                "--no-default-browser-check", "--app=data:text/html,"}));
}

}  // namespace
