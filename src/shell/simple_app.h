#pragma once

#include <memory>
#include <string>

#include "client/browser.h"
#include "client/simple_handler.h"
#include "shell/command_line.h"

class UrlEventHandler {
 public:
  virtual void OnUrlEventTriggered(std::string url) = 0;

 protected:
  ~UrlEventHandler() = default;
};

// The application object: adds the command-line switches, creates the one
// browser client once the engine is ready, and opens browser windows with
// that engine.
class SimpleApp : public UrlEventHandler {
 public:
  void OnBeforeCommandLineProcessing(const std::string& process_type, CommandLine& command_line);
  void OnContextInitialized(BrowserEngine& engine);
  void CreateBrowserWind();
  void ShowLastWindow(bool minimize);
  void OnUrlEventTriggered(std::string url) override;

  std::shared_ptr<SimpleHandler> handler_;
  std::string url_;

 private:
  BrowserEngine* engine_ = nullptr;
};
