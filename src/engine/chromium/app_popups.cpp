/*
 * Holds the script that replaces window.open and reroutes plain left clicks on links with a target
 * through the replacement. A click is first seen in the capture phase, where a second window
 * listener is added; that one runs as the event bubbles back, finds out whether the page cancelled
 * it, and only then opens the pop-up. The native functions are taken at the start, so a page that
 * later patches those prototypes does not change what the script calls.
 */
#include "engine/chromium/app_popups.h"

// asPopup turns missing features into "popup" and "width=300" into "width=300,popup". Named
// targets, blank addresses and noopener windows go straight to the native call; with noopener it
// returns null, leaving no window to steer afterwards. Otherwise the address is resolved against
// the opener's base first, and `go` checks every 5 ms for `quor_window`, navigating after 3
// seconds even without it. An exception while looking at the pop-up also leads to navigation. The
// script must not contain the raw string's closing sequence.
const char kAppPopupsScript[] = R"js(
;(() => {
  "use strict";
  const nativeOpen = window.open;
  const apply = Reflect.apply;
  const test = Function.prototype.call.bind(RegExp.prototype.test);
  const closest = Function.prototype.call.bind(Element.prototype.closest);
  const addListener = Function.prototype.call.bind(EventTarget.prototype.addEventListener);
  const removeListener = Function.prototype.call.bind(EventTarget.prototype.removeEventListener);
  const preventDefault = Function.prototype.call.bind(Event.prototype.preventDefault);
  const defaultPrevented = Function.prototype.call.bind(Object.getOwnPropertyDescriptor(Event.prototype, "defaultPrevented").get);
  const popupFeature = /(^|[\s,])popup\s*(=\s*(1|yes|true))?\s*(,|$)/i;
  const sameWindow = /^_(self|parent|top)$/i;
  const asPopup = (features) => {
    const text = features === undefined ? "" : String(features);
    return test(popupFeature, text) ? text : (text ? text + ",popup" : "popup");
  };
  const setTimer = setTimeout;
  const now = Date.now;
  const newWindow = (target) => target === undefined || target === "" || String(target).toLowerCase() === "_blank";
  const noOpener = /(^|[\s,])(noopener|noreferrer)\s*(=\s*(1|yes|true))?\s*(,|$)/i;
  // A new window shows its address only once the client has given it the
  // page object: it opens on its empty first document, which the client
  // prepares as it prepares every frame, and goes on from there.
  const open = {
    open(url, target, features) {
      const shown = asPopup(features);
      const address = url === undefined || url === null ? "" : String(url);
      if (!newWindow(target) || address === "" || address === "about:blank" || test(noOpener, shown))
        return apply(nativeOpen, window, [url, target, shown]);
      const resolved = new URL(address, document.baseURI).href;
      const popup = apply(nativeOpen, window, ["about:blank", target, shown]);
      if (!popup) return popup;
      const until = now() + 3000;
      const go = () => {
        try {
          if (popup.closed) return;
          if (popup.quor_window === undefined && now() < until) return setTimer(go, 5);
        } catch (error) {}
        popup.location.href = resolved;
      };
      go();
      return popup;
    }
  }.open;
  Object.defineProperty(window, "open", { value: open, writable: true, configurable: true, enumerable: true });

  // A link that opens a window: once every handler of the page has had its
  // say, and none cancelled it, it is opened as a pop-up instead.
  addListener(window, "click", (event) => {
    if (event.button !== 0 || event.ctrlKey || event.shiftKey || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? closest(event.target, "a[href][target], area[href][target]") : null;
    if (!link || !link.target || test(sameWindow, link.target)) return;
    const last = (late) => {
      removeListener(window, "click", last);
      if (defaultPrevented(late)) return;
      preventDefault(late);
      const rel = String(link.rel || "").toLowerCase().split(/\s+/);
      const features = rel.includes("noopener") || rel.includes("noreferrer") ? "noopener,popup" : "popup";
      open(link.href, link.target, features);
    };
    addListener(window, "click", last);
  }, true);
})();
)js";
