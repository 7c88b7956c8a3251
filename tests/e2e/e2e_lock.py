"""The lock that keeps two end-to-end runs on one machine apart.

Every Veltrane start stops the user's coursehost-linux processes and claims
port 35217, so whatever starts Veltrane or a courseware server holds an
exclusive flock on LOCK_PATH meanwhile: the test harness for the life of a
session, the courseware server's own tests for the life of their module,
and people and benchmarks with `flock /tmp/veltrane-e2e.lock COMMAND`.

acquire() and release() pair up and nest within a process. A lock that an
ancestor process holds (flock(1) running this process) counts as held.
Run as a program it runs a command under the lock, which flock(1) cannot
do inside a run that holds it already:

  python3 tests/e2e/e2e_lock.py -- COMMAND [ARG...]
"""

import fcntl
import os
import sys

LOCK_PATH = "/tmp/veltrane-e2e.lock"

_depth = 0
_fd = None  # None while held by an ancestor, or not held


def _open():
    # Opening an existing file in /tmp without O_CREAT works whoever made it.
    try:
        return os.open(LOCK_PATH, os.O_RDONLY)
    except FileNotFoundError:
        return os.open(LOCK_PATH, os.O_RDONLY | os.O_CREAT, 0o666)


def _ancestors():
    pid = os.getppid()
    while pid > 1:
        yield pid
        try:
            with open("/proc/%d/stat" % pid) as f:
                pid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            return


def _flock_holders(fd):
    """The processes that hold a flock on the file open at `fd`, as
    /proc/locks names them (waiters are marked "->" and left out)."""
    info = os.fstat(fd)
    file_id = "%02x:%02x:%d" % (os.major(info.st_dev), os.minor(info.st_dev), info.st_ino)
    holders = set()
    with open("/proc/locks") as f:
        for line in f:
            fields = line.split()
            if len(fields) > 5 and fields[1] == "FLOCK" and fields[5] == file_id:
                holders.add(int(fields[4]))
    return holders


def _held_by_ancestor(fd):
    holders = _flock_holders(fd)
    return any(pid in holders for pid in _ancestors())


def _take(fd):
    """Locks the file open at `fd`, waiting for another run to end first.
    False when it is an ancestor's lock already."""
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return True
    except BlockingIOError:
        if _held_by_ancestor(fd):
            return False
    fcntl.flock(fd, fcntl.LOCK_EX)
    return True


def acquire():
    """Takes the lock, or counts one more hold of it."""
    global _depth, _fd
    if _depth == 0:
        fd = _open()
        try:
            held = _take(fd)
        except BaseException:
            os.close(fd)
            raise
        if not held:
            os.close(fd)
            fd = None
        _fd = fd
    _depth += 1


def release():
    """Undoes one acquire(); the last one gives the lock back."""
    global _depth, _fd
    _depth -= 1
    if _depth == 0 and _fd is not None:
        os.close(_fd)
        _fd = None


def main(argv):
    if len(argv) < 2 or argv[0] != "--":
        sys.exit("usage: e2e_lock.py -- COMMAND [ARG...]")
    acquire()
    # The command becomes this process and keeps the lock open until it ends.
    if _fd is not None:
        os.set_inheritable(_fd, True)
    os.execvp(argv[1], argv[1:])


if __name__ == "__main__":
    main(sys.argv[1:])
