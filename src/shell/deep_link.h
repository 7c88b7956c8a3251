#pragma once

#include <optional>
#include <string>

// "enterroom://REST" becomes "http://REST&endtype=2&clientversion=...".
// Anything that does not begin with "enterroom://" has no rewriting.
std::optional<std::string> RewriteDeepLink(const std::string& link);
