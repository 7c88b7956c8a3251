#pragma once

#include <glib.h>

#include <functional>
#include <string>

// Chromium's --remote-debugging-pipe: JSON messages, each ended by a NUL
// byte, written to the browser's fd 3 and read from its fd 4. Both ends are
// served on the main loop and never block it: what cannot be written at
// once waits in a queue until the pipe takes it.
class DevToolsPipe {
 public:
  using MessageHandler = std::function<void(std::string message)>;
  using ClosedHandler = std::function<void()>;

  // Takes ownership of both descriptors. `on_closed` runs once, from the
  // loop after the browser's end went away or sent more than a message may
  // hold. Destroying the pipe sends nothing more.
  DevToolsPipe(int to_browser, int from_browser, MessageHandler on_message, ClosedHandler on_closed);
  ~DevToolsPipe();
  DevToolsPipe(const DevToolsPipe&) = delete;
  DevToolsPipe& operator=(const DevToolsPipe&) = delete;

  void Send(const std::string& message);
  bool IsOpen() const { return from_browser_ >= 0; }

  // A message longer than this ends the connection.
  static constexpr std::size_t kMaxMessageBytes = 256u << 20;

 private:
  static gboolean OnReadable(gint fd, GIOCondition condition, gpointer self);
  static gboolean OnWritable(gint fd, GIOCondition condition, gpointer self);
  void ReadAvailable();
  void WriteQueued();
  void Shut();

  int to_browser_;
  int from_browser_;
  MessageHandler on_message_;
  ClosedHandler on_closed_;
  guint read_source_ = 0;
  guint write_source_ = 0;
  std::string incoming_;
  std::string outgoing_;
};
