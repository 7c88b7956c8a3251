#pragma once

#include <string>

// Whether this system's WebKitGTK gives pages RTCPeerConnection. The
// answer is asked of a hidden page once per WebKitGTK version and kept in
// `cache_file`; GTK must be usable (a display) the first time.
bool WebKitHasPeerConnection(const std::string& cache_file);
