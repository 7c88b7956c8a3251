/*
 * Judges archive entries purely from the values passed in, without touching a file. Names become
 * relative paths or a reason for refusal, while types, times and sizes each give a verdict for the
 * caller to act on. No state is kept between calls, so the caller carries the running size sum
 * itself.
 */
#include "util/unpack_entry_rules.h"

#include <archive_entry.h>
#include <limits.h>

#include <cstdio>

namespace unpack_rules {

std::string TemporaryName(uint64_t unique) {
  // 16 hex digits and the terminating null.
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(unique));
  return std::string(kTemporaryPrefix) + digits;
}

bool IsTemporaryName(std::string_view component) {
  return component.substr(0, kTemporaryPrefix.size()) == kTemporaryPrefix;
}

// "a//./b\c" becomes "a/b/c", and "./" becomes the empty path. "a/../b" is refused although it
// would stay inside, because ".." is never resolved.
EntryPath MakeEntryPath(std::string_view name, size_t target_length) {
  auto refuse = [](std::string why) { return EntryPath{true, std::move(why)}; };
  if (name.empty()) return refuse("an empty name");
  if (name.front() == '/' || name.front() == '\\') return refuse("an absolute name");
  std::string path;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    // The last segment ends at the end of the name; start then lands one past it, which ends the
    // loop.
    if (end == std::string_view::npos) end = name.size();
    const std::string_view segment = name.substr(start, end - start);
    start = end + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") return refuse("a \"..\" segment");
    if (segment.size() > NAME_MAX) return refuse("a segment longer than NAME_MAX");
    if (IsTemporaryName(segment)) return refuse("the prefix of temporary files");
    if (!path.empty()) path += '/';
    path += segment;
  }
  // The longest name written: target/path/../temporary, with a slash to spare.
  if (target_length + path.size() + kTemporaryNameLength + 3 > PATH_MAX) return refuse("a name too long");
  return EntryPath{false, std::move(path)};
}

Update DecideUpdate(OnDisk found, const timespec& on_disk, int64_t entry_seconds, long entry_nanoseconds) {
  switch (found) {
    case OnDisk::kNothing:
    case OnDisk::kOther:
      return Update::kWrite;
    case OnDisk::kDirectory:
      return Update::kInTheWay;
    case OnDisk::kFile:
      break;
  }
  // Nanoseconds decide only when the seconds are equal. Equal times are not newer, so unpacking
  // the same archive again leaves the file alone.
  const bool newer = entry_seconds != on_disk.tv_sec ? entry_seconds > on_disk.tv_sec
                                                     : entry_nanoseconds > on_disk.tv_nsec;
  return newer ? Update::kWrite : Update::kLeave;
}

// Compares before adding, since an unsigned sum would wrap round to a small number and pass the
// space check.
uint64_t AddSizes(uint64_t sum, uint64_t size) { return sum > UINT64_MAX - size ? UINT64_MAX : sum + size; }

bool LeavesReserve(uint64_t declared, uint64_t available) {
  // The first test keeps the subtraction from wrapping below zero. With 600 MiB free, 88 MiB may
  // be unpacked and leaves exactly the 512 MiB reserve; one byte more is refused.
  return declared <= available && available - declared >= kFreeSpaceReserve;
}

const char* SkippedKind(mode_t type, bool hard_link) {
  if (hard_link) return "hard link";
  switch (type) {
    case AE_IFREG:
    case AE_IFDIR:
      return nullptr;
    case AE_IFLNK:
      return "symbolic link";
    case AE_IFCHR:
      return "character device";
    case AE_IFBLK:
      return "block device";
    case AE_IFIFO:
      return "FIFO";
    case AE_IFSOCK:
      return "socket";
    default:
      return "entry of unknown type";
  }
}

std::string Printable(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as control bytes;
    // unsigned, they are kept.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return out;
}

bool IsEmptyZip(std::string_view content) {
  // The record's fixed part; its last two bytes, at offset 20, hold the comment's length, low byte
  // first.
  constexpr size_t kRecord = 22;
  if (content.size() < kRecord || content.substr(0, 4) != std::string_view("PK\x05\x06", 4)) return false;
  auto u16 = [&](size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(content[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(content[at + 1])) << 8;
  };
  // Disk numbers, entry counts, directory size and offset: all zero.
  for (size_t at = 4; at < 20; at += 2) {
    if (u16(at) != 0) return false;
  }
  // A 5-byte comment requires exactly 27 bytes; a cut comment or trailing data fails.
  return content.size() == kRecord + u16(20);
}

}  // namespace unpack_rules
