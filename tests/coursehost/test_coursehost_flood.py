"""The real coursehost-linux (COURSEHOST_BINARY) against a local flood:
idle connections by the thousand, clients that trickle their requests,
files cut short while they are sent, and bad requests by the thousand.

The server starts with the soft open-file limit a desktop session commonly
gives (1024), as Veltrane starts it; raising it is the server's own job.
"""

import contextlib
import math
import os
import resource
import select
import shutil
import socket
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import e2e_lock  # noqa: E402
from test_coursehost_server import RunningServer  # noqa: E402

MIB = 1 << 20
SESSION_SOFT_LIMIT = 1024
# A browser's answers come in well under a second; this only keeps a test
# that fails from hanging.
ANSWER_TIMEOUT = 10
INDEX = b"<html>lesson</html>"


def setUpModule():
    # Another run's Veltrane start would stop these servers: it stops every
    # coursehost-linux of the user.
    e2e_lock.acquire()
    unittest.addModuleCleanup(e2e_lock.release)
    # The test itself holds thousands of sockets.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    unittest.addModuleCleanup(resource.setrlimit, resource.RLIMIT_NOFILE, (soft, hard))


@contextlib.contextmanager
def soft_file_limit(limit):
    """Lowers this process's soft open-file limit meanwhile, so that the
    programs it starts inherit it."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(limit, hard), hard))
    try:
        yield
    finally:
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


def read_response(sock):
    """(status, headers, body) of one response on a raw socket; None when
    the server closes the connection first."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            return None
        data += chunk
    head, body = data.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    headers = {k.strip().lower(): v.strip() for k, v in (line.split(":", 1) for line in lines[1:])}
    length = int(headers.get("content-length", "0"))
    while len(body) < length:
        chunk = sock.recv(65536)
        if not chunk:
            return None
        body += chunk
    return int(lines[0].split()[1]), headers, body


def get(sock, path):
    """Sends a GET on a kept-alive connection; its response, or None."""
    try:
        sock.sendall(b"GET " + path + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        return read_response(sock)
    except (BrokenPipeError, ConnectionResetError):
        return None


def closed_by_server(sock):
    """Whether the server has ended the connection, without waiting."""
    if not select.select([sock], [], [], 0)[0]:
        return False
    try:
        return sock.recv(65536) == b""
    except ConnectionResetError:
        return True


class FloodTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.base = tempfile.mkdtemp(prefix="coursehost-flood-")
        cls.root = os.path.join(cls.base, "root")
        os.mkdir(cls.root)
        with open(os.path.join(cls.root, "index.html"), "wb") as out:
            out.write(INDEX)
        with soft_file_limit(SESSION_SOFT_LIMIT):
            cls.server = RunningServer(cls.root + "/")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.base)

    def connect(self, timeout=ANSWER_TIMEOUT):
        sock = socket.create_connection(("127.0.0.1", self.server.port), timeout=timeout)
        self.addCleanup(sock.close)
        return sock

    def assertLessonLoads(self):
        status, _, body = self.server.request("GET", "/index.html")
        self.assertEqual((status, body), (200, INDEX))


class Flood(FloodTestCase):
    IDLE = 2000
    SLOW = 200

    def test_a_lesson_loads_beside_idle_connections_and_a_slowloris(self):
        hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
        if hard < self.IDLE + self.SLOW + 2048:
            self.skipTest("the hard open-file limit (%d) is too low for the flood" % hard)
        for _ in range(self.IDLE):
            self.connect()
        slow = [self.connect() for _ in range(self.SLOW)]
        for sock in slow:
            sock.sendall(b"GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ")
        stop = threading.Event()

        def trickle():
            while not stop.wait(2):
                for sock in slow:
                    try:
                        sock.send(b"slowslow")
                    except OSError:
                        pass

        thread = threading.Thread(target=trickle)
        thread.start()
        self.addCleanup(thread.join)
        self.addCleanup(stop.set)
        for _ in range(5):
            self.assertLessonLoads()

    def test_the_open_file_limit_is_raised_to_the_hard_limit(self):
        with open("/proc/%d/limits" % self.server.process.pid) as limits:
            line = next(line for line in limits if line.startswith("Max open files"))
        soft, hard = line.split()[3:5]
        self.assertEqual(soft, hard)


# Longer than every allowance: 10 s for a request's headers, 30 s of quiet.
WATCH_SECONDS = 50


def watch_until_closed(sock, deadline, each_second=None):
    """'closed' once the server ends the connection, 'open' at `deadline`;
    `each_second(sock)` runs once a second meanwhile."""
    while time.monotonic() < deadline:
        if each_second:
            try:
                each_second(sock)
            except (BrokenPipeError, ConnectionResetError):
                return "closed"
        select.select([sock], [], [], 1)
        if closed_by_server(sock):
            return "closed"
    return "open"


def send_a_byte(sock):
    sock.send(b"a")


def trickled_headers(sock, deadline):
    sock.sendall(b"GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ")
    return watch_until_closed(sock, deadline, send_a_byte)


def pause_then_trickle(sock, deadline):
    time.sleep(2)
    return trickled_headers(sock, deadline)


def answered_then(then):
    def behaviour(sock, deadline):
        if get(sock, b"/index.html") is None:
            return "closed early"
        return then(sock, deadline)
    return behaviour


def quiet_then_request(seconds):
    def behaviour(sock, deadline):
        time.sleep(seconds)
        return "answered" if get(sock, b"/index.html") else "closed"
    return behaviour


def a_request_every_5_s(sock, deadline):
    while time.monotonic() < deadline - 5:
        if not get(sock, b"/index.html"):
            return "closed"
        time.sleep(5)
    return "answered"


SLOW_FILE_SIZE = 12 * MIB


def slow_download(sock, deadline):
    """Takes the slow file at 512 KiB a second through a small window: some
    20 s of steady progress, most of it with the response under way."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 * 1024)
    sock.sendall(b"GET /slow.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            return "closed"
        data += chunk
    body = len(data.split(b"\r\n\r\n", 1)[1])
    while body < SLOW_FILE_SIZE:
        chunk = sock.recv(64 * 1024)
        if not chunk:
            return "closed"
        body += len(chunk)
        time.sleep(0.125)
    return "answered"


class Deadlines(FloodTestCase):
    def test_late_requests_and_quiet_connections_are_closed(self):
        with open(os.path.join(self.root, "slow.bin"), "wb") as out:
            out.truncate(SLOW_FILE_SIZE)
        cases = [
            ("silent from the start", lambda s, d: watch_until_closed(s, d), "closed"),
            ("headers a byte a second", trickled_headers, "closed"),
            ("kept alive, then silent", answered_then(lambda s, d: watch_until_closed(s, d)), "closed"),
            ("kept alive, then the next headers a byte a second",
             answered_then(pause_then_trickle), "closed"),
            ("kept alive, quiet for 20 s, then a request", answered_then(quiet_then_request(20)), "answered"),
            ("a request every 5 s", a_request_every_5_s, "answered"),
            ("a download read slowly", slow_download, "answered"),
        ]
        outcomes = {}
        deadline = time.monotonic() + WATCH_SECONDS

        def run(name, behaviour, sock):
            outcomes[name] = behaviour(sock, deadline)

        threads = [threading.Thread(target=run, args=(name, behaviour, self.connect(timeout=WATCH_SECONDS)))
                   for name, behaviour, _ in cases]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for name, _, expected in cases:
            with self.subTest(name=name):
                self.assertEqual(outcomes.get(name), expected)
        self.assertLessonLoads()


class TruncatedFiles(FloodTestCase):
    SIZE = 64 * MIB

    def test_a_file_cut_short_while_sent_ends_its_response(self):
        path = os.path.join(self.root, "video.mp4")
        content = os.urandom(MIB) * (self.SIZE // MIB)

        def replace(path):
            with open(path + ".new", "wb") as out:
                out.write(b"new")
            os.replace(path + ".new", path)

        cases = [
            ("cut to nothing", None, lambda p: os.truncate(p, 0), "cut"),
            ("cut to 1 MiB", None, lambda p: os.truncate(p, MIB), "cut"),
            ("a range, cut in its middle", (8 * MIB, 40 * MIB - 1), lambda p: os.truncate(p, 16 * MIB), "cut"),
            ("replaced by another file", None, replace, "whole"),
        ]
        for name, span, change, expected in cases:
            with self.subTest(name=name):
                with open(path, "wb") as out:
                    out.write(content)
                first, last = span or (0, self.SIZE - 1)
                sock = self.connect(timeout=20)
                range_header = b"Range: bytes=%d-%d\r\n" % span if span else b""
                sock.sendall(b"GET /video.mp4 HTTP/1.1\r\nHost: 127.0.0.1\r\n" + range_header + b"\r\n")
                received = b""
                while b"\r\n\r\n" not in received:
                    received += sock.recv(64 * 1024)
                head, body = received.split(b"\r\n\r\n", 1)
                self.assertIn(b" 206 " if span else b" 200 ", head.split(b"\r\n", 1)[0])
                change(path)
                try:
                    while len(body) < last + 1 - first and (chunk := sock.recv(MIB)):
                        body += chunk
                    outcome = "whole" if body == content[first:last + 1] else "cut"
                except socket.timeout:
                    outcome = "stalled"
                self.assertEqual(outcome, expected)
                # The file as it is now is served whole.
                status, _, body = self.server.request("GET", "/video.mp4")
                with open(path, "rb") as now:
                    self.assertEqual((status, body), (200, now.read()))
        self.assertLessonLoads()


class LogFlood(FloodTestCase):
    BAD_REQUESTS = [
        b"GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nNo colon here\r\n\r\n",
        b"GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: many\r\n\r\n",
        b"GET /" + b"a" * 40000 + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
    ]
    EACH = 700
    # "A few lines a second", with room to spare.
    LINES_PER_SECOND = 10

    def send_bad(self, request):
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=ANSWER_TIMEOUT) as sock:
            try:
                sock.sendall(request)
                while sock.recv(65536):
                    pass
            except (BrokenPipeError, ConnectionResetError):
                pass

    def log_lines(self):
        self.server.log.seek(0)
        return self.server.log.read().decode(errors="replace").splitlines()

    def send_many_bad(self, request):
        for _ in range(self.EACH):
            self.send_bad(request)

    def test_a_flood_of_bad_requests_leaves_a_few_lines(self):
        started = time.monotonic()
        threads = [threading.Thread(target=self.send_many_bad, args=(request,))
                   for request in self.BAD_REQUESTS for _ in range(2)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        # One more a second later says how many were left out.
        time.sleep(1.1)
        self.send_bad(self.BAD_REQUESTS[0])
        seconds = math.ceil(time.monotonic() - started)
        lines = self.log_lines()
        self.assertLessEqual(len(lines), self.LINES_PER_SECOND * seconds, lines[:20])
        self.assertTrue(any(line.endswith("more messages not logged") for line in lines), lines[:20])
        self.assertLessonLoads()


if __name__ == "__main__":
    unittest.main()
