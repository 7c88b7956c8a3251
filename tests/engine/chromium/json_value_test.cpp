/*
 * Builds JSON values with the builder helpers, compares their serialised text, and reads members
 * back through the typed readers. A JsonValue owns its tree, while the readers take a borrowed
 * JsonObject pointer, so the value has to outlive the reads. A member that is absent or of another
 * type gives the caller's fallback instead of an error.
 */
#include "engine/chromium/json_value.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(JsonValue, BuildsWhatTheCommandsTake) {
  const JsonValue filter = JsonArrayOf({JsonObjectOf({{"type", "page"}})});
  const struct {
    JsonValue value;
    std::string expected;
  } cases[] = {
      {JsonObjectOf({{"text", std::string("a\"b")},
                     {"literal", "c"},
                     {"flag", true},
                     {"wide", std::int64_t{1} << 40},
                     {"int", -3},
                     {"real", 0.5}}),
       R"({"text":"a\"b","literal":"c","flag":true,"wide":1099511627776,"int":-3,"real":0.5})"},
      {JsonObjectOf({{"nested", JsonObjectOf({{"a", 1}})}, {"missing", JsonValue()}}), R"({"nested":{"a":1},"missing":null})"},
      {JsonObjectOf({}), "{}"},
      // A value used twice is copied, not moved away.
      {JsonArrayOf({filter, filter}), R"([[{"type":"page"}],[{"type":"page"}]])"},
      {JsonArrayOf({}), "[]"},
      {JsonStringArrayOf({"audioCapture", std::string("video\nCapture")}), R"(["audioCapture","video\nCapture"])"},
      {JsonStringArrayOf({}), "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonText(c.value.get()), c.expected);
  // Serialises the source once more after both uses, which catches a builder that emptied its
  // argument.
  EXPECT_EQ(JsonText(filter.get()), R"([{"type":"page"}])");
  EXPECT_EQ(JsonText(nullptr), "null");
}

TEST(JsonValue, ReadsMembersOfTheirOwnTypeOnly) {
  const JsonValue value = JsonObjectOf({{"text", "t"}, {"flag", true}, {"count", 7}, {"real", 2.9}, {"object", JsonObjectOf({})}});
  // json-glib returns this object without a new reference, so it lives only as long as value does.
  JsonObject* object = json_node_get_object(value.get());
  EXPECT_EQ(StringMember(object, "text"), "t");
  EXPECT_EQ(StringMember(object, "count", "fallback"), "fallback");
  EXPECT_EQ(StringMember(object, "absent", "fallback"), "fallback");
  EXPECT_TRUE(BoolMember(object, "flag"));
  // The member is a text, so the fallback must come back. A fallback of false would look the same
  // as a plain default.
  EXPECT_TRUE(BoolMember(object, "text", true));
  EXPECT_EQ(IntMember(object, "count"), 7);
  // The fraction is cut off, not rounded: 2.9 gives 2.
  EXPECT_EQ(IntMember(object, "real"), 2);
  EXPECT_EQ(IntMember(object, "flag", -1), -1);
  EXPECT_NE(ObjectMember(object, "object"), nullptr);
  EXPECT_EQ(ObjectMember(object, "text"), nullptr);
  EXPECT_EQ(StringMember(nullptr, "text", "none"), "none");
  EXPECT_EQ(ObjectMember(nullptr, "object"), nullptr);
}

}  // namespace
