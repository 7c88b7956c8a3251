#pragma once

#include <webkit2/webkit2.h>

// What every browser view of the process shares: the web context and the
// settings the engine set-up made from the command line.
struct BrowserProfile {
  WebKitWebContext* context = nullptr;
  WebKitSettings* settings = nullptr;
  bool grant_user_media = false;       // camera and microphone
  bool grant_display_capture = false;  // screen capture
};

void SetBrowserProfile(const BrowserProfile& profile);
const BrowserProfile& GetBrowserProfile();
