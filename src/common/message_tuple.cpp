/*
 * Converts between a list of strings and a GVariant tuple, one member per string.
 */
#include "common/message_tuple.h"

namespace veltrane::messages {

GVariant* PackArguments(const std::vector<std::string>& args) {
  if (args.empty()) return g_variant_new_tuple(nullptr, 0);
  std::vector<GVariant*> children;
  children.reserve(args.size());
  for (const auto& arg : args) children.push_back(g_variant_new_string(arg.c_str()));
  // The children are floating and the tuple takes them over, so they need no unref here.
  return g_variant_new_tuple(children.data(), children.size());
}

std::vector<std::string> UnpackArguments(GVariant* parameters) {
  std::vector<std::string> args;
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_TUPLE)) return args;
  const gsize count = g_variant_n_children(parameters);
  args.reserve(count);
  for (gsize i = 0; i < count; ++i) {
    // Each child comes back as a new reference, which g_autoptr drops at the end of the pass.
    g_autoptr(GVariant) child = g_variant_get_child_value(parameters, i);
    // A member of another type still takes up its place, so the strings after it keep their
    // positions.
    if (g_variant_is_of_type(child, G_VARIANT_TYPE_STRING))
      args.emplace_back(g_variant_get_string(child, nullptr));
    else
      args.emplace_back();
  }
  return args;
}

}  // namespace veltrane::messages
