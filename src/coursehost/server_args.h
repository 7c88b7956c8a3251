#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>

namespace coursehost {

struct ServerArgs {
  uint16_t port = 0;
  std::string root;  // as given, may end in "/"
};

struct ArgsError {
  std::string reason;
};

// The command line is "-port=:PORT -path=DIR" in either order; anything else
// is refused so that a typo never starts a server on the wrong directory.
std::variant<ServerArgs, ArgsError> ParseServerArgs(std::span<const char* const> args);

extern const char kUsage[];

}  // namespace coursehost
