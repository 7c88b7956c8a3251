#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The process message port's answer to a request: id 0 minimises the current
// window, id 1 shows it (both "1"), any other id changes nothing ("0").
// Before the application object exists there is no reply data. The request
// data never matters.
std::optional<std::string> MessagePortCallBack(std::int32_t msgid);
