#include "engine/chromium/devtools_reach.h"

#include <algorithm>
#include <array>

namespace {

// The domains whose every command acts on the browser as a whole.
constexpr std::array<std::string_view, 5> kBrowserDomains{"Browser", "Cast", "Extensions", "PWA", "Tethering"};

}  // namespace

bool DevToolsReach::ReachesTarget(std::string_view target) const {
  return !target.empty() && (target == page || std::ranges::any_of(sessions, [&](const auto& attached) {
                               return attached.second == target;
                             }));
}

bool DevToolsReach::ReachesSession(std::string_view session) const {
  return sessions.contains(std::string(session));
}

bool WithinReach(const DevToolsCommand& command, const DevToolsReach& reach) {
  const auto dot = command.method.find('.');
  if (dot == std::string_view::npos) return true;  // no such command: the browser says so
  const std::string_view domain = command.method.substr(0, dot);
  const std::string_view name = command.method.substr(dot + 1);
  if (std::ranges::find(kBrowserDomains, domain) != kBrowserDomains.end()) return false;
  if (domain != "Target") return true;
  // The children of the page, or of what was reached, come by themselves.
  if (name == "setAutoAttach") return true;
  if (name == "getTargetInfo") return command.target.empty() || reach.ReachesTarget(command.target);
  if (name == "attachToTarget" || name == "autoAttachRelated") return reach.ReachesTarget(command.target);
  // A session is named by its id, or by its target's (deprecated).
  if (name == "detachFromTarget" || name == "sendMessageToTarget")
    return command.session.empty() ? reach.ReachesTarget(command.target) : reach.ReachesSession(command.session);
  return false;
}
