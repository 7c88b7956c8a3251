#pragma once

#include <string>

// The user's most preferred language as a tag such as "zh-CN" or "en":
// the first of LANGUAGE (a colon list), LC_ALL, LC_MESSAGES and LANG, with
// codeset and modifier dropped and "_" written "-". Empty, "C" and "POSIX"
// count as "en".
std::string PreferredLanguage();

// The same rule applied to one locale name, such as "zh_CN.UTF-8".
std::string LanguageTagFromLocale(const std::string& locale_name);

struct LanguageChoice {
  std::string prefix;                // the tag before its first "-"
  std::string locale;                // empty: engine default
  std::string accept_language_list;  // empty: engine default
  int text_language = 1;             // argument for initLanguage
};

LanguageChoice ChooseLanguage(const std::string& preferred);
