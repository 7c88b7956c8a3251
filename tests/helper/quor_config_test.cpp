#include <gtest/gtest.h>

#include "helper/QuorConfig.h"
#include "stand_in_page.h"

namespace {

guint RefsOf(WebKitWebPage* page) { return G_OBJECT(page)->ref_count; }

// The held page, without keeping the reference Get hands out.
WebKitWebPage* Held(const QuorConfig& config) {
  WebKitWebPage* page = config.GetBrowserPointer();
  if (page) g_object_unref(page);
  return page;
}

}  // namespace

TEST(QuorConfig, HoldsItsOwnPageWhileTheEngineKeepsIt) {
  WebKitWebPage* first = NewStandInPage();
  WebKitWebPage* second = NewStandInPage();
  {
    const QuorConfig of_first(first);
    const QuorConfig of_second(second);
    EXPECT_EQ(RefsOf(first), 1u);

    WebKitWebPage* held = of_first.GetBrowserPointer();
    EXPECT_EQ(held, first);
    EXPECT_EQ(RefsOf(first), 2u);
    g_object_unref(held);

    // A config made later leaves the earlier one its page.
    EXPECT_EQ(Held(of_first), first);
    EXPECT_EQ(Held(of_second), second);

    // The engine dropped one page: only its config is left without one.
    g_object_unref(second);
    EXPECT_EQ(of_second.GetBrowserPointer(), nullptr);
    EXPECT_EQ(Held(of_first), first);
  }
  // Gone configs leave the page they held alone.
  EXPECT_EQ(RefsOf(first), 1u);
  g_object_unref(first);

  EXPECT_EQ(QuorConfig(nullptr).GetBrowserPointer(), nullptr);
}
