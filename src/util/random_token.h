#pragma once

#include <string>

// 128 bits from the kernel's random source as 32 lowercase hex digits: a
// name nobody can guess. Ends the process when the kernel has none to give.
std::string RandomToken();
