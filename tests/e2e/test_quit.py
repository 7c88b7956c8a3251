"""Quitting: Ctrl+Q in any browser window and SIGTERM, SIGINT, SIGHUP close
the windows; the loop ends with the last one, then the tear-down runs."""

import os
import signal
import subprocess
import unittest

import harness


class QuitTest(unittest.TestCase):
    def setUp(self):
        self.pages = harness.PageServer({"/room": "<title>Room</title>"})
        self.addCleanup(self.pages.close)

    def test_every_quit_closes_the_windows_and_tears_down(self):
        ways = ["ctrl+q in the first window", "ctrl+q in the last window", signal.SIGTERM, signal.SIGINT,
                signal.SIGHUP]
        for way in ways:
            with self.subTest(way=str(way)):
                session = harness.Session(login_url="")
                self.addCleanup(session.close)
                client = session.launch("enterroom://127.0.0.1:%d/room?id=1" % self.pages.port)
                room = client.wait_title("Room")
                windows = client.wait_windows(2)
                bundle_servers = lambda: [p for p in harness.user_processes_named(harness.SERVER_NAME)
                                          if os.readlink("/proc/%d/exe" % p).startswith(session.bundle)]
                self.assertEqual(len(bundle_servers()), 1)
                if isinstance(way, str):
                    target = room if "last" in way else next(w for w, t in windows if w != room)
                    harness.activate_window(target)
                    subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+q"], check=True)
                else:
                    os.kill(client.pid, way)
                self.assertEqual(client.wait_exit(), 0)
                self.assertEqual(client.windows(), [])
                self.assertEqual(bundle_servers(), [])
                self.assertFalse(os.path.exists(harness.port_path(session, client.pid)))
                session.close()


if __name__ == "__main__":
    unittest.main()
