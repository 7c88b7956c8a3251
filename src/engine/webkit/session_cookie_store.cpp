/*
 * Moves cookies from a file into the engine and later back. Opening reads the file and adds its
 * cookies asynchronously; when the last add has answered, the store begins to listen for changes
 * and runs the tasks that waited. From then on a change starts a timer, the timer a fetch of the
 * engine's cookies, and the fetch a write if the text differs. The asynchronous calls carry a weak
 * reference, as the store may be gone when they answer; the signal and the save timer carry a
 * plain pointer, so the destructor removes them.
 */
#include "engine/webkit/session_cookie_store.h"

#include <cerrno>
#include <utility>

#include "engine/webkit/session_cookie_file.h"
#include "util/log.h"

namespace {

// Changes are written together, at most once in this time.
constexpr guint kSaveDelayMs = 1000;
// How long tear-down waits for the engine's cookies.
constexpr guint kFlushTimeoutMs = 3000;

using Store = std::weak_ptr<SessionCookieStore>;

// A fetch of every cookie and what follows its write.
struct Fetch {
  Store store;
  std::function<void()> done;
};

// Tear-down's wait for its fetch.
struct Wait {
  bool finished = false;
  bool timed_out = false;
};

gboolean OnFlushTimeout(gpointer data) {
  static_cast<Wait*>(data)->timed_out = true;
  return G_SOURCE_REMOVE;
}

void FreeCookies(GList* cookies) { g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free)); }

std::string DirectoryOf(const std::string& path) {
  gchar* directory = g_path_get_dirname(path.c_str());
  std::string name(directory);
  g_free(directory);
  return name;
}

}  // namespace

std::shared_ptr<SessionCookieStore> SessionCookieStore::Open(WebKitCookieManager* cookies, std::string path) {
  std::shared_ptr<SessionCookieStore> store(new SessionCookieStore(cookies, std::move(path)));
  // Not done in the constructor: weak_from_this() gives an empty reference until a shared_ptr owns
  // the store, and no answer would then be counted.
  store->Restore();
  return store;
}

SessionCookieStore::SessionCookieStore(WebKitCookieManager* cookies, std::string path)
    : cookies_(cookies), path_(std::move(path)) {}

SessionCookieStore::~SessionCookieStore() {
  if (changed_handler_) g_signal_handler_disconnect(cookies_.get(), changed_handler_);
  if (save_timer_) g_source_remove(save_timer_);
}

void SessionCookieStore::Restore() {
  gchar* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(path_.c_str(), &contents, &length, &error)) {
    if (!g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT))
      LogLine("session cookies: cannot read %s: %s", path_.c_str(), error->message);
    g_error_free(error);
    OnRestored();
    return;
  }
  const std::string text(contents, length);
  g_free(contents);
  auto parsed = session_cookie_file::Parse(text);
  if (!parsed.error.empty()) {
    LogLine("session cookies: ignored %s: %s", path_.c_str(), parsed.error.c_str());
    OnRestored();
    return;
  }
  // Lets Write skip a save that would change nothing. After a file that was unreadable or ignored
  // this stays empty, which no composed text equals, so the first Write replaces that file.
  written_ = text;
  // Set to the full count before the first add. With three cookies the answers take it to 2, 1 and
  // 0, and only the last calls OnRestored.
  restoring_ = static_cast<int>(parsed.cookies.size());
  if (restoring_ == 0) {
    OnRestored();
    return;
  }
  for (const auto& cookie : parsed.cookies) {
    webkit_cookie_manager_add_cookie(cookies_.get(), cookie.get(), nullptr, OnCookieAdded,
                                     new Store(weak_from_this()));
  }
}

void SessionCookieStore::OnCookieAdded(GObject* manager, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Store> store(static_cast<Store*>(data));
  GError* error = nullptr;
  if (!webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(manager), result, &error)) {
    LogLine("session cookies: one not restored: %s", error->message);
    g_error_free(error);
  }
  // A cookie the engine refused counts as answered too; otherwise the waiting tasks would never
  // run.
  const auto self = store->lock();
  if (self && --self->restoring_ == 0) self->OnRestored();
}

void SessionCookieStore::OnRestored() {
  restored_ = true;
  // Connected only now, so that the restoring itself sets off no save that could replace the file
  // with part of its cookies.
  changed_handler_ = g_signal_connect(cookies_.get(), "changed", G_CALLBACK(OnChanged), this);
  // The list is emptied before the tasks run. A task that calls WhenRestored finds `restored_` set
  // and runs its own at once, without touching the list being walked.
  for (auto& task : std::exchange(waiting_, {})) task();
}

void SessionCookieStore::WhenRestored(std::function<void()> task) {
  if (restored_)
    task();
  else
    waiting_.push_back(std::move(task));
}

void SessionCookieStore::OnChanged(WebKitCookieManager*, gpointer data) {
  auto* self = static_cast<SessionCookieStore*>(data);
  // A running timer is not restarted, so steady changes cannot put the save off: changes at 0, 300
  // and 900 ms give one save at about 1000 ms.
  if (!self->save_timer_) self->save_timer_ = g_timeout_add(kSaveDelayMs, OnSaveTimer, self);
}

gboolean SessionCookieStore::OnSaveTimer(gpointer data) {
  auto* self = static_cast<SessionCookieStore*>(data);
  // Cleared because returning G_SOURCE_REMOVE ends this source, and so that a change during the
  // fetch starts a new timer.
  self->save_timer_ = 0;
  self->Save([] {});
  return G_SOURCE_REMOVE;
}

void SessionCookieStore::Flush() {
  // Until restored, the file holds what the engine has not got yet.
  if (!restored_) return;
  if (save_timer_) {
    g_source_remove(save_timer_);
    save_timer_ = 0;
  }
  // Shared with the fetch, which may answer after the wait has given up.
  const auto wait = std::make_shared<Wait>();
  Save([wait] { wait->finished = true; });
  // The plain pointer holds because `wait` outlives the source, which either fires and removes
  // itself or is removed below. Other callbacks of the main loop can run during this wait.
  const guint timeout = g_timeout_add(kFlushTimeoutMs, OnFlushTimeout, wait.get());
  while (!wait->finished && !wait->timed_out) g_main_context_iteration(nullptr, TRUE);
  if (wait->timed_out)
    LogLine("session cookies: not saved to %s, the engine did not answer", path_.c_str());
  else
    g_source_remove(timeout);
}

void SessionCookieStore::Save(std::function<void()> done) {
  webkit_cookie_manager_get_all_cookies(cookies_.get(), nullptr, OnAllCookies,
                                        new Fetch{weak_from_this(), std::move(done)});
}

void SessionCookieStore::OnAllCookies(GObject* manager, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Fetch> fetch(static_cast<Fetch*>(data));
  GError* error = nullptr;
  GList* cookies = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(manager), result, &error);
  if (error) {
    LogLine("session cookies: cannot get them from the engine: %s", error->message);
    g_error_free(error);
  } else if (const auto self = fetch->store.lock()) {
    self->Write(cookies);
  }
  FreeCookies(cookies);
  // Runs after a failed fetch as well, so Flush need not sit out its timeout.
  fetch->done();
}

void SessionCookieStore::Write(const GList* cookies) {
  const std::string text = session_cookie_file::Compose(cookies);
  if (text == written_) return;
  GError* error = nullptr;
  // `error` stays null when making the directory fails, so errno gives the reason then. `written_`
  // is left alone on failure, and the next save tries again even with the same text.
  if (g_mkdir_with_parents(DirectoryOf(path_).c_str(), 0700) != 0 ||
      !g_file_set_contents_full(path_.c_str(), text.data(), static_cast<gssize>(text.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error)) {
    LogLine("session cookies: cannot write %s: %s", path_.c_str(), error ? error->message : g_strerror(errno));
    if (error) g_error_free(error);
    return;
  }
  written_ = text;
}
