/*
 * Runs page scripts against an installed quor_window object and checks what each call returns,
 * which message it sends and which lines it prints. The handler is given RecordMessage as its
 * sender, so messages land in the shared list sent instead of leaving the process. That list must
 * be cleared before each call whose messages are compared. A context is tied to a page when the
 * extension is installed in it, and the later tests check what happens once that page is gone.
 */
#include <gtest/gtest.h>

#include "common/message_tuple.h"
#include "common/messages.h"
#include "common/quor_window_source.h"
#include "helper/QuorV8Handler.h"
#include "helper/page_extension.h"
#include "stand_in_page.h"

namespace messages = veltrane::messages;

namespace {

struct Sent {
  // Held without a reference and used only for comparison, since the page may already be gone.
  WebKitWebPage* browser;
  // The GVariant type string: "(ss)" is a tuple of two strings and "()" an empty one.
  std::string type;  // of the parameters
  std::optional<messages::Message> message;
  bool operator==(const Sent&) const = default;
};

// Global because RecordMessage is a free function with no fixture to write to.
std::vector<Sent> sent;

// Records what would cross to the browser process, as the UI process reads it.
void RecordMessage(WebKitWebPage* browser, WebKitUserMessage* floating) {
  // The message arrives floating, so sinking it makes this function the owner, and the autoptr
  // frees it on return. The parameters belong to the message and have to be read before then.
  g_autoptr(WebKitUserMessage) message = WEBKIT_USER_MESSAGE(g_object_ref_sink(floating));
  GVariant* parameters = webkit_user_message_get_parameters(message);
  sent.push_back({browser, g_variant_get_type_string(parameters),
                  messages::Decode(webkit_user_message_get_name(message), messages::UnpackArguments(parameters))});
}

// Text after the last newline is dropped: "a\nb" gives only "a". A line printed without its
// newline therefore shows up as missing.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// Contexts with the page object whose natives record instead of sending.
class PageCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list outlives a fixture, so entries from the test before would still be in it.
    sent.clear();
    ASSERT_TRUE(extension_.InstallIn(context_, page_));
  }
  void TearDown() override {
    // ClosePage may have released the page already and left null here.
    if (page_) g_object_unref(page_);
    g_object_unref(context_);
  }

  struct Outcome {
    std::string result;  // String() of what the call gave, or "threw"
    std::vector<std::string> output;
  };

  Outcome Call(const std::string& call) { return CallIn(context_, call); }

  static Outcome CallIn(JSCContext* context, const std::string& call) {
    // The exception is caught inside the script, so a throwing call gives 'threw' and leaves
    // nothing pending in the context.
    const std::string script = "(function () { try { return String(" + call + "); } catch (e) { return 'threw'; } })()";
    testing::internal::CaptureStdout();
    g_autoptr(JSCValue) value = jsc_context_evaluate(context, script.c_str(), -1);
    // Reading the captured text also ends the capture. GoogleTest allows one capture of stdout at
    // a time, so this must happen before the next call.
    Outcome outcome{"", Lines(testing::internal::GetCapturedStdout())};
    g_autofree char* text = jsc_value_to_string(value);
    outcome.result = text;
    return outcome;
  }

  // The engine lets the page go, as when its view closes.
  void ClosePage() {
    // This is normally the only reference, so the page is destroyed here. Clearing the pointer
    // keeps TearDown from releasing it twice.
    g_object_unref(page_);
    page_ = nullptr;
  }

  // Members are initialised in the order they are declared, and extension_ takes handler_, so the
  // handler must stay above it.
  QuorV8Handler handler_{RecordMessage};
  PageExtension extension_{"v8/quor_window", BuildQuorWindowSource("0"), handler_};
  JSCContext* context_ = jsc_context_new();
  WebKitWebPage* page_ = NewStandInPage();
};

}  // namespace

TEST_F(PageCalls, EachBranchYieldsItsResultSendsItsMessageAndWritesItsLines) {
  using messages::PreloadFile;
  using messages::UpdateClient;
  const std::vector<std::string> update_lines = {"execute function: updateClient", "updateCliet"};
  const std::vector<std::string> preload_lines = {"execute function: preloadFile"};
  const Sent empty_update = {page_, "(ss)", UpdateClient{"", ""}};
  struct Case {
    const char* call;
    const char* result;
    std::vector<Sent> messages;
    std::vector<std::string> output;
  };
  // updateClient sends for any object, arrays included, and a field that is absent, not a
  // primitive string or throws when read becomes empty. Without an object it sends nothing.
  // preloadFile is stricter: it needs three primitive strings, returns 1 when it sends, and
  // otherwise returns undefined, even for a String object. The log lines are the same whether or
  // not a message goes out.
  const Case cases[] = {
      {"quor_window.listenCloseEvent({any: 1})", "undefined", {{page_, "()", messages::ListenCloseEvent{}}},
       {"execute function: listenCloseEvent", "send message to browser process"}},
      {"quor_window.closeWindow()", "undefined", {{page_, "()", messages::CloseWindow{}}},
       {"execute function: closeWindow"}},
      {"quor_window.updateClient({updateaddr: 'A', setupaddr: 'http://127.0.0.1:1/B'})", "undefined",
       {{page_, "(ss)", UpdateClient{"A", "http://127.0.0.1:1/B"}}}, update_lines},
      {"quor_window.updateClient({})", "undefined", {empty_update}, update_lines},
      {"quor_window.updateClient([])", "undefined", {empty_update}, update_lines},
      {"quor_window.updateClient({updateaddr: 5, setupaddr: new String('S')})", "undefined", {empty_update},
       update_lines},
      {"quor_window.updateClient({get updateaddr() { throw new Error('no'); }, setupaddr: 'B'})", "undefined",
       {{page_, "(ss)", UpdateClient{"", "B"}}}, update_lines},
      {"quor_window.updateClient(new Proxy({}, {get() { throw 1; }}))", "undefined", {empty_update}, update_lines},
      {"quor_window.updateClient()", "undefined", {}, update_lines},
      {"quor_window.updateClient(null)", "undefined", {}, update_lines},
      {"quor_window.updateClient('http://127.0.0.1/')", "undefined", {}, update_lines},
      {"quor_window.updateClient(7)", "undefined", {}, update_lines},
      {"quor_window.updateClient(true)", "undefined", {}, update_lines},
      {"quor_window.preloadFile('http://h/a.zip', 'a.zip', 'a')", "1",
       {{page_, "(sss)", PreloadFile{"http://h/a.zip", "a.zip", "a"}}}, preload_lines},
      {"quor_window.preloadFile('', '', '')", "1", {{page_, "(sss)", PreloadFile{"", "", ""}}}, preload_lines},
      {"quor_window.preloadFile('a', 'b', 3)", "undefined", {}, preload_lines},
      {"quor_window.preloadFile(1, 'b', 'c')", "undefined", {}, preload_lines},
      {"quor_window.preloadFile('a', 'b')", "undefined", {}, preload_lines},
      {"quor_window.preloadFile()", "undefined", {}, preload_lines},
      {"quor_window.preloadFile('a', new String('b'), 'c')", "undefined", {}, preload_lines},
  };
  for (const auto& c : cases) {
    sent.clear();
    const Outcome outcome = Call(c.call);
    EXPECT_EQ(outcome.result, c.result) << c.call;
    EXPECT_EQ(sent, c.messages) << c.call;
    EXPECT_EQ(outcome.output, c.output) << c.call;
    EXPECT_EQ(jsc_context_get_exception(context_), nullptr) << c.call;
  }
}

TEST_F(PageCalls, OnceThePageIsGoneNothingIsSentAndPreloadYieldsZero) {
  ClosePage();
  EXPECT_EQ(Call("quor_window.preloadFile('a', 'b', 'c')").result, "0");
  // The second line, about sending, is missing because there is no page to send through.
  EXPECT_EQ(Call("quor_window.listenCloseEvent(1)").output,
            std::vector<std::string>{"execute function: listenCloseEvent"});
  EXPECT_EQ(Call("quor_window.closeWindow()").result, "undefined");
  // The argument is not even looked at.
  Call("quor_window.updateClient({get setupaddr() { globalThis.read = true; return 'B'; }})");
  // The getter above would have created this global, so its absence shows that updateClient looks
  // for the page before it reads its argument.
  EXPECT_EQ(Call("typeof read").result, "undefined");
  // preloadFile works the other way round: a wrong argument gives undefined even without a page,
  // and 0 is kept for valid arguments that could not be sent.
  EXPECT_EQ(Call("quor_window.preloadFile('a', 'b', 3)").result, "undefined");
  EXPECT_TRUE(sent.empty());
}

// One web process runs a page and the pop-up it opened: the pop-up's context
// is created after the opener's, and either page may close first.
TEST_F(PageCalls, EachContextSendsThroughItsOwnPageWhicheverCameLastOrClosed) {
  // What a preload from `context` yields, and the page it went through (null: none).
  using Outcome = std::pair<std::string, WebKitWebPage*>;
  // Clearing first means that whatever is in the list came from this one call.
  auto preload_from = [](JSCContext* context) {
    sent.clear();
    const std::string result = CallIn(context, "quor_window.preloadFile('http://h/a.zip', 'a.zip', 'a')").result;
    EXPECT_LE(sent.size(), 1u);
    return Outcome(result, sent.empty() ? nullptr : sent[0].browser);
  };
  const Outcome none("0", nullptr);
  // Both closing orders run, so a handler that kept only the first or only the latest page would
  // fail in one of them.
  for (const bool opener_closes : {false, true}) {
    SCOPED_TRACE(opener_closes ? "the opener closes first" : "the pop-up closes first");
    WebKitWebPage* opener = NewStandInPage();
    WebKitWebPage* popup = NewStandInPage();
    g_autoptr(JSCContext) opener_main = jsc_context_new();
    g_autoptr(JSCContext) opener_iframe = jsc_context_new();
    g_autoptr(JSCContext) popup_main = jsc_context_new();
    ASSERT_TRUE(extension_.InstallIn(opener_main, opener));
    ASSERT_TRUE(extension_.InstallIn(opener_iframe, opener));
    ASSERT_TRUE(extension_.InstallIn(popup_main, popup));
    EXPECT_EQ(preload_from(popup_main), Outcome("1", popup));
    EXPECT_EQ(preload_from(opener_main), Outcome("1", opener));
    EXPECT_EQ(preload_from(opener_iframe), Outcome("1", opener));

    // Only the page goes away. Its contexts stay alive and can still call the natives, which must
    // then yield 0 while the other page's context keeps sending.
    g_object_unref(opener_closes ? opener : popup);
    EXPECT_EQ(preload_from(opener_main), opener_closes ? none : Outcome("1", opener));
    EXPECT_EQ(preload_from(opener_iframe), opener_closes ? none : Outcome("1", opener));
    EXPECT_EQ(preload_from(popup_main), opener_closes ? Outcome("1", popup) : none);
    g_object_unref(opener_closes ? popup : opener);
  }
}

TEST_F(PageCalls, NamesAreExactAndCaseSensitive) {
  // Calls the handler directly, because the page object offers no misspelt names. An unknown name
  // makes Execute return false, yet the line with the name as given is still printed.
  const QuorConfig config(page_);
  std::optional<int> result;
  for (const char* name : {"ListenCloseEvent", "closewindow", "UpdateClient", "preloadfile", "preloadFile ", ""}) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(handler_.Execute(config, name, {}, result)) << name;
    EXPECT_EQ(Lines(testing::internal::GetCapturedStdout()),
              std::vector<std::string>{std::string("execute function: ") + name});
  }
  EXPECT_FALSE(result.has_value());
  EXPECT_TRUE(sent.empty());
}

TEST_F(PageCalls, TextThatIsNotValidUtf16StillCrossesAsValidStrings) {
  EXPECT_EQ(Call("quor_window.preloadFile('\\uD800x', 'b\\u00e9', '\\u4e2d')").result, "1");
  ASSERT_EQ(sent.size(), 1u);
  const auto* preload = std::get_if<messages::PreloadFile>(&sent[0].message.value());
  // Stops here if another kind of message was sent, since the checks below follow the pointer.
  ASSERT_NE(preload, nullptr);
  for (const auto& text : {preload->url, preload->fileName, preload->folder})
    EXPECT_TRUE(g_utf8_validate(text.c_str(), -1, nullptr));
  EXPECT_EQ(preload->fileName, "b\xc3\xa9");
  EXPECT_EQ(preload->folder, "\xe4\xb8\xad");
}
