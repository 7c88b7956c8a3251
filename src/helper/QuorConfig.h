#pragma once

#include <webkit2/webkit-web-extension.h>

// The page through which this web process sends page requests to the
// browser: that of the JavaScript context created last.
//
// The reference is weak: once the engine lets a page go (its view closed),
// no page is stored and nothing is sent, rather than sending through a page
// that no longer has a view.
class QuorConfig {
 public:
  QuorConfig() = delete;

  static void SetBrowserPointer(WebKitWebPage* browser);
  // A new reference to the stored page, or null when there is none.
  static WebKitWebPage* GetBrowserPointer();

 private:
  static GWeakRef browser_pointer_;
};
