/*
 * Searches a ring of recent presses and records new ones, the 65th overwriting the first.
 */
#include "engine/webkit/key_press_filter.h"

#include <algorithm>

bool KeyPressFilter::FirstSighting(const Press& press) {
  // Slots past count_ are still zeroed and must not match a press.
  const auto seen = recent_.begin() + static_cast<std::ptrdiff_t>(count_);
  if (std::find(recent_.begin(), seen, press) != seen) return false;
  recent_[next_] = press;
  next_ = (next_ + 1) % kRemembered;
  count_ = std::min(count_ + 1, kRemembered);
  return true;
}
