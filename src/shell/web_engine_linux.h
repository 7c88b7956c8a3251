#pragma once

#include "shell/command_line.h"
#include "shell/engine_settings.h"

// Engine choices that only the environment carries. Call it first in main,
// before any thread starts, since it may set environment variables.
void PrepareWebEngineEnvironment();

// Creates the shared web context and view settings from the settings and
// the command line, and makes them the profile of every browser.
void InitializeWebEngine(const EngineSettings& settings, const CommandLine& command_line);

// Releases what InitializeWebEngine made.
void ShutdownWebEngine();
