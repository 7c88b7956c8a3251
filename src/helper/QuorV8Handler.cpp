/*
 * Turns a native call made by the page into a message for the browser process. Execute chooses the
 * message by the function's name, the helpers read the arguments and take a strong reference to
 * the page, and Send encodes the message and passes it to send_. When the page is gone, nothing is
 * sent.
 */
#include "helper/QuorV8Handler.h"

#include <iostream>

#include "common/message_tuple.h"

namespace messages = veltrane::messages;

namespace {

// The pointer is borrowed from the vector; null stands for an argument the page did not pass.
JSCValue* ArgumentAt(const std::vector<JSCValue*>& arguments, std::size_t index) {
  return index < arguments.size() ? arguments[index] : nullptr;
}

std::string TextOf(JSCValue* string_value) {
  g_autofree char* text = jsc_value_to_string(string_value);
  return text ? text : "";
}

// The argument's text when it is a string.
std::optional<std::string> StringArgument(const std::vector<JSCValue*>& arguments, std::size_t index) {
  JSCValue* argument = ArgumentAt(arguments, index);
  if (!argument || !jsc_value_is_string(argument)) return std::nullopt;
  return TextOf(argument);
}

// A property taken as a string: anything but a string, or a getter that
// throws, gives the empty text, and the exception stays here.
std::string StringProperty(JSCValue* object, const char* name) {
  g_autoptr(JSCValue) value = jsc_value_object_get_property(object, name);
  JSCContext* context = jsc_value_get_context(object);
  if (jsc_context_get_exception(context)) {
    jsc_context_clear_exception(context);
    return std::string();
  }
  return value && jsc_value_is_string(value) ? TextOf(value) : std::string();
}

}  // namespace

void SendToBrowser(WebKitWebPage* browser, WebKitUserMessage* message) {
  // Sending consumes the floating message.
  webkit_web_page_send_message_to_view(browser, message, nullptr, nullptr, nullptr);
}

// Only PreloadFile touches `result`; the other functions leave it as the caller passed it, empty
// from CallNative, so they yield undefined.
bool QuorV8Handler::Execute(const QuorConfig& config, const std::string& name,
                            const std::vector<JSCValue*>& arguments, std::optional<int>& result) const {
  std::cout << "execute function: " << name << std::endl;
  if (name == messages::ListenCloseEvent::kName) {
    if (SendToStoredBrowser(config, messages::ListenCloseEvent{}))
      std::cout << "send message to browser process" << std::endl;
    return true;
  }
  if (name == messages::CloseWindow::kName) {
    SendToStoredBrowser(config, messages::CloseWindow{});
    return true;
  }
  if (name == messages::UpdateClient::kName) {
    UpdateClient(config, arguments);
    return true;
  }
  if (name == messages::PreloadFile::kName) return PreloadFile(config, arguments, result);
  return false;
}

bool QuorV8Handler::SendToStoredBrowser(const QuorConfig& config, const messages::Message& message) const {
  // The strong reference keeps the page alive during the send and is dropped on return.
  g_autoptr(WebKitWebPage) browser = config.GetBrowserPointer();
  if (!browser) return false;
  Send(browser, message);
  return true;
}

void QuorV8Handler::Send(WebKitWebPage* browser, const messages::Message& message) const {
  const messages::Encoded encoded = messages::Encode(message);
  // The new message is floating, so whatever send_ points to has to take it over.
  send_(browser, webkit_user_message_new(encoded.name.c_str(), messages::PackArguments(encoded.arguments)));
}

void QuorV8Handler::UpdateClient(const QuorConfig& config, const std::vector<JSCValue*>& arguments) const {
  std::cout << "updateCliet" << std::endl;
  g_autoptr(WebKitWebPage) browser = config.GetBrowserPointer();
  if (!browser) return;
  JSCValue* options = ArgumentAt(arguments, 0);
  if (!options || !jsc_value_is_object(options)) return;
  // Properties that are missing or not strings become empty text, so a call with {} still sends a
  // message, with both addresses empty.
  Send(browser, messages::UpdateClient{.updateAddress = StringProperty(options, "updateaddr"),
                                       .setupAddress = StringProperty(options, "setupaddr")});
}

// The page's wrapper passes its three arguments on in their order.
bool QuorV8Handler::PreloadFile(const QuorConfig& config, const std::vector<JSCValue*>& arguments,
                                std::optional<int>& result) const {
  // Set before the checks so that a page already gone yields 0. Bad arguments leave 0 here too,
  // but their false return makes CallNative answer undefined.
  result = 0;
  const auto url = StringArgument(arguments, 0);
  const auto file_name = StringArgument(arguments, 1);
  const auto folder = StringArgument(arguments, 2);
  // Tests presence, not content: ("a", "b", "") passes, while ("a", "b", 3) is refused because
  // numbers are not converted.
  if (!url || !file_name || !folder) return false;
  g_autoptr(WebKitWebPage) browser = config.GetBrowserPointer();
  if (!browser) return true;
  Send(browser, messages::PreloadFile{.url = *url, .fileName = *file_name, .folder = *folder});
  // 1 means the message was handed over, not that the file has been fetched.
  result = 1;
  return true;
}
