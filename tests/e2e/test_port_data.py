"""Request data of any length on the message port of a running client: the
port counts it off without keeping it and answers the request."""

import os
import socket
import struct
import threading
import unittest

import harness
from test_port import PortSessionTest

MIB = 1 << 20


def send_request(sock, message_id, length):
    """Sends a request with `length` bytes of data, a megabyte at a time, so
    the test never holds the whole of it."""
    sock.sendall(struct.pack("=ii", message_id, length))
    block = os.urandom(min(length, MIB))
    left = length
    while left:
        piece = block[:min(left, len(block))]
        sock.sendall(piece)
        left -= len(piece)


class PortDataTest(PortSessionTest):
    def exchange(self, requests):
        """Sends `requests` [(id, data length)] on one connection and reads as
        many replies; the sending runs beside the reading, as a client that
        takes its replies while it writes."""
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
            sock.settimeout(30)
            sock.connect(self.path)
            failure = []

            def send_all():
                try:
                    for message_id, length in requests:
                        send_request(sock, message_id, length)
                except OSError as error:
                    failure.append(error)

            sender = threading.Thread(target=send_all)
            sender.start()
            replies = [harness.read_port_reply(sock) for _ in requests]
            sender.join()
            return replies, failure

    def test_data_of_any_length_is_answered(self):
        cases = [
            ("just over 64 KiB", [(2, 64 * 1024 + 1)], [b"0"]),
            ("1 MiB", [(2, MIB)], [b"0"]),
            ("1 MiB to show the window", [(1, MIB)], [b"1"]),
            ("1 MiB, then requests without data", [(-1, MIB), (2, 0), (1, 0)], [b"0", b"0", b"1"]),
            ("several of 1 MiB", [(2, MIB), (2147483647, MIB), (-2147483648, MIB)], [b"0", b"0", b"0"]),
            ("64 MiB", [(2, 64 * MIB)], [b"0"]),
        ]
        for name, requests, expected in cases:
            with self.subTest(name=name):
                replies, failure = self.exchange(requests)
                self.assertEqual(replies, expected)
                self.assertEqual(failure, [])
        self.assertTrue(self.client.running())

    def test_data_is_not_kept(self):
        self.assertEqual(self.exchange([(2, 4 * MIB)])[0], [b"0"])
        rss_before = harness.rss_kb(self.client.pid)
        self.assertEqual(self.exchange([(2, 128 * MIB)])[0], [b"0"])
        self.assertLess(harness.rss_kb(self.client.pid) - rss_before, 64 * 1024)

    def test_veltrane_port_sends_long_data(self):
        # The longest argument the system passes to a program is 128 KiB.
        for message_id, length, expected in [(2, 70000, "0\n"), (1, 120000, "1\n"), (0, 100000, "1\n")]:
            with self.subTest(message_id=message_id, length=length):
                self.assertEqual(harness.port_request(self.session, self.client.pid, message_id, "d" * length),
                                 (0, expected, ""))


if __name__ == "__main__":
    unittest.main()
