#include "shell/simple_app.h"

#include "client/browser_host_linux.h"
#include "shell/deep_link.h"
#include "util/quor_lang.h"
#include "util/quor_util.h"

void SimpleApp::OnBeforeCommandLineProcessing(const std::string& /*process_type*/,
                                              CommandLine& command_line) {
  command_line.AppendSwitch("enable-media-stream");
  command_line.AppendSwitch("enable-usermedia-screen-capture");
  command_line.AppendSwitch("enable-speech-input");
  command_line.AppendArgument("enable-npapi");
  command_line.AppendSwitchWithValue("register-pepper-plugins",
                                     GetExeDir() + "/../lib/libqvproxy.so;application/x-ppapi-proxy");
}

void SimpleApp::OnContextInitialized() {
  handler_ = std::make_shared<SimpleHandler>();
  url_ = getValue("login_url");
  CreateBrowserWind();
}

void SimpleApp::CreateBrowserWind() { CreateBrowser(handler_.get(), url_); }

void SimpleApp::ShowLastWindow(bool minimize) {
  if (!handler_) return;
  WebKitWebView* last = handler_->browsers_.empty() ? nullptr : handler_->browsers_.back().get();
  handler_->ShowWindowFromBrowser(last, minimize);
}

void SimpleApp::OnUrlEventTriggered(std::string url) {
  if (!url_.empty()) {
    ShowLastWindow(false);
    return;
  }
  const std::string link = url;
  url_.clear();
  if (const auto address = RewriteDeepLink(link)) {
    url_ = *address;
    CreateBrowserWind();
    return;
  }
  MessageBox(lng_msgboxtip, lng_wrongargument);
  ExitImmediately(0);
}
