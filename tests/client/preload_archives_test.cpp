#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/pending_archives.h"

namespace {
const std::string kFirst = "/c/zip/one/a.zip";
const std::string kSecond = "/c/zip/two/a.zip";
}  // namespace

TEST(PendingArchives, EachStagedDownloadFindsItsOwnArchiveAndFolder) {
  PendingArchives pending;
  pending.Add(kFirst, "/c/zip/one/.a.zip.unpacking-1", "/c/one", "one");
  pending.Add(kSecond, "/c/zip/two/.a.zip.unpacking-2", "/c/two", "two");
  const PendingArchives::Pending* second = pending.FindStaged("/c/zip/two/.a.zip.unpacking-2");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->archive, kSecond);
  EXPECT_EQ(second->folder, "/c/two");
  EXPECT_EQ(pending.FindStaged("/c/zip/two/.a.zip.unpacking-3"), nullptr);
  EXPECT_EQ(pending.Finish(kFirst), std::vector<std::string>{"one"});
  EXPECT_EQ(pending.FindStaged("/c/zip/one/.a.zip.unpacking-1"), nullptr);
  EXPECT_NE(pending.FindStaged("/c/zip/two/.a.zip.unpacking-2"), nullptr);
}

TEST(PendingArchives, LaterRequestsForAnArchiveOnItsWayShareItsAnswer) {
  PendingArchives pending;
  EXPECT_FALSE(pending.Join(kFirst, "early"));
  pending.Add(kFirst, "/c/zip/one/.s", "/c/one", "first");
  EXPECT_TRUE(pending.Join(kFirst, "second"));
  EXPECT_TRUE(pending.Join(kFirst, "third"));
  EXPECT_FALSE(pending.Join(kSecond, "other"));
  EXPECT_EQ(pending.Finish(kFirst), (std::vector<std::string>{"first", "second", "third"}));
  // Answered: the next request starts afresh, and a late result finds nothing.
  EXPECT_TRUE(pending.Finish(kFirst).empty());
  EXPECT_FALSE(pending.Join(kFirst, "after"));
}
