#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/chromium/chromium_engine.h"
#include "engine/webkit/software_rendering.h"
#include "shell/app_instance.h"
#include "shell/command_line.h"
#include "shell/engine_choice.h"
#include "shell/engine_settings.h"
#include "shell/message_port_callback.h"
#include "shell/message_port_linux.h"
#include "shell/message_port_name.h"
#include "shell/simple_application_linux.h"
#include "shell/webkit_engine_loader.h"
#include "util/child_process.h"
#include "util/fake_media.h"
#include "util/language_choice.h"
#include "util/locations.h"
#include "util/log.h"
#include "util/main_thread.h"
#include "util/quor_lang.h"
#include "util/quor_util.h"

namespace {

// As GTK names the windows of this program, so both engines' windows share it.
constexpr char kWindowClass[] = "Veltrane";

void ChooseEngineLanguage(EngineSettings& settings) {
  const std::string preferred = PreferredLanguage();
  const LanguageChoice choice = ChooseLanguage(preferred);
  LogLine("%s,%s", choice.prefix.c_str(), preferred.c_str());
  settings.locale = choice.locale;
  settings.accept_language_list = choice.accept_language_list;
  initLanguage(choice.text_language);
}

// What the engine's profile takes from the start-up settings and switches.
WebProfileSettings ProfileSettingsFor(const EngineSettings& settings, const CommandLine& command_line) {
  return {.storage_directory = settings.cache_path,
          .persist_cookies = settings.persist_session_cookies,
          .accept_languages = settings.accept_language_list,
          .grant_user_media = command_line.HasSwitch("enable-media-stream"),
          .grant_display_capture = command_line.HasSwitch("enable-usermedia-screen-capture")};
}

ChromiumEngineSettings ChromiumSettingsFor(const EngineSettings& settings, const CommandLine& command_line) {
  const bool sandbox = ChromiumSandboxAllowed();
  if (!sandbox) LogLine("chromium: running as root, where Chromium refuses its sandbox: started without it");
  return {.launch = {.profile_directory = settings.cache_path + "/chromium",
                     .locale = settings.locale,
                     .accept_languages = settings.accept_language_list,
                     .grant_display_capture = command_line.HasSwitch("enable-usermedia-screen-capture"),
                     .fake_media = FakeMediaAsked(),
                     .sandbox = sandbox,
                     .window_class = kWindowClass},
          .grant_user_media = command_line.HasSwitch("enable-media-stream"),
          .persist_session_cookies = settings.persist_session_cookies};
}

// Only a run that asks for the engine by what it can do loads WebKitGTK to
// answer; without the module it is taken to have nothing.
bool WebKitHasPeerConnectionHere() {
  const WebKitEngineModule* webkit = LoadWebKitEngineModule();
  if (!webkit) return false;
  const std::string cache = locations::EngineCacheDirectory();
  g_mkdir_with_parents(cache.c_str(), 0700);
  return webkit->has_peer_connection(cache + "/webkit-webrtc");
}

// The engine of this run: the switch, else Info.ini's key, else WebKitGTK.
EngineKind ChooseEngineOfThisRun(const std::optional<std::string>& switch_value) {
  const std::string requested = switch_value ? *switch_value : getValue("engine");
  const EngineChoice choice =
      ChooseEngine(requested, {.chromium_installed = access(kChromiumProgram, X_OK) == 0,
                               .webkit_has_peer_connection = WebKitHasPeerConnectionHere});
  if (!choice.why.empty()) LogLine("engine: %s, using webkit", choice.why.c_str());
  LogLine("engine: %s", EngineName(choice.kind));
  return choice.kind;
}

// Null when the WebKitGTK engine's module cannot be loaded.
std::unique_ptr<BrowserEngine> MakeEngine(EngineKind kind, const EngineSettings& settings,
                                          const CommandLine& command_line) {
  if (kind == EngineKind::kChromium)
    return std::make_unique<ChromiumEngine>(ChromiumSettingsFor(settings, command_line));
  const WebKitEngineModule* webkit = LoadWebKitEngineModule();
  return webkit ? webkit->create_engine(ProfileSettingsFor(settings, command_line)) : nullptr;
}

}  // namespace

int main(int argc, char* argv[]) {
  MarkMainThread();
  PrepareWebKitEnvironment();

  std::vector<std::string> arguments(argv, argv + argc);
  const std::optional<std::string> engine_switch = TakeEngineSwitch(arguments);
  std::vector<char*> args;
  for (auto& argument : arguments) args.push_back(argument.data());
  args.push_back(nullptr);
  argc = static_cast<int>(arguments.size());
  argv = args.data();

  auto delegate = std::make_unique<SimpleAppDelegate>();
  auto application = std::make_unique<SimpleApplication>(delegate.get());

  std::unique_ptr<MessagePort> port;
  pid_t server_pid = -1;
  std::shared_ptr<SimpleApp> app;
  EngineSettings settings;
  CommandLine command_line;
  EngineKind engine_kind = EngineKind::kWebKit;
  std::unique_ptr<BrowserEngine> engine;

  // A second launch hands its links to the running instance and ends
  // there, before it touches the server, the directories or the port. The
  // primary instance starts all of them before GTK does, and Chromium with
  // them, which then starts while GTK does.
  const bool remote = application->RegisterIsRemote([&] {
    const std::string port_name = MessagePortName(getpid());
    LogLine("ProcessRunningMessagePortName:%s", port_name.c_str());
    // Without a port start-up goes on; nobody can reach this process then.
    port = MessagePort::Create(MessagePortPath(getpid()), MessagePortCallBack);

    settings.persist_session_cookies = true;
    settings.cache_path = locations::EngineCacheDirectory();
    ChooseEngineLanguage(settings);

    app = std::make_shared<SimpleApp>();
    m_app = app;
    app->OnBeforeCommandLineProcessing("", command_line);
    engine_kind = ChooseEngineOfThisRun(engine_switch);
    // WebKitGTK needs GTK.
    if (engine_kind == EngineKind::kChromium) engine = MakeEngine(engine_kind, settings, command_line);

    StopUserProcessesNamed(locations::kCoursewareServerName);
    const std::string courseware_dir = getCoursewareDir();
    if (access(locations::CoursewareServerFile().c_str(), F_OK) == 0)
      server_pid = StartProcess(locations::CoursewareServerCommand(courseware_dir));
  });
  if (remote) {
    application->ForwardToPrimary(argc, argv);
    return 0;
  }

  PostToMainThread([&delegate] { delegate->createApplication(); });
  if (!engine) engine = MakeEngine(engine_kind, settings, command_line);
  if (!engine) {
    if (server_pid > 0) TerminateProcess(server_pid);
    return 1;
  }
  PostToMainThread([app, engine = engine.get(), delegate = delegate.get()] {
    app->OnContextInitialized(*engine);
    delegate->clientDidStart();
  });

  application->Run(argc, argv);

  engine.reset();
  port.reset();
  // While the application lives, a quit signal cannot cut the server's stop.
  if (server_pid > 0) TerminateProcess(server_pid);
  application.reset();
  delegate.reset();
  app.reset();
  return 0;
}
