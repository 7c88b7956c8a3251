/*
 * Checks the helpers that choose a language, load interface texts, create directories and read
 * bundle values. A locale name is turned into a tag, and the tag into the settings for that
 * language. Several tests work on process-wide state: environment variables, the global text
 * strings and the working directory. The last test uses a real file located relative to the
 * executable.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "util/language_choice.h"
#include "util/quor_lang.h"
#include "util/quor_util.h"

namespace fs = std::filesystem;

namespace {

struct LanguageCase {
  const char* locale_name;
  const char* tag;
  const char* locale;
  const char* accept;
  int text_language;
};

TEST(LanguageChoice, FollowsThePreferredLanguage) {
  // The encoding and modifier are dropped and "_" becomes "-", so "zh_CN.UTF-8@pinyin" gives
  // "zh-CN". Matching uses the whole prefix and is case-sensitive: "zho" and "ZH_CN" both get the
  // fallback with empty lists and text language 1.
  const LanguageCase cases[] = {
      {"zh_TW.UTF-8", "zh-TW", "zh-CN", "zh-CN,zh-TW,en-US,zh", 0},
      {"zh", "zh", "zh-CN", "zh-CN,zh-TW,en-US,zh", 0},
      {"zh_CN.UTF-8@pinyin", "zh-CN", "zh-CN", "zh-CN,zh-TW,en-US,zh", 0},
      {"es_419", "es-419", "es", "es,en-US,en", 1},
      {"es_MX.UTF-8", "es-MX", "es", "es,en-US,en", 1},
      {"en_GB.UTF-8", "en-GB", "", "", 1},
      {"pt_BR", "pt-BR", "", "", 1},
      {"zho", "zho", "", "", 1},
      {"ZH_CN", "ZH-CN", "", "", 1},
      {"C", "en", "", "", 1},
      {"POSIX", "en", "", "", 1},
      {"", "en", "", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale_name);
    const std::string tag = LanguageTagFromLocale(c.locale_name);
    EXPECT_EQ(tag, c.tag);
    const LanguageChoice choice = ChooseLanguage(tag);
    // Without a "-", find returns npos and substr keeps the whole tag, so "zh" is its own prefix.
    EXPECT_EQ(choice.prefix, tag.substr(0, tag.find('-')));
    EXPECT_EQ(choice.locale, c.locale);
    EXPECT_EQ(choice.accept_language_list, c.accept);
    EXPECT_EQ(choice.text_language, c.text_language);
  }
}

TEST(LanguageChoice, TakesTheFirstVariableThatIsSet) {
  // An empty variable counts as unset, so the lookup moves on to LC_MESSAGES. LANGUAGE may hold a
  // colon-separated list, of which the first entry is taken.
  setenv("LANGUAGE", "", 1);
  setenv("LC_ALL", "", 1);
  setenv("LC_MESSAGES", "zh_CN.UTF-8", 1);
  setenv("LANG", "en_US.UTF-8", 1);
  EXPECT_EQ(PreferredLanguage(), "zh-CN");
  setenv("LANGUAGE", "es_419:en_US", 1);
  EXPECT_EQ(PreferredLanguage(), "es-419");
  setenv("LANGUAGE", "", 1);
  setenv("LC_MESSAGES", "", 1);
  EXPECT_EQ(PreferredLanguage(), "en-US");
  EXPECT_EQ(ChooseLanguage("en-US").prefix, "en");
}

TEST(Language, TextsOfBothTables) {
  initLanguage(0);
  EXPECT_EQ(lng_msgboxtip, "提示");
  EXPECT_EQ(lng_wrongargument, "参数错误...");
  // An index other than 0 or 1 also selects the English texts, and the call overwrites the strings
  // set before.
  initLanguage(7);
  EXPECT_EQ(lng_msgboxtip, "Tip");
  EXPECT_EQ(lng_wrongargument, "Wrong Arguments...");
}

class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into its argument, so this must be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/veltrane-util-XXXXXX";
    dir_ = mkdtemp(pattern);
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // The working directory is restored first; otherwise the process would be left in a deleted
    // directory and later current_path() calls would fail.
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  fs::path dir_;
  fs::path previous_;
};

TEST_F(InTempDir, CreatDirReturnValues) {
  EXPECT_EQ(creatDir(nullptr), 0);
  EXPECT_EQ(creatDir("a/b/c"), 0);
  EXPECT_TRUE(fs::is_directory("a/b/c"));
  EXPECT_EQ(creatDir("a/b/c"), -1);  // exists already

  const std::string absolute = (dir_ / "x/y/").string();
  EXPECT_EQ(creatDir(absolute.c_str()), -1);  // the walk made x/y, the final mkdir finds it
  EXPECT_TRUE(fs::is_directory(dir_ / "x/y"));

  // Backslashes act as separators here, although Linux would accept them as part of one name.
  EXPECT_EQ(creatDir("p\\q\\r"), 0);
  EXPECT_TRUE(fs::is_directory("p/q/r"));

  std::ofstream("file") << "not a directory";
  EXPECT_EQ(creatDir("file/sub/leaf"), -1);
  EXPECT_FALSE(fs::exists("file/sub"));
}

TEST(BundleValues, ReadFromInfoIni) {
  const fs::path share = fs::path(GetExeDir()) / "../share";
  fs::create_directories(share);
  const fs::path ini = share / "Info.ini";
  struct Case {
    const char* content;
    const char* login_url;
  } cases[] = {
      {"[Info]\nlogin_url=http://127.0.0.1:8/room?a=1&b=2\n", "http://127.0.0.1:8/room?a=1&b=2"},
      {"[Info]\nlogin_url=\n", ""},
      {"[Info]\nother=1\n", ""},
      {"[Other]\nlogin_url=http://x/\n", ""},
      {"not a key file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before getValue reads it.
    std::ofstream(ini) << c.content;
    EXPECT_EQ(getValue("login_url"), c.login_url);
  }
  fs::remove(ini);
  // A missing file gives the same empty string as a missing key, a wrong group or unparsable
  // content.
  EXPECT_EQ(getValue("login_url"), "");
}

}  // namespace
