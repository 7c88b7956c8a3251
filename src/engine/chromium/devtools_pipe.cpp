/*
 * Cuts a byte stream into NUL-ended messages, both ways, on the GLib main loop. Send queues a
 * message and writes what the pipe takes at once; a write source carries on with the rest. The
 * read source drains the browser's end and hands over each whole message. End of file, a failed
 * read or write, or an oversized message leads to Shut, which sets both descriptors to -1, the
 * mark of a closed pipe that Send and the reading side check.
 */
#include "engine/chromium/devtools_pipe.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cerrno>

#include "util/main_thread.h"

namespace {

void MakeNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

DevToolsPipe::DevToolsPipe(int to_browser, int from_browser, MessageHandler on_message, ClosedHandler on_closed)
    : to_browser_(to_browser),
      from_browser_(from_browser),
      on_message_(std::move(on_message)),
      on_closed_(std::move(on_closed)) {
  MakeNonBlocking(to_browser_);
  MakeNonBlocking(from_browser_);
  read_source_ = g_unix_fd_add(from_browser_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnReadable,
                               this);
}

DevToolsPipe::~DevToolsPipe() {
  // Cleared first, so that Shut closes the descriptors but posts no call.
  on_closed_ = nullptr;
  Shut();
}

void DevToolsPipe::Send(const std::string& message) {
  if (to_browser_ < 0) return;
  outgoing_.append(message);
  outgoing_.push_back('\0');
  // A waiting write source means the pipe was full: the message just joins the queue, behind the
  // earlier ones.
  if (!write_source_) WriteQueued();
}

gboolean DevToolsPipe::OnReadable(gint, GIOCondition, gpointer self) {
  auto* pipe = static_cast<DevToolsPipe*>(self);
  pipe->ReadAvailable();
  if (pipe->from_browser_ >= 0) return G_SOURCE_CONTINUE;
  pipe->read_source_ = 0;
  return G_SOURCE_REMOVE;
}

gboolean DevToolsPipe::OnWritable(gint, GIOCondition, gpointer self) {
  auto* pipe = static_cast<DevToolsPipe*>(self);
  pipe->WriteQueued();
  // A Shut within WriteQueued has already zeroed the id and emptied the queue.
  if (pipe->write_source_ && !pipe->outgoing_.empty()) return G_SOURCE_CONTINUE;
  pipe->write_source_ = 0;
  return G_SOURCE_REMOVE;
}

void DevToolsPipe::ReadAvailable() {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = read(from_browser_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got <= 0) {
      Shut();
      return;
    }
    // Only new bytes are searched for a NUL. With "ab" kept and "c\0de\0f" read, the search starts
    // at 2, delivers "abc" and "de", and keeps "f".
    std::size_t start = incoming_.size();
    incoming_.append(buffer, static_cast<std::size_t>(got));
    std::size_t end;
    std::size_t taken = 0;
    while ((end = incoming_.find('\0', start)) != std::string::npos) {
      // A handler may close the pipe: stop delivering then.
      on_message_(incoming_.substr(taken, end - taken));
      if (from_browser_ < 0) return;
      taken = start = end + 1;
    }
    incoming_.erase(0, taken);
    // Whole messages are erased by now, so this measures the unfinished one alone.
    if (incoming_.size() > kMaxMessageBytes) {
      Shut();
      return;
    }
  }
}

void DevToolsPipe::WriteQueued() {
  while (!outgoing_.empty()) {
    const ssize_t put = write(to_browser_, outgoing_.data(), outgoing_.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!write_source_)
        write_source_ = g_unix_fd_add(to_browser_, static_cast<GIOCondition>(G_IO_OUT | G_IO_ERR | G_IO_HUP),
                                      OnWritable, this);
      return;
    }
    if (put < 0) {
      Shut();
      return;
    }
    outgoing_.erase(0, static_cast<std::size_t>(put));
  }
}

void DevToolsPipe::Shut() {
  // The sources go before the descriptors close, so the loop never polls a closed or reused
  // number.
  if (read_source_) g_source_remove(read_source_);
  if (write_source_) g_source_remove(write_source_);
  read_source_ = write_source_ = 0;
  const bool was_open = from_browser_ >= 0;
  if (to_browser_ >= 0) close(to_browser_);
  if (from_browser_ >= 0) close(from_browser_);
  to_browser_ = from_browser_ = -1;
  outgoing_.clear();
  incoming_.clear();
  if (was_open && on_closed_) {
    // Later, from the loop: the handler may well destroy this pipe.
    PostToMainThread(std::move(on_closed_));
    on_closed_ = nullptr;
  }
}
