#pragma once

#include <functional>
#include <string>

// Shows a modal box with one "OK" button and returns at once: the main loop
// runs on, quit signals included. `answered` runs once the box has been
// answered (OK, Escape or its close button) and has gone.
void MessageBox(std::string title, std::string text, std::function<void()> answered);
