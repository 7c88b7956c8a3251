/*
 * Collects a download in a hidden temporary file beside its destination and renames it once it is
 * complete. Chunks gather in a buffer of up to 1 MiB, which writeOut passes to the descriptor.
 * Callers append, then sync, then moveTo: moveTo flushes nothing itself, so bytes still buffered
 * would be missing from the moved file. The destructor discards whatever was not moved.
 */
#include "http/partial_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "util/disk_sync.h"
#include "util/log.h"

namespace {

// Keeps the temporary name within NAME_MAX for long destination names.
constexpr size_t kMaxNamePartInTemp = 128;
constexpr char kTempMark[] = ".part-";
constexpr size_t kBufferBytes = 1u << 20;
// Written data is pushed towards the disk in steps of this size while the
// download goes on, so the final sync has little left to do.
constexpr size_t kWritebackStepBytes = 8u << 20;

std::string errorText(int error) {
  return std::error_code(error, std::generic_category()).message();
}

}  // namespace

PartialFile::PartialFile(const std::string& destination) {
  const std::filesystem::path target(destination);
  const std::string name = target.filename().string();
  if (name.empty()) return;
  directory_ = target.parent_path().string();
  if (directory_.empty()) directory_ = ".";
  std::string path =
      directory_ + "/." + name.substr(0, kMaxNamePartInTemp) + kTempMark + "XXXXXX";
  // mkostemp replaces the X's inside `path` itself. path_ is set only on success, so discard()
  // never unlinks a name that was not created here.
  fd_ = mkostemp(path.data(), O_CLOEXEC);
  if (fd_ < 0) return;
  path_ = std::move(path);
  buffer_.reserve(kBufferBytes);
}

PartialFile::~PartialFile() { discard(); }

bool PartialFile::append(const char* data, size_t size) {
  // With 1,000,000 bytes buffered, a chunk of 100,000 would pass 1,048,576, so the buffer goes out
  // first. A chunk of 1 MiB or more then finds the buffer empty and can skip it without overtaking
  // earlier data.
  if (buffer_.size() + size > kBufferBytes && !flushBuffer()) return false;
  if (size >= kBufferBytes) return writeOut(data, size);
  buffer_.insert(buffer_.end(), data, data + size);
  return true;
}

bool PartialFile::sync() { return flushBuffer() && fsync(fd_) == 0; }

bool PartialFile::moveTo(const std::string& destination) {
  if (fd_ < 0) return false;
  close(fd_);
  fd_ = -1;
  struct stat existing;
  if (lstat(destination.c_str(), &existing) == 0 &&
      std::remove(destination.c_str()) != 0) {
    LogLine("remove file error = %s", errorText(errno).c_str());
    LogLine("remove file error =");
  }
  // On failure path_ keeps its value, so discard() still removes the temporary file.
  if (rename(path_.c_str(), destination.c_str()) != 0) return false;
  path_.clear();
  SyncDirectory(directory_);
  return true;
}

void PartialFile::discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!path_.empty()) unlink(path_.c_str());
  path_.clear();
}

bool PartialFile::writeOut(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t done = write(fd_, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += done;
    size -= static_cast<size_t>(done);
    written_ += static_cast<size_t>(done);
  }
  // This only starts the writeback and its result is ignored; durability comes from the fsync in
  // sync().
  if (written_ - writebackStart_ >= kWritebackStepBytes) {
    sync_file_range(fd_, static_cast<off_t>(writebackStart_),
                    static_cast<off_t>(written_ - writebackStart_),
                    SYNC_FILE_RANGE_WRITE);
    writebackStart_ = written_;
  }
  return true;
}

bool PartialFile::flushBuffer() {
  const bool written = writeOut(buffer_.data(), buffer_.size());
  // Cleared even after a failed write, part of which may already be in the file: a second try
  // would write those bytes twice.
  buffer_.clear();
  return written;
}

bool IsPartialFileName(const std::string& name) {
  return !name.empty() && name.front() == '.' && name.find(kTempMark) != std::string::npos;
}
