"""A page whose web process ends unexpectedly: reloaded once, and a page
with its address and a link to try again when it ends again soon after."""

import ctypes
import os
import signal
import subprocess
import time
import unittest

import harness

LESSON_PAGE = harness.REPORT_JS + """
<title>Lesson</title>
<body><p>lesson</p>
<script>report({load: '%d'});</script>
</body>
"""

def xdotool(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True, timeout=10)


class _SelectionEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class _Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("selection", _SelectionEvent), ("pad", ctypes.c_long * 24)]


def clipboard_text(timeout=5.0):
    """The text on the X clipboard, read through Xlib (the test machines have
    no clipboard tool); empty when no one offers it in time."""
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XCreateSimpleWindow.restype = ctypes.c_ulong
    x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + \
        [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XConvertSelection.argtypes = [ctypes.c_void_p] + [ctypes.c_ulong] * 5
    x.XPending.argtypes = [ctypes.c_void_p]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Event)]
    x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                     ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                     ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                     ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                     ctypes.POINTER(ctypes.c_void_p)]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    if not display:
        raise AssertionError("cannot open the display")
    try:
        window = x.XCreateSimpleWindow(display, x.XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)
        clipboard = x.XInternAtom(display, b"CLIPBOARD", 0)
        utf8 = x.XInternAtom(display, b"UTF8_STRING", 0)
        into = x.XInternAtom(display, b"VELTRANE_TEST_PASTE", 0)
        x.XConvertSelection(display, clipboard, utf8, into, window, 0)
        selection_notify = 31
        event = _Event()
        deadline = time.monotonic() + timeout
        while True:
            if x.XPending(display):
                x.XNextEvent(display, ctypes.byref(event))
                if event.type == selection_notify:
                    break
            elif time.monotonic() > deadline:
                return ""
            else:
                time.sleep(0.02)
        if not event.selection.property:
            return ""
        kind, bits, count, left = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        x.XGetWindowProperty(display, window, into, 0, 1 << 20, 1, 0, ctypes.byref(kind), ctypes.byref(bits),
                             ctypes.byref(count), ctypes.byref(left), ctypes.byref(data))
        if not data.value:
            return ""
        text = ctypes.string_at(data.value, count.value).decode(errors="replace")
        x.XFree(data)
        return text
    finally:
        x.XCloseDisplay(display)


class PageCrashTest(unittest.TestCase):
    def setUp(self):
        self.loads = 0
        self.pages = harness.PageServer({"/lesson": self.serve_lesson})
        self.addCleanup(self.pages.close)
        self.address = self.pages.url("/lesson")
        self.session = harness.Session(login_url=self.address)
        self.addCleanup(self.session.close)
        self.client = self.session.launch()
        self.window = self.client.wait_title("Lesson")
        self.wait_load(1)

    def serve_lesson(self, handler):
        with self.pages.lock:
            self.loads += 1
            body = (LESSON_PAGE % self.loads).encode()
        handler.send_response(200)
        handler.send_header("Content-Type", "text/html; charset=utf-8")
        handler.send_header("Content-Length", str(len(body)))
        handler.send_header("Cache-Control", "no-store")
        handler.end_headers()
        handler.wfile.write(body)

    def wait_load(self, number):
        """Waits until the page's load `number` runs in a web process."""
        self.pages.wait_report(lambda r: r.get("load") == str(number))

    def kill_web_process(self):
        processes = harness.wait_until(lambda: harness.page_processes(self.client), what="the page's web process")
        for pid in processes:
            os.kill(pid, signal.SIGKILL)
        harness.wait_until(lambda: not set(processes) & set(harness.page_processes(self.client)),
                           what="the killed web process to be gone")

    def shown_text(self, expect):
        """The text the window shows, once it contains `expect`."""
        deadline = time.monotonic() + 20
        while True:
            xdotool("windowactivate", "--sync", self.window)
            xdotool("mousemove", "--window", self.window, 600, 500, "click", 1)
            xdotool("key", "--clearmodifiers", "ctrl+a", "ctrl+c")
            text = clipboard_text()
            if expect in text:
                return text
            if time.monotonic() > deadline:
                raise AssertionError("the window shows %r, without %r" % (text, expect))
            time.sleep(0.2)

    def termination_log(self):
        return [line for line in self.client.stderr().splitlines()
                if "web process" in line and self.address in line]

    def test_a_killed_web_process_reloads_the_page(self):
        self.kill_web_process()
        self.wait_load(2)
        self.client.wait_title("Lesson")
        self.assertEqual(self.loads, 2)
        log = self.termination_log()
        self.assertEqual(len(log), 1, log)
        self.assertIn("crashed", log[0])

    def test_killed_again_soon_after_the_window_offers_to_try_again(self):
        self.kill_web_process()
        self.wait_load(2)
        self.kill_web_process()
        text = self.shown_text("Try again")
        self.assertIn(self.address, text)
        self.assertEqual(self.loads, 2, "the page was loaded again without being asked to")
        # The recovery page has no title: Chromium shows its address.
        self.assertEqual(dict(self.client.windows())[self.window], harness.on_engine(webkit="", chromium="about:blank"))
        log = self.termination_log()
        self.assertEqual(len(log), 2, log)
        self.assertTrue(all("crashed" in line for line in log), log)

        # The link is the first thing Tab reaches on the page.
        xdotool("windowactivate", "--sync", self.window)
        xdotool("key", "--clearmodifiers", "Tab", "Return")
        self.wait_load(3)
        self.client.wait_title("Lesson")
        self.assertEqual(len(self.client.windows()), 1)


if __name__ == "__main__":
    unittest.main()
