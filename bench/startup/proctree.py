"""Memory of a process and everything it started, sampled from /proc."""

import os
import signal
import threading
import time

PAGE_KIB = os.sysconf("SC_PAGE_SIZE") // 1024
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def boot_clock():
    """Now on the clock that /proc gives process start times on, in seconds,
    cut to its 1/CLOCK_TICKS s as they are."""
    return int(time.clock_gettime(time.CLOCK_BOOTTIME) * CLOCK_TICKS) / CLOCK_TICKS


def children_of(pid):
    """Children started by any thread of `pid`."""
    found = []
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return found
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                found.extend(int(p) for p in f.read().split())
        except OSError:
            pass
    return found


def descendants(root):
    """`root` and every live process below it."""
    found, queue = [], [root]
    while queue:
        pid = queue.pop()
        found.append(pid)
        queue.extend(children_of(pid))
    return found


def resident_kib(pid):
    """Resident set of one process: the counters smaps_rollup's Rss sums, read
    without walking the page tables (which would slow the process measured)."""
    try:
        with open("/proc/%d/statm" % pid) as f:
            return int(f.read().split()[1]) * PAGE_KIB
    except (OSError, ValueError, IndexError):
        return 0


def rollup(pid):
    """(Rss, Pss) of one process in KiB, or None once it is gone."""
    rss = pss = None
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Rss:"):
                    rss = int(line.split()[1])
                elif line.startswith("Pss:"):
                    pss = int(line.split()[1])
    except OSError:
        return None
    return (rss, pss) if rss is not None and pss is not None else None


def stat_of(pid):
    """(name, state, start time) of `pid`, or None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            text = f.read()
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text[text.rindex(")") + 2:].split()
        return name, fields[0], int(fields[19])
    except (OSError, ValueError, IndexError):
        return None


def program_of(pid):
    """Base name of the executable (comm is cut at 15 characters)."""
    try:
        return os.path.basename(os.readlink("/proc/%d/exe" % pid)).replace(" (deleted)", "")
    except OSError:
        return None


def thread_names(pid):
    names = []
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return names
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/comm" % (pid, task)) as f:
                names.append(f.read().strip())
        except OSError:
            pass
    return names


class TreeSampler:
    """Samples the summed RSS of a process tree every `interval` seconds.

    Every process once seen stays tracked, so one that was re-parented (a
    double-forked helper) is still counted and still stopped at the end.
    """

    def __init__(self, root, interval=0.02):
        self.root = root
        self.interval = interval
        self.seen = {}  # pid -> (name, start time): a reused pid is not ours
        self.peak_rss_kib = 0
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._loop, daemon=True)
        self.thread.start()

    def _tracked(self):
        live = descendants(self.root)
        with self.lock:
            for pid in live:
                if pid not in self.seen:
                    stat = stat_of(pid)
                    if stat:
                        self.seen[pid] = (program_of(pid) or stat[0], stat[2])
            return [pid for pid in self.seen if self._alive(pid)]

    def _alive(self, pid):
        stat = stat_of(pid)
        return bool(stat) and stat[2] == self.seen[pid][1] and stat[1] not in ("Z", "X")

    def _loop(self):
        while not self.stopping.is_set():
            total = sum(map(resident_kib, self._tracked()))
            self.peak_rss_kib = max(self.peak_rss_kib, total)
            self.stopping.wait(self.interval)

    def snapshot(self):
        """{pid: (name, rss KiB, pss KiB)} of the live tracked processes."""
        result = {}
        for pid in self._tracked():
            r = rollup(pid)
            if r:
                # The program now: one first seen in a wrapper script has exec'd since.
                result[pid] = (program_of(pid) or self.seen[pid][0], r[0], r[1])
        return result

    def first_start_of(self, program):
        """When the earliest live tracked process that runs `program` now
        was started, on boot_clock(), or None. One that a wrapper script
        exec'd counts from the wrapper's start."""
        starts = [self.seen[pid][1] / CLOCK_TICKS for pid in self._tracked() if program_of(pid) == program]
        return min(starts) if starts else None

    def stop(self):
        self.stopping.set()
        self.thread.join()

    def stop_tree(self, terminate_root, timeout=10.0):
        """Ends the root (terminate_root()), then kills whatever of the tree is left."""
        self._tracked()
        terminate_root()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self._tracked():
            time.sleep(0.05)
        for pid in self._tracked():
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
