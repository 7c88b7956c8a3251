/*
 * Pins the rules that decide what happens to an archive entry before anything is written. An entry
 * name becomes a relative path or is refused, its type selects unpacking or a skip label, and its
 * time is weighed against what is on disk. Further tests cover the free-space arithmetic,
 * temporary names, the empty-archive check and log output. Everything is called with plain values,
 * so the tests touch no files and can run in any order.
 */
#include "util/unpack_entry_rules.h"

#include <archive_entry.h>
#include <gtest/gtest.h>
#include <limits.h>

#include <string>

namespace rules = unpack_rules;

TEST(UnpackRules, NamesBecomePathsBelowTheTargetOrAreRefused) {
  // NAME_MAX limits one path component, so the table holds a name of exactly that length, which
  // passes, and one a byte longer, which is refused.
  const std::string longest(NAME_MAX, 'n');
  const struct {
    std::string name;
    bool refused;
    std::string path;
  } cases[] = {
      {"index.html", false, "index.html"},
      {"css/site.css", false, "css/site.css"},
      {"dir/", false, "dir"},
      {"./a//b/./c.txt", false, "a/b/c.txt"},
      {"dir\\file.txt", false, "dir/file.txt"},  // a separator, as unzip takes it
      {"a\\b/c", false, "a/b/c"},
      {"..x/x..", false, "..x/x.."},
      {"C:/x", false, "C:/x"},  // no drive letters on Linux: a plain name
      {".", false, ""},         // the target itself
      {"./", false, ""},
      {longest, false, longest},
      {longest + "n", true, ""},
      {"", true, ""},
      {"/etc/passwd", true, ""},
      {"\\etc\\passwd", true, ""},
      {"..", true, ""},
      {"../x", true, ""},
      {"a/../../x", true, ""},
      {"a/../x", true, ""},  // stays inside, but no ".." is taken
      {"a/..", true, ""},
      {"..\\x", true, ""},
      {"a\\..\\..\\x", true, ""},
      {".veltrane-unpack-0123456789abcdef", true, ""},
      {"sub/.veltrane-unpack-x/y", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const rules::EntryPath path = rules::MakeEntryPath(c.name, 20);
    EXPECT_EQ(path.refused, c.refused) << path.path;
    // A refused row leaves its path empty as a filler, so the path is compared only for accepted
    // names.
    if (!c.refused) {
      EXPECT_EQ(path.path, c.path);
    }
  }
}

TEST(UnpackRules, NamesTooLongForTheTargetAreRefused) {
  // Both components stay below NAME_MAX, so only the total can cause a refusal. The name has 401
  // bytes: added to 100 it fits, but added to PATH_MAX - 400 it exceeds PATH_MAX by one.
  const std::string name = std::string(200, 'a') + "/" + std::string(200, 'b');
  EXPECT_FALSE(rules::MakeEntryPath(name, 100).refused);
  EXPECT_TRUE(rules::MakeEntryPath(name, PATH_MAX - 400).refused);
}

TEST(UnpackRules, AFileIsReplacedOnlyByANewerEntry) {
  // Nanoseconds decide when the seconds are equal: against 1000 s and 500 ns, an entry at 500 is
  // left and one at 501 is written. Times don't matter for kOther, written even at second 1, or
  // for kDirectory, in the way even at second 2000.
  const timespec disk = {1000, 500};
  using rules::OnDisk;
  using rules::Update;
  const struct {
    OnDisk found;
    int64_t seconds;
    long nanoseconds;
    Update expected;
  } cases[] = {
      {OnDisk::kNothing, 1, 0, Update::kWrite},     {OnDisk::kFile, 999, 0, Update::kLeave},
      {OnDisk::kFile, 1000, 499, Update::kLeave},   {OnDisk::kFile, 1000, 500, Update::kLeave},
      {OnDisk::kFile, 1000, 501, Update::kWrite},   {OnDisk::kFile, 1001, 0, Update::kWrite},
      {OnDisk::kOther, 1, 0, Update::kWrite},       {OnDisk::kDirectory, 2000, 0, Update::kInTheWay},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rules::DecideUpdate(c.found, disk, c.seconds, c.nanoseconds), c.expected)
        << static_cast<int>(c.found) << " " << c.seconds << "." << c.nanoseconds;
  }
}

TEST(UnpackRules, TheReserveStaysFree) {
  const uint64_t reserve = rules::kFreeSpaceReserve;
  EXPECT_EQ(reserve, uint64_t{512} * 1024 * 1024);
  EXPECT_TRUE(rules::LeavesReserve(0, reserve));
  EXPECT_TRUE(rules::LeavesReserve(100, reserve + 100));
  EXPECT_FALSE(rules::LeavesReserve(101, reserve + 100));
  EXPECT_FALSE(rules::LeavesReserve(0, reserve - 1));
  // Adding the reserve to UINT64_MAX would wrap to reserve - 1 and seem to fit, so the check must
  // not overflow.
  EXPECT_FALSE(rules::LeavesReserve(UINT64_MAX, reserve));
  // The sum saturates; wrapping would give 3 and make a huge archive look tiny.
  EXPECT_EQ(rules::AddSizes(UINT64_MAX - 1, 5), UINT64_MAX);
  EXPECT_EQ(rules::AddSizes(2, 3), 5u);
}

TEST(UnpackRules, OnlyFilesAndDirectoriesAreUnpacked) {
  EXPECT_EQ(rules::SkippedKind(AE_IFREG, false), nullptr);
  EXPECT_EQ(rules::SkippedKind(AE_IFDIR, false), nullptr);
  // A hard link carries the regular file type here, so the flag has to override the type.
  EXPECT_STREQ(rules::SkippedKind(AE_IFREG, true), "hard link");
  EXPECT_STREQ(rules::SkippedKind(AE_IFLNK, false), "symbolic link");
  EXPECT_STREQ(rules::SkippedKind(AE_IFCHR, false), "character device");
  EXPECT_STREQ(rules::SkippedKind(AE_IFBLK, false), "block device");
  EXPECT_STREQ(rules::SkippedKind(AE_IFIFO, false), "FIFO");
  EXPECT_STREQ(rules::SkippedKind(AE_IFSOCK, false), "socket");
}

TEST(UnpackRules, TemporaryNamesHaveTheirOwnPattern) {
  const std::string name = rules::TemporaryName(0x0123456789abcdefULL);
  EXPECT_EQ(name, ".veltrane-unpack-0123456789abcdef");
  EXPECT_EQ(name.size(), rules::kTemporaryNameLength);
  EXPECT_TRUE(rules::IsTemporaryName(name));
  // This is shorter than the prefix, so the check must cope with names that end early.
  EXPECT_FALSE(rules::IsTemporaryName(".veltrane-unpac"));
  EXPECT_FALSE(rules::IsTemporaryName("index.html"));
}

TEST(UnpackRules, AnEmptyZipIsOneEndRecord) {
  std::string record("PK\x05\x06", 4);
  record += std::string(18, '\0');
  EXPECT_TRUE(rules::IsEmptyZip(record));
  EXPECT_FALSE(rules::IsEmptyZip(record + "x"));
  std::string commented = record;
  // Byte 20 is the low byte of the comment length, so two trailing bytes are now accounted for,
  // unlike the stray "x" above.
  commented[20] = 2;
  EXPECT_TRUE(rules::IsEmptyZip(commented + "hi"));
  std::string one_entry = record;
  one_entry[8] = one_entry[10] = 1;
  EXPECT_FALSE(rules::IsEmptyZip(one_entry));
  EXPECT_FALSE(rules::IsEmptyZip(""));
  EXPECT_FALSE(rules::IsEmptyZip("<html>404</html>"));
}

TEST(UnpackRules, NamesInLogLinesHaveNoControlBytes) {
  // The literal is split because "\x7fc" would be read as one hex escape.
  EXPECT_EQ(rules::Printable(std::string("a\nb\x7f" "c\x01", 6)), "a?b?c?");
  EXPECT_EQ(rules::Printable("课件/a.html"), "课件/a.html");
}
