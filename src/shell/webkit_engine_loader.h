#pragma once

#include "engine/webkit/engine_module.h"

// The WebKitGTK engine's module (locations::WebKitEngineModuleFile()),
// loaded on first use and kept for the process; null when it cannot be
// loaded, which is logged once.
const WebKitEngineModule* LoadWebKitEngineModule();
