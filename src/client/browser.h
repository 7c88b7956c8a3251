#pragma once

#include <functional>
#include <memory>
#include <string>

class SimpleHandler;

// The seam between the client and a browser engine. An engine provides a
// BrowserEngine that opens page windows, and one Browser per window it
// shows: each page view and each developer-tools window. Every call is made
// on the main thread. The engine reports to the one client, SimpleHandler,
// with the browser's handle:
//  - OnAfterCreated once the window is on screen (the client keeps the
//    handle in its window list and maximises the window);
//  - OnTitleChange when the page's title changes;
//  - DoClose when the page agreed to close or called window.close(), and
//    the tools when the engine closed them: unless it returns true the
//    window then goes;
//  - OnBeforeClose when the window has gone; the handle stays valid for the
//    call, and the engine reports nothing for the browser after it;
//  - OnLoadError for a failed load, with the load's negative network code
//    (client/net_error.h);
//  - OnBeforeContextMenu before a context menu: true suppresses it;
//  - OnKeyEvent for each key press and release, once each, whether or not
//    the page handled it (the tools' window included);
//  - OnProcessMessageReceived for each page request of the web-process
//    half (common/messages.h);
//  - OnRenderProcessTerminated when the process that ran a page ended
//    without being asked to, with the page's address.
// Pages that open windows of their own get browsers of the same client.

// Why a page's process ended.
enum class RenderProcessEnd {
  kCrashed,      // it crashed or was killed
  kOutOfMemory,  // the engine ended it for using too much memory
};

// A key going down or up in a browser's window.
struct KeyEvent {
  bool pressed = false;    // false: released
  char32_t character = 0;  // the key's Unicode character; 0 when it has none
};

// One browser of the client: a page view, or the developer tools of one,
// each in a top-level window of its own.
class Browser {
 public:
  virtual ~Browser() = default;

  // False for the developer tools' window. Script, error pages and
  // developer tools are for pages only: on the tools they do nothing (the
  // script's `done` still comes).
  virtual bool IsPage() const = 0;

  // Starts the close sequence: with `force_close` the window goes at once,
  // otherwise the page is asked first (beforeunload). The tools are always
  // closed by their engine, which then reports DoClose.
  virtual void Close(bool force_close) = 0;

  // Runs `code` in the main frame and calls `done` once the page has run it,
  // or could not (it is gone): always on the main thread, never from inside
  // this call. What the script returns or throws is the page's business.
  virtual void RunScript(const std::string& code, std::function<void()> done) = 0;

  // The window: visible is mapped and not minimised. Show brings it on
  // screen and to the front.
  virtual bool IsVisible() const = 0;
  virtual void Minimize() = 0;
  virtual void Show() = 0;
  virtual void Maximize() = 0;
  virtual void SetTitle(const std::string& title) = 0;

  // Shows `html` in place of the page whose load of `failed_url` failed,
  // under that address.
  virtual void ShowErrorPage(const std::string& html, const std::string& failed_url) = 0;

  // Opens the page's developer tools in a window of their own, or brings
  // them to the front when open.
  virtual void ShowDevTools() = 0;

  // Loads `url` in the main frame. The tools have no page to load.
  virtual void LoadUrl(const std::string& /*url*/) {}

  // Loads the main frame's page again. The tools have no page to load.
  virtual void Reload() {}

  // Whether the main frame has ever shown, or begun to load, anything but
  // about:blank. The tools are never blank.
  virtual bool HasLeftBlank() const { return true; }
};

// How the client and the engine hold a browser. The client's window list
// keeps each browser alive from OnAfterCreated to OnBeforeClose.
using BrowserHandle = std::shared_ptr<Browser>;

// A browser remembered without being kept alive, such as the page a
// request came from, which may close before its answer.
using BrowserRef = std::weak_ptr<Browser>;

class BrowserEngine {
 public:
  virtual ~BrowserEngine() = default;

  // Opens a new page window of `client` on `url` (about:blank when empty).
  virtual void CreateBrowser(SimpleHandler* client, const std::string& url) = 0;
};
