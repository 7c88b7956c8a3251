#pragma once

#include <webkit2/webkit2.h>

#include <string>

class SimpleHandler;

// The window side of a browser: each browser is a WebKitWebView in a
// top-level GtkWindow of its own, whose signals reach `client`.

// Opens a new window on `url` (about:blank when empty).
void CreateBrowser(SimpleHandler* client, const std::string& url);

// Gives an existing view (a pop-up, the inspector) a window of its own.
void AttachBrowser(SimpleHandler* client, WebKitWebView* view);

// Starts the close sequence: with `force_close` the window goes at once,
// otherwise the page's beforeunload runs first.
void CloseBrowser(WebKitWebView* browser, bool force_close);

// The top-level window that holds the view, or null.
GtkWindow* GetBrowserWindow(WebKitWebView* browser);
