#pragma once

#include <webkit2/webkit2.h>

// The client offers no downloads: every download a page of `context`
// starts is cancelled before anything is written, and logged with its
// address.
void RefuseDownloads(WebKitWebContext* context);
