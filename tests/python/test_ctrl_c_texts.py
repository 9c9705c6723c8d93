"""What a Ctrl-C typed at the terminal says while a call of fun lasts: the
run says "QARNO caught User interruption." and "Please wait..." as the
Ctrl-C comes, before the call returns (a call may last minutes, or never
return when the Ctrl-C killed the workers it waits for), and once. Each case
runs in a process of its own, on a pseudo-terminal of its own, whose Ctrl-C
is SIGINT to the foreground process group."""

import os
import select
import subprocess
import sys
import time

import pytest

from test_process import (FUTEX, HANG, _assert_ended_cleanly, _end_group, _in_a_futex_wait,
                          _wait_for_the_call, _wait_for_the_end)
from test_thread_ctrl_c import _ctrl_c_at_the_terminal, _start_on_a_terminal

# At its AT-th call fun makes the file "inside" and waits until the file
# "go" exists. The run is in the main thread, or in another one that main
# joins (catching the KeyboardInterrupt that Python raises there); with
# "dialog", a first Ctrl-C opens the hot-restart dialog, which reads the end
# of its input at once, and the run goes on. The script's handler of SIGINT
# is Python's, or its own: one that counts the signals it gets (said last)
# or one that raises the script's `Interrupted`.
TEXTS_SCRIPT = """\
import faulthandler, os, signal, sys, threading, time
import numpy as np
from libpyqarno import minimize

faulthandler.dump_traceback_later(50)
folder, where, handler = sys.argv[1:4]
options = dict(a.split("=") for a in sys.argv[4:])
caught = []


class Interrupted(Exception):
    pass


def raises(signum, frame):
    raise Interrupted(signum)


HANDLERS = {"counts": lambda signum, frame: caught.append(signum), "raises": raises}
if handler in HANDLERS:
    signal.signal(signal.SIGINT, HANDLERS[handler])
if options.get("HOT_RESTART_ON_USER_INTERRUPT") == "yes":
    # The terminal stays open (its Ctrl-C), the dialog reads no input.
    terminal = os.dup(0)
    os.dup2(os.open(os.devnull, os.O_RDONLY), 0)
AT = 4
calls = [0]


def f(x):
    calls[0] += 1
    if calls[0] == AT:
        open(folder + "/inside", "w").close()
        while not os.path.exists(folder + "/go"):
            time.sleep(0.01)
    return float(((x - 0.3) ** 2).sum())


ran = threading.Event()


def run():
    try:
        minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=20, **options)
        print("returned", flush=True)
    except (KeyboardInterrupt, Interrupted) as error:
        print(type(error).__name__, flush=True)
    ran.set()


if where == "thread":
    thread = threading.Thread(target=run)
    thread.start()
    try:
        thread.join()
    except KeyboardInterrupt:
        # Not join() again: an interpreter may take the thread for ended
        # once a KeyboardInterrupt cut its join() short.
        ran.wait()
else:
    run()
if handler == "counts":
    print("the handler got", len(caught), flush=True)
"""

FIRST = "\nQARNO caught User interruption.\nPlease wait...\n"

CASES = [
    # (case, where the run is, the script's handler, its options, Ctrl-Cs,
    # what the script says last)
    ("one Ctrl-C", "main thread", "Python's", [], 1, "KeyboardInterrupt"),
    ("one Ctrl-C, DISPLAY_DEGREE 2", "main thread", "Python's", ["DISPLAY_DEGREE=2"], 1,
     "KeyboardInterrupt"),
    ("one Ctrl-C, blocks of 4", "main thread", "Python's", ["BB_MAX_BLOCK_SIZE=4"], 1,
     "KeyboardInterrupt"),
    ("one Ctrl-C, the run in a thread", "thread", "Python's", [], 1, "KeyboardInterrupt"),
    ("one Ctrl-C, the hot-restart dialog", "main thread", "Python's",
     ["HOT_RESTART_ON_USER_INTERRUPT=yes"], 1, "returned"),
    # The second one raises KeyboardInterrupt inside fun, which ends the run
    # there.
    ("two Ctrl-Cs", "main thread", "Python's", [], 2, "KeyboardInterrupt"),
    # The script's own handler gets the first one once the run has stopped
    # after the call: what it raises comes out of minimize; when it raises
    # nothing, minimize returns. The second one reaches it during the call.
    ("one Ctrl-C, a handler that counts", "main thread", "counts", [], 1,
     "returned\nthe handler got 1"),
    ("one Ctrl-C, a handler that raises", "main thread", "raises", [], 1, "Interrupted"),
    ("one Ctrl-C, a handler that raises, blocks of 4", "main thread", "raises",
     ["BB_MAX_BLOCK_SIZE=4"], 1, "Interrupted"),
    ("two Ctrl-Cs, a handler that counts", "main thread", "counts", [], 2,
     "returned\nthe handler got 2"),
    ("two Ctrl-Cs, a handler that raises", "main thread", "raises", [], 2, "Interrupted"),
    # The hot-restart dialog answers the Ctrl-C: the script's handler never
    # gets it.
    ("one Ctrl-C, the hot-restart dialog, a handler that counts", "main thread", "counts",
     ["HOT_RESTART_ON_USER_INTERRUPT=yes"], 1, "returned\nthe handler got 0"),
    # With the run in another thread, the main thread's handler got it.
    ("one Ctrl-C, the run in a thread, a handler that counts", "thread", "counts", [], 1,
     "returned\nthe handler got 1"),
]


def _read_until(stream, text, said, process, deadline):
    """Reads the pipe `stream` (its bytes added to `said`) until `text` is
    in what it said, the process ends or the deadline passes; whether it
    is."""
    while text.encode() not in said and process.poll() is None and time.monotonic() < deadline:
        ready, _, _ = select.select([stream], [], [], 0.1)
        if ready:
            said += os.read(stream.fileno(), 65536)
    return text.encode() in said


@pytest.mark.skipif(FUTEX is None, reason="the number of the futex call is not known here")
@pytest.mark.parametrize("case, where, handler, options, ctrl_cs, last", CASES,
                         ids=[c[0] for c in CASES])
def test_the_texts_of_a_ctrl_c_come_while_the_call_goes_on(tmp_path, case, where, handler, options,
                                                           ctrl_cs, last):
    master, slave, script, setup = _start_on_a_terminal(tmp_path, TEXTS_SCRIPT)
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    try:
        process = subprocess.Popen([sys.executable, str(script), str(tmp_path), where, handler] +
                                   options,
                                   stdin=slave, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=environment,
                                   start_new_session=True, preexec_fn=setup)
    finally:
        os.close(slave)
    said = bytearray()
    try:
        deadline = time.monotonic() + HANG
        _wait_for_the_call(process, tmp_path, deadline)
        while where == "thread" and not _in_a_futex_wait(process.pid):
            # In join(), where Python raises KeyboardInterrupt.
            assert time.monotonic() < deadline, "the main thread never waited in join()"
            time.sleep(0.001)
        _ctrl_c_at_the_terminal(master, process, deadline)
        # fun still waits: the texts come before it returns.
        assert _read_until(process.stdout, FIRST, said, process, deadline), bytes(said)
        assert not (tmp_path / "go").exists()
        if ctrl_cs == 2:
            _ctrl_c_at_the_terminal(master, process, deadline)
        (tmp_path / "go").touch()
        stdout, stderr = _wait_for_the_end(process)
    finally:
        left = _end_group(process, HANG)
        os.close(master)
    assert not left, "the script left processes behind"
    stdout = (bytes(said) + stdout).decode()
    _assert_ended_cleanly(subprocess.CompletedProcess([], process.returncode, stdout,
                                                      stderr.decode()), 0)
    assert stdout.splitlines()[-len(last.splitlines()):] == last.splitlines(), (stdout,
                                                                            stderr.decode())
    # Said once; a second Ctrl-C that the run takes once fun has returned
    # says its own.
    terminated = "QARNO caught User interruption.\nTerminate QARNO."
    assert stdout.count(terminated) == (1 if handler == "counts" and ctrl_cs == 2 else 0), stdout
    assert stdout.count("QARNO caught User interruption.") == 1 + stdout.count(terminated), stdout
    assert stdout.count(FIRST) == 1, stdout


# Two calls of minimize in one script, one Ctrl-C typed during each: the
# script's own handler, which counts the signals it gets, gets each once,
# after the run that took it, as without the library.
TWO_RUNS_SCRIPT = """\
import faulthandler, os, signal, sys, time
import numpy as np
from libpyqarno import minimize

faulthandler.dump_traceback_later(50)
folder = sys.argv[1]
caught = []
signal.signal(signal.SIGINT, lambda signum, frame: caught.append(signum))
AT = 4


def objective(run):
    calls = [0]

    def f(x):
        calls[0] += 1
        if calls[0] == AT:
            open(folder + "/inside%d" % run, "w").close()
            while not os.path.exists(folder + "/go%d" % run):
                time.sleep(0.01)
        return float(((x - 0.3) ** 2).sum())

    return f


for run in (1, 2):
    minimize(objective(run), np.zeros(2), None, None, MAX_BB_EVAL=20)
    print("run", run, "the handler got", len(caught), flush=True)
"""


def test_each_run_gives_the_programs_handler_its_own_ctrl_c_once(tmp_path):
    master, slave, script, setup = _start_on_a_terminal(tmp_path, TWO_RUNS_SCRIPT)
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    try:
        process = subprocess.Popen([sys.executable, str(script), str(tmp_path)], stdin=slave,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=environment, start_new_session=True, preexec_fn=setup)
    finally:
        os.close(slave)
    try:
        deadline = time.monotonic() + HANG
        for run in (1, 2):
            inside = tmp_path / ("inside%d" % run)
            while not inside.exists():
                assert process.poll() is None, process.communicate(timeout=HANG)
                assert time.monotonic() < deadline, "fun never reached its call"
                time.sleep(0.01)
            _ctrl_c_at_the_terminal(master, process, deadline)
            (tmp_path / ("go%d" % run)).touch()
        stdout, stderr = _wait_for_the_end(process)
    finally:
        left = _end_group(process, HANG)
        os.close(master)
    assert not left, "the script left processes behind"
    stdout = stdout.decode()
    _assert_ended_cleanly(subprocess.CompletedProcess([], process.returncode, stdout,
                                                      stderr.decode()), 0)
    assert [line for line in stdout.splitlines() if line.startswith("run ")] == [
        "run 1 the handler got 1", "run 2 the handler got 2"], (stdout, stderr.decode())
