#pragma once

namespace veltrane {

// The process type the UI process hands to the web-process extension; only
// web processes of this type get the page object.
inline constexpr char kRendererProcessType[] = "renderer";

}  // namespace veltrane
