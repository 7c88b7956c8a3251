/*
 * Checks the JavaScript text built for calls into a page: string escaping, number format and whole
 * calls. The expected strings are exact, since a stray quote, line break or comma would change
 * what the page runs. The last test switches the process's numeric locale, so it has to put the
 * old one back before it can end.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <clocale>
#include <filesystem>
#include <string>

#include "client/page_call.h"
#include "util/child_process.h"

namespace {

TEST(PageCall, EscapesWhatWouldEndOrBendAJavaScriptString) {
  // Some literals are split in two after a hex escape, because the "b" that follows would
  // otherwise be read as one more hex digit. The two characters escaped as u2028 and u2029 are
  // line separators, which older JavaScript does not allow inside a string literal.
  const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"", ""},
      {"http://127.0.0.1:35217/lesson1", "http://127.0.0.1:35217/lesson1"},
      {"it's", "it\\'s"},
      {"a\\b", "a\\\\b"},
      {"\\'", "\\\\\\'"},
      {"line\nfeed", "line\\nfeed"},
      {"carriage\rreturn", "carriage\\rreturn"},
      {"a\xE2\x80\xA8" "b", "a\\u2028b"},
      {"a\xE2\x80\xA9" "b", "a\\u2029b"},
      // Other characters, also other three-byte ones, pass unchanged.
      {"\"double\" \t tab", "\"double\" \t tab"},
      {"\xE2\x80\xA7 \xE2\x80\xAA \xE8\xAF\xBE\xE4\xBB\xB6", "\xE2\x80\xA7 \xE2\x80\xAA \xE8\xAF\xBE\xE4\xBB\xB6"},
      // A sequence cut short at the end is copied as it is.
      {"end\xE2\x80", "end\xE2\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EscapeForJavaScriptString(c.text), c.escaped);
  }
}

TEST(PageCall, ProgressHasSixDecimals) {
  EXPECT_EQ(PreloadProgressCall(1024, 4096), "preloadProgress(1024.000000,4096.000000)");
  // A negative total is passed on as it is, not clamped or left out.
  EXPECT_EQ(PreloadProgressCall(2048, -1), "preloadProgress(2048.000000,-1.000000)");
  EXPECT_EQ(PreloadProgressCall(0, 0), "preloadProgress(0.000000,0.000000)");
  EXPECT_EQ(PreloadProgressCall(104857600, 5e12), "preloadProgress(104857600.000000,5000000000000.000000)");
}

TEST(PageCall, ResultsQuoteTheirText) {
  EXPECT_EQ(PreloadResultCall(200, "http://127.0.0.1:35217/lesson1"),
            "preloadResult(200,'http://127.0.0.1:35217/lesson1')");
  EXPECT_EQ(PreloadResultCall(-1, "http://127.0.0.1:35217/it's"),
            "preloadResult(-1,'http://127.0.0.1:35217/it\\'s')");
  EXPECT_EQ(ServerMissingCall(), "preloadResult(-1,'httpserver file not exist')");
}

TEST(PageCall, LongTextsAreSentWhole) {
  const std::string folder(2000, 'f');
  const std::string call = PreloadResultCall(200, "http://127.0.0.1:35217/" + folder);
  EXPECT_EQ(call, "preloadResult(200,'http://127.0.0.1:35217/" + folder + "')");
  // Makes sure the sample really exceeds 511 characters, so the comparison above cannot pass on a
  // short text alone.
  EXPECT_GT(call.size(), 511u);
}

// A locale with a decimal comma; made in `scratch` when none is installed.
bool UseDecimalCommaLocale(const std::string& scratch) {
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) return true;
  if (RunAndWait({"localedef", "-i", "de_DE", "-f", "UTF-8", scratch + "/de_DE.UTF-8"}) != 0) return false;
  // glibc looks for locales in LOCPATH, so it must be set before the second setlocale call can
  // find the one just made. It stays set for the rest of the process.
  setenv("LOCPATH", scratch.c_str(), 1);
  return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

// GTK takes LC_NUMERIC from the user's environment; a decimal comma would
// turn the two arguments into four.
TEST(PageCall, NumbersIgnoreTheLocale) {
  // Copied into a string because later setlocale calls may overwrite the storage the returned
  // pointer refers to.
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  char scratch[] = "/tmp/page-call-locale-XXXXXX";
  ASSERT_TRUE(mkdtemp(scratch));
  const bool made = UseDecimalCommaLocale(scratch);
  const std::string call = PreloadProgressCall(1024.5, 4096);
  // Read while the comma locale is still in force; after the restore below, localeconv would
  // describe the old locale.
  const char decimal_point = *std::localeconv()->decimal_point;
  // The locale and the scratch directory are dealt with before the skip and the assertions, which
  // can leave the test early.
  std::setlocale(LC_NUMERIC, previous.c_str());
  std::filesystem::remove_all(scratch);
  if (!made) GTEST_SKIP() << "no locale with a decimal comma could be made";
  // Proves that the comma locale was active when the call was composed. Without that, the check
  // below would pass even for code that follows the locale.
  ASSERT_EQ(decimal_point, ',');
  EXPECT_EQ(call, "preloadProgress(1024.500000,4096.000000)");
}

}  // namespace
