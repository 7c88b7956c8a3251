#pragma once

#include <string>

#include "client/browser.h"
#include "engine/webkit/web_profile.h"

// The WebKitGTK engine: each page a WebKitWebView in a top-level GtkWindow
// of its own, all of them sharing one profile. The web-process half is the
// helper extension (src/helper).
class WebKitEngine final : public BrowserEngine {
 public:
  explicit WebKitEngine(const WebProfileSettings& settings);

  void CreateBrowser(SimpleHandler* client, const std::string& url) override;

 private:
  WebProfile profile_;
};
