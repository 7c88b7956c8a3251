"""Stand-in programs for what the client starts: a courseware server that
ignores SIGTERM, and the processes they leave behind."""

import os
import shutil
import signal
import subprocess

import harness


def program_processes(program):
    """Pids of the processes running the executable `program`."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink("/proc/%s/exe" % entry) == program:
                pids.append(int(entry))
        except OSError:
            pass
    return pids


def kill_pid(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except OSError:
        pass


def kill_all(program):
    for pid in program_processes(program):
        kill_pid(pid)


def deaf_server_program(session):
    """A copy of sleep named like the courseware server, in the session's
    directory: the stale-server stop finds processes by their executable's
    name, so it takes this one for a server. Processes running it are
    killed at the end of the test."""
    directory = os.path.join(session.root, "stand-in")
    os.makedirs(directory, exist_ok=True)
    program = os.path.join(directory, harness.SERVER_NAME)
    shutil.copy(shutil.which("sleep"), program)
    session.hand_over(directory)
    return program


def install_deaf_server(session, test):
    """Makes the session's bundle start a server that ignores SIGTERM (a
    script that ignores it and becomes the stand-in, keeping its pid): the
    path of the program its server runs."""
    program = deaf_server_program(session)
    script = os.path.join(session.bundle, "lib", harness.SERVER_NAME)
    with open(script, "w") as f:
        f.write("#!/bin/sh\ntrap '' TERM\nexec '%s' 3600\n" % program)
    os.chmod(script, 0o755)
    session.hand_over(script)
    test.addCleanup(kill_all, program)
    return program


def start_stale_deaf_server(session, test):
    """A server left over from an earlier run that ignores SIGTERM; the
    Popen of it."""
    program = deaf_server_program(session)
    stale = subprocess.Popen(session.run_prefix + [program, "3600"], stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             preexec_fn=lambda: signal.signal(signal.SIGTERM, signal.SIG_IGN))
    test.addCleanup(lambda: (kill_all(program), stale.wait()))
    harness.wait_until(lambda: program_processes(program), what="stale server")
    return stale
