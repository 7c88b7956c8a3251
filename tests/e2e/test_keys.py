"""The developer-tools key sequence, and no context menu anywhere."""

import signal
import subprocess
import time
import unittest

import harness

MAXIMIZED = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}
# How the tools' window title begins; it ends with the inspected address.
TOOLS_TITLE = harness.on_engine(webkit="Web Inspector - ", chromium="DevTools - ")

PAGE = harness.REPORT_JS + """
<title>Lesson</title>
<body style="margin:0">
<div id="opener" style="height:200px;background:#eef"
     onclick="window.open('/second', '_blank')">click to open the second window</div>
<input id="field" style="display:block;width:600px;height:40px;margin:20px">
<select id="choice" style="display:block;width:300px;height:40px;margin:20px">
  <option>one</option><option>two</option>
</select>
<div style="height:400px">page</div>
<script>
field.addEventListener('input', () => report({field: field.value}));
</script>
</body>
"""

SECOND = "<title>Second</title><body style='margin:0'><div style='height:100vh'>second</div></body>"

# Points in the page window (offsets into the view).
ON_PAGE = (400, 500)
IN_FIELD = (300, 240)
ON_SELECT = (150, 300)


def xdotool(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True)


def click(window, point, button=1):
    xdotool("windowactivate", "--sync", window)
    xdotool("mousemove", "--window", window, point[0], point[1], "click", button)


def type_keys(window, text):
    xdotool("windowactivate", "--sync", window)
    xdotool("type", "--delay", 40, text)


def viewable_windows():
    """Every viewable X window, menus (override-redirect) included."""
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    ids = [line.split()[0] for line in out.splitlines() if line.strip().startswith("0x")]
    viewable = set()
    for window in ids:
        info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
        if "IsViewable" in info:
            viewable.add(window)
    return viewable


class KeysFixture:
    """A client on a lesson page (PAGE) whose link opens a second one (SECOND)."""
    as_user = None
    pages_served = {"/lesson": PAGE, "/second": SECOND}

    def setUp(self):
        self.pages = harness.PageServer(self.pages_served)
        self.addCleanup(self.pages.close)

    def start(self):
        session = harness.Session(login_url=self.pages.url("/lesson"), as_user=self.as_user)
        self.addCleanup(session.close)
        client = session.launch()
        window = client.wait_title("Lesson")
        harness.wait_until(lambda: MAXIMIZED <= harness.window_states(window), what="maximised window")
        return client, window

    def tools_windows(self, client):
        return [w for w, t in client.windows() if t.startswith(TOOLS_TITLE)]


class KeysTest(KeysFixture, unittest.TestCase):

    def wait_tools(self, client, inspected):
        """The tools window of the page whose address ends in `inspected`."""
        tools = harness.wait_until(
            lambda: next((w for w, t in client.windows() if t.startswith(TOOLS_TITLE) and t.endswith(inspected)),
                         None), what="the tools of " + inspected)
        harness.wait_until(lambda: MAXIMIZED <= harness.window_states(tools), what="maximised tools")
        return tools

    def assert_no_tools_open(self, client, windows):
        time.sleep(1.0)
        self.assertEqual(self.tools_windows(client), [])
        self.assertEqual(len(client.windows()), windows)

    def test_sequence_on_the_page_opens_the_tools_once_and_again(self):
        client, window = self.start()
        click(window, ON_PAGE)
        type_keys(window, "qzj")
        tools = self.wait_tools(client, "lesson")
        self.assertEqual(len(client.windows()), 2)
        # Typed again: the same tools come to the front, no second window.
        type_keys(window, "qzj")
        harness.wait_until(lambda: subprocess.run(["xdotool", "getactivewindow"], capture_output=True,
                                                  text=True).stdout.strip() == str(tools),
                           what="the tools in front")
        self.assertEqual(self.tools_windows(client), [tools])
        self.assertEqual(len(client.windows()), 2)

    def test_broken_or_upper_case_sequences_do_not_open_them(self):
        client, window = self.start()
        click(window, ON_PAGE)
        for text in ("qqzj", "QZJ", "qzqj", "q z j"):
            with self.subTest(text=text):
                type_keys(window, text)
                self.assert_no_tools_open(client, 1)
        type_keys(window, "qzxqzj")
        self.wait_tools(client, "lesson")

    def test_sequence_typed_into_a_text_field_opens_them(self):
        client, window = self.start()
        click(window, IN_FIELD)
        type_keys(window, "qzj")
        self.wait_tools(client, "lesson")
        # The field got every character once: the keys were not consumed.
        self.pages.wait_report(lambda r: r.get("field") == "qzj")

    def test_sequence_counts_across_windows(self):
        client, window = self.start()
        click(window, (300, 100))
        second = client.wait_title("Second")
        type_keys(window, "q")
        type_keys(second, "zj")
        self.wait_tools(client, "second")
        self.assertEqual(len(self.tools_windows(client)), 1)

    def test_sequence_counts_keys_typed_in_the_tools(self):
        client, window = self.start()
        click(window, (300, 100))
        second = client.wait_title("Second")
        click(window, ON_PAGE)
        type_keys(window, "qzj")
        tools = self.wait_tools(client, "lesson")
        type_keys(tools, "q")
        type_keys(second, "zj")
        self.wait_tools(client, "second")
        self.assertEqual(len(self.tools_windows(client)), 2)

    def test_the_last_page_window_closing_takes_the_tools_and_ends_the_process(self):
        client, window = self.start()
        click(window, ON_PAGE)
        type_keys(window, "qzj")
        tools = self.wait_tools(client, "lesson")
        # Closing the tools alone leaves the page running; they open again.
        harness.close_window(tools)
        harness.wait_until(lambda: self.tools_windows(client) == [], what="the tools closed")
        time.sleep(0.5)
        self.assertTrue(client.running())
        self.assertEqual(len(client.windows()), 1)
        click(window, ON_PAGE)
        type_keys(window, "qzj")
        self.wait_tools(client, "lesson")
        harness.close_window(window)
        self.assertEqual(client.wait_exit(), 0)

    def test_quitting_closes_the_tools_with_every_other_window(self):
        client, window = self.start()
        click(window, (300, 100))
        client.wait_title("Second")
        click(window, ON_PAGE)
        type_keys(window, "qzj")
        self.wait_tools(client, "lesson")
        self.assertEqual(len(client.windows()), 3)
        client.proc.send_signal(signal.SIGTERM)
        self.assertEqual(client.wait_exit(), 0)

    def test_no_context_menu_on_the_page_or_in_a_text_field(self):
        client, window = self.start()
        click(window, ON_PAGE)
        before = viewable_windows()
        for point in (ON_PAGE, IN_FIELD):
            with self.subTest(point=point):
                click(window, point, button=3)
                time.sleep(1.0)
                self.assertEqual(viewable_windows() - before, set())
        # The same check does see a pop-up menu: the select element's list.
        click(window, ON_SELECT)
        harness.wait_until(lambda: viewable_windows() - before, what="the select's pop-up list")
        xdotool("key", "Escape")


if __name__ == "__main__":
    unittest.main()
