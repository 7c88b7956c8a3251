/*
 * Runs the bound script in a context and connects its natives to the handler. The script yields a
 * function, which InstallIn calls with one native function per name, in the order of
 * bound_.natives, since the arguments are matched by position. Later calls from the page enter
 * CallNative, which forwards the arguments under the native's name and turns the result into a
 * JavaScript value.
 */
#include "helper/page_extension.h"

#include <memory>
#include <optional>
#include <vector>

#include "helper/QuorConfig.h"
#include "helper/QuorV8Handler.h"

namespace {

// The user data of one native of one context: the context's natives share
// the page they send through.
struct NativeFunction {
  // Not owned: the handler must outlive every function made from it, not just the PageExtension.
  const QuorV8Handler* handler;
  std::string name;
  std::shared_ptr<const QuorConfig> config;
};

JSCValue* CallNative(GPtrArray* args, gpointer data) {
  const auto* native = static_cast<const NativeFunction*>(data);
  std::vector<JSCValue*> arguments;
  if (args) {
    for (guint i = 0; i < args->len; ++i) arguments.push_back(static_cast<JSCValue*>(g_ptr_array_index(args, i)));
  }
  std::optional<int> result;
  JSCContext* context = jsc_context_get_current();
  if (native->handler->Execute(*native->config, native->name, arguments, result) && result)
    return jsc_value_new_number(context, *result);
  return jsc_value_new_undefined(context);
}

void DeleteNative(gpointer data) { delete static_cast<NativeFunction*>(data); }

}  // namespace

PageExtension::PageExtension(std::string name, const std::string& source, const QuorV8Handler& handler)
    : name_(std::move(name)), bound_(BindNatives(source)), handler_(handler) {}

bool PageExtension::InstallIn(JSCContext* context, WebKitWebPage* browser) const {
  // Named after the extension, so that a failure of its script says whose it is.
  g_autoptr(JSCValue) fill = jsc_context_evaluate_with_source_uri(
      context, bound_.script.data(), static_cast<gssize>(bound_.script.size()), name_.c_str(), 1);
  bool installed = fill && jsc_value_is_function(fill) && !jsc_context_get_exception(context);
  if (installed) {
    const auto config = std::make_shared<const QuorConfig>(browser);
    // The array drops its references when this block ends; the script's bindings keep the
    // functions alive from then on.
    g_autoptr(GPtrArray) natives = g_ptr_array_new_full(static_cast<guint>(bound_.natives.size()), g_object_unref);
    for (const auto& name : bound_.natives) {
      // Each function owns its NativeFunction and frees it through DeleteNative; the shared
      // QuorConfig goes with the last one.
      g_ptr_array_add(natives, jsc_value_new_function_variadic(context, name.c_str(), G_CALLBACK(CallNative),
                                                               new NativeFunction{&handler_, name, config},
                                                               DeleteNative, JSC_TYPE_VALUE));
    }
    [[maybe_unused]] g_autoptr(JSCValue) filled =
        jsc_value_function_callv(fill, natives->len, reinterpret_cast<JSCValue**>(natives->pdata));
    installed = !jsc_context_get_exception(context);
  }
  // Otherwise the failed script's exception would stay pending on the page's context.
  if (!installed) jsc_context_clear_exception(context);
  return installed;
}
