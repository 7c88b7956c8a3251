#pragma once

#include <webkit2/webkit-web-extension.h>

// Stands in for a page: the bridge only holds and hands back the page it is
// given, so any GObject will do. The caller owns the one reference.
inline WebKitWebPage* NewStandInPage() {
  return reinterpret_cast<WebKitWebPage*>(g_object_new(G_TYPE_OBJECT, nullptr));
}
