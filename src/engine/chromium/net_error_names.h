#pragma once

#include <string_view>

// The negative network error code of Chromium's error text for a failed
// load ("net::ERR_NAME_NOT_RESOLVED" is -105), from Chromium's own list of
// network errors; -2 (failed) for a text not on it.
int NetErrorCodeOf(std::string_view error_text);
