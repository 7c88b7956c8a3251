/*
 * Places a browser's view in a GTK window and turns the signals of both into calls on the client.
 * Each handler gets a weak pointer made by Connect and does nothing once the browser has gone.
 * Closing takes two steps: a delete request becomes Close(false), and the later destroy signal
 * brings OnBeforeClose. The window is looked up from the view each time, so operations on it do
 * nothing once the view has left it.
 */
#include "engine/webkit/browser_window.h"

#include "client/simple_handler.h"
#include "engine/webkit/key_press_filter.h"

namespace {

constexpr int kDefaultWidth = 1024;
constexpr int kDefaultHeight = 768;

gboolean OnWindowDelete(GtkWidget*, GdkEvent*, gpointer data) {
  if (const auto browser = BrowserWindow::Lock<BrowserWindow>(data)) browser->Close(false);
  // TRUE stops GTK from destroying the window by itself, which leaves the browser's Close to
  // decide whether and when it goes.
  return TRUE;
}

void OnWindowDestroy(GtkWidget*, gpointer data) {
  // The handle held here keeps the browser, and with it the view, alive
  // through the call.
  if (const auto browser = BrowserWindow::Lock<BrowserWindow>(data)) browser->client()->OnBeforeClose(browser);
}

// A press the page did not handle comes back from the engine: each press
// reaches the client once.
gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  // One filter serves the views of all browsers. Only presses go through it; releases are reported
  // as they come.
  static KeyPressFilter presses;
  const bool pressed = event->type == GDK_KEY_PRESS;
  if (pressed && !presses.FirstSighting({event->time, event->keyval, event->hardware_keycode})) return FALSE;
  if (const auto browser = BrowserWindow::Lock<BrowserWindow>(data))
    browser->client()->OnKeyEvent(browser, {pressed, gdk_keyval_to_unicode(event->keyval)});
  // FALSE lets the key travel on to the view's own handling, for a repeated press too.
  return FALSE;
}

// GLib calls this when a handler is disconnected or its instance goes away, which frees the weak
// pointer allocated in Connect.
void ForgetBrowser(gpointer data, GClosure*) { delete static_cast<std::weak_ptr<BrowserWindow>*>(data); }

}  // namespace

BrowserWindow::BrowserWindow(SimpleHandler* client, GtkWidget* view) : client_(client), view_(view) {}

void BrowserWindow::OpenWindow(const std::string& title) {
  Connect(widget(), "key-press-event", G_CALLBACK(OnKey));
  Connect(widget(), "key-release-event", G_CALLBACK(OnKey));

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), kDefaultWidth, kDefaultHeight);
  gtk_container_add(GTK_CONTAINER(window), widget());
  Connect(window, "delete-event", G_CALLBACK(OnWindowDelete));
  Connect(window, "destroy", G_CALLBACK(OnWindowDestroy));
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(widget());
  // Comes last, so that the client receives a browser whose window already exists and is titled.
  client_->OnAfterCreated(shared_from_this());
}

// The data is weak because a strong pointer would form a cycle: the browser holds the view, whose
// handlers would hold the browser. With no shared_ptr owner yet, the weak pointer would be empty
// and the handlers would silently do nothing.
void BrowserWindow::Connect(gpointer instance, const char* signal, GCallback callback) {
  g_signal_connect_data(instance, signal, callback, new std::weak_ptr<BrowserWindow>(weak_from_this()),
                        ForgetBrowser, G_CONNECT_DEFAULT);
}

GtkWindow* BrowserWindow::window() const {
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget());
  // For a view without a parent, GTK returns the view itself, so the result must be checked before
  // the cast.
  return gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
}

bool BrowserWindow::IsVisible() const {
  GtkWindow* shown = window();
  if (!shown || !gtk_widget_get_mapped(GTK_WIDGET(shown))) return false;
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(shown));
  // An iconified window can still count as mapped, so its state is checked as well.
  return native && !(gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED);
}

void BrowserWindow::Minimize() {
  if (GtkWindow* shown = window()) gtk_window_iconify(shown);
}

void BrowserWindow::Show() {
  if (GtkWindow* shown = window()) gtk_window_present(shown);
}

void BrowserWindow::Maximize() {
  if (GtkWindow* shown = window()) gtk_window_maximize(shown);
}

void BrowserWindow::SetTitle(const std::string& title) {
  if (GtkWindow* shown = window()) gtk_window_set_title(shown, title.c_str());
}

void BrowserWindow::DestroyWindow() {
  if (GtkWindow* shown = window()) gtk_widget_destroy(GTK_WIDGET(shown));
}
