#pragma once

#include "shell/command_line.h"
#include "shell/engine_settings.h"

// Creates the shared web context and view settings from the settings and
// the command line, and makes them the profile of every browser.
void InitializeWebEngine(const EngineSettings& settings, const CommandLine& command_line);

// Releases what InitializeWebEngine made.
void ShutdownWebEngine();
