/*
 * Joins a directory and a pid-based name into the socket path.
 */
#include "shell/message_port_name.h"

#include <glib.h>

#include <cstdlib>

std::string MessagePortName(pid_t pid) { return "com.peliora.app.port.server." + std::to_string(pid); }

std::string MessagePortDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An empty variable counts as unset; otherwise the path would begin at the root directory.
  return runtime && *runtime ? runtime : g_get_user_runtime_dir();
}

std::string MessagePortPath(pid_t pid) { return MessagePortDirectory() + "/" + MessagePortName(pid); }
