/*
 * Reads the text of a string variant, testing for null and type first.
 */
#include "helper/process_type.h"

std::string ProcessTypeOf(const GVariant* user_data) {
  auto* data = const_cast<GVariant*>(user_data);
  if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE_STRING)) return std::string();
  return g_variant_get_string(data, nullptr);
}
