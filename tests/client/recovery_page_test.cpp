/*
 * Pins the exact HTML of the page shown after a page stopped unexpectedly, with the address both
 * as text and as the link to try again.
 */
#include "client/recovery_page.h"

#include <gtest/gtest.h>

namespace {

TEST(RecoveryPage, NamesTheAddressAndLinksToIt) {
  EXPECT_EQ(ComposeRecoveryPage("http://127.0.0.1:8080/lesson#/room/1"),
            "<html><body bgcolor=\"white\"><h2>The page http://127.0.0.1:8080/lesson#/room/1 stopped "
            "unexpectedly.</h2><p><a href=\"http://127.0.0.1:8080/lesson#/room/1\">Try again</a></p></body></html>");
}

TEST(RecoveryPage, TheAddressCannotCarryMarkup) {
  // The double quote matters most in the link: unescaped, it would end the href attribute and let
  // the rest of the address act as markup.
  const std::string page = ComposeRecoveryPage("http://h/?q=\"><script>alert('x')</script>&");
  EXPECT_EQ(page,
            "<html><body bgcolor=\"white\"><h2>The page "
            "http://h/?q=&quot;&gt;&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp; stopped "
            "unexpectedly.</h2><p><a href=\"http://h/?q=&quot;&gt;&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"
            "&amp;\">Try again</a></p></body></html>");
}

}  // namespace
