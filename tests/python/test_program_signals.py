"""What the program does with its signals during a run of minimize, and the
run's handling of them: Python code that puts back what Python reported
(which never shows the run's own handler), and a handler that keeps the
run's handler as the one it calls on (faulthandler's chain). Each case runs
in a process of its own, signalled as a shell or a batch system signals it:
SIGTERM and SIGHUP to the process, a Ctrl-C to its process group."""

import os
import signal
import subprocess
import time

import pytest

from qarno_support import position_read
from test_process import (HANG, SIGNALS_AT_THE_DEFAULT, _assert_ended_cleanly, _end_group,
                          _main_statistics, _send_to_the_main_thread, _start_script)


def _wait_for(path, process):
    """Waits (up to HANG seconds) until `path` exists; fails with what the
    process said when it ends first."""
    deadline = time.monotonic() + HANG
    while not path.exists() and process.poll() is None and time.monotonic() < deadline:
        time.sleep(0.01)
    assert path.exists(), process.communicate(timeout=HANG)


def _pending(pid, signum):
    """Whether `signum` waits to be taken by process `pid`, or one of its
    threads."""
    bit = 1 << (signum - 1)
    try:
        statuses = [open("/proc/%d/status" % pid).read()]
        for task in os.listdir("/proc/%d/task" % pid):
            statuses.append(open("/proc/%d/task/%s/status" % (pid, task)).read())
    except OSError:
        return False
    for status in statuses:
        for line in status.splitlines():
            if line.startswith(("ShdPnd:", "SigPnd:")) and int(line.split()[1], 16) & bit:
                return True
    return False


def _wait_taken(process, signum):
    """Waits (up to HANG seconds) until a thread of the process has taken
    `signum`, or the process has ended (and is reaped): an ended process
    takes no signal, and one sent as it ended stays pending in it until it
    is reaped."""
    deadline = time.monotonic() + HANG
    while process.poll() is None and _pending(process.pid, signum):
        assert time.monotonic() < deadline, "signal %d was never taken" % signum
        time.sleep(0.001)


def _ctrl_c(process):
    """A Ctrl-C at the terminal: SIGINT to the process group (the script
    leads its own), waited for until a thread of the process took it, so
    that a next one is a second one. A script that has ended (the Ctrl-C
    before ended it) gets none: the terminal's Ctrl-C reaches no one."""
    if process.poll() is not None:
        return
    os.killpg(process.pid, signal.SIGINT)
    _wait_taken(process, signal.SIGINT)


def _send(process, signum, count=1):
    for _ in range(count):
        if signum == signal.SIGINT:
            _ctrl_c(process)
        else:
            os.kill(process.pid, signum)


def _finish(process, grace=0):
    """The script's end, and that of its group within `grace` seconds (a
    program that a signal ended may be reaped a moment after the script)."""
    try:
        stdout, stderr = process.communicate(timeout=HANG)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        stdout, stderr = process.communicate()
        pytest.fail("the process did not end:\n" + stdout + stderr)
    finally:
        left = _end_group(process, grace)
    assert not left
    return subprocess.CompletedProcess(process.args, process.returncode, stdout, stderr)


# A Ctrl-C that comes as a script ends stays pending in it until it is
# reaped: the wait for it to be taken ends with the script.
ENDS_WITH_SIGINT_PENDING_SCRIPT = """\
import signal, time
signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
print("ready", flush=True)
while signal.SIGINT not in signal.sigpending():
    time.sleep(0.01)
"""


def test_the_wait_for_a_ctrl_c_to_be_taken_ends_with_the_script(tmp_path):
    process = _start_script(tmp_path, ENDS_WITH_SIGINT_PENDING_SCRIPT)
    try:
        assert process.stdout.readline() == "ready\n"
        _ctrl_c(process)
        # Ended, and reaped: a next Ctrl-C reaches no one.
        assert process.returncode == 0
        _ctrl_c(process)
    finally:
        _finish(process)


def _files_hold(folder, evaluations, result):
    """The run's files were written with `evaluations` completed, and given
    up."""
    cache = (folder / "c.txt").read_text().splitlines()[2:] if (folder / "c.txt").exists() else []
    assert len(cache) == evaluations, result.stderr
    assert len((folder / "h.txt").read_text().splitlines()) == evaluations
    assert _main_statistics(folder / "main.txt")["Blackbox evaluations"] == evaluations
    assert "NB_BB_EVAL %d\n" % evaluations in (folder / "hot.txt").read_text()
    assert sorted(p.name for p in folder.glob("*.lock")) == []


# In each call before the AT-th, fun sets a disposition of the signal and
# puts back what it was told was there (`how`), or sets its own handler at
# its first call and keeps it; at the AT-th it says so ("inside") and waits:
# for ever (a SIGTERM or SIGHUP at the default disposition), for the
# program's handler to run, or until the file "go" exists (after one
# Ctrl-C).
PUT_BACK_SCRIPT = """\
import asyncio, contextlib, faulthandler, os, signal, sys, time
import numpy as np
from libpyqarno import minimize

# A run that hangs says where, before the test gives up on it.
faulthandler.dump_traceback_later(50)

folder, how, name, handler, at = sys.argv[1:6]
at = int(at)
signum = getattr(signal, name)
returned = []
# A flag, not a threading.Event: a handler that set an Event could run
# while the main thread holds the Event's own lock, inside its wait, and
# wait for that lock for ever.
handled = []
if handler == "a handler that returns":
    signal.signal(signum, lambda *_: handled.append(1))


def ignore(*_):
    pass


@contextlib.contextmanager
def handling():
    old = signal.signal(signum, ignore)
    try:
        yield
    finally:
        signal.signal(signum, old)


async def loop_handler():
    loop = asyncio.get_running_loop()
    loop.add_signal_handler(signum, ignore)
    await asyncio.sleep(0)
    loop.remove_signal_handler(signum)


def put_back():
    if how == "signal.signal":
        old = signal.signal(signum, ignore)
        signal.signal(signum, old)
    elif how == "a context manager":
        with handling():
            pass
    elif how == "asyncio remove_signal_handler":
        asyncio.run(loop_handler())
    elif how == "asyncio loop.close()":
        loop = asyncio.new_event_loop()
        loop.add_signal_handler(signum, ignore)
        loop.close()
    elif how == "asyncio.run":
        asyncio.run(asyncio.sleep(0))
    elif how == "its own handler, kept" and not returned:
        signal.signal(signum, lambda *_: handled.append(1))


def f(x):
    calls = len(returned) + 1
    if calls < at:
        put_back()
    if calls == at:
        open(folder + "/inside", "w").close()
        if name == "SIGINT" and how != "its own handler, kept":
            while not os.path.exists(folder + "/go"):
                time.sleep(0.01)
        else:
            # In slices: Python runs a handler in the main thread between
            # two instructions, and a signal that another thread of the
            # process took (one of the numerical library's) does not wake
            # a wait of the main thread.
            deadline = time.monotonic() + 300
            while not handled and time.monotonic() < deadline:
                time.sleep(0.05)
    returned.append(1)
    return float(((x - 0.3) ** 2).sum())


options = dict(CACHE_FILE=folder + "/c.txt", HISTORY_FILE=folder + "/h.txt",
               MAIN_STATS_FILE=folder + "/main.txt", HOT_RESTART_FILE=folder + "/hot.txt",
               HOT_RESTART_WRITE_FILES="yes", HOT_RESTART_READ_FILES="yes")
try:
    minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=100, **options)
    print("returned", flush=True)
except KeyboardInterrupt:
    print("KeyboardInterrupt", flush=True)
print(len(returned), flush=True)
"""

AT = 10

PUT_BACK = [
    # (case, how fun puts the disposition back, signal, the program's
    # disposition before the run)
    ("SIGTERM, signal.signal", "signal.signal", "SIGTERM", "default"),
    ("SIGTERM, a context manager", "a context manager", "SIGTERM", "default"),
    ("SIGTERM, asyncio add and remove_signal_handler", "asyncio remove_signal_handler", "SIGTERM",
     "default"),
    ("SIGTERM, asyncio loop.close()", "asyncio loop.close()", "SIGTERM", "default"),
    ("SIGHUP, signal.signal", "signal.signal", "SIGHUP", "default"),
    ("SIGHUP, asyncio loop.close()", "asyncio loop.close()", "SIGHUP", "default"),
    # So too for the signals that stop a run only at their default
    # disposition.
    ("SIGUSR1, signal.signal", "signal.signal", "SIGUSR1", "default"),
    ("SIGALRM, a context manager", "a context manager", "SIGALRM", "default"),
    ("SIGPROF, asyncio loop.close()", "asyncio loop.close()", "SIGPROF", "default"),
    ("SIGTERM to a handler that returns, signal.signal", "signal.signal", "SIGTERM",
     "a handler that returns"),
    ("SIGTERM to a handler that returns, a context manager", "a context manager", "SIGTERM",
     "a handler that returns"),
    ("one Ctrl-C, asyncio.run", "asyncio.run", "SIGINT", "default"),
    ("one Ctrl-C, signal.signal", "signal.signal", "SIGINT", "default"),
    ("one Ctrl-C, a context manager", "a context manager", "SIGINT", "default"),
    # Not put back: Python's own C handler is in place again, but not its
    # handler from before the run. The Ctrl-C is the program's, and the run
    # goes on to its end.
    ("one Ctrl-C to a handler that fun set and keeps", "its own handler, kept", "SIGINT",
     "default"),
]


@pytest.mark.parametrize("case, how, name, handler", PUT_BACK, ids=[c[0] for c in PUT_BACK])
def test_a_disposition_that_fun_puts_back_leaves_the_run_its_handling(tmp_path, case, how, name,
                                                                       handler):
    # What fun put back is the disposition from before the run: the signal
    # that comes later in the run is the run's, as if fun had set nothing.
    # At the default disposition, SIGTERM and SIGHUP (and SIGUSR1, SIGALRM,
    # SIGPROF) end the process during fun once the run's files are written, and a later call goes on from
    # them; the program's handler runs during fun, and the run stops after
    # that call; one Ctrl-C stops it after the call under way, which
    # completes.
    signum = getattr(signal, name)
    process = _start_script(tmp_path, PUT_BACK_SCRIPT, tmp_path, how, name, handler, AT)
    try:
        _wait_for(tmp_path / "inside", process)
        _send(process, signum)
        if name == "SIGINT" and how != "its own handler, kept":
            (tmp_path / "go").touch()
    finally:
        result = _finish(process)
    if how == "its own handler, kept":
        _assert_ended_cleanly(result, 0)
        assert result.stdout.splitlines()[-2:] == ["returned", "100"], result.stderr
        _files_hold(tmp_path, 100, result)
    elif name == "SIGINT":
        _assert_ended_cleanly(result, 0)
        assert result.stdout.splitlines()[-2:] == ["KeyboardInterrupt", str(AT)], result.stderr
        _files_hold(tmp_path, AT, result)
    elif handler == "a handler that returns":
        _assert_ended_cleanly(result, 0)
        assert result.stdout.splitlines()[-2:] == ["returned", str(AT)], result.stderr
        _files_hold(tmp_path, AT, result)
    else:
        _assert_ended_cleanly(result, -signum)
        _files_hold(tmp_path, AT - 1, result)
        # A next call goes on from the files of the run that the signal
        # ended: its history begins with that run's evaluations.
        history = (tmp_path / "h.txt").read_text().splitlines()
        process = _start_script(tmp_path, PUT_BACK_SCRIPT, tmp_path, "nothing", name, handler,
                                1000)
        again = _finish(process)
        _assert_ended_cleanly(again, 0)
        assert again.stdout.splitlines()[-2:] == ["returned", str(100 - (AT - 1))], again.stderr
        assert (tmp_path / "h.txt").read_text().splitlines()[:AT - 1] == history
        _files_hold(tmp_path, 100, again)


# fun registers faulthandler on the signal, chained to the handler it found
# (the run's). After the run, the signal that comes acts as before the run,
# once faulthandler printed its traceback: SIGTERM ends the process,
# Ctrl-C raises KeyboardInterrupt. In a second run, a SIGTERM or two
# Ctrl-Cs during fun end the run as they would without faulthandler, its
# files written, after one traceback.
CHAINED_HANDLER_SCRIPT = """\
import faulthandler, os, signal, sys, threading, time
import numpy as np
from libpyqarno import minimize

folder, name, when = sys.argv[1:4]
signum = getattr(signal, name)
calls = [0]


def register(x):
    faulthandler.register(signum, chain=True)
    return float(((x - 0.3) ** 2).sum())


def f(x):
    calls[0] += 1
    if calls[0] == 5:
        open(folder + "/inside", "w").close()
        threading.Event().wait(30)
        print("fun went on", flush=True)
    return float(((x - 0.3) ** 2).sum())


minimize(register, np.zeros(2), None, None, MAX_BB_EVAL=5)
try:
    if when == "after the run":
        open(folder + "/inside", "w").close()
        time.sleep(30)
    else:
        minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=100, CACHE_FILE=folder + "/c.txt",
                 HISTORY_FILE=folder + "/h.txt", MAIN_STATS_FILE=folder + "/main.txt",
                 HOT_RESTART_FILE=folder + "/hot.txt", HOT_RESTART_WRITE_FILES="yes")
    print("still alive", flush=True)
except KeyboardInterrupt:
    print("KeyboardInterrupt", flush=True)
"""

CHAINED = [
    ("SIGTERM", "after the run", 1),
    ("SIGINT", "after the run", 1),
    ("SIGTERM", "second run", 1),
    ("SIGINT", "second run", 2),
]


@pytest.mark.parametrize("name, when, count", CHAINED, ids=["%s %s" % c[:2] for c in CHAINED])
def test_a_handler_chained_to_the_runs_handler_gets_the_disposition_from_before_the_run(
        tmp_path, name, when, count):
    signum = getattr(signal, name)
    process = _start_script(tmp_path, CHAINED_HANDLER_SCRIPT, tmp_path, name, when)
    try:
        _wait_for(tmp_path / "inside", process)
        _send(process, signum, count)
    finally:
        result = _finish(process)
    if name == "SIGINT":
        _assert_ended_cleanly(result, 0)
        assert result.stdout.splitlines()[-1:] == ["KeyboardInterrupt"], result.stderr
    else:
        _assert_ended_cleanly(result, -signum)
        assert "still alive" not in result.stdout, result.stderr
    # faulthandler printed its traceback once: the signal went through it
    # to the run's handler, which never handed it back.
    assert result.stderr.count("(most recent call first)") == 1, result.stderr
    if when == "second run":
        _files_hold(tmp_path, 4, result)


# The run reads a large cache file at its start and writes it at its end,
# which takes a while; the test stops the process there (SIGSTOP), sends it
# a signal and lets it go on (SIGCONT). With a handler of SIGHUP that the
# program installed before the run, or faulthandler registered on SIGHUP
# with chain by the program: inside fun at its first call (which may then
# send SIGHUP to its process itself), or as the argument of its last call is
# released.
WHILE_WRITING_SCRIPT = """\
import faulthandler, os, signal, sys, weakref
import numpy as np
from libpyqarno import minimize

folder, how = sys.argv[1:3]
handled = []
if how == "a SIGHUP handler":
    signal.signal(signal.SIGHUP, lambda *_: handled.append(1))
calls = [0]


def f(x):
    calls[0] += 1
    if how in ("faulthandler chained", "faulthandler chained, then sent by fun") and calls[0] == 1:
        faulthandler.register(signal.SIGHUP, chain=True)
        if how.endswith("sent by fun"):
            os.kill(os.getpid(), signal.SIGHUP)
    if how == "faulthandler chained as the last argument goes" and calls[0] == 10:
        weakref.finalize(x, faulthandler.register, signal.SIGHUP, chain=True)
    return float(((x - 0.3) ** 2).sum())


minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=10, CACHE_FILE=folder + "/cache.txt",
         HISTORY_FILE=folder + "/h.txt", MAIN_STATS_FILE=folder + "/main.txt",
         ADD_SEED_TO_FILE_NAMES="no")
print("returned", len(handled), flush=True)
"""

# Lines of the cache file: its writing at the end of the run lasts long
# enough for the test to stop the process in it.
CACHE_LINES = 400000
# A process that was not seen writing (not given the processor then) is
# started again.
WRITING_ATTEMPTS = 5


def _being_written(folder):
    """The file that the run writes in place of cache.txt, or None."""
    for path in folder.iterdir():
        if path.name.startswith("cache.txt.") and path.name != "cache.txt.lock":
            return path
    return None


def _stop_while_writing(process, folder):
    """Stops the process (SIGSTOP) while it writes its cache file: True once
    it is stopped there; False, the process left to go on, when the test did
    not see it there."""
    deadline = time.monotonic() + HANG
    writing = lambda: (lambda path: path is not None and position_read(process.pid, path) > 0)(
        _being_written(folder))
    while process.poll() is None and not writing() and time.monotonic() < deadline:
        time.sleep(0.001)
    if process.poll() is not None:
        return False
    os.kill(process.pid, signal.SIGSTOP)
    while time.monotonic() < deadline:
        with open("/proc/%d/stat" % process.pid) as stat:
            if stat.read().rpartition(")")[2].split()[0] in ("T", "t"):
                break
        time.sleep(0.001)
    if writing():
        return True
    os.kill(process.pid, signal.SIGCONT)
    return False


def _signals_while_writing(tmp_path, how, signals, send=os.kill):
    """Runs the script until the test sent it each of `signals` (by `send`)
    while it wrote its cache file at the end of its run, each once the one
    before was taken; its result."""
    for attempt in range(WRITING_ATTEMPTS):
        folder = tmp_path / str(attempt)
        folder.mkdir()
        (folder / "cache.txt").write_text(
            "CACHE_HITS 0\nBB_OUTPUT_TYPE OBJ\n" +
            "".join("( %d 0.5 ) EVAL_OK ( %d )\n" % (i + 10, i + 10) for i in range(CACHE_LINES)))
        process = _start_script(folder, WHILE_WRITING_SCRIPT, folder, how)
        try:
            sent = 0
            for signum in signals:
                if not _stop_while_writing(process, folder):
                    break
                send(process.pid, signum)
                os.kill(process.pid, signal.SIGCONT)
                _wait_taken(process, signum)
                sent += 1
        finally:
            result = _finish(process)
        if sent == len(signals):
            return folder, result
    pytest.fail("the run was never seen writing its cache file")


def test_a_sighup_to_the_programs_handler_then_a_sigterm_end_the_process_on_sigterm(tmp_path):
    # As without the library: the program's handler takes SIGHUP (a closed
    # terminal), then the default disposition SIGTERM (a batch system). The
    # run's files are written, and given up.
    folder, result = _signals_while_writing(tmp_path, "a SIGHUP handler",
                                            [signal.SIGHUP, signal.SIGTERM])
    _assert_ended_cleanly(result, -signal.SIGTERM)
    assert "returned" not in result.stdout, result.stdout
    assert len((folder / "cache.txt").read_text().splitlines()) > CACHE_LINES + 2
    assert sorted(p.name for p in folder.glob("*.lock")) == []


CHAINED_ONCE = [
    # (when the program registers faulthandler, the signals that the test
    # sends while the run writes its files, how)
    # In fun's first call, after which the run looks at the dispositions.
    ("faulthandler chained", [signal.SIGHUP], os.kill),
    # As the argument of the run's last call is released, once the run
    # looked after that call for the last time. To the thread that
    # registered it, which has its alternate stack, and which takes a
    # signal to the process that finds it running: stopped, the process
    # leaves it to whichever of its threads (numpy's too) goes on first.
    ("faulthandler chained as the last argument goes", [signal.SIGHUP],
     _send_to_the_main_thread),
    # In fun's first call, which sends SIGHUP to its process before the run
    # could look.
    ("faulthandler chained, then sent by fun", [], os.kill),
]


@pytest.mark.parametrize("how, signals, send", CHAINED_ONCE, ids=[c[0] for c in CHAINED_ONCE])
def test_faulthandler_chained_inside_fun_dumps_once_for_one_signal_of_the_run(tmp_path, how,
                                                                              signals, send):
    # faulthandler, registered on SIGHUP by the program with chain, takes a
    # SIGHUP that comes during the run and calls the run's handler, which it
    # found: the run ends on it, then SIGHUP acts as the disposition from
    # before the run and ends the process. faulthandler printed its
    # traceback once, whether or not the run had looked at the dispositions
    # since it was registered.
    folder, result = _signals_while_writing(tmp_path, how, signals, send)
    _assert_ended_cleanly(result, -signal.SIGHUP)
    assert result.stderr.count("(most recent call first)") == 1, result.stderr
    assert sorted(p.name for p in folder.glob("*.lock")) == []


# The program's handler of SIGALRM, of a batch system's signal or of a
# CPU-time limit, set before the run, is the one that Python reports during
# the run and after it: fun finds it in place (`is`), copies and pickles it
# as it would without the library, and `signal.signal` gives it back as the
# handler it replaced, which fun then puts back. After the run it is in
# Python's own table (`_signal.getsignal`), and takes the signal; the
# functions of the signal module are those from before the run.
OWN_HANDLER_SEEN_SCRIPT = """\
import _signal, copy, functools, os, pickle, signal, sys
import numpy as np
from libpyqarno import minimize

name, kind = sys.argv[1:3]
signum = getattr(signal, name)
taken = []


def on_signal(signum, frame):
    taken.append(signum)


class Watchdog:
    def on_signal(self, signum, frame):
        taken.append(signum)


watchdog = Watchdog()
handler = {"a function": on_signal, "a bound method": watchdog.on_signal,
           "a partial": functools.partial(on_signal)}[kind]
signal.signal(signum, handler)
functions = [_signal.signal, _signal.getsignal, _signal.set_wakeup_fd, signal.set_wakeup_fd]


def same_as_the_handlers(got):
    for how in (copy.copy, copy.deepcopy, lambda h: pickle.loads(pickle.dumps(h))):
        mine, its = how(got), how(handler)
        if type(mine) is not type(its) or (kind == "a function" and mine is not its):
            return False
    return True


seen = []


def f(x):
    got = signal.getsignal(signum)
    seen.append(got is handler and same_as_the_handlers(got))
    replaced = signal.signal(signum, signal.SIG_IGN)
    seen.append(replaced is handler)
    seen.append(signal.signal(signum, replaced) == signal.SIG_IGN)
    seen.append(signal.getsignal(signum) is handler)
    return float(((x - 0.3) ** 2).sum())


minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=5)
print("during the run", all(seen), len(seen), flush=True)
print("after the run", signal.getsignal(signum) is handler, _signal.getsignal(signum) is handler,
      [_signal.signal, _signal.getsignal, _signal.set_wakeup_fd, signal.set_wakeup_fd] ==
      functions, flush=True)
os.kill(os.getpid(), signum)
print("taken", taken, flush=True)
"""

OWN_HANDLERS_SEEN = [("SIGALRM", "a function"), ("SIGALRM", "a bound method"),
                     ("SIGALRM", "a partial"), ("SIGUSR1", "a function"), ("SIGPROF", "a function")]


@pytest.mark.parametrize("name, kind", OWN_HANDLERS_SEEN,
                         ids=["%s, %s" % c for c in OWN_HANDLERS_SEEN])
def test_the_program_sees_its_own_handler_during_the_run_and_after_it(tmp_path, name, kind):
    result = _finish(_start_script(tmp_path, OWN_HANDLER_SEEN_SCRIPT, name, kind))
    _assert_ended_cleanly(result, 0)
    assert result.stdout.splitlines() == [
        "during the run True 20", "after the run True True True",
        "taken [%d]" % getattr(signal, name)], result.stdout + result.stderr


# faulthandler, registered with chain on SIGALRM, to which the program has
# a handler of its own, before the run or inside fun: it dumps the
# traceback of a SIGALRM after the run and hands the signal on to Python's
# handler, which runs the program's, as without the library.
CHAINED_TO_THE_PROGRAMS_SCRIPT = """\
import faulthandler, os, signal, sys
import numpy as np
from libpyqarno import minimize

when = sys.argv[1]
taken = []
signal.signal(signal.SIGALRM, lambda signum, frame: taken.append(signum))
if when == "before the run":
    faulthandler.register(signal.SIGALRM, chain=True)


def f(x):
    if when == "inside fun":
        faulthandler.register(signal.SIGALRM, chain=True)
    return float(((x - 0.3) ** 2).sum())


minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=5)
os.kill(os.getpid(), signal.SIGALRM)
print("taken", taken, flush=True)
"""


@pytest.mark.parametrize("when", ["before the run", "inside fun"])
def test_faulthandler_chained_to_the_programs_handler_stays_after_the_run(tmp_path, when):
    result = _finish(_start_script(tmp_path, CHAINED_TO_THE_PROGRAMS_SCRIPT, when))
    _assert_ended_cleanly(result, 0)
    assert result.stdout.splitlines() == ["taken [%d]" % signal.SIGALRM], result.stderr
    assert result.stderr.count("(most recent call first)") == 1, result.stderr


# The same handler, kept across two runs (the second finds it in place), in
# a child forked after them: the child's signal acts there as it does in
# the process it was forked from, through faulthandler once, then as before
# the first run.
FORKED_AFTER_RUNS_SCRIPT = """\
import faulthandler, os, signal, sys, time
import numpy as np
from libpyqarno import minimize

name = sys.argv[1]
signum = getattr(signal, name)


def register(x):
    faulthandler.register(signum, chain=True)
    return float(((x - 0.3) ** 2).sum())


minimize(register, np.zeros(2), None, None, MAX_BB_EVAL=5)
minimize(lambda x: float(((x - 0.3) ** 2).sum()), np.zeros(2), None, None, MAX_BB_EVAL=5)
child = os.fork()
if child == 0:
    try:
        os.kill(os.getpid(), signum)
        time.sleep(30)
        print("child still alive", flush=True)
    except KeyboardInterrupt:
        print("child KeyboardInterrupt", flush=True)
    sys.stdout.flush()
    os._exit(0)
print("child", os.waitstatus_to_exitcode(os.waitpid(child, 0)[1]), flush=True)
"""


@pytest.mark.parametrize("name", ["SIGTERM", "SIGINT"])
def test_a_handler_chained_to_the_runs_handler_acts_once_in_a_child_forked_after_the_runs(
        tmp_path, name):
    signum = getattr(signal, name)
    result = _finish(_start_script(tmp_path, FORKED_AFTER_RUNS_SCRIPT, name))
    _assert_ended_cleanly(result, 0)
    if name == "SIGINT":
        assert result.stdout.splitlines()[-2:] == ["child KeyboardInterrupt", "child 0"], \
            result.stderr
    else:
        assert result.stdout.splitlines()[-1:] == ["child %d" % -signum], result.stderr
    assert result.stderr.count("(most recent call first)") == 1, result.stderr


# The texts that say the run ends on SIGTERM or SIGHUP, printed whenever it
# does: fun waits at its AT-th call (for ever, or until the program's handler
# ran) and the signal comes from outside, or fun sends it to its own process
# and returns. At the default disposition the process then ends on the
# signal, during the call or once it returned; the program's handler that
# returns leaves the run to stop before the next call.
SAYS_WHY_SCRIPT = """\
import os, signal, sys, time
import numpy as np
from libpyqarno import minimize

folder, name, how, at = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
signum = getattr(signal, name)
handled = []
if how.endswith("handler"):
    signal.signal(signum, lambda *_: handled.append(1))
calls = [0]


def f(x):
    calls[0] += 1
    if calls[0] == at:
        if how.startswith("sent by fun"):
            os.kill(os.getpid(), signum)
        else:
            open(folder + "/inside", "w").close()
            deadline = time.monotonic() + 300
            while not handled and time.monotonic() < deadline:
                time.sleep(0.05)
    return float(((x - 0.3) ** 2).sum())


minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=100, CACHE_FILE=folder + "/c.txt",
         HISTORY_FILE=folder + "/h.txt", MAIN_STATS_FILE=folder + "/main.txt",
         HOT_RESTART_FILE=folder + "/hot.txt", HOT_RESTART_WRITE_FILES="yes")
print("returned", calls[0], flush=True)
"""

SAYS_WHY = [
    # (signal, how it comes)
    ("SIGTERM", "during a call"),
    ("SIGHUP", "during a call"),
    ("SIGTERM", "during a call, to the program's handler"),
    ("SIGTERM", "sent by fun"),
    ("SIGHUP", "sent by fun, to the program's handler"),
    ("SIGUSR2", "during a call"),
    ("SIGPROF", "sent by fun"),
]


@pytest.mark.parametrize("name, how", SAYS_WHY, ids=["%s %s" % c for c in SAYS_WHY])
def test_a_run_that_a_termination_signal_ends_says_so(tmp_path, name, how):
    signum = getattr(signal, name)
    process = _start_script(tmp_path, SAYS_WHY_SCRIPT, tmp_path, name, how, AT)
    try:
        if how.startswith("during a call"):
            _wait_for(tmp_path / "inside", process)
            _send(process, signum)
    finally:
        result = _finish(process)
    if how.endswith("handler"):
        _assert_ended_cleanly(result, 0)
        assert result.stdout.splitlines()[-1:] == ["returned %d" % AT], result.stderr
        _files_hold(tmp_path, AT, result)
    else:
        _assert_ended_cleanly(result, -signum)
        assert "returned" not in result.stdout
    said = "QARNO caught signal %s.\nTerminate QARNO.\n" % name
    assert result.stdout.count(said) == 1, result.stdout


# The signals that stop a run only at their default disposition (the
# warnings of batch systems, a watchdog's SIGALRM, the timers of CPU time),
# each with a handler of the program's own, or ignored, before the run; fun
# sends each to the process at its third call.
KEEPS_ITS_OWN_DISPOSITIONS = """\
import os, signal, sys
import numpy as np
from libpyqarno import minimize

how = sys.argv[1]
signals = [int(s) for s in sys.argv[2:]]
got = []
for signum in signals:
    signal.signal(signum, signal.SIG_IGN if how == "ignored" else lambda s, frame: got.append(s))
calls = [0]


def f(x):
    calls[0] += 1
    if calls[0] == 3:
        for signum in signals:
            os.kill(os.getpid(), signum)
    return float(x @ x)


minimize(f, np.ones(2), None, None, MAX_BB_EVAL=10)
print(calls[0], *sorted(int(s) for s in got), flush=True)
print(*(signal.getsignal(signum) == signal.SIG_IGN for signum in signals), flush=True)
"""


@pytest.mark.parametrize("how", ["a handler", "ignored"])
def test_the_signals_that_stop_only_at_the_default_stay_the_programs_where_it_set_them(tmp_path,
                                                                                      how):
    # The runs stop on SIGUSR1, SIGUSR2, SIGXCPU, SIGALRM, SIGPROF and
    # SIGVTALRM only where they would end the process: a program that
    # handles them keeps them, its own handlers get them, an ignored one
    # stays ignored, and the run goes on to its budget.
    signals = sorted(int(s) for s in SIGNALS_AT_THE_DEFAULT)
    result = _finish(_start_script(tmp_path, KEEPS_ITS_OWN_DISPOSITIONS, how, *signals))
    _assert_ended_cleanly(result, 0)
    lines = result.stdout.splitlines()
    got = signals if how == "a handler" else []
    assert lines[-2].split() == [str(n) for n in [10] + got], result.stdout + result.stderr
    assert lines[-1].split() == [str(how == "ignored")] * len(signals), result.stdout
    assert "QARNO caught signal" not in result.stdout


# The program's wakeup descriptor (signal.set_wakeup_fd: one end of a
# socket pair that does not wait, as an event loop sets it) or none, set
# before the run or by fun at its second call, is the one in place after
# it, whether the run went to its end or a signal stopped it: SIGTERM to a
# handler of the script's that raises Terminated, or SIGINT to Python's
# own; fun sends it at its third call. What `set_wakeup_fd` gives back
# during the run is the descriptor that the program set before.
WAKEUP_SCRIPT = """\
import faulthandler, os, signal, socket, sys
import numpy as np
from libpyqarno import minimize

faulthandler.dump_traceback_later(50)
own, end = sys.argv[1:3]


class Terminated(Exception):
    pass


def raises(signum, frame):
    raise Terminated(signum)


signal.signal(signal.SIGTERM, raises)
expected = -1
if own.startswith("a socket pair"):
    reader, writer = socket.socketpair()
    reader.setblocking(False)
    writer.setblocking(False)
    expected = writer.fileno()
if own == "a socket pair":
    signal.set_wakeup_fd(writer.fileno())
calls = [0]
replaced = []


def f(x):
    calls[0] += 1
    if calls[0] == 2 and own == "a socket pair that fun sets":
        replaced.append(signal.set_wakeup_fd(writer.fileno()))
        replaced.append(signal.set_wakeup_fd(writer.fileno()))
    if calls[0] == 3 and end != "its end":
        os.kill(os.getpid(), signal.SIGTERM if end == "SIGTERM" else signal.SIGINT)
    return float(((x - 0.3) ** 2).sum())


try:
    minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=10)
    print("returned", flush=True)
except (Terminated, KeyboardInterrupt) as error:
    print("minimize raised", type(error).__name__, flush=True)
print("wakeup", signal.set_wakeup_fd(-1), "expected", expected, flush=True)
if replaced:
    print("replaced", *replaced, flush=True)
"""

WAKEUP_ENDS = [("its end", "returned"), ("SIGTERM", "minimize raised Terminated"),
               ("SIGINT", "minimize raised KeyboardInterrupt")]


@pytest.mark.parametrize("end, said", WAKEUP_ENDS, ids=[e[0] for e in WAKEUP_ENDS])
@pytest.mark.parametrize("own", ["a socket pair", "none", "a socket pair that fun sets"])
def test_the_programs_wakeup_descriptor_is_in_place_after_the_run(tmp_path, own, end, said):
    result = _finish(_start_script(tmp_path, WAKEUP_SCRIPT, own, end))
    _assert_ended_cleanly(result, 0)
    lines = [line for line in result.stdout.splitlines()
             if line.startswith(("returned", "minimize raised", "wakeup", "replaced"))]
    assert lines[0] == said, result.stdout + result.stderr
    words = lines[1].split()
    assert words[1] == words[3] and (own != "none") == (words[3] != "-1"), lines
    if own == "a socket pair that fun sets":
        assert lines[2].split() == ["replaced", "-1", words[3]], lines
