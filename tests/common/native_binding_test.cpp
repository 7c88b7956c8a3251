/*
 * Checks how script source with "native function name();" declarations is rewritten into plain
 * script. BindNatives ends the script with a function that fills the bindings from its arguments,
 * in the order of the names it returns; BindNativesFrom reads them from a named object at the
 * start.
 */
#include <gtest/gtest.h>

#include "common/native_binding.h"
#include "common/quor_window_source.h"

namespace {

// Declares first twice and spaces second oddly: each name must get one binding, yet every
// declaration must be replaced.
constexpr char kTwoNatives[] =
    "var x = 1;(function(){ f = function () {native function first();  return first(); };"
    "g = function () {native  function second ( ) ;return second();};"
    "h = function () {native function first();return first();}; })();";

}  // namespace

// The closing function is the last expression, so evaluating the script yields it for the caller
// to pass the natives to.
TEST(BindNatives, TurnsEachDeclarationIntoAPrivateBindingAndKeepsTheRest) {
  const BoundSource bound = BindNatives(kTwoNatives);
  EXPECT_EQ(bound.natives, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(bound.script,
            "{let native$first,native$second;"
            "var x = 1;(function(){ f = function () {var first = native$first;  return first(); };"
            "g = function () {var second = native$second;return second();};"
            "h = function () {var first = native$first;return first();}; })();"
            "\n;(function (first,second) {native$first = first;native$second = second;})}");
}

TEST(BindNatives, FindsTheFourNativesOfThePageObject) {
  const BoundSource bound = BindNatives(BuildQuorWindowSource("0"));
  EXPECT_EQ(bound.natives,
            (std::vector<std::string>{"listenCloseEvent", "closeWindow", "updateClient", "preloadFile"}));
  EXPECT_EQ(bound.script.find("native function"), std::string::npos);
}

TEST(BindNativesFrom, TakesEachBindingFromTheNativesObjectBeforeTheSourceRuns) {
  EXPECT_EQ(BindNativesFrom(kTwoNatives, "natives"),
            "{let native$first = natives.first,native$second = natives.second;"
            "var x = 1;(function(){ f = function () {var first = native$first;  return first(); };"
            "g = function () {var second = native$second;return second();};"
            "h = function () {var first = native$first;return first();}; })();"
            "\n}");
  // Without natives there is no let line, only the enclosing block.
  EXPECT_EQ(BindNativesFrom("var y = 2;", "natives"), "{var y = 2;\n}");
}
