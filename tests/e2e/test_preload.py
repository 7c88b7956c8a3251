"""Courseware preload: a page asks for an archive, the client downloads it once,
unpacks it into the courseware cache and the page loads it from the local
courseware server."""

import http.server
import io
import json
import os
import signal
import threading
import unittest
import zipfile

import harness

LOCAL = "http://127.0.0.1:%d/" % harness.COURSEWARE_PORT

# Records the page calls in order and runs the commands the test serves at
# /command/0, /command/1, ... one list after the other.
PAGE = harness.REPORT_JS + """
<title>Preload page</title>
<body>
<script>
let seq = 0;
function send(fields) { fields.seq = String(seq++); report(fields); }
function preloadProgress(current, total) {
  send({kind: 'progress', current: String(current), total: String(total), args: String(arguments.length)});
}
function preloadResult(code, text) { send({kind: 'result', code: String(code), text: String(text)}); }
window.addEventListener('message', (event) => send({kind: 'frame', text: String(event.data)}));
const ops = {
  preload: (c) => quor_window.preloadFile(c.url, c.file, c.folder),
  frame: (c) => { const f = document.createElement('iframe'); f.src = c.src; document.body.appendChild(f); },
  title: (c) => { document.title = c.title; },
};
async function follow() {
  for (let n = 0; ; ) {
    const answer = await fetch('/command/' + n, {cache: 'no-store'}).catch(() => null);
    if (answer && answer.ok) {
      for (const command of await answer.json()) ops[command.op](command);
      send({kind: 'done', n: String(n)});
      n++;
    } else {
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
  }
}
follow();
</script>
"""


def courseware_page(marker):
    """An index.html that tells the page holding it in a frame what it is."""
    return ("<p id=m>%s</p><script>parent.postMessage(document.getElementById('m').textContent, '*')</script>"
            % marker)


def make_zip(entries):
    """A zip of (name, data) pairs; names are written as they are."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in entries:
            archive.writestr(zipfile.ZipInfo(name, date_time=(2020, 1, 20, 0, 0, 0)), data)
    return buffer.getvalue()


def tree(root):
    """Every path below `root`, relative to it."""
    found = set()
    for directory, dirs, files in os.walk(root):
        for name in dirs + files:
            found.add(os.path.relpath(os.path.join(directory, name), root))
    return found


class HeldArchive:
    """Serves one archive, but holds every answer until release()."""

    def __init__(self, body):
        self.requested = threading.Event()
        self.released = threading.Event()
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                owner.requested.set()
                owner.released.wait(60)
                self.send_response(200)
                self.send_header("Content-Type", "application/zip")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = "http://127.0.0.1:%d/held.zip" % self.server.server_address[1]

    def close(self):
        self.released.set()
        self.server.shutdown()
        self.server.server_close()


class PreloadTest(unittest.TestCase):
    def setUp(self):
        self.pages = harness.PageServer({"/index.html": PAGE})
        self.addCleanup(self.pages.close)
        self.commands = 0

    def start(self, with_server=True):
        self.session = harness.Session(login_url=self.pages.url("/index.html"), with_server=with_server)
        self.addCleanup(self.session.close)
        self.client = self.session.launch()
        self.client.wait_title("Preload page")
        self.cache = self.session.courseware_dir

    def serve(self, path, entries):
        body = make_zip(entries)
        self.pages.pages[path] = (body, "application/zip")
        return self.pages.url(path), body

    def run_commands(self, *commands):
        n = self.commands
        self.commands += 1
        self.pages.pages["/command/%d" % n] = (json.dumps(list(commands)), "application/json")
        self.pages.wait_report(lambda r: r.get("kind") == "done" and r.get("n") == str(n))

    def preload(self, url, file, folder):
        return {"op": "preload", "url": url, "file": file, "folder": folder}

    def reports(self, kind):
        with self.pages.lock:
            found = [r for r in self.pages.reports if r.get("kind") == kind]
        return sorted(found, key=lambda r: int(r["seq"]))

    def wait_results(self, count, timeout=30):
        harness.wait_until(lambda: len(self.reports("result")) >= count, timeout, what="%d result(s)" % count)
        return [(r["code"], r["text"]) for r in self.reports("result")]

    def requests_for(self, path):
        with self.pages.lock:
            return self.pages.requests.count(path)

    def load_in_frame(self, address, marker):
        self.run_commands({"op": "frame", "src": address + "/index.html"})
        self.pages.wait_report(lambda r: r.get("kind") == "frame" and r.get("text") == marker)

    def read(self, relative):
        with open(os.path.join(self.cache, relative), "rb") as f:
            return f.read()

    def test_first_request_downloads_and_unpacks_then_the_next_is_answered_at_once(self):
        self.start()
        payload = os.urandom(3 * 1024 * 1024)
        url, body = self.serve("/lesson1.zip", [("index.html", courseware_page("lesson one")),
                                                ("media/clip.bin", payload)])
        self.run_commands(self.preload(url, "a.zip", "lesson1"))
        self.assertEqual(self.wait_results(1), [("200", LOCAL + "lesson1")])
        self.assertEqual(self.read("zip/lesson1/a.zip"), body)
        self.assertEqual(self.read("lesson1/media/clip.bin"), payload)
        self.load_in_frame(LOCAL + "lesson1", "lesson one")

        result_seq = int(self.reports("result")[0]["seq"])
        progress = self.reports("progress")
        self.assertTrue(progress)
        self.assertTrue(all(int(p["seq"]) < result_seq for p in progress))
        self.assertEqual({(p["total"], p["args"]) for p in progress}, {(str(len(body)), "2")})
        currents = [int(p["current"]) for p in progress]
        self.assertEqual(currents, sorted(set(currents)))
        self.assertEqual(currents[-1], len(body))

        self.run_commands(self.preload(url, "a.zip", "lesson1"))
        self.assertEqual(self.wait_results(2)[1], ("200", LOCAL + "lesson1"))
        self.assertEqual(self.requests_for("/lesson1.zip"), 1)
        self.assertEqual(len(self.reports("progress")), len(progress))

    def test_without_the_server_executable_nothing_is_downloaded(self):
        self.start(with_server=False)
        url, body = self.serve("/lesson1.zip", [("index.html", "x")])
        self.run_commands(self.preload(url, "a.zip", "lesson1"))
        self.assertEqual(self.wait_results(1), [("-1", "httpserver file not exist")])
        self.assertEqual(tree(self.cache), {"zip", "zip/lesson1"})
        # Even a stored archive is not offered without the server.
        with open(os.path.join(self.cache, "zip/lesson1/a.zip"), "wb") as f:
            f.write(body)
        self.run_commands(self.preload(url, "a.zip", "lesson1"))
        self.assertEqual(self.wait_results(2)[1], ("-1", "httpserver file not exist"))
        self.assertEqual(self.requests_for("/lesson1.zip"), 0)

    def test_names_that_leave_the_cache_are_refused_silently(self):
        self.start()
        refused = [("../x", "a.zip"), ("/abs", "a.zip"), ("lesson", "/a.zip"), ("a\\..\\x", "a.zip"),
                   ("lesson", "sub\\..\\..\\a.zip"), ("lesson/..", "a.zip")]
        urls = [self.serve("/refused%d.zip" % i, [("index.html", "refused")])[0] for i in range(len(refused))]
        sentinel, _ = self.serve("/ok.zip", [("index.html", "ok")])
        before = tree(self.session.data_dir)
        self.run_commands(*[self.preload(url, file, folder) for url, (folder, file) in zip(urls, refused)],
                          self.preload(sentinel, "a.zip", "ok"))
        self.assertEqual(self.wait_results(1), [("200", LOCAL + "ok")])
        added = {p for p in tree(self.session.data_dir) - before if not p.startswith("local-storage")}
        self.assertEqual(added, {"courseware/zip", "courseware/zip/ok", "courseware/zip/ok/a.zip",
                                 "courseware/ok", "courseware/ok/index.html"})
        self.assertEqual([self.requests_for("/refused%d.zip" % i) for i in range(len(refused))],
                         [0] * len(refused))
        self.assertEqual(len(self.wait_results(1)), 1)

    def test_folder_names_reach_the_page_unchanged_and_nest(self):
        self.start()
        # The last one makes a page call of more than 511 characters.
        for n, folder in enumerate(["it's", "a/b", "/".join(["long%d" % i + "x" * 200 for i in range(3)])]):
            with self.subTest(folder=folder):
                url, _ = self.serve("/folder%d.zip" % n, [("index.html", courseware_page("in " + folder))])
                self.run_commands(self.preload(url, "c.zip", folder))
                self.assertEqual(self.wait_results(n + 1)[n], ("200", LOCAL + folder))
                self.assertTrue(os.path.isfile(os.path.join(self.cache, "zip", folder, "c.zip")))
                self.load_in_frame(LOCAL + folder, "in " + folder)
        self.assertTrue(os.path.isdir(os.path.join(self.cache, "a")))

    def test_entries_that_climb_out_are_unpacked_inside_the_folder(self):
        self.start()
        outside = os.path.join(self.session.root, "abs-evil.txt")
        url, _ = self.serve("/climb.zip", [("index.html", "inside"), ("../evil1.txt", "evil"),
                                           ("../../evil2.txt", "evil"), ("sub/../../../evil3.txt", "evil"),
                                           (outside, "evil")])
        before = tree(self.session.root)
        self.run_commands(self.preload(url, "a.zip", "lesson"))
        self.assertEqual(self.wait_results(1), [("200", LOCAL + "lesson")])
        lesson = "home/.local/share/Peliora/courseware/lesson"
        added = {p for p in tree(self.session.root) - before
                 if not p.startswith(lesson + "/") and "local-storage" not in p and not p.startswith("home/.cache")}
        self.assertEqual(added, {lesson, "home/.local/share/Peliora/courseware/zip",
                                 "home/.local/share/Peliora/courseware/zip/lesson",
                                 "home/.local/share/Peliora/courseware/zip/lesson/a.zip"})
        self.assertFalse(os.path.exists(outside))
        self.assertEqual(self.read("lesson/index.html"), b"inside")

    def test_an_error_answer_is_reported_and_the_next_request_downloads_again(self):
        self.start()
        url = self.pages.url("/later.zip")  # not served yet: 404 with a text body
        self.run_commands(self.preload(url, "a.zip", "lesson"))
        self.assertEqual(self.wait_results(1), [("-1", LOCAL + "lesson")])
        self.assertFalse(os.path.exists(os.path.join(self.cache, "zip/lesson/a.zip")))
        _, body = self.serve("/later.zip", [("index.html", courseware_page("arrived"))])
        self.run_commands(self.preload(url, "a.zip", "lesson"))
        self.assertEqual(self.wait_results(2)[1], ("200", LOCAL + "lesson"))
        self.assertEqual(self.requests_for("/later.zip"), 2)
        self.assertEqual(self.read("zip/lesson/a.zip"), body)
        self.load_in_frame(LOCAL + "lesson", "arrived")

    def test_two_preloads_at_once_each_unpack_into_their_own_folder(self):
        self.start()
        held = HeldArchive(make_zip([("index.html", courseware_page("first")), ("first.txt", "1")]))
        self.addCleanup(held.close)
        second, _ = self.serve("/second.zip", [("index.html", courseware_page("second")), ("second.txt", "2")])
        self.run_commands(self.preload(held.url, "a.zip", "first"))
        self.assertTrue(held.requested.wait(20))
        self.run_commands(self.preload(second, "a.zip", "second"))
        self.assertEqual(self.wait_results(1), [("200", LOCAL + "second")])
        held.released.set()
        self.assertEqual(self.wait_results(2)[1], ("200", LOCAL + "first"))
        self.assertEqual(tree(os.path.join(self.cache, "first")), {"index.html", "first.txt"})
        self.assertEqual(tree(os.path.join(self.cache, "second")), {"index.html", "second.txt"})
        self.load_in_frame(LOCAL + "first", "first")

    def test_the_window_goes_on_while_an_archive_is_unpacked(self):
        self.start()
        many = [("index.html", courseware_page("slow"))] + [("f/%05d.txt" % i, os.urandom(256))
                                                             for i in range(8000)]
        slow, _ = self.serve("/slow.zip", many)
        other, _ = self.serve("/other.zip", [("index.html", "other")])
        self.run_commands(self.preload(slow, "a.zip", "slow"))
        target = os.path.join(self.cache, "slow")

        def unzip_of_slow():
            for pid in harness.user_processes_named("unzip"):
                try:
                    if target in harness.cmdline_of(pid):
                        return pid
                except OSError:
                    pass
            return None

        unzip = harness.wait_until(unzip_of_slow, timeout=30, interval=0.002, what="unzip of the slow archive")
        os.kill(unzip, signal.SIGSTOP)
        self.addCleanup(lambda: harness.user_processes_named("unzip") and os.kill(unzip, signal.SIGCONT))
        try:
            # The same archive while it is unpacked is not yet there: it is
            # fetched again rather than announced early.
            self.run_commands(self.preload(other, "a.zip", "other"), self.preload(slow, "a.zip", "slow"),
                              {"op": "title", "title": "still responsive"})
            self.client.wait_title("still responsive")
            harness.wait_until(lambda: self.requests_for("/other.zip") == 1 and self.requests_for("/slow.zip") == 2,
                               what="both downloads started")
            self.assertEqual(self.reports("result"), [])
        finally:
            os.kill(unzip, signal.SIGCONT)
        results = self.wait_results(3)
        self.assertEqual(results[0], ("200", LOCAL + "slow"))
        self.assertEqual(sorted(results[1:]), [("200", LOCAL + "other"), ("200", LOCAL + "slow")])
        self.assertEqual(len(tree(os.path.join(self.cache, "slow", "f"))), 8000)


if __name__ == "__main__":
    unittest.main()
