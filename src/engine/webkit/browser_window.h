#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "client/browser.h"
#include "util/gobject_ref.h"

// The window side of a browser: its view in a top-level GtkWindow of its
// own, the window's close and destroy, and the view's keys, all reported to
// the client. A page view and the developer tools' view build on it.
class BrowserWindow : public Browser, public std::enable_shared_from_this<BrowserWindow> {
 public:
  bool IsVisible() const override;
  void Minimize() override;
  void Show() override;
  void Maximize() override;
  void SetTitle(const std::string& title) override;

  // Whether the view is in its window still.
  bool HasWindow() const { return window() != nullptr; }
  // Destroys the window; the client hears of it as OnBeforeClose.
  void DestroyWindow();

  SimpleHandler* client() const { return client_; }

  // The browser a signal callback connected with Connect was given, or null
  // once it has gone.
  template <typename T>
  static std::shared_ptr<T> Lock(gpointer data) {
    return std::static_pointer_cast<T>(static_cast<std::weak_ptr<BrowserWindow>*>(data)->lock());
  }

 protected:
  BrowserWindow(SimpleHandler* client, GtkWidget* view);

  // Puts the view in a new window titled `title`, shows and focuses it and
  // hands the browser to the client. The browser must be held by a
  // shared_ptr already.
  void OpenWindow(const std::string& title);

  // Connects `callback` to `signal` of `instance`, with this browser, held
  // weakly, as its data.
  void Connect(gpointer instance, const char* signal, GCallback callback);

  GtkWidget* widget() const { return view_.get(); }

 private:
  // The window that holds the view, or null.
  GtkWindow* window() const;

  SimpleHandler* client_;
  GObjectRef<GtkWidget> view_;
};
