/*
 * Fills the table of functions through which the module's loader creates engines and probes for
 * peer connections.
 */
#include "engine/webkit/engine_module.h"

#include "engine/webkit/webkit_engine.h"
#include "engine/webkit/webrtc_probe.h"

namespace {

std::unique_ptr<BrowserEngine> CreateEngine(const WebProfileSettings& settings) {
  return std::make_unique<WebKitEngine>(settings);
}

}  // namespace

// Without extern, a const at namespace scope would have internal linkage and could not be looked
// up.
extern "C" __attribute__((visibility("default"))) const WebKitEngineModule veltrane_webkit_engine{
    .create_engine = CreateEngine, .has_peer_connection = WebKitHasPeerConnection};
