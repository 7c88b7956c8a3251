/*
 * Sends lists of strings through PackArguments and UnpackArguments and compares them with the
 * originals, then feeds in parameters of other shapes to pin down what comes back in their place.
 */
#include <gtest/gtest.h>

#include "common/messages.h"

namespace messages = veltrane::messages;

namespace {

std::vector<std::string> RoundTrip(const std::vector<std::string>& arguments, std::string* type) {
  // PackArguments may return a floating reference; sinking it makes the reference this function's
  // own, so the one unref below releases it.
  GVariant* parameters = g_variant_ref_sink(messages::PackArguments(arguments));
  *type = g_variant_get_type_string(parameters);
  auto unpacked = messages::UnpackArguments(parameters);
  g_variant_unref(parameters);
  return unpacked;
}

}  // namespace

TEST(MessageArguments, CrossAsATupleOfStringsInTheirOrder) {
  const std::vector<std::vector<std::string>> lists = {
      {},
      {"", ""},
      {"A", "http://127.0.0.1:1/B"},
      {"http://h/a.zip", "a.zip", "folder \xe4\xb8\xad"},
  };
  const char* types[] = {"()", "(ss)", "(ss)", "(sss)"};
  for (std::size_t i = 0; i < lists.size(); ++i) {
    std::string type;
    EXPECT_EQ(RoundTrip(lists[i], &type), lists[i]);
    EXPECT_EQ(type, types[i]);
  }
}

TEST(MessageArguments, MalformedParametersGiveEmptyTexts) {
  EXPECT_TRUE(messages::UnpackArguments(nullptr).empty());
  GVariant* not_a_tuple = g_variant_ref_sink(g_variant_new_string("x"));
  EXPECT_TRUE(messages::UnpackArguments(not_a_tuple).empty());
  g_variant_unref(not_a_tuple);
  // The integer in the middle becomes an empty text and is not dropped, so "c" keeps index 2.
  // Index 3 is past the end and also reads as "".
  GVariant* mixed = g_variant_ref_sink(g_variant_new("(sis)", "a", 5, "c"));
  const auto args = messages::UnpackArguments(mixed);
  g_variant_unref(mixed);
  EXPECT_EQ(args, (std::vector<std::string>{"a", "", "c"}));
  EXPECT_EQ(messages::ArgumentAt(args, 2), "c");
  EXPECT_EQ(messages::ArgumentAt(args, 3), "");
}
