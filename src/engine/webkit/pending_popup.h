#pragma once

#include <webkit2/webkit2.h>

class SimpleHandler;
class WebProfile;

// The view the engine asks for when a page of `opener` opens a window. It
// is held here until the engine says it is ready to show, when it becomes a
// browser of `client` in a window of its own; a page that closes before
// that releases it.
WebKitWebView* NewPopupView(WebKitWebView* opener, SimpleHandler* client, const WebProfile& profile);
