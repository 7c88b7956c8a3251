#include <gtest/gtest.h>

#include "helper/QuorConfig.h"

namespace {

// Stands in for a page: QuorConfig only references it.
WebKitWebPage* NewStandInPage() { return reinterpret_cast<WebKitWebPage*>(g_object_new(G_TYPE_OBJECT, nullptr)); }

guint RefsOf(WebKitWebPage* page) { return G_OBJECT(page)->ref_count; }

// The stored page, without keeping the reference Get hands out.
WebKitWebPage* Stored() {
  WebKitWebPage* page = QuorConfig::GetBrowserPointer();
  if (page) g_object_unref(page);
  return page;
}

}  // namespace

TEST(QuorConfig, StoresTheLastPageWhileTheEngineKeepsIt) {
  EXPECT_EQ(QuorConfig::GetBrowserPointer(), nullptr);

  WebKitWebPage* first = NewStandInPage();
  WebKitWebPage* second = NewStandInPage();
  QuorConfig::SetBrowserPointer(first);
  QuorConfig::SetBrowserPointer(first);
  EXPECT_EQ(Stored(), first);
  EXPECT_EQ(RefsOf(first), 1u);

  WebKitWebPage* held = QuorConfig::GetBrowserPointer();
  EXPECT_EQ(RefsOf(first), 2u);
  g_object_unref(held);

  QuorConfig::SetBrowserPointer(second);
  EXPECT_EQ(Stored(), second);
  g_object_unref(first);

  // The engine dropped the page of the last context: none is stored.
  g_object_unref(second);
  EXPECT_EQ(QuorConfig::GetBrowserPointer(), nullptr);
}
