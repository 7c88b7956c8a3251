/*
 * Takes the engine request out of the arguments and settles which browser engine runs. Every
 * request gets an engine: one that cannot be met falls back to WebKit with a reason in `why`.
 */
#include "shell/engine_choice.h"

#include <algorithm>

namespace {

constexpr char kSwitch[] = "--engine=";

}  // namespace

std::optional<std::string> TakeEngineSwitch(std::vector<std::string>& arguments) {
  const auto found = std::find_if(arguments.begin(), arguments.end(),
                                  [](const std::string& argument) { return argument.rfind(kSwitch, 0) == 0; });
  if (found == arguments.end()) return std::nullopt;
  // sizeof counts the closing NUL, hence the minus one: "--engine=auto" gives "auto". The name is
  // copied before erase() invalidates `found`.
  std::string name = found->substr(sizeof kSwitch - 1);
  arguments.erase(found);
  return name;
}

EngineChoice ChooseEngine(const std::string& requested, const EngineFacts& facts) {
  if (requested.empty() || requested == "webkit") return {};
  if (requested == "chromium") {
    if (facts.chromium_installed) return {.kind = EngineKind::kChromium, .why = {}};
    return {.why = "chromium is not installed"};
  }
  if (requested == "auto") {
    if (!facts.chromium_installed) return {.why = "auto: chromium is not installed"};
    // Asked only once Chromium is known to be installed, as the answer would not matter otherwise.
    // A null function counts as no peer connection and leads to Chromium.
    if (facts.webkit_has_peer_connection && facts.webkit_has_peer_connection()) return {};
    return {.kind = EngineKind::kChromium, .why = {}};
  }
  return {.why = "unknown engine \"" + requested + "\""};
}

const char* EngineName(EngineKind kind) { return kind == EngineKind::kChromium ? "chromium" : "webkit"; }
