"""The page bridge: quor_window in every frame, its natives, and what the
browser process does with the page's requests."""

import os
import re
import shutil
import stat
import subprocess
import tempfile
import time
import unittest

import harness

IDENTITY_JS = """
<script>
function identity(frame) {
  const q = window.quor_window;
  return {
    frame: frame,
    type: typeof q,
    clientversion: typeof q.clientversion + ':' + q.clientversion,
    customcategory: typeof q.customcategory + ':' + q.customcategory,
    endtype: typeof q.endtype + ':' + q.endtype,
    natives: ['listenCloseEvent', 'closeWindow', 'updateClient', 'preloadFile', 'native$preloadFile']
        .map(name => typeof window[name]).join(),
  };
}
</script>
"""

MAIN_PAGE = harness.REPORT_JS + IDENTITY_JS + """
<title>Bridge</title>
<script>
const preload = (...args) => String(quor_window.preloadFile(...args));
const fields = identity('main');
fields.preload3 = preload('http://127.0.0.1:1/none.zip', 'none.zip', 'none');
fields.preloadNumber = preload('http://127.0.0.1:1/none.zip', 'none.zip', 3);
fields.preloadTwo = preload('http://127.0.0.1:1/none.zip', 'none.zip');
fields.listen = String(quor_window.listenCloseEvent('x'));
fields.close = String(quor_window.closeWindow());
report(fields);
</script>
<iframe src="/child"></iframe>
<iframe src="%(cross)s"></iframe>
"""

CHILD_PAGE = harness.REPORT_JS + IDENTITY_JS + """
<script>
const fields = identity(window.top === window ? 'top' : 'child');
try { fields.own = String(window.quor_window !== window.parent.quor_window); }
catch (e) { fields.own = 'cross-origin'; }
report(fields);
</script>
"""

UPDATE_PAGE = harness.REPORT_JS + """
<title>Update</title>
<script>report({ready: 1}).then(() => quor_window.updateClient(%s));</script>
"""

NO_UPDATE_PAGE = harness.REPORT_JS + """
<title>No update</title>
<script>
quor_window.updateClient();
quor_window.updateClient(null);
quor_window.updateClient('http://127.0.0.1:1/B');
report({called: 1});
</script>
"""

# The popup shares the opener's web process and its context comes last; the
# opener's requests still go through the opener's own page, also once the
# popup has closed.
OPENER_PAGE = harness.REPORT_JS + """
<title>Opener</title>
<body style="margin:0;height:100vh" onclick="openPopup()">click
<script>
const preload = () => String(quor_window.preloadFile('http://127.0.0.1:1/x.zip', 'x.zip', 'x'));
function openPopup() {
  const popup = window.open('/popup', '_blank', 'width=300,height=200');
  const timer = setInterval(() => {
    if (popup.closed) {
      clearInterval(timer);
      report({afterClose: preload()});
    }
  }, 100);
}
window.addEventListener('message', () => report({whileOpen: preload()}));
</script></body>
"""

POPUP_PAGE = harness.REPORT_JS + """
<title>Popup</title>
<script>opener.postMessage('ready', '*'); setTimeout(() => window.close(), 500);</script>
"""

CONTEXT_LINE = re.compile(r"^OnContextCreated\. pointer:0x[0-9a-f]+$")


class BridgeTest(unittest.TestCase):
    def setUp(self):
        self.cross = harness.PageServer({"/child": CHILD_PAGE})
        self.addCleanup(self.cross.close)
        self.pages = harness.PageServer({
            "/main": MAIN_PAGE % {"cross": self.cross.url("/child")},
            "/child": CHILD_PAGE,
            "/no-update": NO_UPDATE_PAGE,
            "/opener": OPENER_PAGE,
            "/popup": POPUP_PAGE,
        })
        self.addCleanup(self.pages.close)
        # A stand-in xdg-open, first on PATH, that records its arguments.
        self.stub_dir = tempfile.mkdtemp(prefix="veltrane-xdg-open-")
        self.opened = os.path.join(self.stub_dir, "opened")
        stub = os.path.join(self.stub_dir, "xdg-open")
        with open(stub, "w") as f:
            f.write('#!/bin/sh\nfor a in "$@"; do printf "%%s\\0" "$a"; done >> "%s"\n' % self.opened)
        os.chmod(stub, stat.S_IRWXU)
        self.addCleanup(shutil.rmtree, self.stub_dir, True)

    def launch(self, path):
        session = harness.Session(login_url=self.pages.url(path), with_server=False)
        self.addCleanup(session.close)
        return session.launch(env={"PATH": self.stub_dir + ":" + os.environ["PATH"]})

    def opened_addresses(self):
        if not os.path.exists(self.opened):
            return None
        with open(self.opened, "rb") as f:
            return [a.decode() for a in f.read().split(b"\0")[:-1]]

    def update(self, argument):
        """Loads a page that calls updateClient(argument); the exit status."""
        self.pages.pages["/update"] = UPDATE_PAGE % argument
        with self.pages.lock:
            self.pages.reports.clear()
        client = self.launch("/update")
        self.pages.wait_report(lambda r: "ready" in r)
        status = client.wait_exit()
        return client, status

    def test_every_frame_has_its_own_page_object_with_the_client_identity(self):
        client = self.launch("/main")
        main = self.pages.wait_report(lambda r: r.get("frame") == "main")
        child = self.pages.wait_report(lambda r: r.get("frame") == "child")
        cross = self.cross.wait_report(lambda r: r.get("frame") == "child")
        for fields in (main, child, cross):
            self.assertEqual(fields["type"], "object")
            self.assertEqual(fields["clientversion"], "number:2020012000")
            self.assertEqual(fields["customcategory"], "number:0")
            self.assertEqual(fields["endtype"], "string:2")
            self.assertEqual(fields["natives"], ",".join(["undefined"] * 5))
        self.assertEqual(child["own"], "true")
        self.assertEqual(cross["own"], "cross-origin")

        self.assertEqual(main["preload3"], "1")
        self.assertEqual(main["preloadNumber"], "undefined")
        self.assertEqual(main["preloadTwo"], "undefined")
        self.assertEqual((main["listen"], main["close"]), ("undefined", "undefined"))
        self.assertTrue(client.running())

        lines = client.stdout().splitlines()
        self.assertIn("render process start", lines)
        self.assertLess(lines.index("render process start"), lines.index("OnWebKitInitialized"))
        contexts = [i for i, line in enumerate(lines) if line.startswith("OnContextCreated.")]
        for i in contexts:
            self.assertRegex(lines[i], CONTEXT_LINE)
        # The main frame and both sub-frames at least.
        self.assertGreaterEqual(len(contexts), 3)
        self.assertLess(lines.index("OnWebKitInitialized"), contexts[0])
        calls = [line for line in lines if line.startswith("execute function: ")]
        self.assertEqual(calls, ["execute function: " + name for name in
                                 ("preloadFile", "preloadFile", "preloadFile", "listenCloseEvent", "closeWindow")])
        self.assertIn("send message to browser process", lines)

    def test_update_opens_exactly_the_setup_address_and_ends_the_client(self):
        client, status = self.update("{updateaddr: 'A', setupaddr: 'http://127.0.0.1:1/B'}")
        self.assertEqual(status, 0)
        self.assertEqual(self.opened_addresses(), ["http://127.0.0.1:1/B"])
        lines = client.stdout().splitlines()
        self.assertIn("execute function: updateClient", lines)
        self.assertEqual(lines[lines.index("execute function: updateClient") + 1], "updateCliet")

    def test_update_without_a_web_address_opens_nothing_and_still_ends(self):
        for argument in ("{}", "{updateaddr: 'A', setupaddr: 'file:///etc/passwd'}",
                         "{setupaddr: '/usr/bin/xmessage'}", "{setupaddr: 'javascript:alert(1)'}"):
            with self.subTest(argument=argument):
                _, status = self.update(argument)
                self.assertEqual(status, 0)
                self.assertIsNone(self.opened_addresses())

    def test_update_without_an_object_sends_nothing(self):
        client = self.launch("/no-update")
        self.pages.wait_report(lambda r: "called" in r)
        time.sleep(1.0)
        self.assertTrue(client.running())
        self.assertIsNone(self.opened_addresses())
        lines = client.stdout().splitlines()
        self.assertEqual(lines.count("execute function: updateClient"), 3)
        self.assertEqual(lines.count("updateCliet"), 3)

    def test_the_opener_still_sends_after_its_pop_up_has_closed(self):
        client = self.launch("/opener")
        opener = client.wait_title("Opener")
        subprocess.run(["xdotool", "windowactivate", "--sync", str(opener)], check=False)
        subprocess.run(["xdotool", "mousemove", "--window", str(opener), "200", "200", "click", "1"], check=True)
        self.assertEqual(self.pages.wait_report(lambda r: "whileOpen" in r)["whileOpen"], "1")
        self.assertEqual(self.pages.wait_report(lambda r: "afterClose" in r)["afterClose"], "1")
        self.assertTrue(client.running())
        self.assertEqual(client.stdout().splitlines().count("execute function: preloadFile"), 2)


if __name__ == "__main__":
    unittest.main()
