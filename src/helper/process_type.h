#pragma once

#include <glib.h>

#include <string>

#include "common/process_type.h"

// The process type the browser passes as the extension's initialization
// data: a GVariant string. Anything else gives the empty text.
std::string ProcessTypeOf(const GVariant* user_data);
