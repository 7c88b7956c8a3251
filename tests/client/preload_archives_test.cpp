/*
 * Checks the bookkeeping of archives that are being downloaded. An entry is added under its
 * archive path with a download number, later requests for the same path join it, and Finish
 * removes it and hands back the requests to answer. FindDownload looks up the same entries by
 * number.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/pending_archives.h"

namespace {
// Both archives have the same file name and differ only in their folder, so a lookup by file name
// alone would mix them up.
const std::string kFirst = "/c/zip/one/a.zip";
const std::string kSecond = "/c/zip/two/a.zip";

// A request whose page does not matter here.
PendingArchives::Request Asking(const std::string& address) { return {{}, address}; }

std::vector<std::string> Addresses(const std::vector<PendingArchives::Request>& requests) {
  std::vector<std::string> addresses;
  for (const auto& request : requests) addresses.push_back(request.address);
  return addresses;
}
}  // namespace

TEST(PendingArchives, EachDownloadFindsItsOwnArchiveAndFolder) {
  PendingArchives pending;
  pending.Add({kFirst, "/c/zip/one/.a.zip.unpacking-1", "/c/one", 1, {Asking("one")}});
  pending.Add({kSecond, "/c/zip/two/.a.zip.unpacking-2", "/c/two", 2, {Asking("two")}});
  const PendingArchives::Pending* second = pending.FindDownload(2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->archive, kSecond);
  EXPECT_EQ(second->staged, "/c/zip/two/.a.zip.unpacking-2");
  EXPECT_EQ(second->folder, "/c/two");
  EXPECT_EQ(pending.FindDownload(3), nullptr);
  // Finishing the first archive removes that entry only: number 1 is no longer found, while number
  // 2 still is.
  EXPECT_EQ(Addresses(pending.Finish(kFirst)), std::vector<std::string>{"one"});
  EXPECT_EQ(pending.FindDownload(1), nullptr);
  EXPECT_NE(pending.FindDownload(2), nullptr);
}

TEST(PendingArchives, LaterRequestsForAnArchiveOnItsWayShareItsAnswer) {
  PendingArchives pending;
  // Nothing is pending yet, so Join returns false and keeps nothing: "early" is missing from the
  // lists below. A false result leaves it to the caller to add an entry.
  EXPECT_FALSE(pending.Join(kFirst, Asking("early")));
  pending.Add({kFirst, "/c/zip/one/.s", "/c/one", 1, {Asking("first")}});
  EXPECT_TRUE(pending.Join(kFirst, Asking("second")));
  EXPECT_TRUE(pending.Join(kFirst, Asking("third")));
  EXPECT_FALSE(pending.Join(kSecond, Asking("other")));
  EXPECT_EQ(Addresses(pending.FindDownload(1)->requests), (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(Addresses(pending.Finish(kFirst)), (std::vector<std::string>{"first", "second", "third"}));
  // Answered: the next request starts afresh, and a late result finds nothing.
  EXPECT_TRUE(pending.Finish(kFirst).empty());
  EXPECT_FALSE(pending.Join(kFirst, Asking("after")));
}
