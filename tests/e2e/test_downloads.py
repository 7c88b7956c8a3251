"""Downloads a page starts: cancelled and logged, nothing saved or
replaced in the user's home."""

import base64
import hashlib
import os
import unittest

import harness

NAME = "thesis.odt"
THESIS = b"the user's own thesis, not to be touched\n"
# What a download would save: the marker is looked for in every file.
MARKER = b"VELTRANE-DOWNLOAD-PAYLOAD"
PAYLOAD = MARKER + b"\x00\x01" * 32

# Every case page reports that it runs, again and again, with an id of its
# own load: a page that went on running was not replaced by the download.
ALIVE_JS = """
<script>
const load = Math.random().toString(36).slice(2);
setInterval(() => report({alive: load}), 100);
</script>
"""

DATA_ADDRESS = "data:application/octet-stream;base64," + base64.b64encode(PAYLOAD).decode()

# name: (markup that starts the download without a click, the address the
# client logs as it cancels it: a path of the page server, a whole address,
# BLOB for the one the page makes, or None where the engine starts no
# download at all: WebKitGTK neither shows nor saves a type it does not know,
# Chromium downloads it)
BLOB = "blob"
CASES = {
    "attachment": ("<script>location.href = '/attachment/%s';</script>" % NAME, "/attachment/" + NAME),
    "download attribute": ("<script>const a = document.createElement('a'); a.href = '/plain/%s';"
                           " a.download = '%s'; document.body.append(a); a.click();</script>" % (NAME, NAME),
                           "/plain/" + NAME),
    "unknown type": ("<script>location.href = '/unknown/%s';</script>" % NAME,
                     harness.on_engine(webkit=None, chromium="/unknown/" + NAME)),
    "hidden frame": ("<iframe style='display:none' src='/attachment/%s?frame'></iframe>" % NAME,
                     "/attachment/%s?frame" % NAME),
    "data address": ("<script>const a = document.createElement('a'); a.href = '%s'; a.download = '%s';"
                     " document.body.append(a); a.click();</script>" % (DATA_ADDRESS, NAME), DATA_ADDRESS),
    "clicked link": ("<a id='link' href='/attachment/%s?link'>thesis</a>"
                     "<script>document.getElementById('link').click();</script>" % NAME,
                     "/attachment/%s?link" % NAME),
    "blob address": ("<script>const a = document.createElement('a');"
                     " a.href = URL.createObjectURL(new Blob(['%s'], {type: 'application/octet-stream'}));"
                     " a.download = '%s'; report({blob: a.href}); document.body.append(a); a.click();</script>"
                     % (MARKER.decode(), NAME), BLOB),
}


def case_path(name):
    return "/case/" + name.replace(" ", "-")


def serve(body, headers):
    def answer(handler):
        handler.send_response(200)
        for name, value in headers.items():
            handler.send_header(name, value)
        handler.send_header("Content-Length", str(len(body)))
        handler.send_header("Cache-Control", "no-store")
        handler.end_headers()
        handler.wfile.write(body)
    return answer


def tree(root, skip=()):
    """{path below root: sha256 of a file's content, or "dir"}, leaving out
    the directories in `skip`."""
    found = {}
    for directory, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if os.path.join(directory, d) not in skip]
        for name in dirs:
            found[os.path.relpath(os.path.join(directory, name), root)] = "dir"
        for name in files:
            path = os.path.join(directory, name)
            try:
                with open(path, "rb") as f:
                    found[os.path.relpath(path, root)] = hashlib.sha256(f.read()).hexdigest()
            except OSError:
                found[os.path.relpath(path, root)] = "unreadable"
    return found


def files_holding(root, needle):
    holding = []
    for directory, _, files in os.walk(root):
        for name in files:
            path = os.path.join(directory, name)
            try:
                with open(path, "rb") as f:
                    if needle in f.read():
                        holding.append(path)
            except OSError:
                pass
    return holding


class DownloadTest(unittest.TestCase):
    def setUp(self):
        pages = {
            "/attachment/" + NAME: serve(PAYLOAD, {"Content-Type": "application/vnd.oasis.opendocument.text",
                                                    "Content-Disposition": 'attachment; filename="%s"' % NAME}),
            "/plain/" + NAME: serve(PAYLOAD, {"Content-Type": "text/plain"}),
            "/unknown/" + NAME: serve(PAYLOAD, {"Content-Type": "application/x-veltrane-lesson"}),
        }
        for name, (markup, _) in CASES.items():
            pages[case_path(name)] = harness.REPORT_JS + "<title>Downloader</title><body>" + ALIVE_JS + markup
        self.pages = harness.PageServer(pages)
        self.addCleanup(self.pages.close)

    def test_no_download_reaches_the_home(self):
        for name, (_, address) in CASES.items():
            with self.subTest(case=name):
                with self.pages.lock:
                    self.pages.reports.clear()
                session = harness.Session(login_url=self.pages.url(case_path(name)), as_user="nobody")
                self.addCleanup(session.close)
                try:
                    self.check_nothing_saved(session, address)
                finally:
                    session.close()

    def check_nothing_saved(self, session, address):
        thesis = os.path.join(session.home, NAME)
        with open(thesis, "wb") as f:
            f.write(THESIS)
        os.makedirs(session.data_home)
        session.hand_over(session.home)
        # The client's own data and the engine's caches change as it runs;
        # a download would land anywhere else.
        own = (session.data_dir, os.path.join(session.home, ".cache"))
        before = tree(session.home, own)

        client = session.launch()
        if address is None:
            logged = None
            harness.wait_until(lambda: "/unknown/" + NAME in self.pages.requests or
                               tree(session.home, own) != before, what="the page to load the file")
        else:
            if address == BLOB:
                address = self.pages.wait_report(lambda r: "blob" in r)["blob"]
            elif address.startswith("/"):
                address = self.pages.url(address)
            logged = "download cancelled: " + address
            harness.wait_until(lambda: logged in client.stderr().splitlines() or tree(session.home, own) != before,
                               what="the download to be cancelled, or a file to change")
        self.assertEqual(tree(session.home, own), before, "the home changed")
        # The same page load goes on running: nothing replaced it, and
        # nothing is written later.
        load = self.pages.wait_report(lambda r: "alive" in r)["alive"]
        seen = len(self.pages.reports)
        harness.wait_until(lambda: len(self.pages.reports) >= seen + 3, what="the page still running")
        self.assertEqual({r["alive"] for r in self.pages.reports if "alive" in r}, {load})
        self.assertEqual(tree(session.home, own), before, "the home changed")
        self.assertEqual(files_holding(session.home, MARKER), [])
        with open(thesis, "rb") as f:
            self.assertEqual(f.read(), THESIS)
        cancelled = [line for line in client.stderr().splitlines() if line.startswith("download cancelled: ")]
        self.assertEqual(cancelled, [logged] if logged else [])
        self.assertEqual([t for _, t in client.windows()], ["Downloader"])


if __name__ == "__main__":
    unittest.main()
