/*
 * Builds a small tree under /tmp for each test and asks ConfinedRoot to open paths in it. A link
 * is judged by where it leads, not by being a link, and only regular files and directories are
 * given out. The root is looked up again at each use, so it may appear or move after the object is
 * made.
 */
#include "coursehost/confined_root.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace coursehost {
namespace {

namespace fs = std::filesystem;

// A bare prefix test would take /srv/rootkit for a child of /srv/root, so the match must end at a
// slash or at the end of the path. The root "/" already ends in its slash.
TEST(IsWithin, RespectsComponentBoundaries) {
  EXPECT_TRUE(IsWithin("/srv/root", "/srv/root"));
  EXPECT_TRUE(IsWithin("/srv/root", "/srv/root/a"));
  EXPECT_TRUE(IsWithin("/", "/etc"));
  EXPECT_FALSE(IsWithin("/srv/root", "/srv/rootkit/a"));
  EXPECT_FALSE(IsWithin("/srv/root", "/srv"));
  EXPECT_FALSE(IsWithin("/srv/root", "/etc/passwd"));
}

// base/root is served; base/root-private and base/outside are not.
class ConfinedRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/coursehost-root-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    fs::create_directories(base_ / "root/lesson");
    fs::create_directories(base_ / "root-private");
    fs::create_directories(base_ / "outside");
    Write(base_ / "root/lesson/page.html");
    Write(base_ / "root-private/key");
    Write(base_ / "outside/secret");
    // Resolved from root/lesson, this leads back to lesson itself: the dot-dot step is harmless
    // because the result stays below the root.
    fs::create_directory_symlink("../lesson", base_ / "root/lesson/alias");
    fs::create_symlink(base_ / "root/lesson/page.html", base_ / "root/absolute-inside");
    fs::create_symlink("../outside/secret", base_ / "root/escape");
    // The target's path begins with the same text as the root's, so it catches a check that
    // ignores component boundaries.
    fs::create_symlink("../root-private/key", base_ / "root/sibling");
    fs::create_directory_symlink(base_ / "outside", base_ / "root/outdir");
    fs::create_symlink("loop", base_ / "root/loop");
    // Opening a pipe for reading normally blocks until a writer comes, and none does here; a
    // refusal must not hang.
    ASSERT_EQ(mkfifo((base_ / "root/pipe").c_str(), 0600), 0);
  }
  // remove_all deletes the links themselves and does not follow them.
  void TearDown() override { fs::remove_all(base_); }

  static void Write(const fs::path& path) { std::ofstream(path) << "x"; }

  fs::path base_;
};

TEST_F(ConfinedRootTest, OpensFilesAndDirectoriesBelowTheRoot) {
  ConfinedRoot root((base_ / "root").string() + "/");
  for (const char* inside : {"lesson/page.html", "lesson/alias/page.html", "absolute-inside"}) {
    std::optional<OpenedFile> file = root.OpenBelow(inside);
    ASSERT_TRUE(file.has_value()) << inside;
    EXPECT_TRUE(S_ISREG(file->info.st_mode)) << inside;
  }
  // The empty path names the root itself.
  for (const char* directory : {"", "lesson", "lesson/alias"}) {
    std::optional<OpenedFile> file = root.OpenBelow(directory);
    ASSERT_TRUE(file.has_value()) << directory;
    EXPECT_TRUE(S_ISDIR(file->info.st_mode)) << directory;
  }
}

TEST_F(ConfinedRootTest, RefusesLinksOutMissingFilesAndSpecialFiles) {
  ConfinedRoot root((base_ / "root").string());
  for (const char* refused : {"escape", "sibling", "outdir", "outdir/secret", "loop", "pipe",
                              "missing.html", "lesson/page.html/x"}) {
    EXPECT_FALSE(root.OpenBelow(refused).has_value()) << refused;
  }
}

TEST_F(ConfinedRootTest, RootReachedThroughALinkStillConfines) {
  fs::create_directory_symlink(base_ / "root", base_ / "via-link");
  ConfinedRoot root((base_ / "via-link").string());
  EXPECT_TRUE(root.OpenBelow("lesson/page.html").has_value());
  EXPECT_FALSE(root.OpenBelow("escape").has_value());
  // Retargeting the link moves the confinement with it.
  fs::remove(base_ / "via-link");
  // The same ConfinedRoot is used on purpose: secret becomes reachable and the lesson page stops
  // being so, without a new object.
  fs::create_directory_symlink(base_ / "outside", base_ / "via-link");
  EXPECT_TRUE(root.OpenBelow("secret").has_value());
  EXPECT_FALSE(root.OpenBelow("lesson/page.html").has_value());
}

TEST_F(ConfinedRootTest, RootThatIsMissingOrAFileServesNothing) {
  // Making the object on a missing path is allowed; it starts to serve once the directory exists.
  ConfinedRoot later((base_ / "later").string() + "/");
  EXPECT_FALSE(later.IsDirectory());
  EXPECT_FALSE(later.OpenBelow("").has_value());
  EXPECT_FALSE(later.OpenBelow("page.html").has_value());
  fs::create_directory(base_ / "later");
  Write(base_ / "later/page.html");
  EXPECT_TRUE(later.IsDirectory());
  EXPECT_TRUE(later.OpenBelow("page.html").has_value());

  // Here the root exists but is a regular file, which can have nothing below it.
  ConfinedRoot file_root((base_ / "outside/secret").string());
  EXPECT_FALSE(file_root.IsDirectory());
  EXPECT_FALSE(file_root.OpenBelow("x").has_value());
}

}  // namespace
}  // namespace coursehost
