#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <glib.h>

// The renderer-to-browser messages. Both processes use these names and
// argument counts; on the wire a message is a WebKitUserMessage whose
// parameters are a GVariant tuple of strings ("(ss)" and so on).
namespace veltrane::messages {

inline constexpr char kListenCloseEvent[] = "listenCloseEvent";
inline constexpr char kCloseWindow[] = "closeWindow";
inline constexpr char kUpdateClient[] = "updateClient";
inline constexpr char kPreloadFile[] = "preloadFile";

// updateClient: 0 updateaddr, 1 setupaddr.
inline constexpr std::size_t kUpdateClientArgs = 2;
// preloadFile: 0 archive address, 1 file name, 2 folder.
inline constexpr std::size_t kPreloadFileArgs = 3;

// A floating GVariant tuple of the given strings.
GVariant* PackArguments(const std::vector<std::string>& args);

// The strings of a tuple of strings; an absent or malformed parameter
// gives an empty list, and non-string members give empty texts.
std::vector<std::string> UnpackArguments(GVariant* parameters);

// Entry `index`, or the empty text when the list is shorter.
std::string ArgumentAt(const std::vector<std::string>& args, std::size_t index);

}  // namespace veltrane::messages
