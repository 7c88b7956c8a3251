#include "client/devtools_linux.h"

#include <string>

#include "client/browser_host_linux.h"
#include "client/simple_handler.h"

namespace {

constexpr char kToolsKey[] = "veltrane-devtools";
constexpr char kInspectorKey[] = "veltrane-devtools-inspector";

// What a browser's inspector knows of its tools window. The engine lets go
// of the tools' view before it says they closed, so the view is kept here
// (weakly: the window holds it).
struct DevTools {
  SimpleHandler* client = nullptr;
  WebKitWebViewBase* view = nullptr;
};

void FreeDevTools(gpointer data) {
  auto* tools = static_cast<DevTools*>(data);
  if (tools->view) g_object_remove_weak_pointer(G_OBJECT(tools->view), reinterpret_cast<gpointer*>(&tools->view));
  delete tools;
}

DevTools* ToolsOf(WebKitWebInspector* inspector) {
  return static_cast<DevTools*>(g_object_get_data(G_OBJECT(inspector), kToolsKey));
}

// The tools' view as the client's browser type: the client only puts it
// in a window and a list, and asks IsDevToolsBrowser before anything else.
WebKitWebView* AsBrowser(WebKitWebViewBase* view) { return reinterpret_cast<WebKitWebView*>(view); }

GtkWindow* ToolsWindow(const DevTools* tools) {
  return tools && tools->view ? GetBrowserWindow(AsBrowser(tools->view)) : nullptr;
}

void UpdateTitle(WebKitWebInspector* inspector, GParamSpec* = nullptr, gpointer = nullptr) {
  DevTools* tools = ToolsOf(inspector);
  if (!ToolsWindow(tools)) return;
  const char* inspected = webkit_web_inspector_get_inspected_uri(inspector);
  const std::string title = std::string("Web Inspector - ") + (inspected ? inspected : "");
  tools->client->OnTitleChange(AsBrowser(tools->view), title.c_str());
}

gboolean OnOpenWindow(WebKitWebInspector* inspector, gpointer) {
  DevTools* tools = ToolsOf(inspector);
  if (GtkWindow* window = ToolsWindow(tools)) {
    gtk_window_present(window);
    return TRUE;
  }
  WebKitWebViewBase* view = webkit_web_inspector_get_web_view(inspector);
  if (!view) return TRUE;
  tools->view = view;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&tools->view));
  // The view keeps its inspector, so closing its window always reaches the
  // engine.
  g_object_set_data_full(G_OBJECT(view), kInspectorKey, g_object_ref(inspector), g_object_unref);
  AttachBrowser(tools->client, AsBrowser(view));
  UpdateTitle(inspector);
  return TRUE;
}

// The engine would put the tools into the page's window; they get a window
// of their own instead.
gboolean OnAttach(WebKitWebInspector* inspector, gpointer) {
  webkit_web_inspector_detach(inspector);
  return TRUE;
}

// The tools closed: their window asked, or their page went away.
void OnClosed(WebKitWebInspector* inspector, gpointer) {
  DevTools* tools = ToolsOf(inspector);
  GtkWindow* window = ToolsWindow(tools);
  if (!window) return;
  if (tools->client->DoClose(AsBrowser(tools->view))) return;
  gtk_widget_destroy(GTK_WIDGET(window));
}

}  // namespace

void ShowDevToolsFor(SimpleHandler* client, WebKitWebView* browser) {
  if (!WEBKIT_IS_WEB_VIEW(browser)) return;  // the tools have no tools of their own
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(browser);
  DevTools* tools = ToolsOf(inspector);
  if (!tools) {
    tools = new DevTools{client, nullptr};
    g_object_set_data_full(G_OBJECT(inspector), kToolsKey, tools, FreeDevTools);
    g_signal_connect(inspector, "open-window", G_CALLBACK(OnOpenWindow), nullptr);
    g_signal_connect(inspector, "attach", G_CALLBACK(OnAttach), nullptr);
    g_signal_connect(inspector, "closed", G_CALLBACK(OnClosed), nullptr);
    g_signal_connect(inspector, "notify::inspected-uri", G_CALLBACK(UpdateTitle), nullptr);
  }
  if (GtkWindow* window = ToolsWindow(tools)) {
    gtk_window_present(window);
    return;
  }
  webkit_web_inspector_show(inspector);
}

bool IsDevToolsBrowser(WebKitWebView* browser) {
  return browser && g_object_get_data(G_OBJECT(browser), kInspectorKey) != nullptr;
}

void CloseDevToolsBrowser(WebKitWebView* browser) {
  auto* inspector = static_cast<WebKitWebInspector*>(g_object_get_data(G_OBJECT(browser), kInspectorKey));
  if (inspector) webkit_web_inspector_close(inspector);
}
