#include "shell/message_box.h"

#include <gtk/gtk.h>

namespace {

using Answered = std::function<void()>;

void OnResponse(GtkDialog* dialog, gint, gpointer data) {
  // Destroying the box lets go of `data`.
  const Answered answered = *static_cast<Answered*>(data);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  answered();
}

void ForgetAnswered(gpointer data, GClosure*) { delete static_cast<Answered*>(data); }

}  // namespace

void MessageBox(std::string title, std::string text, std::function<void()> answered) {
  // No nested loop (gtk_dialog_run): one would keep running after a quit
  // had ended the main loop.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
                                             GTK_BUTTONS_NONE, "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", GTK_RESPONSE_OK);
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  g_signal_connect_data(dialog, "response", G_CALLBACK(OnResponse), new Answered(std::move(answered)),
                        ForgetAnswered, G_CONNECT_DEFAULT);
  gtk_widget_show(dialog);
}
