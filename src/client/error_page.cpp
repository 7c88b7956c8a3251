/*
 * Builds the HTML shown for a failed load; ComposeErrorPage passes the address and the error text
 * through EscapeHtml, so markup in them shows as text.
 */
#include "client/error_page.h"

std::string EscapeHtml(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  // One pass over the source, so added ampersands are not escaped again: "<&" becomes "&lt;&amp;".
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string ComposeErrorPage(std::string_view failed_url, std::string_view error_text, int error_code) {
  std::string page = "<html><body bgcolor=\"white\"><h2>Failed to load URL ";
  page += EscapeHtml(failed_url);
  page += " with error ";
  page += EscapeHtml(error_text);
  page += " (";
  page += std::to_string(error_code);
  page += ").</h2></body></html>";
  return page;
}
