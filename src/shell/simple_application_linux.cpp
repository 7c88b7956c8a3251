#include "shell/simple_application_linux.h"

#include <glib-unix.h>

#include <csignal>
#include <functional>
#include <string>

#include "client/simple_handler.h"
#include "shell/app_instance.h"
#include "util/locations.h"
#include "util/main_thread.h"

namespace {

constexpr char kApplicationId[] = "com.peliora.app";
constexpr char kQuitAction[] = "quit";
// Links travel between instances as byte strings: GApplication's own "open"
// would turn them into files, and text without a scheme into a path.
constexpr char kLinkAction[] = "handle-url";

void OnActivate(GApplication*, gpointer) {
  // A plain second launch: bring the window forward.
  if (m_app) m_app->ShowLastWindow(false);
}

// Links sent with org.freedesktop.Application.Open by other programs.
void OnOpen(GApplication*, GFile** files, gint count, const gchar*, gpointer delegate) {
  for (gint i = 0; i < count; ++i) {
    g_autofree gchar* uri = g_file_get_uri(files[i]);
    static_cast<SimpleAppDelegate*>(delegate)->handleURLEvent(uri ? uri : "");
  }
}

void OnLinkAction(GSimpleAction*, GVariant* link, gpointer delegate) {
  static_cast<SimpleAppDelegate*>(delegate)->handleURLEvent(g_variant_get_bytestring(link));
}

void OnQuitAction(GSimpleAction*, GVariant*, gpointer application) {
  static_cast<SimpleApplication*>(application)->terminate();
}

// GtkApplication with one step before GTK starts: the primary instance's
// own start-up, run once the bus name is ours (SimpleApplication::
// RegisterIsRemote).
struct PrimaryFirstApplication {
  GtkApplication parent;
};
struct PrimaryFirstApplicationClass {
  GtkApplicationClass parent_class;
};
G_DEFINE_TYPE(PrimaryFirstApplication, primary_first_application, GTK_TYPE_APPLICATION)

constexpr char kBeforeToolkitKey[] = "veltrane-before-toolkit";

void PrimaryFirstStartup(GApplication* application) {
  if (auto* before_toolkit =
          static_cast<std::function<void()>*>(g_object_get_data(G_OBJECT(application), kBeforeToolkitKey)))
    (*before_toolkit)();
  G_APPLICATION_CLASS(primary_first_application_parent_class)->startup(application);
}

void primary_first_application_class_init(PrimaryFirstApplicationClass* klass) {
  G_APPLICATION_CLASS(klass)->startup = PrimaryFirstStartup;
}

void primary_first_application_init(PrimaryFirstApplication*) {}

// Ends g_application_run before it looks at any argument.
gint EndBeforeOptions(GApplication*, GVariantDict*, gpointer) { return 0; }

gboolean OnQuitSignal(gpointer application) {
  static_cast<SimpleApplication*>(application)->terminateOnSignal();
  return G_SOURCE_CONTINUE;
}

// The arguments are links, handled by us: GApplication would make files of
// them.
int RunWithProgramNameOnly(GApplication* application, int argc, char* argv[]) {
  char fallback_name[] = "Veltrane";
  char* program[] = {argc > 0 ? argv[0] : fallback_name, nullptr};
  return g_application_run(application, 1, program);
}

void AddAction(GtkApplication* application, const char* name, const GVariantType* parameter,
               GCallback handler, gpointer data) {
  g_autoptr(GSimpleAction) action = g_simple_action_new(name, parameter);
  g_signal_connect(action, "activate", handler, data);
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action));
}

// Every item of `menu` that names an accelerator gets it.
void RegisterAccels(GtkApplication* application, GMenuModel* menu) {
  for (gint i = 0; i < g_menu_model_get_n_items(menu); ++i) {
    g_autofree gchar* action = nullptr;
    g_autofree gchar* accel = nullptr;
    if (g_menu_model_get_item_attribute(menu, i, G_MENU_ATTRIBUTE_ACTION, "s", &action) &&
        g_menu_model_get_item_attribute(menu, i, "accel", "s", &accel)) {
      const gchar* accels[] = {accel, nullptr};
      gtk_application_set_accels_for_action(application, action, accels);
    }
    g_autoptr(GMenuLinkIter) links = g_menu_model_iterate_item_links(menu, i);
    for (;;) {
      g_autoptr(GMenuModel) linked = nullptr;
      if (!g_menu_link_iter_get_next(links, nullptr, &linked)) break;
      RegisterAccels(application, linked);
    }
  }
}

// Every window shows the application's icon: the system theme's when
// installed there, else the bundle's own copy in share/icons.
void UseApplicationIcon() {
  const std::string bundle_icons = locations::BundleFile("share/icons");
  gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), bundle_icons.c_str());
  gtk_window_set_default_icon_name(kApplicationId);
}

}  // namespace

void SimpleAppDelegate::createApplication() {
  UseApplicationIcon();
  GtkApplication* application = GTK_APPLICATION(g_application_get_default());
  const std::string path = locations::MainMenuFile();
  g_autoptr(GtkBuilder) builder = gtk_builder_new();
  if (gtk_builder_add_from_file(builder, path.c_str(), nullptr)) {
    GObject* menu = gtk_builder_get_object(builder, "MainMenu");
    if (G_IS_MENU_MODEL(menu)) {
      gtk_application_set_menubar(application, G_MENU_MODEL(menu));
      RegisterAccels(application, G_MENU_MODEL(menu));
    }
  }
}

void SimpleAppDelegate::tryToTerminateApplication(bool without_asking) {
  SimpleHandler* handler = SimpleHandler::GetInstance();
  if (!handler) {
    quit_pending_ = true;
    quit_without_asking_ = quit_without_asking_ || without_asking;
    return;
  }
  if (without_asking)
    handler->CloseAllBrowsers(true);
  else if (!handler->IsClosing())
    handler->CloseAllBrowsers(false);
}

void SimpleAppDelegate::clientDidStart() {
  if (quit_pending_) tryToTerminateApplication(quit_without_asking_);
}

void SimpleAppDelegate::handleURLEvent(const std::string& link) {
  // Handled on a later turn of the main loop, outside the event.
  PostToMainThread([link] {
    if (m_app) m_app->OnUrlEventTriggered(link);
  });
}

SimpleApplication::SimpleApplication(SimpleAppDelegate* delegate)
    : application_(GObjectRef<GtkApplication>::Adopt(GTK_APPLICATION(
          g_object_new(primary_first_application_get_type(), "application-id", kApplicationId, "flags",
                       G_APPLICATION_HANDLES_OPEN, nullptr)))),
      delegate_(delegate) {
  g_signal_connect(application_.get(), "activate", G_CALLBACK(OnActivate), nullptr);
  g_signal_connect(application_.get(), "open", G_CALLBACK(OnOpen), delegate_);
  AddAction(application_.get(), kLinkAction, G_VARIANT_TYPE_BYTESTRING, G_CALLBACK(OnLinkAction), delegate_);
  AddAction(application_.get(), kQuitAction, nullptr, G_CALLBACK(OnQuitAction), this);
  // From the very start: a quit signal during start-up is not lost.
  for (int signal : {SIGTERM, SIGINT, SIGHUP})
    quit_signal_sources_.push_back(g_unix_signal_add(signal, OnQuitSignal, this));
}

SimpleApplication::~SimpleApplication() { StopTakingQuitSignals(); }

void SimpleApplication::StopTakingQuitSignals() {
  // The last source of a signal gives it back its default action.
  for (guint source : quit_signal_sources_) g_source_remove(source);
  quit_signal_sources_.clear();
}

bool SimpleApplication::RegisterIsRemote(std::function<void()> before_toolkit) {
  GApplication* application = G_APPLICATION(application_.get());
  g_object_set_data(G_OBJECT(application), kBeforeToolkitKey, &before_toolkit);
  const bool remote = RegisterWithBus(application);
  g_object_set_data(G_OBJECT(application), kBeforeToolkitKey, nullptr);
  if (!remote) return false;
  // A second launch only hands over its links: a signal ends it at once.
  StopTakingQuitSignals();
  return true;
}

bool SimpleApplication::RegisterWithBus(GApplication* application) {
  if (!g_application_register(application, nullptr, nullptr)) {
    // The bus refused the name: run alone, as without a bus.
    g_application_set_flags(application, static_cast<GApplicationFlags>(g_application_get_flags(application) |
                                                                        G_APPLICATION_NON_UNIQUE));
    g_application_register(application, nullptr, nullptr);
  }
  return g_application_get_is_remote(application);
}

void SimpleApplication::ForwardToPrimary(int argc, char* argv[]) {
  GApplication* application = G_APPLICATION(application_.get());
  if (argc <= 1) g_application_activate(application);
  for (int i = 1; i < argc; ++i)
    g_action_group_activate_action(G_ACTION_GROUP(application), kLinkAction, g_variant_new_bytestring(argv[i]));
  // Only g_application_run sends what is queued and lets go of the bus.
  g_signal_connect(application, "handle-local-options", G_CALLBACK(EndBeforeOptions), nullptr);
  RunWithProgramNameOnly(application, argc, argv);
}

int SimpleApplication::Run(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) delegate_->handleURLEvent(argv[i]);
  // Browser windows are not what keeps the loop running: it runs until the
  // last browser has closed.
  g_application_hold(G_APPLICATION(application_.get()));
  return RunWithProgramNameOnly(G_APPLICATION(application_.get()), argc, argv);
}

void SimpleApplication::terminate() { delegate_->tryToTerminateApplication(false); }

void SimpleApplication::terminateOnSignal() { delegate_->tryToTerminateApplication(++quit_signals_ > 1); }
