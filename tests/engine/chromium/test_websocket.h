#pragma once

#include <libsoup/soup.h>

#include <deque>
#include <functional>
#include <string>

// Runs the main loop until `done`, for five seconds at most.
inline void SpinUntil(const std::function<bool()>& done) {
  bool late = false;
  const guint deadline = g_timeout_add_seconds(
      5,
      [](gpointer late) {
        *static_cast<bool*>(late) = true;
        return G_SOURCE_REMOVE;
      },
      &late);
  while (!done() && !late) g_main_context_iteration(nullptr, TRUE);
  if (!late) g_source_remove(deadline);
}

// A WebSocket client on the main loop, as a front end connects: to
// ws://ADDRESS, with its text messages kept in order.
class TestWebSocket {
 public:
  // Connects to `address` ("host:port/path") and waits for the outcome.
  explicit TestWebSocket(const std::string& address)
      : session_(soup_session_new()), message_(soup_message_new("GET", ("ws://" + address).c_str())) {
    soup_session_websocket_connect_async(session_, message_, "devtools://devtools", nullptr, G_PRIORITY_DEFAULT,
                                         nullptr, OnConnected, this);
    SpinUntil([this] { return answered_; });
  }
  ~TestWebSocket() {
    if (connection_) {
      g_signal_handlers_disconnect_by_data(connection_, this);
      g_object_unref(connection_);
    }
    g_object_unref(message_);
    g_object_unref(session_);
  }
  TestWebSocket(const TestWebSocket&) = delete;
  TestWebSocket& operator=(const TestWebSocket&) = delete;

  bool connected() const { return connection_ != nullptr; }
  // The handshake's HTTP status: 101 when it connected.
  guint status() const { return soup_message_get_status(message_); }

  void Send(const std::string& text) { soup_websocket_connection_send_text(connection_, text.c_str()); }
  // The next message, waited for; empty when none came.
  std::string Next() {
    SpinUntil([this] { return !messages_.empty(); });
    if (messages_.empty()) return "";
    std::string text = messages_.front();
    messages_.pop_front();
    return text;
  }
  bool HasMessage() const { return !messages_.empty(); }
  // Whether the server closed the connection, waited for.
  bool WaitClosed() {
    SpinUntil([this] { return closed_; });
    return closed_;
  }
  void Close() {
    soup_websocket_connection_close(connection_, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
    WaitClosed();
  }

 private:
  static void OnConnected(GObject* session, GAsyncResult* result, gpointer self) {
    auto* socket = static_cast<TestWebSocket*>(self);
    socket->answered_ = true;
    socket->connection_ = soup_session_websocket_connect_finish(SOUP_SESSION(session), result, nullptr);
    if (!socket->connection_) return;
    g_signal_connect(socket->connection_, "message", G_CALLBACK(OnMessage), self);
    g_signal_connect(socket->connection_, "closed", G_CALLBACK(OnClosed), self);
  }
  static void OnMessage(SoupWebsocketConnection*, gint, GBytes* message, gpointer self) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(message, &size));
    static_cast<TestWebSocket*>(self)->messages_.emplace_back(data, size);
  }
  static void OnClosed(SoupWebsocketConnection*, gpointer self) { static_cast<TestWebSocket*>(self)->closed_ = true; }

  SoupSession* session_;
  SoupMessage* message_;
  SoupWebsocketConnection* connection_ = nullptr;
  bool answered_ = false;
  bool closed_ = false;
  std::deque<std::string> messages_;
};
