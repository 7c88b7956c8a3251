/*
 * Holds the error box texts, which stay empty until initLanguage sets them both.
 */
#include "util/quor_lang.h"

std::string lng_msgboxtip;
std::string lng_wrongargument;

void initLanguage(int language) {
  if (language == 0) {
    lng_msgboxtip = "提示";
    lng_wrongargument = "参数错误...";
  } else {
    lng_msgboxtip = "Tip";
    lng_wrongargument = "Wrong Arguments...";
  }
}
