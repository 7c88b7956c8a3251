"""Archives made to harm: names that leave the folder, bombs, sizes past the
free space, links and device entries, modes, and links an older version left
in the courseware folder. Nothing is ever written outside the folder.

The client runs as an unprivileged user: root writes through any
permission, so an escape into a directory the user cannot write, or through
one it cannot list, would go unseen."""

import os
import stat
import threading
import unittest

import harness
import test_preload as preload

UNPRIVILEGED = "nobody"
MiB = 1024 * 1024


def modes(root):
    """{relative path: permission bits} of everything below `root`."""
    return {path: stat.S_IMODE(os.lstat(os.path.join(root, path)).st_mode) for path in preload.tree(root)}


class LargestFile:
    """Watches the files below `root` while a test waits and keeps the
    largest size any of them had."""

    def __init__(self, root):
        self.root = root
        self.largest = 0
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()

    def _watch(self):
        while not self.stopped.is_set():
            self._look()
            self.stopped.wait(0.002)

    def _look(self):
        for directory, _, files in os.walk(self.root):
            for name in files:
                try:
                    self.largest = max(self.largest, os.lstat(os.path.join(directory, name)).st_size)
                except OSError:
                    pass

    def stop(self):
        self.stopped.set()
        self.thread.join()
        self._look()
        return self.largest


class HostileArchiveCase(preload.SharedClientTestCase):
    def outside(self, name):
        """A directory outside the cache that the client's user may write to,
        so that nothing but the client keeps an escape from landing there."""
        path = os.path.join(self.client.session.root, name)
        os.makedirs(path)
        self.client.session.hand_over(path)
        return path

    def snapshot(self):
        return preload.tree(self.client.session.root)

    def added_outside(self, before, folders):
        """What appeared in the session since `before` that is neither in the
        courseware or archive folder of one of `folders` (or of the settling
        archive) nor browser data."""
        cache = os.path.relpath(self.client.cache, self.client.session.root)
        mine = [os.path.join(cache, where, folder) for folder in list(folders) + [preload.SETTLE_FOLDER]
                for where in ("", "zip")]
        return {path for path in self.snapshot() - before
                if not any(path == m or path.startswith(m + "/") for m in mine)
                and path != os.path.join(cache, "zip")
                and "local-storage" not in path and not path.startswith("home/.cache")}

    def preload_all(self, archives, timeout=60):
        """Serves {folder: archive} and asks for each: {folder: answers}."""
        c = self.client
        c.run_commands(*[c.preload(c.serve("/%s.zip" % folder, archive), "a.zip", folder)
                         for folder, archive in archives.items()])
        c.wait_answers(archives, timeout=timeout)
        c.settle()
        return {folder: c.answers(folder) for folder in archives}


class SpecialEntries:
    """Links, FIFOs, devices and sockets in an archive are never created."""

    def test_links_fifos_devices_and_sockets_are_skipped_and_the_rest_unpacked(self):
        c = self.client
        outside = self.outside("special-target")
        folder = "special"
        entries = [
            preload.Entry("index.html", "special"),
            preload.Entry("link-out", outside, mode=0o120777),
            preload.Entry("link-up", "../../../../../..", mode=0o120777),
            # A link, then an entry below the link's name.
            preload.Entry("link-dir", outside, mode=0o120777),
            preload.Entry("link-dir/planted.txt", "planted"),
            preload.Entry("fifo", mode=0o010644),
            preload.Entry("char-device", mode=0o020644),
            preload.Entry("block-device", mode=0o060644),
            preload.Entry("socket", mode=0o140644),
            preload.Entry("after.txt", "after"),
        ]
        before = self.snapshot()
        self.assertEqual(self.preload_all({folder: entries}), {folder: ["200"]})
        unpacked = c.path(folder)
        self.assertEqual(c.read(os.path.join(folder, "index.html")), b"special")
        self.assertEqual(c.read(os.path.join(folder, "after.txt")), b"after")
        self.assertEqual(c.read(os.path.join(folder, "link-dir/planted.txt")), b"planted")
        self.assertFalse(os.path.islink(os.path.join(unpacked, "link-dir")))
        for name in ["link-out", "link-up", "char-device", "block-device", "socket"]:
            with self.subTest(entry=name):
                self.assertFalse(os.path.lexists(os.path.join(unpacked, name)))
        # libarchive hands a zip's FIFO entry over as an empty regular file.
        fifo = os.path.join(unpacked, "fifo")
        self.assertTrue(not os.path.lexists(fifo) or stat.S_ISREG(os.lstat(fifo).st_mode))
        self.assertEqual(os.listdir(outside), [])
        self.assertEqual(self.added_outside(before, [folder]), set())


class UnprivilegedHostileTest(SpecialEntries, HostileArchiveCase):
    client_options = {"as_user": UNPRIVILEGED}

    def test_the_client_and_its_server_run_without_privileges(self):
        c = self.client
        session = c.session
        if os.getuid() == 0:
            self.assertNotEqual(session.uid, 0)
        servers = harness.user_processes_named(harness.SERVER_NAME, session.uid)
        self.assertTrue(servers)
        self.assertEqual({harness.uid_of(pid) for pid in [c.client.pid] + servers}, {session.uid})
        # The server cannot read a file its user may not read...
        private = c.path("private")
        os.makedirs(private)
        with open(os.path.join(private, "index.html"), "w") as f:
            f.write("private")
        session.hand_over(c.path(""))
        os.chmod(os.path.join(private, "index.html"), 0)
        status, body = c.served("private", "index.html")
        self.assertNotEqual(status, 200)
        self.assertNotIn(b"private", body)
        # ...and the client cannot store into a directory its user may not
        # write to.
        os.makedirs(c.path("zip/read-only"))
        session.hand_over(c.path("zip/read-only"))
        os.chmod(c.path("zip/read-only"), 0o555)
        self.assertEqual(self.preload_all({"read-only": [("index.html", "x")]}), {"read-only": ["-1"]})
        self.assertEqual(c.archive_files("read-only"), [])

    def test_entry_names_that_leave_the_folder_fail_and_write_nothing_outside(self):
        c = self.client
        outside = self.outside("climb-target")
        far = os.path.relpath(outside, c.path("climb-far"))
        climbs = {
            "climb-up": preload.Entry("../climbed.txt", "out"),
            "climb-far": preload.Entry(far + "/climbed.txt", "out"),
            "climb-within": preload.Entry("a/../../climbed.txt", "out"),
            "climb-absolute": preload.Entry(outside + "/climbed.txt", "out"),
            "climb-backslash": preload.Entry("..\\climbed.txt", "out"),
            "climb-backslash-within": preload.Entry("a\\..\\..\\climbed.txt", "out"),
            "climb-backslash-from-windows": preload.Entry("..\\climbed.txt", "out", system=0),
            "climb-directory": preload.Entry("../climbed/", mode=0o40755),
        }
        before = self.snapshot()
        answers = self.preload_all({folder: [("index.html", "inside"), entry] for folder, entry in climbs.items()})
        self.assertEqual(answers, {folder: ["-1"] for folder in climbs})
        for folder in climbs:
            self.assertEqual(c.archive_files(folder), [], folder)
        self.assertEqual(os.listdir(outside), [])
        self.assertEqual(self.added_outside(before, climbs), set())

    def test_an_entry_that_inflates_past_its_declared_size_fails_early(self):
        c = self.client
        # 50 MB of zeros pack into about 50 KB; both headers say 1 KB.
        bomb = [("index.html", "bomb"), preload.Entry("zeros.bin", bytes(50 * 1000 * 1000), declared=1024),
                ("after.txt", "after")]
        largest = LargestFile(c.session.home)
        try:
            answers = self.preload_all({"bomb": bomb})
        finally:
            written = largest.stop()
        self.assertEqual(answers, {"bomb": ["-1"]})
        self.assertEqual(c.archive_files("bomb"), [])
        self.assertLess(written, 8 * MiB)

    def test_declared_sizes_that_would_fill_the_disk_fail_before_anything_is_written(self):
        c = self.client
        space = os.statvfs(c.cache)
        free = space.f_bavail * space.f_frsize
        oversized = {
            "size-tebibyte": [preload.Entry("huge.bin", "tiny", declared=2 ** 40)],
            # Each fits; together they do not.
            "size-together": [preload.Entry("one.bin", "tiny", declared=free * 2 // 3),
                              preload.Entry("two.bin", "tiny", declared=free * 2 // 3)],
            # Fits, but leaves less than the 512 MiB kept free.
            "size-reserve": [preload.Entry("most.bin", "tiny", declared=free - 64 * MiB)],
        }
        answers = self.preload_all({folder: [("index.html", "first")] + entries
                                    for folder, entries in oversized.items()})
        self.assertEqual(answers, {folder: ["-1"] for folder in oversized})
        for folder in oversized:
            with self.subTest(case=folder):
                self.assertEqual(c.archive_files(folder), [])
                self.assertEqual(preload.tree(c.path(folder)), set())

    def test_modes_are_the_clients_own_whatever_the_archive_says(self):
        c = self.client
        entries = [
            preload.Entry("locked/", mode=0o40100),
            preload.Entry("locked/inside.txt", "inside", mode=0o100777),
            preload.Entry("open/", mode=0o40777),
            preload.Entry("run.sh", "#!/bin/sh", mode=0o100755),
            preload.Entry("nobody-reads.txt", "x", mode=0o100000),
            preload.Entry("set-id", "x", mode=0o106755),
            preload.Entry("implied/deeper/file.txt", "implied"),
        ]
        self.assertEqual(self.preload_all({"modes": entries}), {"modes": ["200"]})
        self.assertEqual(modes(c.path("modes")), {
            "locked": 0o755, "locked/inside.txt": 0o644, "open": 0o755, "run.sh": 0o644,
            "nobody-reads.txt": 0o644, "set-id": 0o644, "implied": 0o755, "implied/deeper": 0o755,
            "implied/deeper/file.txt": 0o644})
        self.assertEqual(c.served("modes", "locked/inside.txt"), (200, b"inside"))

    def test_links_an_older_version_left_in_the_folder_are_not_followed(self):
        c = self.client
        outside = self.outside("legacy-target")
        victim = os.path.join(outside, "victim.txt")
        with open(victim, "w") as f:
            f.write("untouched")
        c.session.hand_over(victim)
        # Where each folder's old link sits, where it points, and the entry
        # that goes through it. An execute-only directory cannot be listed
        # by its unprivileged owner, so links in it cannot be found and
        # removed beforehand.
        cases = {
            "legacy-locked-relative": ("locked/up", None, "locked/up/escaped.txt"),
            "legacy-locked-absolute": ("locked/abs", outside, "locked/abs/escaped.txt"),
            "legacy-top-absolute": ("top", outside, "top/escaped.txt"),
            "legacy-top-relative-deeper": ("up", None, "up/deeper/escaped.txt"),
            "legacy-file": ("index.html", victim, "index.html"),
        }
        for folder, (link, target, _) in cases.items():
            place = c.path(os.path.join(folder, link))
            os.makedirs(os.path.dirname(place), exist_ok=True)
            os.symlink(target or os.path.relpath(outside, os.path.dirname(place)), place)
            c.session.hand_over(c.path(folder))
            if link.startswith("locked/"):
                os.chmod(os.path.dirname(place), 0o100)
        before = self.snapshot()
        answers = self.preload_all({folder: [preload.Entry(entry, "escaped", time=(2030, 1, 1, 0, 0, 0))]
                                    for folder, (_, _, entry) in cases.items()})
        for folder in cases:
            with self.subTest(case=folder):
                self.assertIn(answers[folder], [["200"], ["-1"]])
        self.assertEqual(preload.tree(outside), {"victim.txt"})
        with open(victim) as f:
            self.assertEqual(f.read(), "untouched")
        self.assertEqual(self.added_outside(before, cases), set())


class RootSpecialEntriesTest(SpecialEntries, HostileArchiveCase):
    """As root, device entries could really be made."""


if __name__ == "__main__":
    unittest.main()
