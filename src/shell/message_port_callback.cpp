/*
 * Both handled ids go through ShowLastWindow, whose argument means minimize: id 1 passes false, id
 * 0 true.
 */
#include "shell/message_port_callback.h"

#include "shell/app_instance.h"

std::optional<std::string> MessagePortCallBack(std::int32_t msgid) {
  if (!m_app) return std::nullopt;
  int result = 0;
  if (msgid == 1) {
    m_app->ShowLastWindow(false);
    result = 1;
  } else if (msgid == 0) {
    m_app->ShowLastWindow(true);
    result = 1;
  }
  return std::to_string(result);
}
