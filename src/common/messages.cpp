/*
 * Translates typed messages to and from a name with a list of texts. Both directions walk the
 * member pointers from a kind's Fields(), so that one list fixes the wire order. A new kind needs
 * only its struct, with kName and Fields(), and a place in the Message variant.
 */
#include "common/messages.h"

#include <type_traits>

namespace veltrane::messages {

namespace {

template <class Kind>
std::vector<std::string> ArgumentsOf(const Kind& message) {
  return std::apply([&](auto... field) { return std::vector<std::string>{message.*field...}; }, Kind::Fields());
}

template <class Kind>
Kind FromArguments(const std::vector<std::string>& arguments) {
  Kind message;
  std::size_t index = 0;
  const auto take = [&](std::string& field) {
    if (index < arguments.size()) field = arguments[index];
    // Advances even past the end of the list: updateClient with one text fills updateAddress and
    // leaves setupAddress empty.
    ++index;
  };
  // The comma fold runs left to right, which the shared index relies on.
  std::apply([&](auto... field) { (take(message.*field), ...); }, Kind::Fields());
  return message;
}

// The type_identity argument is an empty tag from which Kinds is deduced. The fold compares the
// name with each kind's kName and leaves the result empty when none matches.
template <class... Kinds>
std::optional<Message> DecodeOneOf(std::string_view name, const std::vector<std::string>& arguments,
                                   std::type_identity<std::variant<Kinds...>>) {
  std::optional<Message> message;
  ((name == Kinds::kName ? void(message = FromArguments<Kinds>(arguments)) : void()), ...);
  return message;
}

}  // namespace

Encoded Encode(const Message& message) {
  return std::visit(
      [](const auto& kind) {
        return Encoded{std::remove_cvref_t<decltype(kind)>::kName, ArgumentsOf(kind)};
      },
      message);
}

std::optional<Message> Decode(std::string_view name, const std::vector<std::string>& arguments) {
  return DecodeOneOf(name, arguments, std::type_identity<Message>());
}

}  // namespace veltrane::messages
