/*
 * Builds the JavaScript call texts that report a preload's progress and result. Numbers go through
 * std::to_chars and free text through the escaper, so each call stays one well-formed statement.
 */
#include "client/page_call.h"

#include <charconv>

namespace {

void AppendSixDecimals(std::string& out, double value) {
  // Wide enough for every finite double in fixed notation.
  char buffer[400];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value,
                                     std::chars_format::fixed, 6);
  // to_chars writes no terminating zero, so the end pointer it returns bounds the copy.
  out.append(buffer, written.ptr);
}

}  // namespace

std::string EscapeForJavaScriptString(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' || c == '\'') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      // U+2028 is three bytes in UTF-8: this skips two and the loop's own step takes the third.
      // Near the end of the text compare() looks at fewer than three bytes and so finds no match.
      out += "\\r";
    } else if (text.compare(i, 3, "\xE2\x80\xA8") == 0) {
      out += "\\u2028";
      i += 2;
    } else if (text.compare(i, 3, "\xE2\x80\xA9") == 0) {
      out += "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string PreloadProgressCall(double current, double total) {
  std::string call = "preloadProgress(";
  AppendSixDecimals(call, current);
  call += ',';
  AppendSixDecimals(call, total);
  call += ')';
  return call;
}

// Code 0 with the text it's gives preloadResult(0,'it\'s').
std::string PreloadResultCall(int code, const std::string& text) {
  return "preloadResult(" + std::to_string(code) + ",'" +
         EscapeForJavaScriptString(text) + "')";
}

std::string ServerMissingCall() {
  return "preloadResult(-1,'httpserver file not exist')";
}
