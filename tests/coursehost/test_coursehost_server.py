"""End-to-end tests of the real coursehost-linux binary (COURSEHOST_BINARY).

Requests that an HTTP client would normalise (".." and friends) are sent as
raw request lines over a socket.
"""

import http.client
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import e2e_lock  # noqa: E402

SERVER = os.environ["COURSEHOST_BINARY"]
SECRET = b"outside-secret-7f3a"
START_TIMEOUT = 10
STOP_TIMEOUT = 10


def setUpModule():
    # Another run's Veltrane start would stop these servers: it stops every
    # coursehost-linux of the user.
    e2e_lock.acquire()
    unittest.addModuleCleanup(e2e_lock.release)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class RunningServer:
    """One coursehost-linux process on a free port, serving `root`."""

    def __init__(self, root, path_argument_first=False):
        self.port = free_port()
        args = [f"-port=:{self.port}", f"-path={root}"]
        if path_argument_first:
            args.reverse()
        # A file, not a pipe: nobody reads the log while the server runs.
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen([SERVER, *args], stdout=subprocess.DEVNULL, stderr=self.log)
        deadline = time.monotonic() + START_TIMEOUT
        while True:
            if self.process.poll() is not None:
                self.log.seek(0)
                raise AssertionError(f"server exited: {self.log.read()!r}")
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                if time.monotonic() > deadline:
                    self.process.kill()
                    raise
                time.sleep(0.05)

    def stop(self, signum=signal.SIGTERM):
        """Sends `signum` and returns the exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signum)
        try:
            return self.process.wait(STOP_TIMEOUT)
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
            self.log.close()

    def connection(self):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)

    def request(self, method, path, headers=None):
        conn = self.connection()
        try:
            conn.request(method, path, headers=headers or {})
            response = conn.getresponse()
            return response.status, {k.lower(): v for k, v in response.getheaders()}, response.read()
        finally:
            conn.close()

    def raw(self, request_target, method=b"GET"):
        """Status and whole reply for a request line sent byte for byte."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as sock:
            sock.sendall(method + b" " + request_target + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                         b"Connection: close\r\n\r\n")
            reply = b""
            while chunk := sock.recv(65536):
                reply += chunk
        status_line = reply.split(b"\r\n", 1)[0]
        return int(status_line.split()[1]), reply


def make_tree(base):
    """base/root is served; base/outside holds what must never be reached."""
    root = os.path.join(base, "root")
    outside = os.path.join(base, "outside")
    os.makedirs(os.path.join(root, "lesson"))
    os.makedirs(os.path.join(root, "noindex"))
    os.makedirs(os.path.join(root, "evil.example"))
    os.makedirs(outside)
    files = {
        "index.html": b"<html>top</html>",
        "lesson/index.html": b"<html>lesson</html>",
        "lesson/video.mp4": os.urandom(256 * 1024),
        "style.css": b"body{}",
        "app.js": b"var a=1;",
        "data.json": b"{}",
        "pic.png": b"\x89PNG",
        "pic.jpg": b"\xff\xd8",
        "photo.JPEG": b"\xff\xd8",
        "icon.svg": b"<svg/>",
        "sound.mp3": b"ID3",
        "clip.webm": b"\x1aE",
        "font.woff2": b"wOF2",
        "blob.unknownext": b"???",
        "empty.txt": b"",
        "my file.txt": b"spaced",
        "\u8bfe\u4ef6.html": b"unicode",
    }
    for name, content in files.items():
        with open(os.path.join(root, name), "wb") as out:
            out.write(content)
    with open(os.path.join(outside, "secret.txt"), "wb") as out:
        out.write(SECRET)
    os.symlink("../outside/secret.txt", os.path.join(root, "escape.txt"))
    os.symlink(os.path.join(outside, "secret.txt"), os.path.join(root, "escape-absolute.txt"))
    os.symlink(outside, os.path.join(root, "outdir"))
    os.symlink("lesson/index.html", os.path.join(root, "inside-link.html"))
    return root, files


class ServerTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.base = tempfile.mkdtemp(prefix="coursehost-e2e-")
        cls.root, cls.files = make_tree(cls.base)
        cls.server = RunningServer(cls.root + "/")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.base)


class Serving(ServerTestCase):
    def test_files_with_their_content_types(self):
        expected_types = {
            "/index.html": "text/html", "/style.css": "text/css", "/app.js": "text/javascript",
            "/data.json": "application/json", "/pic.png": "image/png", "/pic.jpg": "image/jpeg",
            "/photo.JPEG": "image/jpeg", "/icon.svg": "image/svg+xml",
            "/sound.mp3": "audio/mpeg", "/lesson/video.mp4": "video/mp4",
            "/clip.webm": "video/webm", "/font.woff2": "font/woff2",
            "/blob.unknownext": "application/octet-stream", "/empty.txt": "text/plain",
        }
        for path, content_type in expected_types.items():
            with self.subTest(path=path):
                status, headers, body = self.server.request("GET", path)
                self.assertEqual(status, 200)
                self.assertEqual(headers["content-type"], content_type)
                self.assertEqual(body, self.files[path[1:]])
                self.assertEqual(headers["content-length"], str(len(body)))
                self.assertEqual(headers["accept-ranges"], "bytes")

    def test_percent_encoded_names(self):
        for path, name in (("/my%20file.txt", "my file.txt"),
                           ("/%E8%AF%BE%E4%BB%B6.html", "\u8bfe\u4ef6.html")):
            with self.subTest(path=path):
                status, _, body = self.server.request("GET", path)
                self.assertEqual((status, body), (200, self.files[name]))

    def test_directories_serve_their_index(self):
        for path, name in (("/", "index.html"), ("/lesson/", "lesson/index.html")):
            with self.subTest(path=path):
                status, headers, body = self.server.request("GET", path)
                self.assertEqual((status, body), (200, self.files[name]))
                self.assertEqual(headers["content-type"], "text/html")
        status, headers, _ = self.server.request("GET", "/lesson")
        self.assertEqual(status, 301)
        self.assertEqual(headers["location"], "./lesson/")
        # Echoing "//evil.example/" would send the browser to another host.
        status, headers, _ = self.server.request("GET", "//evil.example")
        self.assertEqual(status, 301)
        self.assertEqual(headers["location"], "./evil.example/")

    def test_missing_things_are_404(self):
        for path in ("/nothing.html", "/lesson/nothing.mp4", "/noindex/", "/index.html/",
                     "/nothing/"):
            with self.subTest(path=path):
                self.assertEqual(self.server.request("GET", path)[0], 404)

    def test_head_has_headers_without_body(self):
        status, headers, body = self.server.request("HEAD", "/lesson/video.mp4")
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-length"], str(256 * 1024))
        self.assertEqual(headers["content-type"], "video/mp4")
        self.assertEqual(body, b"")

    def test_other_methods_are_405(self):
        for method in ("POST", "PUT", "DELETE", "OPTIONS", "PATCH", "BREW"):
            with self.subTest(method=method):
                status, headers, _ = self.server.request(method, "/index.html")
                self.assertEqual(status, 405)
                self.assertEqual(headers["allow"], "GET, HEAD")

    def test_connection_is_kept_alive(self):
        conn = self.server.connection()
        try:
            for _ in range(3):
                conn.request("GET", "/index.html")
                response = conn.getresponse()
                self.assertEqual(response.read(), self.files["index.html"])
                self.assertNotEqual(response.getheader("connection"), "close")
            first_socket = conn.sock
            conn.request("GET", "/app.js")
            conn.getresponse().read()
            self.assertIs(conn.sock, first_socket)
        finally:
            conn.close()


class Ranges(ServerTestCase):
    def setUp(self):
        self.video = self.files["lesson/video.mp4"]
        self.size = len(self.video)

    def test_single_ranges(self):
        size = self.size
        cases = {
            "bytes=0-99": (0, 99), "bytes=1000-": (1000, size - 1),
            "bytes=-100": (size - 100, size - 1), "bytes=5-5": (5, 5),
            f"bytes=100-{size * 2}": (100, size - 1),
        }
        for header, (first, last) in cases.items():
            with self.subTest(range=header):
                status, headers, body = self.server.request(
                    "GET", "/lesson/video.mp4", {"Range": header})
                self.assertEqual(status, 206)
                self.assertEqual(headers["content-range"], f"bytes {first}-{last}/{size}")
                self.assertEqual(body, self.video[first:last + 1])
                self.assertEqual(headers["content-type"], "video/mp4")

    def test_unsatisfiable_ranges_are_416(self):
        for header in (f"bytes={self.size}-", "bytes=-0", f"bytes={self.size + 10}-{self.size + 20}"):
            with self.subTest(range=header):
                status, headers, _ = self.server.request(
                    "GET", "/lesson/video.mp4", {"Range": header})
                self.assertEqual(status, 416)
                self.assertEqual(headers["content-range"], f"bytes */{self.size}")

    def test_ignored_ranges_give_the_whole_file(self):
        for header in ("bytes=0-1,5-6", "bytes=abc", "lines=1-2", "bytes=9-3"):
            with self.subTest(range=header):
                status, _, body = self.server.request("GET", "/lesson/video.mp4", {"Range": header})
                self.assertEqual((status, body), (200, self.video))

    def test_if_range_with_an_old_validator_gives_the_whole_file(self):
        _, headers, _ = self.server.request("HEAD", "/lesson/video.mp4")
        status, _, body = self.server.request(
            "GET", "/lesson/video.mp4", {"Range": "bytes=0-9", "If-Range": headers["etag"]})
        self.assertEqual((status, body), (206, self.video[:10]))
        status, _, body = self.server.request(
            "GET", "/lesson/video.mp4", {"Range": "bytes=0-9", "If-Range": '"stale"'})
        self.assertEqual((status, body), (200, self.video))

    def test_offsets_past_four_gibibytes(self):
        # Sparse, so it costs no disk; the tail marker proves 64-bit offsets.
        path = os.path.join(self.root, "huge.mp4")
        size = 5 * 1024 ** 3
        with open(path, "wb") as out:
            out.truncate(size - 16)
            out.seek(size - 16)
            out.write(b"tail-of-5GiB-mp4")
        try:
            status, headers, body = self.server.request("GET", "/huge.mp4", {"Range": "bytes=-16"})
            self.assertEqual((status, body), (206, b"tail-of-5GiB-mp4"))
            self.assertEqual(headers["content-range"], f"bytes {size - 16}-{size - 1}/{size}")
            status, headers, _ = self.server.request("HEAD", "/huge.mp4")
            self.assertEqual(headers["content-length"], str(size))
        finally:
            os.remove(path)

    def test_revalidation_answers_304(self):
        _, headers, _ = self.server.request("GET", "/style.css")
        self.assertEqual(headers["cache-control"], "no-cache")
        for conditional in ({"If-None-Match": headers["etag"]},
                            {"If-Modified-Since": headers["last-modified"]}):
            with self.subTest(header=conditional):
                status, _, body = self.server.request("GET", "/style.css", conditional)
                self.assertEqual((status, body), (304, b""))
        status, _, _ = self.server.request("GET", "/style.css", {"If-None-Match": '"other"'})
        self.assertEqual(status, 200)


class Confinement(ServerTestCase):
    REFUSED = (400, 403, 404)

    def assertRefused(self, target):
        status, reply = self.server.raw(target)
        self.assertIn(status, self.REFUSED, reply[:200])
        self.assertNotIn(SECRET, reply)

    def test_traversal_request_lines(self):
        outside_absolute = os.path.join(self.base, "outside", "secret.txt").encode()
        targets = [
            b"/../outside/secret.txt",
            b"/lesson/../../outside/secret.txt",
            b"/lesson/../lesson/../../outside/secret.txt",
            b"/%2e%2e/outside/secret.txt",
            b"/%2E%2E/outside/secret.txt",
            b"/.%2e/outside/secret.txt",
            b"/%2e%2e%2foutside%2fsecret.txt",
            b"/lesson%2f..%2f..%2foutside%2fsecret.txt",
            b"/%252e%252e/outside/secret.txt",
            b"/..\\outside\\secret.txt",
            b"/..%5coutside%5csecret.txt",
            b"/lesson/..%00/../outside/secret.txt",
            b"/index.html%00",
            b"/" + b"../" * 20 + b"etc/passwd",
            outside_absolute,
            b"/" + outside_absolute,
            b"//" + outside_absolute,
            b"/%2f" + outside_absolute[1:],
            b"http://127.0.0.1/../outside/secret.txt",
            b"../outside/secret.txt",
            b"outside/secret.txt",
        ]
        for target in targets:
            with self.subTest(target=target):
                self.assertRefused(target)

    def test_raw_nul_byte_in_request_line(self):
        # libmicrohttpd ends the path at a raw NUL before the handler sees
        # it; what is left is confined like any other path.
        self.assertRefused(b"/nothing.html\x00/../index.html")
        self.assertRefused(b"/../outside/secret.txt\x00")
        self.assertNotIn(SECRET, self.server.raw(b"/index.html\x00/../../outside/secret.txt")[1])

    def test_symlinks_leading_out_are_refused(self):
        for target in (b"/escape.txt", b"/escape-absolute.txt", b"/outdir/secret.txt", b"/outdir/"):
            with self.subTest(target=target):
                self.assertRefused(target)

    def test_symlinks_inside_are_served(self):
        status, _, body = self.server.request("GET", "/inside-link.html")
        self.assertEqual((status, body), (200, self.files["lesson/index.html"]))

    def test_listens_on_loopback_only(self):
        port_hex = f"{self.server.port:04X}"
        listeners = []
        for table in ("/proc/net/tcp", "/proc/net/tcp6"):
            with open(table) as lines:
                for line in list(lines)[1:]:
                    fields = line.split()
                    address, port = fields[1].split(":")
                    if port == port_hex and fields[3] == "0A":
                        listeners.append(address)
        self.assertEqual(listeners, ["0100007F"])


class Concurrency(ServerTestCase):
    def test_serves_others_while_connections_are_busy(self):
        path = os.path.join(self.root, "big.mp4")
        with open(path, "wb") as out:
            out.truncate(512 * 1024 * 1024)
        stalled = []
        try:
            # Downloads whose readers have stopped reading, and idle sockets.
            for _ in range(8):
                sock = socket.create_connection(("127.0.0.1", self.server.port), timeout=10)
                sock.sendall(b"GET /big.mp4 HTTP/1.1\r\nHost: x\r\n\r\n")
                stalled.append(sock)
            for _ in range(64):
                stalled.append(socket.create_connection(("127.0.0.1", self.server.port), timeout=10))
            for _ in range(20):
                status, _, body = self.server.request("GET", "/lesson/video.mp4")
                self.assertEqual((status, body), (200, self.files["lesson/video.mp4"]))
        finally:
            for sock in stalled:
                sock.close()
            os.remove(path)


class Lifecycle(unittest.TestCase):
    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="coursehost-life-")
        self.root, _ = make_tree(self.base)

    def tearDown(self):
        shutil.rmtree(self.base)

    def test_stop_signals_exit_zero(self):
        for signum in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=signum.name):
                server = RunningServer(self.root + "/")
                self.assertEqual(server.request("GET", "/index.html")[0], 200)
                self.assertEqual(server.stop(signum), 0)

    def test_sigterm_during_a_download_exits_zero(self):
        with open(os.path.join(self.root, "big.mp4"), "wb") as out:
            out.truncate(512 * 1024 * 1024)
        server = RunningServer(self.root + "/")
        with socket.create_connection(("127.0.0.1", server.port), timeout=10) as sock:
            sock.sendall(b"GET /big.mp4 HTTP/1.1\r\nHost: x\r\n\r\n")
            self.assertTrue(sock.recv(1024).startswith(b"HTTP/1.1 200"))
            self.assertEqual(server.stop(), 0)

    def test_directory_made_after_start_is_served(self):
        later = os.path.join(self.base, "later")
        server = RunningServer(later + "/")
        try:
            self.assertEqual(server.request("GET", "/page.html")[0], 404)
            os.mkdir(later)
            with open(os.path.join(later, "page.html"), "wb") as out:
                out.write(b"arrived")
            self.assertEqual(server.request("GET", "/page.html")[::2], (200, b"arrived"))
        finally:
            self.assertEqual(server.stop(), 0)

    def test_path_first_and_without_trailing_slash(self):
        server = RunningServer(self.root, path_argument_first=True)
        try:
            self.assertEqual(server.request("GET", "/index.html")[0], 200)
        finally:
            self.assertEqual(server.stop(), 0)


class CommandLine(unittest.TestCase):
    def run_server(self, *args):
        return subprocess.run([SERVER, *args], capture_output=True, timeout=STOP_TIMEOUT)

    def test_bad_arguments_print_usage_and_exit_2(self):
        cases = [
            (), ("-port=:35217",), ("-path=/tmp/",), ("-port=:35217", "-path=/tmp/", "-x"),
            ("-port=:0", "-path=/tmp/"), ("-port=:70000", "-path=/tmp/"),
            ("-port=35217", "-path=/tmp/"), ("-port=:abc", "-path=/tmp/"), ("--help",),
            ("-port=:35217", "-port=:35218", "-path=/tmp/"),
        ]
        for args in cases:
            with self.subTest(args=args):
                result = self.run_server(*args)
                self.assertEqual(result.returncode, 2)
                self.assertIn(b"usage: coursehost-linux -port=:PORT -path=DIR", result.stderr)

    def test_busy_port_fails(self):
        with socket.socket() as holder, tempfile.TemporaryDirectory() as base:
            holder.bind(("127.0.0.1", 0))
            holder.listen()
            result = self.run_server(f"-port=:{holder.getsockname()[1]}", f"-path={base}")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"cannot listen", result.stderr)


if __name__ == "__main__":
    unittest.main()
