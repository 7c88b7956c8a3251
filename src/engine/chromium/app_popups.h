#pragma once

// A script run in every frame before the page's own: the windows a page
// opens (window.open, links with a target) open as pop-ups. Chromium opens
// a new window of an app window with features as an app pop-up (no tab
// strip, no address bar), but one without features as a tab of an
// ordinary browser window. A new pop-up gets its address only once the
// client has prepared it (its page object is there), so its page never runs
// before the page object.
extern const char kAppPopupsScript[];
