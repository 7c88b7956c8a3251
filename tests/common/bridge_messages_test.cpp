/*
 * Pins the wire form of the messages sent from the web process to the UI process: a name and a
 * tuple of strings. Messages are encoded, packed, unpacked and decoded back to equals, then the
 * packed tuples are compared with hand-written variants. The remaining tests feed malformed tuples
 * and near-miss names to the decoding side, where a bad tuple costs fields but a bad name costs
 * the whole message.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "common/message_tuple.h"
#include "common/messages.h"

namespace veltrane::messages {

// Failures show a message as its name and fields.
void PrintTo(const Message& message, std::ostream* os) {
  // GoogleTest finds this function by argument-dependent lookup, so it has to stay in the
  // namespace of the messages.
  const Encoded encoded = Encode(message);
  *os << encoded.name << "{";
  for (const auto& argument : encoded.arguments) *os << " '" << argument << "'";
  *os << " }";
}

}  // namespace veltrane::messages

namespace messages = veltrane::messages;

namespace {

// What the UI process makes of a user message of that name and parameters.
std::optional<messages::Message> Receive(const std::string& name, GVariant* parameters) {
  return messages::Decode(name, messages::UnpackArguments(parameters));
}

// A full reference to a new variant, such as g_variant_new gives floating.
GVariant* Sunk(GVariant* value) { return g_variant_ref_sink(value); }

}  // namespace

// Empty strings, quotes, an ampersand, UTF-8 bytes and a dot-dot path must all return byte for
// byte, with nothing escaped or normalised on the way.
TEST(BridgeMessages, EachComesBackEqualFromTheWire) {
  const messages::Message cases[] = {
      messages::ListenCloseEvent{},
      messages::CloseWindow{},
      messages::UpdateClient{"", ""},
      messages::UpdateClient{"A", "http://127.0.0.1:1/B"},
      messages::PreloadFile{"", "", ""},
      messages::PreloadFile{"http://h/a.zip?x='1'&y=\"2\"", "a b.zip", "folder \xe4\xb8\xad/../x"},
  };
  for (const auto& message : cases) {
    const messages::Encoded encoded = messages::Encode(message);
    g_autoptr(GVariant) parameters = Sunk(messages::PackArguments(encoded.arguments));
    EXPECT_EQ(Receive(encoded.name, parameters), message) << encoded.name;
    // An engine that hands over name and texts directly decodes the same.
    EXPECT_EQ(messages::Decode(encoded.name, encoded.arguments), message) << encoded.name;
  }
}

// A round trip would still pass if Encode and Decode changed together, so the names and tuples are
// spelled out here.
TEST(BridgeMessages, OnTheWireANameAndATupleOfTheFieldsInOrder) {
  struct Case {
    messages::Message message;
    const char* name;
    GVariant* parameters;  // what the web process has always sent
  };
  const Case cases[] = {
      {messages::ListenCloseEvent{}, "listenCloseEvent", g_variant_new("()")},
      {messages::CloseWindow{}, "closeWindow", g_variant_new("()")},
      {messages::UpdateClient{.updateAddress = "U", .setupAddress = "S"}, "updateClient",
       g_variant_new("(ss)", "U", "S")},
      {messages::PreloadFile{.url = "http://h/a.zip", .fileName = "a.zip", .folder = "a"}, "preloadFile",
       g_variant_new("(sss)", "http://h/a.zip", "a.zip", "a")},
  };
  for (const auto& c : cases) {
    g_autoptr(GVariant) expected = Sunk(c.parameters);
    const messages::Encoded encoded = messages::Encode(c.message);
    g_autoptr(GVariant) sent = Sunk(messages::PackArguments(encoded.arguments));
    g_autofree char* shown = g_variant_print(sent, TRUE);
    EXPECT_EQ(encoded.name, c.name);
    // Compared as text so that a mismatch shows both types, such as (ss) against (sss), where
    // g_variant_equal would only say false.
    EXPECT_STREQ(g_variant_get_type_string(sent), g_variant_get_type_string(expected)) << c.name;
    EXPECT_TRUE(g_variant_equal(sent, expected)) << c.name << ": " << shown;
  }
}

// Fields are filled by position. In (sis) with u, 5 and d, the number leaves fileName empty and d
// still lands in folder; a short tuple leaves the last fields empty, and extra members are
// dropped. Only a real string counts: a boxed string and an object path, as in (vo), both give
// empty fields.
TEST(BridgeMessages, MalformedParametersGiveEmptyFieldsNeverAFailure) {
  using messages::PreloadFile;
  using messages::UpdateClient;
  struct Case {
    const char* what;
    const char* name;
    GVariant* parameters;  // floating, or null
    messages::Message expected;
  };
  const Case cases[] = {
      {"null", "preloadFile", nullptr, PreloadFile{}},
      {"null", "updateClient", nullptr, UpdateClient{}},
      {"not a tuple", "preloadFile", g_variant_new_string("http://h/a.zip"), PreloadFile{}},
      {"array of strings", "updateClient", g_variant_new_strv(nullptr, 0), UpdateClient{}},
      {"empty tuple", "preloadFile", g_variant_new("()"), PreloadFile{}},
      {"short", "preloadFile", g_variant_new("(ss)", "u", "f"), PreloadFile{"u", "f", ""}},
      {"short", "updateClient", g_variant_new("(s)", "u"), UpdateClient{"u", ""}},
      {"non-string members", "preloadFile", g_variant_new("(sis)", "u", 5, "d"), PreloadFile{"u", "", "d"}},
      {"non-string members", "updateClient", g_variant_new("(vo)", g_variant_new_string("u"), "/s"),
       UpdateClient{}},
      {"nested tuple", "updateClient", g_variant_new("((ss)s)", "u", "s", "t"), UpdateClient{"", "t"}},
      {"extra members", "updateClient", g_variant_new("(sss)", "u", "s", "x"), UpdateClient{"u", "s"}},
      {"extra members", "preloadFile", g_variant_new("(sssi)", "u", "f", "d", 1), PreloadFile{"u", "f", "d"}},
      {"members for a message of none", "closeWindow", g_variant_new("(s)", "x"), messages::CloseWindow{}},
      {"not a tuple", "listenCloseEvent", g_variant_new_int32(1), messages::ListenCloseEvent{}},
  };
  for (const auto& c : cases) {
    // g_variant_ref_sink needs a real variant, so the null rows go round Sunk and reach
    // UnpackArguments as null. The others start floating, and sinking them gives g_autoptr one
    // reference to release.
    g_autoptr(GVariant) parameters = c.parameters ? Sunk(c.parameters) : nullptr;
    EXPECT_EQ(Receive(c.name, parameters), c.expected) << c.name << ", " << c.what;
  }
}

// The argument list holds enough texts for any of the messages, so only the name can be the cause
// of a refusal. In the last check, closeWindow is 11 characters long and the view 13; a comparison
// that stopped at the nul would accept it.
TEST(BridgeMessages, OnlyTheExactNameOfAMessageDecodes) {
  for (const char* name : {"", "PreloadFile", "preloadfile", "preloadFile ", " updateClient", "closewindow",
                           "listenCloseEvent\n", "preload"}) {
    EXPECT_EQ(messages::Decode(name, {"u", "f", "d"}), std::nullopt) << '"' << name << '"';
  }
  // A name is compared whole, embedded nul included.
  EXPECT_EQ(messages::Decode(std::string_view("closeWindow\0x", 13), {}), std::nullopt);
}
