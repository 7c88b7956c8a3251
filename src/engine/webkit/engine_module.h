#pragma once

#include <memory>
#include <string>

#include "client/browser.h"
#include "engine/webkit/web_profile_settings.h"

// What the WebKitGTK engine's module (lib/veltrane-engine-webkit.so) gives
// the client that loads it: its one exported symbol, kWebKitEngineSymbol,
// is a WebKitEngineModule.
struct WebKitEngineModule {
  std::unique_ptr<BrowserEngine> (*create_engine)(const WebProfileSettings& settings);
  // Whether this system's WebKitGTK gives pages RTCPeerConnection; the
  // answer is kept in `cache_file` (webrtc_probe.h).
  bool (*has_peer_connection)(const std::string& cache_file);
};

inline constexpr char kWebKitEngineSymbol[] = "veltrane_webkit_engine";
