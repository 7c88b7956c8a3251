#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/messages.h"

// The page half of the Chromium engine. Every frame gets a binding of a
// private name (Runtime.addBinding) and a prelude that runs before any page
// script (Page.addScriptToEvaluateOnNewDocument). The prelude hides the
// binding from the page, defines the page object with natives that apply
// the helper extension's checks and results, and reports the frame's key
// presses and context menus. Each report is one call of the binding with
// one JSON text, the payload of Runtime.bindingCalled:
//   {"t":"call","f":NATIVE,"m":[MESSAGE NAME, FIELD, ...] or null}
//   {"t":"key","down":BOOL,"ch":CODE POINT or 0,"ctrl":BOOL,"shift":BOOL,"alt":BOOL}
//   {"t":"menu"}
// Texts are JSON strings with their opening brackets escaped ("\u005b"),
// so that every opening bracket of a payload is part of its structure.
// The prelude cancels every context menu, and swallows Chromium's own
// shortcuts for its developer tools (F12, Ctrl+Shift+I/J/C) once reported.

// A page object's native was called; `message` is what it sends, when it
// sends anything: decoded with veltrane::messages::Decode it is the page
// request the helper extension would send.
struct NativeCall {
  std::string function;
  std::optional<veltrane::messages::Encoded> message;
  bool operator==(const NativeCall&) const = default;
};

// A key went down (pressed) or up in a frame; `character` is the key's
// Unicode character, 0 when it has none.
struct KeyReport {
  bool pressed = false;
  char32_t character = 0;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool operator==(const KeyReport&) const = default;
};

// The user asked for a context menu in a frame; the prelude cancelled it.
struct ContextMenuReport {
  bool operator==(const ContextMenuReport&) const = default;
};

using BridgeEvent = std::variant<NativeCall, KeyReport, ContextMenuReport>;

// A fresh unguessable name for the binding: 128 random bits, as a
// JavaScript identifier.
std::string NewBindingName();

// The script that runs first in every frame, taking the binding of that
// name, with the page object of that custom category.
std::string BuildPrelude(const std::string& binding_name, const std::string& custom_category);

// The script for a window without the page object, the developer tools':
// the same bridge, so that the window's key presses and context menus are
// reported, and sends nothing else.
std::string BuildBridgeWithoutPageObject(const std::string& binding_name);

// One payload of the binding; nullopt for anything the prelude does not
// send: malformed, of the wrong shape or types, nested, or too long.
std::optional<BridgeEvent> ParseBridgePayload(std::string_view json);

// The lines the helper extension prints for that call, in order.
std::vector<std::string> HelperLogLines(const NativeCall& call);
