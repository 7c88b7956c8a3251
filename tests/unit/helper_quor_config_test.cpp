#include <gtest/gtest.h>

#include "helper/QuorConfig.h"

namespace {

// Stands in for a page: QuorConfig only counts references to it.
WebKitWebPage* NewStandInPage() { return reinterpret_cast<WebKitWebPage*>(g_object_new(G_TYPE_OBJECT, nullptr)); }

guint RefsOf(WebKitWebPage* page) { return G_OBJECT(page)->ref_count; }

}  // namespace

TEST(QuorConfig, HoldsOneReferenceToTheLastPageStored) {
  EXPECT_EQ(QuorConfig::GetBrowserPointer(), nullptr);

  WebKitWebPage* first = NewStandInPage();
  WebKitWebPage* second = NewStandInPage();
  QuorConfig::SetBrowserPointer(first);
  // Storing the same page again must not add a reference: the count stays at 2, the test's own and
  // the stored one.
  QuorConfig::SetBrowserPointer(first);
  EXPECT_EQ(QuorConfig::GetBrowserPointer(), first);
  EXPECT_EQ(RefsOf(first), 2u);

  QuorConfig::SetBrowserPointer(second);
  EXPECT_EQ(QuorConfig::GetBrowserPointer(), second);
  EXPECT_EQ(RefsOf(first), 1u);
  EXPECT_EQ(RefsOf(second), 2u);

  // Storing null releases the last page and leaves the shared pointer empty again.
  QuorConfig::SetBrowserPointer(nullptr);
  EXPECT_EQ(QuorConfig::GetBrowserPointer(), nullptr);
  EXPECT_EQ(RefsOf(second), 1u);
  g_object_unref(first);
  g_object_unref(second);
}
