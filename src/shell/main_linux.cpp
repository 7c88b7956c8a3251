#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/chromium/chromium_engine.h"
#include "engine/webkit/software_rendering.h"
#include "engine/webkit/webkit_engine.h"
#include "engine/webkit/webrtc_probe.h"
#include "shell/app_instance.h"
#include "shell/command_line.h"
#include "shell/engine_choice.h"
#include "shell/engine_settings.h"
#include "shell/message_port_callback.h"
#include "shell/message_port_linux.h"
#include "shell/message_port_name.h"
#include "shell/simple_application_linux.h"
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

bool WebKitHasPeerConnectionHere() {
  const std::string cache = locations::EngineCacheDirectory();
  g_mkdir_with_parents(cache.c_str(), 0700);
  return WebKitHasPeerConnection(cache + "/webkit-webrtc");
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

std::unique_ptr<BrowserEngine> MakeEngine(EngineKind kind, const EngineSettings& settings,
                                          const CommandLine& command_line) {
  if (kind == EngineKind::kChromium)
    return std::make_unique<ChromiumEngine>(ChromiumSettingsFor(settings, command_line));
  return std::make_unique<WebKitEngine>(ProfileSettingsFor(settings, command_line));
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

  // A second launch hands its links to the running instance and ends here,
  // before it touches the server, the directories or the port.
  auto delegate = std::make_unique<SimpleAppDelegate>();
  auto application = std::make_unique<SimpleApplication>(delegate.get());
  if (application->RegisterIsRemote()) {
    application->ForwardToPrimary(argc, argv);
    return 0;
  }

  const std::string port_name = MessagePortName(getpid());
  LogLine("ProcessRunningMessagePortName:%s", port_name.c_str());
  // Without a port start-up goes on; nobody can reach this process then.
  auto port = MessagePort::Create(MessagePortPath(getpid()), MessagePortCallBack);

  PostToMainThread([&delegate] { delegate->createApplication(); });

  EngineSettings settings;
  settings.persist_session_cookies = true;
  settings.cache_path = locations::EngineCacheDirectory();
  ChooseEngineLanguage(settings);

  StopUserProcessesNamed(locations::kCoursewareServerName);
  const std::string courseware_dir = getCoursewareDir();

  pid_t server_pid = -1;
  if (access(locations::CoursewareServerFile().c_str(), F_OK) == 0)
    server_pid = StartProcess(locations::CoursewareServerCommand(courseware_dir));

  auto app = std::make_shared<SimpleApp>();
  m_app = app;

  CommandLine command_line;
  app->OnBeforeCommandLineProcessing("", command_line);
  auto engine = MakeEngine(ChooseEngineOfThisRun(engine_switch), settings, command_line);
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
