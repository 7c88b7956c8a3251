"""Each page of a web process sends its requests through itself: an opener
and the pop-up it opened share one web process, and each is answered in its
own page, while the other is open and after it has closed."""

import unittest

import test_preload as preload
import test_preload_routing as routing

# Archives in the cache before the client starts, one per request below, so
# that each answer names the request it answers.
FOLDERS = ("opener-first", "popup", "opener-beside", "opener-after")


class SenderTest(routing.RoutingTestCase):
    def answer(self, folder):
        return ("200", preload.LOCAL + folder)

    def test_opener_and_pop_up_in_one_web_process_are_each_answered_in_their_own_page(self):
        client = self.start(self.page_url("a"), stored=FOLDERS)
        self.request("a", "opener-first")
        self.assertEqual(self.wait_results("a"), [self.answer("opener-first")])

        # The pop-up's context is created after the opener's.
        popup = self.open_popup("a")
        self.request(popup, "popup")
        self.request("a", "opener-beside")
        self.assertEqual(self.wait_results(popup), [self.answer("popup")])
        self.assertEqual(self.wait_results("a", 2), [self.answer("opener-first"), self.answer("opener-beside")])

        self.run_commands(popup, {"op": "close"}, wait=False)
        client.wait_windows(1)
        self.request("a", "opener-after")
        self.assertEqual(self.wait_results("a", 3), [self.answer(f) for f in ("opener-first", "opener-beside",
                                                                               "opener-after")])
        self.settle("a")
        self.assertEqual(self.results(popup), [self.answer("popup")])
        self.assertEqual(self.results("a"), [self.answer(f) for f in ("opener-first", "opener-beside",
                                                                       "opener-after")])

        lines = client.stdout().splitlines()
        # Both pages ran in the one web process the client started.
        self.assertEqual(lines.count("render process start"), 1)
        self.assertEqual(lines.count("execute function: preloadFile"), 4)
        self.assertTrue(client.running())


if __name__ == "__main__":
    unittest.main()
