/*
 * Records each switch twice: in a map for lookup and as text in argv_, where repeats stay in
 * order.
 */
#include "shell/command_line.h"

void CommandLine::AppendSwitch(const std::string& name) {
  // Adds an empty value for a new name but keeps one set earlier.
  switches_[name];
  argv_.push_back("--" + name);
}

void CommandLine::AppendSwitchWithValue(const std::string& name, const std::string& value) {
  switches_[name] = value;
  argv_.push_back("--" + name + "=" + value);
}

void CommandLine::AppendArgument(const std::string& argument) {
  arguments_.push_back(argument);
  argv_.push_back(argument);
}

bool CommandLine::HasSwitch(const std::string& name) const { return switches_.count(name) != 0; }

std::string CommandLine::GetSwitchValue(const std::string& name) const {
  const auto it = switches_.find(name);
  // An absent switch and one without a value look alike here; HasSwitch tells them apart.
  return it == switches_.end() ? std::string() : it->second;
}
