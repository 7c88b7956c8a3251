/*
 * Joins fixed JavaScript pieces with the client type, version and category into one script. Each
 * native declaration sits inside its wrapper's body, in the form RewriteDeclarations matches, so
 * once rewritten the binding is read when the wrapper is called, not when the script loads.
 */
#include "common/quor_window_source.h"

#include "common/client_identity.h"

namespace {

constexpr char kHead[] =
    "var quor_window;if (!quor_window) {   quor_window = {};}(function() {   quor_window.endtype = '";
constexpr char kVersion[] = "';\tquor_window.clientversion = ";
constexpr char kCategory[] = ";\tquor_window.customcategory = ";
constexpr char kFunctions[] =
    ";\tquor_window.listenCloseEvent = function (arg) {\t\tnative function listenCloseEvent();"
    "\t\treturn listenCloseEvent(arg);\t};"
    "\tquor_window.closeWindow = function () {\t\tnative function closeWindow();\t\treturn closeWindow();\t};"
    "\tquor_window.updateClient = function (arg) {\t\tnative function updateClient();"
    "\t\treturn updateClient(arg);\t};"
    "    quor_window.preloadFile = function (arg1,arg2,arg3) {        native function preloadFile();"
    "        return preloadFile(arg1,arg2,arg3);    };})();";

}  // namespace

std::string BuildQuorWindowSource(const std::string& custom_category) {
  // `custom_category` goes in unquoted, so it must be a JavaScript expression: "3" gives
  // `quor_window.customcategory = 3;`.
  return std::string(kHead) + veltrane::kClientTypeText + kVersion + veltrane::kClientVersionText + kCategory +
         custom_category + kFunctions;
}
