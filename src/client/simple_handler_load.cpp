#include <string>

#include "client/devtools_linux.h"
#include "client/error_page.h"
#include "client/key_sequence.h"
#include "client/net_error.h"
#include "client/simple_handler.h"

void SimpleHandler::OnLoadError(WebKitWebView* browser, int errorCode, const std::string& errorText,
                                const std::string& failedUrl) {
  if (errorCode == net_error::kAborted) return;
  const std::string page = ComposeErrorPage(failedUrl, errorText, errorCode);
  webkit_web_view_load_alternate_html(browser, page.c_str(), failedUrl.c_str(), nullptr);
}

// Suppressed everywhere, text fields included.
bool SimpleHandler::OnBeforeContextMenu(WebKitWebView* /*browser*/) { return true; }

bool SimpleHandler::OnKeyEvent(WebKitWebView* browser, const GdkEventKey* event) {
  // Shared by every window, the developer tools' included.
  static KeySequence sequence(u"qzj");
  if (event->type != GDK_KEY_PRESS) return false;
  const auto character = static_cast<char16_t>(gdk_keyval_to_unicode(event->keyval));
  if (sequence.OnKeyDown(character)) ShowDevTools(browser);
  return false;
}

void SimpleHandler::ShowDevTools(WebKitWebView* browser) { ShowDevToolsFor(this, browser); }
