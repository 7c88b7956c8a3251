/*
 * Checks the paths that locations derives from the data home and from the executable's place, and
 * the command line of the courseware server. A global test environment points XDG_DATA_HOME at a
 * temporary folder before any test runs, and the folder tests compare against that home. The paths
 * are first checked as plain strings, then getCoursewareDir is called and the folders it creates
 * are inspected.
 */
#include <gtest/gtest.h>
#include <glib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "util/locations.h"
#include "util/quor_util.h"

namespace fs = std::filesystem;

namespace {

// GLib reads XDG_DATA_HOME once per process, so every test here sees the
// same fresh data home, set before the first of them runs.
class FreshDataHome : public ::testing::Environment {
 public:
  // Two levels below the temporary root, and neither exists after SetUp, so a test can see which
  // call creates them. Valid once SetUp has set root_.
  static fs::path home() { return root_ / "fresh/data"; }

  void SetUp() override {
    char pattern[] = "/tmp/veltrane-locations-XXXXXX";
    root_ = mkdtemp(pattern);
    setenv("XDG_DATA_HOME", home().c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root_); }

 private:
  // Static, so that tests can ask for home() without reaching the environment object.
  static inline fs::path root_;
};

::testing::Environment* const kFreshDataHome = ::testing::AddGlobalTestEnvironment(new FreshDataHome);

// Gives 0 when the path cannot be read, which no expected mode here equals, so a missing folder
// fails the comparison.
mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 0777;
}

TEST(DataFolders, FollowTheDataHomeAndOnlyGetCoursewareDirMakesThem) {
  const std::string home = FreshDataHome::home().string();
  const std::pair<std::string, std::string> cases[] = {
      {locations::UserDataDirectory(), home},
      {locations::DataDirectory(), home + "/Peliora"},
      {locations::EngineCacheDirectory(), home + "/Peliora/local-storage"},
      {locations::CoursewareDirectory(), home + "/Peliora/courseware/"},
  };
  for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
  // Has to stand before the getCoursewareDir calls, which create the folders: asking for the paths
  // alone must leave the disk as it was.
  EXPECT_FALSE(fs::exists(home));

  EXPECT_EQ(GetLibraryDirectory(), home);
  EXPECT_EQ(getCoursewareDir(), locations::CoursewareDirectory());
  EXPECT_EQ(getCoursewareDir(), locations::CoursewareDirectory());  // again, over existing folders
  // Includes the parent of the data home, which was missing too: every level made on the way must
  // be private to the user.
  const fs::path made[] = {fs::path(home).parent_path(), home, fs::path(home) / "Peliora",
                           fs::path(home) / "Peliora/courseware"};
  for (const fs::path& folder : made) {
    SCOPED_TRACE(folder);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(ModeOf(folder), 0700u);
  }
  // The engine makes its own cache folder.
  EXPECT_FALSE(fs::exists(locations::EngineCacheDirectory()));
}

TEST(CoursewareServer, ServesTheFolderOnThePortOfTheAddress) {
  GUri* uri = g_uri_parse(locations::CoursewareAddress().c_str(), G_URI_FLAGS_NONE, nullptr);
  ASSERT_NE(uri, nullptr);
  EXPECT_STREQ(g_uri_get_scheme(uri), "http");
  EXPECT_STREQ(g_uri_get_host(uri), "127.0.0.1");
  EXPECT_STREQ(g_uri_get_path(uri), "/");  // folders are appended to the address
  // g_uri_get_port gives -1 when the address names no port, which the check below catches.
  const int port = g_uri_get_port(uri);
  g_uri_unref(uri);
  ASSERT_GT(port, 0);

  // The space in the folder's name must survive: the command is a list of arguments, so the path
  // stays in one piece without quoting.
  const std::string folder = "/data home/Peliora/courseware/";
  const std::vector<std::string> expected = {locations::CoursewareServerFile(), "-port=:" + std::to_string(port),
                                             "-path=" + folder};
  EXPECT_EQ(locations::CoursewareServerCommand(folder), expected);
  // Earlier servers are stopped by this name.
  EXPECT_EQ(fs::path(locations::CoursewareServerFile()).filename(), locations::kCoursewareServerName);
}

TEST(BundleFiles, LieInTheBundleAboveTheExecutablesDirectory) {
  const std::string dir = locations::ExecutableDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_NE(dir.back(), '/');
  // Both sides are made canonical, so a link on the way to the executable makes no difference.
  EXPECT_EQ(fs::canonical("/proc/self/exe").parent_path(), fs::canonical(dir));

  // Resolved against the executable, wherever the process was started.
  const fs::path previous = fs::current_path();
  // From here a path that depended on the working directory would resolve below "/" and miss the
  // expected one. The directory belongs to the whole process, so it is put back at the end.
  fs::current_path("/");
  const fs::path root = fs::canonical(dir).parent_path();
  const std::pair<std::string, const char*> cases[] = {
      {locations::InfoIniFile(), "share/Info.ini"},
      {locations::MainMenuFile(), "share/MainMenu.ui"},
      {locations::WebExtensionsDirectory(), "lib/helper"},
      {locations::PepperPluginFile(), "lib/libqvproxy.so"},
      {locations::CoursewareServerFile(), "lib/coursehost-linux"},
  };
  // weakly_canonical resolves ".." and links but accepts files that do not exist, so the bundle
  // need not be complete when this runs.
  for (const auto& [actual, relative] : cases) EXPECT_EQ(fs::weakly_canonical(actual), root / relative);
  fs::current_path(previous);
}

}  // namespace
