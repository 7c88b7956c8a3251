/*
 * Unpacks a zip archive into a folder in two passes. The first reads every header into a list of
 * entries and checks names, conflicts and free space; the second makes directories, compares files
 * with the disk and hands those to be written to a few threads. The threads share one Work, from
 * which they claim files by an atomic counter, but each has its own reader, writer and cached
 * directory. A file is written under a temporary name and then renamed. The first failure stops
 * all threads and becomes the result, so Work, the entries and the descriptors must outlive the
 * joins.
 */
#include "util/archive_unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "util/log.h"
#include "util/unpack_entry_rules.h"
#include "util/unpack_thread_context.h"
#include "util/unpack_tree.h"

namespace {

namespace rules = unpack_rules;

constexpr unsigned kMostThreads = 4;
// Reads start small after a seek, where a header of a few dozen bytes is
// all that is wanted, and grow while an entry's data is read on.
constexpr size_t kFirstBlock = 4 << 10;
constexpr size_t kLargestBlock = 1 << 20;

// Reads errno at the time of the call, so it has to come before any clean-up that may change
// errno.
std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string ArchiveError(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unknown error";
}

std::string Quoted(std::string_view name) { return "\"" + rules::Printable(name) + "\""; }

// Sole owner of a descriptor; a negative one means there is nothing to close. Copies are deleted
// because two owners would close the same number twice.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A libarchive reader of the archive, with a position of its own on the
// shared descriptor: every thread has one. Only the seekable zip reader
// is enabled: it takes the entries from the central directory, so that a
// cut-off archive does not open, and skipping an entry is a seek.
class Reader {
 public:
  // The descriptor is borrowed and must stay open as long as the reader. The buffer has the
  // largest size from the start, so growing block_ never reallocates it.
  Reader(int fd, int64_t size) : fd_(fd), size_(size), buffer_(new char[kLargestBlock]) {}
  ~Reader() {
    if (archive_) archive_read_free(archive_);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Call once, before get() is used. After a failure the handle stays until the destructor, as the
  // error text is read from it.
  bool Open(std::string* error) {
    archive_ = archive_read_new();
    if (!archive_) {
      *error = "out of memory";
      return false;
    }
    archive_read_support_format_zip_seekable(archive_);
    // libarchive keeps this pointer for its callbacks, so the object must stay at its address; the
    // deleted copies also rule out moves.
    archive_read_set_callback_data(archive_, this);
    archive_read_set_read_callback(archive_, &Reader::Read);
    archive_read_set_skip_callback(archive_, &Reader::Skip);
    archive_read_set_seek_callback(archive_, &Reader::Seek);
    if (archive_read_open1(archive_) == ARCHIVE_OK) return true;
    *error = ArchiveError(archive_);
    return false;
  }

  archive* get() const { return archive_; }

 private:
  // pread takes the position as an argument and leaves the descriptor's own offset alone, which is
  // what lets several readers share it. A length of 0 tells libarchive that the file has ended.
  // The block handed out is valid until the next read reuses the buffer.
  static la_ssize_t Read(archive* a, void* data, const void** block) {
    auto* self = static_cast<Reader*>(data);
    ssize_t length;
    do {
      length = pread(self->fd_, self->buffer_.get(), self->block_, self->position_);
    } while (length < 0 && errno == EINTR);
    if (length < 0) {
      archive_set_error(a, errno, "cannot read the archive: %s", std::strerror(errno));
      return -1;
    }
    self->position_ += length;
    // Doubles from 4 KiB, so the ninth read in a row asks for 1 MiB and later ones stay there.
    self->block_ = std::min(self->block_ * 2, kLargestBlock);
    *block = self->buffer_.get();
    return length;
  }

  static la_int64_t Skip(archive*, void* data, la_int64_t request) {
    auto* self = static_cast<Reader*>(data);
    // Never skips past the end: at position 900 of 1000, a request for 300 skips 100, and
    // libarchive learns the true distance from the return value.
    const la_int64_t skipped = std::max<la_int64_t>(0, std::min(request, self->size_ - self->position_));
    self->position_ += skipped;
    self->block_ = kFirstBlock;
    return skipped;
  }

  static la_int64_t Seek(archive*, void* data, la_int64_t offset, int whence) {
    auto* self = static_cast<Reader*>(data);
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return ARCHIVE_FATAL;
    const la_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? self->position_ : self->size_;
    // Refuses a position before the start of the file. With a size of 1000 and SEEK_END, -100
    // leads to 900, while -1001 fails. A position past the end is accepted, and the next read
    // there returns 0 bytes.
    if (offset < -base) return ARCHIVE_FATAL;
    self->position_ = base + offset;
    self->block_ = kFirstBlock;
    return self->position_;
  }

  const int fd_;
  const int64_t size_;
  std::unique_ptr<char[]> buffer_;
  int64_t position_ = 0;
  size_t block_ = kFirstBlock;
  archive* archive_ = nullptr;
};

// An entry as the first pass over the headers found it.
struct Entry {
  // An entry starts as kSkipped and gets another kind only when there is something to make. It
  // falls back to kSkipped when a later entry takes the same path.
  enum Kind { kFile, kDirectory, kSkipped };
  size_t index = 0;      // position in the archive
  std::string name;      // as the archive has it
  std::string path;      // below the target (unpack_rules::MakeEntryPath)
  Kind kind = kSkipped;
  const char* skipped_kind = nullptr;  // a link, a device...; nullptr for a duplicate or the target itself
  bool duplicate = false;
  int64_t size = 0;  // declared
  int64_t mtime_seconds = 0;
  long mtime_nanoseconds = 0;
};

// Reads every header, checks the names and finds what is to be done:
// nothing is written before all of the archive has been found sound.
bool ReadPlan(Reader& reader, size_t target_length, std::vector<Entry>* entries, uint64_t* declared,
              std::string* failure) {
  // Holds indexes into entries rather than pointers, because the vector moves its elements as it
  // grows.
  std::unordered_map<std::string, size_t> by_path;  // the last file or directory entry of a path
  std::unordered_set<std::string> parents;           // every directory some entry is in
  archive_entry* header = nullptr;
  for (size_t index = 0;; ++index) {
    const int status = archive_read_next_header(reader.get(), &header);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) {
      // ARCHIVE_WARN included: headers that disagree, a name that cannot
      // be read.
      *failure = "entry " + std::to_string(index + 1) + ": " + ArchiveError(reader.get());
      return false;
    }
    const char* name = archive_entry_pathname(header);
    if (!name) {
      *failure = "entry " + std::to_string(index + 1) + " has no readable name";
      return false;
    }
    Entry entry;
    entry.index = index;
    entry.name = name;
    rules::EntryPath path = rules::MakeEntryPath(entry.name, target_length);
    // For a refused name, path.path holds the reason and not a path.
    if (path.refused) {
      *failure = "entry " + Quoted(entry.name) + " has " + path.path;
      return false;
    }
    entry.path = std::move(path.path);
    const mode_t type = archive_entry_filetype(header);
    entry.skipped_kind = rules::SkippedKind(type, archive_entry_hardlink(header) != nullptr);
    // Skipped kinds and the target itself take no part in the checks for duplicates and conflicts
    // below.
    if (!entry.skipped_kind && !entry.path.empty()) {
      entry.kind = type == AE_IFDIR ? Entry::kDirectory : Entry::kFile;
      if (entry.kind == Entry::kFile) {
        // The size must be known here, since Worker::Write holds the data to it and the free space
        // check adds it up.
        if (!archive_entry_size_is_set(header) || archive_entry_size(header) < 0) {
          *failure = "entry " + Quoted(entry.name) + " declares no size";
          return false;
        }
        entry.size = archive_entry_size(header);
        entry.mtime_seconds = archive_entry_mtime(header);
        entry.mtime_nanoseconds = archive_entry_mtime_nsec(header);
        *declared = rules::AddSizes(*declared, static_cast<uint64_t>(entry.size));
      }
      // The index stored is the one this entry gets from push_back below. With the file "a" at 0
      // and again at 2, entry 0 becomes a skipped duplicate and the map then points to 2.
      const auto [found, inserted] = by_path.try_emplace(entry.path, entries->size());
      if (!inserted) {
        Entry& earlier = (*entries)[found->second];
        if (earlier.kind != entry.kind) {
          *failure = Quoted(entry.path) + " is both a file and a directory";
          return false;
        }
        // The later one wins.
        earlier.kind = Entry::kSkipped;
        earlier.duplicate = true;
        found->second = entries->size();
      }
      // For "a/b/c" this records "a" and "a/b", so directories that have no entry of their own are
      // known too.
      for (size_t slash = entry.path.find('/'); slash != std::string::npos; slash = entry.path.find('/', slash + 1)) {
        parents.insert(entry.path.substr(0, slash));
      }
    }
    entries->push_back(std::move(entry));
  }
  // Needs the complete set of parents: the file "a" may come before or after "a/b" in the archive.
  // A duplicate that was skipped is covered by its later twin, which has the same path.
  for (const Entry& entry : *entries) {
    if (entry.kind == Entry::kFile && parents.count(entry.path)) {
      *failure = Quoted(entry.path) + " is both a file and a directory";
      return false;
    }
  }
  return true;
}

// "a/b/c.txt" gives "a/b" and "c.txt"; "c.txt" gives an empty directory, which stands for the
// target, and "c.txt".
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(), path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

// What the threads share.
struct Work {
  // The plain fields are filled before the first thread starts and only read after that, so they
  // need no lock. Both descriptors are borrowed from Unpack.
  int root = -1;
  std::string resolved_root;
  int archive_fd = -1;
  int64_t archive_size = 0;
  std::vector<const Entry*> files;  // in archive order
  uint64_t temporary_session = 0;

  // Index into files of the next one to claim. It runs past the end, as each thread that finds
  // nothing left has still added one.
  std::atomic<size_t> next_file{0};
  std::atomic<uint32_t> next_temporary{0};
  std::atomic<bool> stop{false};
  std::atomic<size_t> written{0};
  std::atomic<uint64_t> bytes{0};

  std::mutex mutex;
  std::string failure;  // the first one

  // Later reasons are dropped, since they are often just a result of the first. The other threads
  // see stop between files and between data blocks.
  void Fail(const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex);
    if (failure.empty()) failure = reason;
    stop.store(true);
  }
};

// The directory descriptor of the last file's directory, kept for the
// next file, which is often in the same one.
class DirectoryCache {
 public:
  explicit DirectoryCache(int root) : root_(root) {}
  ~DirectoryCache() {
    if (fd_ >= 0) close(fd_);
  }
  // The descriptor belongs to the cache: it is valid until a call with another path or the
  // destructor, and callers must not close it. After a failure fd_ is negative, so the same path
  // is tried afresh next time.
  int Open(const std::string& path, std::string* error) {
    if (fd_ >= 0 && path == path_) return fd_;
    if (fd_ >= 0) close(fd_);
    path_ = path;
    bool created = false;
    fd_ = unpack_tree::OpenDirectory(root_, path, &created, error);
    return fd_;
  }

 private:
  const int root_;
  std::string path_;
  int fd_ = -1;
};

// The part of the unpack that one thread does. Reader, writer and directory cache are its own;
// other threads are met only through Work.
class Worker {
 public:
  Worker(Work& work, const unpack_thread::WriteContext& context)
      : work_(work), context_(context), reader_(work.archive_fd, work.archive_size), directories_(work.root) {}
  ~Worker() {
    if (writer_) archive_write_free(writer_);
  }

  // Returns when no file is left, when stop is set or after reporting a failure. Claims only ever
  // grow and files is in archive order, so the reader never has to go back.
  void Run() {
    std::string error;
    if (!reader_.Open(&error)) return work_.Fail("cannot open the archive again: " + error);
    writer_ = archive_write_disk_new();
    if (!writer_) return work_.Fail("out of memory");
    archive_write_disk_set_options(writer_, context_.extract_flags);
    while (!work_.stop.load()) {
      const size_t claimed = work_.next_file.fetch_add(1);
      if (claimed >= work_.files.size()) return;
      const Entry& entry = *work_.files[claimed];
      archive_entry* header = nullptr;
      // Forward to the claimed entry: seekable reading skips the others'
      // data without reading it.
      while (position_ <= entry.index) {
        const int status = archive_read_next_header(reader_.get(), &header);
        if (status != ARCHIVE_OK) {
          return work_.Fail("entry " + std::to_string(position_ + 1) + ": " +
                            (status == ARCHIVE_EOF ? std::string("missing") : ArchiveError(reader_.get())));
        }
        ++position_;
      }
      // This reader parsed the archive anew, so the name is compared with the plan: the checks
      // made in ReadPlan hold only for the names seen there.
      const char* name = archive_entry_pathname(header);
      if (!name || entry.name != name) return work_.Fail("the archive changed while it was unpacked");
      if (!Unpack(entry)) return;
    }
  }

 private:
  // Puts one file in place: open its directory, write a temporary file there, rename it. False
  // means that the thread should end, with the temporary file already asked to be removed.
  bool Unpack(const Entry& entry) {
    const auto [directory, leaf] = SplitPath(entry.path);
    std::string error;
    const int parent = directories_.Open(directory, &error);
    if (parent < 0) return Fail(entry, error);
    // The session fills the upper 32 bits and the counter the lower ones, so the threads of one
    // unpack get different numbers without a lock.
    const std::string temporary = rules::TemporaryName(work_.temporary_session | work_.next_temporary.fetch_add(1));
    // archive_write_disk takes a path and not a directory descriptor, so the same file is named
    // twice: by this path for writing, and by parent and temporary for the rename and removal.
    const std::string path = context_.prefix + (directory.empty() ? "" : directory + "/") + temporary;
    if (!Write(entry, path)) {
      unlinkat(parent, temporary.c_str(), 0);
      return false;
    }
    // Whatever is at the final name, a link included, is replaced, and
    // never written through.
    if (renameat(parent, temporary.c_str(), parent, leaf.c_str()) != 0) {
      // The text is made before unlinkat, which may overwrite errno.
      const std::string reason = ErrnoText("cannot rename it into place");
      unlinkat(parent, temporary.c_str(), 0);
      return Fail(entry, reason);
    }
    work_.written.fetch_add(1);
    return true;
  }

  // Writes the entry's data to `path` with archive_write_disk, in the
  // blocks the reader gives, taking the entry's time and mode 0644.
  bool Write(const Entry& entry, const std::string& path) {
    archive_entry* out = archive_entry_new();
    if (!out) return Fail(entry, "out of memory");
    archive_entry_copy_pathname(out, path.c_str());
    archive_entry_set_filetype(out, AE_IFREG);
    archive_entry_set_perm(out, 0644);
    archive_entry_set_mtime(out, entry.mtime_seconds, entry.mtime_nanoseconds);
    // No size: archive_write_disk would pad a short file up to it; the
    // size is enforced here.
    const int status = archive_write_header(writer_, out);
    // Freed before the status is looked at, so that the early return does not leak it.
    archive_entry_free(out);
    if (status != ARCHIVE_OK) return Fail(entry, "cannot create it: " + ArchiveError(writer_));

    uint64_t written = 0;
    const uint64_t declared = static_cast<uint64_t>(entry.size);
    std::string failure;
    for (;;) {
      // Leaves failure empty: the thread that failed has already given the reason.
      if (work_.stop.load()) break;  // another thread failed
      const void* block = nullptr;
      size_t length = 0;
      la_int64_t offset = 0;
      const int read = archive_read_data_block(reader_.get(), &block, &length, &offset);
      if (read == ARCHIVE_EOF) {
        // The writer was given no size, so a short file has to be noticed here.
        if (written != declared) failure = "it is shorter than its declared size";
        break;
      }
      if (read != ARCHIVE_OK) {
        failure = "cannot read it: " + ArchiveError(reader_.get());
        break;
      }
      // Blocks must follow each other without a gap. After 4096 bytes the next offset has to be
      // 4096; a higher one would mean a hole, a lower one an overlap.
      if (static_cast<uint64_t>(offset) != written) {
        failure = "its data is not in one piece";
        break;
      }
      // Written never exceeds declared, so the subtraction cannot wrap. With 100 bytes declared
      // and 90 written, a block of 11 fails before any of it reaches the disk.
      if (length > declared - written) {
        failure = "it grows past its declared size of " + std::to_string(declared) + " bytes";
        break;
      }
      if (length == 0) continue;
      if (archive_write_data(writer_, block, length) != static_cast<la_ssize_t>(length)) {
        failure = "cannot write it: " + ArchiveError(writer_);
        break;
      }
      written += length;
      work_.bytes.fetch_add(length);
    }
    // Closes the file, and sets its time and mode.
    const int finished = archive_write_finish_entry(writer_);
    // An error on closing counts only if nothing went wrong before, so the first reason is kept.
    if (failure.empty() && !work_.stop.load() && finished != ARCHIVE_OK) {
      failure = "cannot finish it: " + ArchiveError(writer_);
    }
    if (!failure.empty()) return Fail(entry, failure);
    // A stop from another thread makes this false even for a file that was completed, and Unpack
    // then removes it instead of renaming it.
    return !work_.stop.load();
  }

  // Always returns false, so that callers can report and return in one statement.
  bool Fail(const Entry& entry, const std::string& reason) {
    work_.Fail(Quoted(entry.name) + ": " + reason);
    return false;
  }

  Work& work_;
  const unpack_thread::WriteContext context_;
  Reader reader_;
  DirectoryCache directories_;
  archive* writer_ = nullptr;
  size_t position_ = 0;  // index of the next header the reader gives
};

// The body of each thread. An exception leaving a thread function would end the process, so it is
// turned into a failure of the unpack. The thread's context is entered before the worker exists,
// because the worker builds its paths from it.
void RunWorker(Work& work, bool may_unshare) {
  try {
    unpack_thread::ScopedUtf8Names names;
    const unpack_thread::WriteContext context = unpack_thread::Enter(work.root, work.resolved_root, may_unshare);
    Worker(work, context).Run();
  } catch (const std::exception& error) {
    work.Fail(std::string("unexpected error: ") + error.what());
  }
}

// Returns a number whose lower 32 bits are zero, left free for the counter: 0x1234ABCD becomes
// 0x1234ABCD00000000. If the system cannot give random bytes without waiting, the clock and the
// process id take their place.
uint64_t RandomSession() {
  uint32_t random = 0;
  if (getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    random = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
             static_cast<uint32_t>(getpid());
  }
  return static_cast<uint64_t>(random) << 32;
}

// Whether the file is a zip without entries, which the seekable reader
// does not open.
bool IsEmptyZipFile(int fd, int64_t size) {
  // Larger files are turned down unread, so at most 65557 bytes are held in memory.
  if (size > 22 + 0xFFFF) return false;
  std::string content(static_cast<size_t>(size), '\0');
  // A short read or a read error counts as not empty.
  return pread(fd, content.data(), content.size(), 0) == size && rules::IsEmptyZip(content);
}

// The unpack itself; `summary` collects what it did, and the return value
// is the failure, empty when it is complete.
std::string Unpack(const std::string& archive_path, const std::string& dir, UnpackSummary* summary) {
  // O_PATH gives a handle that only serves as the base for calls relative to the folder. It keeps
  // naming the same directory even if the path is renamed meanwhile.
  const Descriptor root(open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) return ErrnoText("cannot open the folder");
  std::unique_ptr<char, decltype(&free)> resolved(realpath(dir.c_str(), nullptr), &free);
  if (!resolved) return ErrnoText("cannot resolve the folder");
  const Descriptor archive_fd(open(archive_path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat archive_stat;
  if (archive_fd.get() < 0 || fstat(archive_fd.get(), &archive_stat) != 0) return ErrnoText("cannot open the archive");
  if (!S_ISREG(archive_stat.st_mode)) return "the archive is not a file";

  // What an earlier, interrupted unpack left.
  unpack_tree::RemoveTemporaries(root.get());

  unpack_thread::ScopedUtf8Names names;
  std::vector<Entry> entries;
  uint64_t declared = 0;
  {
    // Used for the plan only; the block ends its life, and frees its buffer, before the workers
    // open readers of their own.
    Reader reader(archive_fd.get(), archive_stat.st_size);
    std::string error;
    if (!reader.Open(&error)) {
      // An archive without entries is a success with nothing to do, hence the empty failure.
      if (IsEmptyZipFile(archive_fd.get(), archive_stat.st_size)) return std::string();
      return "not a whole zip archive: " + error;
    }
    if (!ReadPlan(reader, std::strlen(resolved.get()), &entries, &declared, &error)) return error;
  }

  struct statvfs space;
  if (fstatvfs(root.get(), &space) != 0) return ErrnoText("cannot find the free space");
  const uint64_t unit = std::max<uint64_t>(space.f_frsize, 1);
  // The product is capped when it would overflow: 1000 blocks of 4096 bytes give 4096000, and a
  // count too large for 64 bits gives UINT64_MAX.
  const uint64_t available = space.f_bavail > UINT64_MAX / unit ? UINT64_MAX : space.f_bavail * unit;
  // The declared sum covers every file entry, earlier twins and files already up to date included,
  // because the disk is compared only later. The check can therefore ask for more room than the
  // unpack will use.
  if (!rules::LeavesReserve(declared, available)) {
    return "the entries declare " + std::to_string(declared) + " bytes, " + std::to_string(available) +
           " are free and " + std::to_string(rules::kFreeSpaceReserve >> 20) + " MiB must stay free";
  }

  // Found sound: from here on the folder is written.
  Work work;
  work.root = root.get();
  work.resolved_root = resolved.get();
  work.archive_fd = archive_fd.get();
  work.archive_size = archive_stat.st_size;
  work.temporary_session = RandomSession();
  DirectoryCache directories(root.get());
  for (const Entry& entry : entries) {
    switch (entry.kind) {
      case Entry::kSkipped:
        ++summary->skipped;
        if (entry.skipped_kind) {
          LogLine("unpack: skipped %s %s", entry.skipped_kind, rules::Printable(entry.name).c_str());
        } else if (entry.duplicate) {
          LogLine("unpack: skipped %s: a later entry has the same name", rules::Printable(entry.name).c_str());
        }
        break;
      case Entry::kDirectory: {
        std::string error;
        bool created = false;
        const Descriptor directory(unpack_tree::OpenDirectory(root.get(), entry.path, &created, &error));
        if (directory.get() < 0) return Quoted(entry.name) + ": " + error;
        // A directory counts as written only if this call made it; one that was already there
        // counts as skipped.
        ++(created ? summary->written : summary->skipped);
        break;
      }
      case Entry::kFile: {
        // Decided here, so that the threads read only what is written.
        const auto [directory, leaf] = SplitPath(entry.path);
        std::string error;
        const int parent = directories.Open(directory, &error);
        if (parent < 0) return Quoted(entry.name) + ": " + error;
        struct stat st = {};
        rules::OnDisk found = rules::OnDisk::kNothing;
        // Looks at the name itself and not at what a link points to, so a link is kOther even if
        // its target is a regular file. Only ENOENT means that nothing is there; other errors end
        // the unpack.
        if (fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
          found = S_ISREG(st.st_mode)   ? rules::OnDisk::kFile
                  : S_ISDIR(st.st_mode) ? rules::OnDisk::kDirectory
                                        : rules::OnDisk::kOther;
        } else if (errno != ENOENT) {
          return Quoted(entry.name) + ": " + ErrnoText("cannot stat it");
        }
        switch (rules::DecideUpdate(found, st.st_mtim, entry.mtime_seconds, entry.mtime_nanoseconds)) {
          case rules::Update::kLeave:
            ++summary->skipped;
            break;
          case rules::Update::kInTheWay:
            return Quoted(entry.name) + ": a directory is in the way";
          case rules::Update::kWrite:
            // Points into entries, which must not grow or shrink from here until the threads are
            // joined.
            work.files.push_back(&entry);
            break;
        }
        break;
      }
    }
  }

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // Eight cores and ten files give 4 threads, two cores and ten files give 2, and no files give
  // none. An unknown core count is reported as 0 and taken as 1.
  const size_t count = std::min<size_t>({kMostThreads, cores, work.files.size()});
  std::vector<std::thread> threads;
  for (size_t i = 0; i < count; ++i) {
    try {
      threads.emplace_back(RunWorker, std::ref(work), true);
    } catch (...) {
      break;  // fewer threads, then
    }
  }
  // Without a thread of its own the caller's thread works, and keeps its
  // working directory.
  if (threads.empty() && !work.files.empty()) RunWorker(work, false);
  // After the joins no thread touches Work, so failure can be read below without the mutex.
  for (std::thread& thread : threads) thread.join();

  // Added to the directories counted above. The counts are filled in after a failure too.
  summary->written += work.written.load();
  summary->bytes += work.bytes.load();
  return work.failure;
}

}  // namespace

// Does not pass on standard exceptions but reports them as the failure. The summary is handed down
// by pointer, so what was counted before a failure is kept.
UnpackSummary UnpackArchive(const std::string& archive, const std::string& dir) {
  const auto start = std::chrono::steady_clock::now();
  UnpackSummary summary;
  try {
    summary.failure = Unpack(archive, dir, &summary);
  } catch (const std::exception& error) {
    summary.failure = std::string("unexpected error: ") + error.what();
  }
  summary.complete = summary.failure.empty();
  summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return summary;
}
