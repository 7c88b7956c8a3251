/*
 * Holds the browser client and the address its windows load. OnContextInitialized sets the engine,
 * the client and url_ before CreateBrowserWind, which reads all three. Links that come later enter
 * through OnUrlEventTriggered, where url_ decides what happens to them.
 */
#include "shell/simple_app.h"

#include "shell/deep_link.h"
#include "shell/message_box.h"
#include "util/locations.h"
#include "util/quor_lang.h"
#include "util/quor_util.h"

void SimpleApp::OnBeforeCommandLineProcessing(const std::string& /*process_type*/,
                                              CommandLine& command_line) {
  command_line.AppendSwitch("enable-media-stream");
  command_line.AppendSwitch("enable-usermedia-screen-capture");
  command_line.AppendSwitch("enable-speech-input");
  command_line.AppendArgument("enable-npapi");
  command_line.AppendSwitchWithValue("register-pepper-plugins",
                                     locations::PepperPluginFile() + ";application/x-ppapi-proxy");
}

void SimpleApp::OnContextInitialized(BrowserEngine& engine) {
  engine_ = &engine;
  handler_ = std::make_shared<SimpleHandler>();
  url_ = getValue("login_url");
  CreateBrowserWind();
}

void SimpleApp::CreateBrowserWind() { engine_->CreateBrowser(handler_.get(), url_); }

void SimpleApp::ShowLastWindow(bool minimize) {
  // Before OnContextInitialized there is no client, and the request is dropped.
  if (!handler_) return;
  handler_->ShowWindowFromBrowser(handler_->NewestBrowser(), minimize);
}

void SimpleApp::OnUrlEventTriggered(std::string url) {
  // An address already set wins: the new link is not loaded, and the newest window is only shown.
  if (!url_.empty()) {
    ShowLastWindow(false);
    return;
  }
  const std::string link = url;
  url_.clear();
  if (const auto address = RewriteDeepLink(link)) {
    url_ = *address;
    // A start window that has shown nothing yet takes the classroom.
    if (const BrowserHandle blank = handler_->OnlyBlankPage()) {
      blank->LoadUrl(url_);
      blank->Show();
      return;
    }
    CreateBrowserWind();
    return;
  }
  // url_ is still empty here, so another link that comes before the box is answered is tried
  // afresh.
  MessageBox(lng_msgboxtip, lng_wrongargument, [] { ExitImmediately(0); });
}
