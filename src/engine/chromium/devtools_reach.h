#pragma once

#include <map>
#include <string>
#include <string_view>

// What the developer tools of one page have reached: the inspected page,
// through a session of its own, and the targets attached to through that
// session or through one of those (frames in other processes, workers).
struct DevToolsReach {
  std::string page;                               // the inspected page's target id
  std::map<std::string, std::string> sessions;  // each session attached through the tools' → its target id

  bool ReachesTarget(std::string_view target) const;
  bool ReachesSession(std::string_view session) const;
};

// What a command of a front end names besides its method.
struct DevToolsCommand {
  std::string_view method;
  std::string_view target;   // params.targetId; empty without
  std::string_view session;  // params.sessionId; empty without
};

// Whether the tools may send `command` on one of their sessions: it acts
// on the inspected page or on what the tools reached, and neither on the
// browser as a whole (its windows, permissions, downloads, extensions,
// ports, contexts) nor on any other target, whose list it does not ask for
// either. Anything else of the Target domain is refused too.
bool WithinReach(const DevToolsCommand& command, const DevToolsReach& reach);
