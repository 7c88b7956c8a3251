/*
 * Drives PendingArchives through the life of a download: Add records where an archive is to go,
 * BeginUnpack hands that destination out, and EndUnpack closes the unpacking. The archive's path
 * is the key throughout. The last test does this from two threads at once.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "client/pending_archives.h"

namespace {
const std::string kFirst = "/c/zip/one/a.zip";
const std::string kSecond = "/c/zip/two/a.zip";
}  // namespace

TEST(PendingArchives, EachDownloadFindsTheFolderOfItsOwnRequest) {
  PendingArchives pending;
  pending.Add(kFirst, {"/c/one", "http://127.0.0.1:35217/one"});
  pending.Add(kSecond, {"/c/two", "http://127.0.0.1:35217/two"});
  const auto first = pending.BeginUnpack(kFirst);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->folder, "/c/one");
  EXPECT_EQ(first->address, "http://127.0.0.1:35217/one");
  pending.EndUnpack(kFirst);
  // The single request was used up by the first BeginUnpack and EndUnpack, so the same path now
  // finds nothing.
  EXPECT_FALSE(pending.BeginUnpack(kFirst));
  EXPECT_EQ(pending.BeginUnpack(kSecond)->folder, "/c/two");
  EXPECT_FALSE(pending.BeginUnpack("/c/zip/nobody/a.zip"));
}

TEST(PendingArchives, TwoDownloadsIntoOneArchiveBothFindIt) {
  PendingArchives pending;
  pending.Add(kFirst, {"/c/one", "first"});
  // The second Add raises the number of downloads expected to two and replaces the address, so
  // both rounds below see "second" and a third finds nothing.
  pending.Add(kFirst, {"/c/one", "second"});
  for (int download = 0; download < 2; ++download) {
    const auto destination = pending.BeginUnpack(kFirst);
    ASSERT_TRUE(destination);
    EXPECT_EQ(destination->address, "second");
    pending.EndUnpack(kFirst);
  }
  EXPECT_FALSE(pending.BeginUnpack(kFirst));
}

TEST(PendingArchives, AnArchiveIsUnpackingOnlyUntilItsAnswer) {
  PendingArchives pending;
  EXPECT_FALSE(pending.IsUnpacking(kFirst));
  pending.Add(kFirst, {"/c/one", "one"});
  EXPECT_FALSE(pending.IsUnpacking(kFirst));
  pending.BeginUnpack(kFirst);
  EXPECT_TRUE(pending.IsUnpacking(kFirst));
  EXPECT_FALSE(pending.IsUnpacking(kSecond));
  pending.EndUnpack(kFirst);
  EXPECT_FALSE(pending.IsUnpacking(kFirst));
}

// The main thread adds and asks while the engine's thread unpacks.
TEST(PendingArchives, RequestsAndResultsMayComeAtOnce) {
  PendingArchives pending;
  constexpr int kDownloads = 2000;
  std::thread requests([&] {
    for (int i = 0; i < kDownloads; ++i) {
      pending.Add("/c/zip/" + std::to_string(i), {"/c/" + std::to_string(i), "x"});
      // The answer is ignored; index i / 2 was added earlier, so the call reads entries the other
      // thread may be removing at that moment.
      pending.IsUnpacking("/c/zip/" + std::to_string(i / 2));
    }
  });
  int unpacked = 0;
  for (int i = 0; i < kDownloads; ++i) {
    const std::string archive = "/c/zip/" + std::to_string(i);
    // Stays empty until the other thread has added this archive, so the loop below yields and asks
    // again.
    std::optional<PendingArchives::Destination> destination;
    while (!(destination = pending.BeginUnpack(archive))) std::this_thread::yield();
    unpacked += destination->folder == "/c/" + std::to_string(i);
    pending.EndUnpack(archive);
  }
  requests.join();
  EXPECT_EQ(unpacked, kDownloads);
}
