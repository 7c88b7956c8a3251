"""Preloads that fail: every one is answered -1 with the folder's address,
leaves no archive and no hidden file behind, and does not keep the next
request from downloading again."""

import os
import socket
import unittest

import harness
import test_preload as preload

STALL_SECONDS = 2


class ConnectStall:
    """A port whose connections never complete: its one-place accept queue
    is kept full and it never accepts."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(0)
        self.port = self.listener.getsockname()[1]
        self.filler = socket.create_connection(("127.0.0.1", self.port))

    def close(self):
        self.filler.close()
        self.listener.close()


class FailedPreloadTest(preload.SharedClientTestCase):
    client_options = {"as_user": "nobody", "env": {"VELTRANE_DOWNLOAD_STALL_SECONDS": str(STALL_SECONDS)}}

    def test_failures_answer_minus_one_keep_nothing_and_the_next_request_downloads(self):
        c = self.client
        payload = os.urandom(4096)
        good = preload.make_zip([("index.html", preload.courseware_page("good")), ("media/a.bin", payload)])
        big = preload.make_zip([("index.html", "big"), ("media/b.bin", os.urandom(512 * 1024))])
        local_zip = os.path.join(c.session.root, "local.zip")
        with open(local_zip, "wb") as f:
            f.write(good)
        c.session.hand_over(local_zip)
        connect_stall = ConnectStall()
        self.addCleanup(connect_stall.close)
        failing = {
            "cut": c.serve("/cut.zip", preload.cut_halfway(big)),
            # Never released.
            "stalled-midway": c.serve("/stalled-midway.zip", preload.Held(big, sent=len(big) // 3)),
            "stalled-before-answering": c.serve("/stalled-before.zip",
                                                preload.Held(big, page=harness.answer(big, preload.ZIP))),
            "connect-stalled": "http://127.0.0.1:%d/a.zip" % connect_stall.port,
            "refused": "http://127.0.0.1:%d/a.zip" % harness.free_port(),
            "file-address": "file://" + local_zip,
            "ftp-address": "ftp://127.0.0.1:%d/a.zip" % harness.free_port(),
            "not-found": c.pages.url("/missing.zip"),
            "server-error-with-a-zip": c.serve("/error.zip", harness.answer(good, preload.ZIP, code=500)),
            "truncated-zip": c.serve("/truncated.zip", good[:len(good) // 2]),
            "not-a-zip": c.serve("/page.zip", (b"<html>sign in first</html>", "text/html")),
        }
        c.run_commands(*[c.preload(url, "a.zip", name) for name, url in failing.items()])
        # Well past the stall limit, well short of the built-in ones.
        c.wait_answers(failing, timeout=8 * STALL_SECONDS + 10)
        c.settle()
        for name in failing:
            with self.subTest(case=name):
                self.assertEqual(c.answers(name), ["-1"])
                self.assertEqual(c.archive_files(name), [])

        retries = {name: c.serve("/good-%s.zip" % name, good) for name in failing}
        c.run_commands(*[c.preload(url, "a.zip", name) for name, url in retries.items()])
        c.wait_answers(failing, count=2)
        for name in failing:
            with self.subTest(retried=name):
                self.assertEqual(c.answers(name)[1:], ["200"])
                self.assertEqual(c.requests_for("/good-%s.zip" % name), 1)
                self.assertEqual(c.archive_files(name), ["a.zip"])
                self.assertEqual(c.read("zip/%s/a.zip" % name), good)
                self.assertEqual(c.read(os.path.join(name, "media/a.bin")), payload)
                self.assertEqual(c.served(name, "index.html")[0], 200)

    def test_a_file_name_that_names_no_file_is_answered_at_once_without_a_download(self):
        c = self.client
        url = c.serve("/never.zip", [("index.html", "never")])
        names = ["", ".", "sub/", "sub/."]
        for n, name in enumerate(names):
            with self.subTest(file=name):
                folder = "no-file-%d" % n
                c.request(url, name, folder)
                c.wait_answers([folder])
                c.settle()
                self.assertEqual(c.answers(folder), ["-1"])
        self.assertEqual(c.requests_for("/never.zip"), 0)

    def test_only_a_regular_file_counts_as_a_stored_archive(self):
        c = self.client
        body = preload.make_zip([("index.html", preload.courseware_page("regular"))])
        url = c.serve("/regular.zip", body)
        elsewhere = os.path.join(c.session.root, "elsewhere.zip")
        with open(elsewhere, "wb") as f:
            f.write(body)
        os.makedirs(c.path("zip/linked"))
        os.symlink(elsewhere, c.path("zip/linked/a.zip"))
        c.session.hand_over(c.path("zip"))
        c.request(url, "a.zip", "linked")
        c.wait_answers(["linked"])
        c.settle()
        self.assertEqual(c.answers("linked"), ["200"])
        self.assertEqual(c.requests_for("/regular.zip"), 1)
        self.assertFalse(os.path.islink(c.path("zip/linked/a.zip")))
        self.assertEqual(c.read("zip/linked/a.zip"), body)
        self.assertEqual(c.served("linked", "index.html")[0], 200)


if __name__ == "__main__":
    unittest.main()
