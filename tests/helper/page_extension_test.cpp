/*
 * Installs page object sources into a bare JavaScriptCore context and looks at the result as a
 * page script would. Each test installs a source first and then evaluates expressions against the
 * same context. No page is passed in, so the natives can be reached but have nothing to send
 * through.
 */
#include <gtest/gtest.h>

#include "common/quor_window_source.h"
#include "helper/QuorV8Handler.h"
#include "helper/page_extension.h"

namespace {

class InstalledPageObject : public ::testing::Test {
 protected:
  void TearDown() override { g_object_unref(context_); }

  // The PageExtension is a temporary that is gone on return, so the installed functions must work
  // without it. The handler is a member and lasts for the whole test.
  bool Install(const std::string& source) {
    return PageExtension("v8/test", source, handler_).InstallIn(context_, nullptr);
  }

  // The page-level value of `expression`, as text.
  std::string Evaluate(const std::string& expression) {
    // String() makes the number 0 and the text '0' look alike, so expectations use === where the
    // type matters.
    g_autoptr(JSCValue) value = jsc_context_evaluate(context_, ("String(" + expression + ")").c_str(), -1);
    g_autofree char* text = jsc_value_to_string(value);
    return text;
  }

  QuorV8Handler handler_;
  JSCContext* context_ = jsc_context_new();
};

}  // namespace

TEST_F(InstalledPageObject, DefinesTheClientIdentityAndKeepsTheNativesPrivate) {
  ASSERT_TRUE(Install(BuildQuorWindowSource("0")));
  const std::pair<const char*, const char*> expectations[] = {
      {"typeof quor_window.clientversion", "number"},
      {"quor_window.clientversion === 2020012000", "true"},
      {"quor_window.customcategory === 0", "true"},
      {"quor_window.endtype === '2'", "true"},
      {"Object.keys(quor_window).join()",
       "endtype,clientversion,customcategory,listenCloseEvent,closeWindow,updateClient,preloadFile"},
      // Declared with var at global scope, as a page script would.
      {"Object.getOwnPropertyDescriptor(globalThis, 'quor_window').configurable", "false"},
      {"typeof listenCloseEvent", "undefined"},
      {"typeof closeWindow", "undefined"},
      {"typeof updateClient", "undefined"},
      {"typeof preloadFile", "undefined"},
      {"typeof native$listenCloseEvent", "undefined"},
      // Installed without a page, so the native answers 0: the wrapper reached it.
      {"quor_window.preloadFile('a', 'b', 'c')", "0"},
  };
  for (const auto& [expression, expected] : expectations) EXPECT_EQ(Evaluate(expression), expected) << expression;
}

TEST_F(InstalledPageObject, APageGlobalOfTheBindingsNameDoesNotReplaceTheNative) {
  // Set before the install, so a wrapper that looked the name up on the global object would call
  // this function and return 'page'.
  Evaluate("globalThis['native$preloadFile'] = function () { return 'page'; }");
  ASSERT_TRUE(Install(BuildQuorWindowSource("0")));
  EXPECT_EQ(Evaluate("quor_window.preloadFile('a', 'b', 'c')"), "0");
}

TEST_F(InstalledPageObject, AFailingSourceInstallsNothingAndLeavesNoException) {
  // The source does not parse, so none of it runs, and the failure must not stay pending in the
  // context for later scripts.
  EXPECT_FALSE(Install("var quor_window = {; native function f();"));
  EXPECT_EQ(jsc_context_get_exception(context_), nullptr);
  EXPECT_EQ(Evaluate("typeof quor_window"), "undefined");
}
