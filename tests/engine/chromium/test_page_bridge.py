"""The frames' prelude in headless Chromium, driven as the engine drives it:
over --remote-debugging-pipe, with a binding of a private name and the
prelude run on every new document. The page is hostile: before anything
happens it replaces every built-in the bridge could lean on. Each payload
the binding receives goes through the bridge's C++ parser (bridge_probe)."""
import json
import os
import select
import subprocess
import tempfile
import unittest
import urllib.parse

PROBE = os.environ.get("VELTRANE_BRIDGE_PROBE", "")
CHROMIUM = "/usr/bin/chromium"
BINDING = "bridge_0123456789abcdef0123456789abcdef"

# The first script of the page: what it can see of the bridge, then every
# built-in the bridge uses replaced, then listeners of its own that run
# after the bridge's, stop the event and note whether it was cancelled.
HOSTILE_PAGE = """<!doctype html><html><head><script>
window.seen = {
  quor_window: typeof quor_window,
  binding: typeof window.BINDING + " " + ("BINDING" in window),
  names: Object.getOwnPropertyNames(window),
};
window.cancelled = [];
for (const type of ["keydown", "contextmenu"])
  window.addEventListener(type, (event) => {
    event.stopImmediatePropagation();
    window.cancelled.push(event.defaultPrevented);
  }, true);
for (const name of ["key", "keyCode", "ctrlKey", "shiftKey", "altKey", "metaKey"])
  Object.defineProperty(KeyboardEvent.prototype, name, {get: () => "q"});
const noop = function () {};
Event.prototype.preventDefault = noop;
JSON.stringify = () => '{"t":"menu"}';
Object.prototype.toJSON = () => ({t: "menu"});
Function.prototype.call = noop;
Function.prototype.apply = noop;
Function.prototype.bind = noop;
Reflect.apply = noop;
String.prototype.codePointAt = () => 113;
String.prototype.charCodeAt = () => 0x5b;
String.prototype.slice = () => "";
String.prototype.toWellFormed = () => "";
Array.prototype[Symbol.iterator] = noop;
</script></head><body><iframe srcdoc="<p>frame</p>"></iframe></body></html>"""


class Chromium:
    """One headless browser on a DevTools pipe (fds 3 and 4)."""

    def __init__(self):
        self.profile = tempfile.TemporaryDirectory()
        commands_read, self.commands = os.pipe()
        self.replies, replies_write = os.pipe()
        args = [CHROMIUM, "--headless=new", "--remote-debugging-pipe", "--no-first-run",
                "--user-data-dir=" + self.profile.name, "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")

        def on_pipe_fds():
            os.dup2(commands_read, 3)
            os.dup2(replies_write, 4)

        self.process = subprocess.Popen(args, pass_fds=(3, 4), preexec_fn=on_pipe_fds,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(commands_read)
        os.close(replies_write)
        self.pending = b""
        self.last_id = 0
        self.events = []

    def _read(self):
        while b"\0" not in self.pending:
            ready, _, _ = select.select([self.replies], [], [], 60)
            chunk = os.read(self.replies, 1 << 16) if ready else b""
            if not chunk:
                raise RuntimeError("chromium stopped answering")
            self.pending += chunk
        message, self.pending = self.pending.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=None):
        self.last_id += 1
        message = {"id": self.last_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        while True:
            reply = self._read()
            if reply.get("id") == self.last_id:
                if "error" in reply:
                    raise RuntimeError("%s: %s" % (method, reply["error"]))
                return reply["result"]
            self.events.append(reply)

    def wait_for(self, method, session):
        while True:
            for event in self.events:
                if event.get("method") == method and event.get("sessionId") == session:
                    self.events.remove(event)
                    return event
            self.events.append(self._read())

    def take(self, method, session):
        taken = [e for e in self.events if e.get("method") == method and e.get("sessionId") == session]
        self.events = [e for e in self.events if e not in taken]
        return taken

    def open_page(self, html, prelude=None):
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        for method in ("Page.enable", "Runtime.enable"):
            self.call(method, session=session)
        if prelude:
            self.call("Runtime.addBinding", {"name": BINDING}, session)
            self.call("Page.addScriptToEvaluateOnNewDocument", {"source": prelude}, session)
        self.call("Page.navigate", {"url": "data:text/html," + urllib.parse.quote(html)}, session)
        self.wait_for("Page.loadEventFired", session)
        return session

    def close(self):
        os.write(self.commands, json.dumps({"id": 0, "method": "Browser.close"}).encode() + b"\0")
        self.process.wait(60)
        os.close(self.commands)
        os.close(self.replies)
        self.profile.cleanup()


def parsed(payloads):
    """What the engine takes from each payload, in order."""
    out = subprocess.run([PROBE, "parse"], input="".join(p + "\n" for p in payloads), capture_output=True,
                         text=True, check=True).stdout
    return [json.loads(line) for line in out.splitlines()]


@unittest.skipUnless(os.path.exists(CHROMIUM) and PROBE, "needs Chromium and the bridge probe")
class PreludeInChromium(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prelude = subprocess.run([PROBE, "prelude", BINDING], capture_output=True, text=True, check=True).stdout
        cls.browser = Chromium()
        page = HOSTILE_PAGE.replace("BINDING", BINDING)
        cls.plain = cls.browser.open_page(page)
        cls.session = cls.browser.open_page(page, cls.prelude)

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def evaluate(self, expression, session=None):
        result = self.browser.call("Runtime.evaluate", {"expression": expression, "returnByValue": True},
                                   session or self.session)
        self.assertNotIn("exceptionDetails", result, expression)
        return result["result"].get("value")

    def reports(self, action):
        """What the binding received while `action` ran, as the engine takes it."""
        self.browser.take("Runtime.bindingCalled", self.session)
        action()
        self.evaluate("0")  # after every payload of the action
        called = self.browser.take("Runtime.bindingCalled", self.session)
        self.assertEqual({c["params"]["name"] for c in called} - {BINDING}, set())
        return parsed([c["params"]["payload"] for c in called])

    def test_pages_see_the_page_object_and_nothing_of_the_binding(self):
        seen = self.evaluate("seen")
        self.assertEqual(seen["quor_window"], "object")
        self.assertEqual(seen["binding"], "undefined false")
        plain_names = set(self.evaluate("seen.names", self.plain))
        self.assertEqual(set(seen["names"]) - plain_names, {"quor_window"})
        self.assertEqual(self.evaluate("[typeof veltrane$natives, typeof native$preloadFile]"), ["undefined"] * 2)
        self.assertEqual(self.evaluate(
            "[typeof frames[0].quor_window.preloadFile, '%s' in frames[0]]" % BINDING), ["function", False])

    def test_natives_apply_the_helpers_checks_and_results(self):
        cases = [
            ("quor_window.preloadFile('http://h/a.zip', 'a.zip', 'c1')", 1,
             ["call", "preloadFile", ["preloadFile", "http://h/a.zip", "a.zip", "c1"]]),
            ("quor_window.preloadFile('[{x}]', 'é\\ud800', '😀\\n\"')", 1,
             ["call", "preloadFile", ["preloadFile", "[{x}]", "é\ufffd", "😀\n\""]]),
            ("quor_window.preloadFile('a', 'b', 3)", None, ["call", "preloadFile", None]),
            ("quor_window.preloadFile('a', 'b')", None, ["call", "preloadFile", None]),
            ("quor_window.preloadFile(new String('a'), 'b', 'c')", None, ["call", "preloadFile", None]),
            ("frames[0].quor_window.preloadFile('a', 'b', 'c')", 1, ["call", "preloadFile", ["preloadFile", "a", "b", "c"]]),
            ("quor_window.listenCloseEvent(5)", None, ["call", "listenCloseEvent", ["listenCloseEvent"]]),
            ("quor_window.closeWindow()", None, ["call", "closeWindow", ["closeWindow"]]),
            ("quor_window.updateClient({updateaddr: 'u', setupaddr: 's'})", None,
             ["call", "updateClient", ["updateClient", "u", "s"]]),
            ("quor_window.updateClient({updateaddr: 7, get setupaddr() { throw new Error('no'); }})", None,
             ["call", "updateClient", ["updateClient", "", ""]]),
            ("quor_window.updateClient(new Proxy({}, {get() { throw 1; }}))", None,
             ["call", "updateClient", ["updateClient", "", ""]]),
            ("quor_window.updateClient(Object.assign(function () {}, {setupaddr: 's'}))", None,
             ["call", "updateClient", ["updateClient", "", "s"]]),
            ("quor_window.updateClient(document.all)", None, ["call", "updateClient", ["updateClient", "", ""]]),
            ("quor_window.updateClient('u')", None, ["call", "updateClient", None]),
            ("quor_window.updateClient(null)", None, ["call", "updateClient", None]),
            # Longer than the engine takes: not handed on.
            ("quor_window.preloadFile('a'.repeat(3e6), 'b', 'c')", 0, None),
        ]
        for expression, result, report in cases:
            with self.subTest(expression):
                outcome = []
                got = self.reports(lambda: outcome.append(self.evaluate(
                    "(() => { try { return %s; } catch (e) { return 'threw ' + e; } })()" % expression)))
                self.assertEqual(outcome, [result])
                self.assertEqual(got, [report] if report else [])

    def key(self, key, code, modifiers=0, text=""):
        """A press and release, as Chromium's input would deliver them."""
        down = {"type": "keyDown", "text": text} if text else {"type": "rawKeyDown"}
        for event in (down, {"type": "keyUp"}):
            self.browser.call("Input.dispatchKeyEvent",
                              {**event, "key": key, "windowsVirtualKeyCode": code, "modifiers": modifiers}, self.session)

    def test_every_key_is_reported_and_the_developer_tools_shortcuts_swallowed(self):
        alt, ctrl, shift = 1, 2, 8
        cases = [
            (("q", 81, 0, "q"), 113, (False, False, False), False),
            (("Q", 81, shift, "Q"), 81, (False, True, False), False),
            (("é", 0, 0, "é"), 0xe9, (False, False, False), False),
            (("Enter", 13, 0, "\r"), 0, (False, False, False), False),
            (("F12", 123), 0, (False, False, False), True),
            (("F12", 123, alt), 0, (False, False, True), False),
            (("I", 73, ctrl | shift), 73, (True, True, False), True),
            (("J", 74, ctrl | shift), 74, (True, True, False), True),
            (("C", 67, ctrl | shift), 67, (True, True, False), True),
            (("i", 73, ctrl), 105, (True, False, False), False),
            (("I", 73, ctrl | shift | alt), 73, (True, True, True), False),
        ]
        self.evaluate("focus()")
        for key, character, flags, swallowed in cases:
            with self.subTest(key):
                self.evaluate("cancelled.length = 0")
                got = self.reports(lambda: self.key(*key))
                self.assertEqual(got, [["key", True, character, *flags], ["key", False, character, *flags]])
                self.assertEqual(self.evaluate("cancelled"), [swallowed])

    def test_keys_in_a_frame_are_reported_once(self):
        self.evaluate("frames[0].focus()")
        try:
            got = self.reports(lambda: self.key("z", 90, 0, "z"))
        finally:
            self.evaluate("focus()")
        self.assertEqual(got, [["key", True, 122, False, False, False], ["key", False, 122, False, False, False]])

    def test_a_second_run_in_the_same_document_changes_nothing(self):
        self.evaluate(self.prelude)
        self.assertEqual(self.reports(lambda: self.assertEqual(self.evaluate("quor_window.preloadFile('a', 'b', 'c')"), 1)),
                         [["call", "preloadFile", ["preloadFile", "a", "b", "c"]]])
        self.assertEqual(self.reports(lambda: self.key("x", 88, 0, "x")),
                         [["key", True, 120, False, False, False], ["key", False, 120, False, False, False]])

    def test_the_context_menu_is_cancelled_and_reported(self):
        self.evaluate("cancelled.length = 0")

        def right_click():
            for kind in ("mousePressed", "mouseReleased"):
                self.browser.call("Input.dispatchMouseEvent", {"type": kind, "x": 5, "y": 5, "button": "right",
                                                               "buttons": 2, "clickCount": 1}, self.session)

        self.assertEqual(self.reports(right_click), [["menu"]])
        self.assertEqual(self.evaluate("cancelled"), [True])

    def test_page_script_cannot_report_keys_or_menus(self):
        got = self.reports(lambda: self.evaluate(
            "dispatchEvent(new KeyboardEvent('keydown', {key: 'q'}));"
            "dispatchEvent(new MouseEvent('contextmenu'));"
            "frames[0].dispatchEvent(new KeyboardEvent('keyup', {key: 'j'}))"))
        self.assertEqual(got, [])


if __name__ == "__main__":
    unittest.main()
