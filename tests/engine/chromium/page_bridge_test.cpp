/*
 * Checks the bridge between a page script and the native side. The page sends JSON text, which
 * ParseBridgePayload turns into a NativeCall, a KeyReport or a ContextMenuReport, or refuses as a
 * whole. HelperLogLines gives the log lines that belong to a parsed call. NewBindingName makes the
 * name of the bridge, and BuildPrelude writes a name into the script that defines the page object.
 */
#include "engine/chromium/page_bridge.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "common/quor_window_source.h"

namespace {

using Encoded = veltrane::messages::Encoded;

// The member t selects the kind of event, f names the native and m holds its message, name first
// and fields after. So ["updateClient","",""] becomes the name updateClient with two empty fields.
// A null m is still a valid call, one without a message. Neither the order of the members nor the
// space around them matters.
TEST(ParseBridgePayload, TakesWhatThePreludeSends) {
  const struct {
    std::string json;
    BridgeEvent expected;
  } cases[] = {
      {R"({"t":"call","f":"preloadFile","m":["preloadFile","http://h/a.zip","a.zip","c1"]})",
       NativeCall{"preloadFile", Encoded{"preloadFile", {"http://h/a.zip", "a.zip", "c1"}}}},
      {R"({"t":"call","f":"preloadFile","m":null})", NativeCall{"preloadFile", std::nullopt}},
      {R"({"t":"call","f":"updateClient","m":["updateClient","",""]})",
       NativeCall{"updateClient", Encoded{"updateClient", {"", ""}}}},
      {R"({"t":"call","f":"updateClient","m":null})", NativeCall{"updateClient", std::nullopt}},
      {R"({"t":"call","f":"listenCloseEvent","m":["listenCloseEvent"]})",
       NativeCall{"listenCloseEvent", Encoded{"listenCloseEvent", {}}}},
      {R"({"t":"call","f":"closeWindow","m":["closeWindow"]})", NativeCall{"closeWindow", Encoded{"closeWindow", {}}}},
      // Texts are escaped as JSON.stringify escapes them, brackets too.
      {R"({"t":"call","f":"preloadFile","m":["preloadFile","\u005bx]\"\\\n","\u00e9\ud83d\ude00","é"]})",
       NativeCall{"preloadFile", Encoded{"preloadFile", {"[x]\"\\\n", "é😀", "é"}}}},
      {R"({"t":"key","down":true,"ch":113,"ctrl":false,"shift":false,"alt":false})",
       KeyReport{true, U'q', false, false, false}},
      {R"({"t":"key","down":false,"ch":0,"ctrl":true,"shift":true,"alt":true})", KeyReport{false, 0, true, true, true}},
      {R"({"t":"key","down":true,"ch":128512,"ctrl":false,"shift":false,"alt":false})",
       KeyReport{true, U'😀', false, false, false}},
      {R"({"alt":false,"shift":false,"ctrl":false,"ch":1114111,"down":true,"t":"key"})",
       KeyReport{true, 0x10FFFF, false, false, false}},
      {R"({"t":"menu"})", ContextMenuReport{}},
      {" { \"t\" : \"menu\" } ", ContextMenuReport{}},
  };
  for (const auto& c : cases) {
    const auto event = ParseBridgePayload(c.json);
    // Stops at a refused payload, because the next line dereferences the optional.
    ASSERT_TRUE(event.has_value()) << c.json;
    EXPECT_TRUE(*event == c.expected) << c.json;
  }
}

TEST(ParseBridgePayload, RefusesAnythingElse) {
  // The brackets balance, and at 200,000 bytes the text is shorter than a call the length test
  // accepts, so its shape or depth must be what refuses it. A parser that recursed once per
  // bracket could run out of stack here.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string cases[] = {
      "", " ", "null", "[]", "\"menu\"", "{}", "{\"t\":\"menu\"", "{\"t\":\"menu\"} x", "{\"t\":\"menu\",\"x\":1}",
      "{\"t\":\"Menu\"}", "{\"t\":1}", "{\"t\":null}", "{\"t\":[\"menu\"]}", std::string("{\"t\":\"menu\"}\0", 13),
      "{\"t\":\"\xff\"}",
      // Calls: a known native, its own message with exactly its fields.
      R"({"t":"call","f":"preloadFile"})",
      R"({"t":"call","f":"reload","m":null})",
      R"({"t":"call","f":"PreloadFile","m":null})",
      R"({"t":"call","f":1,"m":null})",
      R"({"t":"call","f":"preloadFile","m":["preloadFile","a","b"]})",
      R"({"t":"call","f":"preloadFile","m":["preloadFile","a","b","c","d"]})",
      R"({"t":"call","f":"preloadFile","m":["updateClient","a","b"]})",
      R"({"t":"call","f":"preloadFile","m":["preloadFile","a","b",3]})",
      R"({"t":"call","f":"preloadFile","m":["preloadFile","a","b",null]})",
      R"({"t":"call","f":"closeWindow","m":[]})",
      R"({"t":"call","f":"closeWindow","m":"closeWindow"})",
      R"({"t":"call","f":"closeWindow","m":{"closeWindow":1}})",
      R"({"t":"call","f":"closeWindow","m":["closeWindow"],"x":0})",
      R"({"t":"call","f":"preloadFile","m":["preloadFile","\ud800","b","c"]})",
      // Nested past the prelude's shape, however it is spelt.
      R"({"t":"call","f":"preloadFile","m":["preloadFile",["a"],"b","c"]})",
      R"({"t":"call","f":"preloadFile","m":["preloadFile","[a]","b","c"]})",
      R"({"t":"call","f":"preloadFile","m":['"',[[["a"]]],"b"]})", deep,
      // Keys: every member, of its type, a Unicode scalar value.
      R"({"t":"key","down":true,"ch":113,"ctrl":false,"shift":false})",
      R"({"t":"key","down":1,"ch":113,"ctrl":false,"shift":false,"alt":false})",
      R"({"t":"key","down":true,"ch":"q","ctrl":false,"shift":false,"alt":false})",
      R"({"t":"key","down":true,"ch":113.0,"ctrl":false,"shift":false,"alt":false})",
      R"({"t":"key","down":true,"ch":-1,"ctrl":false,"shift":false,"alt":false})",
      R"({"t":"key","down":true,"ch":1114112,"ctrl":false,"shift":false,"alt":false})",
      R"({"t":"key","down":true,"ch":55296,"ctrl":false,"shift":false,"alt":false})",
      R"({"t":"key","down":true,"ch":99999999999999999999,"ctrl":false,"shift":false,"alt":false})",
      R"({"t":"key","down":true,"ch":113,"ctrl":false,"shift":false,"alt":false,"meta":false})",
  };
  // Only the first 80 characters are printed, since the deeply nested case would flood the output.
  for (const auto& json : cases) EXPECT_FALSE(ParseBridgePayload(json).has_value()) << json.substr(0, 80);
}

TEST(ParseBridgePayload, RefusesAPayloadTooLongForAnySensibleCall) {
  // The calls differ only in the length of their first field. 2 MiB passes and 9 MiB does not, so
  // the test places the limit between the two without fixing it.
  const auto call_of = [](std::size_t length) {
    return R"({"t":"call","f":"preloadFile","m":["preloadFile",")" + std::string(length, 'a') + R"(","b","c"]})";
  };
  EXPECT_TRUE(ParseBridgePayload(call_of(2 * 1024 * 1024)).has_value());
  EXPECT_FALSE(ParseBridgePayload(call_of(9 * 1024 * 1024)).has_value());
}

// The first line names the function in every case. The sending line of listenCloseEvent needs a
// message, but the second line of updateClient comes with or without one. The texts must match to
// the letter, and the tests of the V8 handler expect the same lines.
TEST(HelperLogLines, AreTheHelpersLinesForThatCall) {
  const struct {
    NativeCall call;
    std::vector<std::string> expected;
  } cases[] = {
      {{"listenCloseEvent", Encoded{"listenCloseEvent", {}}},
       {"execute function: listenCloseEvent", "send message to browser process"}},
      {{"listenCloseEvent", std::nullopt}, {"execute function: listenCloseEvent"}},
      {{"closeWindow", Encoded{"closeWindow", {}}}, {"execute function: closeWindow"}},
      {{"updateClient", Encoded{"updateClient", {"a", "b"}}}, {"execute function: updateClient", "updateCliet"}},
      {{"updateClient", std::nullopt}, {"execute function: updateClient", "updateCliet"}},
      {{"preloadFile", Encoded{"preloadFile", {"a", "b", "c"}}}, {"execute function: preloadFile"}},
      {{"preloadFile", std::nullopt}, {"execute function: preloadFile"}},
  };
  for (const auto& c : cases) EXPECT_EQ(HelperLogLines(c.call), c.expected) << c.call.function;
}

TEST(NewBindingName, IsAFreshIdentifierOf128RandomBits) {
  std::set<std::string> names;
  for (int i = 0; i < 100; ++i) {
    const std::string name = NewBindingName();
    // The match covers the whole name, and 32 hexadecimal digits of 4 bits each make 128 bits.
    EXPECT_TRUE(std::regex_match(name, std::regex("bridge_[0-9a-f]{32}"))) << name;
    names.insert(name);
  }
  // The set drops duplicates, so a smaller size means that a name came twice. With 128 random
  // bits, chance would practically never cause that.
  EXPECT_EQ(names.size(), 100u);
}

TEST(BuildPrelude, RunsThePageObjectSourceWithItsNativesFromTheBridge) {
  // The quote in the name forces the escaping to show: it must arrive as \" inside the literal.
  // Names of the form checked above hold no quote.
  const std::string prelude = BuildPrelude("bridge_x\"y", "7");
  // The name as a string literal, whatever it holds.
  EXPECT_TRUE(std::regex_search(prelude, std::regex(R"(\("bridge_x\\"y", \d+\);)"))) << prelude.substr(0, 200);
  EXPECT_NE(prelude.find("quor_window.customcategory = 7;"), std::string::npos);
  // The native function declaration is syntax for V8 extensions, which an ordinary script cannot
  // parse, so one left over would stop the whole prelude. The natives are bound with let instead.
  EXPECT_EQ(prelude.find("native function"), std::string::npos);
  EXPECT_NE(prelude.find("let native$listenCloseEvent = veltrane$natives.listenCloseEvent,"), std::string::npos);
}

}  // namespace
