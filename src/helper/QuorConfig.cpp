#include "helper/QuorConfig.h"

// Held for the life of the process and never released at exit: the engine's
// own objects may already be gone by then.
WebKitWebPage* QuorConfig::browser_pointer_ = nullptr;

void QuorConfig::SetBrowserPointer(WebKitWebPage* browser) { g_set_object(&browser_pointer_, browser); }

WebKitWebPage* QuorConfig::GetBrowserPointer() { return browser_pointer_; }
