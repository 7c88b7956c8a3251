"""enterroom:// links: a second launch forwards them, the first one opens the
classroom, later ones only bring the window forward; malformed links end the
process after a message box."""

import os
import subprocess
import time
import unittest
import urllib.parse

import harness

SUFFIX = "&endtype=2&clientversion=2020012000"
HIDDEN = "_NET_WM_STATE_HIDDEN"


class LinksTest(unittest.TestCase):
    def setUp(self):
        self.pages = harness.PageServer({
            "/index.html": "<title>Classroom Home</title>",
            "/room": "<title>Room</title>",
            "/other": "<title>Other</title>",
            "/echo": "<title>Echo</title>",
        })
        self.addCleanup(self.pages.close)

    def session(self, **kwargs):
        session = harness.Session(**kwargs)
        self.addCleanup(session.close)
        return session

    def link(self, rest):
        return "enterroom://127.0.0.1:%d%s" % (self.pages.port, rest)

    def wait_request(self, path):
        harness.wait_until(lambda: path in self.pages.requests, what="request for " + path)

    def forward(self, session, *args):
        """A second launch: it hands over and ends at once, touching nothing."""
        other = session.launch(*args)
        self.assertEqual(other.wait_exit(), 0)
        self.assertNotIn("ProcessRunningMessagePortName", other.stderr())
        return other

    def minimise(self, session, client, window):
        self.assertEqual(harness.port_request(session, client.pid, 0)[:2], (0, "1\n"))
        harness.wait_until(lambda: HIDDEN in harness.window_states(window), what="minimised window")

    def test_second_launch_opens_the_classroom_once_then_only_brings_it_forward(self):
        session = self.session(login_url="")
        client = session.launch()
        client.wait_windows(1)
        servers = harness.user_processes_named(harness.SERVER_NAME)
        self.assertEqual(len(servers), 1)

        self.forward(session, self.link("/room?id=42"))
        self.wait_request("/room?id=42" + SUFFIX)
        room = client.wait_title("Room")
        # The blank start window took the classroom: no second window.
        self.assertEqual(len(client.windows()), 1)

        for later in ((self.link("/other?id=7"),), ()):
            with self.subTest(args=later):
                self.minimise(session, client, room)
                self.forward(session, *later)
                harness.wait_until(lambda: HIDDEN not in harness.window_states(room), what="window forward")
        time.sleep(0.5)
        self.assertFalse([r for r in self.pages.requests if r.startswith("/other")])
        self.assertEqual(len(client.windows()), 1)
        self.assertEqual(harness.user_processes_named(harness.SERVER_NAME), servers)
        self.assertEqual([n for n in os.listdir(session.runtime) if n.startswith("com.peliora")],
                         [harness.PORT_NAME % client.pid])

    def test_link_opened_by_another_program_over_the_bus(self):
        session = self.session(login_url="")
        client = session.launch()
        client.wait_windows(1)
        done = subprocess.run(["gapplication", "launch", "com.peliora.app", self.link("/room?id=9")],
                              env=session.env, capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.wait_request("/room?id=9" + SUFFIX)
        client.wait_title("Room")

    def test_link_of_the_first_launch_opens_in_the_start_window(self):
        session = self.session(login_url="")
        client = session.launch(self.link("/room?id=1"), self.link("/other?id=2"))
        self.wait_request("/room?id=1" + SUFFIX)
        client.wait_title("Room")
        time.sleep(0.5)
        self.assertEqual(len(client.windows()), 1)
        self.assertFalse([r for r in self.pages.requests if r.startswith("/other")])

    def test_with_login_url_links_leave_the_page_unchanged(self):
        for first_launch in (False, True):
            with self.subTest(first_launch=first_launch):
                self.pages.requests.clear()
                session = self.session(login_url=self.pages.url("/index.html"))
                links = (self.link("/room?id=3"), "not a link")
                client = session.launch(*(links if first_launch else ()))
                client.wait_title("Classroom Home")
                if not first_launch:
                    for link in links:
                        self.forward(session, link)
                time.sleep(1.0)
                self.assertTrue(client.running())
                self.assertEqual([t for _, t in client.windows()], ["Classroom Home"])
                self.assertEqual(self.pages.requests, ["/index.html"])
                session.close()

    def test_links_arrive_unchanged(self):
        odd_texts = ["a b", "\"double\" 'single' <angle> `tick` $HOME;|&", "\u4e2d\u6587\u00e9", "L" * 60000]
        for text in odd_texts:
            with self.subTest(text=text[:40]):
                session = self.session(login_url="")
                client = session.launch()
                client.wait_windows(1)
                self.forward(session, self.link("/echo?q=" + text))
                client.wait_title("Echo")
                echoed = [r for r in self.pages.requests if r.startswith("/echo")]
                # The engine percent-encodes what it sends; the link itself came whole.
                self.assertEqual([urllib.parse.unquote(r) for r in echoed], ["/echo?q=" + text + SUFFIX])
                self.pages.requests.clear()
                session.close()

    def test_link_that_is_not_text_still_arrives_whole(self):
        # Not UTF-8: the engine cannot load it, but it is a link of the
        # scheme, so it opens the classroom window.
        session = self.session(login_url="")
        client = session.launch()
        client.wait_windows(1)
        self.forward(session, os.fsencode(self.link("/echo?q=")) + b"\xff\xfe")
        # It was taken as the classroom's link: a later one only brings the
        # window forward, and no second window opens.
        time.sleep(1.0)
        self.forward(session, self.link("/room?id=77"))
        time.sleep(1.0)
        self.assertTrue(client.running())
        self.assertFalse([r for r in self.pages.requests if r.startswith("/room")])
        self.assertEqual(len(client.windows()), 1)

    def test_malformed_link_shows_the_box_then_exits_0(self):
        cases = [
            ("zh_CN", "enterroom:", True, "\u63d0\u793a"),
            ("en", "x", False, "Tip"),
            ("en", "", True, "Tip"),
            ("zh_CN", "ENTERROOM://host/room", False, "\u63d0\u793a"),
            ("en", "xenterroom://host/room", True, "Tip"),
            ("en", "M" * 120000, False, "Tip"),
        ]
        for language, link, first_launch, title in cases:
            with self.subTest(language=language, link=link[:30], first_launch=first_launch):
                session = self.session(login_url="")
                env = {"LANGUAGE": language}
                if first_launch:
                    client = session.launch(link, env=env)
                else:
                    client = session.launch(env=env)
                    client.wait_windows(1)
                    self.forward(session, link)
                box = client.wait_title(title)
                # The port is served while the box waits.
                self.assertEqual(harness.port_request(session, client.pid, 2)[:2], (0, "0\n"))
                self.assertTrue(client.running())
                harness.activate_window(box)
                subprocess.run(["xdotool", "key", "--clearmodifiers", "Return"], check=True)
                self.assertEqual(client.wait_exit(), 0)
                # No tear-down ran.
                self.assertTrue(os.path.exists(harness.port_path(session, client.pid)))
                session.close()

    def refusing_bus(self, session):
        """A session bus on which the application may not own its name."""
        config = os.path.join(session.root, "refusing-bus.conf")
        with open(config, "w") as f:
            f.write(harness.BUS_CONFIG.replace('<allow own="*"/>', '<allow own="*"/><deny own="com.peliora.app"/>'))
        bus = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: (bus.terminate(), bus.wait(), bus.stdout.close()))
        return bus.stdout.readline().strip()

    def test_without_a_usable_session_bus_every_launch_runs_alone(self):
        for bus in ("none", "refusing"):
            with self.subTest(bus=bus):
                session = self.session(login_url="")
                address = (self.refusing_bus(session) if bus == "refusing"
                           else "unix:path=" + os.path.join(session.root, "no-bus"))
                env = {"DBUS_SESSION_BUS_ADDRESS": address}
                first = session.launch(env=env)
                first.wait_windows(1)
                second = session.launch(self.link("/room?id=5"), env=env)
                self.wait_request("/room?id=5" + SUFFIX)
                room = second.wait_title("Room")
                self.assertEqual(len(second.windows()), 1)
                self.assertTrue(first.running())
                self.assertEqual(len(first.windows()), 1)
                # Alone, it is still a whole application: Ctrl+Q quits it.
                harness.activate_window(room)
                subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+q"], check=True)
                self.assertEqual(second.wait_exit(), 0)
                self.assertNotIn("CRITICAL", second.stderr())
                session.close()

if __name__ == "__main__":
    unittest.main()
