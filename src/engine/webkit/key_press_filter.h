#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// WebKitGTK hands a key the page did not handle back to GTK, so the view
// sees that press a second time, possibly after later presses. A press is
// known by its server time, key value and hardware key code; the filter
// remembers the last few and lets each through once.
class KeyPressFilter {
 public:
  struct Press {
    uint32_t time = 0;
    uint32_t keyval = 0;
    uint16_t keycode = 0;
    bool operator==(const Press&) const = default;
  };

  // True the first time `press` is seen.
  bool FirstSighting(const Press& press);

 private:
  // Far more presses than can be typed while one waits for the page.
  static constexpr size_t kRemembered = 64;
  std::array<Press, kRemembered> recent_{};
  size_t next_ = 0;
  size_t count_ = 0;
};
