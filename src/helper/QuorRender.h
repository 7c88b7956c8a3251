#pragma once

#include <webkit2/webkit-web-extension.h>

#include <memory>
#include <string>

#include "helper/QuorV8Handler.h"
#include "helper/page_extension.h"

// The page bridge of one web process: registers the source of `quor_window`
// once and defines the object in every new JavaScript context of every
// frame, whose natives send through the page that frame belongs to.
class QuorRender {
 public:
  QuorRender();
  QuorRender(const QuorRender&) = delete;
  QuorRender& operator=(const QuorRender&) = delete;

  // Initializes the bridge and follows every context the engine creates
  // from now on. The object must outlive the process's pages.
  void Start();

  void OnWebKitInitialized();
  void OnContextCreated(WebKitWebPage* browser, WebKitFrame* frame, JSCContext* context);

 private:
  std::string custom_category_;
  QuorV8Handler v8_handler_;
  std::unique_ptr<PageExtension> extension_;
};
