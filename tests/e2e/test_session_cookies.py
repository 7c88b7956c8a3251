"""Session cookies (no expiry) outlive a restart: kept in a file of their
own under local-storage/, restored before the first page loads; a file that
cannot be read is logged and start-up goes on."""

import itertools
import json
import os
import signal
import stat
import unittest

import harness

# A value with what a cookie may carry and a file format has to escape.
SESSION_VALUE = "s3ss'io\\n\"%20 x"
PERSISTENT_VALUE = "rememb3r"

LOGIN_PAGE = harness.REPORT_JS + """
<title>Login</title>
<script>
if (location.search.startsWith('?script')) document.cookie = 'login=' + %s + '; path=/';
report({page: location.search, set: document.cookie});
</script>
"""

CHECK_PAGE = "<title>Check</title><script>report({page: location.search, seen: document.cookie});</script>"


def cookies_in(header):
    """The name=value pairs of a Cookie header or of document.cookie."""
    return [pair.strip() for pair in header.split(";") if pair.strip()]


def session_cookie_file(session):
    """Each engine's own file: WebKitGTK's beside its store, Chromium's in its profile."""
    return os.path.join(session.data_dir, "local-storage",
                        harness.on_engine(webkit="session-cookies", chromium="chromium/session-cookies.json"))


def text_of(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


class SessionCookieTest(unittest.TestCase):
    def setUp(self):
        self.check_cookies = []  # the Cookie header of each request for /check
        self.visits = itertools.count()
        self.pages = harness.PageServer({"/login": self.serve_login, "/check": self.serve_check})
        self.addCleanup(self.pages.close)

    def session(self, **kwargs):
        session = harness.Session(**kwargs)
        self.addCleanup(session.close)
        return session

    def serve_login(self, handler):
        body = (LOGIN_PAGE % json.dumps(SESSION_VALUE)).encode()
        handler.send_response(200)
        handler.send_header("Content-Type", "text/html; charset=utf-8")
        handler.send_header("Content-Length", str(len(body)))
        if "?header" in handler.path:
            handler.send_header("Set-Cookie", 'login="%s"; Path=/; HttpOnly' % SESSION_VALUE.replace('"', ""))
        handler.send_header("Set-Cookie", "remember=%s; Path=/; Max-Age=86400" % PERSISTENT_VALUE)
        handler.end_headers()
        handler.wfile.write(body)

    def serve_check(self, handler):
        with self.pages.lock:
            self.check_cookies.append(handler.headers.get("Cookie", ""))
        body = (harness.REPORT_JS + CHECK_PAGE).encode()
        handler.send_response(200)
        handler.send_header("Content-Type", "text/html; charset=utf-8")
        handler.send_header("Content-Length", str(len(body)))
        handler.end_headers()
        handler.wfile.write(body)

    def log_in(self, session, how):
        """Runs a client whose page gets a session and a persistent cookie,
        the session one set `how` (header or script)."""
        query = "?%s&visit=%d" % (how, next(self.visits))
        session.write_info_ini("[Info]\nlogin_url=%s\n" % self.pages.url("/login" + query))
        client = session.launch()
        client.wait_title("Login")
        self.pages.wait_report(lambda r: r.get("page") == query and "remember=" in r["set"])
        return client

    def first_check(self, session):
        """(client, the Cookie header of its first page load, the cookies its
        script sees) of a new client."""
        query = "?visit=%d" % next(self.visits)
        session.write_info_ini("[Info]\nlogin_url=%s\n" % self.pages.url("/check" + query))
        count = len(self.check_cookies)
        client = session.launch()
        seen = self.pages.wait_report(lambda r: r.get("page") == query)["seen"]
        return client, self.check_cookies[count], seen

    def test_a_session_cookie_is_sent_after_a_restart(self):
        from_header = 'login="%s"' % SESSION_VALUE.replace('"', "")
        from_script = "login=" + SESSION_VALUE
        cases = [
            # (how the page sets it, how the client ends, the cookie then
            # sent, whether the page's script sees it: HttpOnly stays)
            ("header", "closed", from_header, False),
            ("script", "closed", from_script, True),
            # Killed, the client leaves what it wrote when the cookie changed.
            ("script", "killed", from_script, True),
        ]
        for how, end, expected, visible in cases:
            with self.subTest(how=how, end=end):
                session = self.session()
                client = self.log_in(session, how)
                path = session_cookie_file(session)
                if end == "killed":
                    harness.wait_until(lambda: "login" in text_of(path), what="the session cookie file")
                    client.proc.send_signal(signal.SIGKILL)
                    client.wait_exit()
                else:
                    client.terminate()
                    self.assertEqual(client.proc.returncode, 0)

                second, sent, seen = self.first_check(session)
                self.assertIn(expected, cookies_in(sent))
                # Chromium writes its persistent cookies out every 30 s: one
                # set just before the client was killed is lost with it.
                if not (end == "killed" and harness.ENGINE == "chromium"):
                    self.assertIn("remember=" + PERSISTENT_VALUE, cookies_in(sent))
                self.assertEqual(expected in cookies_in(seen), visible, seen)
                second.terminate()
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
                self.assertNotIn(PERSISTENT_VALUE, text_of(path), "a persistent cookie is in the session file")

    def test_an_unusable_cookie_file_is_logged_and_start_up_goes_on(self):
        cases = [
            ("binary", b"\x00\xff\xfe login \x01\x02"),
            ("truncated", b"[('login', 'x', '127.0.0.1', '/', false, true, 'Lax')"),
            ("another shape", b"{'login': 'x'}"),
            ("a directory", None),
        ]
        for name, contents in cases:
            with self.subTest(name):
                session = self.session()
                path = session_cookie_file(session)
                os.makedirs(os.path.dirname(path))
                if contents is None:
                    os.mkdir(path)
                else:
                    with open(path, "wb") as f:
                        f.write(contents)
                session.hand_over(session.data_dir)

                client, sent, _ = self.first_check(session)
                self.assertNotIn("login=", sent)
                self.assertTrue([line for line in client.stderr().splitlines() if path in line],
                                client.stderr())
                client.terminate()
                self.assertEqual(client.proc.returncode, 0)
                if contents is None:
                    continue
                # The next change replaces the unusable file.
                self.log_in(session, "script").terminate()
                second, sent, _ = self.first_check(session)
                self.assertIn("login=" + SESSION_VALUE, cookies_in(sent))
                second.terminate()


if __name__ == "__main__":
    unittest.main()
