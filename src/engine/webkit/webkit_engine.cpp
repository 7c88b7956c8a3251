/*
 * Creates each web view on the one profile's context and settings, gives it to PageView::Open, and
 * only then starts the load.
 */
#include "engine/webkit/webkit_engine.h"

#include "engine/webkit/page_view.h"

WebKitEngine::WebKitEngine(const WebProfileSettings& settings) : profile_(settings) {}

void WebKitEngine::CreateBrowser(SimpleHandler* client, const std::string& url) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", profile_.context(), "settings",
                                            profile_.settings(), nullptr));
  PageView::Open(client, profile_, view);
  profile_.Load(view, url.empty() ? "about:blank" : url);
}
