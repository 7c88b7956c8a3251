/*
 * Tells a web context where the helper extension lies and which process type to pass it, each time
 * the context signals that it is about to start a web process.
 */
#include "engine/webkit/helper_extension.h"

#include <string>

#include "common/process_type.h"
#include "util/locations.h"

namespace {

void OnInitializeWebExtensions(WebKitWebContext* context, gpointer) {
  const std::string directory = locations::WebExtensionsDirectory();
  webkit_web_context_set_web_extensions_directory(context, directory.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(context,
                                                                 g_variant_new_string(veltrane::kRendererProcessType));
}

}  // namespace

void LoadHelperExtension(WebKitWebContext* context) {
  // Connect before the first web process starts, or that process runs without the extension.
  g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(OnInitializeWebExtensions), nullptr);
}
