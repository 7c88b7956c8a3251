#pragma once

#include <string>
#include <vector>

#include <glib.h>

// A message's texts as the parameters of a WebKitUserMessage: a GVariant
// tuple of strings ("()", "(ss)", "(sss)"), in their order.
namespace veltrane::messages {

// A floating tuple of the given strings.
GVariant* PackArguments(const std::vector<std::string>& args);

// The strings of a tuple of strings; an absent or malformed parameter
// gives an empty list, and non-string members give empty texts.
std::vector<std::string> UnpackArguments(GVariant* parameters);

}  // namespace veltrane::messages
