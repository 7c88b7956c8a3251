#pragma once

#include <libsoup/soup.h>

#include <functional>
#include <string>

#include "util/gobject_ref.h"

// The WebSocket through which one developer-tools front end talks to the
// client: on 127.0.0.1, on a port the system picks, at a path of 128
// random bits. It takes one connection, the first WebSocket handshake at
// exactly that path; every other request, and every request once that
// connection is taken, is refused with 404. Served on the main loop.
class DevToolsSocket {
 public:
  using MessageHandler = std::function<void(const std::string& text)>;

  // `on_connected` runs once the connection is there, `on_message` gets
  // each of its text messages, and `on_closed` runs once, from the loop,
  // when it has ended.
  DevToolsSocket(std::function<void()> on_connected, MessageHandler on_message, std::function<void()> on_closed);
  // Stops listening and drops the connection; reports nothing more.
  ~DevToolsSocket();
  DevToolsSocket(const DevToolsSocket&) = delete;
  DevToolsSocket& operator=(const DevToolsSocket&) = delete;

  // "127.0.0.1:PORT/PATH", what the front end's ws= parameter takes; empty
  // when no port could be had.
  const std::string& address() const { return address_; }

  // Sends a text message on the connection; without one it is dropped.
  void Send(const std::string& text);

 private:
  static void OnRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self);
  static void OnConnection(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* connection,
                           gpointer self);
  static void OnMessage(SoupWebsocketConnection*, gint type, GBytes* message, gpointer self);
  static void OnClosed(SoupWebsocketConnection*, gpointer self);

  std::function<void()> on_connected_;
  MessageHandler on_message_;
  std::function<void()> on_closed_;
  std::string path_;
  std::string address_;
  bool taken_ = false;
  GObjectRef<SoupServer> server_;
  GObjectRef<SoupWebsocketConnection> connection_;
};
