"""Drives the real Veltrane bundle for end-to-end tests.

Each Session gets its own copy of the bundle (with its own share/Info.ini),
its own HOME and XDG directories and its own session bus, and holds the
end-to-end lock while it lasts. Pages report back to a PageServer on
127.0.0.1 with fetch('/report?...').

The engine under test is VELTRANE_TEST_ENGINE (webkit, the default, or
chromium); every client a Session launches runs on it.
"""

import http.server
import json
import os
import pwd
import shutil
import signal
import socket
import ssl
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse

import display
import e2e_lock

BUNDLE = os.environ.get("VELTRANE_BUNDLE", os.path.join(os.path.dirname(__file__), "../../build/bundle"))
SERVER_NAME = "coursehost-linux"
COURSEWARE_PORT = 35217

# --- the engine under test -------------------------------------------------------

ENGINES = ("webkit", "chromium")
DEFAULT_ENGINE = "webkit"
ENGINE = os.environ.get("VELTRANE_TEST_ENGINE", DEFAULT_ENGINE)
if ENGINE not in ENGINES:
    raise RuntimeError("VELTRANE_TEST_ENGINE=%s: not one of %s" % (ENGINE, ", ".join(ENGINES)))
CHROMIUM = "/usr/bin/chromium"
if ENGINE == "chromium" and not os.access(CHROMIUM, os.X_OK):
    # The client would fall back to WebKitGTK: that is no run on Chromium.
    raise RuntimeError("no %s to test the Chromium engine on (script/setup installs it)" % CHROMIUM)
# The line with which the client tells the engine it runs on.
ENGINE_LINE = "engine: "


def engine_arguments():
    """What a launch passes to run on the engine under test: nothing for
    the default one, so that half of the suite starts the client as users
    do."""
    return [] if ENGINE == DEFAULT_ENGINE else ["--engine=" + ENGINE]


def on_engine(**values):
    """The one of `values` (one per engine, by name) for the engine under test."""
    return values[ENGINE]


def only_on(engine, why):
    """Runs a test or test class on `engine` only, and says `why` where it skips."""
    return unittest.skipUnless(ENGINE == engine, "%s only: %s" % (engine, why))


# The environment that gives either engine a made-up camera and microphone.
FAKE_MEDIA = {"VELTRANE_FAKE_MEDIA": "1"}


def engine_has_webrtc():
    """Whether pages on the engine under test have RTCPeerConnection. Debian's
    Chromium has it; a WebKitGTK built with WebRTC links GStreamer's WebRTC
    library."""
    if ENGINE == "chromium":
        return True
    engine = os.path.join(BUNDLE, "lib", "veltrane-engine-webkit.so")
    libraries = subprocess.run(["ldd", engine], capture_output=True, text=True, check=True).stdout
    webkit = next(line.split("=>")[1].split()[0] for line in libraries.splitlines() if "libwebkit2gtk" in line)
    return "libgstwebrtc" in subprocess.run(["ldd", webkit], capture_output=True, text=True, check=True).stdout


def wait_until(predicate, timeout=20.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(interval)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# --- windows and processes ---------------------------------------------------

def windows_of(pids):
    """[(window id, title)] of the top-level windows of the processes `pids`."""
    pids = {str(pid) for pid in pids}
    out = subprocess.run(["wmctrl", "-lp"], capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines():
        parts = line.split(None, 4)
        if len(parts) >= 4 and parts[2] in pids:
            found.append((int(parts[0], 16), parts[4] if len(parts) == 5 else ""))
    return found


def window_states(window):
    out = subprocess.run(["xprop", "-id", str(window), "_NET_WM_STATE"], capture_output=True, text=True).stdout
    return {s.strip() for s in out.split("=", 1)[-1].split(",")} if "=" in out else set()


def close_window(window):
    """Asks the window to close, as its close button does."""
    subprocess.run(["wmctrl", "-i", "-c", hex(window)], check=False)


def user_processes_named(name, uid=None):
    """Processes of user `uid` (this one by default) running the program `name`."""
    uid = os.getuid() if uid is None else uid
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.stat("/proc/" + entry).st_uid != uid:
                continue
            if os.path.basename(os.readlink("/proc/%s/exe" % entry)).replace(" (deleted)", "") == name:
                pids.append(int(entry))
        except OSError:
            pass
    return pids


def descendants_of(pid):
    """Every process below `pid` now (the engine may start its own under a sandbox)."""
    found, queue = [], [pid]
    while queue:
        parent = queue.pop()
        try:
            tasks = os.listdir("/proc/%d/task" % parent)
        except OSError:  # ended meanwhile
            continue
        for task in tasks:
            try:
                with open("/proc/%d/task/%s/children" % (parent, task)) as f:
                    children = [int(p) for p in f.read().split()]
            except OSError:
                continue
            found.extend(children)
            queue.extend(children)
    return found


def alive(pid):
    """Whether process `pid` exists and has not ended (a zombie has)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def servers_running(executable, uid):
    """The running courseware servers of user `uid` started from `executable`."""
    found = []
    for pid in user_processes_named(SERVER_NAME, uid):
        try:
            if os.readlink("/proc/%d/exe" % pid).startswith(executable):
                found.append(pid)
        except OSError:
            pass
    return found


def uid_of(pid):
    """The real user id of process `pid`."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("Uid:"):
                return int(line.split()[1])
    raise AssertionError("no Uid for %d" % pid)


def cmdline_of(pid):
    with open("/proc/%d/cmdline" % pid, "rb") as f:
        return [a.decode() for a in f.read().split(b"\0")[:-1]]


def _runs_pages(pid):
    """Whether process `pid` is one of the engine's page processes."""
    try:
        if ENGINE == "webkit":
            return os.path.basename(os.readlink("/proc/%d/exe" % pid)) == "WebKitWebProcess"
        # Chromium rewrites its processes' titles into one line, which
        # need not end in a NUL.
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return b"--type=renderer" in f.read().replace(b"\0", b" ").split()
    except OSError:
        return False


def page_processes(client):
    """The processes that run the pages of `client`: WebKit's web processes,
    or Chromium's renderers."""
    return [pid for pid in descendants_of(client.pid) if _runs_pages(pid)]


# --- page server ---------------------------------------------------------------

HTML = "text/html; charset=utf-8"


def respond(handler, code, length, content_type, headers=None):
    """Sends the status line and headers of an answer of `length` bytes."""
    handler.send_response(code)
    handler.send_header("Content-Type", content_type)
    handler.send_header("Content-Length", str(length))
    handler.send_header("Cache-Control", "no-store")
    for name, value in (headers or {}).items():
        handler.send_header(name, value)
    handler.end_headers()


def answer(body, content_type=HTML, code=200, headers=None):
    """A page of PageServer that answers with any status and more headers."""
    def page(handler):
        respond(handler, code, len(body), content_type, headers)
        handler.wfile.write(body)
    return page


def _self_signed_context():
    """A TLS server context whose certificate for 127.0.0.1 no one vouches for."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    with tempfile.TemporaryDirectory(prefix="veltrane-tls-") as directory:
        cert, key = os.path.join(directory, "cert.pem"), os.path.join(directory, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                        "-days", "1", "-keyout", key, "-out", cert], check=True, capture_output=True)
        context.load_cert_chain(cert, key)
    return context


class PageServer:
    """Serves test pages from a dict and records what pages report.

    A page is a body, a (body, content type) pair, or a callable that is
    handed the request handler and answers by itself (answer() makes one
    with any status and headers). With `tls` it serves HTTPS with a
    self-signed certificate.
    """

    def __init__(self, pages=None, tls=False):
        self.pages = dict(pages or {})
        self.reports = []
        self.arrivals = []  # time.monotonic() at which each report arrived
        self.requests = []
        self.lock = threading.Condition()
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                path, _, query = self.path.partition("?")
                # Chromium asks every site for its icon on its own: not a
                # request of the page's.
                if path == "/favicon.ico" and "/favicon.ico" not in owner.pages:
                    self._send(404, b"not found", "text/plain")
                    return
                with owner.lock:
                    owner.requests.append(self.path)
                    owner.lock.notify_all()
                if path == "/report":
                    with owner.lock:
                        owner.reports.append(dict(urllib.parse.parse_qsl(query, keep_blank_values=True)))
                        owner.arrivals.append(time.monotonic())
                        owner.lock.notify_all()
                    self._send(204, b"", "text/plain")
                    return
                page = owner.pages.get(path)
                if page is None:
                    self._send(404, b"not found", "text/plain")
                    return
                if callable(page):
                    page(self)
                    return
                body, content_type = page if isinstance(page, tuple) else (page, HTML)
                self._send(200, body.encode() if isinstance(body, str) else body, content_type)

            def _send(self, code, body, content_type):
                respond(self, code, len(body), content_type)
                self.wfile.write(body)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        if tls:
            self.server.socket = _self_signed_context().wrap_socket(self.server.socket, server_side=True)
        self.scheme = "https" if tls else "http"
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path="/"):
        return "%s://127.0.0.1:%d%s" % (self.scheme, self.port, path)

    def wait_report(self, predicate=lambda r: True, timeout=20.0):
        """The first report that matches, waiting for it."""
        return self.wait_report_timed(predicate, timeout)[1]

    def wait_report_timed(self, predicate=lambda r: True, timeout=20.0):
        """(arrival time, report) of the first report that matches."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                for arrival, report in zip(self.arrivals, self.reports):
                    if predicate(report):
                        return arrival, report
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("no matching report; got %s" % json.dumps(self.reports))
                self.lock.wait(left)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


# A snippet that test pages include: report({k: v}) sends one report.
REPORT_JS = """
<script>
function report(fields) {
  const query = new URLSearchParams(fields).toString();
  return fetch('/report?' + query, {cache: 'no-store'}).catch(() => {});
}
</script>
"""


# --- the client -----------------------------------------------------------------

class Veltrane:
    """One running Veltrane process of a session."""

    def __init__(self, session, args, extra_env):
        self.session = session
        index = len(session.launches)
        self.stdout_path = os.path.join(session.root, "stdout-%d.log" % index)
        self.stderr_path = os.path.join(session.root, "stderr-%d.log" % index)
        env = dict(session.env)
        env.update(extra_env or {})
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen(session.run_prefix + [session.executable] + engine_arguments() + list(args),
                                         env=env, stdout=out, stderr=err, stdin=subprocess.DEVNULL, cwd=session.root)
        self.pid = self.proc.pid
        self.known = {self.pid}  # it and every process seen below it

    def processes(self):
        """The client and the processes below it, those seen before included,
        so that what outlives the client is still found."""
        for pid in list(self.known):
            if alive(pid):
                self.known.update(descendants_of(pid))
        return set(self.known)

    def left_behind(self):
        """The processes below the client that still run."""
        return sorted(pid for pid in self.processes() - {self.pid} if alive(pid))

    def engines(self):
        """The engines the client said it runs on."""
        # The choice's own line; a line saying why a request was not followed
        # names no engine of its own.
        return [line[len(ENGINE_LINE):] for line in self.stderr().splitlines()
                if line.startswith(ENGINE_LINE) and line[len(ENGINE_LINE):] in ENGINES]

    def stdout(self):
        with open(self.stdout_path, errors="replace") as f:
            return f.read()

    def stderr(self):
        with open(self.stderr_path, errors="replace") as f:
            return f.read()

    def wait_exit(self, timeout=20.0):
        return self.proc.wait(timeout=timeout)

    def running(self):
        return self.proc.poll() is None

    def windows(self):
        """Its windows: those of the client or of a process below it (Chromium's
        are its browser process's)."""
        return windows_of(self.processes())

    def wait_windows(self, count, timeout=20.0):
        return wait_until(lambda: (lambda w: w if len(w) == count else None)(self.windows()), timeout,
                          what="%d window(s)" % count)

    def wait_title(self, title, timeout=20.0):
        return wait_until(lambda: next((w for w, t in self.windows() if t == title), None), timeout,
                          what="a window titled %r" % title)

    def terminate(self):
        if self.running():
            self.processes()
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def run_as(user):
    """(uid, gid, command prefix) that run a program as `user` when this is
    root; anyone else runs everything as themself."""
    if user is None or os.getuid() != 0:
        return os.getuid(), os.getgid(), []
    entry = pwd.getpwnam(user)
    return entry.pw_uid, entry.pw_gid, ["setpriv", "--reuid=%d" % entry.pw_uid, "--regid=%d" % entry.pw_gid,
                                        "--init-groups", "--"]


def _make_removable(root):
    """Gives the owner every right on the directories below `root`, which an
    unprivileged owner needs to remove, say, an execute-only directory."""
    for directory, dirs, _ in os.walk(root):
        for name in dirs:
            path = os.path.join(directory, name)
            if not os.path.islink(path):
                try:
                    os.chmod(path, 0o700)
                except OSError:
                    pass


class Session:
    """A private user: HOME, XDG directories, session bus and bundle copy.

    With `as_user` (a user name) a session run by root runs its bus, the
    client and what the client starts as that user, who owns the session's
    files: root reads through any permission, so what a page may reach is
    tested this way. Run by anyone else, the session runs as themself.

    It holds the end-to-end lock from its start until close(), so that no
    other run's client stops its courseware server or takes its port.
    """

    def __init__(self, login_url=None, info_ini=None, with_server=True, as_user=None):
        # The engines its clients may run on; a test of the choice widens it.
        self.expected_engines = {ENGINE}
        e2e_lock.acquire()
        self.locked = True
        try:
            self._prepare(login_url, info_ini, with_server, as_user)
        except BaseException:
            self._unlock()
            raise

    def _prepare(self, login_url, info_ini, with_server, as_user):
        display.ensure_display()
        self.uid, self.gid, self.run_prefix = run_as(as_user)
        self.root = tempfile.mkdtemp(prefix="veltrane-e2e-")
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "runtime")
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)
        self.bundle = os.path.join(self.root, "bundle")
        shutil.copytree(BUNDLE, self.bundle, symlinks=True)
        server = os.path.join(self.bundle, "lib", SERVER_NAME)
        if not with_server and os.path.exists(server):
            os.remove(server)
        if info_ini is None:
            info_ini = "[Info]\nlogin_url=%s\n" % (login_url or "")
        self.write_info_ini(info_ini)
        self.executable = os.path.join(self.bundle, "bin", "Veltrane")
        self.data_home = os.path.join(self.home, ".local", "share")
        self.env = dict(os.environ)
        self.env.update({
            "HOME": self.home,
            "XDG_DATA_HOME": self.data_home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": self.runtime,
            "LANGUAGE": "en",
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "1",
        })
        self.hand_over(self.root)
        self._check_reach()
        # A bus of its own that activates no services: no portals or
        # accessibility daemons outlive the test or mount into its HOME.
        bus_config = os.path.join(self.root, "bus.conf")
        with open(bus_config, "w") as f:
            f.write(BUS_CONFIG)
        self.dbus = subprocess.Popen(self.run_prefix + ["dbus-daemon", "--config-file=" + bus_config, "--nofork",
                                                        "--print-address=1"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=self.env)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.dbus.stdout.readline().strip()
        self.launches = []

    @property
    def data_dir(self):
        return os.path.join(self.data_home, "Peliora")

    @property
    def courseware_dir(self):
        return os.path.join(self.data_dir, "courseware") + "/"

    def hand_over(self, path):
        """Gives `path` and everything below it (links themselves, not what
        they point to) to the session's user."""
        if not self.run_prefix:
            return
        os.lchown(path, self.uid, self.gid)
        for directory, dirs, files in os.walk(path):
            for name in dirs + files:
                os.lchown(os.path.join(directory, name), self.uid, self.gid)

    def _check_reach(self):
        """Makes sure the session's user can write the session's files and
        open windows on the display."""
        if not self.run_prefix:
            return
        cookies = os.environ.get("XAUTHORITY")
        if cookies and os.path.isfile(cookies):
            copy = os.path.join(self.root, "Xauthority")
            shutil.copyfile(cookies, copy)
            self.hand_over(copy)
            self.env["XAUTHORITY"] = copy
        for probe, what in [(["test", "-w", self.home], "write " + self.home),
                            (["wmctrl", "-m"], "reach display " + self.env.get("DISPLAY", ""))]:
            done = subprocess.run(self.run_prefix + probe, env=self.env, capture_output=True, text=True)
            if done.returncode != 0:
                raise AssertionError("user %d cannot %s: %s" % (self.uid, what, done.stderr.strip()))

    def write_info_ini(self, text):
        with open(os.path.join(self.bundle, "share", "Info.ini"), "w") as f:
            f.write(text)

    def launch(self, *args, env=None):
        client = Veltrane(self, args, env)
        self.launches.append(client)
        return client

    def bundle_servers(self):
        """The running courseware servers of the session's bundle."""
        return servers_running(os.path.join(self.bundle, "lib", SERVER_NAME), self.uid)

    def close(self):
        """Ends the clients, what they leave running and the servers, then
        gives the lock back. Closing again does no harm. Fails where a client
        said it runs on another engine than the one under test."""
        if not self.locked:
            return
        try:
            engines = self._stop()
        finally:
            self._unlock()
        others = sorted(set(engines) - self.expected_engines)
        if others:
            raise AssertionError("a client ran on %s, not on %s" % (", ".join(others), ENGINE))

    def _stop(self):
        """Stops everything the session started; the engines its clients ran on."""
        for client in self.launches:
            client.terminate()
        self._stop_servers()
        for client in self.launches:
            for pid in client.left_behind():
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
        engines = [engine for client in self.launches for engine in client.engines()]
        self.dbus.terminate()
        self.dbus.wait()
        # Web and network processes may still be writing for a moment.
        for _ in range(20):
            try:
                _make_removable(self.root)
                shutil.rmtree(self.root)
                break
            except FileNotFoundError:
                break
            except OSError:
                time.sleep(0.1)
        return engines

    def _stop_servers(self):
        """Stops the bundle's courseware servers, killing one that outlasts
        its stop request: the port is free before the lock goes to another
        run."""
        for signum in (signal.SIGTERM, signal.SIGKILL):
            for pid in self.bundle_servers():
                try:
                    os.kill(pid, signum)
                except OSError:
                    pass
            try:
                wait_until(lambda: not self.bundle_servers(), timeout=10, what="the courseware servers to end")
                return
            except AssertionError:
                pass

    def _unlock(self):
        if self.locked:
            self.locked = False
            e2e_lock.release()


# --- the message port -------------------------------------------------------------

PORT_NAME = "com.peliora.app.port.server.%d"


def port_path(session, pid):
    return os.path.join(session.runtime, PORT_NAME % pid)


def read_port_reply(sock):
    """The reply's data read from a message-port connection, or None when
    the port closed the connection first."""
    data = b""
    try:
        while len(data) < 4:
            chunk = sock.recv(4 - len(data))
            if not chunk:
                return None
            data += chunk
        (length,) = struct.unpack("=i", data)
        body = b""
        while len(body) < length:
            chunk = sock.recv(length - len(body))
            if not chunk:
                return None
            body += chunk
        return body
    except (ConnectionResetError, BrokenPipeError):
        return None


def port_request(session, pid, message_id, data=None):
    """Runs veltrane-port against process `pid`: (exit status, stdout, stderr)."""
    args = session.run_prefix + [os.path.join(session.bundle, "bin", "veltrane-port"), str(pid), str(message_id)]
    if data is not None:
        args.append(data)
    done = subprocess.run(args, env=session.env, capture_output=True, timeout=30)
    return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for %d" % pid)


def activate_window(window):
    subprocess.run(["xdotool", "windowactivate", "--sync", str(window)], check=False, timeout=10)
