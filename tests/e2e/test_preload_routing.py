"""Preload answers reach the page that asked: the classroom a link opened, a
pop-up beside the page that opened it, each page waiting for one shared
download; the oldest page only once the page that asked has closed. A link
that arrives while the only window is still blank opens the classroom in
that window."""

import json
import os
import subprocess
import unittest

import harness
import test_preload as preload

# A page named by its address (?name=...). It reports the preload calls it
# gets and runs the commands the test serves at /command/<name>/0, 1, ...;
# a click anywhere opens a pop-up of the same page named <name>-popup. It
# reports its first contentful paint: Chromium drops the clicks a new page
# gets before that (it holds the page's frames back until it shows content,
# and a page that shows none is held for a while).
PAGE = harness.REPORT_JS + """
<body style="margin:0;height:100vh" onclick="window.open('/page?name=' + name + '-popup', '_blank')">
<p>A click anywhere opens a pop-up.</p>
<script>
const name = new URLSearchParams(location.search).get('name');
document.title = 'Page ' + name;
let seq = 0;
function send(fields) { fields.page = name; fields.seq = String(seq++); report(fields); }
function preloadProgress(current, total) { send({kind: 'progress', current: String(current)}); }
function preloadResult(code, text) { send({kind: 'result', code: String(code), text: String(text)}); }
const ops = {
  preload: (c) => quor_window.preloadFile(c.url, c.file, c.folder),
  close: () => window.close(),
  noop: () => {},
};
new PerformanceObserver((entries, observer) => {
  if (!entries.getEntriesByName('first-contentful-paint').length) return;
  observer.disconnect();
  send({kind: 'painted'});
}).observe({type: 'paint', buffered: true});
""" + preload.FOLLOW_JS + """
follow('/command/' + name + '/');
</script></body>
"""

SUFFIX = "&endtype=2&clientversion=2020012000"
ARCHIVE = preload.make_zip([("index.html", preload.courseware_page("routed")),
                            ("media/clip.bin", os.urandom(2 * 1024 * 1024))])


class RoutingTestCase(unittest.TestCase):
    def setUp(self):
        self.pages = harness.PageServer({"/page": PAGE, "/archive.zip": (ARCHIVE, "application/zip")})
        self.addCleanup(self.pages.close)
        self.commands = {}

    def start(self, login_url, *args, stored=()):
        """A client whose archives `stored` (folder names) are in the cache
        before it starts. The client of an earlier case ends first: its pages
        would follow the same commands."""
        if getattr(self, "session", None):
            self.session.close()
        self.session = harness.Session(login_url=login_url)
        self.addCleanup(self.session.close)
        for folder in stored:
            os.makedirs(os.path.join(self.session.courseware_dir, "zip", folder))
            with open(os.path.join(self.session.courseware_dir, "zip", folder, "a.zip"), "wb") as f:
                f.write(ARCHIVE)
        self.client = self.session.launch(*args)
        return self.client

    def hold(self):
        """Serves the archive at /held.zip: half of it at once, the rest once released."""
        held = preload.Held(ARCHIVE, sent=len(ARCHIVE) // 2)
        self.addCleanup(held.release)
        self.pages.pages["/held.zip"] = held
        return held

    def page_url(self, name):
        return self.pages.url("/page?name=" + name)

    # what the pages do

    def run_commands(self, page, *commands, wait=True):
        n = self.commands.get(page, 0)
        self.commands[page] = n + 1
        self.pages.pages["/command/%s/%d" % (page, n)] = (json.dumps(list(commands)), "application/json")
        if wait:
            self.pages.wait_report(lambda r: r.get("page") == page and r.get("kind") == "done" and r["n"] == str(n))

    def request(self, page, folder, url=None):
        self.run_commands(page, {"op": "preload", "url": url or self.pages.url("/archive.zip"), "file": "a.zip",
                                 "folder": folder})

    def open_popup(self, opener):
        """Clicks the page `opener`'s window, once it has shown its content,
        which opens its pop-up: the pop-up's name."""
        window = self.client.wait_title("Page " + opener)
        self.pages.wait_report(lambda r: r.get("page") == opener and r.get("kind") == "painted")
        harness.activate_window(window)
        subprocess.run(["xdotool", "mousemove", "--window", str(window), "300", "300", "click", "1"], check=True)
        popup = opener + "-popup"
        self.client.wait_title("Page " + popup)
        return popup

    def settle(self, page):
        """Waits for the page to run one more command: what reached it before has run by then."""
        self.run_commands(page, {"op": "noop"})

    # what the pages were told

    def reports(self, page, kind):
        with self.pages.lock:
            found = [r for r in self.pages.reports if r.get("page") == page and r.get("kind") == kind]
        return sorted(found, key=lambda r: int(r["seq"]))

    def results(self, page):
        return [(r["code"], r["text"]) for r in self.reports(page, "result")]

    def wait_results(self, page, count=1, timeout=30):
        harness.wait_until(lambda: len(self.results(page)) >= count, timeout,
                           what="%d result(s) in page %s; all reports: %s" % (count, page, self.pages.reports))
        return self.results(page)

    def assert_progress_before_result(self, page):
        """The page was told of the download's progress up to its end, and only before its result."""
        progress = self.reports(page, "progress")
        self.assertTrue(progress, "no progress in page " + page)
        self.assertEqual(int(progress[-1]["current"]), len(ARCHIVE))
        result_seq = int(self.reports(page, "result")[0]["seq"])
        self.assertTrue(all(int(p["seq"]) < result_seq for p in progress))


class LinkIntoBlankWindowTest(RoutingTestCase):
    def link(self, name):
        return "enterroom://127.0.0.1:%d/page?name=%s" % (self.pages.port, name)

    def test_the_classroom_of_a_link_takes_the_blank_window_and_gets_its_answers(self):
        cases = [
            # (how the link arrives, whether its archive is in the cache)
            ("first launch", True),
            ("first launch", False),
            ("second launch", True),
            ("second launch", False),
        ]
        for arrival, stored in cases:
            with self.subTest(arrival=arrival, stored=stored):
                self.commands.clear()
                with self.pages.lock:
                    self.pages.reports.clear()
                    self.pages.requests.clear()
                if arrival == "first launch":
                    client = self.start("", self.link("room"), stored=["lesson"] if stored else [])
                else:
                    client = self.start("", stored=["lesson"] if stored else [])
                    client.wait_windows(1)
                    other = self.session.launch(self.link("room"))
                    self.assertEqual(other.wait_exit(), 0)
                client.wait_title("Page room")
                self.request("room", "lesson")
                self.assertEqual(self.wait_results("room"), [("200", preload.LOCAL + "lesson")])
                self.assertEqual(self.pages.requests.count("/archive.zip"), 0 if stored else 1)
                if not stored:
                    self.assert_progress_before_result("room")
                self.assertEqual([t for _, t in client.windows()], ["Page room"])
                self.assertEqual([r for r in self.pages.requests if r.startswith("/page")],
                                 ["/page?name=room" + SUFFIX])


class PopupTest(RoutingTestCase):
    def test_a_pop_up_gets_the_answers_to_its_own_requests(self):
        for case in ("stored", "downloaded", "joined"):
            with self.subTest(case=case):
                self.commands.clear()
                with self.pages.lock:
                    self.pages.reports.clear()
                self.start(self.page_url("a"), stored=["lesson"] if case == "stored" else [])
                url = None
                if case == "joined":
                    # The opener asks first; the pop-up's request joins its download.
                    held = self.hold()
                    url = self.pages.url("/held.zip")
                    self.request("a", "lesson", url)
                    self.assertTrue(held.requested.wait(20))
                popup = self.open_popup("a")
                self.request(popup, "lesson", url)
                if case == "joined":
                    held.release()
                self.assertEqual(self.wait_results(popup), [("200", preload.LOCAL + "lesson")])
                if case != "stored":
                    self.assert_progress_before_result(popup)
                if case == "joined":
                    self.assertEqual(self.wait_results("a"), [("200", preload.LOCAL + "lesson")])
                    self.assert_progress_before_result("a")
                    self.assertEqual(self.pages.requests.count("/held.zip"), 1)
                else:
                    self.settle("a")
                    self.assertEqual(self.reports("a", "result") + self.reports("a", "progress"), [])

    def test_the_answer_for_a_page_that_has_closed_goes_to_the_oldest_page(self):
        held = self.hold()
        client = self.start(self.page_url("a"))
        popup = self.open_popup("a")
        self.request(popup, "lesson", self.pages.url("/held.zip"))
        self.assertTrue(held.requested.wait(20))
        self.run_commands(popup, {"op": "close"}, wait=False)
        client.wait_windows(1)
        held.release()
        self.assertEqual(self.wait_results("a"), [("200", preload.LOCAL + "lesson")])
        self.assertEqual([t for _, t in client.windows()], ["Page a"])


if __name__ == "__main__":
    unittest.main()
