"""A private X server and window manager for the end-to-end tests.

Imported, Display() starts Xvfb and openbox when DISPLAY is unset and sets
DISPLAY while it lasts; ensure_display() keeps one until the process exits.
Run as a program it does the same for a command and exits with its status:

  python3 tests/e2e/display.py -- COMMAND [ARG...]
"""

import atexit
import os
import signal
import subprocess
import sys
import time

SCREEN = "1280x800x24"
WINDOW_MANAGER_TIMEOUT = 20.0


def _read_display_number(read_fd):
    """What Xvfb writes to its -displayfd: the display number and a newline."""
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_fd, 16)
        if not chunk:
            break
        number += chunk
    return number.decode().strip()


def _window_manager_running():
    return subprocess.run(["wmctrl", "-m"], capture_output=True).returncode == 0


class Display:
    """Xvfb and openbox, started only when there is no DISPLAY."""

    def __init__(self):
        self.procs = []

    def __enter__(self):
        if os.environ.get("DISPLAY"):
            return self
        # The server picks a free display number and tells it on the pipe.
        read_fd, write_fd = os.pipe()
        try:
            xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", SCREEN, "-nolisten", "tcp"],
                                    pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.procs.append(xvfb)
            os.close(write_fd)
            number = _read_display_number(read_fd)
        finally:
            os.close(read_fd)
        if not number:
            self.stop()
            raise RuntimeError("Xvfb did not start (exit status %s)" % xvfb.wait())
        os.environ["DISPLAY"] = ":" + number
        self.procs.insert(0, subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        deadline = time.monotonic() + WINDOW_MANAGER_TIMEOUT
        while not _window_manager_running():
            if time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("openbox did not start")
            time.sleep(0.05)
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        """Stops what was started, the window manager first, and unsets DISPLAY."""
        if not self.procs:
            return
        for proc in self.procs:
            proc.terminate()
            proc.wait()
        self.procs = []
        os.environ.pop("DISPLAY", None)


_kept = Display()
atexit.register(_kept.stop)


def ensure_display():
    """A display for the rest of the process: the one in DISPLAY, or one
    started now and stopped at exit."""
    if not os.environ.get("DISPLAY"):
        _kept.__enter__()


def run(command):
    """Runs `command` on a display; its exit status, 128 + N when signal N ended it."""
    with Display():
        child = subprocess.Popen(command)
        # The command ends first, then the display: stop requests go to it.
        # An interrupt from the terminal has reached it already.
        for signum in (signal.SIGTERM, signal.SIGHUP):
            signal.signal(signum, lambda signum, frame: child.send_signal(signum))
        signal.signal(signal.SIGINT, lambda signum, frame: None)
        status = child.wait()
    return 128 - status if status < 0 else status


def main(argv):
    if len(argv) < 2 or argv[0] != "--":
        sys.exit("usage: display.py -- COMMAND [ARG...]")
    sys.exit(run(argv[1:]))


if __name__ == "__main__":
    main(sys.argv[1:])
