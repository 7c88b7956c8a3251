/*
 * Checks the file handling behind the courseware cache against a real directory tree. The tests
 * lay out files under a fresh temporary root, call one cache function and then look at its result
 * or compare the whole tree with an expected set. Comparing the whole tree catches both a file
 * left behind and one removed by mistake.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "client/courseware_cache.h"

namespace fs = std::filesystem;

namespace {

class CoursewareCache : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/courseware-cache-XXXXXX";
    // mkdtemp writes the final name over the Xs, so the pattern must be a writable array and root_
    // can only be set after the call.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string Write(const std::string& relative, const std::string& text = "x") {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    return path.string();
  }
  std::set<std::string> Tree() const {
    std::set<std::string> found;
    // Directories are listed as well as files. The iterator does not enter symbolic links to
    // directories, so a link shows up as one entry without what lies behind it.
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      found.insert(entry.path().lexically_relative(root_).string());
    }
    return found;
  }

  fs::path root_;
};

}  // namespace

// An empty name, a trailing slash or a last segment of "." leaves no file to name. A dot beside
// other characters, as in ".a" or "a.", is still a file name.
TEST(CoursewareNames, NamesThatNameNoFile) {
  for (const char* name : {"", ".", "sub/", "sub/."}) EXPECT_TRUE(NamesNoFile(name)) << name;
  for (const char* name : {"a.zip", ".a", "..a", "sub/a.zip", "a."}) {
    EXPECT_FALSE(NamesNoFile(name)) << name;
  }
}

TEST_F(CoursewareCache, StagedNamesAreHiddenBesideTheArchiveAndUnique) {
  // 250 characters is close to the 255-byte limit that common Linux file systems set for one name,
  // so adding a suffix to the full name would not fit and the staged name has to shorten it.
  const std::string archive = (root_ / "zip/lesson" / std::string(250, 'a')).string();
  const fs::path first(StagedArchivePath(archive));
  const fs::path second(StagedArchivePath(archive));
  EXPECT_NE(first, second);
  EXPECT_EQ(first.parent_path(), root_ / "zip/lesson");
  EXPECT_EQ(first.filename().string().front(), '.');
  // Room is left for the download's own temporary name made from it.
  EXPECT_LT(first.filename().string().size(), 150u);
}

TEST_F(CoursewareCache, OnlyARegularFileIsAStoredArchive) {
  const std::string file = Write("zip/lesson/a.zip");
  EXPECT_TRUE(IsStoredArchive(file));
  EXPECT_FALSE(IsStoredArchive((root_ / "zip/lesson").string()));
  EXPECT_FALSE(IsStoredArchive((root_ / "zip/lesson/missing.zip").string()));
  // The link points to the file accepted above, so a refusal can only come from its being a link.
  fs::create_symlink(file, root_ / "zip/lesson/link.zip");
  EXPECT_FALSE(IsStoredArchive((root_ / "zip/lesson/link.zip").string()));
}

TEST_F(CoursewareCache, PublishingGivesTheArchiveItsNameOrRemovesIt) {
  const std::string archive = (root_ / "zip/lesson/a.zip").string();
  const std::string staged = Write("zip/lesson/.a.zip.unpacking-1-0", "content");
  ASSERT_TRUE(PublishStagedArchive(staged, archive, root_.string()));
  EXPECT_EQ(Tree(), (std::set<std::string>{"zip", "zip/lesson", "zip/lesson/a.zip"}));
  // A directory in the way: nothing is published and nothing is left.
  fs::create_directories(root_ / "zip/lesson/b.zip/inner");
  // b.zip is a directory with something in it, so a rename cannot put a file in its place. The
  // staged file must be gone even though publishing failed.
  const std::string blocked = Write("zip/lesson/.b.zip.unpacking-1-1");
  EXPECT_FALSE(
      PublishStagedArchive(blocked, (root_ / "zip/lesson/b.zip").string(), root_.string()));
  EXPECT_FALSE(fs::exists(blocked));
}

TEST_F(CoursewareCache, LeftoversOfUnfinishedPreloadsAreRemovedAndNothingElse) {
  Write("zip/lesson/a.zip");
  Write("zip/lesson/.a.zip.unpacking-77-0");
  Write("zip/lesson/..a.zip.unpacking-77-1.part-Ab12Cd");
  Write("zip/a/b/.c.zip.part-XyZ123");
  // This name and the next must stay: the first is hidden but has no marker of a staged or partial
  // file, the second holds the word "unpacking" but has no leading dot.
  Write("zip/lesson/.hidden.zip");
  Write("zip/lesson/unpacking-in-the-name.zip");
  Write("outside/.x.unpacking-1-0");
  fs::create_directories(root_ / "zip/dir.unpacking-1-0");
  // The link leads to a file whose name matches a leftover. It survives only if the removal does
  // not go through links.
  fs::create_directory_symlink(root_ / "outside", root_ / "zip/link");
  RemovePreloadLeftovers((root_ / "zip").string());
  EXPECT_EQ(Tree(), (std::set<std::string>{
                        "zip", "zip/lesson", "zip/lesson/a.zip", "zip/lesson/.hidden.zip",
                        "zip/lesson/unpacking-in-the-name.zip", "zip/a", "zip/a/b",
                        "zip/dir.unpacking-1-0", "zip/link", "outside",
                        "outside/.x.unpacking-1-0"}));
}
