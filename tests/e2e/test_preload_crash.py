"""A client that dies or quits in the middle of a preload: what it leaves is
never taken for a stored archive, the next start clears it away, and the
same request then succeeds with the whole courseware."""

import os
import signal
import unittest

import harness
import test_preload as preload


class CrashTest(preload.PreloadTestCase):
    def hidden(self, folder):
        return [name for name in self.client.archive_files(folder) if name.startswith(".")]

    def assert_complete(self, folder, body, payload):
        c = self.client
        self.assertEqual(c.archive_files(folder), ["a.zip"])
        self.assertEqual(c.read("zip/%s/a.zip" % folder), body)
        self.assertEqual(c.read(os.path.join(folder, "media/clip.bin")), payload)
        self.assertEqual(c.served(folder, "media/clip.bin"), (200, payload))

    def test_killed_while_unpacking_the_restarted_client_unpacks_it_whole(self):
        c = self.start()
        body = preload.many_entries_zip()
        url = c.serve("/many.zip", body)
        c.request(url, "a.zip", "many")
        harness.wait_until(lambda: os.path.isdir(c.path("many/f")), timeout=60, interval=0.002,
                           what="the unpack to begin")
        c.stop(signal.SIGKILL)
        self.assertFalse(os.path.exists(c.path("zip/many/a.zip")), "the unpack had ended before the kill")
        self.assertTrue(self.hidden("many"))
        c.launch()
        harness.wait_until(lambda: not self.hidden("many"), what="the leftovers to be removed")
        c.request(url, "a.zip", "many")
        self.assertEqual(c.wait_answers(["many"], timeout=120), {"many": ["200"]})
        self.assertEqual(c.archive_files("many"), ["a.zip"])
        self.assertEqual(c.read("zip/many/a.zip"), body)
        self.assertTrue(preload.many_entries_ok(c.path("many")))

    def test_killed_while_downloading_the_next_start_clears_up_and_downloads_again(self):
        c = self.start()
        payload = os.urandom(2 * 1024 * 1024)
        body = preload.make_zip([("index.html", "held"), ("media/clip.bin", payload)])
        held = preload.Held(body, sent=len(body) // 2)
        url = c.serve("/held.zip", held)
        c.request(url, "a.zip", "held")
        self.assertTrue(held.requested.wait(20))
        harness.wait_until(lambda: self.hidden("held"), what="the download's file")
        c.stop(signal.SIGKILL)
        self.assertFalse(os.path.exists(c.path("zip/held/a.zip")))
        for name in self.hidden("held"):
            self.assertTrue(".unpacking-" in name or ".part-" in name, name)
        # What other unfinished preloads left, in nested folders too, next to
        # what start-up must leave alone: stored archives, and whatever a
        # link with a leftover's name points to.
        target = os.path.join(c.session.root, "target.zip")
        stored = c.path("zip/stored/a.zip")
        for path in [c.path("zip/a/b/.c.zip.unpacking-1-0"), c.path("zip/a/b/.c.zip.unpacking-1-0.part-x1"),
                     stored, target]:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(body)
        os.symlink(target, c.path("zip/stored/.a.zip.unpacking-2-0"))
        c.session.hand_over(c.path("zip"))
        held.release()
        c.launch()
        harness.wait_until(lambda: not self.hidden("held") and not self.hidden("a/b"),
                           what="the leftovers to be removed")
        self.assertEqual(c.read("zip/stored/a.zip"), body)
        self.assertTrue(os.path.isfile(target))
        c.request(url, "a.zip", "held")
        self.assertEqual(c.wait_answers(["held"]), {"held": ["200"]})
        self.assertEqual(c.requests_for("/held.zip"), 2)
        self.assert_complete("held", body, payload)

    def test_quit_while_the_transfer_ends_the_next_start_has_the_whole_archive(self):
        c = self.start()
        payload = os.urandom(4 * 1024 * 1024)
        body = preload.make_zip([("index.html", "quit"), ("media/clip.bin", payload)])
        for moment in ["before the answer", "as the answer starts", "as the answer ends"]:
            with self.subTest(moment=moment):
                folder = moment.replace(" ", "-")
                held = preload.Held(body, chunks=16, pause=0.01)
                url = c.serve("/%s.zip" % folder, held)
                c.request(url, "a.zip", folder)
                self.assertTrue(held.requested.wait(20))
                if moment == "before the answer":
                    c.client.proc.send_signal(signal.SIGTERM)
                    held.release()
                elif moment == "as the answer starts":
                    held.release()
                    c.client.proc.send_signal(signal.SIGTERM)
                else:
                    held.release()
                    held.finished.wait(20)
                    c.client.proc.send_signal(signal.SIGTERM)
                c.stop()
                # Only a whole archive ever has the archive's name.
                if os.path.exists(c.path("zip/%s/a.zip" % folder)):
                    self.assertEqual(c.read("zip/%s/a.zip" % folder), body)
                c.launch()
                c.request(url, "a.zip", folder)
                self.assertEqual(c.wait_answers([folder]), {folder: ["200"]})
                self.assert_complete(folder, body, payload)


if __name__ == "__main__":
    unittest.main()
