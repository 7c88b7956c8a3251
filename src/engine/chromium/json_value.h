#pragma once

#include <json-glib/json-glib.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <variant>

// A JSON node owned by its holder: what the protocol's commands take.
class JsonValue {
 public:
  JsonValue() = default;
  explicit JsonValue(JsonNode* adopted) : node_(adopted) {}
  JsonValue(const JsonValue& other) : node_(other.node_ ? json_node_copy(other.node_) : nullptr) {}
  JsonValue(JsonValue&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
  JsonValue& operator=(JsonValue other) noexcept {
    std::swap(node_, other.node_);
    return *this;
  }
  ~JsonValue() {
    if (node_) json_node_unref(node_);
  }

  JsonNode* get() const { return node_; }
  JsonNode* release() { return std::exchange(node_, nullptr); }

 private:
  JsonNode* node_ = nullptr;
};

// One member of an object: texts, flags, numbers and nested values.
using JsonMember =
    std::pair<const char*, std::variant<std::string, const char*, bool, std::int64_t, int, double, JsonValue>>;

// {"name": value, ...}
JsonValue JsonObjectOf(std::initializer_list<JsonMember> members);
// [value, ...] of nested values.
JsonValue JsonArrayOf(std::initializer_list<JsonValue> items);
// ["text", ...]
JsonValue JsonStringArrayOf(std::initializer_list<std::string> texts);

// Reading a received object: the member's value, or the fallback when it
// is missing or of another type.
std::string StringMember(JsonObject* object, const char* name, const std::string& fallback = "");
bool BoolMember(JsonObject* object, const char* name, bool fallback = false);
std::int64_t IntMember(JsonObject* object, const char* name, std::int64_t fallback = 0);
JsonObject* ObjectMember(JsonObject* object, const char* name);  // null when missing

// The value as compact JSON text.
std::string JsonText(JsonNode* node);
