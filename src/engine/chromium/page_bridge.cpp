#include "engine/chromium/page_bridge.h"

#include <json-glib/json-glib.h>

#include <algorithm>
#include <cstdint>

#include "common/native_binding.h"
#include "common/quor_window_source.h"
#include "util/random_token.h"
#include "page_bridge_script.h"

namespace messages = veltrane::messages;

namespace {

// Far above any payload of a page's sensible call: Chromium takes
// addresses of up to 2 MiB.
constexpr std::size_t kMaxPayloadBytes = 8 * 1024 * 1024;
// A payload is an object, and a call's message an array in it. The prelude
// sends the brackets within texts as escapes, so that this bounds the
// nesting before the parser (which recurses) sees the text.
constexpr std::size_t kMaxOpeningBrackets = 2;

constexpr char kNativesName[] = "veltrane$natives";

// `text` as a JavaScript string literal.
std::string StringLiteral(const std::string& text) {
  g_autoptr(JsonNode) node = json_node_init_string(json_node_alloc(), text.c_str());
  g_autofree char* literal = json_to_string(node, FALSE);
  return literal;
}

JsonNode* ValueMember(JsonObject* object, const char* name, GType type) {
  JsonNode* node = json_object_get_member(object, name);
  return node && JSON_NODE_HOLDS_VALUE(node) && json_node_get_value_type(node) == type ? node : nullptr;
}

std::optional<std::string> StringOf(JsonNode* node) {
  if (!node || !JSON_NODE_HOLDS_VALUE(node) || json_node_get_value_type(node) != G_TYPE_STRING) return std::nullopt;
  const char* text = json_node_get_string(node);
  // An escaped lone surrogate comes out of the parser as invalid UTF-8.
  if (!g_utf8_validate(text, -1, nullptr)) return std::nullopt;
  return text;
}

std::optional<bool> BoolMember(JsonObject* object, const char* name) {
  JsonNode* node = ValueMember(object, name, G_TYPE_BOOLEAN);
  return node ? std::optional<bool>(json_node_get_boolean(node)) : std::nullopt;
}

// The texts of an array of strings.
std::optional<std::vector<std::string>> Strings(JsonNode* node) {
  if (!JSON_NODE_HOLDS_ARRAY(node)) return std::nullopt;
  JsonArray* array = json_node_get_array(node);
  std::vector<std::string> texts;
  for (guint i = 0; i < json_array_get_length(array); ++i) {
    auto text = StringOf(json_array_get_element(array, i));
    if (!text) return std::nullopt;
    texts.push_back(std::move(*text));
  }
  return texts;
}

// The message `function` sends: its own, with exactly its fields.
std::optional<messages::Encoded> MessageOf(const std::string& function, JsonNode* node) {
  const auto texts = Strings(node);
  if (!texts || texts->empty() || texts->front() != function) return std::nullopt;
  messages::Encoded encoded{texts->front(), std::vector<std::string>(texts->begin() + 1, texts->end())};
  const auto message = messages::Decode(encoded.name, encoded.arguments);
  if (!message || messages::Encode(*message) != encoded) return std::nullopt;
  return encoded;
}

std::optional<BridgeEvent> CallOf(JsonObject* object) {
  const auto function = StringOf(json_object_get_member(object, "f"));
  JsonNode* message = json_object_get_member(object, "m");
  // Each native is named after the message it sends.
  if (json_object_get_size(object) != 3 || !function || !messages::Decode(*function, {}) || !message)
    return std::nullopt;
  NativeCall call{*function, std::nullopt};
  if (!JSON_NODE_HOLDS_NULL(message)) {
    call.message = MessageOf(*function, message);
    if (!call.message) return std::nullopt;
  }
  return call;
}

std::optional<BridgeEvent> KeyOf(JsonObject* object) {
  JsonNode* character = ValueMember(object, "ch", G_TYPE_INT64);
  const auto pressed = BoolMember(object, "down");
  const auto ctrl = BoolMember(object, "ctrl");
  const auto shift = BoolMember(object, "shift");
  const auto alt = BoolMember(object, "alt");
  if (json_object_get_size(object) != 6 || !character || !pressed || !ctrl || !shift || !alt) return std::nullopt;
  const gint64 code = json_node_get_int(character);
  if (code < 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return KeyReport{*pressed, static_cast<char32_t>(code), *ctrl, *shift, *alt};
}

// The bridge of one frame over the binding `binding_name`; evaluates to
// its natives.
std::string BridgeOver(const std::string& binding_name) {
  return std::string(kPageBridgeScript) + "(" + StringLiteral(binding_name) + ", " +
         std::to_string(kMaxPayloadBytes / 3) + ")";
}

}  // namespace

std::string NewBindingName() {
  return "bridge_" + RandomToken();
}

std::string BuildPrelude(const std::string& binding_name, const std::string& custom_category) {
  return std::string("{const ") + kNativesName + " = " + BridgeOver(binding_name) + ";\nif (" + kNativesName + ") " +
         BindNativesFrom(BuildQuorWindowSource(custom_category), kNativesName) + "}";
}

std::string BuildBridgeWithoutPageObject(const std::string& binding_name) {
  return BridgeOver(binding_name) + ";";
}

std::optional<BridgeEvent> ParseBridgePayload(std::string_view json) {
  if (json.empty() || json.size() > kMaxPayloadBytes ||
      static_cast<std::size_t>(std::count_if(json.begin(), json.end(), [](char c) { return c == '[' || c == '{'; })) >
          kMaxOpeningBrackets)
    return std::nullopt;
  g_autoptr(JsonParser) parser = json_parser_new_immutable();
  if (!json_parser_load_from_data(parser, json.data(), static_cast<gssize>(json.size()), nullptr)) return std::nullopt;
  JsonNode* root = json_parser_get_root(parser);
  if (!root || !JSON_NODE_HOLDS_OBJECT(root)) return std::nullopt;
  JsonObject* object = json_node_get_object(root);
  const auto kind = StringOf(json_object_get_member(object, "t"));
  if (kind == "call") return CallOf(object);
  if (kind == "key") return KeyOf(object);
  if (kind == "menu" && json_object_get_size(object) == 1) return ContextMenuReport{};
  return std::nullopt;
}

std::vector<std::string> HelperLogLines(const NativeCall& call) {
  std::vector<std::string> lines{"execute function: " + call.function};
  if (call.function == messages::UpdateClient::kName) lines.push_back("updateCliet");
  if (call.function == messages::ListenCloseEvent::kName && call.message)
    lines.push_back("send message to browser process");
  return lines;
}
