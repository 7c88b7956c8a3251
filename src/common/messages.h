#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

// The page requests the web-process extension sends to the UI process. On
// the wire a message is its name and its fields as texts, in the order its
// `Fields()` lists them: under WebKitGTK a WebKitUserMessage with a GVariant
// tuple of strings (common/message_tuple.h). Nothing here needs GLib, so an
// engine that delivers name and texts some other way decodes them the same.
namespace veltrane::messages {

// The page's listenCloseEvent() and closeWindow(): sent without fields;
// the UI process takes no action on either.
struct ListenCloseEvent {
  static constexpr char kName[] = "listenCloseEvent";
  static constexpr auto Fields() { return std::tuple(); }
  bool operator==(const ListenCloseEvent&) const = default;
};

struct CloseWindow {
  static constexpr char kName[] = "closeWindow";
  static constexpr auto Fields() { return std::tuple(); }
  bool operator==(const CloseWindow&) const = default;
};

// The page's `updateaddr` and `setupaddr` options.
struct UpdateClient {
  static constexpr char kName[] = "updateClient";
  std::string updateAddress;
  std::string setupAddress;
  static constexpr auto Fields() { return std::tuple(&UpdateClient::updateAddress, &UpdateClient::setupAddress); }
  bool operator==(const UpdateClient&) const = default;
};

// The page's three arguments: the courseware archive's address, its file
// name, and the folder of the courseware cache it is unpacked into.
struct PreloadFile {
  static constexpr char kName[] = "preloadFile";
  std::string url;
  std::string fileName;
  std::string folder;
  static constexpr auto Fields() { return std::tuple(&PreloadFile::url, &PreloadFile::fileName, &PreloadFile::folder); }
  bool operator==(const PreloadFile&) const = default;
};

using Message = std::variant<ListenCloseEvent, CloseWindow, UpdateClient, PreloadFile>;

// What crosses between the processes.
struct Encoded {
  std::string name;
  std::vector<std::string> arguments;
  bool operator==(const Encoded&) const = default;
};

Encoded Encode(const Message& message);

// The message called `name`, its fields taken in order from `arguments`:
// fields beyond the list are empty and texts beyond the fields are ignored.
// Nullopt only when no message has that name (names match exactly).
std::optional<Message> Decode(std::string_view name, const std::vector<std::string>& arguments);

}  // namespace veltrane::messages
