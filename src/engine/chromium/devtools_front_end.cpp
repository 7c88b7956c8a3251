#include "engine/chromium/devtools_front_end.h"

#include <utility>

#include "engine/chromium/devtools_connection.h"
#include "engine/chromium/devtools_reach.h"
#include "engine/chromium/devtools_socket.h"
#include "engine/chromium/page_bridge.h"
#include "util/log.h"

namespace {

// What a tools window shows until it is sent to its front end: blank, told
// apart from the blank page of a page window, and titled as the front end
// titles itself, not with its address.
constexpr char kWindowPage[] = "data:text/html;purpose=devtools,%3Ctitle%3EDevTools%3C/title%3E";
// Chromium's bundled front end for a page, connecting to the WebSocket at
// the address that follows.
constexpr char kFrontEndPage[] = "devtools://devtools/bundled/devtools_app.html?ws=";
// The protocol's code for a command that failed.
constexpr int kCommandFailed = -32000;

bool IsNumber(JsonNode* node) {
  if (!node || !JSON_NODE_HOLDS_VALUE(node)) return false;
  const GType type = json_node_get_value_type(node);
  return type == G_TYPE_INT64 || type == G_TYPE_DOUBLE;
}

}  // namespace

bool IsDevToolsAddress(const std::string& url) { return url.rfind("devtools://", 0) == 0 || url == kWindowPage; }

// How a front end's tools end.
enum class DevToolsFrontEnds::Ending {
  kPageGone,      // with the inspected page: its session has gone with it
  kWindowGone,    // the window closed
  kFrontEndGone,  // the socket closed, or the page could not be attached to
};

// One page's tools: its session for them, the sessions the front end has
// attached through it, the socket and the window.
class DevToolsFrontEnds::FrontEnd : public std::enable_shared_from_this<FrontEnd> {
 public:
  FrontEnd(DevToolsFrontEnds& owner, std::string page) : owner_(owner), page_(std::move(page)) { reach_.page = page_; }

  // Listens, then asks for the tools' own session of the page and, once it
  // is there, for the window.
  void Open() {
    socket_ = std::make_unique<DevToolsSocket>([this] { Bridge(); },
                                               [this](const std::string& text) { FromFrontEnd(text); },
                                               [this] { owner_.Close(page_, Ending::kFrontEndGone); });
    if (socket_->address().empty()) return owner_.Close(page_, Ending::kFrontEndGone);
    attaching_ = true;
    owner_.browser_.Call("", "Target.attachToTarget", JsonObjectOf({{"targetId", page_}, {"flatten", true}}),
                         [self = weak_from_this()](JsonObject* result, const std::string& error) {
                           if (const auto front_end = self.lock()) front_end->OnAttached(result, error);
                         });
  }

  bool Owns(const std::string& session) const {
    return !session.empty() && (session == session_ || reach_.ReachesSession(session));
  }

  // An event of one of its sessions, to the front end: those of the tools'
  // session without a session id, as on a connection of their own.
  void Relay(const std::string& session, const std::string& method, JsonObject* params) {
    JsonObject* message = json_object_new();
    json_object_set_string_member(message, "method", method.c_str());
    if (params) json_object_set_object_member(message, "params", json_object_ref(params));
    if (session != session_) json_object_set_string_member(message, "sessionId", session.c_str());
    Send(message);
    if (method == "Target.attachedToTarget")
      reach_.sessions[StringMember(params, "sessionId")] = StringMember(ObjectMember(params, "targetInfo"), "targetId");
    else if (method == "Target.detachedFromTarget")
      reach_.sessions.erase(StringMember(params, "sessionId"));
  }

  const std::string& session() const { return session_; }
  bool attaching() const { return attaching_; }
  void NoteSession(std::string session) { session_ = std::move(session); }
  const std::string& window_target() const { return window_target_; }
  const BrowserRef& window() const { return window_; }
  // Its window has come: `target`, with the engine's `window_session`.
  void ShowIn(std::string target, std::string window_session, BrowserRef window) {
    window_target_ = std::move(target);
    window_session_ = std::move(window_session);
    window_ = std::move(window);
    if (socket_)
      owner_.browser_.Call(window_session_, "Page.navigate", JsonObjectOf({{"url", kFrontEndPage + socket_->address()}}));
  }
  void CloseSocket() { socket_.reset(); }

 private:
  // Once the front end has connected its document runs, and gets the page
  // bridge without the page object, under the engine's binding: the engine
  // hears of the window's key presses as of a page's. (A script for new
  // documents, given before the navigation, does not reliably reach the
  // front end's document, which comes in a process of its own.)
  void Bridge() {
    if (window_session_.empty()) return;
    owner_.browser_.Call(window_session_, "Runtime.addBinding", JsonObjectOf({{"name", owner_.binding_name_}}));
    owner_.browser_.Call(window_session_, "Runtime.evaluate",
                         JsonObjectOf({{"expression", BuildBridgeWithoutPageObject(owner_.binding_name_)}}));
  }

  void OnAttached(JsonObject* result, const std::string& error) {
    attaching_ = false;
    const std::string session = StringMember(result, "sessionId");
    if (session.empty()) {
      LogLine("developer tools: the page cannot be inspected: %s", error.c_str());
      return owner_.Close(page_, Ending::kFrontEndGone);
    }
    session_ = session;
    owner_.waiting_for_window_.push_back(weak_from_this());
    owner_.open_window_(kWindowPage);
  }

  // A command of the front end, {id, method, params, sessionId}, to the
  // tools' session or to one attached through it, when it stays within
  // their reach; never to the browser.
  void FromFrontEnd(const std::string& text) {
    g_autoptr(JsonParser) parser = json_parser_new_immutable();
    if (!json_parser_load_from_data(parser, text.data(), static_cast<gssize>(text.size()), nullptr)) return;
    JsonNode* root = json_parser_get_root(parser);
    if (!root || !JSON_NODE_HOLDS_OBJECT(root)) return;
    JsonObject* command = json_node_get_object(root);
    JsonNode* id = json_object_get_member(command, "id");
    const std::string method = StringMember(command, "method");
    if (!IsNumber(id) || method.empty() || session_.empty()) return;
    std::string nested;
    if (json_object_has_member(command, "sessionId")) {
      nested = StringMember(command, "sessionId");
      if (!reach_.ReachesSession(nested))
        return Reply(JsonValue(json_node_copy(id)), nested, nullptr, "No session with given id");
    }
    JsonNode* params = json_object_get_member(command, "params");
    JsonObject* arguments = params && JSON_NODE_HOLDS_OBJECT(params) ? json_node_get_object(params) : nullptr;
    const std::string named_target = StringMember(arguments, "targetId");
    const std::string named_session = StringMember(arguments, "sessionId");
    if (!WithinReach({method, named_target, named_session}, reach_))
      return Reply(JsonValue(json_node_copy(id)), nested, nullptr, "'" + method + "' is beyond the inspected page");
    owner_.browser_.Call(nested.empty() ? session_ : nested, method,
                         arguments ? JsonValue(json_node_copy(params)) : JsonValue(),
                         [self = weak_from_this(), id = JsonValue(json_node_copy(id)), nested](
                             JsonObject* result, const std::string& error) {
                           if (const auto front_end = self.lock()) front_end->Reply(id, nested, result, error);
                         });
  }

  // The browser's reply, under the front end's own id.
  void Reply(const JsonValue& id, const std::string& nested, JsonObject* result, const std::string& error) {
    JsonObject* message = json_object_new();
    json_object_set_member(message, "id", json_node_copy(id.get()));
    if (result || error.empty()) {
      json_object_set_object_member(message, "result", result ? json_object_ref(result) : json_object_new());
    } else {
      JsonObject* failure = json_object_new();
      json_object_set_int_member(failure, "code", kCommandFailed);
      json_object_set_string_member(failure, "message", error.c_str());
      json_object_set_object_member(message, "error", failure);
    }
    if (!nested.empty()) json_object_set_string_member(message, "sessionId", nested.c_str());
    Send(message);
  }

  // Sends `message`, whose reference it takes.
  void Send(JsonObject* message) {
    JsonNode* node = json_node_init_object(json_node_alloc(), message);
    json_object_unref(message);
    if (socket_) socket_->Send(JsonText(node));
    json_node_unref(node);
  }

  DevToolsFrontEnds& owner_;
  std::string page_;
  std::string session_;  // the tools' session of the page; empty until attached
  bool attaching_ = false;
  DevToolsReach reach_;
  std::string window_target_;
  std::string window_session_;  // the engine's
  BrowserRef window_;
  std::unique_ptr<DevToolsSocket> socket_;
};

DevToolsFrontEnds::DevToolsFrontEnds(DevToolsConnection& browser, std::string binding_name, WindowOpener open_window)
    : browser_(browser), binding_name_(std::move(binding_name)), open_window_(std::move(open_window)) {}

DevToolsFrontEnds::~DevToolsFrontEnds() = default;

void DevToolsFrontEnds::Show(const std::string& page) {
  if (const auto found = front_ends_.find(page); found != front_ends_.end()) {
    if (const BrowserHandle window = found->second->window().lock()) window->Show();
    return;
  }
  const auto front_end = std::make_shared<FrontEnd>(*this, page);
  front_ends_[page] = front_end;
  front_end->Open();
}

void DevToolsFrontEnds::OnToolsWindow(const std::string& target, const std::string& session, const std::string& url,
                                      const BrowserRef& window) {
  if (url != kWindowPage) return;
  std::shared_ptr<FrontEnd> front_end;
  while (!front_end && !waiting_for_window_.empty()) {
    front_end = waiting_for_window_.front().lock();
    waiting_for_window_.pop_front();
  }
  if (!front_end) {
    if (const BrowserHandle unwanted = window.lock()) unwanted->Close(true);
    return;
  }
  front_end->ShowIn(target, session, window);
}

bool DevToolsFrontEnds::OnEvent(const std::string& session, const std::string& method, JsonObject* params) {
  if (session.empty()) return OnBrowserEvent(method, params);
  const auto owner = OwnerOf(session);
  if (!owner) return false;
  owner->Relay(session, method, params);
  return true;
}

bool DevToolsFrontEnds::OnBrowserEvent(const std::string& method, JsonObject* params) {
  if (method == "Target.attachedToTarget") {
    // The announcement of the session asked for, which may come before
    // the reply that names it.
    const auto found = front_ends_.find(StringMember(ObjectMember(params, "targetInfo"), "targetId"));
    if (found == front_ends_.end() || !found->second->attaching()) return false;
    found->second->NoteSession(StringMember(params, "sessionId"));
    return true;
  }
  if (method != "Target.detachedFromTarget") return false;
  const std::string session = StringMember(params, "sessionId");
  const std::string target = StringMember(params, "targetId");
  for (const auto& [page, front_end] : front_ends_) {
    if (!session.empty() && session == front_end->session()) {
      Close(page, Ending::kPageGone);
      return true;
    }
    if (!target.empty() && target == front_end->window_target()) {
      // The window's own end is the engine's to report.
      Close(page, Ending::kWindowGone);
      return false;
    }
  }
  return false;
}

std::shared_ptr<DevToolsFrontEnds::FrontEnd> DevToolsFrontEnds::OwnerOf(const std::string& session) const {
  for (const auto& [page, front_end] : front_ends_)
    if (front_end->Owns(session)) return front_end;
  return nullptr;
}

void DevToolsFrontEnds::Close(std::string page, Ending ending) {
  const auto found = front_ends_.find(page);
  if (found == front_ends_.end()) return;
  // Held to the end: this may run from its own socket's or reply's call.
  const std::shared_ptr<FrontEnd> front_end = found->second;
  front_ends_.erase(found);
  front_end->CloseSocket();
  if (ending != Ending::kPageGone && !front_end->session().empty())
    browser_.Call("", "Target.detachFromTarget", JsonObjectOf({{"sessionId", front_end->session()}}));
  if (ending != Ending::kWindowGone)
    if (const BrowserHandle window = front_end->window().lock()) window->Close(true);
}
