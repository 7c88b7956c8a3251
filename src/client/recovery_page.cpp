/*
 * Escapes the address once and uses it twice, as visible text and inside the double-quoted href,
 * where a raw quote would end the attribute.
 */
#include "client/recovery_page.h"

#include "client/error_page.h"

std::string ComposeRecoveryPage(std::string_view address) {
  const std::string escaped = EscapeHtml(address);
  std::string page = "<html><body bgcolor=\"white\"><h2>The page ";
  page += escaped;
  page += " stopped unexpectedly.</h2><p><a href=\"";
  page += escaped;
  page += "\">Try again</a></p></body></html>";
  return page;
}
