#include "helper/QuorConfig.h"

// Zero-filled static storage is an empty weak reference.
GWeakRef QuorConfig::browser_pointer_;

void QuorConfig::SetBrowserPointer(WebKitWebPage* browser) { g_weak_ref_set(&browser_pointer_, browser); }

WebKitWebPage* QuorConfig::GetBrowserPointer() {
  return static_cast<WebKitWebPage*>(g_weak_ref_get(&browser_pointer_));
}
