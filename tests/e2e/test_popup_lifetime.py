"""Pop-ups whose page closes them at once leave nothing behind: no window,
no browser that keeps the client running."""

import subprocess
import unittest
import urllib.parse

import harness

POPUPS = 200
ROUNDS = 2

# Each click opens POPUPS windows, each closed as the query says, then
# reports how many opened.
OPENER_PAGE = harness.REPORT_JS + """
<title>Opener</title>
<body style="margin:0;height:100vh">
<script>
const query = new URLSearchParams(location.search);
const closers = {
  'at once': popup => popup.close(),
  'after a task': popup => setTimeout(() => popup.close(), 0),
  'by its own page': popup => {},
};
let round = 0;
document.body.addEventListener('click', () => {
  round++;
  let opened = 0;
  for (let i = 0; i < %d; i++) {
    const popup = window.open(query.get('target') + '?round=' + round + '&i=' + i, '_blank', 'width=200,height=100');
    if (!popup) continue;
    opened++;
    closers[query.get('close')](popup);
  }
  report({round: round, opened: opened});
});
</script>
</body>
""" % POPUPS

# (how each pop-up is closed, what it opens)
CASES = [
    ("at once", "/popup"),
    ("at once", "about:blank"),
    ("after a task", "/popup"),
    ("by its own page", "/closes-itself"),
]


def page(body):
    """A page whose load may be cut short: its pop-up is gone."""
    def answer(handler):
        data = body.encode()
        try:
            handler.send_response(200)
            handler.send_header("Content-Type", "text/html; charset=utf-8")
            handler.send_header("Content-Length", str(len(data)))
            handler.end_headers()
            handler.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError):
            pass
    return answer


@harness.only_on("webkit", "it opens 200 pop-ups on one click, where Chromium lets a click open one; it guards the views WebKitGTK hands over for pop-ups")
class PopupLifetimeTest(unittest.TestCase):
    def setUp(self):
        self.pages = harness.PageServer({
            "/opener": OPENER_PAGE,
            "/popup": page("<title>Popup</title><p>popup</p>"),
            "/closes-itself": page("<title>Popup</title><script>window.close();</script>"),
        })
        self.addCleanup(self.pages.close)

    def test_popups_closed_at_once_are_released(self):
        for close, target in CASES:
            with self.subTest(close=close, target=target):
                with self.pages.lock:
                    self.pages.reports.clear()
                query = urllib.parse.urlencode({"close": close, "target": target})
                session = harness.Session(login_url=self.pages.url("/opener?" + query))
                self.addCleanup(session.close)
                try:
                    self.check_released(session)
                finally:
                    session.close()

    def check_released(self, session):
        client = session.launch()
        opener = client.wait_title("Opener")
        for round in range(1, ROUNDS + 1):
            harness.activate_window(opener)
            subprocess.run(["xdotool", "mousemove", "--window", str(opener), "300", "300", "click", "1"],
                           check=True, timeout=10)
            report = self.pages.wait_report(lambda r: r.get("round") == str(round), timeout=60)
            self.assertEqual(report["opened"], str(POPUPS))
            harness.wait_until(lambda: client.windows() == [(opener, "Opener")], timeout=60,
                               what="the opener's window alone")
        # No pop-up is left a browser of the client: closing the opener ends it.
        harness.close_window(opener)
        self.assertEqual(client.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
