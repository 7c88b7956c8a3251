#include "engine/webkit/devtools_window.h"

#include <memory>
#include <string>

#include "client/simple_handler.h"
#include "engine/webkit/browser_window.h"
#include "util/main_thread.h"

namespace {

// The tools' window. It keeps the inspector, so that closing the window
// always reaches the engine.
class DevToolsView final : public BrowserWindow {
 public:
  static std::shared_ptr<DevToolsView> Open(SimpleHandler* client, WebKitWebInspector* inspector,
                                            WebKitWebViewBase* view) {
    const std::shared_ptr<DevToolsView> tools(new DevToolsView(client, inspector, view));
    tools->OpenWindow("");
    return tools;
  }

  bool IsPage() const override { return false; }
  // The engine closes the tools and then says so (OnClosed).
  void Close(bool) override { webkit_web_inspector_close(inspector_.get()); }
  void RunScript(const std::string&, std::function<void()> done) override { PostToMainThread(std::move(done)); }
  void ShowErrorPage(const std::string&, const std::string&) override {}
  void ShowDevTools() override {}

 private:
  DevToolsView(SimpleHandler* client, WebKitWebInspector* inspector, WebKitWebViewBase* view)
      : BrowserWindow(client, GTK_WIDGET(view)), inspector_(inspector) {}

  GObjectRef<WebKitWebInspector> inspector_;
};

constexpr char kToolsKey[] = "veltrane-devtools";

// What a page's inspector knows of its tools. The engine lets go of the
// tools' view before it says they closed, so their browser is kept here
// (weakly: the window list holds it).
struct DevTools {
  SimpleHandler* client = nullptr;
  std::weak_ptr<DevToolsView> window;
};

void FreeDevTools(gpointer tools) { delete static_cast<DevTools*>(tools); }

DevTools* ToolsOf(WebKitWebInspector* inspector) {
  return static_cast<DevTools*>(g_object_get_data(G_OBJECT(inspector), kToolsKey));
}

// The tools' browser while their window is open, else null.
std::shared_ptr<DevToolsView> OpenToolsOf(const DevTools* tools) {
  auto window = tools ? tools->window.lock() : nullptr;
  return window && window->HasWindow() ? window : nullptr;
}

void UpdateTitle(WebKitWebInspector* inspector, GParamSpec* = nullptr, gpointer = nullptr) {
  const auto window = OpenToolsOf(ToolsOf(inspector));
  if (!window) return;
  const char* inspected = webkit_web_inspector_get_inspected_uri(inspector);
  window->client()->OnTitleChange(window, std::string("Web Inspector - ") + (inspected ? inspected : ""));
}

gboolean OnOpenWindow(WebKitWebInspector* inspector, gpointer) {
  DevTools* tools = ToolsOf(inspector);
  if (const auto window = OpenToolsOf(tools)) {
    window->Show();
    return TRUE;
  }
  WebKitWebViewBase* view = webkit_web_inspector_get_web_view(inspector);
  if (!view) return TRUE;
  tools->window = DevToolsView::Open(tools->client, inspector, view);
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
  const auto window = OpenToolsOf(ToolsOf(inspector));
  if (!window || window->client()->DoClose(window)) return;
  window->DestroyWindow();
}

}  // namespace

void ShowDevToolsOf(SimpleHandler* client, WebKitWebView* page) {
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(page);
  DevTools* tools = ToolsOf(inspector);
  if (!tools) {
    tools = new DevTools{client, {}};
    g_object_set_data_full(G_OBJECT(inspector), kToolsKey, tools, FreeDevTools);
    g_signal_connect(inspector, "open-window", G_CALLBACK(OnOpenWindow), nullptr);
    g_signal_connect(inspector, "attach", G_CALLBACK(OnAttach), nullptr);
    g_signal_connect(inspector, "closed", G_CALLBACK(OnClosed), nullptr);
    g_signal_connect(inspector, "notify::inspected-uri", G_CALLBACK(UpdateTitle), nullptr);
  }
  if (const auto window = OpenToolsOf(tools)) {
    window->Show();
    return;
  }
  webkit_web_inspector_show(inspector);
}
