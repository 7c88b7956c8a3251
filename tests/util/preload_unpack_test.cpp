// UnpackArchive and decompressFile on zips written here byte by byte, so
// that every field is what the test says: names as they are, Unix modes
// with their type bits, times, lying sizes.
//
// Every test that writes runs twice: with the unpack threads' own working
// directory (unshare(CLONE_FS)) and as when a seccomp profile refuses it
// (absolute names for libarchive). Nothing here depends on permissions
// being enforced: CI runs as root.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "util/archive_unpack.h"
#include "util/quor_util.h"
#include "util/unpack_thread_context.h"
#include "util/unpack_tree.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kEntryTime = 1579478400;  // 2020-01-20 00:00:00 UTC

// The tests fill this by position, for example {"link", path, 0120777}, so the order of the fields
// matters: a new one belongs at the end.
struct ZipEntry {
  std::string name;  // written as it is
  std::string data;  // what it unpacks to; for a link: where it points
  uint32_t mode = 0100644;  // Unix mode with its type bits
  int64_t mtime = kEntryTime;
  bool deflate = false;
  bool utf8 = false;                  // the name is flagged UTF-8
  std::optional<uint32_t> declared = std::nullopt;  // an uncompressed size both headers lie about
  std::optional<uint64_t> only_central = std::nullopt;  // an uncompressed size the central directory alone declares (zip64)
};

// The name must be given with its trailing slash, which is how a zip marks a directory.
ZipEntry Dir(std::string name, uint32_t mode = 040755) { return {std::move(name), "", mode}; }

// Table-driven, with one lookup per byte, since some tests here checksum 50 MB and more. Each
// table entry is a byte value carried through eight steps of the bitwise calculation; the static
// table is built on the first call.
uint32_t Crc32(const std::string& data) {
  static const auto table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Deflate with the fixed codes: literals, and runs of a byte as matches of
// 258 at distance 1. Enough to make 50 MB of zeros about 300 KB.
std::string Deflate(const std::string& data) {
  std::string out;
  // Collects the bits of the next output byte, with count telling how many are in. After the two
  // header calls below, bits 1, 1, 0 are held: pending is 3 and count is 3.
  uint32_t pending = 0;
  int count = 0;
  auto bits = [&](uint32_t value, int n) {  // least significant first
    for (int i = 0; i < n; ++i) {
      pending |= ((value >> i) & 1u) << count;
      if (++count == 8) {
        out += static_cast<char>(pending);
        pending = 0;
        count = 0;
      }
    }
  };
  auto code = [&](uint32_t value, int n) {  // Huffman codes: most significant first
    for (int i = n - 1; i >= 0; --i) bits((value >> i) & 1u, 1);
  };
  auto literal = [&](unsigned char byte) {
    // The fixed codes give bytes up to 143 eight bits starting at 0x30, and the rest nine bits
    // starting at 0x190. 'x', which is 120, becomes 0xA8.
    if (byte < 144) {
      code(0x30 + byte, 8);
    } else {
      code(0x190 + (byte - 144), 9);
    }
  };
  bits(1, 1);  // the last block
  bits(1, 2);  // fixed codes
  for (size_t i = 0; i < data.size();) {
    literal(static_cast<unsigned char>(data[i]));
    size_t run = i + 1;
    // Matches are whole blocks of 258, and what is left goes out as literals. For 600 equal bytes:
    // one literal, matches up to 259 and 517, then 517 + 258 exceeds 600 and the last 83 bytes are
    // literals.
    while (run + 258 <= data.size() && data.compare(run, 258, std::string(258, data[i])) == 0) {
      // Length 258 is symbol 285, and the codes from symbol 280 on start at 0xC0, hence 0xC0 + 5.
      // Neither it nor the distance code takes extra bits, so a match costs 13 bits.
      code(0xC5, 8);  // length 258
      code(0, 5);     // distance 1
      run += 258;
    }
    i = run;
  }
  code(0, 7);  // end of block
  // A last byte that is not full goes out with zeros in its unused upper bits.
  if (count) out += static_cast<char>(pending);
  return out;
}

void Put16(std::string& out, uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

void Put64(std::string& out, uint64_t value) {
  Put32(out, static_cast<uint32_t>(value));
  Put32(out, static_cast<uint32_t>(value >> 32));
}

// A zip made "on Unix", every entry with an extended timestamp (UTC).
std::string MakeZip(const std::vector<ZipEntry>& entries) {
  std::string body, directory;
  for (const auto& entry : entries) {
    const uint32_t offset = static_cast<uint32_t>(body.size());
    const std::string stored = entry.deflate ? Deflate(entry.data) : entry.data;
    // Checksum and size describe the unpacked data, whether or not it is deflated.
    const uint32_t crc = Crc32(entry.data);
    // A declared size replaces this field alone. The compressed size stays true, so a reader still
    // finds the end of the data and the next entry.
    const uint32_t size = entry.declared.value_or(static_cast<uint32_t>(entry.data.size()));
    const uint32_t compressed = static_cast<uint32_t>(stored.size());
    const uint32_t method = entry.deflate ? 8 : 0;
    // Bit 11 of the flags says that the name is UTF-8.
    const uint32_t flags = entry.utf8 ? 1u << 11 : 0;
    // These fields carry no time zone; the extended timestamp gives the exact second in UTC, so
    // comparisons with kEntryTime hold wherever the tests run.
    const uint32_t time = 0, date = (40 << 9) | (1 << 5) | 20;  // 2020-01-20, local time
    std::string timestamp;
    // The extended timestamp field: its id, written as the bytes "UT", a length of 5, a flag byte
    // saying that a modification time follows, and the time in four bytes. That makes nine bytes
    // in all.
    Put16(timestamp, 0x5455);
    Put16(timestamp, 5);
    timestamp += '\x01';
    Put32(timestamp, static_cast<uint32_t>(entry.mtime));

    // With only_central the local header leaves checksum and sizes to the
    // central directory.
    const bool local_sizes = !entry.only_central;
    Put32(body, 0x04034b50);
    for (uint32_t v : {20u, flags, method, time, date}) Put16(body, v);
    for (uint32_t v : {local_sizes ? crc : 0u, local_sizes ? compressed : 0u, local_sizes ? size : 0u}) Put32(body, v);
    Put16(body, static_cast<uint32_t>(entry.name.size()));
    Put16(body, static_cast<uint32_t>(timestamp.size()));
    body += entry.name + timestamp + stored;

    std::string extra = timestamp;
    if (entry.only_central) {
      // The zip64 field with the size in 64 bits. It counts because the 32-bit size below is set
      // to 0xFFFFFFFF, the sign to look here.
      Put16(extra, 0x0001);
      Put16(extra, 8);
      Put64(extra, *entry.only_central);
    }
    Put32(directory, 0x02014b50);
    // Made by Unix (3), and version 4.5, the one that brought zip64.
    for (uint32_t v : {(3u << 8) | 45u, 45u, flags, method, time, date}) Put16(directory, v);
    for (uint32_t v : {crc, compressed, entry.only_central ? 0xFFFFFFFFu : size}) Put32(directory, v);
    for (uint32_t v : {uint32_t(entry.name.size()), uint32_t(extra.size()), 0u, 0u, 0u}) Put16(directory, v);
    // The upper half of the external attributes holds the Unix mode, type bits included; this is
    // how an entry becomes a link or a device.
    Put32(directory, entry.mode << 16);
    Put32(directory, offset);
    directory += entry.name + extra;
  }
  std::string zip = body + directory;
  Put32(zip, 0x06054b50);
  for (uint32_t v : {0u, 0u, uint32_t(entries.size()), uint32_t(entries.size())}) Put16(zip, v);
  Put32(zip, static_cast<uint32_t>(directory.size()));
  Put32(zip, static_cast<uint32_t>(body.size()));
  Put16(zip, 0);
  return zip;
}

void WriteFile(const fs::path& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void SetTime(const fs::path& path, int64_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  // Acts on a link itself and not on what it points to. A failed ASSERT leaves this helper but not
  // the test that called it.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Does not follow links, so a link shows as one. For a missing path the struct stays zeroed, and
// its mode matches none that the tests expect.
struct stat Lstat(const fs::path& path) {
  struct stat st = {};
  lstat(path.c_str(), &st);
  return st;
}

// Everything below `top`, links not entered: "dir/", "file", "link@", "other?".
std::vector<std::string> Tree(const fs::path& top) {
  std::vector<std::string> found;
  std::error_code error;
  // An error ends the walk without an exception and the names found so far are returned, so a
  // missing top gives an empty list.
  for (auto it = fs::recursive_directory_iterator(top, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    // The status of the entry itself: a link to a directory must be listed as "link@" and not as
    // "link/".
    const auto status = it->symlink_status();
    std::string name = it->path().lexically_relative(top).string();
    if (fs::is_symlink(status)) {
      name += "@";
    } else if (fs::is_directory(status)) {
      name += "/";
    } else if (!fs::is_regular_file(status)) {
      name += "?";
    }
    found.push_back(name);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// A sandbox with the target inside it and a directory beside the target
// that no archive may reach.
class Unpack : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The setting outlasts a test, so TearDown puts it back to false for those that do not use
    // this fixture.
    unpack_thread::ShareWorkingDirectoryForTesting(GetParam());
    char pattern[] = "/tmp/preload-unpack-XXXXXX";
    root_ = mkdtemp(pattern);
    target_ = root_ / "courseware" / "lesson1";
    outside_ = root_ / "outside";
    fs::create_directories(target_);
    fs::create_directories(outside_);
    // A file that already exists outside shows whether something was overwritten through a link,
    // where a new name would not appear.
    WriteFile(outside_ / "victim.txt", "precious");
  }
  void TearDown() override {
    unpack_thread::ShareWorkingDirectoryForTesting(false);
    // Put back what a test made unlistable, before entering it, then
    // remove all.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root_, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
      // chmod follows links and is_directory does too, so without the second check a link's target
      // outside the sandbox could have its mode changed.
      if (it->is_directory() && !it->is_symlink()) chmod(it->path().c_str(), 0755);
    }
    fs::remove_all(root_, error);
  }

  // Each call overwrites the same a.zip, so a path returned earlier then refers to the newer
  // archive.
  fs::path Archive(const std::vector<ZipEntry>& entries) {
    WriteFile(root_ / "a.zip", MakeZip(entries));
    return root_ / "a.zip";
  }
  UnpackSummary UnpackZip(const std::vector<ZipEntry>& entries) {
    return UnpackArchive(Archive(entries).string(), target_.string());
  }

  std::vector<std::string> Target() const { return Tree(target_); }
  std::vector<std::string> Outside() const { return Tree(outside_); }

  fs::path root_, target_, outside_;
  // What Outside() lists when nothing got in. It compares names alone; where a file might be
  // overwritten, the tests read victim.txt as well.
  const std::vector<std::string> untouched_ = {"victim.txt"};
};

// The generator names the two runs, as in WorkingDirectory/Unpack.AnEmptyArchiveIsComplete/Shared.
INSTANTIATE_TEST_SUITE_P(WorkingDirectory, Unpack, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Shared" : "OwnPerThread"; });

}  // namespace

TEST_P(Unpack, AGoodArchiveIsUnpackedAndAgainWithNothingNew) {
  const std::vector<ZipEntry> entries = {
      {"index.html", "<p>one</p>"}, {"css/site.css", "p{}"}, Dir("img/"), {"deep/a/b/c.txt", "c"}, {"empty", ""}};
  UnpackSummary first = UnpackZip(entries);
  ASSERT_TRUE(first.complete) << first.failure;
  // Four files and the entry img/ make five. Parents that no entry names, such as deep/a/, are
  // created but not counted.
  EXPECT_EQ(first.written, 5u);
  EXPECT_EQ(first.skipped, 0u);
  EXPECT_EQ(first.bytes, 10u + 3u + 1u);
  EXPECT_EQ(Target(), (std::vector<std::string>{"css/", "css/site.css", "deep/", "deep/a/", "deep/a/b/",
                                                 "deep/a/b/c.txt", "empty", "img/", "index.html"}));
  EXPECT_EQ(ReadFile(target_ / "index.html"), "<p>one</p>");
  EXPECT_EQ(ReadFile(target_ / "deep/a/b/c.txt"), "c");
  EXPECT_EQ(Lstat(target_ / "css/site.css").st_mtime, kEntryTime);

  const UnpackSummary second = UnpackZip(entries);
  ASSERT_TRUE(second.complete) << second.failure;
  EXPECT_EQ(second.written, 0u);
  // The files now carry the entries' own times and so are not older than them, and img/ exists:
  // each of the five is skipped.
  EXPECT_EQ(second.skipped, 5u);
  EXPECT_EQ(second.bytes, 0u);
}

// As when ~/.local/share, or /home itself, is a link.
TEST_P(Unpack, AFolderReachedThroughALinkIsUnpacked) {
  // The link is part of the path the caller gives, above the target, and may be followed there.
  // Links below the target are treated differently, as later tests show.
  fs::create_directory_symlink(root_ / "courseware", root_ / "alias");
  WriteFile(root_ / "a.zip", MakeZip({{"css/site.css", "p{}"}}));
  const UnpackSummary summary = UnpackArchive((root_ / "a.zip").string(), (root_ / "alias/lesson1").string());
  ASSERT_TRUE(summary.complete) << summary.failure;
  EXPECT_EQ(ReadFile(target_ / "css/site.css"), "p{}");
}

TEST_P(Unpack, AFileIsReplacedOnlyByANewerEntryAndTakesItsTime) {
  WriteFile(target_ / "older", "old");
  // The three files are 100 seconds older than their entry, 100 seconds newer and of the same age.
  // Replacement needs a strictly newer entry, so together with "missing" two are written and two
  // skipped.
  SetTime(target_ / "older", kEntryTime - 100);
  WriteFile(target_ / "newer", "mine");
  SetTime(target_ / "newer", kEntryTime + 100);
  WriteFile(target_ / "equal", "mine");
  SetTime(target_ / "equal", kEntryTime);
  WriteFile(target_ / "not-in-the-archive", "kept");
  const UnpackSummary summary = UnpackZip(
      {{"missing", "entry"}, {"older", "entry"}, {"newer", "entry"}, {"equal", "entry"}});
  ASSERT_TRUE(summary.complete) << summary.failure;
  EXPECT_EQ(summary.written, 2u);
  EXPECT_EQ(summary.skipped, 2u);
  const struct {
    const char* name;
    const char* data;
    int64_t mtime;
  } expected[] = {{"missing", "entry", kEntryTime},
                  {"older", "entry", kEntryTime},
                  {"newer", "mine", kEntryTime + 100},
                  {"equal", "mine", kEntryTime},
                  {"not-in-the-archive", "kept", 0}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(ReadFile(target_ / e.name), e.data);
    // A time of 0 marks the file whose time the test did not set.
    if (e.mtime) {
      EXPECT_EQ(Lstat(target_ / e.name).st_mtime, e.mtime);
    }
  }
}

TEST_P(Unpack, ModesAreNeverTheArchivesWhateverTheUmask) {
  // With mask 0 nothing is held back, with 077 everything for group and others is; the modes must
  // come out as 0644 and 0755 both times.
  for (const mode_t mask : {mode_t{0}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    // Starts the second round empty; files left from the first would have the entries' times and
    // be skipped.
    fs::remove_all(target_);
    fs::create_directories(target_);
    fs::create_directory(target_ / "existing");
    // A directory that was there before is widened to 0755 as well when an entry is written into
    // it.
    chmod((target_ / "existing").c_str(), 0700);
    const mode_t previous = umask(mask);
    const UnpackSummary summary = UnpackZip({{"open.txt", "x", 0100777},
                                             {"setuid", "x", 0104755},
                                             Dir("private/", 040700),
                                             {"private/deep/file.txt", "x", 0100600},
                                             {"existing/file.txt", "x"}});
    // The umask belongs to the whole process, so it is restored before the ASSERT below can leave
    // the test.
    umask(previous);
    ASSERT_TRUE(summary.complete) << summary.failure;
    for (const char* file : {"open.txt", "setuid", "private/deep/file.txt", "existing/file.txt"}) {
      // Compares the whole st_mode, so a set-user-ID bit that came through would fail here:
      // 0104755 has to become 0100644.
      EXPECT_EQ(Lstat(target_ / file).st_mode, S_IFREG | 0644u) << file;
    }
    for (const char* directory : {"private", "private/deep", "existing"}) {
      EXPECT_EQ(Lstat(target_ / directory).st_mode, S_IFDIR | 0755u) << directory;
    }
  }
}

TEST_P(Unpack, AnEmptyArchiveIsComplete) {
  const UnpackSummary summary = UnpackZip({});
  EXPECT_TRUE(summary.complete) << summary.failure;
  EXPECT_EQ(summary.written + summary.skipped, 0u);
  EXPECT_EQ(Target(), std::vector<std::string>());
}

TEST_P(Unpack, WhatIsNoWholeZipFails) {
  const std::string good = MakeZip({{"index.html", std::string(4000, 'x')}, {"b.txt", "b"}});
  std::string damaged = good;
  // Header, name and timestamp take 30 + 10 + 9 bytes, so the data begins at byte 49 and byte 100
  // is one of its x's.
  damaged[100] ^= 0x55;  // inside the entry's data: its checksum no longer fits
  // "PK\x01\x02" is how Put32 writes 0x02014b50, so the fourth case stops exactly where the
  // central directory would begin.
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"an error page", "<html><body>404 Not Found</body></html>"},
      {"an empty file", ""},
      {"a cut-off archive", good.substr(0, good.size() / 2)},
      // Whole entries, but no central directory: a streaming reader
      // would take it for complete.
      {"an archive without its central directory", good.substr(0, good.find("PK\x01\x02"))},
      {"a damaged entry", damaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(root_ / "a.zip", c.content);
    const UnpackSummary summary = UnpackArchive((root_ / "a.zip").string(), target_.string());
    EXPECT_FALSE(summary.complete);
    EXPECT_FALSE(summary.failure.empty());
    // The damaged entry was begun, under a temporary name that is gone;
    // another thread may have written b.txt meanwhile.
    EXPECT_FALSE(fs::exists(target_ / "index.html"));
    for (const auto& name : Target()) EXPECT_EQ(name.find(".veltrane-unpack-"), std::string::npos) << name;
  }
  EXPECT_FALSE(decompressFile((root_ / "missing.zip").string(), target_.string()));
  // The archive is good this time, but the target must exist beforehand: a missing one is a
  // failure.
  EXPECT_FALSE(UnpackArchive(Archive({{"a", "a"}}).string(), (root_ / "no-folder").string()).complete);
}

TEST_P(Unpack, ANameThatWouldLeaveTheTargetFailsBeforeAnythingIsWritten) {
  // A ".." part is refused even where the path would stay inside, as in "a/../b.txt", and
  // backslashes count as separators. The last name is refused because it has the form of the
  // unpacker's own temporary files.
  const std::string climbing[] = {(outside_ / "abs.txt").string(),
                                  "..",
                                  "../evil.txt",
                                  "../../outside/evil.txt",
                                  "a/../../evil.txt",
                                  "a/../b.txt",
                                  "..\\evil.txt",
                                  "a\\..\\..\\evil.txt",
                                  "\\evil.txt",
                                  ".veltrane-unpack-0123456789abcdef"};
  for (const auto& name : climbing) {
    SCOPED_TRACE(name);
    // The bad name stands between two good ones, so an empty target shows that the names are
    // checked before the first file is written.
    const UnpackSummary summary = UnpackZip({{"first.txt", "1"}, {name, "evil"}, {"last.txt", "2"}});
    EXPECT_FALSE(summary.complete);
    EXPECT_NE(summary.failure.find("has "), std::string::npos) << summary.failure;
    EXPECT_EQ(summary.written, 0u);
    EXPECT_EQ(Target(), std::vector<std::string>());
    EXPECT_EQ(Outside(), untouched_);
    EXPECT_FALSE(fs::exists(root_ / "evil.txt"));
    EXPECT_FALSE(fs::exists(root_ / "courseware/evil.txt"));
  }
}

TEST_P(Unpack, BackslashesSeparateAndOtherNamesAreTakenAsTheyAre) {
  // A backslash makes a directory, and "." and empty parts are dropped: "./a//b.txt" becomes
  // a/b.txt.
  const UnpackSummary summary = UnpackZip({{"dir\\file.txt", "bs"},
                                           {"./a//b.txt", "ab"},
                                           {"\xe8\xaf\xbe\xe4\xbb\xb6/\xe7\xac\xac\xe4\xb8\x80.html", "utf8", 0100644,
                                            kEntryTime, false, true},
                                           {"caf\xe9.txt", "latin1"}});
  ASSERT_TRUE(summary.complete) << summary.failure;
  EXPECT_EQ(ReadFile(target_ / "dir/file.txt"), "bs");
  EXPECT_EQ(ReadFile(target_ / "a/b.txt"), "ab");
  // A name flagged UTF-8 stays so whatever the locale (a test runs in "C").
  EXPECT_EQ(ReadFile(target_ / "\xe8\xaf\xbe\xe4\xbb\xb6/\xe7\xac\xac\xe4\xb8\x80.html"), "utf8");
  // Others are bytes, as unzip leaves them.
  EXPECT_EQ(ReadFile(target_ / "caf\xe9.txt"), "latin1");
}

TEST_P(Unpack, LinksDevicesAndSocketsAreSkippedNeverCreated) {
  // A zip has no way to say "hard link" that libarchive reads, and
  // libarchive reads a FIFO entry as a plain file (Info-ZIP stored pipes
  // it read from that way): it is written as one, never made a FIFO.
  const UnpackSummary summary = UnpackZip({{"link", outside_.string(), 0120777},
                                           {"rel", "../../outside", 0120777},
                                           {"chr", "", 0020644},
                                           {"blk", "", 0060644},
                                           {"sock", "", 0140644},
                                           {"fifo", "data", 0010644},
                                           {"index.html", "x"}});
  ASSERT_TRUE(summary.complete) << summary.failure;
  // The two links, the two devices and the socket. Skipped entries do not make the unpacking
  // incomplete.
  EXPECT_EQ(summary.skipped, 5u);
  EXPECT_EQ(summary.written, 2u);
  EXPECT_EQ(Target(), (std::vector<std::string>{"fifo", "index.html"}));
  EXPECT_EQ(Lstat(target_ / "fifo").st_mode, S_IFREG | 0644u);

  // No link was left to write through later.
  const UnpackSummary later = UnpackZip({{"link/pwned.txt", "pwned"}, {"rel/pwned.txt", "pwned"}});
  ASSERT_TRUE(later.complete) << later.failure;
  EXPECT_EQ(Outside(), untouched_);
  EXPECT_EQ(ReadFile(target_ / "link/pwned.txt"), "pwned");
}

TEST_P(Unpack, ALinkAlreadyAtAFinalNameIsReplacedNotWrittenThrough) {
  fs::create_symlink(outside_ / "victim.txt", target_ / "index.html");
  // Opening this one for writing would create nothing-yet.txt outside, which the listing would
  // show; for the first link the content of victim.txt is the proof.
  fs::create_symlink(outside_ / "nothing-yet.txt", target_ / "dangling.html");
  // Both links were made just now and are thus newer than the entries, but the rule that keeps
  // newer files does not protect a link.
  const UnpackSummary summary = UnpackZip({{"index.html", "new"}, {"dangling.html", "new"}});
  ASSERT_TRUE(summary.complete) << summary.failure;
  EXPECT_EQ(Target(), (std::vector<std::string>{"dangling.html", "index.html"}));
  EXPECT_EQ(ReadFile(target_ / "index.html"), "new");
  EXPECT_EQ(Outside(), untouched_);
  EXPECT_EQ(ReadFile(outside_ / "victim.txt"), "precious");
}

TEST_P(Unpack, ALinkOnTheWayInAnExecuteOnlyDirectoryIsNotFollowed) {
  fs::create_directories(target_ / "sub");
  fs::create_directory_symlink(outside_, target_ / "sub" / "link");
  // Search permission alone: the directory can be passed through but, for a user other than root,
  // neither listed nor written. The unpacking has to widen it before it can replace the link
  // within.
  chmod((target_ / "sub").c_str(), 0111);
  const UnpackSummary summary = UnpackZip({{"sub/link/pwned.txt", "pwned"}, {"sub/link/victim.txt", "pwned"}});
  ASSERT_TRUE(summary.complete) << summary.failure;
  EXPECT_EQ(Outside(), untouched_);
  EXPECT_EQ(ReadFile(outside_ / "victim.txt"), "precious");
  // The link has become a real directory, so both files lie under the target, and victim.txt
  // outside keeps its text.
  EXPECT_EQ(Target(), (std::vector<std::string>{"sub/", "sub/link/", "sub/link/pwned.txt", "sub/link/victim.txt"}));
  EXPECT_EQ(Lstat(target_ / "sub").st_mode, S_IFDIR | 0755u);
}

TEST_P(Unpack, AnEntryGrowingPastItsDeclaredSizeFailsAtOnce) {
  ZipEntry bomb{"bomb.bin", std::string(50'000'000, '\0')};
  bomb.deflate = true;
  // Both headers claim 1024 bytes while the data unpacks to 50,000,000.
  bomb.declared = 1024;
  const fs::path archive = Archive({{"a.txt", "a"}, bomb});
  // Makes sure the data really was deflated and the archive is small next to what it unpacks to.
  ASSERT_LT(fs::file_size(archive), 1'000'000u);
  const UnpackSummary summary = UnpackArchive(archive.string(), target_.string());
  EXPECT_FALSE(summary.complete);
  EXPECT_NE(summary.failure.find("declared size"), std::string::npos) << summary.failure;
  // At most the declared 1024 bytes of the large entry and the one byte of a.txt.
  EXPECT_LE(summary.bytes, 1024u + 1u);
  // Adds up what is left in the whole sandbox except the archive. The bound of 4 MiB is far below
  // the 50 MB, so it shows that the writing stopped early.
  uint64_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    if (entry.is_regular_file() && entry.path() != archive) total += entry.file_size();
  }
  EXPECT_LT(total, 4u << 20);
  EXPECT_FALSE(fs::exists(target_ / "bomb.bin"));
  for (const auto& name : Target()) EXPECT_EQ(name.find(".veltrane-unpack-"), std::string::npos) << name;
}

TEST_P(Unpack, DeclaredSizesBeyondTheFreeSpaceFailBeforeAnythingIsWritten) {
  ZipEntry huge{"huge.bin", "small in fact"};
  // Too large for a 32-bit field, so MakeZip puts it in the zip64 field. The sizes are added up
  // before writing, which is why the harmless a.txt and d/ ahead of it must be missing too.
  huge.only_central = uint64_t{1} << 60;  // an exbibyte
  const UnpackSummary summary = UnpackZip({{"a.txt", "a"}, Dir("d/"), huge});
  EXPECT_FALSE(summary.complete);
  EXPECT_NE(summary.failure.find("free"), std::string::npos) << summary.failure;
  EXPECT_EQ(Target(), std::vector<std::string>());
}

TEST_P(Unpack, LeftoversOfAnInterruptedUnpackAreSwept) {
  fs::create_directories(target_ / "sub");
  WriteFile(target_ / ".veltrane-unpack-0123456789abcdef", "half");
  WriteFile(target_ / "sub/.veltrane-unpack-fedcba9876543210", "half");
  WriteFile(outside_ / ".veltrane-unpack-1111111111111111", "not ours");
  // The sweep goes down into sub/ but must not pass this link, or it would delete the file of the
  // same form in outside/. The link itself stays, since no entry needs its name.
  fs::create_directory_symlink(outside_, target_ / "lnk");
  WriteFile(target_ / "sub/kept.txt", "kept");
  const UnpackSummary summary = UnpackZip({{"index.html", "x"}});
  ASSERT_TRUE(summary.complete) << summary.failure;
  EXPECT_EQ(Target(), (std::vector<std::string>{"index.html", "lnk@", "sub/", "sub/kept.txt"}));
  EXPECT_EQ(Outside(), (std::vector<std::string>{".veltrane-unpack-1111111111111111", "victim.txt"}));
}

TEST_P(Unpack, NamesThatClashFailAndTheLastOfTwinsWins) {
  UnpackSummary summary = UnpackZip({{"x", "file"}, {"x/y", "in x"}});
  EXPECT_FALSE(summary.complete);
  EXPECT_NE(summary.failure.find("both a file and a directory"), std::string::npos) << summary.failure;
  // The same clash with the directory named by an entry of its own, where before it followed from
  // the path x/y.
  summary = UnpackZip({{"x", "file"}, Dir("x/")});
  EXPECT_FALSE(summary.complete);
  EXPECT_EQ(Target(), std::vector<std::string>());

  // Here the clash is with the disk and not within the archive. It is found before writing begins,
  // so a.txt is missing from the listing below.
  fs::create_directories(target_ / "index.html");
  summary = UnpackZip({{"a.txt", "a"}, {"index.html", "file"}});
  EXPECT_FALSE(summary.complete);
  EXPECT_NE(summary.failure.find("a directory is in the way"), std::string::npos) << summary.failure;
  EXPECT_EQ(Target(), std::vector<std::string>{"index.html/"});
  fs::remove(target_ / "index.html");

  // Both names come down to twin.txt. The later entry is written and the earlier one counts as
  // skipped, so the totals still add up to two.
  summary = UnpackZip({{"twin.txt", "one"}, {"./twin.txt", "two"}});
  ASSERT_TRUE(summary.complete) << summary.failure;
  EXPECT_EQ(summary.written, 1u);
  EXPECT_EQ(summary.skipped, 1u);
  EXPECT_EQ(ReadFile(target_ / "twin.txt"), "two");
}

TEST_P(Unpack, ThreadsMakingTheSameDirectoriesAllSucceed) {
  // O_PATH is enough for a descriptor that serves as the starting point for other paths.
  const int root = open(target_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);
  for (int round = 0; round < 20; ++round) {
    // A fresh path in each round, so that eight threads compete to create all four levels; one
    // that finds a level already made by another must carry on.
    const std::string path = "r" + std::to_string(round) + "/a/b/c";
    std::vector<int> opened(8, -1);
    std::vector<std::string> errors(opened.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < opened.size(); ++i) {
      // i is captured by value because the loop moves on while the thread runs. Each thread writes
      // to its own slot of vectors that keep their size, so no lock is needed.
      threads.emplace_back([&, i] { opened[i] = unpack_tree::OpenDirectory(root, path, nullptr, &errors[i]); });
    }
    for (auto& thread : threads) thread.join();
    for (size_t i = 0; i < opened.size(); ++i) {
      EXPECT_GE(opened[i], 0) << errors[i];
      // The descriptor that OpenDirectory returns belongs to the caller.
      if (opened[i] >= 0) close(opened[i]);
    }
    EXPECT_EQ(Lstat(target_ / path).st_mode, S_IFDIR | 0755u);
  }
  close(root);
}

TEST_P(Unpack, DecompressFileLogsOneLineAndSkippedLinks) {
  // One file of one byte and one link account for the "1 written, 1 skipped, 1 bytes" expected in
  // the log.
  const fs::path good = Archive({{"index.html", "x"}, {"link", "/etc", 0120777}});
  testing::internal::CaptureStderr();
  EXPECT_TRUE(decompressFile(good.string(), target_.string()));
  WriteFile(root_ / "bad.zip", "404");
  EXPECT_FALSE(decompressFile((root_ / "bad.zip").string(), target_.string()));
  // Read after both calls, so the log holds the skipped link, the summary of the good archive and
  // the failure of the bad one, in that order.
  const std::string log = testing::internal::GetCapturedStderr();
  // Where unshare(CLONE_FS) is refused, the first unpack of a process says so.
  const std::regex expected(
      "(unpack: unshare[^\n]*\n)?"
      "unpack: skipped symbolic link link\n"
      "unpacked " + good.string() + ": 1 written, 1 skipped, 1 bytes, [0-9]+\\.[0-9]{3} s\n"
      "unpack failed " + (root_ / "bad.zip").string() +
      ": not a whole zip archive: [^\n]+ \\(0 written, 0 skipped, 0 bytes, [0-9]+\\.[0-9]{3} s\\)\n");
  // regex_match has to cover the whole text, so an additional line anywhere fails the test.
  EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

// A process killed while it unpacks leaves no part of a file under its
// name, and the next unpack of the archive completes the folder.
TEST(UnpackInterrupted, TheNextUnpackRepairsIt) {
  char pattern[] = "/tmp/preload-unpack-XXXXXX";
  const fs::path root = mkdtemp(pattern);
  std::vector<ZipEntry> entries;
  for (int i = 0; i < 64; ++i) {
    // 64 files of 1 MiB in four folders, enough data that the kill is likely to arrive midway.
    entries.push_back({"part" + std::to_string(i % 4) + "/f" + std::to_string(i), std::string(1 << 20, 'a' + i % 26)});
  }
  WriteFile(root / "a.zip", MakeZip(entries));
  const fs::path target = root / "out";
  fs::create_directory(target);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    UnpackArchive((root / "a.zip").string(), target.string());
    // _exit ends the child without the exit handlers and buffered output it inherited from the
    // test process.
    _exit(0);
  }
  // Killed as soon as the first file is in place.
  for (int i = 0; i < 5000 && !fs::exists(target / "part0/f0") && !fs::exists(target / "part1/f1"); ++i) usleep(200);
  // The wait above gives up after 5000 naps of 200 microseconds, about a second, and the kill is
  // sent in either case. A child that has already finished keeps its process id until waitpid, so
  // the signal cannot reach another process.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  size_t whole = 0;
  for (const auto& entry : entries) {
    // A missing file is fine after the kill, but one that has its final name must have its full
    // size.
    if (!fs::exists(target / entry.name)) continue;
    EXPECT_EQ(fs::file_size(target / entry.name), entry.data.size()) << entry.name;
    ++whole;
  }
  // The number differs from run to run and is printed, not checked.
  std::printf("killed with %zu of %zu files in place\n", whole, entries.size());

  const UnpackSummary summary = UnpackArchive((root / "a.zip").string(), target.string());
  ASSERT_TRUE(summary.complete) << summary.failure;
  // Files already in place have their entries' times and are skipped; the rest are written, and
  // the two must add up to 64.
  EXPECT_EQ(summary.written + summary.skipped, entries.size());
  for (const auto& entry : entries) EXPECT_EQ(ReadFile(target / entry.name), entry.data) << entry.name;
  for (const auto& name : Tree(target)) EXPECT_EQ(name.find(".veltrane-unpack-"), std::string::npos) << name;
  fs::remove_all(root);
}

// Not run twice: the working directory does not change what is read.
TEST(UnpackMany, FiftyThousandTinyEntries) {
  char pattern[] = "/tmp/preload-unpack-XXXXXX";
  const fs::path root = mkdtemp(pattern);
  std::vector<ZipEntry> entries;
  // The end record counts entries in 16 bits, so this must stay below 65,536. Entry 12345 becomes
  // d25/f12345.txt.
  for (int i = 0; i < 50'000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "d%02d/f%05d.txt", i % 40, i);  // no directory entries
    entries.push_back({name, std::to_string(i)});
  }
  WriteFile(root / "many.zip", MakeZip(entries));
  fs::create_directory(root / "out");
  const auto start = std::chrono::steady_clock::now();
  const UnpackSummary summary = UnpackArchive((root / "many.zip").string(), (root / "out").string());
  // The time is printed for the reader; no limit is set on it.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("50,000 entries unpacked in %.3f s\n", seconds);
  ASSERT_TRUE(summary.complete) << summary.failure;
  // The forty directories are created on the way without entries of their own and so do not count.
  EXPECT_EQ(summary.written, 50'000u);
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root / "out")) files += entry.is_regular_file();
  EXPECT_EQ(files, 50'000u);
  // Samples from both ends and the middle: each file must hold its own number, so contents swapped
  // between entries would show.
  for (int i : {0, 1, 12345, 49'999}) {
    char name[32];
    std::snprintf(name, sizeof name, "d%02d/f%05d.txt", i % 40, i);
    EXPECT_EQ(ReadFile(root / "out" / name), std::to_string(i)) << name;
  }
  fs::remove_all(root);
}
