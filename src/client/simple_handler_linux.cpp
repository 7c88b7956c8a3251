/*
 * Carries out the window steps on the GTK window that GetBrowserWindow gives for a WebKit view.
 * Each window step is skipped when there is no such window, while a new view is recorded in the
 * list either way.
 */
#include <gtk/gtk.h>

#include "client/browser_host_linux.h"
#include "client/simple_handler.h"

namespace {

// On screen: mapped and not minimised.
bool IsWindowVisible(GtkWindow* window) {
  if (!gtk_widget_get_mapped(GTK_WIDGET(window))) return false;
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  // A minimised window can still be mapped, so the iconified state is tested as well.
  return native && !(gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED);
}

}  // namespace

void SimpleHandler::OnAfterCreated(WebKitWebView* browser) {
  if (GtkWindow* window = GetBrowserWindow(browser)) gtk_window_maximize(window);
  browsers_.emplace_back(browser);
}

void SimpleHandler::PlatformTitleChange(WebKitWebView* browser, const char* title) {
  // A view may have no title yet; the null becomes an empty text.
  if (GtkWindow* window = GetBrowserWindow(browser)) gtk_window_set_title(window, title ? title : "");
}

void SimpleHandler::ShowWindowFromBrowser(WebKitWebView* browser, bool minimize) {
  if (!browser) return;
  GtkWindow* window = GetBrowserWindow(browser);
  if (!window) return;
  const bool visible = IsWindowVisible(window);
  if (minimize && visible) gtk_window_iconify(window);
  if (!minimize && !visible) gtk_window_present(window);
}
