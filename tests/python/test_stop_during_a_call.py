"""A stop from outside that comes while fun waits for a simulator it started
(subprocess.run): the same signal reaches the simulator, which dies of it,
and fun then fails. Such a call is no evaluation: the cache, history and
hot-restart files and the counts hold the calls completed before it, and a
next run evaluates that point. Each case runs in a process of its own,
signalled as a terminal (Ctrl-C: SIGINT to the whole foreground process
group) or a batch system (SIGTERM to the job's process group) signals it."""

import os
import signal
import subprocess
import sys
import time

import pytest

from test_process import HANG, _assert_ended_cleanly, _start_script
from test_program_signals import _ctrl_c, _files_hold, _wait_for
from test_program_signals import _finish as _finish_script
from test_thread_ctrl_c import _ctrl_c_at_the_terminal, _start_on_a_terminal

# fun asks its simulator (a shell) for f(x). At the calls listed in WAIT the
# simulator makes the file "inside" and waits for a signal: by default it
# dies of it and prints nothing, and fun raises ValueError on the empty
# output ("dies"), or returns nan, which is no value ("dies, nan"); "dies of
# the second" outlives a first Ctrl-C and dies of a second one, so that the
# second comes while fun waits, as a user's two quick Ctrl-Cs during a long
# call do (it notes each one it counts: "int1", "int2"). Each call first
# adds its point to asked.txt. "survives": the
# simulator ignores SIGINT and SIGTERM and prints f(x) once the file "go"
# exists. "fails alone": the simulator prints nothing at once, with no
# signal; "fails, SIGTERM read": as "fails alone", but the script blocks
# SIGTERM before the run (every thread of the process blocks it), fun sends
# it to the process first, and the script reads it with sigtimedwait once
# the run returned ("read SIGTERM").
SIMULATOR_SCRIPT = """\
import faulthandler, os, signal, subprocess, sys, threading
# Blocked before any thread starts (NumPy starts its own as it is imported),
# so that every thread of the process blocks it.
reads_sigterm = sys.argv[2] == "fails, SIGTERM read"
if reads_sigterm:
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
import numpy as np
from libpyqarno import minimize

# A run that hangs says where, before the test gives up on it.
faulthandler.dump_traceback_later(50)

folder, how, waits, budget = sys.argv[1:5]
dialog = sys.argv[5:] == ["dialog"]
in_a_thread = sys.argv[5:] == ["thread"]
if dialog:
    # The hot-restart dialog of a first Ctrl-C reads standard input, here
    # at its end at once: the run goes on.
    os.dup2(os.open(os.devnull, os.O_RDONLY), 0)
waits = [int(w) for w in waits.split(",") if w]
calls = [0]
SIMULATOR = r'''
case "$1" in
wait) : > inside; exec sleep 300 ;;
second) n=0; trap 'n=$((n + 1)); : > "int$n"; [ "$n" -ge 2 ] && exit 130' INT; : > inside
    while :; do sleep 0.01; done ;;
survives) trap '' INT TERM; : > inside; while [ ! -e go ]; do sleep 0.01; done ;;
fails) exit 1 ;;
esac
echo "$2"
'''


def f(x):
    calls[0] += 1
    with open(folder + "/asked.txt", "a") as asked:
        asked.write(" ".join(repr(float(v)) for v in x) + "\\n")
    act = "compute"
    if calls[0] in waits:
        act = {"dies": "wait", "dies, nan": "wait", "dies of the second": "second",
               "survives": "survives", "fails alone": "fails", "fails, SIGTERM read": "fails"}[how]
        if reads_sigterm:
            os.kill(os.getpid(), signal.SIGTERM)
    value = float(((x - 0.3) ** 2).sum())
    done = subprocess.run(["sh", "-c", SIMULATOR, "simulator", act, repr(value)], cwd=folder,
                          stdout=subprocess.PIPE, text=True)
    return float(done.stdout or ("nan" if how == "dies, nan" else ""))


# Without the Nelder-Mead search, which the points of the cache would start
# at once: a next run from the cache file alone polls as this one did.
options = dict(CACHE_FILE=folder + "/c.txt", HISTORY_FILE=folder + "/h.txt",
               MAIN_STATS_FILE=folder + "/main.txt", HOT_RESTART_FILE=folder + "/hot.txt",
               HOT_RESTART_WRITE_FILES="yes", HOT_RESTART_READ_FILES="yes", NM_SEARCH="no",
               HOT_RESTART_ON_USER_INTERRUPT="yes" if dialog else "no")


def run():
    try:
        minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=int(budget), **options)
        print("returned", flush=True)
    except KeyboardInterrupt:
        print("KeyboardInterrupt", flush=True)


if in_a_thread:
    # The system gives a signal sent to the process to the main thread,
    # which waits in join(), while the run's thread sees fun fail of it.
    worker = threading.Thread(target=run)
    worker.start()
    worker.join()
else:
    run()
if reads_sigterm and signal.sigtimedwait({signal.SIGTERM}, 0) is not None:
    print("read SIGTERM", flush=True)
print(calls[0], flush=True)
"""

BUDGET = 12


def _finish(process):
    """The script's end, and that of its group: a simulator that the signal
    ended may be reaped a moment after the script."""
    return _finish_script(process, 10)


def _asked(folder):
    return (folder / "asked.txt").read_text().splitlines()


def _statuses(folder):
    """The status of each record of the cache file."""
    statuses = []
    for record in (folder / "c.txt").read_text().splitlines()[2:]:
        words = record.split()
        statuses.append(words[words.index(")") + 1])
    return statuses


def _next_run_evaluates_the_point(folder, at):
    """A next run on the same cache file, from the same starting point,
    calls fun first on the point that the stop left unevaluated (the points
    before it are in the cache), and goes on to its budget of new
    evaluations. (Going on from the hot-restart file, the run goes on after
    the iteration that the stop ended, and evaluates that point when it
    comes to it.)"""
    before = _asked(folder)
    assert len(before) == at
    (folder / "hot.txt").unlink(missing_ok=True)
    again = _finish(_start_script(folder, SIMULATOR_SCRIPT, folder, "dies", "", BUDGET))
    _assert_ended_cleanly(again, 0)
    assert again.stdout.splitlines()[-2] == "returned", again.stdout + again.stderr
    assert _asked(folder)[at] == before[at - 1]
    assert _statuses(folder) == ["EVAL_OK"] * (at - 1 + BUDGET)


# (case, the signal, how many Ctrl-Cs, how fun fails): the first call (the
# starting point) and a later one.
STOPS = [
    ("one Ctrl-C", signal.SIGINT, 1, "dies"),
    ("one Ctrl-C, fun returns nan", signal.SIGINT, 1, "dies, nan"),
    ("two quick Ctrl-Cs", signal.SIGINT, 2, "dies of the second"),
    ("SIGTERM to the group", signal.SIGTERM, 1, "dies"),
    ("SIGHUP to the group", signal.SIGHUP, 1, "dies"),
]


@pytest.mark.parametrize("at", [1, 5], ids=["first call", "fifth call"])
@pytest.mark.parametrize("case, signum, count, how", STOPS, ids=[s[0] for s in STOPS])
def test_a_call_whose_simulator_the_stop_ends_is_no_evaluation(tmp_path, case, signum, count,
                                                               how, at):
    process = _start_script(tmp_path, SIMULATOR_SCRIPT, tmp_path, how, at, BUDGET)
    try:
        _wait_for(tmp_path / "inside", process)
        for i in range(count):
            if signum == signal.SIGINT:
                _ctrl_c(process)
            else:
                os.killpg(process.pid, signum)
            if how == "dies of the second" and i == 0:
                # The simulator took the first one too: two Ctrl-Cs that
                # reach it before it runs its trap are one to it.
                _wait_for(tmp_path / "int1", process)
    finally:
        result = _finish(process)
    if signum == signal.SIGINT:
        _assert_ended_cleanly(result, 0)
        assert result.stdout.splitlines()[-2:] == ["KeyboardInterrupt", str(at)], result.stderr
    else:
        _assert_ended_cleanly(result, -signum)
    if at > 1:
        _files_hold(tmp_path, at - 1, result)
        assert _statuses(tmp_path) == ["EVAL_OK"] * (at - 1)
    else:
        # Nothing evaluated: the history file is empty, and no cache record.
        assert not (tmp_path / "c.txt").exists() or _statuses(tmp_path) == []
        assert (tmp_path / "h.txt").read_text() == ""
        assert sorted(p.name for p in tmp_path.glob("*.lock")) == []
    # Nothing said of the call that the stop ended: it failed of the stop.
    assert "ValueError" not in result.stderr, result.stderr
    assert "cannot be used" not in result.stderr, result.stderr
    _next_run_evaluates_the_point(tmp_path, at)


# SIGTERM to the process group while fun waits for its simulator, again and
# again: the simulator dies at once and fun raises, and either the run's
# thread or the library's thread that ends the process sees the call's end
# first; with the run in another thread than the main one, the run's thread
# may also see it before the main thread has taken the signal. Whichever
# does, the call is never recorded.
@pytest.mark.parametrize("where", ["main thread", "thread"])
def test_sigterm_to_the_group_never_records_the_call_it_ended(tmp_path, where):
    at = 3
    for attempt in range(16):
        folder = tmp_path / str(attempt)
        folder.mkdir()
        process = _start_script(folder, SIMULATOR_SCRIPT, folder, "dies", at, BUDGET,
                                *(["thread"] if where == "thread" else []))
        try:
            _wait_for(folder / "inside", process)
            os.killpg(process.pid, signal.SIGTERM)
        finally:
            result = _finish(process)
        _assert_ended_cleanly(result, -signal.SIGTERM)
        _files_hold(folder, at - 1, result)
        assert _statuses(folder) == ["EVAL_OK"] * (at - 1), attempt


# With HOT_RESTART_ON_USER_INTERRUPT, the run goes on after the Ctrl-C (its
# dialog at the end of standard input): the call that the Ctrl-C ended is
# not counted, and the run evaluates its budget, nothing of it failed.
def test_a_run_that_goes_on_after_the_ctrl_c_counts_no_failure(tmp_path):
    at = 5
    process = _start_script(tmp_path, SIMULATOR_SCRIPT, tmp_path, "dies", at, BUDGET, "dialog")
    try:
        _wait_for(tmp_path / "inside", process)
        _ctrl_c(process)
    finally:
        result = _finish(process)
    _assert_ended_cleanly(result, 0)
    assert result.stdout.splitlines()[-2:] == ["returned", str(BUDGET + 1)], result.stderr
    _files_hold(tmp_path, BUDGET, result)
    assert _statuses(tmp_path) == ["EVAL_OK"] * BUDGET


# The controls: a call that returns a usable value after the stop is
# recorded (the simulator outlives the Ctrl-C, and the run stops after the
# call); a call that fails with no stop is a failed point, and the run goes
# on.
def test_a_call_that_returns_after_a_ctrl_c_is_recorded(tmp_path):
    at = 5
    process = _start_script(tmp_path, SIMULATOR_SCRIPT, tmp_path, "survives", at, BUDGET)
    try:
        _wait_for(tmp_path / "inside", process)
        _ctrl_c(process)
        (tmp_path / "go").touch()
    finally:
        result = _finish(process)
    _assert_ended_cleanly(result, 0)
    assert result.stdout.splitlines()[-2:] == ["KeyboardInterrupt", str(at)], result.stderr
    _files_hold(tmp_path, at, result)
    assert _statuses(tmp_path) == ["EVAL_OK"] * at


# A SIGTERM that every thread blocks is the script's own, which it reads
# when it chooses: no stop of the run.
@pytest.mark.parametrize("how", ["fails alone", "fails, SIGTERM read"])
def test_a_call_that_fails_with_no_stop_is_a_failed_point(tmp_path, how):
    at = 5
    result = _finish(_start_script(tmp_path, SIMULATOR_SCRIPT, tmp_path, how, at, BUDGET))
    _assert_ended_cleanly(result, 0)
    read = ["read SIGTERM"] if how == "fails, SIGTERM read" else []
    assert result.stdout.splitlines()[-2 - len(read):] == ["returned"] + read + [str(BUDGET)], \
        result.stdout + result.stderr
    assert "ValueError" in result.stderr
    _files_hold(tmp_path, BUDGET, result)
    statuses = _statuses(tmp_path)
    assert statuses.count("EVAL_FAILED") == 1 and statuses.count("EVAL_OK") == BUDGET - 1


# A script that is told of a stop by its own handler of SIGTERM or SIGHUP,
# which raises the script's own exception (`Terminated`), and that catches
# it around minimize to clean up and end with 143, as a batch-aware script
# does. At the AT-th call fun makes the file "inside" and waits: for its
# simulator (a shell in the script's process group, which the signal to the
# group ends too), or in Python alone ("pure"). "set by fun": fun installs
# the handler at its first call and keeps it, so that the signal goes to it
# and not to the run; "set for each call, with" and "set for each call,
# try/finally": fun installs it for the length of each call and puts back
# the one it found, by a context manager or by hand. "raises another": fun
# catches what the handler raised and raises its own error from it. "a task
# group": fun waits in a task of an asyncio.TaskGroup, which gathers what
# the handler raised there into an ExceptionGroup. "one shot": the handler
# puts the default disposition back before it raises, so that a next
# signal ends the process. "a Pool": fun waits for the task of a worker of
# a multiprocessing.Pool (fork), which ends its task when a SIGTERM tells
# it to (the worker's own handler). "set for each call, after an asyncio
# loop": as "set for each call, with", once fun ran, at its first call, an
# asyncio loop that took SIGUSR2 with `add_signal_handler` (which sets
# Python's wakeup descriptor to its own, and to none as the loop closes).
# The handler is that of each signal that `name` lists
# ("SIGINT,SIGTERM,SIGHUP"); the first is the one that the test sends to the
# script's process group: a stop signal, a batch system's warning, or the
# SIGALRM of a limit that another process keeps.
HANDLER_SCRIPT = """\
import asyncio, contextlib, faulthandler, functools, multiprocessing, os, signal, subprocess
import sys, time
import numpy as np
from libpyqarno import minimize

faulthandler.dump_traceback_later(50)
folder, name, handler, how, size, at = sys.argv[1:7]
signums, at = [getattr(signal, n) for n in name.split(",")], int(at)
signum = signums[0]
calls = [0]


class Terminated(Exception):
    pass


def raises(signum, frame):
    raise Terminated(signum)


def stop(why, signum, frame):
    raise Terminated(why)


def one_shot(signum, frame):
    signal.signal(signum, signal.SIG_DFL)
    raise Terminated(signum)


def deletes(signum, frame):
    # As a linter asks of arguments that a handler does not use.
    del signum, frame
    raise Terminated()


def reassigns(signum, frame):
    signum = frame = None
    raise Terminated(signum, frame)


def takes_anything(*_):
    raise Terminated()


def takes_keywords(*args, **kwargs):
    del args, kwargs
    raise Terminated()


def logged(handler):
    @functools.wraps(handler)
    def wrapper(*args, **kwargs):
        return handler(*args, **kwargs)

    return wrapper


class Cleanup:
    def on_signal(self, signum, frame):
        raise Terminated(signum)

    def __call__(self, signum, frame):
        raise Terminated(signum)


HANDLERS = {"raises": raises, "a bound method raises": Cleanup().on_signal,
            "a partial raises": functools.partial(stop, "stop"),
            "a callable object raises": Cleanup(), "returns": lambda signum, frame: None,
            "sys.exit(143)": lambda signum, frame: sys.exit(143), "one shot": one_shot,
            "deletes its arguments": deletes, "reassigns its arguments": reassigns,
            "takes *_": takes_anything, "takes *args, **kwargs": takes_keywords,
            "a decorator's wrapper": logged(deletes)}


def install():
    return {s: signal.signal(s, HANDLERS[handler]) for s in signums}


def put_back(previous):
    for s, disposition in previous.items():
        signal.signal(s, disposition)


if not how.startswith("set "):
    install()


@contextlib.contextmanager
def handling():
    previous = install()
    try:
        yield
    finally:
        put_back(previous)


stopped = []


def stop_when_told():
    # A worker of the pool ends its task when told, and goes on.
    signal.signal(signal.SIGTERM, lambda *_: stopped.append(1))


def task():
    open(folder + "/inside", "w").close()
    while not stopped:
        time.sleep(0.01)
    return 0.0


def wait():
    if how == "a Pool":
        pool = multiprocessing.get_context("fork").Pool(1, initializer=stop_when_told)
        try:
            return pool.apply(task)
        finally:
            # Closed, not terminated: its worker, done with its task, takes
            # no SIGTERM that it would outlive waiting for a lock that the
            # pool holds.
            pool.close()
            pool.join()
    if how not in ("simulator", "raises another", "raises another in its except"):
        open(folder + "/inside", "w").close()
        while True:
            time.sleep(0.01)
    done = subprocess.run(["sh", "-c", ": > inside; exec sleep 300"], cwd=folder,
                          stdout=subprocess.PIPE, text=True)
    return float(done.stdout)


async def in_a_task_group():
    async def waits():
        wait()

    async with asyncio.TaskGroup() as group:
        group.create_task(waits())


def simulate(number, frame):
    raise ValueError("no result for %d" % number)


def work(x):
    if calls[0] == at and how == "a helper raises":
        # A stop signal's number and the caller's frame, as Python passes
        # them to a handler; no signal comes.
        return simulate(signum, sys._getframe())
    if calls[0] == at:
        if how == "a task group":
            return asyncio.run(in_a_task_group())
        if how == "raises another":
            try:
                return wait()
            except Terminated as stopped:
                raise RuntimeError("the simulation was stopped") from stopped
        if how == "raises another in its except":
            try:
                return wait()
            except Terminated:
                # Its context, not its cause.
                raise RuntimeError("the simulation was stopped")
        return wait()
    return float(((x - 0.3) ** 2).sum())


async def takes_sigusr2():
    asyncio.get_running_loop().add_signal_handler(signal.SIGUSR2, lambda: None)


def f(x):
    calls[0] += 1
    if how == "set by fun" and calls[0] == 1:
        install()
    if how == "set for each call, after an asyncio loop" and calls[0] == 1:
        asyncio.run(takes_sigusr2())
    if how in ("set for each call, with", "set for each call, after an asyncio loop"):
        with handling():
            return work(x)
    if how == "set for each call, try/finally":
        previous = install()
        try:
            return work(x)
        finally:
            put_back(previous)
    return work(x)


try:
    minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=50, BB_MAX_BLOCK_SIZE=size,
             CACHE_FILE=folder + "/c.txt", HISTORY_FILE=folder + "/h.txt",
             MAIN_STATS_FILE=folder + "/main.txt", HOT_RESTART_FILE=folder + "/hot.txt",
             HOT_RESTART_WRITE_FILES="yes")
    print("returned", flush=True)
except Exception as error:
    print("minimize raised", type(error).__name__, flush=True)
    sys.exit(143)
"""

HANDLER_STOPS = [
    # (case, signal, the program's handler, how fun waits, BB_MAX_BLOCK_SIZE,
    # what the script says last, its status)
    ("SIGTERM, a simulator", "SIGTERM", "raises", "simulator", "1", "minimize raised Terminated",
     143),
    ("SIGTERM, pure fun", "SIGTERM", "raises", "pure", "1", "minimize raised Terminated", 143),
    ("SIGHUP, a simulator", "SIGHUP", "raises", "simulator", "1", "minimize raised Terminated",
     143),
    ("SIGHUP, pure fun", "SIGHUP", "raises", "pure", "1", "minimize raised Terminated", 143),
    ("SIGTERM, a simulator, blocks of 4", "SIGTERM", "raises", "simulator", "4",
     "minimize raised Terminated", 143),
    ("SIGTERM, a bound method", "SIGTERM", "a bound method raises", "simulator", "1",
     "minimize raised Terminated", 143),
    ("SIGTERM, a partial", "SIGTERM", "a partial raises", "pure", "1",
     "minimize raised Terminated", 143),
    ("SIGHUP, a callable object", "SIGHUP", "a callable object raises", "simulator", "1",
     "minimize raised Terminated", 143),
    ("SIGTERM, fun raises another from it", "SIGTERM", "raises", "raises another", "1",
     "minimize raised RuntimeError", 143),
    ("SIGTERM, a handler that fun set", "SIGTERM", "raises", "set by fun", "1",
     "minimize raised Terminated", 143),
    ("SIGTERM, a handler that fun sets for each call, with", "SIGTERM", "raises",
     "set for each call, with", "1", "minimize raised Terminated", 143),
    ("SIGTERM, a handler that fun sets for each call, try/finally", "SIGTERM", "raises",
     "set for each call, try/finally", "1", "minimize raised Terminated", 143),
    ("SIGHUP, a handler that fun sets for each call, blocks of 4", "SIGHUP", "raises",
     "set for each call, with", "4", "minimize raised Terminated", 143),
    # Raised as fun raised it.
    ("SIGTERM, fun waits in a task group", "SIGTERM", "raises", "a task group", "1",
     "minimize raised ExceptionGroup", 143),
    ("SIGTERM, a one-shot handler", "SIGTERM", "one shot", "pure", "1",
     "minimize raised Terminated", 143),
    # Known by the signal that the run passed on, whatever the handler does
    # with its arguments and however it is made.
    ("SIGTERM, a handler that deletes its arguments", "SIGTERM", "deletes its arguments", "pure",
     "1", "minimize raised Terminated", 143),
    ("SIGTERM, a handler that deletes its arguments, a simulator", "SIGTERM",
     "deletes its arguments", "simulator", "1", "minimize raised Terminated", 143),
    ("SIGHUP, a handler that reassigns its arguments", "SIGHUP", "reassigns its arguments",
     "pure", "4", "minimize raised Terminated", 143),
    ("SIGTERM, a handler of *_", "SIGTERM", "takes *_", "pure", "1",
     "minimize raised Terminated", 143),
    ("SIGTERM, a handler of *args and **kwargs", "SIGTERM", "takes *args, **kwargs", "simulator",
     "1", "minimize raised Terminated", 143),
    ("SIGTERM, a decorator's wrapper", "SIGTERM", "a decorator's wrapper", "pure", "1",
     "minimize raised Terminated", 143),
    ("SIGTERM, fun raises another in its except", "SIGTERM", "deletes its arguments",
     "raises another in its except", "1", "minimize raised RuntimeError", 143),
    ("SIGTERM, a handler that fun sets for each call deletes its arguments", "SIGTERM",
     "deletes its arguments", "set for each call, with", "1", "minimize raised Terminated", 143),
    ("SIGHUP, a handler that fun set deletes its arguments", "SIGHUP", "deletes its arguments",
     "set by fun", "4", "minimize raised Terminated", 143),
    # A handler that returns: fun fails of the signal all the same (its
    # simulator died of it), and minimize raises what fun raised, as the
    # script without the library would. One that calls sys.exit ends the
    # script with its status.
    ("SIGTERM, the handler returns", "SIGTERM", "returns", "simulator", "1",
     "minimize raised ValueError", 143),
    ("SIGTERM, the handler calls sys.exit", "SIGTERM", "sys.exit(143)", "simulator", "1", None,
     143),
    # The program's process took it, whatever its workers do of theirs.
    ("SIGTERM, fun waits for a Pool's worker", "SIGTERM", "raises", "a Pool", "1",
     "minimize raised Terminated", 143),
    # The wakeup descriptor that an asyncio loop of fun's set and cleared.
    ("SIGTERM, a handler that fun sets for each call after an asyncio loop", "SIGTERM",
     "raises", "set for each call, after an asyncio loop", "1", "minimize raised Terminated",
     143),
    # A batch system's warning before it ends or suspends the job, its
    # CPU-time limit, another process's SIGALRM: what the program's handler
    # raises is the program's.
    ("SIGUSR1, pure fun", "SIGUSR1", "raises", "pure", "1", "minimize raised Terminated", 143),
    ("SIGUSR1, a simulator, blocks of 4", "SIGUSR1", "raises", "simulator", "4",
     "minimize raised Terminated", 143),
    ("SIGUSR2, a simulator", "SIGUSR2", "raises", "simulator", "1",
     "minimize raised Terminated", 143),
    ("SIGXCPU, a bound method", "SIGXCPU", "a bound method raises", "pure", "1",
     "minimize raised Terminated", 143),
    ("SIGALRM, a handler that deletes its arguments", "SIGALRM", "deletes its arguments", "pure",
     "1", "minimize raised Terminated", 143),
    ("SIGUSR1, fun raises another from it", "SIGUSR1", "raises", "raises another", "1",
     "minimize raised RuntimeError", 143),
]


@pytest.mark.parametrize("case, name, handler, how, size, said, status", HANDLER_STOPS,
                         ids=[c[0] for c in HANDLER_STOPS])
def test_what_the_programs_handler_raises_during_a_call_ends_minimize(tmp_path, case, name,
                                                                      handler, how, size, said,
                                                                      status):
    if how == "a task group" and sys.version_info < (3, 11):
        pytest.skip("asyncio.TaskGroup is new in Python 3.11")
    at = 4
    process = _start_script(tmp_path, HANDLER_SCRIPT, tmp_path, name, handler, how, size, at)
    try:
        _wait_for(tmp_path / "inside", process)
        os.killpg(process.pid, getattr(signal, name))
    finally:
        result = _finish(process)
    _assert_ended_cleanly(result, status)
    ends = [line for line in result.stdout.splitlines()
            if line.startswith(("returned", "minimize raised"))]
    assert ends == ([said] if said else []), result.stderr
    # Written after the call that the stop ended, which is not recorded (of
    # a block of 4, calls 2 to 5, the two before it are), and said nowhere.
    _files_hold(tmp_path, at - 1, result)
    assert _statuses(tmp_path) == ["EVAL_OK"] * (at - 1)
    assert "Traceback" not in result.stderr, result.stderr


# fun puts one handler of SIGINT, SIGTERM and SIGHUP in place, which raises
# the script's Terminated: for the length of each call, or for good at its
# first call. A Ctrl-C during a call (typed at the script's terminal, or
# SIGINT to its process) is taken there as a SIGTERM is: minimize raises
# Terminated at that call, which is not recorded, its files written.
FUNS_HANDLER_STOPS = [
    # (case, the signal, how it comes)
    ("a Ctrl-C at the terminal", "SIGINT", "terminal"),
    ("SIGINT to the process", "SIGINT", "process"),
    ("SIGTERM to the process", "SIGTERM", "process"),
]


def _start_at_a_terminal(tmp_path, text, *args):
    """The script on a pseudo-terminal of its own, in its foreground group;
    the process, and the terminal's end that the test types at."""
    master, slave, script, setup = _start_on_a_terminal(tmp_path, text)
    try:
        process = subprocess.Popen([sys.executable, str(script)] + [str(a) for a in args],
                                   stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True, env=dict(os.environ,
                                                       PYTHONPATH=os.pathsep.join(sys.path)),
                                   start_new_session=True, preexec_fn=setup)
    except BaseException:
        os.close(master)
        raise
    finally:
        os.close(slave)
    return process, master


@pytest.mark.parametrize("how", ["set for each call, try/finally", "set by fun"])
@pytest.mark.parametrize("case, name, comes", FUNS_HANDLER_STOPS,
                         ids=[c[0] for c in FUNS_HANDLER_STOPS])
def test_a_stop_signal_to_a_handler_that_fun_set_ends_minimize_at_that_call(tmp_path, case, name,
                                                                           comes, how):
    at = 4
    names = ",".join([name] + [n for n in ("SIGINT", "SIGTERM", "SIGHUP") if n != name])
    args = (tmp_path, names, "raises", how, "1", at)
    master = None
    if comes == "terminal":
        process, master = _start_at_a_terminal(tmp_path, HANDLER_SCRIPT, *args)
    else:
        process = _start_script(tmp_path, HANDLER_SCRIPT, *args)
    try:
        _wait_for(tmp_path / "inside", process)
        if comes == "terminal":
            _ctrl_c_at_the_terminal(master, process, time.monotonic() + HANG)
        else:
            os.kill(process.pid, getattr(signal, name))
    finally:
        try:
            result = _finish(process)
        finally:
            if master is not None:
                os.close(master)
    _assert_ended_cleanly(result, 143)
    ends = [line for line in result.stdout.splitlines()
            if line.startswith(("returned", "minimize raised"))]
    assert ends == ["minimize raised Terminated"], result.stderr
    _files_hold(tmp_path, at - 1, result)
    assert _statuses(tmp_path) == ["EVAL_OK"] * (at - 1)
    assert "Traceback" not in result.stderr, result.stderr


# A handler in place that never runs changes nothing: a call that fails
# with no signal is a failed point, its error printed, and the run goes on;
# so does one whose helper got the arguments of a handler.
@pytest.mark.parametrize("how", ["simulator", "a helper raises"])
def test_a_call_that_fails_with_no_signal_beside_a_handler_is_a_failed_point(tmp_path, how):
    result = _finish(_start_script(tmp_path, HANDLER_SCRIPT.replace("exec sleep 300", "exit 1"),
                                   tmp_path, "SIGTERM", "raises", how, "1", 4))
    _assert_ended_cleanly(result, 0)
    assert result.stdout.splitlines()[-1:] == ["returned"], result.stderr
    assert "ValueError" in result.stderr
    statuses = _statuses(tmp_path)
    assert statuses.count("EVAL_FAILED") == 1 and statuses.count("EVAL_OK") == 49


# A script that times its calls of fun out with SIGALRM, whose handler
# shares its code with the script's handler of SIGTERM (`form`). No stop
# signal comes: at the calls TIMED_OUT fun asks for an alarm and waits, and
# the alarm's handler raises TimeoutError in it; where the form gives fun a
# deadline of its own, fun raises so itself at the last of them, through
# the code it shares with the handlers, or asyncio's wait_for times out an
# asyncio.sleep(1) (whose finished frame holds 1, the number of SIGHUP, and
# None). Each such call is a failed evaluation, said on standard error, and
# the run goes on to its budget.
TIMEOUT_SCRIPT = """\
import asyncio, faulthandler, functools, signal, sys, time
import numpy as np
from libpyqarno import minimize

faulthandler.dump_traceback_later(50)
folder, form = sys.argv[1:3]
calls = [0]


class Interrupted(Exception):
    pass


def raising(error):
    def handler(signum, frame):
        raise error(signum)

    return handler


class Raiser:
    def __init__(self, error):
        self.error = error

    def __call__(self, signum, frame):
        raise self.error(signum)


def either(signum, frame):
    raise (TimeoutError if signum == signal.SIGALRM else Interrupted)(signum)


class Watchdog:
    def on_signal(self, signum, frame):
        raise (TimeoutError if signum == signal.SIGALRM else Interrupted)(signum)


def fail(error, *args):
    raise error(*args)


def on_sigterm(signum, frame):
    raise Interrupted(signum)


def on_sigalrm(signum, frame):
    raise TimeoutError(signum)


watchdog = Watchdog()
# (SIGTERM's handler, SIGALRM's, fun's own deadline or None)
FORMS = {
    "two closures of one factory": (raising(Interrupted), raising(TimeoutError), None),
    "two instances of one class": (Raiser(Interrupted), Raiser(TimeoutError), None),
    "one function for both": (either, either, None),
    "one method, which fun calls too": (watchdog.on_signal, watchdog.on_signal,
                                        lambda: watchdog.on_signal(signal.SIGALRM, None)),
    "partials of a helper that fun uses too": (functools.partial(fail, Interrupted),
                                               functools.partial(fail, TimeoutError),
                                               lambda: fail(TimeoutError, "deadline passed")),
    "separate functions": (on_sigterm, on_sigalrm, None),
    "separate functions, an asyncio timeout": (
        on_sigterm, on_sigalrm, lambda: asyncio.run(asyncio.wait_for(asyncio.sleep(1), 0.01))),
}
# The timer armed within the call, by fun or by a decorator of fun, which
# puts back what it found once the call is over (a limit of the whole run
# that the script set around minimize, far away).
TIMER_FORMS = ("a decorator of fun", "a decorator of fun, a limit around minimize")
if form in TIMER_FORMS:
    on_term, on_alarm, own_deadline = on_sigterm, on_sigalrm, None
else:
    on_term, on_alarm, own_deadline = FORMS[form]
signal.signal(signal.SIGTERM, on_term)
signal.signal(signal.SIGALRM, on_alarm)
TIMED_OUT = (3, 6)


def timed(seconds):
    def decorate(function):
        @functools.wraps(function)
        def within_time(*args):
            before = signal.setitimer(signal.ITIMER_REAL, seconds)
            try:
                return function(*args)
            finally:
                signal.setitimer(signal.ITIMER_REAL, *before)

        return within_time

    return decorate


def f(x):
    calls[0] += 1
    if calls[0] in TIMED_OUT:
        if own_deadline is not None and calls[0] == TIMED_OUT[-1]:
            own_deadline()
        if form not in TIMER_FORMS:
            signal.setitimer(signal.ITIMER_REAL, 0.01)
        while True:
            time.sleep(0.01)
    return float(((x - 0.3) ** 2).sum())


if form in TIMER_FORMS:
    f = timed(0.01)(f)
if form == TIMER_FORMS[1]:
    signal.setitimer(signal.ITIMER_REAL, 3600)
try:
    minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=20, CACHE_FILE=folder + "/c.txt",
             HISTORY_FILE=folder + "/h.txt")
    print("returned", calls[0], flush=True)
except Exception as error:
    print("minimize raised", type(error).__name__, flush=True)
"""

TIMEOUT_FORMS = ["two closures of one factory", "two instances of one class",
                 "one function for both", "one method, which fun calls too",
                 "partials of a helper that fun uses too", "separate functions",
                 "separate functions, an asyncio timeout", "a decorator of fun",
                 "a decorator of fun, a limit around minimize"]


@pytest.mark.parametrize("form", TIMEOUT_FORMS)
def test_a_call_timed_out_by_a_handler_that_shares_code_with_a_stop_handler_fails(tmp_path,
                                                                                 form):
    result = _finish(_start_script(tmp_path, TIMEOUT_SCRIPT, tmp_path, form))
    _assert_ended_cleanly(result, 0)
    assert result.stdout.splitlines() == ["returned 20"], result.stderr
    # asyncio's own TimeoutError before Python 3.11.
    said = [line for line in result.stderr.splitlines()
            if line.split(":")[0].endswith("TimeoutError")]
    assert len(said) == 2, result.stderr
    assert len((tmp_path / "h.txt").read_text().splitlines()) == 20
    statuses = _statuses(tmp_path)
    assert statuses.count("EVAL_FAILED") == 2 and statuses.count("EVAL_OK") == 18, statuses


# A script whose fun fails of its own accord at the calls FAILS, beside
# signals and timers that are no stop of the run (`case`):
# - "a ticker re-armed by setitimer" (or "by alarm"): a handler of SIGALRM,
#   set with its first one-shot timer before minimize, prints a progress
#   line and arms the next timer; it raises nothing. A failing call waits
#   until the ticker ticked during it, then raises ValueError.
# - "fun's alarm left armed by a failure" (or "fun's setitimer ..."): fun
#   arms a timer at its top and cancels it once its simulation is over, not
#   in a `finally`; the handler, set at the top of the script, raises
#   TimeoutError. A failing call raises ValueError at once, leaving its
#   timer armed, and the next call is a slow one, which times out on the
#   timer that it armed itself: two failed points. "fun's own handler and
#   setitimer, ...": the same, the handler set by fun at its first call,
#   SIGALRM at its default disposition as minimize began (which the run
#   takes as a stop as long as nothing else is in its place).
# - "a Process ended at its timeout, ...": fun runs its simulation in a
#   multiprocessing.Process (fork), which has Python's handlers and wakeup
#   descriptor; at a failing call the simulation hangs, and fun ends it with
#   terminate() (SIGTERM to the child alone, which the script's handler of
#   SIGTERM takes there: it exits, or sets a flag that the simulation
#   heeds) and raises TimeoutError.
# - "a Pool's worker ended at its timeout, ...": the same with a worker of a
#   multiprocessing.Pool (fork), which fun ends with the pool's terminate().
#   The pool of a call that did not time out is closed and joined: its
#   worker, done with its task, takes no SIGTERM, which it could take just
#   before it waits for a lock that the ending pool holds, and never wake
#   (a pool of workers whose handler of SIGTERM does not end them hangs
#   so in its terminate()).
# - "a SIGHUP to fun's own handler in the call before": fun sets a handler
#   of SIGHUP at its first call, which logs and goes on, and sends SIGHUP to
#   its process in the call before each failing one.
# - "a second run after one that SIGTERM stopped" (or "a Ctrl-C"): a first
#   minimize in the process ended at its third call, which sent the process
#   SIGTERM (the script's handler raises Terminated) or SIGINT (Python's
#   own handler: KeyboardInterrupt), caught around it; then the run of the
#   test.
# - "a simulator that sends SIGUSR1 as it fails" (or "fun sends its process
#   SIGUSR1 as it fails"): the script's handler of SIGUSR1 raises
#   ValueError; a failing call runs a simulator that sends SIGUSR1 to its
#   parent, fun's process, and fails (or sends it itself), then raises
#   ValueError if it is still running.
# - "a SIGUSR1 progress dump at each failure": the script prints its
#   progress on SIGUSR1 with a handler of its own, which raises nothing; a
#   failing call has `kill` send its process SIGUSR1, waits until the dump
#   was printed, then raises ValueError.
# - "a SIGTERM that fun's handler logs, then 70000 SIGUSR1, at the first
#   call": the script counts SIGUSR1 with a handler of its own; at its
#   first call fun puts a handler of SIGTERM in place for the call, which
#   logs, sends itself SIGTERM, then its process 70000 SIGUSR1.
# - "70000 SIGUSR1 to the program's handler, then a SIGTERM to fun's": the
#   script counts SIGUSR1 with a handler of its own; fun sends its process
#   70000 of them at its first call, then, at its second, puts a handler of
#   SIGTERM in place for the call that raises Terminated, and sends itself
#   SIGTERM; "24000 SIGUSR1 at each call, ...": 24000 at each of its first
#   11 calls, then the SIGTERM at its 12th.
FAILS_SCRIPT = """\
import faulthandler, multiprocessing, os, signal, subprocess, sys, time
import numpy as np
from libpyqarno import minimize

faulthandler.dump_traceback_later(50)
folder, case = sys.argv[1:3]
FAILS = (3, 7)
calls = [0]
ticks = [0]
ticking = [True]
stopping = []
fork = multiprocessing.get_context("fork")


class Terminated(Exception):
    pass


def raises(signum, frame):
    raise Terminated(signum)


def tick(signum, frame):
    ticks[0] += 1
    print("progress: call", calls[0], flush=True)
    if ticking[0]:
        if case.endswith("alarm"):
            signal.alarm(1)
        else:
            signal.setitimer(signal.ITIMER_REAL, 0.05)


def on_alarm(signum, frame):
    raise TimeoutError("the simulation took too long")


def logs(signum, frame):
    print(signal.Signals(signum).name, "logged", flush=True)


counted = [0]


def counts(signum, frame):
    counted[0] += 1


def signalled(signum, frame):
    raise ValueError("the simulation said that it failed")


dumped = []


def dumps(signum, frame):
    print("progress dump at call", calls[0], flush=True)
    dumped.append(signum)


if case.startswith("a ticker"):
    signal.signal(signal.SIGALRM, tick)
    tick(signal.SIGALRM, None)
elif case.startswith("fun's") and "own handler" not in case:
    signal.signal(signal.SIGALRM, on_alarm)
elif case.endswith(", a handler that exits"):
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(143))
elif case.endswith("a handler that sets a flag"):
    signal.signal(signal.SIGTERM, lambda signum, frame: stopping.append(signum))
elif case.startswith(("a second run", "70000", "24000")):
    signal.signal(signal.SIGTERM, raises)
COUNTS = ("70000", "24000", "a SIGTERM that fun's handler logs")
if case.startswith(COUNTS):
    signal.signal(signal.SIGUSR1, counts)
elif case.startswith("a SIGUSR1 progress dump"):
    signal.signal(signal.SIGUSR1, dumps)
elif case.endswith("SIGUSR1 as it fails"):
    signal.signal(signal.SIGUSR1, signalled)


def value(x):
    return float(((x - 0.3) ** 2).sum())


def simulate(conn, x, hangs):
    conn.send("started")
    while hangs and not stopping:
        time.sleep(0.01)
    conn.send(value(x))


def in_a_process(x, hangs):
    ours, theirs = fork.Pipe()
    process = fork.Process(target=simulate, args=(theirs, x, hangs))
    process.start()
    try:
        if not ours.poll(60) or ours.recv() != "started":
            raise RuntimeError("the simulation never started")
        # A short limit where the simulation hangs: the test need not wait.
        if ours.poll(0.05 if hangs else 60):
            return ours.recv()
        process.terminate()
        raise TimeoutError("the simulation took too long")
    finally:
        process.join()


def simulate_in_pool(x, hangs):
    while hangs:
        time.sleep(0.01)
    return value(x)


def in_a_pool(x, hangs):
    pool = fork.Pool(1)
    try:
        return pool.apply_async(simulate_in_pool, (x, hangs)).get(0.05 if hangs else 60)
    except multiprocessing.TimeoutError:
        pool.terminate()
        raise TimeoutError("the simulation took too long")
    finally:
        pool.close()
        pool.join()


def f(x):
    calls[0] += 1
    fails = calls[0] in FAILS
    if case.startswith("a ticker"):
        if fails:
            seen = ticks[0]
            while ticks[0] == seen:
                time.sleep(0.01)
            raise ValueError("no result here")
        return value(x)
    if case.startswith("fun's"):
        if "own handler" in case and calls[0] == 1:
            signal.signal(signal.SIGALRM, on_alarm)
        if case.startswith("fun's alarm"):
            signal.alarm(1)
        else:
            signal.setitimer(signal.ITIMER_REAL, 0.5)
        if fails:
            raise ValueError("no result here")
        if calls[0] - 1 in FAILS:
            while True:
                time.sleep(0.01)
        result = value(x)
        if case.startswith("fun's alarm"):
            signal.alarm(0)
        else:
            signal.setitimer(signal.ITIMER_REAL, 0)
        return result
    if case.startswith("a Process"):
        return in_a_process(x, fails)
    if case.startswith("a Pool"):
        return in_a_pool(x, fails)
    if case.startswith("a SIGHUP"):
        if calls[0] == 1:
            signal.signal(signal.SIGHUP, logs)
        if calls[0] + 1 in FAILS:
            os.kill(os.getpid(), signal.SIGHUP)
    if case.startswith("a simulator that sends SIGUSR1") and fails:
        subprocess.run(["sh", "-c", "kill -USR1 $PPID; exit 1"])
    if case.startswith("fun sends its process SIGUSR1") and fails:
        os.kill(os.getpid(), signal.SIGUSR1)
    if case.startswith("a SIGUSR1 progress dump") and fails:
        subprocess.run(["kill", "-USR1", str(os.getpid())], check=True)
        while len(dumped) < FAILS.index(calls[0]) + 1:
            time.sleep(0.01)
    if case.startswith("a SIGTERM that fun's handler logs") and calls[0] == 1:
        previous = signal.signal(signal.SIGTERM, logs)
        try:
            os.kill(os.getpid(), signal.SIGTERM)
        finally:
            signal.signal(signal.SIGTERM, previous)
        for _ in range(70000):
            os.kill(os.getpid(), signal.SIGUSR1)
    if case.startswith(("70000", "24000")):
        many, stop = (70000, 2) if case.startswith("70000") else (24000, 12)
        if calls[0] < stop and (calls[0] == 1 or many == 24000):
            for _ in range(many):
                os.kill(os.getpid(), signal.SIGUSR1)
        if calls[0] == stop:
            previous = signal.signal(signal.SIGTERM, raises)
            try:
                os.kill(os.getpid(), signal.SIGTERM)
                while True:
                    time.sleep(0.01)
            finally:
                signal.signal(signal.SIGTERM, previous)
        return value(x)
    if fails:
        raise ValueError("no result here")
    return value(x)


def first(x):
    if calls[0] == 2:
        os.kill(os.getpid(), signal.SIGINT if case.endswith("Ctrl-C stopped") else signal.SIGTERM)
    calls[0] += 1
    return value(x)


if case.startswith("a second run"):
    try:
        minimize(first, np.zeros(2), None, None, MAX_BB_EVAL=10)
        print("the first run returned", flush=True)
    except (Terminated, KeyboardInterrupt) as error:
        print("the first run raised", type(error).__name__, flush=True)
    calls[0] = 0
try:
    minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=12, CACHE_FILE=folder + "/c.txt",
             HISTORY_FILE=folder + "/h.txt", MAIN_STATS_FILE=folder + "/main.txt",
             HOT_RESTART_FILE=folder + "/hot.txt", HOT_RESTART_WRITE_FILES="yes")
    outcome = "returned %d" % calls[0]
except Exception as error:
    outcome = "minimize raised " + type(error).__name__
ticking[0] = False
signal.setitimer(signal.ITIMER_REAL, 0)
print(outcome, flush=True)
if case.startswith(COUNTS):
    print("SIGUSR1 counted", counted[0], flush=True)
"""

FAILS_BUDGET = 12

FAILED_POINTS = [
    # (case, the failed points, what the script said of the run before)
    ("a ticker re-armed by setitimer", 2, []),
    ("a ticker re-armed by alarm", 2, []),
    ("fun's alarm left armed by a failure", 4, []),
    ("fun's setitimer left armed by a failure", 4, []),
    ("fun's own handler and setitimer, left armed by a failure", 4, []),
    ("a Process ended at its timeout, a handler that exits", 2, []),
    ("a Process ended at its timeout, a handler that sets a flag", 2, []),
    ("a Pool's worker ended at its timeout, a handler that exits", 2, []),
    ("a SIGHUP to fun's own handler in the call before", 2, ["SIGHUP logged"] * 2),
    ("a SIGUSR1 progress dump at each failure", 2, []),
    # What fun caused: its handler's error fails the call.
    ("a simulator that sends SIGUSR1 as it fails", 2, []),
    ("fun sends its process SIGUSR1 as it fails", 2, []),
    # The wakeup of the SIGTERM, read long ago, is not read again once the
    # run reads its wakeups from their start again.
    ("a SIGTERM that fun's handler logs, then 70000 SIGUSR1, at the first call", 2,
     ["SIGTERM logged"]),
    ("a second run after one that SIGTERM stopped", 2, ["the first run raised Terminated"]),
    ("a second run after one that a Ctrl-C stopped", 2,
     ["the first run raised KeyboardInterrupt"]),
]


@pytest.mark.parametrize("case, failed, before", FAILED_POINTS,
                         ids=[c[0] for c in FAILED_POINTS])
def test_a_call_that_fails_of_what_fun_does_is_a_failed_point(tmp_path, case, failed, before):
    result = _finish(_start_script(tmp_path, FAILS_SCRIPT, tmp_path, case))
    _assert_ended_cleanly(result, 0)
    # Besides the progress lines of the ticker and the lines of the run.
    said = [line for line in result.stdout.splitlines()
            if line.startswith(("returned", "minimize raised", "SIGHUP", "SIGTERM",
                                "the first run"))]
    assert said[:-1] == before and said[-1].startswith("returned "), result.stdout + result.stderr
    if case.startswith("a ticker"):
        assert "progress: call 3" in result.stdout
    statuses = _statuses(tmp_path)
    _files_hold(tmp_path, len(statuses), result)
    failures = statuses.count("EVAL_FAILED")
    assert statuses.count("EVAL_OK") == len(statuses) - failures, statuses
    # Each failure said on standard error.
    errors = [line for line in result.stderr.splitlines()
              if line.startswith(("ValueError", "TimeoutError"))]
    assert len(errors) == failures, result.stderr
    if case.startswith("fun's"):
        # A timer left armed that expires before the next call arms its
        # own (the machine held the process that long) fails a point too,
        # whichever the run charges it to.
        assert failures >= failed, statuses
    else:
        assert said[-1] == "returned %d" % FAILS_BUDGET
        assert (len(statuses), failures) == (FAILS_BUDGET, failed), statuses


# Many signals that the program's own handler took in earlier calls, more
# than a pipe holds, in one call or in many (more than the run's file of
# them holds), hide nothing of a stop signal of a later call: the SIGTERM
# that fun's handler took ends minimize there.
MANY_SIGNALS = [
    # (case, the calls evaluated before the stop)
    ("70000 SIGUSR1 to the program's handler, then a SIGTERM to fun's", 1),
    ("24000 SIGUSR1 at each call, then a SIGTERM to fun's", 11),
]


@pytest.mark.parametrize("case, evaluated", MANY_SIGNALS, ids=[c[0] for c in MANY_SIGNALS])
def test_many_signals_of_earlier_calls_hide_no_stop_of_a_later_one(tmp_path, case, evaluated):
    result = _finish(_start_script(tmp_path, FAILS_SCRIPT, tmp_path, case))
    _assert_ended_cleanly(result, 0)
    counted = 70000 if evaluated == 1 else 24000 * evaluated
    assert result.stdout.splitlines()[-2:] == ["minimize raised Terminated",
                                               "SIGUSR1 counted %d" % counted], result.stderr
    _files_hold(tmp_path, evaluated, result)
    assert _statuses(tmp_path) == ["EVAL_OK"] * evaluated
    assert "Traceback" not in result.stderr, result.stderr


# A time limit that the script sets around the whole call of minimize (an
# alarm, a timer of ITIMER_REAL, a decorator of the function that calls
# minimize, a timer that ticks every quarter of a second, whose handler
# raises once the time is up; a CPU-time limit of ITIMER_PROF; a watchdog
# thread, or process, that the script started before minimize and that
# sends the process SIGALRM), whose handler raises TimeoutError: the limit
# is the script's, not that of the call under way as it expires. minimize
# ends with the TimeoutError, as the script without the library would, its
# files written with every call that returned, none recorded as failed, no
# lock left; without the limit, the calls would go on to their budget. Each
# call of fun lasts a little, as a simulation does ("quick calls": the limit
# expires during a call or between two, whichever comes), or the fourth one
# waits until the limit ends it (in a loop that computes, for a CPU-time
# limit). Where the handler is set again during the run: fun sets it at
# each call ("set again"), or where `signal.getsignal` says that another one
# is in place ("set again behind is not"); a helper of nested deadlines (one
# handler, a stack of deadlines, the timer armed for the nearest) is used
# around minimize and inside fun, whose own deadline is far away; a helper
# of fun's makes sure at each call that the handler it found at its first
# use, in an earlier call of minimize, is in place.
LIMIT_SCRIPT = """\
import faulthandler, functools, multiprocessing, os, signal, sys, threading, time
import numpy as np
from libpyqarno import minimize

faulthandler.dump_traceback_later(50)
folder, how, size = sys.argv[1:4]
returned = [0]
calls = [0]


def on_alarm(signum, frame):
    del signum, frame
    raise TimeoutError("the time of the run is up")


start = time.monotonic()
expired = []


def on_tick(signum, frame):
    # A deadline kept by a timer that ticks: the time is up once a second
    # has passed (said once: the script goes on after minimize, the timer
    # still ticking).
    if not expired and time.monotonic() - start >= 1:
        expired.append(1)
        raise TimeoutError("the time of the run is up")


deadlines = []


def on_deadline(signum, frame):
    if deadlines and time.monotonic() >= min(deadlines):
        raise TimeoutError("a deadline passed")


def arm_for_the_nearest():
    # One that has passed (its timer not fired yet) fires at once.
    left = min(deadlines) - time.monotonic() if deadlines else 0
    signal.setitimer(signal.ITIMER_REAL, max(left, 1e-6) if deadlines else 0)


class deadline:
    def __init__(self, seconds):
        self.seconds = seconds

    def __enter__(self):
        deadlines.append(time.monotonic() + self.seconds)
        signal.signal(signal.SIGALRM, on_deadline)
        arm_for_the_nearest()

    def __exit__(self, *exc):
        deadlines.pop()
        arm_for_the_nearest()


def watch(parent):
    time.sleep(0.3)
    os.kill(parent, signal.SIGALRM)


found = []


def keep_the_handler():
    if not found:
        found.append(signal.getsignal(signal.SIGALRM))
    signal.signal(signal.SIGALRM, found[0])


def f(x):
    if how.startswith("nested deadlines"):
        with deadline(60):
            value = work(x)
    else:
        if how.startswith("set again behind is not"):
            if signal.getsignal(signal.SIGALRM) is not on_alarm:
                signal.signal(signal.SIGALRM, on_alarm)
        elif how.startswith("set again"):
            signal.signal(signal.SIGALRM, on_alarm)
        elif how.startswith("kept by a helper"):
            keep_the_handler()
        value = work(x)
    # Counted last: Python runs the handler at a call or a loop, never
    # between this line and the return, so a call counted is one that
    # returned.
    returned[0] += 1
    return value


def work(x):
    calls[0] += 1
    if how.endswith("a call waits") and calls[0] == 4:
        while True:
            time.sleep(0.01)
    if how.endswith("a call computes") and calls[0] == 4:
        while True:
            pass
    time.sleep(0.002)
    return float(((x - 0.3) ** 2).sum())


def timeout(seconds):
    def decorate(function):
        @functools.wraps(function)
        def limited(*args):
            signal.signal(signal.SIGALRM, on_alarm)
            signal.setitimer(signal.ITIMER_REAL, seconds)
            try:
                return function(*args)
            finally:
                signal.setitimer(signal.ITIMER_REAL, 0)

        return limited

    return decorate


def optimise():
    return minimize(f, np.zeros(4), None, None, MAX_BB_EVAL=3000, BB_MAX_BLOCK_SIZE=size,
                    CACHE_FILE=folder + "/c.txt", HISTORY_FILE=folder + "/h.txt",
                    MAIN_STATS_FILE=folder + "/main.txt", HOT_RESTART_FILE=folder + "/hot.txt",
                    HOT_RESTART_WRITE_FILES="yes")


if how.startswith("kept by a helper"):
    # An earlier call of minimize, without a limit, where the helper found
    # the handler.
    signal.signal(signal.SIGALRM, on_alarm)
    minimize(f, np.zeros(4), None, None, MAX_BB_EVAL=3)
    calls[0] = returned[0] = 0
if how.startswith("a decorator"):
    optimise = timeout(0.3)(optimise)
elif how.startswith("nested deadlines"):
    def optimise(run=optimise):
        with deadline(0.3):
            return run()
elif how.startswith("a periodic timer"):
    signal.signal(signal.SIGALRM, on_tick)
    signal.setitimer(signal.ITIMER_REAL, 0.25, 0.25)
elif how.startswith("ITIMER_PROF"):
    signal.signal(signal.SIGPROF, on_alarm)
    signal.setitimer(signal.ITIMER_PROF, 0.3)
elif how.startswith("a watchdog thread"):
    signal.signal(signal.SIGALRM, on_alarm)
    threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGALRM)).start()
elif how.startswith("a watchdog process"):
    signal.signal(signal.SIGALRM, on_alarm)
    multiprocessing.get_context("fork").Process(target=watch, args=(os.getpid(),)).start()
else:
    signal.signal(signal.SIGALRM, on_alarm)
    if how.startswith("alarm"):
        signal.alarm(1)
    else:
        signal.setitimer(signal.ITIMER_REAL, 0.3)
try:
    optimise()
    print("returned", calls[0], flush=True)
except TimeoutError:
    print("minimize raised TimeoutError", flush=True)
if how.startswith("a periodic timer"):
    # Stopped before the interpreter's exit puts the default disposition
    # back, which a tick would end the process with.
    signal.setitimer(signal.ITIMER_REAL, 0)
print(returned[0], flush=True)
"""

LIMITS = [
    # (case, how the limit is set, BB_MAX_BLOCK_SIZE)
    ("alarm, a call waits", "alarm, a call waits", 1),
    ("ITIMER_REAL, quick calls", "ITIMER_REAL, quick calls", 1),
    ("ITIMER_REAL, blocks of 4, a call waits", "ITIMER_REAL, a call waits", 4),
    ("a decorator of the caller, quick calls", "a decorator, quick calls", 1),
    ("a decorator of the caller, a call waits", "a decorator, a call waits", 1),
    ("a periodic timer, a call waits", "a periodic timer, a call waits", 1),
    ("a periodic timer, blocks of 4, a call waits", "a periodic timer, a call waits", 4),
    ("fun sets the handler again, quick calls", "set again, quick calls", 1),
    ("fun sets the handler again, a call waits", "set again, a call waits", 1),
    ("fun sets the handler again behind is not, quick calls",
     "set again behind is not, quick calls", 1),
    ("fun sets the handler again behind is not, blocks of 4, a call waits",
     "set again behind is not, a call waits", 4),
    ("nested deadlines, quick calls", "nested deadlines, quick calls", 1),
    ("nested deadlines, a call waits", "nested deadlines, a call waits", 1),
    ("a helper keeps the handler of an earlier minimize, quick calls",
     "kept by a helper, quick calls", 1),
    ("a helper keeps the handler of an earlier minimize, a call waits",
     "kept by a helper, a call waits", 1),
    ("a watchdog thread, a call waits", "a watchdog thread, a call waits", 1),
    ("a watchdog process, a call waits", "a watchdog process, a call waits", 1),
    ("ITIMER_PROF, a call computes", "ITIMER_PROF, a call computes", 1),
    ("ITIMER_PROF, blocks of 4, a call computes", "ITIMER_PROF, a call computes", 4),
]


@pytest.mark.parametrize("case, how, size", LIMITS, ids=[c[0] for c in LIMITS])
def test_a_time_limit_around_minimize_ends_it_with_the_handlers_error(tmp_path, case, how, size):
    # NumPy's BLAS threads, which spin a moment after the import, may be on
    # the processor as ITIMER_PROF expires and take its signal: Python 3.11
    # then tells its main thread nothing until it switches threads, and a
    # call that computes never sees the limit, with or without the library.
    result = _finish(_start_script(tmp_path, LIMIT_SCRIPT, tmp_path, how, size,
                                   env={"OPENBLAS_NUM_THREADS": "1"}))
    _assert_ended_cleanly(result, 0)
    # Besides the lines of the hot-restart file.
    said = [line for line in result.stdout.splitlines() if "hot restart" not in line]
    assert said[:-1] == ["minimize raised TimeoutError"], result.stdout + result.stderr
    assert "TimeoutError" not in result.stderr, result.stderr
    returned = int(said[-1])
    _files_hold(tmp_path, returned, result)
    assert _statuses(tmp_path) == ["EVAL_OK"] * returned
