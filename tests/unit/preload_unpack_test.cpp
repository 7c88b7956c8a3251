/*
 * Builds small zip archives in memory, unpacks them with decompressFile into a temporary sandbox
 * and looks at what is on disk afterwards. MakeZip writes the archive's bytes, the Unpack fixture
 * stores them as a.zip and runs the unpacking, and its two listing helpers report what landed
 * beside the target and which links are left inside it. The tests cover good, empty and broken
 * archives, and entries or links that lead out of the target.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "util/quor_util.h"

namespace fs = std::filesystem;

namespace {

struct ZipEntry {
  std::string name;  // written as it is, "../" and leading "/" included
  std::string data;  // for a link: where it points
  bool symlink = false;
};

// The CRC-32 that zip uses, one bit at a time. 0u - (crc & 1u) is all ones when the low bit is set
// and zero otherwise, so the polynomial is mixed in without a branch.
uint32_t Crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Low byte first, as zip wants it, whatever the machine's own byte order: 0x4b50 is written as
// "PK".
void Put16(std::string& out, uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// A zip of stored entries, made by "Unix" so that unzip honours link modes.
std::string MakeZip(const std::vector<ZipEntry>& entries) {
  std::string body;
  std::string directory;
  for (const auto& entry : entries) {
    // Taken before the local header is appended, since the central directory must point at the
    // header's first byte.
    const uint32_t offset = static_cast<uint32_t>(body.size());
    const uint32_t crc = Crc32(entry.data);
    const uint32_t size = static_cast<uint32_t>(entry.data.size());
    // The date packs years since 1980, month and day: 40 << 9 is 2020, 1 << 5 January, and the
    // last 1 the day.
    const uint16_t time = 0, date = (40 << 9) | (1 << 5) | 1;  // 2020-01-01
    Put32(body, 0x04034b50);
    for (uint32_t v : {20u, 0u, 0u, uint32_t(time), uint32_t(date)}) Put16(body, v);
    for (uint32_t v : {crc, size, size}) Put32(body, v);
    Put16(body, static_cast<uint32_t>(entry.name.size()));
    Put16(body, 0);
    body += entry.name + entry.data;

    // The leading octal digits are the file type: 012 is a symbolic link, 010 a regular file.
    const uint32_t mode = entry.symlink ? 0120777 : 0100644;
    Put32(directory, 0x02014b50);
    // The 3 in the high byte names Unix as the maker, which gives the mode below its meaning.
    for (uint32_t v : {(3u << 8) | 20u, 20u, 0u, 0u, uint32_t(time), uint32_t(date)}) Put16(directory, v);
    for (uint32_t v : {crc, size, size}) Put32(directory, v);
    for (uint32_t v : {uint32_t(entry.name.size()), 0u, 0u, 0u, 0u}) Put16(directory, v);
    // The Unix mode sits in the upper half of the external attributes.
    Put32(directory, mode << 16);
    Put32(directory, offset);
    directory += entry.name;
  }
  std::string zip = body + directory;
  Put32(zip, 0x06054b50);
  // Two disk numbers, then the entry count twice: on this disk and in total.
  for (uint32_t v : {0u, 0u, uint32_t(entries.size()), uint32_t(entries.size())}) Put16(zip, v);
  Put32(zip, static_cast<uint32_t>(directory.size()));
  Put32(zip, static_cast<uint32_t>(body.size()));
  Put16(zip, 0);
  return zip;
}

void WriteFile(const fs::path& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A sandbox with the target inside it and a directory beside the target
// that no archive may reach.
class Unpack : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
    // literal.
    char pattern[] = "/tmp/preload-unpack-XXXXXX";
    root_ = mkdtemp(pattern);
    target_ = root_ / "courseware" / "lesson1";
    outside_ = root_ / "outside";
    fs::create_directories(target_);
    fs::create_directories(outside_);
  }
  void TearDown() override { fs::remove_all(root_); }

  bool UnpackZip(const std::vector<ZipEntry>& entries) {
    WriteFile(root_ / "a.zip", MakeZip(entries));
    return decompressFile((root_ / "a.zip").string(), target_.string());
  }

  // Everything below the sandbox except the target, which may hold anything.
  std::vector<std::string> OutsideTarget() const {
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(root_); it != fs::recursive_directory_iterator(); ++it) {
      // The target is listed itself, but its contents are not entered.
      if (it->path() == target_) it.disable_recursion_pending();
      found.push_back(fs::relative(it->path(), root_).string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  // The iterator does not enter linked directories by default, so a link shows up as an entry of
  // its own.
  std::vector<std::string> SymlinksInTarget() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(target_)) {
      if (entry.is_symlink()) found.push_back(entry.path().string());
    }
    return found;
  }

  // What OutsideTarget() returns, sorted, when nothing escaped; a.zip is the archive UnpackZip
  // wrote itself.
  const std::vector<std::string> untouched_ = {"a.zip", "courseware", "courseware/lesson1", "outside"};
  fs::path root_, target_, outside_;
};

}  // namespace

TEST_F(Unpack, AGoodArchiveIsUnpackedAndAgainWithNothingNew) {
  ASSERT_TRUE(UnpackZip({{"index.html", "<p>one</p>"}, {"css/site.css", "p{}"}}));
  EXPECT_EQ(ReadFile(target_ / "index.html"), "<p>one</p>");
  EXPECT_EQ(ReadFile(target_ / "css/site.css"), "p{}");
  // The files are already in place with the same content, and that must still count as success.
  EXPECT_TRUE(UnpackZip({{"index.html", "<p>one</p>"}, {"css/site.css", "p{}"}}));
}

TEST_F(Unpack, AnEmptyArchiveIsNoFailure) { EXPECT_TRUE(UnpackZip({})); }

TEST_F(Unpack, WhatIsNoReadableArchiveFails) {
  const std::string good = MakeZip({{"index.html", std::string(4000, 'x')}});
  std::string damaged = good;
  // The local header takes 30 bytes and the name 10, so the data fills bytes 40 to 4039 and byte
  // 100 lies within it.
  damaged[100] ^= 0x55;  // inside the entry's data: its checksum no longer fits
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"an error page", "<html><body>404 Not Found</body></html>"},
      {"an empty file", ""},
      {"a cut-off archive", good.substr(0, good.size() / 2)},
      {"a damaged entry", damaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(root_ / "a.zip", c.content);
    EXPECT_FALSE(decompressFile((root_ / "a.zip").string(), target_.string()));
  }
  EXPECT_FALSE(decompressFile((root_ / "missing.zip").string(), target_.string()));
}

TEST_F(Unpack, EntriesThatClimbOutLandInsideTheTarget) {
  EXPECT_TRUE(UnpackZip({{"../evil.txt", "evil"},
                         {"../../outside/evil.txt", "evil"},
                         {"a/../../evil2.txt", "evil"},
                         {(outside_ / "abs.txt").string(), "evil"},
                         {"ok.txt", "ok"}}));
  // An archive with climbing names still succeeds, but its entries lose the parts that lead out:
  // "../evil.txt" ends up as evil.txt in the target.
  EXPECT_EQ(OutsideTarget(), untouched_);
  EXPECT_EQ(ReadFile(target_ / "ok.txt"), "ok");
  EXPECT_EQ(ReadFile(target_ / "evil.txt"), "evil");
}

TEST_F(Unpack, NoLinkIsLeftToWriteThroughLater) {
  // The result is not checked here; what counts is that neither link remains and the ordinary file
  // arrives.
  UnpackZip({{"link", outside_.string(), true}, {"rel", "../../outside", true}, {"index.html", "x"}});
  EXPECT_EQ(SymlinksInTarget(), std::vector<std::string>());
  EXPECT_EQ(ReadFile(target_ / "index.html"), "x");
  // Had a link survived, link/pwned.txt would be written into outside/ and show up in the listing
  // below.
  EXPECT_TRUE(UnpackZip({{"link/pwned.txt", "pwned"}, {"rel/pwned.txt", "pwned"}}));
  EXPECT_EQ(OutsideTarget(), untouched_);
}

TEST_F(Unpack, ALinkAlreadyInTheTargetIsNotFollowed) {
  fs::create_directories(target_ / "sub");
  fs::create_directory_symlink(outside_, target_ / "sub" / "link");
  EXPECT_TRUE(UnpackZip({{"sub/link/pwned.txt", "pwned"}}));
  EXPECT_EQ(OutsideTarget(), untouched_);
  // Read back through the same path while outside/ stays empty, which shows that a real directory
  // has taken the link's place.
  EXPECT_EQ(ReadFile(target_ / "sub/link/pwned.txt"), "pwned");
}
