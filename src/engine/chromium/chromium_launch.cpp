#include "engine/chromium/chromium_launch.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <glib.h>
#include <unistd.h>

#include <csignal>
#include <string_view>

#include "util/log.h"

extern char** environ;

namespace {

// What every process of the profile is started with, the first and the
// window requests alike, so that a request reaches the same browser.
std::vector<std::string> ProfileArguments(const ChromiumSettings& settings) {
  std::vector<std::string> argv{kChromiumProgram, "--user-data-dir=" + settings.profile_directory,
                                "--no-first-run", "--no-default-browser-check"};
  if (!settings.window_class.empty()) argv.push_back("--class=" + settings.window_class);
  // Without its sandbox (root) Chromium puts a warning bar over every
  // page, shifting it down; the client logs the fact once instead.
  if (!settings.sandbox) argv.insert(argv.end(), {"--no-sandbox", "--test-type"});
  return argv;
}

}  // namespace

std::vector<std::string> ChromiumCommandLine(const ChromiumSettings& settings, const std::string& url) {
  std::vector<std::string> argv = ProfileArguments(settings);
  argv.insert(argv.end(), {"--remote-debugging-pipe", "--start-maximized", "--hide-crash-restore-bubble",
                           "--noerrdialogs", "--password-store=basic", "--disable-session-crashed-bubble",
                           // Lessons play their media on their own, as under WebKitGTK.
                           "--autoplay-policy=no-user-gesture-required",
                           // The browser outlives its last window: the client ends it, after
                           // reading out the session cookies.
                           "--keep-alive-for-test"});
  if (!settings.locale.empty()) argv.push_back("--lang=" + settings.locale);
  if (!settings.accept_languages.empty()) argv.push_back("--accept-lang=" + settings.accept_languages);
  if (settings.grant_display_capture)
    argv.insert(argv.end(), {"--enable-usermedia-screen-capturing", "--auto-select-desktop-capture-source=Entire screen"});
  if (settings.fake_media) argv.insert(argv.end(), {"--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream"});
  argv.push_back("--app=" + url);
  return argv;
}

std::vector<std::string> ChromiumWindowRequest(const ChromiumSettings& settings, const std::string& url) {
  std::vector<std::string> argv = ProfileArguments(settings);
  argv.push_back("--app=" + url);
  return argv;
}

bool ChromiumSandboxAllowed() { return geteuid() != 0; }

namespace {

// The browser ends with the client, whatever ends the client.
void EndWithParent(gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }

// Chromium keeps some files (crash reports) in its configuration home
// whatever the profile: they go into the profile too, not the user's home.
std::vector<std::string> EnvironmentFor(const std::string& profile_directory) {
  std::vector<std::string> environment;
  for (char** variable = environ; *variable; ++variable)
    if (std::string_view(*variable).rfind("CHROME_CONFIG_HOME=", 0) != 0) environment.emplace_back(*variable);
  environment.push_back("CHROME_CONFIG_HOME=" + profile_directory);
  return environment;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChromiumProcess LaunchChromium(const std::vector<std::string>& argv, const std::string& profile_directory) {
  int commands[2];
  int replies[2];
  if (pipe2(commands, O_CLOEXEC) != 0) return {};
  if (pipe2(replies, O_CLOEXEC) != 0) {
    close(commands[0]);
    close(commands[1]);
    return {};
  }
  std::vector<std::string> arguments = argv;
  std::vector<char*> args = Pointers(arguments);
  std::vector<std::string> environment = EnvironmentFor(profile_directory);
  std::vector<char*> envp = Pointers(environment);
  const gint source_fds[] = {commands[0], replies[1]};
  const gint target_fds[] = {3, 4};
  GPid pid = 0;
  g_autoptr(GError) error = nullptr;
  const gboolean started = g_spawn_async_with_pipes_and_fds(
      nullptr, args.data(), envp.data(),
      static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDIN_FROM_DEV_NULL), EndWithParent, nullptr, -1, -1, -1, source_fds, target_fds, 2, &pid, nullptr, nullptr, nullptr, &error);
  close(commands[0]);
  close(replies[1]);
  if (!started) {
    LogLine("chromium: could not start %s: %s", argv.front().c_str(), error ? error->message : "unknown error");
    close(commands[1]);
    close(replies[0]);
    return {};
  }
  return {.pid = pid, .to_browser = commands[1], .from_browser = replies[0]};
}
