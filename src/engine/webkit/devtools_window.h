#pragma once

#include <webkit2/webkit2.h>

class SimpleHandler;

// The developer tools of a page open in a window of their own, which is a
// browser of the client like any other, but not a page: the tools' view is
// only a WebKitWebViewBase, with none of a page's signals.

// Opens the tools of `page`, or brings them to the front when open.
void ShowDevToolsOf(SimpleHandler* client, WebKitWebView* page);
