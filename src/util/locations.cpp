/*
 * Builds paths and the courseware server's command line as plain strings, without checking that
 * anything exists. Bundle paths are derived from the running executable, user paths from GLib's
 * data directory, so the bundle can be moved as a whole. Nothing is cached: each call works its
 * path out again.
 */
#include "util/locations.h"

#include <glib.h>
#include <unistd.h>

#include <climits>

namespace locations {

namespace {

// Shared by CoursewareAddress and CoursewareServerCommand, so the address and the port the server
// is told to use cannot drift apart.
constexpr int kCoursewarePort = 35217;

}  // namespace

std::string ExecutableDirectory() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::string();
    // readlink cuts a long path without an error and adds no terminator. A length equal to the
    // buffer's may therefore be a cut path: only a shorter one is taken, else the buffer doubles
    // and the link is read again.
    if (static_cast<size_t>(length) < buffer.size()) {
      std::string path(buffer.data(), static_cast<size_t>(length));
      const auto slash = path.rfind('/');
      return slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string BundleFile(const std::string& relative) { return ExecutableDirectory() + "/../" + relative; }

std::string InfoIniFile() { return BundleFile("share/Info.ini"); }

std::string MainMenuFile() { return BundleFile("share/MainMenu.ui"); }

std::string WebExtensionsDirectory() { return BundleFile("lib/helper"); }

std::string PepperPluginFile() { return BundleFile("lib/libqvproxy.so"); }

std::string WebKitEngineModuleFile() { return BundleFile("lib/veltrane-engine-webkit.so"); }

std::string CoursewareServerFile() { return BundleFile(std::string("lib/") + kCoursewareServerName); }

std::string CoursewareAddress() { return "http://127.0.0.1:" + std::to_string(kCoursewarePort) + "/"; }

std::vector<std::string> CoursewareServerCommand(const std::string& coursewareDirectory) {
  return {CoursewareServerFile(), "-port=:" + std::to_string(kCoursewarePort), "-path=" + coursewareDirectory};
}

std::string UserDataDirectory() { return g_get_user_data_dir(); }

std::string DataDirectory() { return UserDataDirectory() + "/Peliora"; }

std::string EngineCacheDirectory() { return DataDirectory() + "/local-storage"; }

std::string CoursewareDirectory() { return DataDirectory() + "/courseware/"; }

}  // namespace locations
