/*
 * Turns calls into numbered JSON messages on the pipe and matches what comes back to the callers.
 * Call files the reply handler under a fresh id; OnMessage takes it out again when a message
 * carries that id, and passes messages without one to the event handler. Handlers whose answer can
 * no longer come are failed through FailPendingReplies, on a detach or when the pipe closes.
 */
#include "engine/chromium/devtools_connection.h"

#include <vector>

#include "util/main_thread.h"

DevToolsConnection::DevToolsConnection(int to_browser, int from_browser, std::function<void()> on_closed)
    : on_closed_(std::move(on_closed)),
      pipe_(
          to_browser, from_browser, [this](std::string message) { OnMessage(message); },
          [this, alive = std::weak_ptr<bool>(alive_)] {
            // The destructor resets alive_ first, so a close reported during or after tear-down
            // stops here, before touching members.
            if (alive.expired()) return;
            FailPendingReplies("the browser's connection closed");
            if (on_closed_) on_closed_();
          }) {}

DevToolsConnection::~DevToolsConnection() {
  alive_.reset();
  on_event_ = nullptr;
  on_closed_ = nullptr;
  // Whoever still waits for a reply goes with the connection.
  pending_.clear();
}

void DevToolsConnection::Call(const std::string& session, const std::string& method, JsonValue params, Reply reply) {
  const gint64 id = next_id_++;
  JsonObject* message = json_object_new();
  json_object_set_int_member(message, "id", id);
  json_object_set_string_member(message, "method", method.c_str());
  if (params.get()) json_object_set_member(message, "params", params.release());
  if (!session.empty()) json_object_set_string_member(message, "sessionId", session.c_str());
  JsonNode* node = json_node_init_object(json_node_alloc(), message);
  // The node holds its own reference to the message, so ours is dropped here.
  json_object_unref(message);
  const std::string text = JsonText(node);
  json_node_unref(node);

  if (!pipe_.IsOpen()) {
    if (reply) PostToMainThread([reply] { reply(nullptr, "the browser's connection closed"); });
    return;
  }
  // Filed before sending, so that the answer finds its entry.
  if (reply) pending_.emplace(id, Pending{session, std::move(reply)});
  pipe_.Send(text);
}

void DevToolsConnection::OnMessage(const std::string& text) {
  // The parser owns the parsed tree: a handler that keeps `result` or `params` past its return
  // must copy it or take a reference.
  g_autoptr(JsonParser) parser = json_parser_new_immutable();
  if (!json_parser_load_from_data(parser, text.data(), static_cast<gssize>(text.size()), nullptr)) return;
  JsonNode* root = json_parser_get_root(parser);
  if (!root || !JSON_NODE_HOLDS_OBJECT(root)) return;
  JsonObject* message = json_node_get_object(root);

  if (json_object_has_member(message, "id")) {
    const auto found = pending_.find(IntMember(message, "id", -1));
    if (found == pending_.end()) return;
    const Reply reply = std::move(found->second.reply);
    // Erased before the handler runs, since the handler may issue further calls that change the
    // map.
    pending_.erase(found);
    if (JsonObject* error = ObjectMember(message, "error"))
      reply(nullptr, StringMember(error, "message", "the command failed"));
    else
      reply(ObjectMember(message, "result"), "");
    return;
  }
  const std::string method = StringMember(message, "method");
  if (method.empty()) return;
  JsonObject* params = ObjectMember(message, "params");
  // Chromium drops the commands a session still had when it detaches.
  if (method == "Target.detachedFromTarget") {
    const std::string detached = StringMember(params, "sessionId");
    // An empty id would match the browser's own commands, which are filed under session "".
    if (!detached.empty()) FailPendingReplies("the session detached", detached);
  }
  if (on_event_) on_event_(StringMember(message, "sessionId"), method, params);
}

void DevToolsConnection::FailPendingReplies(const std::string& error, const std::optional<std::string>& session) {
  std::vector<Reply> failed;
  for (auto entry = pending_.begin(); entry != pending_.end();) {
    // With entries 4 for "A" and 5 for "", a detach of "A" fails only 4; without a session both
    // fail.
    if (session && entry->second.session != *session) {
      ++entry;
      continue;
    }
    failed.push_back(std::move(entry->second.reply));
    entry = pending_.erase(entry);
  }
  for (auto& reply : failed) PostToMainThread([reply = std::move(reply), error] { reply(nullptr, error); });
}
