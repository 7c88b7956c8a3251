#include "engine/chromium/chromium_engine.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <chrono>
#include <iostream>
#include <variant>

#include "client/simple_handler.h"
#include "engine/chromium/app_popups.h"
#include "engine/chromium/chromium_page.h"
#include "engine/chromium/devtools_front_end.h"
#include "engine/chromium/net_error_names.h"
#include "engine/chromium/page_bridge.h"
#include "engine/chromium/session_cookie_jar.h"
#include "util/child_process.h"
#include "util/log.h"

namespace {

// Targets of one type (pages, or their frames); workers and the rest stay
// unattached.
JsonValue AutoAttach(const char* type) {
  return JsonObjectOf({{"autoAttach", true},
                       {"waitForDebuggerOnStart", true},
                       {"flatten", true},
                       {"filter", JsonArrayOf({JsonObjectOf({{"type", type}})})}});
}

// Chromium's lock of a profile names the holder, "HOST-PID". Another client
// of this user, running without a session bus, may hold it; a second
// browser on the profile would hand its windows over to that one.
bool ProfileInUse(const std::string& profile_directory) {
  char target[256];
  const ssize_t length = readlink((profile_directory + "/SingletonLock").c_str(), target, sizeof target - 1);
  if (length <= 0) return false;
  const std::string holder(target, static_cast<std::size_t>(length));
  const auto dash = holder.rfind('-');
  if (dash == std::string::npos) return false;
  const long pid = std::strtol(holder.c_str() + dash + 1, nullptr, 10);
  return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

void AskToQuit() {
  if (GApplication* application = g_application_get_default())
    g_action_group_activate_action(G_ACTION_GROUP(application), "quit", nullptr);
}

}  // namespace

ChromiumEngine::ChromiumEngine(ChromiumEngineSettings settings)
    : settings_(std::move(settings)),
      binding_name_(NewBindingName()),
      prelude_(BuildPrelude(binding_name_, "0") + kAppPopupsScript) {
  // The browser starts with its first window while the client starts.
  Launch();
}

ChromiumEngine::~ChromiumEngine() {
  if (window_state_timer_) g_source_remove(window_state_timer_);
  if (cookie_timer_) g_source_remove(cookie_timer_);
  // Once its last window has gone Chromium has dropped the session
  // cookies: they are read out only while a window is left.
  const bool windows_left = !pages_.empty();
  for (auto& [id, page] : pages_) page->Forget();
  if (connection_ && connection_->IsOpen()) {
    if (windows_left) SaveSessionCookies(true);
    connection_->Call("", "Browser.close");
  }
  connection_.reset();
  if (pid_ > 0) TerminateProcess(pid_);
}

void ChromiumEngine::Launch() {
  // The browser of a client that has just ended may still be ending.
  for (int waited = 0; waited < 30 && ProfileInUse(settings_.launch.profile_directory); ++waited) g_usleep(100000);
  if (ProfileInUse(settings_.launch.profile_directory)) {
    settings_.launch.profile_directory += "-" + std::to_string(getpid());
    LogLine("chromium: the profile is in use by another client; this one runs on %s",
            settings_.launch.profile_directory.c_str());
  }
  const ChromiumProcess process = LaunchChromium(ChromiumCommandLine(settings_.launch, kBlankPage), settings_.launch.profile_directory);
  if (process.pid <= 0) return;
  pid_ = process.pid;
  connection_ = std::make_unique<DevToolsConnection>(process.to_browser, process.from_browser,
                                                     [this] { OnBrowserGone(); });
  connection_->SetEventHandler([this](const std::string& session, const std::string& method, JsonObject* params) {
    OnEvent(session, method, params);
  });
  connection_->Call("", "Target.setDiscoverTargets", JsonObjectOf({{"discover", true}}));
  // Chromium tells nobody when the user minimises or restores a window:
  // the states are looked at every second.
  window_state_timer_ = g_timeout_add_seconds(1, RefreshWindowStates, this);
  RestoreSessionCookies();
  connection_->Call("", "Target.setAutoAttach", AutoAttach("page"));
  connection_->Call("", "Browser.setDownloadBehavior", JsonObjectOf({{"behavior", "deny"}, {"eventsEnabled", true}}));
  if (settings_.grant_user_media)
    connection_->Call("", "Browser.grantPermissions",
                      JsonObjectOf({{"permissions", JsonStringArrayOf({"audioCapture", "videoCapture"})}}));
}

void ChromiumEngine::CreateBrowser(SimpleHandler* client, const std::string& url) {
  client_ = client;
  if (!connection_) {
    LogLine("chromium: no browser, nothing to show");
    if (GApplication* application = g_application_get_default()) g_application_quit(application);
    return;
  }
  if (TakeForStartWindow(url)) return;
  waiting_addresses_.push_back(url);
  // Until the browser answers window requests, they wait (OpenPage).
  if (browser_ready_) RequestWindow();
}

bool ChromiumEngine::TakeForStartWindow(const std::string& url) {
  if (start_window_done_) return false;
  if (!start_window_asked_) {
    start_window_asked_ = true;
    start_window_address_ = url;
    ShowStartWindowWhenPlaced();
    return true;
  }
  // A blank start window not yet shown takes the address, as a blank start
  // window on screen would.
  if (!start_window_address_.empty() || url.empty()) return false;
  start_window_address_ = url;
  return true;
}

void ChromiumEngine::ShowStartWindowWhenPlaced() {
  if (!start_window_asked_ || !start_window_ || !start_window_->window_id()) return;
  start_window_done_ = true;
  ShowPage(std::exchange(start_window_, nullptr), start_window_address_);
}

void ChromiumEngine::ShowPage(const std::shared_ptr<ChromiumPage>& page, const std::string& address) {
  if (!client_ || !pages_.count(page->target_id())) return;
  client_->OnAfterCreated(page);
  if (!page->title().empty()) client_->OnTitleChange(page, page->title());
  if (address.empty()) return;
  AfterSessionCookies([page, address] { page->LoadUrl(address); });
}

// The running browser opens the window; the process asking for it ends at
// once. The address follows once the window is there, so it never shows on
// a command line.
void ChromiumEngine::RequestWindow() {
  std::vector<std::string> request{"/usr/bin/env", "CHROME_CONFIG_HOME=" + settings_.launch.profile_directory};
  for (auto& argument : ChromiumWindowRequest(settings_.launch, kBlankPage)) request.push_back(std::move(argument));
  RunAndWaitAtMost(request, std::chrono::milliseconds(0));
}

void ChromiumEngine::OnEvent(const std::string& session, const std::string& method, JsonObject* params) {
  if (devtools_ && devtools_->OnEvent(session, method, params)) return;
  if (method == "Target.attachedToTarget") return OnAttached(session, params);
  if (method == "Target.detachedFromTarget") {
    if (session.empty()) return OnDetached(params);
    frame_sessions_.erase(StringMember(params, "sessionId"));
    return;
  }
  if (method == "Target.targetInfoChanged") {
    JsonObject* info = ObjectMember(params, "targetInfo");
    if (const auto page = PageOfTarget(StringMember(info, "targetId"))) {
      page->NoteAddress(StringMember(info, "url"));
      if (page->NoteTitle(StringMember(info, "title")) && client_) client_->OnTitleChange(page, page->title());
    }
    return;
  }
  if (method == "Browser.downloadWillBegin") {
    LogLine("download cancelled: %s", StringMember(params, "url").c_str());
    return;
  }

  const auto page = PageOfSession(session);
  if (!page || !client_) return;
  if (method == "Runtime.bindingCalled") {
    if (StringMember(params, "name") == binding_name_) OnBindingCalled(page, params);
  } else if (method == "Runtime.executionContextCreated") {
    if (BoolMember(ObjectMember(ObjectMember(params, "context"), "auxData"), "isDefault"))
      std::cout << "OnContextCreated. pointer:" << static_cast<const void*>(page.get()) << std::endl;
  } else if (method == "Network.requestWillBeSent") {
    if (StringMember(params, "type") == "Document" && StringMember(params, "frameId") == page->target_id())
      page->NoteDocumentRequest(StringMember(params, "requestId"));
  } else if (method == "Network.loadingFailed") {
    if (StringMember(params, "requestId") == page->document_request())
      failed_documents_[page->target_id()] = StringMember(params, "errorText", "net::ERR_FAILED");
  } else if (method == "Page.frameNavigated") {
    JsonObject* frame = ObjectMember(params, "frame");
    if (json_object_has_member(frame, "parentId")) return;
    page->NoteRendererGone(false);
    page->NoteAddress(StringMember(frame, "url"));
    const std::string failed_url = StringMember(frame, "unreachableUrl");
    if (failed_url.empty()) return;
    // Chromium has committed its error page: the client shows its own.
    const auto failure = failed_documents_.find(page->target_id());
    const std::string error = failure == failed_documents_.end() ? "net::ERR_FAILED" : failure->second;
    if (failure != failed_documents_.end()) failed_documents_.erase(failure);
    client_->OnLoadError(page, NetErrorCodeOf(error), error, failed_url);
  } else if (method == "Inspector.targetCrashed") {
    page->NoteRendererGone(true);
    client_->OnRenderProcessTerminated(page, RenderProcessEnd::kCrashed, page->address());
  } else if (method == "Fetch.authRequired") {
    // No credentials are offered and none asked for: the page gets the
    // server's answer to the unauthenticated request.
    connection_->Call(session, "Fetch.continueWithAuth",
                      JsonObjectOf({{"requestId", StringMember(params, "requestId")},
                                    {"authChallengeResponse", JsonObjectOf({{"response", "CancelAuth"}})}}));
  } else if (method == "Fetch.requestPaused") {
    connection_->Call(session, "Fetch.continueRequest", JsonObjectOf({{"requestId", StringMember(params, "requestId")}}));
  }
}

void ChromiumEngine::OnAttached(const std::string& parent_session, JsonObject* params) {
  const std::string session = StringMember(params, "sessionId");
  JsonObject* info = ObjectMember(params, "targetInfo");
  const std::string type = StringMember(info, "type");
  if (type == "page" && parent_session.empty()) {
    const bool tools = IsDevToolsAddress(StringMember(info, "url"));
    // A page opened by another shares its process, as under WebKitGTK.
    if (!tools && StringMember(info, "openerId").empty())
      std::cout << "render process start" << std::endl << "OnWebKitInitialized" << std::endl;
    if (!tools) PrepareSession(session, true);
    OpenPage(session, info);
    connection_->Call(session, "Runtime.runIfWaitingForDebugger");
    return;
  }
  if (type == "iframe") {
    const auto owner = frame_sessions_.find(parent_session);
    if (owner != frame_sessions_.end()) {
      frame_sessions_[session] = owner->second;
      PrepareSession(session, false);
    }
  }
  connection_->Call(session, "Runtime.runIfWaitingForDebugger");
}

// Every frame's session, before the frame runs a script: the hidden
// binding and the prelude that takes it, then the events the client needs.
void ChromiumEngine::PrepareSession(const std::string& session, bool top_level) {
  connection_->Call(session, "Runtime.addBinding", JsonObjectOf({{"name", binding_name_}}));
  connection_->Call(session, "Page.addScriptToEvaluateOnNewDocument",
                    JsonObjectOf({{"source", prelude_}, {"runImmediately", true}}));
  connection_->Call(session, "Page.enable");
  connection_->Call(session, "Runtime.enable");
  connection_->Call(session, "Target.setAutoAttach", AutoAttach("iframe"));
  if (!top_level) return;
  connection_->Call(session, "Network.enable");
  connection_->Call(session, "Inspector.enable");
  // Chromium asks for credentials only of requests it holds for us: every
  // request is held, and let go at once, so that every challenge comes here.
  connection_->Call(session, "Fetch.enable",
                    JsonObjectOf({{"handleAuthRequests", true},
                                  {"patterns", JsonArrayOf({JsonObjectOf({{"urlPattern", "*"}})})}}));
}

void ChromiumEngine::OpenPage(const std::string& session, JsonObject* info) {
  const std::string target_id = StringMember(info, "targetId");
  const std::string url = StringMember(info, "url");
  const bool tools = IsDevToolsAddress(url);
  auto page = std::make_shared<ChromiumPage>(*this, target_id, session, tools);
  page->NoteAddress(url);
  page->NoteTitle(StringMember(info, "title"));
  pages_[target_id] = page;
  frame_sessions_[session] = target_id;
  if (tools && devtools_) devtools_->OnToolsWindow(target_id, session, url, page);

  // A blank window that nobody opened is the browser's first, or one the
  // client asked for.
  std::string address;
  const bool unopened_blank = !tools && url == kBlankPage && !json_object_has_member(info, "openerId");
  if (unopened_blank && !start_window_done_ && !start_window_) {
    start_window_ = page;
    // Its address, when known by now, replaces the blank page before that
    // has even loaded.
    if (start_window_asked_ && cookies_restored_ && !start_window_address_.empty())
      page->LoadUrl(std::exchange(start_window_address_, std::string()));
  } else if (unopened_blank && !waiting_addresses_.empty()) {
    address = waiting_addresses_.front();
    waiting_addresses_.pop_front();
  }
  if (!browser_ready_ && !tools) {
    // The browser answers window requests from now on.
    browser_ready_ = true;
    for (std::size_t i = 0; i < waiting_addresses_.size(); ++i) RequestWindow();
  }
  connection_->Call("", "Browser.getWindowForTarget", JsonObjectOf({{"targetId", target_id}}),
                    [this, page, address](JsonObject* result, const std::string&) {
                      if (!pages_.count(page->target_id())) return;
                      page->NoteWindow(static_cast<int>(IntMember(result, "windowId")));
                      page->NoteMinimized(StringMember(ObjectMember(result, "bounds"), "windowState") == "minimized",
                                          page->state_generation());
                      if (page == start_window_)
                        ShowStartWindowWhenPlaced();
                      else
                        ShowPage(page, address);
                    });
}

void ChromiumEngine::OnDetached(JsonObject* params) {
  const auto found = pages_.find(StringMember(params, "targetId"));
  if (found == pages_.end() || found->second->session() != StringMember(params, "sessionId")) return;
  const auto page = found->second;
  pages_.erase(found);
  failed_documents_.erase(page->target_id());
  std::erase_if(frame_sessions_, [&](const auto& entry) { return entry.second == page->target_id(); });
  page->Forget();
  if (page == start_window_) {
    // Gone before the client had it: the client's window is asked for anew.
    start_window_.reset();
    start_window_done_ = true;
    if (!start_window_asked_) return;
    waiting_addresses_.push_back(start_window_address_);
    if (browser_ready_) RequestWindow();
    return;
  }
  if (!client_) return;
  client_->DoClose(page);
  client_->OnBeforeClose(page);
}

void ChromiumEngine::OnBrowserGone() {
  LogLine("chromium: the browser has ended");
  auto pages = std::move(pages_);
  pages_.clear();
  frame_sessions_.clear();
  for (auto& [id, page] : pages) {
    page->Forget();
    if (!client_) continue;
    client_->DoClose(page);
    client_->OnBeforeClose(page);
  }
  if (pages.empty())
    if (GApplication* application = g_application_get_default()) g_application_quit(application);
}

void ChromiumEngine::OnBindingCalled(const std::shared_ptr<ChromiumPage>& page, JsonObject* params) {
  const auto event = ParseBridgePayload(StringMember(params, "payload"));
  if (!event) return;
  if (const auto* call = std::get_if<NativeCall>(&*event)) {
    // The tools' window has no page object: nothing there calls natives.
    if (!page->IsPage()) return;
    for (const auto& line : HelperLogLines(*call)) std::cout << line << std::endl;
    if (call->message) client_->OnProcessMessageReceived(page, call->message->name, call->message->arguments);
  } else if (const auto* key = std::get_if<KeyReport>(&*event)) {
    client_->OnKeyEvent(page, KeyEvent{.pressed = key->pressed, .character = key->character});
    if (key->pressed && key->ctrl && !key->alt && (key->character == U'q' || key->character == U'Q')) AskToQuit();
  } else if (std::holds_alternative<ContextMenuReport>(*event)) {
    client_->OnBeforeContextMenu(page);
  }
}

std::shared_ptr<ChromiumPage> ChromiumEngine::PageOfSession(const std::string& session) const {
  const auto frame = frame_sessions_.find(session);
  return frame == frame_sessions_.end() ? nullptr : PageOfTarget(frame->second);
}

std::shared_ptr<ChromiumPage> ChromiumEngine::PageOfTarget(const std::string& target_id) const {
  const auto page = pages_.find(target_id);
  return page == pages_.end() ? nullptr : page->second;
}

gboolean ChromiumEngine::RefreshWindowStates(gpointer self) {
  auto* engine = static_cast<ChromiumEngine*>(self);
  for (const auto& [id, page] : engine->pages_) {
    if (!page->window_id()) continue;
    engine->connection_->Call("", "Browser.getWindowBounds", JsonObjectOf({{"windowId", page->window_id()}}),
                              [page, generation = page->state_generation()](JsonObject* result, const std::string&) {
                                if (result)
                                  page->NoteMinimized(
                                      StringMember(ObjectMember(result, "bounds"), "windowState") == "minimized",
                                      generation);
                              });
  }
  return G_SOURCE_CONTINUE;
}

void ChromiumEngine::ShowDevToolsOf(const std::shared_ptr<ChromiumPage>& page) {
  if (!devtools_)
    devtools_ = std::make_unique<DevToolsFrontEnds>(*connection_, binding_name_, [this](const std::string& url) {
      StartProcess(ChromiumWindowRequest(settings_.launch, url));
    });
  devtools_->Show(page->target_id());
}

void ChromiumEngine::RestoreSessionCookies() {
  JsonValue cookies;
  if (settings_.persist_session_cookies) cookies = session_cookie_jar::Load(settings_.launch.profile_directory);
  if (!cookies.get()) return NoteCookiesRestored();
  connection_->Call("", "Storage.setCookies", JsonObjectOf({{"cookies", std::move(cookies)}}),
                    [this](JsonObject*, const std::string& error) {
                      if (!error.empty()) LogLine("session cookies: not restored: %s", error.c_str());
                      NoteCookiesRestored();
                    });
}

void ChromiumEngine::NoteCookiesRestored() {
  cookies_restored_ = true;
  // Only now: what is looked at before would be stored over what is kept.
  if (settings_.persist_session_cookies) cookie_timer_ = g_timeout_add_seconds(2, OnCookieTimer, this);
  for (auto& then : std::exchange(after_cookies_, {})) then();
}

void ChromiumEngine::AfterSessionCookies(std::function<void()> then) {
  if (cookies_restored_)
    then();
  else
    after_cookies_.push_back(std::move(then));
}

gboolean ChromiumEngine::OnCookieTimer(gpointer self) {
  static_cast<ChromiumEngine*>(self)->SaveSessionCookies(false);
  return G_SOURCE_CONTINUE;
}

// Chromium says nothing when a cookie changes, and drops the session ones
// with its last window: they are looked at every two seconds, before a
// window is asked to close, and at tear-down while a window is left, where
// the loop no longer runs and the answer is waited for here, a few seconds
// at most.
void ChromiumEngine::SaveSessionCookies(bool wait) {
  if (!settings_.persist_session_cookies || !cookies_restored_ || !connection_) return;
  auto answered = std::make_shared<bool>(false);
  connection_->Call("", "Storage.getCookies", {},
                    [profile = settings_.launch.profile_directory, stored = stored_cookies_, answered](
                        JsonObject* result, const std::string& error) {
                      *answered = true;
                      if (!result) {
                        LogLine("session cookies: cannot get them from the browser: %s", error.c_str());
                        return;
                      }
                      std::string text = session_cookie_jar::Compose(result);
                      if (text == *stored) return;
                      session_cookie_jar::Store(profile, text);
                      *stored = std::move(text);
                    });
  if (!wait) return;
  const gint64 deadline = g_get_monotonic_time() + 3 * G_USEC_PER_SEC;
  while (!*answered && connection_->IsOpen() && g_get_monotonic_time() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  if (!*answered) LogLine("session cookies: not saved, the browser did not answer");
}
