#pragma once

#include <webkit2/webkit-web-extension.h>

#include <string>
#include <vector>

class QuorV8Handler;

// A page-object source made ready to run with its natives private: every
// `native function NAME();` becomes a reference to a binding of a block at
// global scope (so the source's `var`s stay global), and the script's last
// value is a function that fills those bindings, one argument per native.
struct BoundSource {
  std::string script;
  std::vector<std::string> natives;  // in order of first declaration
};

BoundSource BindNatives(const std::string& source);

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
