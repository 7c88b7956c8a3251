"""Quitting: Ctrl+Q in any browser window and SIGTERM, SIGINT, SIGHUP close
the windows; the loop ends with the last one, then the tear-down runs, and
nothing the client started is left running."""

import os
import signal
import subprocess
import unittest

import harness


class QuitTest(unittest.TestCase):
    def setUp(self):
        self.pages = harness.PageServer({
            "/start": ('<title>Start</title><body style="margin:0;height:100vh" '
                       "onclick=\"window.open('/room', '_blank')\">click"),
            "/room": "<title>Room</title>",
        })
        self.addCleanup(self.pages.close)

    def test_every_quit_closes_the_windows_and_tears_down(self):
        ways = ["ctrl+q in the first window", "ctrl+q in the last window", signal.SIGTERM, signal.SIGINT,
                signal.SIGHUP]
        for way in ways:
            with self.subTest(way=str(way)):
                session = harness.Session(login_url=self.pages.url("/start"))
                self.addCleanup(session.close)
                client = session.launch()
                start = client.wait_title("Start")
                # A second window: a pop-up the page opens on a click.
                harness.activate_window(start)
                subprocess.run(["xdotool", "mousemove", "--window", str(start), "200", "200", "click", "1"],
                               check=True)
                room = client.wait_title("Room")
                windows = client.wait_windows(2)
                self.assertEqual(len(session.bundle_servers()), 1)
                if isinstance(way, str):
                    target = room if "last" in way else next(w for w, t in windows if w != room)
                    harness.activate_window(target)
                    subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+q"], check=True)
                else:
                    os.kill(client.pid, way)
                self.assertEqual(client.wait_exit(), 0)
                self.assertEqual(client.windows(), [])
                self.assertEqual(session.bundle_servers(), [])
                self.assertFalse(os.path.exists(harness.port_path(session, client.pid)))
                # The engine's processes end with the client.
                harness.wait_until(lambda: not client.left_behind(), what="the client's processes to end")
                session.close()


if __name__ == "__main__":
    unittest.main()
