#pragma once

#include <map>
#include <string>
#include <vector>

// The switches and arguments the application object adds before the engine
// starts; the engine set-up reads them.
class CommandLine {
 public:
  void AppendSwitch(const std::string& name);
  void AppendSwitchWithValue(const std::string& name, const std::string& value);
  void AppendArgument(const std::string& argument);

  bool HasSwitch(const std::string& name) const;
  std::string GetSwitchValue(const std::string& name) const;
  const std::vector<std::string>& GetArguments() const { return arguments_; }
  // "--name", "--name=value" and the arguments, in the order they were added.
  const std::vector<std::string>& GetArgv() const { return argv_; }

 private:
  std::map<std::string, std::string> switches_;
  std::vector<std::string> arguments_;
  std::vector<std::string> argv_;
};
