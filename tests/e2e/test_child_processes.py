"""Programs the client starts hold up nothing: an address opener that never
ends does not keep the update from ending the client, and a courseware
server that ignores SIGTERM keeps neither the tear-down nor the next start
waiting."""

import os
import shutil
import signal
import stat
import tempfile
import unittest

import harness
import stand_ins

UPDATE_PAGE = harness.REPORT_JS + """
<title>Update</title>
<script>report({ready: 1}).then(() => quor_window.updateClient(
    {updateaddr: 'A', setupaddr: 'http://127.0.0.1:1/setup'}));</script>
"""

# What the stand-in xdg-open does once it has noted its pid and arguments,
# and whether it still runs then. Without a session opener xdg-open runs the
# browser in the foreground and ends only when the user closes it.
OPENERS = [
    ("runs the browser in the foreground", "exec sleep 3600", True),
    ("fails", "exit 3", False),
]


def read_text(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return ""


class OpenerTest(unittest.TestCase):
    def setUp(self):
        self.pages = harness.PageServer({"/update": UPDATE_PAGE})
        self.addCleanup(self.pages.close)

    def stand_in_opener(self, behaviour):
        """A directory holding a stand-in xdg-open; it writes its pid and
        arguments to `opened` in it."""
        directory = tempfile.mkdtemp(prefix="veltrane-xdg-open-")
        self.addCleanup(shutil.rmtree, directory, True)
        opener = os.path.join(directory, "xdg-open")
        with open(opener, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$$" "$@" > "%s/opened"\n%s\n' % (directory, behaviour))
        os.chmod(opener, stat.S_IRWXU)
        return directory

    def test_update_ends_the_client_whatever_the_opener_does(self):
        for behaviour, script, runs_on in OPENERS:
            with self.subTest(opener=behaviour):
                directory = self.stand_in_opener(script)
                session = harness.Session(login_url=self.pages.url("/update"), with_server=False)
                self.addCleanup(session.close)
                client = session.launch(env={"PATH": directory + ":" + os.environ["PATH"]})
                opened = os.path.join(directory, "opened")
                noted = harness.wait_until(lambda: (lambda t: t.endswith("\n") and t)(read_text(opened)),
                                           timeout=60, what="the opener")
                pid, *arguments = noted.splitlines()
                if runs_on:
                    self.addCleanup(stand_ins.kill_pid, int(pid))
                self.assertEqual(arguments, ["http://127.0.0.1:1/setup"])
                self.assertEqual(client.wait_exit(timeout=60), 0)
                if runs_on:
                    # The browser it runs is the user's: it goes on.
                    self.assertEqual(harness.cmdline_of(int(pid)), ["sleep", "3600"])
                session.close()


class DeafServerTest(unittest.TestCase):
    def setUp(self):
        self.pages = harness.PageServer({"/room": "<title>Room</title>"})
        self.addCleanup(self.pages.close)

    def test_server_that_ignores_sigterm_holds_up_neither_tear_down_nor_the_next_start(self):
        session = harness.Session(login_url=self.pages.url("/room"))
        self.addCleanup(session.close)
        program = stand_ins.install_deaf_server(session, self)

        # A quit ends the client although its server ignores SIGTERM.
        client = session.launch()
        window = client.wait_title("Room")
        harness.wait_until(lambda: stand_ins.program_processes(program), what="server")
        harness.close_window(window)
        self.assertEqual(client.wait_exit(timeout=60), 0)
        self.assertEqual(stand_ins.program_processes(program), [])

        # A client that crashed leaves its server running; the next start
        # stops it and runs a server of its own.
        crashed = session.launch()
        crashed.wait_title("Room")
        stale = harness.wait_until(lambda: stand_ins.program_processes(program), what="server")
        crashed.proc.kill()
        crashed.wait_exit()
        self.assertEqual(stand_ins.program_processes(program), stale)

        client = session.launch()
        client.wait_title("Room")
        fresh = harness.wait_until(lambda: stand_ins.program_processes(program), what="server")
        self.assertEqual(len(fresh), 1)
        self.assertNotIn(stale[0], fresh)
        os.kill(client.pid, signal.SIGTERM)
        self.assertEqual(client.wait_exit(timeout=60), 0)
        self.assertEqual(stand_ins.program_processes(program), [])


if __name__ == "__main__":
    unittest.main()
