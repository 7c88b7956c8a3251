#pragma once

#include <gtk/gtk.h>

#include <string>

// Takes every request to quit and turns it into closing the browsers.
class SimpleAppDelegate {
 public:
  void createApplication();
  void tryToTerminateApplication();
  // A link the system handed to this instance.
  void handleURLEvent(const std::string& link);
};

// The process's GtkApplication (id com.peliora.app). A second launch finds
// the first on the session bus and hands its links over to it.
class SimpleApplication {
 public:
  explicit SimpleApplication(SimpleAppDelegate* delegate);
  ~SimpleApplication();
  SimpleApplication(const SimpleApplication&) = delete;
  SimpleApplication& operator=(const SimpleApplication&) = delete;

  // Registers on the session bus; true when another instance is primary.
  bool RegisterIsRemote();
  // Runs the main loop until quit; forwards the command line when remote.
  int Run(int argc, char* argv[]);
  void terminate();

  GtkApplication* application() const { return application_; }

 private:
  GtkApplication* application_;
  SimpleAppDelegate* delegate_;
};
