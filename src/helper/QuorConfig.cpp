/*
 * Holds the page through a GWeakRef; the strong reference GetBrowserPointer returns is the
 * caller's to release.
 */
#include "helper/QuorConfig.h"

QuorConfig::QuorConfig(WebKitWebPage* browser) { g_weak_ref_init(&browser_pointer_, browser); }

QuorConfig::~QuorConfig() { g_weak_ref_clear(&browser_pointer_); }

WebKitWebPage* QuorConfig::GetBrowserPointer() const {
  return static_cast<WebKitWebPage*>(g_weak_ref_get(&browser_pointer_));
}
