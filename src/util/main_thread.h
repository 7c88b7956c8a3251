#pragma once

#include <functional>

// The main thread runs the GTK main loop; everything that touches windows
// or web views happens there.
void MarkMainThread();
bool CurrentlyOnMainThread();

// Runs `task` on the main loop, after every task posted before it.
void PostToMainThread(std::function<void()> task);
