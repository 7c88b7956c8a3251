/*
 * Small helpers for folders, settings, opening URLs and unpacking, mostly thin layers over
 * locations, the child process functions and UnpackArchive. The folder getters also create what
 * they name, parents first, but return the path whether or not that worked.
 */
#include "util/quor_util.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "util/archive_unpack.h"
#include "util/child_process.h"
#include "util/locations.h"
#include "util/log.h"

std::string GetExeDir() { return locations::ExecutableDirectory(); }

std::string GetLibraryDirectory() {
  // A fresh account may have no ~/.local/share yet; without it nothing
  // below it could be made.
  const std::string directory = locations::UserDataDirectory();
  g_mkdir_with_parents(directory.c_str(), 0700);
  return directory;
}

std::string getCoursewareDir() {
  // Parents come first, since each mkdir below makes one level only; for a folder that already
  // exists it fails harmlessly.
  GetLibraryDirectory();
  const std::string courseware_dir = locations::CoursewareDirectory();
  mkdir(locations::DataDirectory().c_str(), 0700);
  mkdir(courseware_dir.c_str(), 0700);
  return courseware_dir;
}

// For "a/b\c" the loop makes "a" and "a/b", and the last mkdir makes "a/b/c". If the full path
// exists already, that mkdir gives -1 with EEXIST, so -1 alone does not mean the folder is absent.
int creatDir(const char* path) {
  if (!path) return 0;
  std::string copy(path);
  // Starts at 1 so that a leading "/" does not yield an empty prefix, which could not be created.
  for (size_t i = 1; i < copy.size(); ++i) {
    if (copy[i] != '/' && copy[i] != '\\') continue;
    const std::string prefix = copy.substr(0, i);
    if (access(prefix.c_str(), F_OK) != 0 && mkdir(prefix.c_str(), 0750) != 0) return -1;
    // Later prefixes and the last mkdir are taken from this copy, so they see "/" where the caller
    // wrote "\".
    copy[i] = '/';
  }
  return mkdir(copy.c_str(), 0750);
}

std::string getValue(const std::string& key) {
  const std::string path = locations::InfoIniFile();
  g_autoptr(GKeyFile) file = g_key_file_new();
  // A file that cannot be loaded reads the same as a missing key: an empty string.
  if (!g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) return std::string();
  g_autofree gchar* text = g_key_file_get_string(file, "Info", key.c_str(), nullptr);
  return text ? text : std::string();
}

void OpenUrl(std::string url) {
  // Without a session opener (openbox, i3, a bare X session) xdg-open runs
  // the browser in the foreground and ends only when the user closes it.
  constexpr std::chrono::seconds kOpenerPatience{3};
  RunAndWaitAtMost({"xdg-open", url}, kOpenerPatience);
}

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
  // _exit does not flush stdio buffers, so all open output streams are flushed first.
  std::fflush(nullptr);
  _exit(status);
}
