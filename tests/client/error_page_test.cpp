/*
 * Pins the exact HTML of the page shown for a failed load, byte for byte. ComposeErrorPage puts
 * the address, the error text and the code into fixed wording, and EscapeHtml is checked on its
 * own for the characters that could act as markup.
 */
#include "client/error_page.h"

#include <gtest/gtest.h>

namespace {

struct PageCase {
  const char* url;
  const char* text;
  int code;
  const char* page;
};

TEST(ErrorPage, ComposedFromItsPiecesInOrder) {
  // Empty pieces keep the spaces around them, which is why the second case has two spaces in a
  // row. The code is printed as a signed decimal, and UTF-8 bytes pass through unchanged.
  const PageCase cases[] = {
      {"http://nonexistent.invalid/", "Error resolving host", -105,
       "<html><body bgcolor=\"white\"><h2>Failed to load URL http://nonexistent.invalid/ with error "
       "Error resolving host (-105).</h2></body></html>"},
      {"", "", -2, "<html><body bgcolor=\"white\"><h2>Failed to load URL  with error  (-2).</h2></body></html>"},
      {"https://127.0.0.1:8443/", "Unacceptable TLS certificate", -202,
       "<html><body bgcolor=\"white\"><h2>Failed to load URL https://127.0.0.1:8443/ with error "
       "Unacceptable TLS certificate (-202).</h2></body></html>"},
      {"http://h/\xC3\xA9", "caf\xC3\xA9", 7,
       "<html><body bgcolor=\"white\"><h2>Failed to load URL http://h/\xC3\xA9 with error caf\xC3\xA9 "
       "(7).</h2></body></html>"},
  };
  for (const auto& c : cases) EXPECT_EQ(ComposeErrorPage(c.url, c.text, c.code), c.page) << c.url;
}

TEST(ErrorPage, AddressAndTextCannotCarryMarkup) {
  const std::string page = ComposeErrorPage("http://h/?q=<script>alert('x')</script>&a=\"b\"",
                                            "bad <b>text</b> & more", -2);
  EXPECT_EQ(page,
            "<html><body bgcolor=\"white\"><h2>Failed to load URL "
            "http://h/?q=&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;a=&quot;b&quot; with error "
            "bad &lt;b&gt;text&lt;/b&gt; &amp; more (-2).</h2></body></html>");
}

TEST(ErrorPage, EscapeLeavesOtherBytesAlone) {
  // An ampersand that already starts an entity is escaped again, so the browser shows the text
  // exactly as it was given. The ampersands of newly written entities must not be escaped a second
  // time, as the case with both angle brackets and quotes shows.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""}, {"plain text 123", "plain text 123"}, {"&&", "&amp;&amp;"}, {"&amp;", "&amp;amp;"},
      {"<>\"'", "&lt;&gt;&quot;&#39;"}, {"\xE2\x82\xAC/%3C", "\xE2\x82\xAC/%3C"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeHtml(c.in), c.out) << c.in;
}

}  // namespace
