"""The process message port of a running client: its name and socket, its
answers, veltrane-port's errors, and bad input from local processes."""

import os
import shutil
import socket
import stat
import struct
import subprocess
import tempfile
import threading
import time
import unittest

import harness

HIDDEN = "_NET_WM_STATE_HIDDEN"


def request(message_id, data=b""):
    return struct.pack("=ii", message_id, len(data)) + data


def closed_by_port(sock):
    try:
        return sock.recv(1) == b""
    except ConnectionResetError:
        return True


class PortSessionTest(unittest.TestCase):
    """A running client on a plain page, and the path of its port."""

    def setUp(self):
        self.pages = harness.PageServer({"/index.html": "<title>Classroom Home</title>"})
        self.addCleanup(self.pages.close)
        self.session = harness.Session(login_url=self.pages.url("/index.html"))
        self.addCleanup(self.session.close)
        self.client = self.session.launch()
        self.window = self.client.wait_title("Classroom Home")
        self.path = harness.port_path(self.session, self.client.pid)


class PortTest(PortSessionTest):

    def ask(self, message_id, data=None):
        return harness.port_request(self.session, self.client.pid, message_id, data)

    def connect(self, timeout=5.0):
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.settimeout(timeout)
        sock.connect(self.path)
        self.addCleanup(sock.close)
        return sock

    def good_request_answered(self):
        sock = self.connect()
        sock.sendall(request(2, b"ping"))
        answered = harness.read_port_reply(sock) == b"0"
        sock.close()
        return answered

    def test_port_is_named_after_the_process_and_private(self):
        self.assertIn("ProcessRunningMessagePortName:com.peliora.app.port.server.%d" % self.client.pid,
                      self.client.stderr().splitlines())
        info = os.lstat(self.path)
        self.assertTrue(stat.S_ISSOCK(info.st_mode))
        self.assertEqual(stat.S_IMODE(info.st_mode), 0o600)
        self.assertEqual(info.st_uid, os.getuid())

    def test_id_0_minimises_1_shows_and_others_answer_0(self):
        steps = [
            (0, None, True),
            (0, "already minimised", True),
            (1, "any data", False),
            (1, None, False),
            (2, None, False),
            (-1, "x", False),
            (2147483647, "d" * 60000, False),
            (-2147483648, "", False),
        ]
        for message_id, data, hidden in steps:
            with self.subTest(message_id=message_id, data=(data or "")[:20]):
                expected = "1\n" if message_id in (0, 1) else "0\n"
                self.assertEqual(self.ask(message_id, data), (0, expected, ""))
                harness.wait_until(lambda: (HIDDEN in harness.window_states(self.window)) == hidden,
                                   what="window hidden=%s" % hidden)
        time.sleep(0.3)
        self.assertNotIn(HIDDEN, harness.window_states(self.window))
        self.assertEqual(len(self.client.windows()), 1)

    def test_veltrane_port_says_why_it_cannot(self):
        pid = str(self.client.pid)
        stale = harness.port_path(self.session, 999999998)
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.bind(stale)
        silent = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(silent.close)
        silent.bind(harness.port_path(self.session, 999999997))
        silent.listen(8)
        cases = [
            ([], "usage"),
            ([pid], "usage"),
            ([pid, "0", "data", "more"], "usage"),
            (["abc", "0"], "bad process id"),
            (["-5", "0"], "bad process id"),
            ([pid, "x"], "bad message id"),
            ([pid, "2147483648"], "bad message id"),
            (["999999999", "0"], "no such port"),
            (["999999998", "0"], "connection refused"),
            (["999999997", "0"], "no reply"),
        ]
        tool = os.path.join(self.session.bundle, "bin", "veltrane-port")
        for args, why in cases:
            with self.subTest(args=[a[:12] for a in args]):
                done = subprocess.run([tool] + args, env=self.session.env, capture_output=True, text=True,
                                      timeout=30)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stdout, "")
                self.assertIn(why, done.stderr)
        self.assertNotIn(HIDDEN, harness.window_states(self.window))

    @unittest.skipUnless(os.getuid() == 0, "needs root to act as another user")
    def test_another_user_is_not_answered(self):
        public = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, public)
        os.chmod(public, 0o755)
        tool = shutil.copy(os.path.join(self.session.bundle, "bin", "veltrane-port"), public)
        done = subprocess.run([tool, str(self.client.pid), "0"], env=self.session.env, capture_output=True,
                              text=True, timeout=30, preexec_fn=lambda: (os.setgid(65534), os.setuid(65534)))
        self.assertEqual(done.returncode, 1)
        self.assertIn("Permission denied", done.stderr)
        self.assertNotIn(HIDDEN, harness.window_states(self.window))

    def test_bad_input_closes_only_its_own_connection(self):
        rss_before = harness.rss_kb(self.client.pid)

        closed_at_once = [
            ("negative length", struct.pack("=ii", 1, -1)),
            ("most negative length", struct.pack("=ii", 1, -0x80000000)),
            ("good, then malformed", request(2) + struct.pack("=ii", 0, -7)),
        ]
        for name, payload in closed_at_once:
            with self.subTest(name=name):
                sock = self.connect()
                sock.sendall(payload)
                if name.startswith("good"):
                    self.assertEqual(harness.read_port_reply(sock), b"0")
                self.assertTrue(closed_by_port(sock))
                self.assertTrue(self.good_request_answered())

        # Clients that stall, among them ones whose data has yet to come (text
        # reads as a request with a gigabyte of data): the port waits for
        # them, serving everyone else.
        stalled = []
        for payload in (b"", b"\0\0\0", struct.pack("=ii", 0, 1000) + b"only this", b"\1",
                        struct.pack("=ii", 0, 0x7FFFFFFF), struct.pack("=ii", 1, 65537),
                        b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + os.urandom(64)):
            sock = self.connect(timeout=30)
            sock.sendall(payload)
            stalled.append(sock)
        trickler = self.connect(timeout=30)
        stop = threading.Event()

        def trickle():
            for byte in request(0, b"slow"):
                if stop.wait(1.5):
                    return
                try:
                    trickler.send(bytes([byte]))
                except OSError:
                    return

        thread = threading.Thread(target=trickle)
        thread.start()
        self.addCleanup(lambda: (stop.set(), thread.join()))
        for _ in range(10):
            self.assertTrue(self.good_request_answered())
            time.sleep(0.2)

        # Hundreds of connections at once, each with a request.
        many = [self.connect() for _ in range(200)]
        for sock in many:
            sock.sendall(request(2, b"many"))
        self.assertEqual([harness.read_port_reply(sock) for sock in many], [b"0"] * 200)
        for sock in many:
            sock.close()

        # More silent connections than the port takes: the rest are closed
        # at once, and once they are gone requests are answered again.
        flood = [self.connect() for _ in range(300)]
        status, out, err = self.ask(2)
        self.assertEqual((status, out), (1, ""))
        # Closed at once: before or after the request went out, as it falls.
        self.assertRegex(err, "no reply|closed before the request was sent")
        for sock in flood:
            sock.close()
        harness.wait_until(self.good_request_answered, what="an answer after the flood")

        # The stalled clients are dropped after the idle timeout; the trickler
        # never completes its request in time.
        for sock in stalled + [trickler]:
            self.assertTrue(closed_by_port(sock))
        self.assertTrue(self.client.running())
        self.assertLess(harness.rss_kb(self.client.pid) - rss_before, 30 * 1024)
        self.assertEqual(self.ask(0), (0, "1\n", ""))
        harness.wait_until(lambda: HIDDEN in harness.window_states(self.window), what="minimised window")
        self.assertEqual(self.ask(1), (0, "1\n", ""))
        harness.wait_until(lambda: HIDDEN not in harness.window_states(self.window), what="window shown")


if __name__ == "__main__":
    unittest.main()
