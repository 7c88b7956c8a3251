#pragma once

#include <webkit2/webkit-web-extension.h>

// The page through which this web process sends page requests to the
// browser: that of the JavaScript context created last.
class QuorConfig {
 public:
  QuorConfig() = delete;

  // Takes a reference to `browser` before dropping the one it replaces.
  static void SetBrowserPointer(WebKitWebPage* browser);
  // The stored page (not a new reference), or null before the first context.
  static WebKitWebPage* GetBrowserPointer();

 private:
  static WebKitWebPage* browser_pointer_;
};
