#include "client/key_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The presses after which the sequence completed (1-based positions).
std::vector<int> CompletionsFor(std::u16string_view typed) {
  KeySequence sequence(u"qzj");
  std::vector<int> completions;
  int position = 0;
  for (const char16_t c : typed) {
    ++position;
    if (sequence.OnKeyDown(c)) completions.push_back(position);
  }
  return completions;
}

TEST(KeySequence, CompletesOnlyOnTheExactRun) {
  const struct {
    std::u16string typed;
    std::vector<int> completions;
  } cases[] = {
      {u"qzj", {3}},
      {u"qzjqzj", {3, 6}},
      {u"q", {}},
      {u"qz", {}},
      {u"QZJ", {}},
      {u"qZj", {}},
      // The breaking character does not start a new attempt, even when it
      // is the first one of the sequence.
      {u"qqzj", {}},
      {u"qzqzj", {}},
      {u"qzqqzj", {6}},
      {u"qzxqzj", {6}},
      {u"xqzj", {4}},
      {u"qzjzj", {3}},
      {u"qzjj", {3}},
      // Keys without a character (modifiers, arrows) break the run too.
      {std::u16string(u"q") + char16_t{0} + u"zj", {}},
      {std::u16string(u"qz") + char16_t{0} + u"qzj", {6}},
      // Only the low 16 bits of a character are compared.
      {std::u16string(u"q") + char16_t{0x017A} + u"j", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompletionsFor(c.typed), c.completions)
        << std::string(c.typed.begin(), c.typed.end());
  }
}

TEST(KeySequence, CountsBetweenZeroAndTwo) {
  KeySequence sequence(u"qzj");
  const struct {
    char16_t key;
    int index_after;
  } steps[] = {{u'q', 1}, {u'z', 2}, {u'x', 0}, {u'q', 1}, {u'q', 0}, {u'q', 1}, {u'z', 2}, {u'j', 0}};
  for (const auto& step : steps) {
    sequence.OnKeyDown(step.key);
    EXPECT_EQ(sequence.index(), step.index_after) << static_cast<char>(step.key);
  }
}

}  // namespace
