#include "shell/simple_application_linux.h"

#include "client/simple_handler.h"
#include "shell/app_instance.h"
#include "util/main_thread.h"

namespace {

constexpr char kApplicationId[] = "com.peliora.app";

void OnActivate(GApplication*, gpointer) {
  // A plain second launch: bring the window forward.
  if (m_app) m_app->ShowLastWindow(false);
}

void OnOpen(GApplication*, GFile** files, gint count, const gchar*, gpointer delegate) {
  for (gint i = 0; i < count; ++i) {
    gchar* uri = g_file_get_uri(files[i]);
    static_cast<SimpleAppDelegate*>(delegate)->handleURLEvent(uri ? uri : "");
    g_free(uri);
  }
}

}  // namespace

void SimpleAppDelegate::createApplication() {}

void SimpleAppDelegate::tryToTerminateApplication() {
  SimpleHandler* handler = SimpleHandler::GetInstance();
  if (handler && !handler->IsClosing()) handler->CloseAllBrowsers(false);
}

void SimpleAppDelegate::handleURLEvent(const std::string& link) {
  // Handled on a later turn of the main loop, outside the event.
  PostToMainThread([link] {
    if (m_app) m_app->OnUrlEventTriggered(link);
  });
}

SimpleApplication::SimpleApplication(SimpleAppDelegate* delegate)
    : application_(gtk_application_new(kApplicationId, G_APPLICATION_HANDLES_OPEN)), delegate_(delegate) {
  g_signal_connect(application_, "activate", G_CALLBACK(OnActivate), nullptr);
  g_signal_connect(application_, "open", G_CALLBACK(OnOpen), delegate_);
}

SimpleApplication::~SimpleApplication() { g_object_unref(application_); }

bool SimpleApplication::RegisterIsRemote() {
  g_application_register(G_APPLICATION(application_), nullptr, nullptr);
  return g_application_get_is_remote(G_APPLICATION(application_));
}

int SimpleApplication::Run(int argc, char* argv[]) {
  const bool primary = !g_application_get_is_remote(G_APPLICATION(application_));
  // Browser windows are not the application's windows: the loop runs until
  // the last browser has closed.
  if (primary) g_application_hold(G_APPLICATION(application_));
  return g_application_run(G_APPLICATION(application_), argc, argv);
}

void SimpleApplication::terminate() { delegate_->tryToTerminateApplication(); }
