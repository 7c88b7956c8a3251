"""How each contender is started on a page, in a private user session.

A contender has the `engine` it shows pages with, prepare(url) -> session
and start(session, url, env) -> Launch; the runner gives each one its `name`
and `env`.
"""

import functools
import glob
import os
import shutil
import subprocess

import harness

HERE = os.path.dirname(os.path.abspath(__file__))
CHROMIUM = "/usr/bin/chromium"


def renders_in_software():
    """The client's own rule: no usable render node, or Mesa told to use software."""
    forced = os.environ.get("LIBGL_ALWAYS_SOFTWARE", "")
    if forced and forced != "0":
        return True
    return not any(os.access(node, os.R_OK | os.W_OK) for node in glob.glob("/dev/dri/renderD*"))


@functools.lru_cache(maxsize=None)
def build_floor(out_dir):
    """Compiles floor.c into out_dir; returns the program's path."""
    program = os.path.join(out_dir, "floor")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1"], check=True,
                           capture_output=True, text=True).stdout.split()
    subprocess.run(["cc", "-O2", "-o", program, os.path.join(HERE, "floor.c")] + flags, check=True)
    return program


class Launch:
    """One started contender: its first process, how to end it and, for
    Veltrane, the engine it must run on and those it said it runs on."""

    def __init__(self, proc, stop, engine=None, engines=lambda: []):
        self.proc = proc
        self.stop = stop
        self.engine = engine
        self.engines = engines


def _popen(session, argv, env):
    with open(os.path.join(session.root, "stdout.log"), "wb") as out, \
            open(os.path.join(session.root, "stderr.log"), "wb") as err:
        return subprocess.Popen(argv, env=env, stdout=out, stderr=err, stdin=subprocess.DEVNULL, cwd=session.root)


def _terminate(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Veltrane:
    """Veltrane on its default engine, or with `engine` on that one."""

    def __init__(self, with_helper=True, engine=harness.DEFAULT_ENGINE):
        self.with_helper = with_helper
        self.engine = engine

    def prepare(self, url):
        session = harness.Session(login_url=url)
        if not self.with_helper:
            shutil.rmtree(os.path.join(session.bundle, "lib", "helper"), ignore_errors=True)
        return session

    def start(self, session, url, env):
        if self.engine == harness.ENGINE:
            client = session.launch(env=env)
        else:
            # Not one of the session's launches: the session takes a client
            # on another engine than the suite's for a failure. The runner
            # ends it with its whole process tree.
            client = harness.Veltrane(session, ["--engine=" + self.engine], env)
        return Launch(client.proc, client.terminate, self.engine, client.engines)


class Floor:
    engine = "webkit"

    def __init__(self, program, policy):
        self.program = program
        self.policy = policy

    def prepare(self, url):
        return harness.Session(with_server=False)

    def start(self, session, url, env):
        data_dir = os.path.join(session.root, "floor-data")
        proc = _popen(session, [self.program, url, data_dir, self.policy], dict(session.env, **env))
        return Launch(proc, lambda: _terminate(proc))


class Chromium:
    """Plain chromium --app. As root it runs without its sandbox, which it
    refuses there; Veltrane's Chromium engine does the same, so the two
    compare alike."""

    engine = "chromium"

    def prepare(self, url):
        return harness.Session(with_server=False)

    def start(self, session, url, env):
        argv = [CHROMIUM, "--app=" + url, "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + os.path.join(session.root, "chromium-profile")]
        if os.geteuid() == 0:
            argv.append("--no-sandbox")
        proc = _popen(session, argv, dict(session.env, **env))
        return Launch(proc, lambda: _terminate(proc))
