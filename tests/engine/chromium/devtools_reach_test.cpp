#include "engine/chromium/devtools_reach.h"

#include <gtest/gtest.h>

namespace {

TEST(DevToolsReach, TheToolsReachTheirPageAndWhatTheyAttachedToAndNothingElse) {
  // The tools of PAGE, which attached to its frame F (session FRAME) and to
  // a worker W (session WORKER); ENGINE is a session of the engine's, OTHER
  // another window.
  const DevToolsReach reach{"PAGE", {{"FRAME", "F"}, {"WORKER", "W"}}};
  const struct {
    const char* method;
    const char* target;
    const char* session;
    bool within;
  } cases[] = {
      // The page's own domains, whatever the panel.
      {"Runtime.evaluate", "", "", true},
      {"DOM.getDocument", "", "", true},
      {"Network.enable", "", "", true},
      {"Page.navigate", "", "", true},
      {"Debugger.enable", "", "", true},
      {"Storage.getStorageKey", "", "", true},
      // The browser as a whole, in every domain of its.
      {"Browser.getVersion", "", "", false},
      {"Browser.close", "", "", false},
      {"Browser.setDownloadBehavior", "", "", false},
      {"Browser.grantPermissions", "", "", false},
      {"Browser.getWindowForTarget", "PAGE", "", false},
      {"Tethering.bind", "", "", false},
      {"Extensions.loadUnpacked", "", "", false},
      {"PWA.launch", "", "", false},
      {"Cast.startDesktopMirroring", "", "", false},
      // The page's children come through the tools' sessions by themselves.
      {"Target.setAutoAttach", "", "", true},
      // Targets: only those reached, and never to close, show or expose them.
      {"Target.getTargetInfo", "", "", true},
      {"Target.getTargetInfo", "F", "", true},
      {"Target.getTargetInfo", "OTHER", "", false},
      {"Target.attachToTarget", "PAGE", "", true},
      {"Target.attachToTarget", "W", "", true},
      {"Target.attachToTarget", "OTHER", "", false},
      {"Target.attachToTarget", "", "", false},
      {"Target.autoAttachRelated", "F", "", true},
      {"Target.autoAttachRelated", "OTHER", "", false},
      {"Target.closeTarget", "F", "", false},
      {"Target.activateTarget", "PAGE", "", false},
      {"Target.exposeDevToolsProtocol", "PAGE", "", false},
      {"Target.openDevTools", "PAGE", "", false},
      {"Target.getDevToolsTarget", "PAGE", "", false},
      {"Target.loadTarget", "OTHER", "", false},
      // Sessions: only those attached through the tools'.
      {"Target.detachFromTarget", "", "FRAME", true},
      {"Target.detachFromTarget", "", "ENGINE", false},
      {"Target.detachFromTarget", "F", "ENGINE", false},
      {"Target.detachFromTarget", "F", "", true},
      {"Target.detachFromTarget", "OTHER", "", false},
      {"Target.detachFromTarget", "", "", false},
      {"Target.sendMessageToTarget", "", "WORKER", true},
      {"Target.sendMessageToTarget", "", "ENGINE", false},
      // The browser's list of targets and contexts, and new ones.
      {"Target.getTargets", "", "", false},
      {"Target.setDiscoverTargets", "", "", false},
      {"Target.setRemoteLocations", "", "", false},
      {"Target.attachToBrowserTarget", "", "", false},
      {"Target.createTarget", "", "", false},
      {"Target.createBrowserContext", "", "", false},
      {"Target.disposeBrowserContext", "", "", false},
      {"Target.getBrowserContexts", "", "", false},
      // What the browser does not know it answers for itself, in any domain
      // but Target, whose commands are let through one by one.
      {"Target.someLaterCommand", "", "", false},
      {"Nothing.atAll", "", "", true},
      {"Browser", "", "", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WithinReach({c.method, c.target, c.session}, reach), c.within)
        << c.method << " target " << c.target << " session " << c.session;
}

}  // namespace
