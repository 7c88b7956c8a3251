#pragma once

#include <string>

// A modal box with one "OK" button; returns once it is pressed.
void MessageBox(std::string title, std::string text);
