/*
 * Runs a libsoup server that lets a single WebSocket through and passes its text messages to
 * callbacks. The constructor draws the path, starts listening and builds the address, which stays
 * empty if listening fails. A request meets OnRequest first, and only a handshake accepted there
 * goes on to OnConnection, which hooks up OnMessage and OnClosed. The callbacks get the object as
 * a bare pointer, so the destructor detaches them before it ends.
 */
#include "engine/chromium/devtools_socket.h"

#include <utility>

#include "engine/chromium/devtools_pipe.h"
#include "util/log.h"
#include "util/random_token.h"

namespace {

// "/" and 128 random bits in hexadecimal.
std::string UnguessablePath() {
  return "/" + RandomToken();
}

}  // namespace

DevToolsSocket::DevToolsSocket(std::function<void()> on_connected, MessageHandler on_message,
                               std::function<void()> on_closed)
    : on_connected_(std::move(on_connected)),
      on_message_(std::move(on_message)),
      on_closed_(std::move(on_closed)),
      path_(UnguessablePath()),
      server_(GObjectRef<SoupServer>::Adopt(soup_server_new(nullptr, nullptr))) {
  // One handler for every path: it refuses what is not the one handshake
  // awaited, and what it lets through becomes the connection.
  soup_server_add_handler(server_.get(), nullptr, OnRequest, this, nullptr);
  // libsoup tries the WebSocket upgrade after the plain handler has run, and only if that set no
  // status: this is how OnRequest decides for both.
  soup_server_add_websocket_handler(server_.get(), nullptr, nullptr, nullptr, OnConnection, this, nullptr);
  g_autoptr(GError) error = nullptr;
  if (!soup_server_listen_local(server_.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    LogLine("developer tools: no local port for their socket: %s", error ? error->message : "unknown error");
    return;
  }
  GSList* uris = soup_server_get_uris(server_.get());
  if (uris) address_ = "127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data))) + path_;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

DevToolsSocket::~DevToolsSocket() {
  if (connection_) {
    // Disconnected before the close, whose "closed" signal would otherwise reach an object being
    // destroyed.
    g_signal_handlers_disconnect_by_data(connection_.get(), this);
    if (soup_websocket_connection_get_state(connection_.get()) == SOUP_WEBSOCKET_STATE_OPEN)
      soup_websocket_connection_close(connection_.get(), SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
  }
  soup_server_remove_handler(server_.get(), nullptr);
  soup_server_disconnect(server_.get());
}

void DevToolsSocket::Send(const std::string& text) {
  // libsoup accepts messages only in the open state, not once a closing handshake has begun.
  if (connection_ && soup_websocket_connection_get_state(connection_.get()) == SOUP_WEBSOCKET_STATE_OPEN)
    soup_websocket_connection_send_text(connection_.get(), text.c_str());
}

void DevToolsSocket::OnRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self) {
  auto* socket = static_cast<DevToolsSocket*>(self);
  // Taken at the handshake, not once it completes: two handshakes at once
  // never both get through.
  const bool awaited = !socket->taken_ && path && socket->path_ == path &&
                       soup_websocket_server_check_handshake(message, nullptr, nullptr, nullptr, nullptr);
  if (!awaited) {
    soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
    return;
  }
  // Never reset, so the path is spent even after the connection ends. A plain request at the right
  // path fails the handshake check and does not use it up.
  socket->taken_ = true;
}

void DevToolsSocket::OnConnection(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* connection,
                                  gpointer self) {
  auto* socket = static_cast<DevToolsSocket*>(self);
  socket->connection_ = GObjectRef<SoupWebsocketConnection>(connection);
  // No message of the front end is longer than the browser's pipe takes.
  soup_websocket_connection_set_max_incoming_payload_size(connection, DevToolsPipe::kMaxMessageBytes);
  g_signal_connect(connection, "message", G_CALLBACK(OnMessage), self);
  g_signal_connect(connection, "closed", G_CALLBACK(OnClosed), self);
  // Last, so that the signals are connected and Send works when the callback runs.
  socket->on_connected_();
}

void DevToolsSocket::OnMessage(SoupWebsocketConnection*, gint type, GBytes* message, gpointer self) {
  if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(message, &size));
  // An empty message may come as null data with size 0, and is passed on as an empty string.
  static_cast<DevToolsSocket*>(self)->on_message_(std::string(data ? data : "", size));
}

void DevToolsSocket::OnClosed(SoupWebsocketConnection*, gpointer self) {
  // Whoever is told may let the socket go at once.
  const auto on_closed = std::exchange(static_cast<DevToolsSocket*>(self)->on_closed_, nullptr);
  // The callback was moved to a local, so it outlives the socket it may destroy; nothing of the
  // socket is touched afterwards.
  if (on_closed) on_closed();
}
