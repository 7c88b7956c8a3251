#include "client/simple_handler.h"

bool SimpleHandler::OnProcessMessageReceived(WebKitWebView* /*browser*/, const std::string& /*name*/,
                                             const std::vector<std::string>& /*arguments*/) {
  return false;
}
