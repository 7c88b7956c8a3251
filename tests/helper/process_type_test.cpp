/*
 * Checks that ProcessTypeOf returns the text of a string variant and an empty string for other
 * types or null, and that only the exact text counts as a renderer.
 */
#include <gtest/gtest.h>

#include "helper/process_type.h"

TEST(ProcessType, OnlyTheExactRendererStringIsARenderer) {
  struct Case {
    GVariant* data;
    const char* type;
    bool renderer;
  };
  // An object path also holds text, but its variant type differs from a string's, so it gives an
  // empty result.
  const Case cases[] = {
      {g_variant_new_string("renderer"), "renderer", true},
      {g_variant_new_string("Renderer"), "Renderer", false},
      {g_variant_new_string("RENDERER"), "RENDERER", false},
      {g_variant_new_string("renderer "), "renderer ", false},
      {g_variant_new_string(" renderer"), " renderer", false},
      {g_variant_new_string("rendere"), "rendere", false},
      {g_variant_new_string("gpu-process"), "gpu-process", false},
      {g_variant_new_string(""), "", false},
      {g_variant_new_object_path("/renderer"), "", false},
      {g_variant_new_int32(8), "", false},
      {g_variant_new("(s)", "renderer"), "", false},
      {nullptr, "", false},
  };
  for (const auto& c : cases) {
    // New variants are floating. Sinking takes ownership, and the autoptr releases it after each
    // row.
    g_autoptr(GVariant) data = c.data ? g_variant_ref_sink(c.data) : nullptr;
    const std::string type = ProcessTypeOf(data);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(type == veltrane::kRendererProcessType, c.renderer) << c.type;
  }
}
