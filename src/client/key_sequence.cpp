/*
 * Each press is stored and the whole run so far is compared again, so a completed or broken run
 * both end at index 0.
 */
#include "client/key_sequence.h"

KeySequence::KeySequence(std::u16string_view sequence) : sequence_(sequence) {}

bool KeySequence::OnKeyDown(char16_t character) {
  inputKey_[index_] = character;
  ++index_;
  for (int i = 0; i < index_; ++i) {
    if (static_cast<size_t>(i) >= sequence_.size() || inputKey_[i] != sequence_[i]) {
      index_ = 0;
      break;
    }
  }
  // Reached with index 0 after a mismatch, so for "qzj" the presses q, z, x give false and a fresh
  // start.
  if (static_cast<size_t>(index_) == sequence_.size()) {
    index_ = 0;
    return true;
  }
  return false;
}
