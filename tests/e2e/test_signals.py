"""Quit signals from the session (SIGTERM, SIGINT, SIGHUP) always end the
client with status 0: one that comes during start-up is carried out once
the client exists, a second one closes pages that ask before they close,
and the malformed-link box does not hold them up."""

import os
import signal
import subprocess
import time
import unittest

import harness
import stand_ins

ASKING_PAGE = harness.REPORT_JS + """
<title>Asks</title>
<body style="margin:0;height:100vh" onclick="report({clicked: 1})">click
<script>
addEventListener('beforeunload', event => {
  report({asked: 1});
  event.preventDefault();
  event.returnValue = 'Leave the lesson?';
});
</script></body>
"""


class SignalsTest(unittest.TestCase):
    def setUp(self):
        self.pages = harness.PageServer({"/asks": ASKING_PAGE})
        self.addCleanup(self.pages.close)

    def session(self, **kwargs):
        session = harness.Session(**kwargs)
        self.addCleanup(session.close)
        return session

    def assertEndedAndTornDown(self, session, client):
        self.assertEqual(client.wait_exit(timeout=60), 0)
        self.assertEqual(client.windows(), [])
        self.assertFalse(os.path.exists(harness.port_path(session, client.pid)))
        self.assertEqual([p for p in harness.user_processes_named(harness.SERVER_NAME)
                          if os.readlink("/proc/%d/exe" % p).startswith(session.bundle)], [])

    def test_signal_during_start_up_ends_the_client(self):
        for way in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=way.name):
                session = self.session(login_url="")
                # Start-up waits for a stale server that ignores SIGTERM
                # before the client exists.
                stale = stand_ins.start_stale_deaf_server(session, self)
                client = session.launch()
                harness.wait_until(lambda: "ProcessRunningMessagePortName" in client.stderr(), what="start-up")
                os.kill(client.pid, way)
                self.assertEndedAndTornDown(session, client)
                # The start-up it was in went on to its end.
                self.assertIsNotNone(stale.poll())
                session.close()

    def reports(self, key):
        with self.pages.lock:
            return len([r for r in self.pages.reports if key in r])

    def click(self, window):
        subprocess.run(["xdotool", "mousemove", "--window", str(window), "200", "200", "click", "1"], check=True)

    def use_page(self, window):
        """Clicks into the page until it sees a click. Escape first answers
        its prompt, if one is up, with "Stay on Page"; a click reaches the
        page only once no prompt is up."""
        seen = self.reports("clicked")
        harness.activate_window(window)

        def attempt():
            subprocess.run(["xdotool", "key", "--clearmodifiers", "Escape"], check=True)
            self.click(window)
            return self.reports("clicked") > seen

        harness.wait_until(attempt, interval=0.5, what="a click in the page")

    def test_later_signal_closes_a_page_that_asks_before_it_closes(self):
        # After the first signal the page asks; the user may stay and use
        # the page again. The next signal closes it all the same.
        for first, second, user_stays in ((signal.SIGTERM, signal.SIGTERM, False),
                                          (signal.SIGINT, signal.SIGHUP, True),
                                          (signal.SIGHUP, signal.SIGTERM, True)):
            with self.subTest(first=first.name, second=second.name, user_stays=user_stays):
                with self.pages.lock:
                    self.pages.reports.clear()
                    self.pages.arrivals.clear()
                session = self.session(login_url=self.pages.url("/asks"))
                client = session.launch()
                window = client.wait_title("Asks")
                # A page may ask only once the user has used it.
                self.use_page(window)
                os.kill(client.pid, first)
                self.pages.wait_report(lambda r: "asked" in r)
                if user_stays:
                    self.use_page(window)
                else:
                    time.sleep(1.0)
                self.assertTrue(client.running(), "the page was not asked")
                self.assertEqual(len(client.windows()), 1)
                os.kill(client.pid, second)
                self.assertEndedAndTornDown(session, client)
                session.close()

    def test_signal_with_the_malformed_link_box_up_ends_the_client(self):
        for link, first_launch, way in (("x", True, signal.SIGTERM), ("xenterroom://host/room", False, signal.SIGINT),
                                        ("", True, signal.SIGHUP)):
            with self.subTest(link=link, first_launch=first_launch, signal=way.name):
                session = self.session(login_url="")
                if first_launch:
                    client = session.launch(link)
                else:
                    client = session.launch()
                    client.wait_windows(1)
                    forwarded = session.launch(link)
                    self.assertEqual(forwarded.wait_exit(), 0)
                client.wait_title("Tip")
                os.kill(client.pid, way)
                self.assertEndedAndTornDown(session, client)
                session.close()


if __name__ == "__main__":
    unittest.main()
