/*
 * Puts WebKit views into GTK windows and turns their signals into calls on the client.
 * CreateBrowser builds a page's view and OnCreate a pop-up's, but both get their handlers and
 * window from AttachBrowser, which ends with OnAfterCreated. Closing runs the other way: an
 * unforced close asks the page first, and the window's destruction reports OnBeforeClose. The
 * client pointer and pending certificate flags travel as data on the view.
 */
#include "client/browser_host_linux.h"

#include "client/browser_profile.h"
#include "client/devtools_linux.h"
#include "client/key_press_filter.h"
#include "client/net_error.h"
#include "client/simple_handler.h"
#include "common/messages.h"

namespace {

constexpr int kDefaultWidth = 1024;
constexpr int kDefaultHeight = 768;

SimpleHandler* ClientOf(gpointer data) { return static_cast<SimpleHandler*>(data); }

void OnTitleNotify(WebKitWebView* view, GParamSpec*, gpointer client) {
  ClientOf(client)->OnTitleChange(view, webkit_web_view_get_title(view));
}

// The page agreed to close (after beforeunload) or called window.close().
void OnViewClose(WebKitWebView* view, gpointer client) {
  // True from the client keeps the window; otherwise destroying it leads to OnWindowDestroy and so
  // to OnBeforeClose.
  if (ClientOf(client)->DoClose(view)) return;
  if (GtkWindow* window = GetBrowserWindow(view)) gtk_widget_destroy(GTK_WIDGET(window));
}

// TRUE stops GTK from destroying the window on its own, which would skip the page's beforeunload.
// A page's window goes later, from OnViewClose once the page agrees.
gboolean OnWindowDelete(GtkWidget*, GdkEvent*, gpointer view) {
  CloseBrowser(static_cast<WebKitWebView*>(view), false);
  return TRUE;
}

constexpr char kClientKey[] = "veltrane-client";

// The signal's data slot carries the view, so the client comes from the view's own data, set at
// the start of AttachBrowser.
void OnWindowDestroy(GtkWidget*, gpointer view) {
  // The view is still alive here: the window list holds a reference.
  auto* client = static_cast<SimpleHandler*>(g_object_get_data(G_OBJECT(view), kClientKey));
  client->OnBeforeClose(static_cast<WebKitWebView*>(view));
}

void OnReadyToShow(WebKitWebView* view, gpointer client) { AttachBrowser(ClientOf(client), view); }

// A page opened a window: a browser of the same client, shown once the
// engine says it is ready.
GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction*, gpointer client) {
  auto* popup = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view, "settings",
                                             webkit_web_view_get_settings(view), nullptr));
  g_signal_connect(popup, "ready-to-show", G_CALLBACK(OnReadyToShow), client);
  return GTK_WIDGET(popup);
}

gboolean OnUserMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer client) {
  const char* name = webkit_user_message_get_name(message);
  const auto arguments = veltrane::messages::UnpackArguments(webkit_user_message_get_parameters(message));
  return ClientOf(client)->OnProcessMessageReceived(view, name ? name : "", arguments);
}

constexpr char kTlsFlagsKey[] = "veltrane-tls-flags";

// A certificate failure comes first with the certificate's problems and
// then, as we decline it here, as load-failed with the engine's text.
gboolean OnLoadFailedWithTlsErrors(WebKitWebView* view, gchar*, GTlsCertificate*, GTlsCertificateFlags errors,
                                   gpointer) {
  // The flags fit in the pointer itself, so nothing is allocated or freed; FALSE then lets WebKit
  // go on to load-failed.
  g_object_set_data(G_OBJECT(view), kTlsFlagsKey, GUINT_TO_POINTER(errors));
  return FALSE;
}

gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error,
                      gpointer client) {
  const auto tls_flags =
      static_cast<GTlsCertificateFlags>(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(view), kTlsFlagsKey)));
  // Cleared once read, or a later failure of another kind in this view would still carry the old
  // certificate flags.
  g_object_set_data(G_OBJECT(view), kTlsFlagsKey, nullptr);
  const int code = error ? net_error::FromLoadError(error->domain, error->code, tls_flags) : net_error::kFailed;
  ClientOf(client)->OnLoadError(view, code, error ? error->message : "", failing_uri ? failing_uri : "");
  // TRUE keeps WebKit from showing its own error page.
  return TRUE;
}

gboolean OnContextMenu(WebKitWebView* view, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                       gpointer client) {
  return ClientOf(client)->OnBeforeContextMenu(view);
}

// A press the page did not handle comes back from the engine: each press
// reaches the client once.
gboolean OnKey(GtkWidget* widget, GdkEventKey* event, gpointer client) {
  // One filter serves all windows and is given a press's time, key value and hardware key code.
  // Releases skip it.
  static KeyPressFilter presses;
  if (event->type == GDK_KEY_PRESS &&
      !presses.FirstSighting({event->time, event->keyval, event->hardware_keycode}))
    return FALSE;
  ClientOf(client)->OnKeyEvent(reinterpret_cast<WebKitWebView*>(widget), event);
  return FALSE;
}

gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  const BrowserProfile& profile = GetBrowserProfile();
  // Screen capture has a grant of its own: with only grant_user_media set, a camera is allowed and
  // a screen refused.
  const bool granted = webkit_user_media_permission_is_for_display_device(media)
                           ? profile.grant_display_capture
                           : profile.grant_user_media;
  if (granted)
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

}  // namespace

// A tools view must already carry its inspector mark, since IsDevToolsBrowser decides which
// signals are connected. The client is stored first because OnWindowDestroy reads it back;
// OnAfterCreated comes last, when the window is shown.
void AttachBrowser(SimpleHandler* client, WebKitWebView* view) {
  g_object_set_data(G_OBJECT(view), kClientKey, client);
  // The developer tools' view is a plain widget with none of a page's signals.
  if (!IsDevToolsBrowser(view)) {
    g_signal_connect(view, "notify::title", G_CALLBACK(OnTitleNotify), client);
    g_signal_connect(view, "close", G_CALLBACK(OnViewClose), client);
    g_signal_connect(view, "create", G_CALLBACK(OnCreate), client);
    g_signal_connect(view, "user-message-received", G_CALLBACK(OnUserMessage), client);
    g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), client);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(OnLoadFailedWithTlsErrors), client);
    g_signal_connect(view, "context-menu", G_CALLBACK(OnContextMenu), client);
    g_signal_connect(view, "permission-request", G_CALLBACK(OnPermissionRequest), client);
  }
  g_signal_connect(view, "key-press-event", G_CALLBACK(OnKey), client);
  g_signal_connect(view, "key-release-event", G_CALLBACK(OnKey), client);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), kDefaultWidth, kDefaultHeight);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "delete-event", G_CALLBACK(OnWindowDelete), view);
  g_signal_connect(window, "destroy", G_CALLBACK(OnWindowDestroy), view);
  // A pop-up may have a title before it gets a window, from a time when notify::title had no
  // handler yet; a tools view cannot be asked for one.
  const char* title = IsDevToolsBrowser(view) ? nullptr : webkit_web_view_get_title(view);
  gtk_window_set_title(GTK_WINDOW(window), title ? title : "");
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(GTK_WIDGET(view));
  client->OnAfterCreated(view);
}

void CreateBrowser(SimpleHandler* client, const std::string& url) {
  const BrowserProfile& profile = GetBrowserProfile();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", profile.context,
                                            "settings", profile.settings, nullptr));
  // Attached first, so that the signals are connected before the load can fail or set a title.
  AttachBrowser(client, view);
  webkit_web_view_load_uri(view, url.empty() ? "about:blank" : url.c_str());
}

// Tools go through their inspector, and their window follows once it reports closed. An unforced
// close of a page only asks: the close signal comes if it agrees. A forced one skips DoClose,
// though OnWindowDestroy still reports OnBeforeClose.
void CloseBrowser(WebKitWebView* browser, bool force_close) {
  if (IsDevToolsBrowser(browser)) {
    CloseDevToolsBrowser(browser);
    return;
  }
  if (!force_close) {
    webkit_web_view_try_close(browser);
    return;
  }
  if (GtkWindow* window = GetBrowserWindow(browser)) gtk_widget_destroy(GTK_WIDGET(window));
}

GtkWindow* GetBrowserWindow(WebKitWebView* browser) {
  // For a view in no window this returns the topmost ancestor, or the view itself, hence the test
  // below.
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(browser));
  return gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
}
