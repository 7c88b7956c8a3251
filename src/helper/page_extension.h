#pragma once

#include <webkit2/webkit-web-extension.h>

#include <string>

#include "common/native_binding.h"

class QuorV8Handler;

// A registered page-object source whose native functions the handler runs.
class PageExtension {
 public:
  PageExtension(std::string name, const std::string& source, const QuorV8Handler& handler);

  // Defines the page object in `context`, its natives sending through
  // `browser` (held weakly; null sends nothing); false when its script failed.
  bool InstallIn(JSCContext* context, WebKitWebPage* browser) const;

 private:
  std::string name_;
  BoundSource bound_;
  const QuorV8Handler& handler_;
};
