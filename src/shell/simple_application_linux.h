#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "util/gobject_ref.h"

// The application's delegate: the main menu, the close request behind every
// quit, and the intake of links.
class SimpleAppDelegate {
 public:
  // Gives the application its main menu and the menu's shortcuts, which
  // every browser window then takes.
  void createApplication();
  // Closes the browsers; the loop ends when the last one has closed. The
  // pages are asked first (beforeunload) unless `without_asking`. A request
  // made before the client exists waits for clientDidStart.
  void tryToTerminateApplication(bool without_asking);
  // The client exists, with its first browser: a quit requested before is
  // carried out now.
  void clientDidStart();
  // A link the system handed to this instance, handled on a later turn of
  // the main loop.
  void handleURLEvent(const std::string& link);

 private:
  bool quit_pending_ = false;
  bool quit_without_asking_ = false;
};

// The process's GtkApplication (id com.peliora.app). A second launch finds
// the first on the session bus and hands its links over to it; without a
// session bus every launch runs alone.
class SimpleApplication {
 public:
  explicit SimpleApplication(SimpleAppDelegate* delegate);
  ~SimpleApplication();
  SimpleApplication(const SimpleApplication&) = delete;
  SimpleApplication& operator=(const SimpleApplication&) = delete;

  // Registers on the session bus; true when another instance is primary.
  // The primary instance runs `before_toolkit` within, as soon as the name
  // is its own and before GTK starts, so that its start-up overlaps GTK's.
  // From its creation the application takes SIGTERM, SIGINT and SIGHUP as
  // requests to quit (the first asks the pages, any later one closes the
  // windows without asking); a second launch gives them back here.
  bool RegisterIsRemote(std::function<void()> before_toolkit);
  // Second launch: hands each argument, byte for byte, to the primary
  // instance as a link, or asks it to come forward when there is none.
  void ForwardToPrimary(int argc, char* argv[]);
  // Primary instance: queues the links of its own command line behind what
  // is queued already, then runs the loop until the last browser closed.
  int Run(int argc, char* argv[]);
  // The app.quit action: asks the pages.
  void terminate();
  void terminateOnSignal();

 private:
  void StopTakingQuitSignals();
  // Takes the name, or runs alone when the bus refuses it.
  static bool RegisterWithBus(GApplication* application);

  GObjectRef<GtkApplication> application_;
  SimpleAppDelegate* delegate_;
  std::vector<guint> quit_signal_sources_;
  int quit_signals_ = 0;
};
