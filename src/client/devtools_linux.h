#pragma once

#include <webkit2/webkit2.h>

class SimpleHandler;

// The developer tools of a browser open in a window of their own, which is
// a browser of the client like any other. The tools' view is only a
// WebKitWebViewBase, not a WebKitWebView: code that calls WebKitWebView
// API on a browser asks IsDevToolsBrowser first.

// Opens the tools of `browser`, or brings them to the front when open.
void ShowDevToolsFor(SimpleHandler* client, WebKitWebView* browser);

bool IsDevToolsBrowser(WebKitWebView* browser);

// Closes the tools whose view `browser` is; the window goes when the
// engine has closed them.
void CloseDevToolsBrowser(WebKitWebView* browser);
