#include <string>

#include "client/recovery_page.h"
#include "client/simple_handler.h"
#include "util/log.h"

namespace {

const char* Reason(RenderProcessEnd end) {
  switch (end) {
    case RenderProcessEnd::kCrashed: return "crashed";
    case RenderProcessEnd::kOutOfMemory: return "out of memory";
  }
  return "ended";
}

}  // namespace

void SimpleHandler::OnRenderProcessTerminated(const BrowserHandle& browser, RenderProcessEnd end,
                                              const std::string& url) {
  const bool reload = recovery_.ShouldReload(browser.get(), RenderProcessRecovery::Clock::now());
  LogLine("web process of %s ended (%s): %s", url.c_str(), Reason(end),
          reload ? "reloading" : "showing the recovery page");
  if (reload) {
    browser->Reload();
    return;
  }
  // Under about:blank, so that its link loads the address anew even when
  // the address only adds a fragment to the page's own.
  browser->ShowErrorPage(ComposeRecoveryPage(url), "about:blank");
}
