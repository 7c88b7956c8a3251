/*
 * Reads the two options in a single pass and stops at the first problem, returning an ArgsError
 * with its reason instead of ServerArgs. An empty optional means "not seen yet", which serves to
 * catch both repeated and missing options.
 */
#include "coursehost/server_args.h"

#include <optional>
#include <string_view>

namespace coursehost {

const char kUsage[] = "usage: coursehost-linux -port=:PORT -path=DIR";

namespace {

constexpr std::string_view kPortPrefix = "-port=:";
constexpr std::string_view kPathPrefix = "-path=";

std::optional<uint16_t> ParsePort(std::string_view text) {
  // Five digits keep `value` at 99999 or less, so the sum cannot overflow before the range check.
  // Leading zeros count: "00080" is port 80, but "000080" is refused.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

}  // namespace

std::variant<ServerArgs, ArgsError> ParseServerArgs(std::span<const char* const> args) {
  std::optional<uint16_t> port;
  std::optional<std::string> root;
  for (const char* raw : args) {
    std::string_view arg = raw;
    if (arg.starts_with(kPortPrefix)) {
      if (port) return ArgsError{"-port given twice"};
      port = ParsePort(arg.substr(kPortPrefix.size()));
      if (!port) return ArgsError{"bad port in \"" + std::string(arg) + "\" (expected -port=:1..65535)"};
    } else if (arg.starts_with(kPathPrefix)) {
      if (root) return ArgsError{"-path given twice"};
      root = std::string(arg.substr(kPathPrefix.size()));
      if (root->empty()) return ArgsError{"-path is empty"};
    } else {
      return ArgsError{"unknown argument \"" + std::string(arg) + "\""};
    }
  }
  // With both options missing, the port is the one reported.
  if (!port) return ArgsError{"missing -port=:PORT"};
  if (!root) return ArgsError{"missing -path=DIR"};
  return ServerArgs{*port, *root};
}

}  // namespace coursehost
