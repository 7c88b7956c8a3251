#pragma once

#include <json-glib/json-glib.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "client/browser.h"

class DevToolsConnection;

// Whether a page target at `url` is a developer-tools window: Chromium's
// front end, or the blank window opened to show it.
bool IsDevToolsAddress(const std::string& url);

// Chromium's bundled developer tools for the client's pages, each in an
// app window of its own. The browser is never on a debugging port: each
// front end connects to a WebSocket of the client's (DevToolsSocket), and
// what it sends goes to a session of the inspected page that is the
// tools' alone, or to the sessions the front end attached through it
// (frames in other processes, workers). Replies keep the front end's ids;
// the events of those sessions go to it.
//
// What the front end sends stays within the page and what it reached
// (WithinReach): the rest is answered with an error and never sent.
//
// The window is a blank app window that the running browser opens, as for
// any page, and that is then sent to the front end, so that the socket's
// path never shows on a command line. It gets the page bridge without the
// page object, under the engine's binding: its key presses are reported as
// a page's.
class DevToolsFrontEnds {
 public:
  // Asks the running browser for one more app window, on an address.
  using WindowOpener = std::function<void(const std::string& url)>;

  DevToolsFrontEnds(DevToolsConnection& browser, std::string binding_name, WindowOpener open_window);
  ~DevToolsFrontEnds();
  DevToolsFrontEnds(const DevToolsFrontEnds&) = delete;
  DevToolsFrontEnds& operator=(const DevToolsFrontEnds&) = delete;

  // Opens the tools of the page target `page`, or brings them to the front.
  void Show(const std::string& page);

  // A developer-tools window has attached: `target` with the engine's
  // `session`, showing `url`. A blank one goes to the front end that has
  // waited longest for its window, or closes when none waits.
  void OnToolsWindow(const std::string& target, const std::string& session, const std::string& url,
                     const BrowserRef& window);

  // Each event of the browser's connection, before the engine sees it:
  // true when it belonged to the tools (relayed, or their session's
  // announcement) and is none of the engine's business.
  bool OnEvent(const std::string& session, const std::string& method, JsonObject* params);

 private:
  class FrontEnd;
  enum class Ending;

  bool OnBrowserEvent(const std::string& method, JsonObject* params);
  std::shared_ptr<FrontEnd> OwnerOf(const std::string& session) const;
  // Ends the tools of `page`: the socket, and the session and the window
  // unless they have gone already.
  void Close(std::string page, Ending ending);

  DevToolsConnection& browser_;
  std::string binding_name_;
  WindowOpener open_window_;
  std::map<std::string, std::shared_ptr<FrontEnd>> front_ends_;  // by inspected page target
  std::deque<std::weak_ptr<FrontEnd>> waiting_for_window_;         // in the order their windows were asked for
};
