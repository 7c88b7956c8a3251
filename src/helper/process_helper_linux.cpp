// Entry of the web-process extension. WebKit loads it into every web process
// of Veltrane and passes the process type as initialization data.
#include <gmodule.h>
#include <webkit2/webkit-web-extension.h>

#include <iostream>

#include "helper/QuorRender.h"
#include "helper/process_type.h"

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* /*extension*/,
                                                                               const GVariant* user_data) {
  if (ProcessTypeOf(user_data) != veltrane::kRendererProcessType) return;
  std::cout << "render process start" << std::endl;
  // Lives as long as the process, like the pages it serves.
  auto* render = new QuorRender();
  render->Start();
}
