"""Start-up, the browser window and its window list, the courseware server."""

import os
import stat
import subprocess
import time
import unittest

import harness

MAXIMIZED = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}

POPUP_PAGE = harness.REPORT_JS + """
<title>Opener</title>
<body style="margin:0;height:100vh" onclick="window.open('/popup', '_blank', 'width=300,height=200')">
click to open</body>
"""


class StartupTest(unittest.TestCase):
    def setUp(self):
        self.pages = harness.PageServer({
            "/index.html": "<title>Classroom Home</title><h1>home</h1>",
            "/opener": POPUP_PAGE,
            "/popup": "<title>Popup Page</title><p>popup</p>",
        })
        self.addCleanup(self.pages.close)

    def session(self, **kwargs):
        session = harness.Session(**kwargs)
        self.addCleanup(session.close)
        return session

    def test_window_opens_on_login_url_maximised_and_titled(self):
        session = self.session(login_url=self.pages.url("/index.html"))
        client = session.launch()
        window = client.wait_title("Classroom Home")
        harness.wait_until(lambda: MAXIMIZED <= harness.window_states(window), what="maximised window")
        self.assertEqual(len(client.windows()), 1)
        self.assertIn("/index.html", self.pages.requests)
        self.assertIn("en,en", client.stderr().splitlines())

    def test_empty_or_missing_login_url_opens_one_blank_window(self):
        for info_ini in ("[Info]\nlogin_url=\n", "[Info]\n", ""):
            with self.subTest(info_ini=info_ini):
                session = self.session(info_ini=info_ini)
                client = session.launch()
                windows = client.wait_windows(1)
                # Chromium titles an untitled window with its address; its
                # blank page is titled with the program's name instead.
                client.wait_title(harness.on_engine(webkit="", chromium="Veltrane"))
                time.sleep(0.5)
                self.assertEqual([window for window, _ in client.windows()], [window for window, _ in windows])
                self.assertEqual(self.pages.requests, [])
                session.close()

    def test_popup_is_a_second_maximised_window_and_the_last_close_ends(self):
        for close_opener_first in (False, True):
            with self.subTest(close_opener_first=close_opener_first):
                session = self.session(login_url=self.pages.url("/opener"))
                client = session.launch()
                opener = client.wait_title("Opener")
                subprocess.run(["xdotool", "windowactivate", "--sync", str(opener)], check=False)
                subprocess.run(["xdotool", "mousemove", "--window", str(opener), "200", "200", "click", "1"],
                               check=True)
                popup = client.wait_title("Popup Page")
                for window in (opener, popup):
                    harness.wait_until(lambda: MAXIMIZED <= harness.window_states(window),
                                       what="maximised window")
                first, second = (opener, popup) if close_opener_first else (popup, opener)
                harness.close_window(first)
                harness.wait_until(lambda: len(client.windows()) == 1, what="one window left")
                time.sleep(0.5)
                self.assertTrue(client.running())
                harness.close_window(second)
                self.assertEqual(client.wait_exit(), 0)
                session.close()

    def test_directories_are_private(self):
        session = self.session(login_url=self.pages.url("/index.html"))
        client = session.launch()
        client.wait_title("Classroom Home")
        for directory in (session.data_dir, session.courseware_dir):
            self.assertEqual(stat.S_IMODE(os.stat(directory).st_mode), 0o700, directory)
        self.assertTrue(os.path.isdir(os.path.join(session.data_dir, "local-storage")))

    def start_stale_server(self, session):
        stale = subprocess.Popen([os.path.join(session.bundle, "lib", harness.SERVER_NAME),
                                  "-port=:%d" % harness.free_port(), "-path=" + session.root + "/"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (stale.poll() is None and stale.kill(), stale.wait()))
        harness.wait_until(lambda: stale.pid in harness.user_processes_named(harness.SERVER_NAME),
                           what="stale server")
        return stale

    def test_stale_server_replaced_by_exactly_one_and_stopped_at_the_end(self):
        session = self.session(login_url=self.pages.url("/index.html"))
        stale = self.start_stale_server(session)
        client = session.launch()
        window = client.wait_title("Classroom Home")
        self.assertIsNotNone(stale.poll(), "the stale server still runs")
        servers = harness.user_processes_named(harness.SERVER_NAME)
        self.assertEqual(len(servers), 1)
        self.assertEqual(harness.cmdline_of(servers[0])[1:],
                         ["-port=:35217", "-path=" + session.courseware_dir])
        harness.close_window(window)
        self.assertEqual(client.wait_exit(), 0)
        self.assertEqual(harness.user_processes_named(harness.SERVER_NAME), [])

    def test_without_server_executable_none_is_started(self):
        session = self.session(login_url=self.pages.url("/index.html"), with_server=False)
        client = session.launch()
        window = client.wait_title("Classroom Home")
        self.assertEqual(harness.user_processes_named(harness.SERVER_NAME), [])
        harness.close_window(window)
        self.assertEqual(client.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
