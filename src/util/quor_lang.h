#pragma once

#include <string>

// Texts of the deep-link error box.
extern std::string lng_msgboxtip;
extern std::string lng_wrongargument;

// 0 selects the Chinese texts, any other value the English ones.
void initLanguage(int language);
