#pragma once

#include <string>

// The texts of JavaScript that report a preload to the page. They are never
// cut short, and their numbers do not depend on the process's locale (GTK
// sets LC_NUMERIC from the user's environment).

// `text` written as the contents of a single-quoted JavaScript string:
// backslash and single quote get a backslash before them; line feed,
// carriage return, U+2028 and U+2029, which would end the literal, become
// escapes.
std::string EscapeForJavaScriptString(const std::string& text);

// preloadProgress(current,total), both with six decimals.
std::string PreloadProgressCall(double current, double total);

// preloadResult(code,'text').
std::string PreloadResultCall(int code, const std::string& text);

// The answer when the local courseware server's executable is missing.
std::string ServerMissingCall();
