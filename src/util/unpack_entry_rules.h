#pragma once

// The rules UnpackArchive applies to an archive's entries, apart from any
// file system or archive reader, so that they can be tested as a table.

#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace unpack_rules {

// Files being written are named kTemporaryPrefix + 16 hex digits in the
// directory of their final name. No entry may use a name starting with the
// prefix, so whatever bears it is a leftover and may be removed.
inline constexpr std::string_view kTemporaryPrefix = ".veltrane-unpack-";
inline constexpr size_t kTemporaryNameLength = kTemporaryPrefix.size() + 16;
std::string TemporaryName(uint64_t unique);
bool IsTemporaryName(std::string_view component);

// What always stays free on the target's file system.
inline constexpr uint64_t kFreeSpaceReserve = uint64_t{512} << 20;

// An entry name made into a path below the target: '\' is a separator as
// well as '/', empty and "." segments are dropped. Refused (with the
// reason) when it is absolute, has a ".." segment anywhere, uses the
// temporary prefix, has a segment longer than NAME_MAX, or would make a
// temporary name beside it longer than PATH_MAX under a target path of
// `target_length` bytes. An empty path names the target itself.
struct EntryPath {
  bool refused = false;
  std::string path;  // or, when refused, why
};
EntryPath MakeEntryPath(std::string_view name, size_t target_length);

// What is found at an entry's final name.
enum class OnDisk { kNothing, kFile, kDirectory, kOther };

enum class Update {
  kWrite,     // missing, older, or not a file (a link, a FIFO): replaced
  kLeave,     // a file as new as the entry or newer
  kInTheWay,  // a directory where the entry is a file
};
// The rule of `unzip -u`: a file is replaced only by a newer entry.
Update DecideUpdate(OnDisk found, const timespec& on_disk, int64_t entry_seconds, long entry_nanoseconds);

// Sum of declared sizes, saturating instead of wrapping.
uint64_t AddSizes(uint64_t sum, uint64_t size);
// Whether `declared` bytes can be unpacked where `available` are free
// and still leave the reserve.
bool LeavesReserve(uint64_t declared, uint64_t available);

// For an entry of archive_entry file type `type` (AE_IFREG, ...): nullptr
// when it is unpacked (a file or a directory), else what it is ("symbolic
// link", ...), for the log; `hard_link` wins over the type.
const char* SkippedKind(mode_t type, bool hard_link);

// `name` fit for a log line: control bytes become '?'.
std::string Printable(std::string_view name);

// Whether `content` (a whole file) is a zip archive without entries: one
// end-of-central-directory record, with its comment, and nothing else.
bool IsEmptyZip(std::string_view content);

}  // namespace unpack_rules
