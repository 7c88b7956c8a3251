#pragma once

#include <string>
#include <string_view>

// The page a window shows when its page's web process ended again soon
// after a reload: it names the page's address and links to it. The address
// is escaped as on the error page.
std::string ComposeRecoveryPage(std::string_view address);
