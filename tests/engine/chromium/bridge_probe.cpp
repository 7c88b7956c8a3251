// The C++ half of the page bridge for the script's tests in Chromium:
//   bridge_probe prelude NAME   prints the prelude for that binding name;
//   bridge_probe parse          reads one payload a line and prints for each
//                               what the engine takes from it, as JSON.
#include <json-glib/json-glib.h>

#include <iostream>
#include <string>

#include "engine/chromium/page_bridge.h"

namespace {

void AddEvent(JsonBuilder* builder, const BridgeEvent& event) {
  json_builder_begin_array(builder);
  if (const auto* call = std::get_if<NativeCall>(&event)) {
    json_builder_add_string_value(builder, "call");
    json_builder_add_string_value(builder, call->function.c_str());
    if (call->message) {
      json_builder_begin_array(builder);
      json_builder_add_string_value(builder, call->message->name.c_str());
      for (const auto& field : call->message->arguments) json_builder_add_string_value(builder, field.c_str());
      json_builder_end_array(builder);
    } else {
      json_builder_add_null_value(builder);
    }
  } else if (const auto* key = std::get_if<KeyReport>(&event)) {
    json_builder_add_string_value(builder, "key");
    json_builder_add_boolean_value(builder, key->pressed);
    json_builder_add_int_value(builder, key->character);
    json_builder_add_boolean_value(builder, key->ctrl);
    json_builder_add_boolean_value(builder, key->shift);
    json_builder_add_boolean_value(builder, key->alt);
  } else {
    json_builder_add_string_value(builder, "menu");
  }
  json_builder_end_array(builder);
}

std::string Described(const std::string& payload) {
  const auto event = ParseBridgePayload(payload);
  if (!event) return "null";
  g_autoptr(JsonBuilder) builder = json_builder_new();
  AddEvent(builder, *event);
  g_autoptr(JsonNode) root = json_builder_get_root(builder);
  g_autofree char* text = json_to_string(root, FALSE);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "prelude" && argc == 3) {
    std::cout << BuildPrelude(argv[2], "0");
    return 0;
  }
  if (command == "parse" && argc == 2) {
    for (std::string payload; std::getline(std::cin, payload);) std::cout << Described(payload) << "\n";
    return 0;
  }
  std::cerr << "usage: bridge_probe prelude NAME | bridge_probe parse\n";
  return 2;
}
