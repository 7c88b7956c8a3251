/*
 * Compares the script built for the page object with its full expected text, byte for byte, tabs
 * and runs of spaces included.
 */
#include <gtest/gtest.h>

#include "common/quor_window_source.h"

TEST(QuorWindowSource, IsItsPiecesJoinedExactly) {
  const std::string expected =
      "var quor_window;if (!quor_window) {   quor_window = {};}(function() {   quor_window.endtype = '2';"
      "\tquor_window.clientversion = 2020012000;\tquor_window.customcategory = 0;"
      "\tquor_window.listenCloseEvent = function (arg) {\t\tnative function listenCloseEvent();"
      "\t\treturn listenCloseEvent(arg);\t};\tquor_window.closeWindow = function () {"
      "\t\tnative function closeWindow();\t\treturn closeWindow();\t};"
      "\tquor_window.updateClient = function (arg) {\t\tnative function updateClient();"
      "\t\treturn updateClient(arg);\t};    quor_window.preloadFile = function (arg1,arg2,arg3) {"
      "        native function preloadFile();        return preloadFile(arg1,arg2,arg3);    };})();";
  const std::string source = BuildQuorWindowSource("0");
  // The length is checked on its own because a stray space or tab is hard to spot in two strings
  // this long.
  EXPECT_EQ(source.size(), 643u);
  EXPECT_EQ(source, expected);
}
