#include "helper/QuorV8Handler.h"

#include <iostream>

#include "common/messages.h"
#include "helper/QuorConfig.h"

namespace messages = veltrane::messages;

namespace {

JSCValue* ArgumentAt(const std::vector<JSCValue*>& arguments, std::size_t index) {
  return index < arguments.size() ? arguments[index] : nullptr;
}

std::string TextOf(JSCValue* string_value) {
  char* text = jsc_value_to_string(string_value);
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

// A property taken as a string: anything but a string, or a getter that
// throws, gives the empty text, and the exception stays here.
std::string StringProperty(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  JSCContext* context = jsc_value_get_context(object);
  std::string text;
  if (jsc_context_get_exception(context))
    jsc_context_clear_exception(context);
  else if (value && jsc_value_is_string(value))
    text = TextOf(value);
  if (value) g_object_unref(value);
  return text;
}

}  // namespace

void SendToBrowser(WebKitWebPage* browser, const char* name, const std::vector<std::string>& arguments) {
  // The new message is floating: sending consumes it.
  webkit_web_page_send_message_to_view(
      browser, webkit_user_message_new(name, messages::PackArguments(arguments)), nullptr, nullptr, nullptr);
}

bool QuorV8Handler::Execute(const std::string& name, const std::vector<JSCValue*>& arguments,
                            std::optional<int>& result) const {
  std::cout << "execute function: " << name << std::endl;
  if (name == messages::kListenCloseEvent) {
    if (SendToStoredBrowser(messages::kListenCloseEvent)) std::cout << "send message to browser process" << std::endl;
    return true;
  }
  if (name == messages::kCloseWindow) {
    SendToStoredBrowser(messages::kCloseWindow);
    return true;
  }
  if (name == messages::kUpdateClient) {
    UpdateClient(arguments);
    return true;
  }
  if (name == messages::kPreloadFile) return PreloadFile(arguments, result);
  return false;
}

bool QuorV8Handler::SendToStoredBrowser(const char* name) const {
  g_autoptr(WebKitWebPage) browser = QuorConfig::GetBrowserPointer();
  if (!browser) return false;
  send_(browser, name, {});
  return true;
}

void QuorV8Handler::UpdateClient(const std::vector<JSCValue*>& arguments) const {
  std::cout << "updateCliet" << std::endl;
  g_autoptr(WebKitWebPage) browser = QuorConfig::GetBrowserPointer();
  if (!browser) return;
  JSCValue* options = ArgumentAt(arguments, 0);
  if (!options || !jsc_value_is_object(options)) return;
  send_(browser, messages::kUpdateClient,
        {StringProperty(options, "updateaddr"), StringProperty(options, "setupaddr")});
}

bool QuorV8Handler::PreloadFile(const std::vector<JSCValue*>& arguments, std::optional<int>& result) const {
  result = 0;
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < messages::kPreloadFileArgs; ++i) {
    JSCValue* argument = ArgumentAt(arguments, i);
    if (!argument || !jsc_value_is_string(argument)) return false;
    texts.push_back(TextOf(argument));
  }
  g_autoptr(WebKitWebPage) browser = QuorConfig::GetBrowserPointer();
  if (!browser) return true;
  send_(browser, messages::kPreloadFile, texts);
  result = 1;
  return true;
}
