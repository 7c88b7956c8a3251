#pragma once

#include <json-glib/json-glib.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/chromium/devtools_pipe.h"
#include "engine/chromium/json_value.h"

// The DevTools protocol over the pipe: commands with their replies, and
// events, for the browser itself (session "") and for each attached
// session (flattened). Everything happens on the main thread.
class DevToolsConnection {
 public:
  // The reply's `result`, or null with an error message when the command
  // failed, its session detached or the browser's end closed before its
  // reply. Replies still due when the connection is destroyed never come.
  using Reply = std::function<void(JsonObject* result, const std::string& error)>;
  // An event of `session` ("" for the browser).
  using EventHandler = std::function<void(const std::string& session, const std::string& method, JsonObject* params)>;

  DevToolsConnection(int to_browser, int from_browser, std::function<void()> on_closed);
  ~DevToolsConnection();

  void SetEventHandler(EventHandler handler) { on_event_ = std::move(handler); }

  // Sends `method` with `params` (an object; null for none) to `session`.
  // The reply comes later, never from inside this call.
  void Call(const std::string& session, const std::string& method, JsonValue params = {}, Reply reply = {});

  bool IsOpen() const { return pipe_.IsOpen(); }

 private:
  struct Pending {
    std::string session;
    Reply reply;
  };

  void OnMessage(const std::string& text);
  // Fails the replies still due from `session`, or from every session.
  void FailPendingReplies(const std::string& error, const std::optional<std::string>& session = std::nullopt);

  // Before the pipe, whose handlers hold on to it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::function<void()> on_closed_;
  DevToolsPipe pipe_;
  EventHandler on_event_;
  std::map<gint64, Pending> pending_;
  gint64 next_id_ = 1;
};
