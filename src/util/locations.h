#pragma once

#include <string>
#include <vector>

// Where everything is: the bundle's files, relative to the running
// executable (bin/), the user's data folders, and the local courseware
// server with its address. The one place that spells these out; nothing
// is created here.
namespace locations {

// The running executable's directory, without a trailing "/"; empty when
// /proc/self/exe cannot be read.
std::string ExecutableDirectory();

// A file of the bundle, by its path below the bundle's root ("lib/...").
std::string BundleFile(const std::string& relative);

std::string InfoIniFile();             // share/Info.ini
std::string MainMenuFile();            // share/MainMenu.ui
std::string WebExtensionsDirectory();  // lib/helper
std::string PepperPluginFile();        // lib/libqvproxy.so
std::string WebKitEngineModuleFile();  // lib/veltrane-engine-webkit.so

// The local courseware server: its program, and the address at which it
// publishes the courseware folder.
constexpr char kCoursewareServerName[] = "coursehost-linux";
std::string CoursewareServerFile();  // lib/coursehost-linux
std::string CoursewareAddress();     // http://127.0.0.1:35217/, with the trailing "/"
// Its command line, serving `coursewareDirectory` at CoursewareAddress().
std::vector<std::string> CoursewareServerCommand(const std::string& coursewareDirectory);

// The user's data directory ($XDG_DATA_HOME, else ~/.local/share), our
// data folder in it ("Peliora"), and what lies in that.
std::string UserDataDirectory();
std::string DataDirectory();
std::string EngineCacheDirectory();  // local-storage
std::string CoursewareDirectory();   // courseware/, with the trailing "/"

}  // namespace locations
