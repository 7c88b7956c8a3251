#pragma once

#include <array>
#include <string_view>

// Counts typed characters towards a fixed sequence: a character that
// breaks the run starts the count afresh, and does not itself begin a new
// attempt. Characters compare as 16-bit code units.
class KeySequence {
 public:
  explicit KeySequence(std::u16string_view sequence);

  // One key press; true when it completes the sequence (the count is then
  // back at 0).
  bool OnKeyDown(char16_t character);

  int index() const { return index_; }

 private:
  std::u16string_view sequence_;
  int index_ = 0;
  std::array<char16_t, 128> inputKey_{};
};
