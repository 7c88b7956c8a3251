#include "engine/webkit/software_rendering.h"

#include <glob.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

bool ProbeSoftwareRendering() {
  const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  if (forced && *forced && std::string(forced) != "0") return true;
  glob_t nodes;
  bool usable = false;
  if (glob("/dev/dri/renderD*", 0, nullptr, &nodes) == 0) {
    for (size_t i = 0; i < nodes.gl_pathc && !usable; ++i)
      usable = access(nodes.gl_pathv[i], R_OK | W_OK) == 0;
  }
  globfree(&nodes);
  return !usable;
}

}  // namespace

bool RendersInSoftware() {
  static const bool software = ProbeSoftwareRendering();
  return software;
}

void PrepareWebKitEnvironment() {
  // Without GPU compositing the DMA-BUF renderer is never used, but probing
  // for it starts Mesa's software GL in this process: about a tenth of the
  // time to the first frame. A value the user set stays.
  if (RendersInSoftware()) setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}
