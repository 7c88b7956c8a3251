#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "util/gobject_ref.h"

// Keeps the engine's session cookies in a file of their own
// (engine/webkit/session_cookie_file.h), mode 0600, replaced atomically:
// restored into the engine when opened, written again at most once a
// second while cookies change, and at Flush. A file that cannot be read or
// is not such a file is logged and left until the next write replaces it.
class SessionCookieStore : public std::enable_shared_from_this<SessionCookieStore> {
 public:
  // Starts restoring the cookies of the file at `path` into `cookies`.
  static std::shared_ptr<SessionCookieStore> Open(WebKitCookieManager* cookies, std::string path);
  ~SessionCookieStore();
  SessionCookieStore(const SessionCookieStore&) = delete;
  SessionCookieStore& operator=(const SessionCookieStore&) = delete;

  // Runs `task` once the file's cookies are in the engine: at once when
  // they are.
  void WhenRestored(std::function<void()> task);

  // Writes the engine's session cookies now, waiting for the engine a
  // bounded time on the main loop. For tear-down, while the engine is there.
  void Flush();

 private:
  SessionCookieStore(WebKitCookieManager* cookies, std::string path);

  void Restore();
  void OnRestored();
  static void OnCookieAdded(GObject* manager, GAsyncResult* result, gpointer data);
  static void OnChanged(WebKitCookieManager* manager, gpointer data);
  static gboolean OnSaveTimer(gpointer data);
  // Fetches every cookie, writes the session ones, then runs `done`.
  void Save(std::function<void()> done);
  static void OnAllCookies(GObject* manager, GAsyncResult* result, gpointer data);
  void Write(const GList* cookies);

  GObjectRef<WebKitCookieManager> cookies_;
  const std::string path_;
  std::string written_;  // the text the file holds, as far as known
  int restoring_ = 0;    // cookies handed to the engine, not yet added
  bool restored_ = false;
  std::vector<std::function<void()>> waiting_;
  gulong changed_handler_ = 0;
  guint save_timer_ = 0;
};
