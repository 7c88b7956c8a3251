#include "engine/webkit/page_view.h"

#include <memory>
#include <string_view>

#include "client/simple_handler.h"
#include "common/message_tuple.h"
#include "engine/webkit/devtools_window.h"
#include "engine/webkit/load_error_code.h"
#include "engine/webkit/pending_popup.h"

namespace {

std::shared_ptr<PageView> PageOf(gpointer data) { return BrowserWindow::Lock<PageView>(data); }

void OnTitleNotify(WebKitWebView* view, GParamSpec*, gpointer data) {
  const char* title = webkit_web_view_get_title(view);
  if (const auto page = PageOf(data)) page->client()->OnTitleChange(page, title ? title : "");
}

// The address changes as soon as a load begins.
void OnUriNotify(WebKitWebView* view, GParamSpec*, gpointer data) {
  if (const auto page = PageOf(data)) page->NoteAddress(webkit_web_view_get_uri(view));
}

// The page agreed to close (after beforeunload) or called window.close().
void OnViewClose(WebKitWebView*, gpointer data) {
  const auto page = PageOf(data);
  if (!page || page->client()->DoClose(page)) return;
  page->DestroyWindow();
}

// A page opened a window: a browser of the same client, shown once the
// engine says it is ready.
GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction*, gpointer data) {
  const auto page = PageOf(data);
  return page ? GTK_WIDGET(NewPopupView(view, page->client(), page->profile())) : nullptr;
}

gboolean OnUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  const auto page = PageOf(data);
  if (!page) return FALSE;
  const char* name = webkit_user_message_get_name(message);
  const auto arguments = veltrane::messages::UnpackArguments(webkit_user_message_get_parameters(message));
  return page->client()->OnProcessMessageReceived(page, name ? name : "", arguments);
}

constexpr char kTlsFlagsKey[] = "veltrane-tls-flags";

// A certificate failure comes first with the certificate's problems and
// then, as we decline it here, as load-failed with the engine's text.
gboolean OnLoadFailedWithTlsErrors(WebKitWebView* view, gchar*, GTlsCertificate*, GTlsCertificateFlags errors,
                                   gpointer) {
  g_object_set_data(G_OBJECT(view), kTlsFlagsKey, GUINT_TO_POINTER(errors));
  return FALSE;
}

gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
  const auto tls_flags =
      static_cast<GTlsCertificateFlags>(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(view), kTlsFlagsKey)));
  g_object_set_data(G_OBJECT(view), kTlsFlagsKey, nullptr);
  const int code = error ? net_error::FromLoadError(error->domain, error->code, tls_flags) : net_error::kFailed;
  if (const auto page = PageOf(data))
    page->client()->OnLoadError(page, code, error ? error->message : "", failing_uri ? failing_uri : "");
  return TRUE;
}

gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer data) {
  const auto page = PageOf(data);
  return page && page->client()->OnBeforeContextMenu(page);
}

// The client offers no credentials and asks for none. Cancelling the
// challenge would cancel the load too; going on without credentials
// declines it and leaves the page the server's answer.
gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) {
  webkit_authentication_request_authenticate(request, nullptr);
  return TRUE;
}

gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  const auto page = PageOf(data);
  if (!page || !WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;
  if (page->profile().Grants(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request)))
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

// Only this program could end a web process on purpose, and it never does.
void OnWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  const auto page = PageOf(data);
  if (!page || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const auto end = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? RenderProcessEnd::kOutOfMemory
                                                                      : RenderProcessEnd::kCrashed;
  const char* uri = webkit_web_view_get_uri(view);
  page->client()->OnRenderProcessTerminated(page, end, uri && *uri ? uri : "about:blank");
}

void OnScriptDone(GObject* view, GAsyncResult* result, gpointer data) {
  // Whether the page had the function is the page's business.
  const auto value = GObjectRef<JSCValue>::Adopt(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr));
  const std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
  (*done)();
}

// The application's shortcuts reach only windows of the application, and
// only page windows join it. The loop still ends only when the last browser
// has closed, since the application is held for its whole run.
void JoinApplication(WebKitWebView* view) {
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GApplication* application = g_application_get_default();
  if (GTK_IS_WINDOW(window) && GTK_IS_APPLICATION(application))
    gtk_window_set_application(GTK_WINDOW(window), GTK_APPLICATION(application));
}

}  // namespace

PageView::PageView(SimpleHandler* client, const WebProfile& profile, WebKitWebView* view)
    : BrowserWindow(client, GTK_WIDGET(view)), profile_(profile) {}

void PageView::Open(SimpleHandler* client, const WebProfile& profile, WebKitWebView* view) {
  const std::shared_ptr<PageView> page(new PageView(client, profile, view));
  page->ConnectSignals();
  // A pop-up may have begun its load already.
  page->NoteAddress(webkit_web_view_get_uri(view));
  const char* title = webkit_web_view_get_title(view);
  page->OpenWindow(title ? title : "");
  JoinApplication(view);
}

void PageView::ConnectSignals() {
  Connect(view(), "notify::title", G_CALLBACK(OnTitleNotify));
  Connect(view(), "notify::uri", G_CALLBACK(OnUriNotify));
  Connect(view(), "close", G_CALLBACK(OnViewClose));
  Connect(view(), "create", G_CALLBACK(OnCreate));
  Connect(view(), "user-message-received", G_CALLBACK(OnUserMessage));
  Connect(view(), "load-failed", G_CALLBACK(OnLoadFailed));
  Connect(view(), "load-failed-with-tls-errors", G_CALLBACK(OnLoadFailedWithTlsErrors));
  Connect(view(), "context-menu", G_CALLBACK(OnContextMenu));
  Connect(view(), "permission-request", G_CALLBACK(OnPermissionRequest));
  Connect(view(), "web-process-terminated", G_CALLBACK(OnWebProcessTerminated));
  Connect(view(), "authenticate", G_CALLBACK(OnAuthenticate));
}

void PageView::Close(bool force_close) {
  if (force_close)
    DestroyWindow();
  else
    webkit_web_view_try_close(view());
}

void PageView::RunScript(const std::string& code, std::function<void()> done) {
  webkit_web_view_evaluate_javascript(view(), code.c_str(), -1, nullptr, nullptr, nullptr, OnScriptDone,
                                      new std::function<void()>(std::move(done)));
}

void PageView::ShowErrorPage(const std::string& html, const std::string& failed_url) {
  webkit_web_view_load_alternate_html(view(), html.c_str(), failed_url.c_str(), nullptr);
}

void PageView::ShowDevTools() { ShowDevToolsOf(client(), view()); }

void PageView::LoadUrl(const std::string& url) { profile().Load(view(), url); }

void PageView::Reload() { webkit_web_view_reload(view()); }

void PageView::NoteAddress(const char* uri) {
  if (uri && *uri && std::string_view(uri) != "about:blank") left_blank_ = true;
}
