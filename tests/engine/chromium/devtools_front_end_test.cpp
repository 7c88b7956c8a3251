/*
 * Checks DevToolsFrontEnds from both sides at once: PipeBrowser plays the browser on the
 * connection's pipes, and a TestWebSocket plays the DevTools front end. A test calls Open() to
 * have the tools attached and their window navigated, connects to the address it returns, and
 * calls ExpectBridge() to take the two commands that follow. From then on it sends on one side and
 * compares what comes out on the other. Commands are taken strictly in the order sent, so reading
 * an expected one also shows that nothing was sent before it.
 */
#include "engine/chromium/devtools_front_end.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/chromium/devtools_connection.h"
#include "test_websocket.h"

namespace {

constexpr char kFrontEndPage[] = "devtools://devtools/bundled/devtools_app.html?ws=";
// A window opens with this blank page and is navigated to the front end afterwards.
constexpr char kWindowPage[] = "data:text/html;purpose=devtools,%3Ctitle%3EDevTools%3C/title%3E";

// A command as the browser got it.
struct Command {
  // The connection's own number for the command, which the answer has to repeat.
  gint64 id = 0;
  std::string session;
  std::string method;
  std::string params;  // compact JSON; empty without
};

// The browser's end of the pipe, played by the test: what the connection
// sends comes out as commands, what the test sends goes in as the
// browser's replies and events.
class PipeBrowser {
 public:
  // O_NONBLOCK lets Next() empty the pipe and go back to the main loop; a blocking read would
  // stall the connection, which runs on the same thread.
  PipeBrowser() {
    EXPECT_EQ(pipe2(commands_, O_CLOEXEC | O_NONBLOCK), 0);
    EXPECT_EQ(pipe2(replies_, O_CLOEXEC), 0);
  }
  ~PipeBrowser() {
    close(commands_[0]);
    close(replies_[1]);
  }
  // The connection's ends, which it takes over.
  int to_browser() const { return commands_[1]; }
  int from_browser() const { return replies_[0]; }

  void Send(const std::string& json) {
    const std::string message = json + std::string(1, '\0');
    ASSERT_EQ(write(replies_[1], message.data(), message.size()), static_cast<ssize_t>(message.size()));
  }

  // The next command, waited for.
  Command Next() {
    // Each check drains the pipe into incoming_. A read can bring several commands or part of one,
    // so the rest stays there for the next call.
    SpinUntil([this] {
      char chunk[4096];
      ssize_t got;
      while ((got = read(commands_[0], chunk, sizeof chunk)) > 0) incoming_.append(chunk, static_cast<size_t>(got));
      return incoming_.find('\0') != std::string::npos;
    });
    const auto end = incoming_.find('\0');
    // The wait can end with no whole command; the empty one returned then fails the caller's
    // comparisons.
    if (end == std::string::npos) return {};
    const std::string text = incoming_.substr(0, end);
    incoming_.erase(0, end + 1);
    g_autoptr(JsonParser) parser = json_parser_new();
    EXPECT_TRUE(json_parser_load_from_data(parser, text.data(), static_cast<gssize>(text.size()), nullptr)) << text;
    JsonObject* command = json_node_get_object(json_parser_get_root(parser));
    JsonNode* params = json_object_get_member(command, "params");
    return {IntMember(command, "id"), StringMember(command, "sessionId"), StringMember(command, "method"),
            params ? JsonText(params) : ""};
  }

 private:
  int commands_[2];
  int replies_[2];
  std::string incoming_;
};

// A tools window as the engine holds it, with what it was asked.
class FakeWindow final : public Browser {
 public:
  int shows = 0;
  int forced_closes = 0;
  bool IsPage() const override { return false; }
  void Close(bool force_close) override { forced_closes += force_close; }
  void RunScript(const std::string&, std::function<void()>) override {}
  bool IsVisible() const override { return true; }
  void Minimize() override {}
  void Show() override { ++shows; }
  void Maximize() override {}
  void SetTitle(const std::string&) override {}
  void ShowErrorPage(const std::string&, const std::string&) override {}
  void ShowDevTools() override {}
};

class DevToolsFrontEndsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The front ends see each event first; what they do not claim is recorded as the engine's.
    connection_.SetEventHandler([this](const std::string& session, const std::string& method, JsonObject* params) {
      if (!front_ends_.OnEvent(session, method, params)) engine_events_.push_back(session + " " + method);
    });
  }

  // Opens the tools of PAGE: the browser gives them the session TOOLS, and
  // the window WINDOW comes. What the front end is sent to connect to.
  std::string Open() {
    front_ends_.Show("PAGE");
    const Command attach = browser_.Next();
    EXPECT_EQ(attach.session, "");
    EXPECT_EQ(attach.method, "Target.attachToTarget");
    EXPECT_EQ(attach.params, R"({"targetId":"PAGE","flatten":true})");
    // The session is announced before the reply that names it.
    browser_.Send(R"({"method":"Target.attachedToTarget","params":{"sessionId":"TOOLS",)"
                  R"("targetInfo":{"targetId":"PAGE","type":"page"},"waitingForDebugger":false}})");
    browser_.Send(R"({"id":)" + std::to_string(attach.id) + R"(,"result":{"sessionId":"TOOLS"}})");
    SpinUntil([this] { return !windows_asked_.empty(); });
    EXPECT_EQ(windows_asked_.size(), 1u);
    // EXPECT_EQ does not leave the function, so back() on an empty list is prevented here.
    if (windows_asked_.empty()) return "";
    // Nothing on the window's command line says where the front end is.
    EXPECT_EQ(windows_asked_.back(), kWindowPage);

    front_ends_.OnToolsWindow("WINDOW", "WSESSION", windows_asked_.back(), window_);
    const Command navigate = browser_.Next();
    EXPECT_EQ(navigate.session, "WSESSION");
    EXPECT_EQ(navigate.method, "Page.navigate");
    const std::string prefix = std::string(R"({"url":")") + kFrontEndPage;
    EXPECT_EQ(navigate.params.rfind(prefix, 0), 0u) << navigate.params;
    // The announcement of TOOLS must have been claimed by the front ends rather than passed to the
    // engine.
    EXPECT_TRUE(engine_events_.empty());
    // Cuts the address out of {"url":"PREFIXADDRESS"}: the prefix goes from the front, and the
    // closing quote and brace, two characters, from the back.
    return navigate.params.substr(prefix.size(), navigate.params.size() - prefix.size() - 2);
  }

  // What follows the front end's connection: the window gets the engine's
  // binding and the bridge that takes it.
  void ExpectBridge() {
    // One command is taken per step, so the binding has to be sent before the script that uses it.
    const Command binding = browser_.Next();
    EXPECT_EQ(binding.session, "WSESSION");
    EXPECT_EQ(binding.method, "Runtime.addBinding");
    EXPECT_EQ(binding.params, R"({"name":"BRIDGE"})");
    const Command bridge = browser_.Next();
    EXPECT_EQ(bridge.session, "WSESSION");
    EXPECT_EQ(bridge.method, "Runtime.evaluate");
    // The script travels as a JSON string, hence the backslashes before the quotes around the
    // name.
    EXPECT_NE(bridge.params.find(R"(\"BRIDGE\")"), std::string::npos) << bridge.params;
  }

  // Returns once everything the browser has sent so far has been handled.
  void Settle() {
    bool answered = false;
    // Messages are handled in the order they came, so the answer to this command, sent last,
    // proves the earlier ones done. No other command may be waiting unread, or it would be taken
    // for this one.
    connection_.Call("", "Browser.getVersion", {}, [&](JsonObject*, const std::string&) { answered = true; });
    Answer(browser_.Next(), R"("result":{})");
    SpinUntil([&] { return answered; });
  }

  // The browser answers `command` with `reply` ("result":... or "error":...).
  void Answer(const Command& command, const std::string& reply) {
    // For id 7 in session TOOLS and the reply "result":{} this sends
    // {"id":7,"result":{},"sessionId":"TOOLS"}; without a session the last member is left out.
    browser_.Send(R"({"id":)" + std::to_string(command.id) + "," + reply +
                  (command.session.empty() ? "" : R"(,"sessionId":")" + command.session + "\"") + "}");
  }

  // The order of declaration matters: the connection takes the pipe ends, and the front ends take
  // the connection and fill windows_asked_, so each of these has to exist first.
  PipeBrowser browser_;
  DevToolsConnection connection_{browser_.to_browser(), browser_.from_browser(), [] {}};
  std::vector<std::string> windows_asked_;
  DevToolsFrontEnds front_ends_{connection_, "BRIDGE",
                                [this](const std::string& url) { windows_asked_.push_back(url); }};
  std::vector<std::string> engine_events_;  // "session method" of those left to the engine
  std::shared_ptr<FakeWindow> window_ = std::make_shared<FakeWindow>();
};

TEST(IsDevToolsAddress, TellsToolsWindowsFromPages) {
  const struct {
    const char* url;
    bool tools;
  } cases[] = {
      {"devtools://devtools/bundled/devtools_app.html?ws=127.0.0.1:1/x", true},
      {"devtools://devtools/bundled/inspector.html", true},
      {kWindowPage, true},
      {"data:text/html,", false},
      {"data:text/html;purpose=devtools,", false},
      {"data:text/html;purpose=devtools,%3Ctitle%3EDevTools%3C/title%3E<b>", false},
      {"http://devtools/", false},
      {"about:blank", false},
  };
  // The devtools scheme is enough whatever follows, while the blank page has to match to the last
  // character: cut short after the comma or followed by <b>, it is no tools window.
  for (const auto& c : cases) EXPECT_EQ(IsDevToolsAddress(c.url), c.tools) << c.url;
}

TEST_F(DevToolsFrontEndsTest, RelaysCommandsRepliesAndEventsUnderTheFrontEndsOwnIds) {
  TestWebSocket front_end(Open());
  ASSERT_TRUE(front_end.connected());
  ExpectBridge();

  // 4294967297 is 2^32 + 1: cut to 32 bits it would come back as 1. The relay sends the command
  // under the connection's own id and restores this one in the reply.
  front_end.Send(R"({"id":4294967297,"method":"Runtime.evaluate","params":{"expression":"1+1"}})");
  const Command evaluate = browser_.Next();
  EXPECT_EQ(evaluate.session, "TOOLS");
  EXPECT_EQ(evaluate.method, "Runtime.evaluate");
  EXPECT_EQ(evaluate.params, R"({"expression":"1+1"})");
  Answer(evaluate, R"("result":{"result":{"type":"number","value":2}})");
  EXPECT_EQ(front_end.Next(), R"({"id":4294967297,"result":{"result":{"type":"number","value":2}}})");

  front_end.Send(R"({"id":5,"method":"Foo.bar"})");
  const Command unknown = browser_.Next();
  EXPECT_EQ(unknown.method, "Foo.bar");
  EXPECT_EQ(unknown.params, "");
  Answer(unknown, R"("error":{"code":-32601,"message":"'Foo.bar' wasn't found"})");
  // The message is kept, but the code sent as -32601 reaches the front end as -32000.
  EXPECT_EQ(front_end.Next(), R"({"id":5,"error":{"code":-32000,"message":"'Foo.bar' wasn't found"}})");

  // The tools' events go to them; the engine's sessions' stay with it.
  browser_.Send(R"({"method":"Page.loadEventFired","params":{"timestamp":1},"sessionId":"ENGINE"})");
  browser_.Send(R"({"method":"Runtime.consoleAPICalled","params":{"type":"log"},"sessionId":"TOOLS"})");
  // The engine's event was sent first, so receiving this one next shows that the other was not
  // relayed. The TOOLS id is dropped because the front end knows that session as its main one,
  // without an id.
  EXPECT_EQ(front_end.Next(), R"({"method":"Runtime.consoleAPICalled","params":{"type":"log"}})");
  EXPECT_EQ(engine_events_, std::vector<std::string>{"ENGINE Page.loadEventFired"});
}

TEST_F(DevToolsFrontEndsTest, ReachesTheSessionsItAttachedThroughItsOwnAndNoOthers) {
  TestWebSocket front_end(Open());
  ASSERT_TRUE(front_end.connected());
  ExpectBridge();
  browser_.Send(R"({"method":"Target.attachedToTarget","params":{"sessionId":"FRAME",)"
                R"("targetInfo":{"targetId":"F","type":"iframe"},"waitingForDebugger":true},"sessionId":"TOOLS"})");
  // This announcement, coming on TOOLS, is what makes FRAME reachable for the front end.
  EXPECT_EQ(front_end.Next(), R"({"method":"Target.attachedToTarget","params":{"sessionId":"FRAME",)"
                              R"("targetInfo":{"targetId":"F","type":"iframe"},"waitingForDebugger":true}})");

  front_end.Send(R"({"id":6,"method":"Runtime.runIfWaitingForDebugger","sessionId":"FRAME"})");
  const Command resume = browser_.Next();
  EXPECT_EQ(resume.session, "FRAME");
  Answer(resume, R"("result":{})");
  // Unlike TOOLS, a session below it keeps its id in replies and events.
  EXPECT_EQ(front_end.Next(), R"({"id":6,"result":{},"sessionId":"FRAME"})");
  browser_.Send(R"({"method":"Runtime.executionContextCreated","params":{"context":{"id":1}},"sessionId":"FRAME"})");
  EXPECT_EQ(front_end.Next(),
            R"({"method":"Runtime.executionContextCreated","params":{"context":{"id":1}},"sessionId":"FRAME"})");

  // Sessions it did not attach, the browser's included, are not its to reach.
  for (const char* refused : {R"({"id":7,"method":"Browser.close","sessionId":"ENGINE"})",
                              R"({"id":8,"method":"Target.createTarget","params":{"url":"x"},"sessionId":""})"}) {
    // A session given as an empty string is refused too; leaving the member out is what selects
    // TOOLS.
    front_end.Send(refused);
    const std::string reply = front_end.Next();
    EXPECT_NE(reply.find(R"("error":{"code":-32000,"message":"No session with given id"})"), std::string::npos)
        << reply;
  }
  front_end.Send(R"({"id":9,"method":"Page.enable"})");
  // Page.enable being the next command shows that neither refused one reached the browser.
  const Command next = browser_.Next();
  EXPECT_EQ(next.session, "TOOLS");
  EXPECT_EQ(next.method, "Page.enable");

  // Detached, the frame's session is out of reach again.
  browser_.Send(R"({"method":"Target.detachedFromTarget","params":{"sessionId":"FRAME"},"sessionId":"TOOLS"})");
  EXPECT_EQ(front_end.Next(), R"({"method":"Target.detachedFromTarget","params":{"sessionId":"FRAME"}})");
  front_end.Send(R"({"id":10,"method":"Runtime.enable","sessionId":"FRAME"})");
  EXPECT_EQ(front_end.Next(),
            R"({"id":10,"error":{"code":-32000,"message":"No session with given id"},"sessionId":"FRAME"})");
}

TEST_F(DevToolsFrontEndsTest, CommandsBeyondTheInspectedPageAreAnsweredAndNeverSent) {
  TestWebSocket front_end(Open());
  ASSERT_TRUE(front_end.connected());
  ExpectBridge();
  const std::string frame_attached = R"({"method":"Target.attachedToTarget","params":{"sessionId":"FRAME",)"
                                     R"("targetInfo":{"targetId":"F","type":"iframe"},"waitingForDebugger":true},)"
                                     R"("sessionId":"TOOLS"})";
  // Brings FRAME and its target F within reach. The wait for it below matters because pipe and
  // socket have no common order.
  browser_.Send(frame_attached);
  front_end.Next();  // the announcement
  const struct {
    const char* command;
    const char* reply;
  } refused[] = {
      {R"({"id":1,"method":"Browser.getVersion"})",
       R"({"id":1,"error":{"code":-32000,"message":"'Browser.getVersion' is beyond the inspected page"}})"},
      {R"({"id":2,"method":"Target.getTargets","sessionId":"FRAME"})",
       R"({"id":2,"error":{"code":-32000,"message":"'Target.getTargets' is beyond the inspected page"},)"
       R"("sessionId":"FRAME"})"},
      {R"({"id":3,"method":"Target.attachToTarget","params":{"targetId":"OTHER","flatten":true}})",
       R"({"id":3,"error":{"code":-32000,"message":"'Target.attachToTarget' is beyond the inspected page"}})"},
  };
  for (const auto& c : refused) {
    // No answer is given from the browser's side, so the reply must be the relay's own. It names a
    // session where the command did.
    front_end.Send(c.command);
    EXPECT_EQ(front_end.Next(), c.reply);
  }
  // What the tools reached they may attach to; none of the above came first.
  front_end.Send(R"({"id":4,"method":"Target.attachToTarget","params":{"targetId":"F","flatten":true}})");
  const Command attach = browser_.Next();
  EXPECT_EQ(attach.session, "TOOLS");
  EXPECT_EQ(attach.method, "Target.attachToTarget");
  EXPECT_EQ(attach.params, R"({"targetId":"F","flatten":true})");
  // Once the frame's session is gone, so is the frame from their reach.
  browser_.Send(R"({"method":"Target.detachedFromTarget","params":{"sessionId":"FRAME"},"sessionId":"TOOLS"})");
  // The detach, too, has to be handled before F is asked for again.
  front_end.Next();
  front_end.Send(R"({"id":5,"method":"Target.attachToTarget","params":{"targetId":"F","flatten":true}})");
  EXPECT_EQ(front_end.Next(),
            R"({"id":5,"error":{"code":-32000,"message":"'Target.attachToTarget' is beyond the inspected page"}})");
}

TEST_F(DevToolsFrontEndsTest, TypedAgainTheOpenToolsComeToTheFront) {
  TestWebSocket front_end(Open());
  ASSERT_TRUE(front_end.connected());
  ExpectBridge();
  // The tools of PAGE are open already, so this raises their window and asks for no other.
  front_ends_.Show("PAGE");
  EXPECT_EQ(window_->shows, 1);
  EXPECT_EQ(windows_asked_.size(), 1u);
  front_end.Send(R"({"id":1,"method":"Page.enable"})");
  EXPECT_EQ(browser_.Next().method, "Page.enable");  // no second attach came before it
}

TEST_F(DevToolsFrontEndsTest, EachEndingLetsGoOfSessionSocketAndWindow) {
  const struct {
    const char* ending;
    const char* browser_event;  // null: the front end closes its connection
    bool detaches;              // the tools' session is let go of
    int window_closes;
    bool engine_hears;  // the event is the engine's too
  } cases[] = {
      {"the front end goes", nullptr, true, 1, false},
      {"the page goes", R"({"method":"Target.detachedFromTarget","params":{"sessionId":"TOOLS","targetId":"PAGE"}})",
       false, 1, false},
      {"the window goes",
       R"({"method":"Target.detachedFromTarget","params":{"sessionId":"WSESSION","targetId":"WINDOW"}})", true, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ending);
    // Each round starts with a new window and empty lists, since its checks count from zero and
    // Open() expects exactly one window asked for.
    window_ = std::make_shared<FakeWindow>();
    windows_asked_.clear();
    engine_events_.clear();
    const std::string address = Open();
    TestWebSocket front_end(address);
    ASSERT_TRUE(front_end.connected());
    ExpectBridge();
    if (c.browser_event) {
      browser_.Send(c.browser_event);
      EXPECT_TRUE(front_end.WaitClosed());
    } else {
      front_end.Close();
    }
    if (c.detaches) {
      // The detach goes out in the browser's own session and names TOOLS. When the page went, that
      // session ended with it, so there is none to detach.
      const Command detach = browser_.Next();
      EXPECT_EQ(detach.session, "");
      EXPECT_EQ(detach.method, "Target.detachFromTarget");
      EXPECT_EQ(detach.params, R"({"sessionId":"TOOLS"})");
    }
    // A window that went by itself is not closed again. The waits above, for the detach or the
    // closed socket, have let the ending be handled by now.
    EXPECT_EQ(window_->forced_closes, c.window_closes);
    EXPECT_EQ(engine_events_.size(), c.engine_hears ? 1u : 0u);
    // The path takes nobody any more.
    EXPECT_FALSE(TestWebSocket(address).connected());
    // The next case's Open() finds the tools gone: asked for again, they
    // attach anew (and no detach came before, where none was due).
  }
  // Does for the last case what Open() does for the others: the tools of PAGE have to attach anew.
  front_ends_.Show("PAGE");
  EXPECT_EQ(browser_.Next().method, "Target.attachToTarget");
}

TEST_F(DevToolsFrontEndsTest, APageThatCannotBeInspectedGetsNoWindow) {
  front_ends_.Show("GONE");
  const Command attach = browser_.Next();
  Answer(attach, R"("error":{"code":-32602,"message":"No target with given id found"})");
  // Waits until the failure is handled; a second Show before that would meet an attach still under
  // way.
  Settle();
  front_ends_.Show("GONE");
  const Command again = browser_.Next();
  EXPECT_EQ(again.method, "Target.attachToTarget");
  EXPECT_TRUE(windows_asked_.empty());
}

TEST_F(DevToolsFrontEndsTest, ABlankToolsWindowNobodyWaitsForClosesAndChromiumsOwnStay) {
  const auto chromiums = std::make_shared<FakeWindow>();
  // No Show came before, so neither window is awaited. The address tells them apart: one shows
  // Chromium's own tools and the other the engine's blank page.
  front_ends_.OnToolsWindow("W1", "S1", "devtools://devtools/bundled/devtools_app.html", chromiums);
  front_ends_.OnToolsWindow("W2", "S2", kWindowPage, window_);
  EXPECT_EQ(chromiums->forced_closes, 0);
  EXPECT_EQ(window_->forced_closes, 1);
}

}  // namespace
