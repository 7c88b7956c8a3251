#pragma once

#include <string>

// The script that defines `quor_window` in every page: client type, version
// and `custom_category`, and the four wrappers of the native functions.
std::string BuildQuorWindowSource(const std::string& custom_category);
