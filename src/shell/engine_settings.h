#pragma once

#include <string>

// The engine's start-up settings, filled by main.
struct EngineSettings {
  bool persist_session_cookies = false;
  std::string cache_path;
  std::string locale;                // empty: the engine's default
  std::string accept_language_list;  // empty: the engine's default
};
