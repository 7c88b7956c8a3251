/*
 * Turns the environment's locale variables into a language tag, and a tag into engine settings.
 * PreferredLanguage passes its pick through LanguageTagFromLocale, whose "-" form ChooseLanguage
 * needs to find the prefix.
 */
#include "util/language_choice.h"

#include <cstdlib>

std::string LanguageTagFromLocale(const std::string& locale_name) {
  // "zh_CN.UTF-8" is cut to "zh_CN" here and leaves as "zh-CN"; without "." or "@", npos keeps the
  // whole name.
  std::string tag = locale_name.substr(0, locale_name.find_first_of(".@"));
  if (tag.empty() || tag == "C" || tag == "POSIX") return "en";
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  return tag;
}

std::string PreferredLanguage() {
  for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (!value || !*value) continue;
    std::string first(value);
    first = first.substr(0, first.find(':'));
    // A list such as ":de" has an empty first item, so the next variable is tried.
    if (!first.empty()) return LanguageTagFromLocale(first);
  }
  return "en";
}

LanguageChoice ChooseLanguage(const std::string& preferred) {
  LanguageChoice choice;
  choice.prefix = preferred.substr(0, preferred.find('-'));
  if (choice.prefix == "zh") {
    choice.locale = "zh-CN";
    choice.accept_language_list = "zh-CN,zh-TW,en-US,zh";
    choice.text_language = 0;
  } else if (choice.prefix == "es") {
    choice.locale = "es";
    choice.accept_language_list = "es,en-US,en";
  }
  return choice;
}
