"""A Ctrl-C at the terminal of a script that runs minimize in a thread and
waits for it in join(): the main thread gets the KeyboardInterrupt as Python
gives it without the library, and the run stops after the call under way,
its files written. Two Ctrl-Cs while fun, in the main thread, waits in a
read: the first is the run's alone, and the read goes on; the second
interrupts the read, and fun gets the KeyboardInterrupt. Each case runs in a
process of its own, on a pseudo-terminal of its own, whose Ctrl-C is SIGINT
to the foreground process group."""

import fcntl
import os
import pty
import select
import signal
import subprocess
import sys
import termios
import time

import pytest

from test_process import (FUTEX, HANG, _assert_ended_cleanly, _end_group, _in_a_futex_wait,
                          _main_statistics, _wait_for_the_call, _wait_for_the_end)
from test_program_signals import _wait_taken

# At its AT-th call fun says so ("inside") and waits until the file "go"
# exists; main waits for the thread in join(), catching KeyboardInterrupt or
# not.
THREAD_SCRIPT = """\
import faulthandler, os, sys, threading, time
import numpy as np
from libpyqarno import minimize

faulthandler.dump_traceback_later(50)
folder, daemon, catches = sys.argv[1], sys.argv[2] == "daemon", sys.argv[3] == "catches"
AT = 5
calls = [0]


def f(x):
    calls[0] += 1
    if calls[0] == AT:
        open(folder + "/inside", "w").close()
        while not os.path.exists(folder + "/go"):
            time.sleep(0.01)
    return float(((x - 0.3) ** 2).sum())


def run():
    try:
        minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=10 ** 6, CACHE_FILE=folder + "/c.txt",
                 HISTORY_FILE=folder + "/h.txt", MAIN_STATS_FILE=folder + "/main.txt")
    except BaseException as error:
        print("minimize raised", type(error).__name__, flush=True)
        raise


thread = threading.Thread(target=run, daemon=daemon)
thread.start()
try:
    thread.join()
except KeyboardInterrupt:
    if not catches:
        raise
    print("main caught KeyboardInterrupt", flush=True)
    thread.join()
print("main goes on after join", flush=True)
"""

AT = 5


def _start_on_a_terminal(tmp_path, text=THREAD_SCRIPT):
    """The script at a pseudo-terminal of its own, its process group in the
    foreground there, as a shell starts a job; its output in pipes."""
    script = tmp_path / "script.py"
    script.write_text(text)
    master, slave = pty.openpty()

    def as_a_foreground_job():
        for signum in (signal.SIGINT, signal.SIGHUP, signal.SIGTERM):
            signal.signal(signum, signal.SIG_DFL)
        # A session of its own (start_new_session), whose controlling
        # terminal is the pseudo-terminal: its group is the foreground one.
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    return master, slave, script, as_a_foreground_job


CASES = [
    # (case, daemon thread, main catches KeyboardInterrupt)
    ("thread, main does not catch", "thread", "raises"),
    ("daemon thread, main does not catch", "daemon", "raises"),
    ("thread, main catches", "thread", "catches"),
    ("daemon thread, main catches", "daemon", "catches"),
]


@pytest.mark.skipif(FUTEX is None, reason="the number of the futex call is not known here")
@pytest.mark.parametrize("case, daemon, catches", CASES, ids=[c[0] for c in CASES])
def test_a_ctrl_c_goes_to_the_main_thread_that_joins_the_runs_thread(tmp_path, case, daemon,
                                                                    catches):
    master, slave, script, setup = _start_on_a_terminal(tmp_path)
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    try:
        process = subprocess.Popen([sys.executable, str(script), str(tmp_path), daemon, catches],
                                   stdin=slave, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, env=environment,
                                   start_new_session=True, preexec_fn=setup)
    finally:
        os.close(slave)
    try:
        deadline = time.monotonic() + HANG
        _wait_for_the_call(process, tmp_path, deadline)
        while not _in_a_futex_wait(process.pid):
            assert time.monotonic() < deadline, "the main thread never waited in join()"
            time.sleep(0.001)
        _ctrl_c_at_the_terminal(master, process, deadline)
        (tmp_path / "go").touch()
        stdout, stderr = _wait_for_the_end(process)
    finally:
        left = _end_group(process, HANG)
        os.close(master)
    assert not left, "the script left processes behind"
    if catches == "catches":
        _assert_ended_cleanly(subprocess.CompletedProcess([], process.returncode, stdout,
                                                          stderr), 0)
        # The run says the Ctrl-C as it comes, while the script writes its
        # own lines.
        for text in ("QARNO caught User interruption.", "Please wait..."):
            stdout = stdout.replace(text, "")
        lines = [line for line in stdout.splitlines() if line]
        at = lines.index("main caught KeyboardInterrupt")
        assert lines[at:at + 2] == ["main caught KeyboardInterrupt", "main goes on after join"]
    else:
        # Python's own ending on an uncaught KeyboardInterrupt: killed by
        # SIGINT (a shell says 130).
        _assert_ended_cleanly(subprocess.CompletedProcess([], process.returncode, stdout,
                                                          stderr), -signal.SIGINT)
        assert "main goes on after join" not in stdout
        assert "KeyboardInterrupt" in stderr
    # The run stopped after the call under way, its files written with it.
    cache = (tmp_path / "c.txt").read_text().splitlines()[2:]
    assert len(cache) == AT and all("EVAL_OK" in line for line in cache), stdout + stderr
    assert len((tmp_path / "h.txt").read_text().splitlines()) == AT
    assert _main_statistics(tmp_path / "main.txt")["Blackbox evaluations"] == AT
    assert sorted(p.name for p in tmp_path.glob("*.lock")) == []


def _ctrl_c_at_the_terminal(master, process, deadline):
    """Types Ctrl-C at the terminal, which sends SIGINT to its foreground
    group, then echoes "^C"; waits until a thread of the process took it,
    or the process ended."""
    os.write(master, b"\x03")
    echoed = b""
    while b"^C" not in echoed:
        assert time.monotonic() < deadline, "the terminal never took the Ctrl-C"
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            echoed += os.read(master, 1024)
    _wait_taken(process, signal.SIGINT)


# At its AT-th call fun reads a named pipe whose writer, the test, never
# writes, and says whether the read returned or KeyboardInterrupt ended it.
# minimize runs in the main thread; the script ends with what it raised.
READ_SCRIPT = """\
import faulthandler, os, sys
import numpy as np
from libpyqarno import minimize

faulthandler.dump_traceback_later(50)
folder = sys.argv[1]
AT = 5
calls = [0]


def f(x):
    calls[0] += 1
    if calls[0] == AT:
        fd = os.open(folder + "/pipe", os.O_RDONLY)
        open(folder + "/inside", "w").close()
        try:
            os.read(fd, 1)
            print("the read returned", flush=True)
        except KeyboardInterrupt:
            print("KeyboardInterrupt in the read", flush=True)
            raise
    return float(((x - 0.3) ** 2).sum())


minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=100, CACHE_FILE=folder + "/c.txt",
         HISTORY_FILE=folder + "/h.txt", MAIN_STATS_FILE=folder + "/main.txt")
"""

READ = {"x86_64": "0", "aarch64": "63"}.get(os.uname().machine)


def _in_a_read(pid):
    """Whether the main thread of `pid` waits in read(2) now."""
    try:
        with open("/proc/%d/syscall" % pid) as syscall:
            return syscall.read().split()[0] == READ
    except (OSError, IndexError):
        return False


@pytest.mark.skipif(READ is None, reason="the number of the read call is not known here")
def test_a_second_ctrl_c_reaches_fun_that_waits_in_a_read(tmp_path):
    os.mkfifo(tmp_path / "pipe")
    # Held open by the test, never written: fun's read waits for it.
    writer = os.open(tmp_path / "pipe", os.O_RDWR)
    master, slave, script, setup = _start_on_a_terminal(tmp_path, READ_SCRIPT)
    # Without the numerical library's worker threads: the system may give
    # the Ctrl-C to one of them, whose handler does not interrupt a read of
    # the main thread, with or without the library.
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path), OPENBLAS_NUM_THREADS="1")
    try:
        process = subprocess.Popen([sys.executable, str(script), str(tmp_path)], stdin=slave,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   env=environment, start_new_session=True, preexec_fn=setup)
    finally:
        os.close(slave)
    try:
        deadline = time.monotonic() + HANG
        while not ((tmp_path / "inside").exists() and _in_a_read(process.pid)):
            assert process.poll() is None, process.communicate(timeout=HANG)
            assert time.monotonic() < deadline, "fun never read"
            time.sleep(0.01)
        # The first one stops the run after the call; fun is not told, and
        # its read goes on.
        _ctrl_c_at_the_terminal(master, process, deadline)
        while not _in_a_read(process.pid):
            assert process.poll() is None, process.communicate(timeout=HANG)
            assert time.monotonic() < deadline, "the read did not go on"
            time.sleep(0.01)
        _ctrl_c_at_the_terminal(master, process, deadline)
        try:
            stdout, stderr = process.communicate(timeout=HANG)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.communicate()
            pytest.fail("the second Ctrl-C did not interrupt fun's read")
    finally:
        left = _end_group(process, HANG)
        os.close(master)
        os.close(writer)
    assert not left, "the script left processes behind"
    assert "KeyboardInterrupt in the read\n" in stdout, stdout + stderr
    assert "the read returned" not in stdout
    _assert_ended_cleanly(subprocess.CompletedProcess([], process.returncode, stdout, stderr),
                          -signal.SIGINT)
    assert "KeyboardInterrupt" in stderr
    # The run ended at that call, the calls before it kept.
    cache = (tmp_path / "c.txt").read_text().splitlines()[2:]
    assert len(cache) == AT - 1 and all("EVAL_OK" in line for line in cache), stdout + stderr
    assert len((tmp_path / "h.txt").read_text().splitlines()) == AT - 1
    assert _main_statistics(tmp_path / "main.txt")["Blackbox evaluations"] == AT - 1
    assert sorted(p.name for p in tmp_path.glob("*.lock")) == []
