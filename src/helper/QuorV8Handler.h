#pragma once

#include <webkit2/webkit-web-extension.h>

#include <optional>
#include <string>
#include <vector>

#include "common/messages.h"
#include "helper/QuorConfig.h"

// Hands one floating user message to the browser process through `browser`.
using MessageSender = void (*)(WebKitWebPage* browser, WebKitUserMessage* message);

// Sends it to the page's view, expecting no reply.
void SendToBrowser(WebKitWebPage* browser, WebKitUserMessage* message);

// Runs the native functions behind `quor_window`'s wrappers. Each call sends
// at most one message, through the page of the calling context's QuorConfig.
class QuorV8Handler {
 public:
  explicit QuorV8Handler(MessageSender send = SendToBrowser) : send_(send) {}

  // True when handled. `result` is what the page's call yields when it is
  // set on a true return; otherwise the call yields undefined. Nothing here
  // throws into the page.
  bool Execute(const QuorConfig& config, const std::string& name, const std::vector<JSCValue*>& arguments,
               std::optional<int>& result) const;

 private:
  // False when the page is gone.
  bool SendToStoredBrowser(const QuorConfig& config, const veltrane::messages::Message& message) const;
  void Send(WebKitWebPage* browser, const veltrane::messages::Message& message) const;
  void UpdateClient(const QuorConfig& config, const std::vector<JSCValue*>& arguments) const;
  bool PreloadFile(const QuorConfig& config, const std::vector<JSCValue*>& arguments,
                   std::optional<int>& result) const;

  MessageSender send_;
};
