/*
 * Names staged archives, moves finished ones to their own names and sweeps up the rest.
 * StagedArchivePath and IsStagedName share one pattern, so RemovePreloadLeftovers can find what a
 * crash left; PublishStagedArchive ends a staged name by rename or, if that fails, by unlink.
 */
#include "client/courseware_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <system_error>

#include "http/partial_file.h"
#include "util/disk_sync.h"
#include "util/log.h"

namespace {

constexpr char kStagedMark[] = ".unpacking-";
// Keeps the staged name, and the download's temporary name made from it,
// within NAME_MAX for long file names.
constexpr size_t kMaxNamePartInStaged = 100;

bool IsStagedName(const std::string& name) {
  return !name.empty() && name.front() == '.' && name.find(kStagedMark) != std::string::npos;
}

}  // namespace

// The first call in process 42 turns zip/a/x.zip into zip/a/.x.zip.unpacking-42-0: the same
// directory, so a plain rename can publish it.
std::string StagedArchivePath(const std::string& archive) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path path(archive);
  return (path.parent_path() / ("." + path.filename().string().substr(0, kMaxNamePartInStaged) +
                                kStagedMark + std::to_string(getpid()) + "-" +
                                std::to_string(counter++)))
      .string();
}

bool IsStoredArchive(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool NamesNoFile(const std::string& fileName) {
  const size_t slash = fileName.find_last_of('/');
  const std::string last = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  return last.empty() || last == ".";
}

bool PublishStagedArchive(const std::string& staged, const std::string& archive,
                          const std::string& folder) {
  SyncFileSystemOf(folder);
  if (rename(staged.c_str(), archive.c_str()) != 0) {
    unlink(staged.c_str());
    return false;
  }
  // The new name lives in the directory, which needs its own sync to survive a power loss.
  SyncDirectory(std::filesystem::path(archive).parent_path().string());
  return true;
}

void RemovePreloadLeftovers(const std::string& directory) {
  std::error_code error;
  std::filesystem::recursive_directory_iterator entry(directory, error);
  // A missing directory or a failed step sets error and ends the sweep; trouble with a single
  // entry goes to ignored instead.
  for (; !error && entry != std::filesystem::recursive_directory_iterator();
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    std::error_code ignored;
    // is_regular_file follows links, so links are excluded separately.
    if (!entry->is_regular_file(ignored) || entry->is_symlink(ignored)) continue;
    if (!IsStagedName(name) && !IsPartialFileName(name)) continue;
    if (std::filesystem::remove(entry->path(), ignored)) {
      LogLine("removed unfinished preload %s", entry->path().c_str());
    }
  }
}
