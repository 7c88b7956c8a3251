/*
 * Builds json-glib trees from C++ values and reads members back without failing on absent or
 * mistyped ones. The builders turn each value into a node, hand it to a container and wrap that in
 * a JsonValue. The readers share Member, which takes a null object as one without members, so
 * lookups can be chained: StringMember(ObjectMember(params, "targetInfo"), "targetId") gives the
 * fallback if either step finds nothing.
 */
#include "engine/chromium/json_value.h"

namespace {

// Merges the call operators of several lambdas into one visitor, so that std::visit picks the
// lambda by the type held.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Returns a new node that the caller owns. The value is taken by copy because a nested JsonValue
// gives up its node here; an empty one becomes a JSON null.
JsonNode* MemberNode(JsonMember::second_type value) {
  return std::visit(Overloaded{[](const std::string& text) { return json_node_init_string(json_node_alloc(), text.c_str()); },
                               [](const char* text) { return json_node_init_string(json_node_alloc(), text); },
                               [](bool flag) { return json_node_init_boolean(json_node_alloc(), flag); },
                               [](std::int64_t number) { return json_node_init_int(json_node_alloc(), number); },
                               [](int number) { return json_node_init_int(json_node_alloc(), number); },
                               [](double number) { return json_node_init_double(json_node_alloc(), number); },
                               [](JsonValue& nested) {
                                 JsonNode* node = nested.release();
                                 return node ? node : json_node_init_null(json_node_alloc());
                               }},
                    value);
}

JsonNode* Member(JsonObject* object, const char* name) {
  return object ? json_object_get_member(object, name) : nullptr;
}

}  // namespace

JsonValue JsonObjectOf(std::initializer_list<JsonMember> members) {
  JsonObject* object = json_object_new();
  // Setting a member replaces one of the same name, so of duplicates the last stays: {"a", 1},
  // {"a", 2} gives {"a":2}.
  for (const auto& [name, value] : members) json_object_set_member(object, name, MemberNode(value));
  JsonNode* node = json_node_init_object(json_node_alloc(), object);
  // The node holds a reference of its own; without this the one from json_object_new would leak.
  json_object_unref(object);
  return JsonValue(node);
}

JsonValue JsonArrayOf(std::initializer_list<JsonValue> items) {
  JsonArray* array = json_array_new();
  // Items of an initializer list are const, so a copy is made to release its node to the array.
  for (const auto& item : items) json_array_add_element(array, JsonValue(item).release());
  JsonNode* node = json_node_init_array(json_node_alloc(), array);
  json_array_unref(array);
  return JsonValue(node);
}

JsonValue JsonStringArrayOf(std::initializer_list<std::string> texts) {
  JsonArray* array = json_array_new();
  for (const auto& text : texts) json_array_add_string_element(array, text.c_str());
  JsonNode* node = json_node_init_array(json_node_alloc(), array);
  json_array_unref(array);
  return JsonValue(node);
}

std::string StringMember(JsonObject* object, const char* name, const std::string& fallback) {
  JsonNode* node = Member(object, name);
  return node && JSON_NODE_HOLDS_VALUE(node) && json_node_get_value_type(node) == G_TYPE_STRING
             ? json_node_get_string(node)
             : fallback;
}

// Takes a JSON boolean only: 1 or "true" gives the fallback.
bool BoolMember(JsonObject* object, const char* name, bool fallback) {
  JsonNode* node = Member(object, name);
  return node && JSON_NODE_HOLDS_VALUE(node) && json_node_get_value_type(node) == G_TYPE_BOOLEAN
             ? json_node_get_boolean(node)
             : fallback;
}

std::int64_t IntMember(JsonObject* object, const char* name, std::int64_t fallback) {
  JsonNode* node = Member(object, name);
  if (!node || !JSON_NODE_HOLDS_VALUE(node)) return fallback;
  const GType type = json_node_get_value_type(node);
  if (type == G_TYPE_INT64) return json_node_get_int(node);
  // A fraction is cut toward zero: 2.9 gives 2 and -2.9 gives -2.
  if (type == G_TYPE_DOUBLE) return static_cast<std::int64_t>(json_node_get_double(node));
  return fallback;
}

// The result is borrowed from the parent object and must not be unreferenced or outlive it.
JsonObject* ObjectMember(JsonObject* object, const char* name) {
  JsonNode* node = Member(object, name);
  return node && JSON_NODE_HOLDS_OBJECT(node) ? json_node_get_object(node) : nullptr;
}

std::string JsonText(JsonNode* node) {
  if (!node) return "null";
  // Compact text, without indentation; the buffer is freed once the returned string has copied it.
  g_autofree char* text = json_to_string(node, FALSE);
  return text ? text : "null";
}
