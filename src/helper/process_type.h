#pragma once

#include <glib.h>

#include <string>

// The one process type whose web processes get the page object.
inline constexpr char kRendererProcessType[] = "renderer";

// The process type the browser passes as the extension's initialization
// data: a GVariant string. Anything else gives the empty text.
std::string ProcessTypeOf(const GVariant* user_data);
