"""Courseware preload: a page asks for an archive, the client downloads it once,
unpacks it into the courseware cache and the page loads it from the local
courseware server.

Also the fixture of the other preload tests (test_preload_*.py): the page,
archives written exactly as a test says, and servers that misbehave."""

import functools
import json
import os
import stat
import struct
import threading
import time
import unittest
import urllib.error
import urllib.request
import zlib

import harness

LOCAL = "http://127.0.0.1:%d/" % harness.COURSEWARE_PORT
ZIP = "application/zip"
# The folder of the archive PreloadClient.settle() asks for.
SETTLE_FOLDER = "settle"

# Runs, one list after the other, the commands the test serves at PREFIX0,
# PREFIX1, ... with the page's `ops`, and reports each list as done.
FOLLOW_JS = """
async function follow(prefix) {
  for (let n = 0; ; ) {
    const answer = await fetch(prefix + n, {cache: 'no-store'}).catch(() => null);
    if (answer && answer.ok) {
      for (const command of await answer.json()) ops[command.op](command);
      send({kind: 'done', n: String(n)});
      n++;
    } else {
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
  }
}
"""

# Records the page calls in order and runs the commands the test serves at
# /command/0, /command/1, ... one list after the other. `pace` makes every
# progress call take that many milliseconds, as a busy page would.
PAGE = harness.REPORT_JS + """
<title>Preload page</title>
<body>
<script>
let seq = 0;
let progressMs = 0;
function send(fields) { fields.seq = String(seq++); report(fields); }
function preloadProgress(current, total) {
  send({kind: 'progress', current: String(current), total: String(total), args: String(arguments.length)});
  for (const end = Date.now() + progressMs; Date.now() < end; ) {}
}
function preloadResult(code, text) { send({kind: 'result', code: String(code), text: String(text)}); }
window.addEventListener('message', (event) => send({kind: 'frame', text: String(event.data)}));
const ops = {
  preload: (c) => quor_window.preloadFile(c.url, c.file, c.folder),
  frame: (c) => { const f = document.createElement('iframe'); f.src = c.src; document.body.appendChild(f); },
  title: (c) => { document.title = c.title; },
  pace: (c) => { progressMs = c.ms; },
};
""" + FOLLOW_JS + """
follow('/command/');
</script>
"""


def courseware_page(marker):
    """An index.html that tells the page holding it in a frame what it is."""
    return ("<p id=m>%s</p><script>parent.postMessage(document.getElementById('m').textContent, '*')</script>"
            % marker)


# --- archives ------------------------------------------------------------------

class Entry:
    """One zip entry. `mode` is the Unix mode with its type bits, kept in the
    high 16 bits of the external attributes as Unix zip programs write it;
    `declared` replaces the uncompressed size both headers announce."""

    def __init__(self, name, data=b"", mode=None, time=(2020, 1, 20, 0, 0, 0), declared=None, system=3):
        self.name = name
        self.data = data.encode() if isinstance(data, str) else data
        self.mode = mode if mode is not None else (0o40755 if name.endswith("/") else 0o100644)
        self.time = time
        self.declared = declared
        self.system = system  # 3: made on Unix, 0: on MS-DOS or Windows


def make_zip(entries):
    """A zip of Entry objects or (name, data) pairs, written field by field so
    that names, modes and sizes are exactly what the test says."""
    body = bytearray()
    central = bytearray()
    entries = [e if isinstance(e, Entry) else Entry(*e) for e in entries]
    for entry in entries:
        packer = zlib.compressobj(6, zlib.DEFLATED, -15)
        packed = packer.compress(entry.data) + packer.flush()
        size = len(entry.data) if entry.declared is None else entry.declared
        wide = size >= 0xFFFFFFFF
        # Zip64: both sizes move to the extra field.
        extra = struct.pack("<HHQQ", 1, 16, size, len(packed)) if wide else b""
        sizes = (0xFFFFFFFF, 0xFFFFFFFF) if wide else (len(packed), size)
        year, month, day, hour, minute, second = entry.time
        when = (hour << 11 | minute << 5 | second // 2, (year - 1980) << 9 | month << 5 | day)
        name = entry.name.encode()
        version = 45 if wide else 20
        common = (version, 0x800, 8) + when + (zlib.crc32(entry.data),) + sizes + (len(name), len(extra))
        offset = len(body)
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, *common) + name + extra + packed
        attributes = entry.mode << 16 | (0x10 if stat.S_ISDIR(entry.mode) else 0)
        central += struct.pack("<IH", 0x02014B50, entry.system << 8 | version)
        central += struct.pack("<HHHHHIIIHH", *common) + struct.pack("<HHHII", 0, 0, 0, attributes, offset)
        central += name + extra
    start = len(body)
    body += central
    body += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), start, 0)
    return bytes(body)


MANY_ENTRIES = 50000


@functools.cache
def many_entries_zip():
    """A courseware of 50,000 tiny files: index.html and f/<n>/<nnnnn>.txt."""
    return make_zip([("index.html", courseware_page("many"))] +
                    [("f/%02d/%05d.txt" % (n // 1000, n), b"%d" % n) for n in range(MANY_ENTRIES)])


def many_entries_ok(folder):
    """Whether `folder` holds every file of many_entries_zip() with its content."""
    for n in range(MANY_ENTRIES):
        try:
            with open(os.path.join(folder, "f/%02d/%05d.txt" % (n // 1000, n)), "rb") as f:
                if f.read() != b"%d" % n:
                    return False
        except OSError:
            return False
    return True


def tree(root):
    """Every path below `root`, relative to it."""
    found = set()
    for directory, dirs, files in os.walk(root):
        for name in dirs + files:
            found.add(os.path.relpath(os.path.join(directory, name), root))
    return found


# --- answers that misbehave ------------------------------------------------------
# Each is a page of harness.PageServer: called with the request handler.

def cut_halfway(body):
    """Announces all of `body`, sends half of it and closes the connection."""
    def page(handler):
        harness.respond(handler, 200, len(body), ZIP)
        handler.wfile.write(body[:len(body) // 2])
        handler.wfile.flush()
        handler.close_connection = True
    return page


class Held:
    """Holds every answer until release(), which a stalling server never
    calls: sends the headers and `sent` bytes of the archive `body` at once
    and the rest after release, in `chunks` pieces `pause` seconds apart;
    or, given a `page`, sends nothing before release and then that page's
    answer."""

    def __init__(self, body, page=None, sent=0, chunks=1, pause=0.0):
        self.requested = threading.Event()
        self.released = threading.Event()
        self.finished = threading.Event()
        self.body = body
        self.page = page
        self.sent = sent
        self.chunks = chunks
        self.pause = pause

    def __call__(self, handler):
        self.requested.set()
        try:
            if self.page is None:
                harness.respond(handler, 200, len(self.body), ZIP)
                handler.wfile.write(self.body[:self.sent])
                handler.wfile.flush()
            self.released.wait(120)
            if self.page is not None:
                self.page(handler)
                return
            rest = self.body[self.sent:]
            step = -(-len(rest) // self.chunks)
            for start in range(0, len(rest), step):
                handler.wfile.write(rest[start:start + step])
                handler.wfile.flush()
                time.sleep(self.pause)
        except OSError:
            pass  # the client went away
        finally:
            self.finished.set()

    def release(self):
        self.released.set()

    close = release


# --- the client -------------------------------------------------------------------

class PreloadClient:
    """A client showing the preload page, the page server behind it (which
    serves the archives too) and what the page was told."""

    def __init__(self, as_user=None, with_server=True, env=None):
        self.pages = harness.PageServer({"/index.html": PAGE})
        self.env = env
        self.closers = []
        self.settling = None  # the address of an archive answered at once
        self.session = None
        try:
            self.session = harness.Session(login_url=self.pages.url("/index.html"), with_server=with_server,
                                           as_user=as_user)
            self.cache = self.session.courseware_dir
            self.launch()
        except BaseException:
            self.close()
            raise

    def launch(self):
        self.commands = 0
        self.client = self.session.launch(env=self.env)
        self.client.wait_title("Preload page")

    def stop(self, how=None):
        """Ends the client with signal `how` (None: waits for it to end). The
        next launch() starts the page from its first command, with no
        reports."""
        if how is not None:
            self.client.proc.send_signal(how)
        self.client.wait_exit(30)
        with self.pages.lock:
            for path in [p for p in self.pages.pages if p.startswith("/command/")]:
                del self.pages.pages[path]
            self.pages.reports.clear()
            self.pages.arrivals.clear()

    def close(self):
        try:
            for close in self.closers:
                close()
            if self.session:
                self.session.close()
        finally:
            self.pages.close()

    # what it is asked

    def serve(self, path, archive):
        """Serves `archive` at `path`: its address. An archive is a list of
        entries, a zip body, or any page harness.PageServer takes."""
        if isinstance(archive, list):
            archive = make_zip(archive)
        if isinstance(archive, bytes):
            archive = (archive, ZIP)
        else:
            self.closers.append(getattr(archive, "close", lambda: None))
        self.pages.pages[path] = archive
        return self.pages.url(path)

    def run_commands(self, *commands):
        n = self.commands
        self.commands += 1
        self.pages.pages["/command/%d" % n] = (json.dumps(list(commands)), "application/json")
        self.pages.wait_report(lambda r: r.get("kind") == "done" and r.get("n") == str(n))

    @staticmethod
    def preload(url, file, folder):
        return {"op": "preload", "url": url, "file": file, "folder": folder}

    def request(self, url, file, folder):
        self.run_commands(self.preload(url, file, folder))

    # what the page was told

    def reports(self, kind):
        with self.pages.lock:
            found = [r for r in self.pages.reports if r.get("kind") == kind]
        return sorted(found, key=lambda r: int(r["seq"]))

    def results(self):
        return [(r["code"], r["text"]) for r in self.reports("result")]

    def wait_results(self, count, timeout=30):
        harness.wait_until(lambda: len(self.reports("result")) >= count, timeout, what="%d result(s)" % count)
        return self.results()

    def answers(self, folder):
        """The codes the page was given for `folder`, in order."""
        return [code for code, text in self.results() if text == LOCAL + folder]

    def wait_answers(self, folders, count=1, timeout=30):
        """{folder: codes} once every folder has `count` answers or, at the
        latest, after `timeout` seconds."""
        try:
            harness.wait_until(lambda: all(len(self.answers(f)) >= count for f in folders), timeout, what="answers")
        except AssertionError:
            pass
        return {f: self.answers(f) for f in folders}

    def settle(self):
        """Waits until the page has seen every answer sent so far: the page
        calls keep their order, and once stored the settling archive is
        answered at once."""
        if self.settling is None:
            self.settling = self.serve("/settle.zip", [("index.html", "settled")])
        before = len(self.answers(SETTLE_FOLDER))
        self.request(self.settling, "a.zip", SETTLE_FOLDER)
        harness.wait_until(lambda: len(self.answers(SETTLE_FOLDER)) > before, what="the settling answer")

    def requests_for(self, path):
        with self.pages.lock:
            return self.pages.requests.count(path)

    # what is on disk and served

    def path(self, relative):
        return os.path.join(self.cache, relative)

    def read(self, relative):
        with open(self.path(relative), "rb") as f:
            return f.read()

    def archive_files(self, folder):
        """What the archive folder zip/<folder> holds, hidden names too."""
        try:
            return sorted(os.listdir(self.path(os.path.join("zip", folder))))
        except FileNotFoundError:
            return []

    @staticmethod
    def served(folder, relative):
        """(status, body) of courseware/<folder>/<relative> on the local server."""
        try:
            with urllib.request.urlopen(LOCAL + folder + "/" + relative, timeout=10) as answer:
                return answer.status, answer.read()
        except urllib.error.HTTPError as error:
            return error.code, error.read()

    def load_in_frame(self, address, marker):
        self.run_commands({"op": "frame", "src": address + "/index.html"})
        self.pages.wait_report(lambda r: r.get("kind") == "frame" and r.get("text") == marker)


class PreloadTestCase(unittest.TestCase):
    """Each test starts a client of its own with start()."""

    def start(self, **options):
        self.client = PreloadClient(**options)
        self.addCleanup(self.client.close)
        return self.client


class SharedClientTestCase(unittest.TestCase):
    """The tests of a class share one client; each uses folders of its own."""

    client_options = {}

    @classmethod
    def setUpClass(cls):
        cls.client = PreloadClient(**cls.client_options)

    @classmethod
    def tearDownClass(cls):
        cls.client.close()


# --- the tests --------------------------------------------------------------------

class PreloadTest(PreloadTestCase):
    def test_first_request_downloads_and_unpacks_then_the_next_is_answered_at_once(self):
        c = self.start()
        payload = os.urandom(3 * 1024 * 1024)
        body = make_zip([("index.html", courseware_page("lesson one")), ("media/clip.bin", payload)])
        url = c.serve("/lesson1.zip", body)
        # A busy page: each progress call keeps it 20 ms.
        c.run_commands({"op": "pace", "ms": 20}, c.preload(url, "a.zip", "lesson1"))
        self.assertEqual(c.wait_results(1), [("200", LOCAL + "lesson1")])
        self.assertEqual(c.read("zip/lesson1/a.zip"), body)
        self.assertEqual(c.read("lesson1/media/clip.bin"), payload)
        self.assertEqual(c.archive_files("lesson1"), ["a.zip"])
        c.load_in_frame(LOCAL + "lesson1", "lesson one")

        result_seq = int(c.reports("result")[0]["seq"])
        progress = c.reports("progress")
        self.assertTrue(progress)
        self.assertTrue(all(int(p["seq"]) < result_seq for p in progress))
        self.assertEqual({(p["total"], p["args"]) for p in progress}, {(str(len(body)), "2")})
        currents = [int(p["current"]) for p in progress]
        self.assertEqual(currents, sorted(set(currents)))
        self.assertEqual(currents[-1], len(body))
        # Calls that wait for the page are replaced by newer ones: far fewer
        # than the download's 16 KiB pieces.
        self.assertLess(len(progress), len(body) // (64 * 1024))

        c.request(url, "a.zip", "lesson1")
        self.assertEqual(c.wait_results(2)[1], ("200", LOCAL + "lesson1"))
        self.assertEqual(c.requests_for("/lesson1.zip"), 1)
        self.assertEqual(len(c.reports("progress")), len(progress))

    def test_without_the_server_executable_nothing_is_downloaded(self):
        c = self.start(with_server=False)
        body = make_zip([("index.html", "x")])
        url = c.serve("/lesson1.zip", body)
        c.request(url, "a.zip", "lesson1")
        self.assertEqual(c.wait_results(1), [("-1", "httpserver file not exist")])
        self.assertEqual(tree(c.cache), {"zip", "zip/lesson1"})
        # Even a stored archive is not offered without the server.
        with open(c.path("zip/lesson1/a.zip"), "wb") as f:
            f.write(body)
        c.request(url, "a.zip", "lesson1")
        self.assertEqual(c.wait_results(2)[1], ("-1", "httpserver file not exist"))
        self.assertEqual(c.requests_for("/lesson1.zip"), 0)

    def test_names_that_leave_the_cache_are_refused_silently(self):
        c = self.start()
        refused = [("../x", "a.zip"), ("/abs", "a.zip"), ("lesson", "/a.zip"), ("a\\..\\x", "a.zip"),
                   ("lesson", "sub\\..\\..\\a.zip"), ("lesson/..", "a.zip")]
        urls = [c.serve("/refused%d.zip" % i, [("index.html", "refused")]) for i in range(len(refused))]
        sentinel = c.serve("/ok.zip", [("index.html", "ok")])
        before = tree(c.session.data_dir)
        c.run_commands(*[c.preload(url, file, folder) for url, (folder, file) in zip(urls, refused)],
                       c.preload(sentinel, "a.zip", "ok"))
        self.assertEqual(c.wait_results(1), [("200", LOCAL + "ok")])
        added = {p for p in tree(c.session.data_dir) - before if not p.startswith("local-storage")}
        self.assertEqual(added, {"courseware/zip", "courseware/zip/ok", "courseware/zip/ok/a.zip",
                                 "courseware/ok", "courseware/ok/index.html"})
        self.assertEqual([c.requests_for("/refused%d.zip" % i) for i in range(len(refused))],
                         [0] * len(refused))
        self.assertEqual(len(c.wait_results(1)), 1)

    def test_folder_names_reach_the_page_unchanged_and_nest(self):
        c = self.start()
        # The last one makes a page call of more than 511 characters.
        for n, folder in enumerate(["it's", "a/b", "/".join(["long%d" % i + "x" * 200 for i in range(3)])]):
            with self.subTest(folder=folder):
                url = c.serve("/folder%d.zip" % n, [("index.html", courseware_page("in " + folder))])
                c.request(url, "c.zip", folder)
                self.assertEqual(c.wait_results(n + 1)[n], ("200", LOCAL + folder))
                self.assertTrue(os.path.isfile(c.path(os.path.join("zip", folder, "c.zip"))))
                c.load_in_frame(LOCAL + folder, "in " + folder)
        self.assertTrue(os.path.isdir(c.path("a")))

    def test_an_error_answer_is_reported_and_the_next_request_downloads_again(self):
        c = self.start()
        url = c.pages.url("/later.zip")  # not served yet: 404 with a text body
        c.request(url, "a.zip", "lesson")
        self.assertEqual(c.wait_results(1), [("-1", LOCAL + "lesson")])
        self.assertEqual(c.archive_files("lesson"), [])
        body = make_zip([("index.html", courseware_page("arrived"))])
        c.serve("/later.zip", body)
        c.request(url, "a.zip", "lesson")
        self.assertEqual(c.wait_results(2)[1], ("200", LOCAL + "lesson"))
        self.assertEqual(c.requests_for("/later.zip"), 2)
        self.assertEqual(c.read("zip/lesson/a.zip"), body)
        c.load_in_frame(LOCAL + "lesson", "arrived")

    def test_two_preloads_at_once_each_unpack_into_their_own_folder(self):
        c = self.start()
        held = Held(make_zip([("index.html", courseware_page("first")), ("first.txt", "1")]))
        first = c.serve("/first.zip", held)
        second = c.serve("/second.zip", [("index.html", courseware_page("second")), ("second.txt", "2")])
        c.request(first, "a.zip", "first")
        self.assertTrue(held.requested.wait(20))
        c.request(second, "a.zip", "second")
        self.assertEqual(c.wait_results(1), [("200", LOCAL + "second")])
        held.release()
        self.assertEqual(c.wait_results(2)[1], ("200", LOCAL + "first"))
        self.assertEqual(tree(c.path("first")), {"index.html", "first.txt"})
        self.assertEqual(tree(c.path("second")), {"index.html", "second.txt"})
        c.load_in_frame(LOCAL + "first", "first")

    def test_requests_for_an_archive_on_its_way_share_its_download_and_its_answer(self):
        c = self.start()
        body = make_zip([("index.html", courseware_page("shared"))])
        for outcome, page, code in [("stored", None, "200"), ("cut", cut_halfway(body), "-1")]:
            with self.subTest(outcome=outcome):
                held = Held(body, page=page)
                url = c.serve("/%s.zip" % outcome, held)
                c.request(url, "a.zip", outcome)
                self.assertTrue(held.requested.wait(20))
                # The same archive twice more; another name in the folder is
                # an archive of its own.
                c.run_commands(c.preload(url, "a.zip", outcome), c.preload(url, "a.zip", outcome),
                               c.preload(url, "b.zip", outcome))
                harness.wait_until(lambda: c.requests_for("/%s.zip" % outcome) == 2, what="the second download")
                self.assertEqual(c.answers(outcome), [])
                held.release()
                c.wait_answers([outcome], count=4)
                c.settle()
                self.assertEqual(c.answers(outcome), [code] * 4)
                self.assertEqual(c.requests_for("/%s.zip" % outcome), 2)
                self.assertEqual(c.archive_files(outcome), ["a.zip", "b.zip"] if code == "200" else [])

    def test_an_updated_archive_replaces_the_files_it_has_newer(self):
        c = self.start()
        old, new = (2020, 1, 20, 0, 0, 0), (2021, 6, 1, 12, 0, 0)
        first = c.serve("/v1.zip", [Entry("index.html", "v1", time=old), Entry("same.txt", "v1", time=old),
                                     Entry("older.txt", "v1", time=new)])
        c.request(first, "v1.zip", "lesson")
        self.assertEqual(c.wait_answers(["lesson"]), {"lesson": ["200"]})
        self.assertEqual(c.served("lesson", "index.html"), (200, b"v1"))
        second = c.serve("/v2.zip", [Entry("index.html", "v2", time=new), Entry("same.txt", "v2", time=old),
                                      Entry("older.txt", "v2", time=old), Entry("added.txt", "v2", time=old)])
        c.request(second, "v2.zip", "lesson")
        self.assertEqual(c.wait_answers(["lesson"], count=2), {"lesson": ["200", "200"]})
        self.assertEqual({name: c.served("lesson", name) for name in ["index.html", "same.txt", "older.txt",
                                                                       "added.txt"]},
                         {"index.html": (200, b"v2"), "same.txt": (200, b"v1"), "older.txt": (200, b"v1"),
                          "added.txt": (200, b"v2")})
        self.assertEqual(c.archive_files("lesson"), ["v1.zip", "v2.zip"])

    def test_a_big_unpack_leaves_the_window_working_and_joins_a_second_request(self):
        c = self.start()
        body = many_entries_zip()
        url = c.serve("/many.zip", body)
        folder = c.path("many")
        c.request(url, "a.zip", "many")
        # Entries appear one after the other while the archive is unpacked.
        harness.wait_until(lambda: os.path.isdir(os.path.join(folder, "f")), timeout=60, interval=0.002,
                           what="the unpack to begin")
        c.run_commands(c.preload(url, "a.zip", "many"), {"op": "title", "title": "still responsive"})
        c.client.wait_title("still responsive")
        # The window took the new title while the unpack went on: the archive
        # gets its name only once it is whole.
        self.assertFalse(os.path.exists(c.path("zip/many/a.zip")))
        self.assertEqual(c.results(), [])
        [staged] = c.archive_files("many")
        self.assertTrue(staged.startswith(".") and ".unpacking-" in staged, staged)
        c.wait_answers(["many"], count=2, timeout=120)
        c.settle()
        self.assertEqual(c.answers("many"), ["200", "200"])
        self.assertEqual(c.requests_for("/many.zip"), 1)
        self.assertEqual(c.archive_files("many"), ["a.zip"])
        self.assertEqual(c.read("zip/many/a.zip"), body)
        self.assertTrue(many_entries_ok(folder))
        self.assertEqual(c.served("many", "f/49/49999.txt"), (200, b"49999"))


if __name__ == "__main__":
    unittest.main()
