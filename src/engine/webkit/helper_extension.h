#pragma once

#include <webkit2/webkit2.h>

// Every web process of `context` loads the helper extension from the bundle
// (lib/helper), told that it runs as a renderer.
void LoadHelperExtension(WebKitWebContext* context);
