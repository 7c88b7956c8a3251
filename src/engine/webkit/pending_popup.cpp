#include "engine/webkit/pending_popup.h"

#include <memory>

#include "engine/webkit/page_view.h"
#include "util/gobject_ref.h"
#include "util/main_thread.h"

namespace {

// A pop-up between the engine's create and ready-to-show: no window holds
// its view yet. Whichever of ready-to-show and close comes first settles it.
class PendingPopup {
 public:
  PendingPopup(GObjectRef<WebKitWebView> view, SimpleHandler* client, const WebProfile& profile)
      : view_(std::move(view)), client_(client), profile_(profile) {
    ready_handler_ = g_signal_connect(view_.get(), "ready-to-show", G_CALLBACK(OnReadyToShow), this);
    close_handler_ = g_signal_connect(view_.get(), "close", G_CALLBACK(OnClose), this);
  }

 private:
  static void OnReadyToShow(WebKitWebView*, gpointer data) {
    const auto popup = Settle(data);
    PageView::Open(popup->client_, popup->profile_, popup->view_.get());
  }

  // The page closed before it was shown: the view goes once the engine's
  // signal has returned.
  static void OnClose(WebKitWebView*, gpointer data) {
    const auto popup = Settle(data);
    PostToMainThread([last_reference = popup->view_] {});
  }

  static std::unique_ptr<PendingPopup> Settle(gpointer data) {
    std::unique_ptr<PendingPopup> popup(static_cast<PendingPopup*>(data));
    g_signal_handler_disconnect(popup->view_.get(), popup->ready_handler_);
    g_signal_handler_disconnect(popup->view_.get(), popup->close_handler_);
    return popup;
  }

  GObjectRef<WebKitWebView> view_;
  SimpleHandler* client_;
  const WebProfile& profile_;
  gulong ready_handler_ = 0;
  gulong close_handler_ = 0;
};

}  // namespace

WebKitWebView* NewPopupView(WebKitWebView* opener, SimpleHandler* client, const WebProfile& profile) {
  auto* view = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener,
                                                              "settings", webkit_web_view_get_settings(opener),
                                                              nullptr)));
  new PendingPopup(GObjectRef<WebKitWebView>::Adopt(view), client, profile);  // settled by the engine
  return view;
}
