#pragma once

#include <memory>

#include "shell/simple_app.h"

// The application object, set by main before the engine starts.
extern std::shared_ptr<SimpleApp> m_app;
