#pragma once

// Who this client is: appended to deep links and shown to pages.
namespace veltrane {

inline constexpr int kClientType = 2;
inline constexpr char kClientTypeText[] = "2";
inline constexpr char kClientVersionText[] = "2020012000";

}  // namespace veltrane
