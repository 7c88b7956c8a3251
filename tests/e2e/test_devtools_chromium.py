"""The developer tools on the Chromium engine: Chromium's own front end in a
window of its own, talking to the page through a WebSocket of the client's
at an unguessable path, while the browser listens on no port at all.

That the socket takes exactly one connection at its path, and none at any
other, is shown with the path known in tests/engine/chromium
(devtools_socket_test); here the path stays the secret it is."""

import os
import secrets
import socket
import subprocess
import unittest

import harness
from test_keys import MAXIMIZED, KeysFixture, click, type_keys, xdotool

TOOLS_TITLE = "DevTools - "

PAGE = harness.REPORT_JS + """
<title>Lesson</title>
<body style="margin:0">
<div id="opener" style="height:200px;background:#eef"
     onclick="window.open('/second', '_blank')">open the second window</div>
<div id="pause" style="height:200px;background:#efe"
     onclick="debugger; report({ran: 'past the debugger statement'})">run a debugger statement</div>
<div style="height:400px">page</div>
</body>
"""
SECOND = "<title>Second</title><body style='margin:0'><div style='height:100vh'>second</div></body>"

# Points in the page window.
ON_OPENER = (300, 100)
ON_PAUSE = (300, 300)
ON_PAGE = (300, 500)
# The tools' Console tab, second in their tab strip.
CONSOLE_TAB = (146, 13)
CONSOLE_ATTEMPTS = 6

# The states of /proc/net/tcp.
ESTABLISHED, LISTEN = "01", "0A"


def tcp_sockets(state):
    """{inode: local port} of this host's IPv4 and IPv6 TCP sockets in `state`."""
    found = {}
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                if fields[3] == state:
                    found[fields[9]] = int(fields[1].rsplit(":", 1)[1], 16)
    return found


def socket_inodes(pid):
    inodes = set()
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(target[len("socket:["):-1])
    except OSError:
        pass
    return inodes


def ports_of(pids, state):
    """The local ports of the TCP sockets in `state` that the processes `pids` hold."""
    sockets = tcp_sockets(state)
    return sorted({sockets[inode] for pid in pids for inode in socket_inodes(pid) if inode in sockets})


def handshake_status(port, path):
    """The status code with which 127.0.0.1:`port` answers a WebSocket
    handshake for `path`."""
    request = ("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Origin: devtools://devtools\r\nSec-WebSocket-Version: 13\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n" % (path, port))
    with socket.create_connection(("127.0.0.1", port), timeout=10) as connection:
        connection.sendall(request.encode())
        with connection.makefile("rb") as answer:
            status_line = answer.readline().decode()
    return int(status_line.split()[1])


def active_window():
    return subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True).stdout.strip()


@harness.only_on("chromium", "the front end and its socket are the Chromium engine's")
class ChromiumDevToolsTest(KeysFixture, unittest.TestCase):
    # As a user, with Chromium's sandbox on, as people run it.
    as_user = "nobody"
    pages_served = {"/lesson": PAGE, "/second": SECOND}

    def open_tools(self, client, window, inspected):
        """Types the sequence in `window`: its tools, once the front end has
        learnt the page's address over its connection (the title ends with it)."""
        click(window, ON_PAGE)
        type_keys(window, "qzj")
        tools = harness.wait_until(
            lambda: next((w for w, t in client.windows() if t.startswith(TOOLS_TITLE) and t.endswith(inspected)), None),
            what="the tools of " + inspected)
        harness.wait_until(lambda: MAXIMIZED <= harness.window_states(tools), what="maximised tools")
        return tools

    def socket_port(self, client):
        """The port of the tools' socket: the client's one TCP listener."""
        return harness.wait_until(lambda: (lambda ports: ports[0] if len(ports) == 1 else None)(
            ports_of([client.pid], LISTEN)), what="the tools' socket")

    def test_the_tools_alone_connect_to_the_clients_socket_and_their_console_reaches_the_page(self):
        client, window = self.start()
        tools = self.open_tools(client, window, "/lesson")
        port = self.socket_port(client)
        # The front end's connection is the socket's one.
        harness.wait_until(lambda: ports_of([client.pid], ESTABLISHED).count(port) == 1, what="the front end connected")
        # The browser listens nowhere: no debugging port, nothing but the
        # client's socket and the courseware server.
        browser = set(client.processes()) - {client.pid} - set(client.session.bundle_servers())
        self.assertEqual(ports_of(browser, LISTEN), [])
        for path in ("/", "/json", "/json/version", "/devtools/browser", "/" + "0" * 32, "/" + secrets.token_hex(16)):
            with self.subTest(path=path):
                self.assertEqual(handshake_status(port, path), 404)
        # Script typed into the tools' console runs in the page. The panel
        # loads when first shown and then takes the keys: until it does,
        # the keys go to the tab strip, where they do nothing.
        for _ in range(CONSOLE_ATTEMPTS):
            click(tools, CONSOLE_TAB)
            xdotool("key", "ctrl+a")
            xdotool("type", "--delay", 40, "report({typed: 'in the console'})")
            xdotool("key", "Return")
            try:
                self.pages.wait_report(lambda r: r.get("typed") == "in the console", timeout=5)
                return
            except AssertionError:
                pass
        self.fail("the console never ran what was typed into it")

    def test_closing_the_inspected_page_closes_its_tools_and_their_socket(self):
        client, window = self.start()
        click(window, ON_OPENER)
        client.wait_title("Second")  # keeps the client running
        self.open_tools(client, window, "/lesson")
        port = self.socket_port(client)
        harness.close_window(window)
        harness.wait_until(lambda: self.tools_windows(client) == [], what="the tools closed with their page")
        harness.wait_until(lambda: port not in ports_of([client.pid], LISTEN), what="the socket closed")
        self.assertTrue(client.running())
        self.assertEqual([t for _, t in client.windows()], ["Second"])

    def test_closed_tools_let_go_of_the_page_and_open_anew(self):
        client, window = self.start()
        tools = self.open_tools(client, window, "/lesson")
        port = self.socket_port(client)
        harness.close_window(tools)
        harness.wait_until(lambda: port not in ports_of([client.pid], LISTEN), what="the socket closed")
        harness.wait_until(lambda: self.tools_windows(client) == [], what="the tools closed")
        # Nobody debugs the page any more: its debugger statement does not stop it.
        click(window, ON_PAUSE)
        self.pages.wait_report(lambda r: "ran" in r)
        # Typed again, the sequence opens new tools, in front.
        tools = self.open_tools(client, window, "/lesson")
        harness.wait_until(lambda: active_window() == str(tools), what="the new tools in front")
        self.assertEqual(len(client.windows()), 2)


if __name__ == "__main__":
    unittest.main()
