/*
 * Loads the WebKitGTK engine from a shared module with dlopen and hands out the entry structure
 * found under its symbol.
 */
#include "shell/webkit_engine_loader.h"

#include <dlfcn.h>

#include "util/locations.h"
#include "util/log.h"

namespace {

const WebKitEngineModule* Load() {
  const std::string file = locations::WebKitEngineModuleFile();
  // Never unloaded: the engine's objects live until the process ends.
  void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    LogLine("engine: cannot load the WebKitGTK engine: %s", dlerror());
    return nullptr;
  }
  const auto* entry = static_cast<const WebKitEngineModule*>(dlsym(module, kWebKitEngineSymbol));
  if (!entry) LogLine("engine: %s has no %s", file.c_str(), kWebKitEngineSymbol);
  return entry;
}

}  // namespace

const WebKitEngineModule* LoadWebKitEngineModule() {
  // A failure is kept as well: once null, the result stays null and no later call tries again.
  static const WebKitEngineModule* const module = Load();
  return module;
}
