#include "util/quor_util.h"

#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

#include "util/archive_unpack.h"
#include "util/child_process.h"
#include "util/log.h"

std::string GetExeDir() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::string();
    if (static_cast<size_t>(length) < buffer.size()) {
      std::string path(buffer.data(), static_cast<size_t>(length));
      const auto slash = path.rfind('/');
      return slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string GetLibraryDirectory() {
  // A fresh account may have no ~/.local/share yet; without it nothing
  // below it could be made.
  const char* directory = g_get_user_data_dir();
  g_mkdir_with_parents(directory, 0700);
  return directory;
}

std::string getCoursewareDir() {
  const std::string data_dir = GetLibraryDirectory() + "/Peliora";
  const std::string courseware_dir = data_dir + "/courseware/";
  mkdir(data_dir.c_str(), 0700);
  mkdir(courseware_dir.c_str(), 0700);
  return courseware_dir;
}

int creatDir(const char* path) {
  if (!path) return 0;
  std::string copy(path);
  for (size_t i = 1; i < copy.size(); ++i) {
    if (copy[i] != '/' && copy[i] != '\\') continue;
    const std::string prefix = copy.substr(0, i);
    if (access(prefix.c_str(), F_OK) != 0 && mkdir(prefix.c_str(), 0750) != 0) return -1;
    copy[i] = '/';
  }
  return mkdir(copy.c_str(), 0750);
}

std::string getValue(const std::string& key) {
  const std::string path = GetExeDir() + "/../share/Info.ini";
  GKeyFile* file = g_key_file_new();
  std::string value;
  if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar* text = g_key_file_get_string(file, "Info", key.c_str(), nullptr);
    if (text) value = text;
    g_free(text);
  }
  g_key_file_free(file);
  return value;
}

void MessageBox(std::string title, std::string text) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
                                             GTK_BUTTONS_NONE, "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", GTK_RESPONSE_OK);
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

void OpenUrl(std::string url) { RunAndWait({"xdg-open", url}); }

bool decompressFile(std::string archivePath, std::string targetDir) {
  const UnpackSummary summary = UnpackArchive(archivePath, targetDir);
  const auto bytes = static_cast<unsigned long long>(summary.bytes);
  if (summary.complete) {
    LogLine("unpacked %s: %zu written, %zu skipped, %llu bytes, %.3f s", archivePath.c_str(), summary.written,
            summary.skipped, bytes, summary.seconds);
  } else {
    LogLine("unpack failed %s: %s (%zu written, %zu skipped, %llu bytes, %.3f s)", archivePath.c_str(),
            summary.failure.c_str(), summary.written, summary.skipped, bytes, summary.seconds);
  }
  return summary.complete;
}

void ExitImmediately(int status) {
  std::fflush(nullptr);
  _exit(status);
}
