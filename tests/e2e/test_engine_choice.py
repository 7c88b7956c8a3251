"""The engine of a run: Info.ini's `engine` key, overridden by --engine=NAME,
logged as one line; `auto` takes Chromium where WebKitGTK lacks WebRTC."""

import os
import unittest

import harness

PAGE = "<title>Chosen</title><p>chosen</p>"


@harness.only_on("webkit", "the key is read only without --engine, which the Chromium runs pass")
class EngineChoiceTest(unittest.TestCase):
    def setUp(self):
        self.pages = harness.PageServer({"/lesson": PAGE})
        self.addCleanup(self.pages.close)

    def run_client(self, key, *args):
        """Starts the client with `engine=key` and `args`; its engine lines once it shows the page."""
        session = harness.Session(info_ini="[Info]\nlogin_url=%s\nengine=%s\n" % (self.pages.url("/lesson"), key))
        self.addCleanup(session.close)
        session.expected_engines = set(harness.ENGINES)
        client = session.launch(*args)
        client.wait_title("Chosen", timeout=40)
        lines = [line for line in client.stderr().splitlines() if line.startswith(harness.ENGINE_LINE)]
        client.terminate()
        self.assertEqual(client.proc.returncode, 0)
        return lines

    def test_the_key_the_switch_and_their_fallbacks(self):
        auto = "chromium" if os.access(harness.CHROMIUM, os.X_OK) and not harness.engine_has_webrtc() \
            else "webkit"
        cases = [
            ("webkit", (), ["engine: webkit"]),
            ("chromium", (), ["engine: chromium"]),
            # On Debian's WebKitGTK, without WebRTC, with Chromium installed: Chromium.
            ("auto", (), ["engine: " + auto]),
            ("chromium", ("--engine=webkit",), ["engine: webkit"]),
            ("gecko", (), ['engine: unknown engine "gecko", using webkit', "engine: webkit"]),
        ]
        for key, args, expected in cases:
            with self.subTest(key=key, args=args):
                self.assertEqual(self.run_client(key, *args), expected)

    def test_a_bundle_without_its_webkit_module(self):
        """WebKitGTK is a module of its own, loaded only by the runs that use
        it: without it a run on WebKitGTK ends at once, saying why and leaving
        no server behind, and one on Chromium does not notice."""
        session = harness.Session(info_ini="[Info]\nlogin_url=%s\nengine=webkit\n" % self.pages.url("/lesson"))
        self.addCleanup(session.close)
        session.expected_engines = set(harness.ENGINES)
        os.remove(os.path.join(session.bundle, "lib", "veltrane-engine-webkit.so"))

        client = session.launch()
        self.assertEqual(client.proc.wait(timeout=30), 1)
        self.assertIn("engine: cannot load the WebKitGTK engine", client.stderr())
        self.assertEqual(session.bundle_servers(), [])

        if os.access(harness.CHROMIUM, os.X_OK):
            client = session.launch("--engine=chromium")
            client.wait_title("Chosen", timeout=40)
            client.terminate()
            self.assertEqual(client.proc.returncode, 0)


if __name__ == "__main__":
    unittest.main()
