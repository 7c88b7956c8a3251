#pragma once

#include <string>
#include <string_view>

// The page shown in place of a frame whose load failed. The address and
// the engine's text are escaped: the page runs under the failed address,
// so neither may bring markup or script into it.
std::string ComposeErrorPage(std::string_view failed_url, std::string_view error_text, int error_code);

// `text` with &, <, >, " and ' as character references.
std::string EscapeHtml(std::string_view text);
