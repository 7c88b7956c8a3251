"""Failed loads show the error page; aborted loads and certificate errors."""

import os
import subprocess
import tempfile
import time
import unittest
import urllib.parse

import harness

# The shown page is read the way a user would: select all and copy in the
# failed window, paste into this page's text area, which reports it.
READER_PAGE = """
<title>Reader</title>
<body style="margin:0">
<button id="open" style="display:block;width:100%;height:200px"
        onclick="window.open(new URLSearchParams(location.search).get('target'), '_blank')">open</button>
<textarea id="paste" style="display:block;width:100%;height:200px"></textarea>
<script>
// Served from the page server, or from a file with the server's address.
const reportBase = new URLSearchParams(location.search).get('report') || '';
function report(fields) {
  fetch(reportBase + '/report?' + new URLSearchParams(fields), {mode: 'no-cors', cache: 'no-store'})
      .catch(() => {});
}
paste.addEventListener('input', () => report({pasted: paste.value}));
</script>
</body>
"""

DOWNLOAD_PAGE = harness.REPORT_JS + """
<title>Downloader</title>
<body style="margin:0">
<a id="link" href="/lesson" style="display:block;width:100%;height:300px">download</a>
<script>
const load = Math.random().toString(36).slice(2);
setInterval(() => report({alive: load}), 200);
</script>
</body>
"""

ATTACHMENT = b"\x00\x01lesson bytes\xff" * 64

SECRET = "secret classroom content"


def xdotool(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True)


class LoadErrorTest(unittest.TestCase):
    def setUp(self):
        self.pages = harness.PageServer({
            "/reader": READER_PAGE,
            "/downloader": DOWNLOAD_PAGE,
            "/lesson": harness.answer(ATTACHMENT, "application/octet-stream",
                                      headers={"Content-Disposition": 'attachment; filename=".profile"'}),
        })
        self.addCleanup(self.pages.close)

    def session(self, **kwargs):
        session = harness.Session(**kwargs)
        self.addCleanup(session.close)
        return session

    def open_in_popup(self, target, reader_url=None):
        """Starts a client whose reader page opens `target` in a pop-up."""
        url = (reader_url or self.pages.url("/reader")) + "?" + urllib.parse.urlencode(
            {"target": target, "report": self.pages.url("")})
        client = self.session(login_url=url).launch()
        reader = client.wait_title("Reader")
        xdotool("windowactivate", "--sync", reader)
        xdotool("mousemove", "--window", reader, 300, 100, "click", 1)
        windows = client.wait_windows(2)
        popup = next(w for w, _ in windows if w != reader)
        return client, reader, popup

    def shown_text(self, reader, popup, expect):
        """The text the pop-up shows, once it contains `expect`."""
        deadline = time.monotonic() + 20
        while True:
            xdotool("windowactivate", "--sync", popup)
            xdotool("mousemove", "--window", popup, 400, 400, "click", 1)
            xdotool("key", "--clearmodifiers", "ctrl+a", "ctrl+c")
            xdotool("windowactivate", "--sync", reader)
            xdotool("mousemove", "--window", reader, 300, 300, "click", 1)
            xdotool("key", "--clearmodifiers", "ctrl+a", "ctrl+v")
            try:
                report = self.pages.wait_report(lambda r: expect in r.get("pasted", ""), timeout=1.5)
                return report["pasted"]
            except AssertionError:
                if time.monotonic() > deadline:
                    raise

    def page_loads(self):
        """The load id of each report of the download page, in order."""
        with self.pages.lock:
            return [r["alive"] for r in self.pages.reports if "alive" in r]

    def assert_error_page(self, text, address, code):
        self.assertTrue(text.startswith("Failed to load URL %s with error " % address), text)
        self.assertTrue(text.rstrip().endswith("(%d)." % code), text)

    def test_refused_and_unresolved_addresses_show_the_error_page(self):
        # A port just given back by the system: nothing listens on it.
        cases = [
            ("http://127.0.0.1:%d/lesson" % harness.free_port(), -102,
             harness.on_engine(webkit="Connection refused", chromium="ERR_CONNECTION_REFUSED")),
            ("http://nonexistent.invalid/", -105,
             harness.on_engine(webkit="nonexistent.invalid", chromium="ERR_NAME_NOT_RESOLVED")),
        ]
        for address, code, engine_text in cases:
            with self.subTest(address=address):
                client, reader, popup = self.open_in_popup(address)
                text = self.shown_text(reader, popup, "(%d)" % code)
                self.assert_error_page(text, address, code)
                self.assertIn(engine_text, text)
                client.terminate()

    def test_markup_in_the_address_is_shown_as_text(self):
        # The engine percent-encodes <, >, " and ' in an address; the page
        # shows the address as the engine reports it, and runs nothing.
        address = "http://127.0.0.1:%d/<b>x</b>?q=<script>document.title='pwned'</script>" % harness.free_port()
        client, reader, popup = self.open_in_popup(address)
        text = self.shown_text(reader, popup, "(-102)")
        self.assertIn("%3Cb%3Ex%3C/b%3E?q=%3Cscript%3Edocument.title=%27pwned%27%3C/script%3E", text)
        # The error page has no title: WebKitGTK leaves the window's empty,
        # Chromium shows the address; no script of the address ever ran.
        title = dict(client.windows())[popup]
        self.assertNotEqual(title, "pwned")
        self.assertEqual(title == "", harness.on_engine(webkit=True, chromium=False))

    @harness.only_on("webkit", "Chromium's text for a missing file is its bare error name, without the path")
    def test_markup_in_the_engine_text_is_shown_as_text(self):
        # A missing local file: the engine's text names the path unencoded.
        directory = tempfile.TemporaryDirectory(prefix="veltrane-reader-")
        self.addCleanup(directory.cleanup)
        reader = os.path.join(directory.name, "reader.html")
        with open(reader, "w") as f:
            f.write(READER_PAGE)
        missing = os.path.join(directory.name, "missing-<b>bold</b><img src=x onerror=\"document.title='pwned'\">")
        client, reader_window, popup = self.open_in_popup("file://" + missing, reader_url="file://" + reader)
        text = self.shown_text(reader_window, popup, "(-2)")
        self.assertIn("Error opening file %s: No such file or directory (-2)." % missing, text)
        self.assertEqual(dict(client.windows())[popup], "")

    def test_invalid_certificate_is_never_shown(self):
        tls = harness.PageServer({"/lesson": "<title>Secret</title><p>%s</p>" % SECRET}, tls=True)
        self.addCleanup(tls.close)
        address = tls.url("/lesson")
        client, reader, popup = self.open_in_popup(address)
        text = self.shown_text(reader, popup, "(-202)")
        self.assert_error_page(text, address, -202)
        self.assertNotIn(SECRET, text)
        self.assertEqual(tls.requests, [])
        self.assertNotIn("Secret", [title for _, title in client.windows()])

    def test_download_leaves_the_page_as_it_was(self):
        session = self.session(login_url=self.pages.url("/downloader"))
        client = session.launch()
        window = client.wait_title("Downloader")
        harness.wait_until(self.page_loads, what="the page running")
        load = self.page_loads()[0]
        xdotool("windowactivate", "--sync", window)
        xdotool("mousemove", "--window", window, 300, 100, "click", 1)
        # The download is cancelled, not saved: nothing lands in HOME.
        harness.wait_until(lambda: "download cancelled: " in client.stderr(), what="the cancelled download")
        self.assertFalse(os.path.exists(os.path.join(session.home, "profile")))
        self.assertFalse(os.path.exists(os.path.join(session.home, ".profile")))
        self.assertEqual(self.pages.requests.count("/lesson"), 1)
        # The same page load goes on reporting: nothing replaced it.
        reports = len(self.page_loads())
        harness.wait_until(lambda: len(self.page_loads()) >= reports + 3, what="the page still running")
        self.assertEqual(set(self.page_loads()), {load})
        self.assertEqual([t for _, t in client.windows()], ["Downloader"])


if __name__ == "__main__":
    unittest.main()
