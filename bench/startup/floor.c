/* The floor of the start-up benchmark: the least a WebKitGTK program does to
 * show a page with the client's web settings.
 *
 * usage: floor URL DATA_DIR never|always|default
 */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

/* Runs as a main-loop source, not inside the Unix signal handler, so it may call GTK; ending the
   loop lets main release its objects and return 0. */
static gboolean quit_on_signal(gpointer unused) {
  (void)unused;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

/* Any other word, "default" included, matches neither test and leaves the policy the new settings
   object came with. */
static void set_policy(WebKitSettings* settings, const char* name) {
  if (strcmp(name, "never") == 0)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  else if (strcmp(name, "always") == 0)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
}

int main(int argc, char* argv[]) {
  if (argc != 4) {
    g_printerr("usage: %s URL DATA_DIR never|always|default\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  g_unix_signal_add(SIGTERM, quit_on_signal, NULL);

  /* For DATA_DIR /tmp/run the cache goes to /tmp/run/cache, so data and cache share one directory. */
  char* cache_dir = g_build_filename(argv[2], "cache", NULL);
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", argv[2], "base-cache-directory", cache_dir, NULL);
  g_free(cache_dir);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  set_policy(settings, argv[3]);

  /* The web context can only be given while the view is constructed, hence g_object_new with
     properties. */
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, NULL));
  /* Same window as the client's: default size, then maximised. */
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
  gtk_container_add(GTK_CONTAINER(window), view);
  /* Closing the window ends the loop too, so both ways out reach the releases below. */
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  gtk_window_maximize(GTK_WINDOW(window));
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);

  gtk_main();
  /* Drops only main's own references; the view took its own to both objects. */
  g_object_unref(settings);
  g_object_unref(context);
  return 0;
}
