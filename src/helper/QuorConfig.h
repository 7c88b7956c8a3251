#pragma once

#include <webkit2/webkit-web-extension.h>

// The page through which one JavaScript context sends its page requests to
// the browser: the page of the frame the context belongs to. Every context
// has its own, so the pages of one web process (an opener and its pop-ups,
// their frames) each send through themselves.
//
// The reference is weak: once the engine lets the page go (its view
// closed), no page is held and nothing is sent, rather than sending through
// a page that no longer has a view.
class QuorConfig {
 public:
  explicit QuorConfig(WebKitWebPage* browser);
  ~QuorConfig();
  QuorConfig(const QuorConfig&) = delete;
  QuorConfig& operator=(const QuorConfig&) = delete;

  // A new reference to the page, or null when it is gone.
  WebKitWebPage* GetBrowserPointer() const;

 private:
  mutable GWeakRef browser_pointer_;
};
