#pragma once

// No usable render node, or Mesa told to use software: GL compositing would
// only cost time and memory. Probed once: the answer holds for the process.
bool RendersInSoftware();

// Engine choices that only the environment carries. Call it first in main,
// before any thread starts, since it may set environment variables.
void PrepareWebKitEnvironment();
