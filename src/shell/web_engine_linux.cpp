/*
 * Sets up the WebKitGTK context and view settings that go into the browser profile, and releases
 * them at the end. One cached probe for a usable GPU decides both the environment variable and the
 * acceleration policy, so the two always agree. The variable has to be set before WebKit starts,
 * so the environment step runs before InitializeWebEngine. No pointers are kept here: the profile
 * carries the references from set-up to ShutdownWebEngine.
 */
#include "shell/web_engine_linux.h"

#include <glob.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "client/browser_profile.h"
#include "common/process_type.h"
#include "util/quor_util.h"

namespace {

// An unset or empty LIBGL_ALWAYS_SOFTWARE, or "0", leaves the decision to the render nodes; "1"
// settles it at once. One node this user can both read and write is enough for GPU rendering,
// since a node without permission is of no use.
bool ProbeSoftwareRendering() {
  const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  if (forced && *forced && std::string(forced) != "0") return true;
  glob_t nodes;
  bool usable = false;
  if (glob("/dev/dri/renderD*", 0, nullptr, &nodes) == 0) {
    for (size_t i = 0; i < nodes.gl_pathc && !usable; ++i)
      usable = access(nodes.gl_pathv[i], R_OK | W_OK) == 0;
  }
  globfree(&nodes);
  return !usable;
}

// No usable render node, or Mesa told to use software: GL compositing would
// only cost time and memory. Probed once: the answer holds for the process.
bool RendersInSoftware() {
  static const bool software = ProbeSoftwareRendering();
  return software;
}

// Empty items are dropped and spaces are kept: "en-US,,de" gives "en-US" and "de".
std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> items;
  std::stringstream stream(list);
  for (std::string item; std::getline(stream, item, ',');) {
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

// Runs when WebKit is about to start a web process. The directory is derived from the executable's
// own place, so it does not depend on the working directory.
void OnInitializeWebExtensions(WebKitWebContext* context, gpointer) {
  const std::string directory = GetExeDir() + "/../lib/helper";
  webkit_web_context_set_web_extensions_directory(context, directory.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(context,
                                                                 g_variant_new_string(veltrane::kRendererProcessType));
}

}  // namespace

void PrepareWebEngineEnvironment() {
  // Without GPU compositing the DMA-BUF renderer is never used, but probing
  // for it starts Mesa's software GL in this process: about a tenth of the
  // time to the first frame. A value the user set stays.
  if (RendersInSoftware()) setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

void InitializeWebEngine(const EngineSettings& settings, const CommandLine& command_line) {
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", settings.cache_path.c_str(), "base-cache-directory",
      (settings.cache_path + "/cache").c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
  // The context holds its own reference to the data manager, so this one can go.
  g_object_unref(data_manager);
  g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(OnInitializeWebExtensions), nullptr);

  if (settings.persist_session_cookies) {
    WebKitCookieManager* cookies = webkit_web_context_get_cookie_manager(context);
    webkit_cookie_manager_set_persistent_storage(cookies, (settings.cache_path + "/cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  if (!settings.accept_language_list.empty()) {
    const auto languages = SplitList(settings.accept_language_list);
    std::vector<const char*> list;
    // The pointers borrow from the strings in languages, which must outlive the call below. WebKit
    // finds the end of the array by the null pointer.
    for (const auto& language : languages) list.push_back(language.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, list.data());
  }

  BrowserProfile profile;
  profile.context = context;
  profile.settings = webkit_settings_new();
  profile.grant_user_media = command_line.HasSwitch("enable-media-stream");
  profile.grant_display_capture = command_line.HasSwitch("enable-usermedia-screen-capture");
  // Streams are enabled in the engine by the same switch that grants them in the profile.
  webkit_settings_set_enable_media_stream(profile.settings, profile.grant_user_media);
  webkit_settings_set_enable_developer_extras(profile.settings, TRUE);
  if (RendersInSoftware())
    webkit_settings_set_hardware_acceleration_policy(profile.settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  SetBrowserProfile(profile);
}

void ShutdownWebEngine() {
  // The profile is replaced by an empty one after the release, so a second call finds null
  // pointers and does nothing.
  BrowserProfile profile = GetBrowserProfile();
  if (profile.settings) g_object_unref(profile.settings);
  if (profile.context) g_object_unref(profile.context);
  SetBrowserProfile(BrowserProfile{});
}
