#pragma once

#include <optional>
#include <string>
#include <vector>

// Which browser engine runs the pages.
enum class EngineKind { kWebKit, kChromium };

// The value of the first "--engine=NAME" among the arguments, taken out of
// them: the application never sees it as a link. Nullopt when there is none.
std::optional<std::string> TakeEngineSwitch(std::vector<std::string>& arguments);

// What the client knows when it chooses.
struct EngineFacts {
  bool chromium_installed = false;
  // Asked only for "auto".
  bool (*webkit_has_peer_connection)() = nullptr;
};

struct EngineChoice {
  EngineKind kind = EngineKind::kWebKit;
  std::string why;  // empty, or why the request was not followed
};

// "webkit" (also for an empty request), "chromium", or "auto": Chromium
// when WebKitGTK lacks RTCPeerConnection and Chromium is installed. A
// Chromium that is not installed, or a name not among these, gives WebKitGTK.
EngineChoice ChooseEngine(const std::string& requested, const EngineFacts& facts);

// "webkit" or "chromium".
const char* EngineName(EngineKind kind);
