#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Debian's Chromium, the program this engine drives.
inline constexpr char kChromiumProgram[] = "/usr/bin/chromium";

// How the one Chromium process of the client is started.
struct ChromiumSettings {
  std::string profile_directory;   // --user-data-dir
  std::string locale;              // --lang; empty: Chromium's default
  std::string accept_languages;    // comma-separated; empty: Chromium's default
  bool grant_display_capture = false;
  bool fake_media = false;         // fake camera and microphone, no prompts
  bool sandbox = true;             // false only where Chromium refuses it (root)
  std::string window_class;        // WM_CLASS of its windows
};

// The command line of the browser process, opening `url` in an app window.
std::vector<std::string> ChromiumCommandLine(const ChromiumSettings& settings, const std::string& url);

// The command line that asks the running browser of the same profile for
// one more app window on `url`; the process it starts hands over and ends.
std::vector<std::string> ChromiumWindowRequest(const ChromiumSettings& settings, const std::string& url);

// Chromium refuses to run its sandbox for root.
bool ChromiumSandboxAllowed();

// A started browser: its pid and our ends of the DevTools pipe.
struct ChromiumProcess {
  pid_t pid = -1;
  int to_browser = -1;
  int from_browser = -1;
};

// Starts the browser of the profile with the pipe on its fds 3 (commands)
// and 4 (replies and events); pid -1 when it could not start. It gets
// SIGTERM should the client end without ending it.
ChromiumProcess LaunchChromium(const std::vector<std::string>& argv, const std::string& profile_directory);
