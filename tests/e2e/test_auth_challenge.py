"""HTTP authentication challenges: declined without a dialog, the server's
answer shown."""

import unittest

import harness

REFUSAL_TITLE = "Sign-in required"
REFUSAL_BODY = harness.REPORT_JS + """
<title>%s</title>
<p>This classroom needs a sign-in.</p>
<script>report({shown: location.pathname});</script>
""" % REFUSAL_TITLE

CHALLENGES = {
    "basic": 'Basic realm="Classroom"',
    "digest": 'Digest realm="Classroom", qop="auth", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", '
              'opaque="5ccc069c403ebaf9f0171e9517f40e41"',
}

FETCH_PAGE = harness.REPORT_JS + """
<title>Fetcher</title>
<script>
fetch('/protected/basic', {cache: 'no-store'})
  .then(async answer => report({status: answer.status, text: await answer.text()}))
  .catch(error => report({status: 'failed', text: String(error)}));
</script>
"""

FRAME_PAGE = harness.REPORT_JS + """
<title>Framer</title>
<iframe src="/protected/basic"></iframe>
"""


class AuthChallengeTest(unittest.TestCase):
    def setUp(self):
        self.authorizations = []  # the Authorization header of each protected request
        pages = {"/fetcher": FETCH_PAGE, "/framer": FRAME_PAGE}
        for name, challenge in CHALLENGES.items():
            pages["/protected/" + name] = self.refuse(challenge)
        self.pages = harness.PageServer(pages)
        self.addCleanup(self.pages.close)

    def refuse(self, challenge):
        def answer(handler):
            self.authorizations.append(handler.headers.get("Authorization"))
            body = REFUSAL_BODY.encode()
            handler.send_response(401)
            handler.send_header("WWW-Authenticate", challenge)
            handler.send_header("Content-Type", "text/html; charset=utf-8")
            handler.send_header("Content-Length", str(len(body)))
            handler.send_header("Cache-Control", "no-store")
            handler.end_headers()
            handler.wfile.write(body)
        return answer

    def open_page(self, path, title):
        """A client on `path`, once its window is titled `title`; the page
        server's records start afresh."""
        self.authorizations.clear()
        with self.pages.lock:
            self.pages.reports.clear()
        session = harness.Session(login_url=self.pages.url(path))
        self.addCleanup(session.close)
        client = session.launch()
        client.wait_title(title)
        return session, client

    def assert_declined_once(self, client):
        self.assertEqual(self.authorizations, [None])
        # No dialog of any kind: the client's one window, and it shows a page.
        self.assertEqual(len(client.windows()), 1, client.windows())

    def test_a_challenged_page_shows_the_servers_answer(self):
        for name in CHALLENGES:
            with self.subTest(challenge=name):
                session, client = self.open_page("/protected/" + name, REFUSAL_TITLE)
                self.pages.wait_report(lambda r: r.get("shown") == "/protected/" + name)
                self.assert_declined_once(client)
                session.close()

    def test_a_challenged_request_of_a_page_gets_the_servers_answer(self):
        cases = [
            ("fetch", "/fetcher", "Fetcher", lambda r: r.get("status") == "401" and REFUSAL_TITLE in r["text"]),
            ("frame", "/framer", "Framer", lambda r: r.get("shown") == "/protected/basic"),
        ]
        for name, path, title, answered in cases:
            with self.subTest(request=name):
                session, client = self.open_page(path, title)
                report = self.pages.wait_report(lambda r: "status" in r or "shown" in r)
                self.assertTrue(answered(report), report)
                self.assert_declined_once(client)
                session.close()


if __name__ == "__main__":
    unittest.main()
