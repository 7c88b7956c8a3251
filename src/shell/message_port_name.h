#pragma once

#include <sys/types.h>

#include <string>

// The process message port is a Unix socket named after the process that
// serves it, in the user's runtime directory.

// "com.peliora.app.port.server.<pid>".
std::string MessagePortName(pid_t pid);

// $XDG_RUNTIME_DIR, else GLib's user runtime directory.
std::string MessagePortDirectory();

// The socket path of process `pid`'s port.
std::string MessagePortPath(pid_t pid);
