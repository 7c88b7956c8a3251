/*
 * Reads the environment on each call; only the exact value "1" counts.
 */
#include "util/fake_media.h"

#include <glib.h>

#include <string_view>

bool FakeMediaAsked() {
  const char* value = g_getenv("VELTRANE_FAKE_MEDIA");
  return value && std::string_view(value) == "1";
}
