#include "client/simple_handler.h"

void SimpleHandler::OnLoadError(WebKitWebView* /*browser*/, int /*errorCode*/,
                                const std::string& /*errorText*/, const std::string& /*failedUrl*/) {}

bool SimpleHandler::OnBeforeContextMenu(WebKitWebView* /*browser*/) { return false; }

bool SimpleHandler::OnKeyEvent(WebKitWebView* /*browser*/, const GdkEventKey* /*event*/) { return false; }
