// The page bridge of one frame, run before any script of the frame's page,
// in the page's own world. It takes the hidden binding, reports the frame's
// key presses and context menus through it, and returns the natives of the
// page object, which send through it too; null when the binding was taken
// already.
//
// Page script runs in this world later and may replace any built-in, so
// everything used after this first run is captured now and called directly,
// never looked up on a prototype; the functions are strict, so that stack
// traces and `caller` never hand them out. The binding stays in this
// closure: nothing on the window leads to it.
(function (bindingName, maxPayloadUnits) {
  "use strict";
  const send = globalThis[bindingName];
  // None: the bridge of this frame's document is in place already.
  if (typeof send !== "function") return null;
  delete globalThis[bindingName];

  const callable = (method) => Function.prototype.call.bind(method);
  const getter = (prototype, name) => callable(Object.getOwnPropertyDescriptor(prototype, name).get);
  const toObject = Object;
  const quoted = JSON.stringify;
  const wellFormed = callable(String.prototype.toWellFormed);
  const codePointAt = callable(String.prototype.codePointAt);
  const charCodeAt = callable(String.prototype.charCodeAt);
  const slice = callable(String.prototype.slice);
  const preventDefault = callable(Event.prototype.preventDefault);
  const keyOf = getter(KeyboardEvent.prototype, "key");
  const keyCodeOf = getter(KeyboardEvent.prototype, "keyCode");
  const ctrlOf = getter(KeyboardEvent.prototype, "ctrlKey");
  const shiftOf = getter(KeyboardEvent.prototype, "shiftKey");
  const altOf = getter(KeyboardEvent.prototype, "altKey");
  const metaOf = getter(KeyboardEvent.prototype, "metaKey");

  // True when the browser got the payload. Its UTF-8 takes at most three
  // bytes per UTF-16 unit, so what passes here is never too long there.
  function report(payload) {
    if (payload.length > maxPayloadUnits) return false;
    try {
      send(payload);
      return true;
    } catch {
      return false;
    }
  }

  // A JSON string of the value whose opening brackets are escapes, so that
  // each opening bracket of a payload opens a part of its structure.
  const openingEscapes = {__proto__: null, 0x5b: "\\u005b", 0x7b: "\\u007b"};
  function text(value) {
    const json = quoted(wellFormed(value));
    let escaped = "";
    let start = 0;
    for (let i = 0; i < json.length; i++) {
      const escape = openingEscapes[charCodeAt(json, i)];
      if (escape === undefined) continue;
      escaped += slice(json, start, i) + escape;
      start = i + 1;
    }
    return escaped + slice(json, start);
  }

  // A native's call: its message's texts, or null when it sends none.
  function reportCall(name, fields) {
    try {
      let message = "null";
      if (fields) {
        message = "[" + text(name);
        for (let i = 0; i < fields.length; i++) message += "," + text(fields[i]);
        message += "]";
      }
      return report('{"t":"call","f":' + text(name) + ',"m":' + message + "}");
    } catch {
      return false;
    }
  }

  // Anything but a string, or a getter that throws, gives the empty text.
  function stringProperty(object, name) {
    try {
      const value = object[name];
      return typeof value === "string" ? value : "";
    } catch {
      return "";
    }
  }

  const natives = {
    __proto__: null,
    listenCloseEvent() {
      reportCall("listenCloseEvent", []);
    },
    closeWindow() {
      reportCall("closeWindow", []);
    },
    updateClient(options) {
      if (toObject(options) !== options) {
        reportCall("updateClient", null);
        return;
      }
      const updateAddress = stringProperty(options, "updateaddr");
      const setupAddress = stringProperty(options, "setupaddr");
      reportCall("updateClient", [updateAddress, setupAddress]);
    },
    // 1 once the browser has the request; 0 when it could not be handed on.
    preloadFile(url, fileName, folder) {
      if (typeof url !== "string" || typeof fileName !== "string" || typeof folder !== "string") {
        reportCall("preloadFile", null);
        return undefined;
      }
      return reportCall("preloadFile", [url, fileName, folder]) ? 1 : 0;
    },
  };

  // One Unicode character, or 0 for a named key ("Enter", "Shift", ...).
  function characterOf(key) {
    const code = key.length === 0 ? 0 : codePointAt(key, 0);
    const scalar = code < 0xd800 || code > 0xdfff;
    return scalar && key.length === (code > 0xffff ? 2 : 1) ? code : 0;
  }

  // Chromium's own shortcuts for its developer tools.
  function opensDeveloperTools(keyCode, ctrl, shift, alt, meta) {
    if (alt || meta) return false;
    if (keyCode === 123) return !ctrl && !shift;  // F12
    return ctrl && shift && (keyCode === 73 || keyCode === 74 || keyCode === 67);  // I, J, C
  }

  // Only what the user typed: a page's own dispatched events are untrusted.
  function onKey(event, pressed) {
    if (!event.isTrusted) return;
    const ctrl = ctrlOf(event);
    const shift = shiftOf(event);
    const alt = altOf(event);
    report('{"t":"key","down":' + pressed + ',"ch":' + characterOf(keyOf(event)) + ',"ctrl":' + ctrl +
           ',"shift":' + shift + ',"alt":' + alt + "}");
    if (pressed && opensDeveloperTools(keyCodeOf(event), ctrl, shift, alt, metaOf(event))) preventDefault(event);
  }

  // At capture on the window and before any page listener: the page can
  // neither stop these nor undo their cancelling.
  globalThis.addEventListener("keydown", (event) => onKey(event, true), true);
  globalThis.addEventListener("keyup", (event) => onKey(event, false), true);
  globalThis.addEventListener("contextmenu", (event) => {
    preventDefault(event);
    if (event.isTrusted) report('{"t":"menu"}');
  }, true);

  return natives;
})
