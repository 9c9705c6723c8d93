"""minimize in a running Python process: threads, the interpreter lock,
Ctrl-C, and many calls in one process."""

import ctypes
import glob
import hashlib
import json
import os
import resource
import select
import shutil
import signal
import subprocess
import sys
import threading
import time
import tracemalloc

import numpy as np
import pytest

from libpyqarno import minimize
from qarno_support import Recorder, position_read, sphere

X0 = np.array([0.0, 0.0])
TARGET = [0.3, 0.3]
# The signals that stop a run where the program left them at their default
# disposition, which would end the process at once: the warnings of batch
# systems, a watchdog's SIGALRM, the expiry of a timer of CPU time.
SIGNALS_AT_THE_DEFAULT = (signal.SIGUSR1, signal.SIGUSR2, signal.SIGXCPU, signal.SIGALRM,
                          signal.SIGPROF, signal.SIGVTALRM)
ALREADY_RUNNING = ("minimize is already running in this process: runs cannot overlap "
                   "(another thread, or a call from inside the objective function)")


def test_call_from_another_thread_during_a_run_is_refused():
    inside = threading.Event()
    proceed = threading.Event()
    outcome = {}

    def waiting(x):
        if not inside.is_set():
            inside.set()
            proceed.wait(30)
        return sphere(TARGET)(x)

    def first_call():
        try:
            outcome["result"] = minimize(waiting, X0, None, None, MAX_BB_EVAL=20)
        except BaseException as error:  # reported by the main thread
            outcome["error"] = error

    thread = threading.Thread(target=first_call)
    thread.start()
    try:
        assert inside.wait(30)
        second = Recorder(sphere(TARGET))
        with pytest.raises(RuntimeError) as raised:
            minimize(second, X0, None, None, MAX_BB_EVAL=5)
        assert str(raised.value) == ALREADY_RUNNING
        assert second.calls == 0
    finally:
        proceed.set()
        thread.join(30)

    assert "error" not in outcome, outcome.get("error")
    # The first run was not disturbed: same result as a run alone.
    assert outcome["result"][0] == minimize(sphere(TARGET), X0, None, None, MAX_BB_EVAL=20)[0]


def test_call_from_inside_the_objective_is_refused():
    refusals = []

    def nested(x):
        try:
            minimize(sphere(TARGET), X0, None, None, MAX_BB_EVAL=2)
        except RuntimeError as error:
            refusals.append(str(error))
        return sphere(TARGET)(x)

    f, x = minimize(nested, X0, None, None, MAX_BB_EVAL=10)
    assert refusals == [ALREADY_RUNNING] * 10
    assert f == minimize(sphere(TARGET), X0, None, None, MAX_BB_EVAL=10)[0]


# The run writes its history to a named pipe that another thread of the
# process reads; the pipe holds a small part of the history only, so the run
# waits in its writes until the reader has taken lines away. The reader runs
# Python code, and with the switch interval below the interpreter never takes
# the lock from a thread running Python code: only a run that lets the lock go
# while it works lets the reader on, and a run that kept it would wait for the
# reader for ever, however the scheduler shares the time. Hence a process of
# its own, whose timeout only ends such a hang.
LOCK_SCRIPT = """\
import os, sys, threading
import numpy as np
from libpyqarno import minimize

fifo = sys.argv[1]
os.mkfifo(fifo)
lines = []
read = threading.Condition()


def reader():
    # Opening waits for the run to open the pipe for writing.
    with open(fifo, "rb") as pipe:
        for line in pipe:
            with read:
                lines.append(line)
                read.notify()


calls = [0]


def f(x):
    # Plain Python: NumPy lets the lock go in some of its operations.
    calls[0] += 1
    return sum((v - 0.3) ** 2 for v in x.tolist())


threading.Thread(target=reader, daemon=True).start()
sys.setswitchinterval(1000.0)
minimize(f, np.zeros(8), None, None, MAX_BB_EVAL=3000, HISTORY_FILE=fifo)
# The run flushed every line before it returned; the pipe stays open for
# writing until the next run, so the reader waits for the lines, not an end.
with read:
    read.wait_for(lambda: len(lines) >= calls[0], 300)
print(calls[0], len(lines), sum(len(line) for line in lines))
"""


def test_interpreter_lock_is_released_during_the_run(tmp_path):
    script = tmp_path / "lock.py"
    script.write_text(LOCK_SCRIPT)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    try:
        result = subprocess.run([sys.executable, str(script), str(tmp_path / "history")],
                                capture_output=True, text=True, env=env, timeout=300)
    except subprocess.TimeoutExpired:
        pytest.fail("the run kept the interpreter lock: the reader of its history never ran")
    assert result.returncode == 0, result.stderr
    calls, lines, size = (int(word) for word in result.stdout.split())
    # Every evaluation has its line, and the history was several times what
    # the pipe holds (64 KiB): the run had to wait for the reader.
    assert lines == calls
    assert size > 3 * 65536


# The last call of the process leaves points queued: its budget is spent in
# the middle of a poll, whose other points CLEAR_EVAL_QUEUE "no" keeps, or
# fun ends the program in the middle of a block.
LAST_CALL_SCRIPT = """\
import sys
import numpy as np
from libpyqarno import minimize

def f(x):
    if sys.argv[1] == "exit" and x[0] != 1.0:
        sys.exit(3)
    return float(x @ x)

print(minimize(f, np.array([1.0, 2.0]), None, None, MAX_BB_EVAL=3, CLEAR_EVAL_QUEUE="no",
               BB_MAX_BLOCK_SIZE="2")[0])
"""


@pytest.mark.parametrize("how, status", [("budget", 0), ("exit", 3)])
def test_the_process_ends_as_asked_after_a_run_that_left_points_queued(tmp_path, how, status):
    script = tmp_path / "last.py"
    script.write_text(LAST_CALL_SCRIPT)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    result = subprocess.run([sys.executable, str(script), how], capture_output=True, text=True,
                            env=env, timeout=300)
    assert result.returncode == status, result.stderr
    assert "EvaluatorControl" not in result.stderr


# The second run goes on from a hot-restart file whose generator state is
# 0 0 0, from which the generator would draw 0 for ever: in a process of its
# own, whose timeout only ends such a hang.
STUCK_GENERATOR_SCRIPT = """\
import sys
import numpy as np
from libpyqarno import minimize

folder = sys.argv[1]
options = dict(CACHE_FILE=folder + "/cache.txt", HOT_RESTART_FILE=folder + "/hot.txt",
               HOT_RESTART_READ_FILES="yes", HOT_RESTART_WRITE_FILES="yes")
f = lambda x: float(((x - 0.3) ** 2).sum())
minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=20, **options)
with open(folder + "/hot.txt") as hot:
    lines = [line if not line.startswith("RNG ") else "RNG 0 0 0\\n" for line in hot]
with open(folder + "/hot.txt", "w") as hot:
    hot.writelines(lines)
try:
    minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=60, **options)
except RuntimeError as error:
    print("RuntimeError:", error)
"""


def test_a_hot_restart_file_with_a_generator_state_it_cannot_leave_is_refused(tmp_path):
    script = tmp_path / "stuck.py"
    script.write_text(STUCK_GENERATOR_SCRIPT)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    try:
        result = subprocess.run([sys.executable, str(script), str(tmp_path)],
                                capture_output=True, text=True, env=env, timeout=120)
    except subprocess.TimeoutExpired:
        pytest.fail("the run that went on from the state 0 0 0 never ended")
    assert result.returncode == 0, result.stderr
    assert result.stdout.count("RuntimeError: ") == 1, result.stdout
    # The file stays as it was, and so does the cache file.
    hot = (tmp_path / "hot.txt").read_text()
    assert ("The hot restart file %s does not match this problem: line %d (\"RNG 0 0 0\"): "
            "RNG 0 0 0 is a state the random generator cannot leave\n"
            % (tmp_path / "hot.txt", len(hot.splitlines()))) in result.stdout
    assert hot.endswith("RNG 0 0 0\n")
    assert "NB_BB_EVAL 20\n" in hot
    assert len((tmp_path / "cache.txt").read_text().splitlines()) == 2 + 20
    assert not (tmp_path / "cache.txt.lock").exists()


def _interrupting(at_calls):
    """sphere(TARGET) that sends SIGINT to the process at the given calls,
    once for each time a call is given."""
    objective = Recorder(sphere(TARGET))

    def f(x):
        value = objective(x)
        for _ in range(at_calls.count(objective.calls)):
            os.kill(os.getpid(), signal.SIGINT)
        return value

    return f, objective


@pytest.fixture
def python_sigint_handler():
    """Python's own Ctrl-C handler for the length of a test. A test process
    started with SIGINT ignored (a background job) has none, and the tests
    below rely on it; whatever was there comes back afterwards."""
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)


# One Ctrl-C stops the run after the call under way: the second one comes
# during the same call.
@pytest.mark.parametrize("at_calls", [(10,), (3, 3)], ids=["one SIGINT", "two SIGINT"])
def test_sigint_ends_the_run_with_keyboard_interrupt(at_calls, python_sigint_handler):
    handler = signal.getsignal(signal.SIGINT)
    f, objective = _interrupting(at_calls)
    with pytest.raises(KeyboardInterrupt):
        minimize(f, X0, None, None, MAX_BB_EVAL=1000)
    assert objective.calls < 100
    assert signal.getsignal(signal.SIGINT) is handler

    # Python's own handling of Ctrl-C is back.
    with pytest.raises(KeyboardInterrupt):
        os.kill(os.getpid(), signal.SIGINT)
        time.sleep(5)

    # The interrupt does not reach the next call.
    fresh = Recorder(sphere(TARGET))
    minimize(fresh, X0, None, None, MAX_BB_EVAL=30)
    assert fresh.calls == 30
    assert fresh.sequence()[:objective.calls] == objective.sequence()


def _send_sigint(value):
    os.kill(os.getpid(), signal.SIGINT)
    return value


def _send_two_sigint(value):
    os.kill(os.getpid(), signal.SIGINT)
    os.kill(os.getpid(), signal.SIGINT)
    return value


def _raise(error):
    def stop(value):
        raise error()

    return stop


class _ReadLater:
    """A value of fun computed when it is read, as a lazy or an asynchronous
    array is: its conversion does `act` first."""

    def __init__(self, value, act):
        self.value, self.act = value, act

    def __float__(self):
        return self.act(self.value)


class _WholeReadLater:
    """The same, a whole number read by its __index__ alone."""

    def __init__(self, value, act):
        self.act = act

    def __index__(self):
        return self.act(1)


def _when_read(act, how="__float__"):
    """fun's value is an object that does `act` as it is read: by its
    __float__, its __index__, or the __float__ of the item of a 1-tuple."""
    def value_of(value):
        if how == "__index__":
            return _WholeReadLater(value, act)
        later = _ReadLater(value, act)
        return (later,) if how == "a tuple's item" else later

    return value_of


USER_STOPS = [
    # (case, calls that act, what they do with the value fun returns,
    # exception, calls whose result counts, BB_MAX_BLOCK_SIZE)
    # The second one, while fun runs, raises KeyboardInterrupt inside it, as
    # without the library: that call does not complete.
    ("two SIGINT", (4,), _send_two_sigint, KeyboardInterrupt, 3, "1"),
    ("fun raises KeyboardInterrupt", (4,), _raise(KeyboardInterrupt), KeyboardInterrupt, 3, "1"),
    ("fun raises SystemExit", (4,), _raise(SystemExit), SystemExit, 3, "1"),
    # The first block of the poll holds calls 2 to 4: the two calls before
    # the one that raised completed.
    ("fun raises KeyboardInterrupt in a block", (4,), _raise(KeyboardInterrupt),
     KeyboardInterrupt, 3, "3"),
    ("fun raises SystemExit in a block", (4,), _raise(SystemExit), SystemExit, 3, "3"),
    # The reading of the value fun returns is part of the call: what comes
    # or is raised then acts as in fun. One Ctrl-C lets the call complete.
    ("one SIGINT as the value is read", (4,), _when_read(_send_sigint), KeyboardInterrupt, 4,
     "1"),
    ("two SIGINT as the value is read", (4,), _when_read(_send_two_sigint), KeyboardInterrupt, 3,
     "1"),
    ("two SIGINT as a tuple's item is read, in a block", (4,),
     _when_read(_send_two_sigint, "a tuple's item"), KeyboardInterrupt, 3, "3"),
    ("the value raises KeyboardInterrupt as it is read", (4,),
     _when_read(_raise(KeyboardInterrupt)), KeyboardInterrupt, 3, "1"),
    ("the value's __index__ raises SystemExit", (4,), _when_read(_raise(SystemExit), "__index__"),
     SystemExit, 3, "1"),
    ("a tuple's item raises SystemExit as it is read, in a block", (4,),
     _when_read(_raise(SystemExit), "a tuple's item"), SystemExit, 3, "3"),
]


@pytest.mark.parametrize("case, at_calls, action, error, kept, block", USER_STOPS,
                         ids=[c[0] for c in USER_STOPS])
def test_a_run_the_user_stops_writes_its_files(case, at_calls, action, error, kept, block,
                                               tmp_path, python_sigint_handler):
    # Every evaluation completed so far is in the cache file and counted in
    # the hot-restart file; the call under way when fun raised is not: the
    # next run evaluates it.
    cache = tmp_path / "cache.txt"
    hot_restart = tmp_path / "hot.txt"
    calls = []

    def f(x):
        calls.append(tuple(x))
        value = sphere(TARGET)(x)
        return action(value) if len(calls) in at_calls else value

    with pytest.raises(error):
        minimize(f, X0, None, None, MAX_BB_EVAL=1000, CACHE_FILE=str(cache),
                 HOT_RESTART_WRITE_FILES="yes", HOT_RESTART_FILE=str(hot_restart),
                 BB_MAX_BLOCK_SIZE=block)

    assert len(calls) == max(at_calls)
    records = cache.read_text().splitlines()[2:]
    assert len(records) == kept
    for record in records:
        words = record.split()
        point = tuple(float(w) for w in words[1:words.index(")")])
        assert point in calls[:kept]
        assert words[words.index(")") + 1] == "EVAL_OK"
    assert "NB_BB_EVAL %d\n" % kept in hot_restart.read_text()
    assert not (tmp_path / "cache.txt.lock").exists()


def _ctrl_c_positions():
    # (n, BB_MAX_BLOCK_SIZE, the call during which the Ctrl-C comes): the
    # starting point, every call of the first poll (2n points) and a few
    # beyond it, in blocks of 1 and of 4 (where the Ctrl-C comes at every
    # place of a block, its last call included).
    cases = []
    for n in (2, 10):
        for block in ("1", "4"):
            for k in range(1, 2 * n + 6):
                cases.append((n, block, k))
    return cases


def _interrupt_at_call(tmp_path, k, n, lb, ub, outputs=1, hot_restart_file=True, **options):
    """minimize with a Ctrl-C during call k (sent by fun itself, as a
    user's would come while fun runs): no call starts after it, whatever is
    left of the poll, the search, the sample or the block; call k completes,
    and the k calls are counted, cached and written before KeyboardInterrupt
    reaches the caller."""
    cache = tmp_path / "cache.txt"
    hot_restart = tmp_path / "hot.txt"
    history = tmp_path / "history.txt"
    objective = Recorder(sphere(np.full(n, 0.3)))

    def f(x):
        value = objective(x)
        if objective.calls == k:
            os.kill(os.getpid(), signal.SIGINT)
        # A second output, when asked for, is a constraint that x0 breaks.
        return value if outputs == 1 else (value, 0.5 - x[0])

    with pytest.raises(KeyboardInterrupt):
        minimize(f, np.zeros(n), lb, ub, MAX_BB_EVAL=1000, CACHE_FILE=str(cache),
                 HISTORY_FILE=str(history), HOT_RESTART_WRITE_FILES="yes",
                 HOT_RESTART_FILE=str(hot_restart), **options)

    assert objective.calls == k
    cached = []
    for record in cache.read_text().splitlines()[2:]:
        words = record.split()
        cached.append(tuple(float(w) for w in words[1:words.index(")")]))
        assert words[words.index(")") + 1] == "EVAL_OK", record
    assert sorted(cached) == sorted(objective.sequence())
    assert len(history.read_text().splitlines()) == k
    # A Latin-hypercube sample alone keeps no hot-restart file.
    assert hot_restart.exists() == hot_restart_file
    if hot_restart_file:
        assert "NB_BB_EVAL %d\n" % k in hot_restart.read_text()
    assert sorted(p.name for p in tmp_path.glob("*.lock")) == []


@pytest.mark.parametrize("n, block, k", _ctrl_c_positions(),
                         ids=["n=%d, blocks of %s, at call %d" % c for c in _ctrl_c_positions()])
def test_one_ctrl_c_stops_the_run_after_the_call_under_way(n, block, k, tmp_path,
                                                            python_sigint_handler):
    _interrupt_at_call(tmp_path, k, n, None, None, BB_MAX_BLOCK_SIZE=block)


CTRL_C_IN_EVERY_ALGORITHM = [
    # (case, outputs of fun, hot-restart file, options); n = 4 in [-1, 1]
    ("Nelder-Mead", 1, True, {"NM_OPTIMIZATION": "yes"}),
    ("Latin-hypercube sample", 1, False, {"LH_EVAL": "40"}),
    ("Latin-hypercube sample, blocks of 8", 1, False,
     {"LH_EVAL": "40", "BB_MAX_BLOCK_SIZE": "8"}),
    ("SSD-MADS", 1, True, {"SSD_MADS_OPTIMIZATION": "yes"}),
    ("phase one", 2, True, {"BB_OUTPUT_TYPE": "OBJ EB"}),
    ("MADS with its Latin-hypercube search", 1, True, {"LH_SEARCH": "6 6"}),
]


@pytest.mark.parametrize("k", [1, 2, 4, 7, 10, 13, 16, 19])
@pytest.mark.parametrize("case, outputs, hot_restart_file, options", CTRL_C_IN_EVERY_ALGORITHM,
                         ids=[c[0] for c in CTRL_C_IN_EVERY_ALGORITHM])
def test_one_ctrl_c_stops_every_algorithm_after_the_call_under_way(case, outputs,
                                                                   hot_restart_file, options, k,
                                                                   tmp_path,
                                                                   python_sigint_handler):
    _interrupt_at_call(tmp_path, k, 4, np.full(4, -1.0), np.full(4, 1.0), outputs,
                       hot_restart_file, **options)


# HOT_RESTART_ON_USER_INTERRUPT: the first Ctrl-C opens the dialog after the
# call under way (no call between the two), and the run then goes on. The
# dialog reads the script's standard input, here at its end at once.
HOT_RESTART_DIALOG_SCRIPT = """\
import os, signal, sys
import numpy as np
from libpyqarno import minimize

os.dup2(os.open(os.devnull, os.O_RDONLY), 0)
signal.signal(signal.SIGINT, signal.default_int_handler)
at = int(sys.argv[1])
calls = [0]


def f(x):
    calls[0] += 1
    print("call", calls[0], flush=True)
    if calls[0] == at:
        os.kill(os.getpid(), signal.SIGINT)
    return float(((x - 0.3) ** 2).sum())


minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=30, BB_MAX_BLOCK_SIZE=sys.argv[2],
         HOT_RESTART_ON_USER_INTERRUPT="yes", MAIN_STATS_FILE=sys.argv[3] + "/main.txt",
         DISPLAY_DEGREE="4")
print("returned", calls[0], flush=True)
"""


@pytest.mark.parametrize("at, block", [(3, "1"), (2, "4"), (3, "4")],
                         ids=["in a poll", "first call of a block", "within a block"])
def test_one_ctrl_c_opens_the_hot_restart_dialog_after_the_call_under_way(tmp_path, at, block):
    result = _run_script(tmp_path, HOT_RESTART_DIALOG_SCRIPT, at, block, tmp_path, timeout=HANG)
    _assert_ended_cleanly(result, 0)
    said = ("QARNO caught User interruption.", "Please wait...", "Hot restart")
    lines = [line for line in result.stdout.splitlines()
             if line.startswith(("call ", "returned ")) or line in said]
    dialog = lines.index("Hot restart")
    assert lines[:dialog] == ["call %d" % i for i in range(1, at + 1)] + list(said[:2]), lines
    # The run went on to its budget. A point that the Ctrl-C left
    # unevaluated and that comes again is evaluated as a new one: no cache
    # hit, no warning.
    assert lines[-1] == "returned 30", result.stdout
    assert _main_statistics(tmp_path / "main.txt")["Blackbox evaluations"] == 30
    hits = [line for line in result.stdout.splitlines() if "Cache hit:" in line]
    assert not [line for line in hits if "Evaluation not started" in line], hits
    assert "found in cache" not in result.stderr, result.stderr


def _own_handler(signum, frame):
    raise AssertionError("not to be called")


@pytest.mark.parametrize("handler", [signal.SIG_IGN, signal.default_int_handler, _own_handler],
                         ids=["ignored", "Python's", "the program's own"])
def test_the_sigint_handler_that_was_there_comes_back(handler):
    previous = signal.signal(signal.SIGINT, handler)
    try:
        minimize(sphere(TARGET), X0, None, None, MAX_BB_EVAL=20)
        assert signal.getsignal(signal.SIGINT) is handler
        # Also after a run that ends with an error.
        with pytest.raises(RuntimeError):
            minimize(sphere(TARGET), X0, None, None, MAX_BB_EVAL=20, MIN_MESH_SIZE="* 0")
        assert signal.getsignal(signal.SIGINT) is handler
    finally:
        signal.signal(signal.SIGINT, previous)


def test_sigterm_ends_the_run_then_reaches_the_program_handler():
    # SIGTERM during a run: the run stops at once, then the program's own
    # handler runs; when it raises nothing, the best point so far is the
    # result.
    received = []
    previous = signal.signal(signal.SIGTERM, lambda signum, frame: received.append(signum))
    objective = Recorder(sphere(TARGET))

    def f(x):
        value = objective(x)
        if objective.calls == 10:
            os.kill(os.getpid(), signal.SIGTERM)
        return value

    try:
        f_best, x_best = minimize(f, X0, None, None, MAX_BB_EVAL=1000)
    finally:
        signal.signal(signal.SIGTERM, previous)
    assert received == [signal.SIGTERM]
    assert objective.calls < 100
    assert f_best == min(objective.function(p) for p in objective.points)

    # Nothing of it reaches the next call.
    fresh = Recorder(sphere(TARGET))
    minimize(fresh, X0, None, None, MAX_BB_EVAL=30)
    assert fresh.calls == 30


def test_seg_fault_reaches_the_handler_found_before_the_run(tmp_path):
    # Python's faulthandler still prints the traceback of a fault in the
    # objective.
    script = tmp_path / "fault.py"
    script.write_text(
        "import ctypes, faulthandler\n"
        "import numpy as np\n"
        "from libpyqarno import minimize\n"
        "faulthandler.enable()\n"
        "def objective(x):\n"
        "    return float(ctypes.string_at(8, 1)[0])  # the first page is never mapped\n"
        "minimize(objective, np.array([0.5]), None, None, MAX_BB_EVAL=5)\n")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    result = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                            env=env, timeout=120)
    assert result.returncode == -signal.SIGSEGV
    assert "Caught seg fault in thread 0" in result.stderr
    assert "Fatal Python error: Segmentation fault" in result.stderr
    assert "in objective" in result.stderr


def _rss_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_two_hundred_calls_keep_memory_references_and_results():
    fun = sphere([0.3, -0.2, 0.1])
    x0, lb, ub = np.zeros(3), -np.ones(3), np.ones(3)

    def call():
        return minimize(fun, x0, lb, ub, MAX_BB_EVAL=40)

    first = call()
    for _ in range(20):
        call()
    references = [sys.getrefcount(o) for o in (fun, x0, lb, ub)]
    rss = _rss_bytes()
    tracemalloc.start()
    try:
        for _ in range(200):
            f, x = call()
            assert f == first[0]
            assert np.array_equal(x, first[1])
        del f, x
        traced, _ = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert traced < 64 * 1024
    assert _rss_bytes() - rss < 1024 * 1024
    assert [sys.getrefcount(o) for o in (fun, x0, lb, ub)] == references


def test_a_call_does_not_see_the_options_of_an_earlier_one():
    # Options given as text go through the parameter lines of the library:
    # those of the second call must not reach the third.
    plain = Recorder(sphere(TARGET))
    minimize(plain, X0, None, None, MAX_BB_EVAL=40, INITIAL_FRAME_SIZE="( 2 2 )")

    minimize(sphere(TARGET), np.array([0.5, 0.5]), None, None, MAX_BB_EVAL=40, SEED=9,
             MIN_FRAME_SIZE="* 0.5", DIRECTION_TYPE="N+1 UNI", FIXED_VARIABLE="( - 0.5 )",
             MAX_ITERATIONS="3")

    again = Recorder(sphere(TARGET))
    minimize(again, X0, None, None, MAX_BB_EVAL=40, INITIAL_FRAME_SIZE="( 2 2 )")
    assert again.sequence() == plain.sequence()


def _raise_value_error(x):
    raise ValueError("no value here")


def _raise_keyboard_interrupt(x):
    raise KeyboardInterrupt()


FAILING_CALLS = [
    # (case, objective, options, exception type)
    ("option refused", sphere(TARGET), {"DISPLAY_DEGREE": 2}, TypeError),
    ("library refusal", sphere(TARGET), {"BB_OUTPUT_TYPE": "OBJ FOO"}, RuntimeError),
    ("every evaluation fails", _raise_value_error, {}, RuntimeError),
    ("objective stops the program", _raise_keyboard_interrupt, {}, KeyboardInterrupt),
]


@pytest.mark.parametrize("case, fun, options, error", FAILING_CALLS,
                         ids=[c[0] for c in FAILING_CALLS])
def test_failed_calls_keep_no_reference(case, fun, options, error, capsys):
    x0, lb, ub = np.zeros(2), -np.ones(2), np.ones(2)
    references = [sys.getrefcount(o) for o in (fun, x0, lb, ub)]
    for _ in range(3):
        with pytest.raises(error):
            minimize(fun, x0, lb, ub, MAX_BB_EVAL=5, **options)
    assert [sys.getrefcount(o) for o in (fun, x0, lb, ub)] == references
    # The interpreter lock came back: this thread runs Python code, and
    # another thread can still take the lock.
    done = threading.Event()
    thread = threading.Thread(target=done.set)
    thread.start()
    thread.join(30)
    assert done.is_set()


# Processes that end while a run is under way, or that were forked during one.
# Each case runs in fresh interpreters, three times: what is asserted is how
# the process ends, which a fault may spoil only now and then.

def _start_script(tmp_path, text, *args, python=sys.executable, path=None, before=(), env=None,
                  preexec_fn=None, error_into_output=False):
    """The script in a process group of its own, which `_end_group` ends;
    run by `python` with the module path `path` (those of this process by
    default), by the command `before` (a shell) when given, with `env` added
    to the environment, and set up by `preexec_fn` (a limit of its own); its
    standard error into the pipe of its standard output when
    `error_into_output` (`2>&1`)."""
    script = tmp_path / "script.py"
    script.write_text(text)
    environment = dict(os.environ,
                       PYTHONPATH=os.pathsep.join(sys.path if path is None else path),
                       **(env or {}))

    def as_a_foreground_job():
        # The cases send these signals to a program that meets them at their
        # default disposition, as one started at a terminal does; a suite
        # run under nohup or as a background job finds them ignored (a
        # launcher may ignore the warnings of a batch system too), and the
        # run keeps what it finds ignored.
        for signum in (signal.SIGINT, signal.SIGHUP, signal.SIGTERM) + SIGNALS_AT_THE_DEFAULT:
            signal.signal(signum, signal.SIG_DFL)
        # A script that SIGXCPU ends leaves no core file behind.
        resource.setrlimit(resource.RLIMIT_CORE, (0, resource.getrlimit(resource.RLIMIT_CORE)[1]))
        if preexec_fn is not None:
            preexec_fn()

    return subprocess.Popen(list(before) + [python, str(script)] + [str(a) for a in args],
                            stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT if error_into_output else subprocess.PIPE,
                            text=True,
                            env=environment, start_new_session=True,
                            preexec_fn=as_a_foreground_job)


def _group_left(group):
    try:
        os.killpg(group, 0)
    except ProcessLookupError:
        return False
    return True


def _end_group(process, bound=60):
    """Waits up to `bound` seconds for the processes the script started to
    end (a resource tracker goes shortly after its parent), then kills
    those left; True when some were left."""
    deadline = time.monotonic() + bound
    while _group_left(process.pid) and time.monotonic() < deadline:
        time.sleep(0.05)
    left = _group_left(process.pid)
    if left:
        os.killpg(process.pid, signal.SIGKILL)
    return left


def _run_script(tmp_path, text, *args, timeout=300, **how):
    """Runs the script to its end (`how` as `_start_script` takes it); a
    script that hangs fails the test, and nothing it started is left
    behind."""
    process = _start_script(tmp_path, text, *args, **how)
    try:
        stdout, stderr = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        stdout, stderr = process.communicate()
        pytest.fail("the script never ended:\n" + stdout + stderr)
    finally:
        left = _end_group(process)
    assert not left, "the script left processes behind"
    return subprocess.CompletedProcess(process.args, process.returncode, stdout, stderr)


def _main_statistics(path):
    """The counts of a main statistics file by their labels."""
    counts = {}
    for line in filter(str.strip, path.read_text().splitlines()):
        label, _, value = line.rpartition(":")
        counts[label.strip()] = int(value)
    return counts


def _assert_ended_cleanly(result, status):
    assert result.returncode == status, result.stderr
    for sign in ("Fatal Python error", "terminate called", "Warning: deleting EvaluatorControl",
                 "Segmentation fault"):
        assert sign not in result.stderr, result.stderr


# A process whose run the objective ended (in a poll, with points still
# queued): the exception reaches the script, which goes on, or ends the
# process with it.
OBJECTIVE_ENDS_THE_RUN_SCRIPT = """\
import sys
import numpy as np
from libpyqarno import minimize

calls = [0]


def f(x):
    calls[0] += 1
    if calls[0] == 7:
        raise {error}
    return float(((x - 0.3) ** 2).sum())


{call}
print("after the run")
"""

OBJECTIVE_ENDS_THE_RUN = [
    # (case, what fun raises, the call, status of the process)
    ("KeyboardInterrupt caught", "KeyboardInterrupt",
     "try:\n    minimize(f, np.array([1.0, 2.0]), None, None, MAX_BB_EVAL=100)\n"
     "except KeyboardInterrupt:\n    pass", 0),
    ("SystemExit(3) not caught", "SystemExit(3)",
     "minimize(f, np.array([1.0, 2.0]), None, None, MAX_BB_EVAL=100, CACHE_FILE=sys.argv[1])",
     3),
]


@pytest.mark.parametrize("case, error, call, status", OBJECTIVE_ENDS_THE_RUN,
                         ids=[c[0] for c in OBJECTIVE_ENDS_THE_RUN])
def test_a_process_whose_run_the_objective_ended_exits_with_its_own_status(tmp_path, case, error,
                                                                           call, status):
    text = OBJECTIVE_ENDS_THE_RUN_SCRIPT.format(error=error, call=call)
    for _ in range(3):
        result = _run_script(tmp_path, text, tmp_path / "c.txt")
        _assert_ended_cleanly(result, status)
        assert result.stdout == ("after the run\n" if status == 0 else ""), result.stdout
        assert not (tmp_path / "c.txt.lock").exists()


# A run in a daemon thread when the main thread ends the process: the run is
# cut short, the process ends with the main thread's status.
DAEMON_RUN_SCRIPT = """\
import sys, threading, time
import numpy as np
from libpyqarno import minimize

folder, n, pause, status = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
called = threading.Event()
calls = [0]


def f(x):
    calls[0] += 1
    if calls[0] == 20:
        called.set()
    if pause:
        time.sleep(pause)
    return float(((x - 0.3) ** 2).sum())


def run():
    minimize(f, np.zeros(n), None, None, MAX_BB_EVAL=10 ** 6, CACHE_FILE=folder + "/c.txt",
             HISTORY_FILE=folder + "/h.txt")


threading.Thread(target=run, daemon=True).start()
assert called.wait(120)
sys.exit(status)
"""

LATER_RUN_SCRIPT = """\
import sys
import numpy as np
from libpyqarno import minimize

folder, n = sys.argv[1], int(sys.argv[2])
f = lambda x: float(((x - 0.3) ** 2).sum())
minimize(f, np.zeros(n), None, None, MAX_BB_EVAL=5, CACHE_FILE=folder + "/later.txt",
         HISTORY_FILE=folder + "/h.txt")
minimize(f, np.zeros(n), None, None, MAX_BB_EVAL=5, CACHE_FILE=folder + "/c.txt")
print("ran")
"""

DAEMON_RUNS = [
    # (case, n, pause of fun in seconds, status the main thread exits with)
    ("slow objective, main thread returns", 2, 0.02, 0),
    ("fast objective in dimension 200, sys.exit(5)", 200, 0, 5),
]


@pytest.mark.parametrize("case, n, pause, status", DAEMON_RUNS, ids=[c[0] for c in DAEMON_RUNS])
def test_the_interpreter_exit_with_a_run_in_a_daemon_thread_ends_the_process_cleanly(
        tmp_path, case, n, pause, status):
    for attempt in range(3):
        folder = tmp_path / str(attempt)
        folder.mkdir()
        result = _run_script(tmp_path, DAEMON_RUN_SCRIPT, folder, n, pause, status)
        _assert_ended_cleanly(result, status)
        # Nothing of the run is held: a later run takes its files.
        later = _run_script(tmp_path, LATER_RUN_SCRIPT, folder, n)
        assert later.returncode == 0, later.stderr
        assert later.stdout == "ran\n"


# The main thread ends the process while a daemon thread's call of the
# objective runs Python code without end: the exit waits 5 s for the call,
# ends the run from outside, and the interpreter, as it finalizes, ends that
# thread, which unwinds from within the objective: it waits for the end of
# the process instead (before, the guards of the interpreter lock called into
# the finalizing interpreter from a destructor, and the process aborted).
EXIT_WHILE_THE_OBJECTIVE_RUNS_SCRIPT = """\
import sys, threading, time
import numpy as np
from libpyqarno import minimize

folder = sys.argv[1]
busy = threading.Event()
calls = [0]


def f(x):
    calls[0] += 1
    if calls[0] == 3:
        busy.set()
        while True:
            time.sleep(0.001)
    return float(((x - 0.3) ** 2).sum())


def run():
    minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=100, CACHE_FILE=folder + "/c.txt",
             HISTORY_FILE=folder + "/h.txt")


threading.Thread(target=run, daemon=True).start()
assert busy.wait(120)
"""


def test_the_interpreter_exit_while_the_objective_runs_python_code_ends_the_process_cleanly(
        tmp_path):
    result = _run_script(tmp_path, EXIT_WHILE_THE_OBJECTIVE_RUNS_SCRIPT, tmp_path)
    _assert_ended_cleanly(result, 0)
    # The two calls completed before are kept; nothing of the run is held.
    assert len((tmp_path / "h.txt").read_text().splitlines()) == 2
    assert (tmp_path / "c.txt").read_text().count("EVAL_OK") == 2
    assert not list(tmp_path.glob("*.lock"))


# The main thread ends the process while call k of a block of 4 runs in a
# daemon thread's run (the first poll's block holds calls 2 to 5): the call
# under way completes, the run ends before the next one, and the k calls are
# kept and counted as any ending keeps them. The call waits for the exit to
# have begun: minimize, called from it, says so.
EXIT_IN_A_BLOCK_SCRIPT = """\
import sys, threading, time
import numpy as np
from libpyqarno import minimize

folder, at = sys.argv[1], int(sys.argv[2])
reached = threading.Event()
calls = []


def exiting():
    try:
        minimize(lambda x: 0.0, np.zeros(1), None, None)
    except RuntimeError as error:
        return "the interpreter is exiting" in str(error)
    return False


def f(x):
    calls.append(tuple(x))
    if len(calls) == at:
        reached.set()
        deadline = time.monotonic() + 120
        while not exiting() and time.monotonic() < deadline:
            time.sleep(0.01)
        print("calls", len(calls), exiting(), flush=True)
    return float(((x - 0.3) ** 2).sum())


def run():
    minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=100, BB_MAX_BLOCK_SIZE="4",
             CACHE_FILE=folder + "/c.txt", HISTORY_FILE=folder + "/h.txt",
             MAIN_STATS_FILE=folder + "/main.txt")


threading.Thread(target=run, daemon=True).start()
assert reached.wait(120)
sys.exit(0)
"""


@pytest.mark.parametrize("k", [2, 3, 4])
def test_the_interpreter_exit_in_a_block_keeps_and_counts_its_completed_calls(tmp_path, k):
    result = _run_script(tmp_path, EXIT_IN_A_BLOCK_SCRIPT, tmp_path, k)
    _assert_ended_cleanly(result, 0)
    assert result.stdout == "calls %d True\n" % k, result.stderr
    history = (tmp_path / "h.txt").read_text().splitlines()
    assert len(history) == k
    cache = (tmp_path / "c.txt").read_text().splitlines()[2:]
    assert len(cache) == k and all("EVAL_OK" in line for line in cache)
    counts = {}
    for line in filter(str.strip, (tmp_path / "main.txt").read_text().splitlines()):
        label, _, value = line.rpartition(":")
        counts[label.strip()] = int(value)
    # The starting point, then the block cut short.
    assert (counts["Blackbox evaluations"], counts["Block evaluations"]) == (k, 2)
    assert not (tmp_path / "c.txt.lock").exists()
    assert not (tmp_path / "h.txt.lock").exists()


# The process exits from another thread through the C library (as a program
# that embeds Python, or a C extension, does), while the run's third call of
# the objective blocks on a pipe: the test lets that call return only once
# the exit waits for the run (the main thread in a futex: no other Python
# thread can hold the interpreter lock then). The run's thread calls the
# objective no more, as a C++ program's evaluator: the exit takes the run
# there, with the three calls, and the process ends with the exit's status.
C_EXIT_FROM_ANOTHER_THREAD_SCRIPT = """\
import ctypes, os, sys, threading, time
import numpy as np
from libpyqarno import minimize

folder = sys.argv[1]


def f(x):
    with open(folder + "/calls.txt", "a") as calls:
        calls.write("call\\n")
    if sum(1 for _ in open(folder + "/calls.txt")) == 3:
        open(folder + "/inside", "w").close()
        with open(folder + "/go") as go:
            go.read()
    return float(((x - 0.3) ** 2).sum())


def run():
    minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=200, CACHE_FILE=folder + "/c.txt",
             HISTORY_FILE=folder + "/h.txt", MAIN_STATS_FILE=folder + "/main.txt")


threading.Thread(target=run, daemon=True).start()
while not os.path.exists(folder + "/exit"):
    time.sleep(0.01)
ctypes.CDLL(None).exit(7)
"""


# The number of the futex system call, as /proc/PID/syscall gives it.
FUTEX = {"x86_64": "202", "aarch64": "98"}.get(os.uname().machine)


def _in_a_futex_wait(pid):
    """Whether the main thread of `pid` waits in a futex now."""
    try:
        with open("/proc/%d/syscall" % pid) as syscall:
            return syscall.read().split()[0] == FUTEX
    except (OSError, IndexError):
        return False


@pytest.mark.skipif(FUTEX is None, reason="the number of the futex call is not known here")
def test_an_exit_through_the_c_library_from_another_thread_takes_the_run_at_its_next_call(
        tmp_path):
    os.mkfifo(tmp_path / "go")
    process = _start_script(tmp_path, C_EXIT_FROM_ANOTHER_THREAD_SCRIPT, tmp_path)
    try:
        deadline = time.monotonic() + HANG
        while not (tmp_path / "inside").exists() and process.poll() is None:
            assert time.monotonic() < deadline, "the objective never blocked"
            time.sleep(0.01)
        (tmp_path / "exit").touch()
        while not _in_a_futex_wait(process.pid) and process.poll() is None:
            assert time.monotonic() < deadline, "the exit never waited for the run"
            time.sleep(0.001)
        with open(tmp_path / "go", "w") as go:
            go.write("go")
        stdout, stderr = process.communicate(timeout=HANG)
    finally:
        left = _end_group(process, HANG)
    assert not left, "the script left processes behind"
    _assert_ended_cleanly(subprocess.CompletedProcess([], process.returncode, stdout, stderr), 7)
    assert (tmp_path / "calls.txt").read_text() == "call\n" * 3
    assert len((tmp_path / "h.txt").read_text().splitlines()) == 3
    assert (tmp_path / "c.txt").read_text().count("EVAL_OK") == 3
    assert _main_statistics(tmp_path / "main.txt")["Blackbox evaluations"] == 3
    assert not list(tmp_path.glob("*.lock"))


# A process forked by the main thread while a run is under way in another
# thread. The children end with sys.exit(0); the run's holds stay its own,
# and another process on its cache file is refused until it has ended.
FORK_BESIDE_A_RUN_SCRIPT = """\
import os, subprocess, sys, threading
import numpy as np
from libpyqarno import minimize

cache = sys.argv[1] + "/c.txt"
running, held, go = threading.Event(), threading.Event(), threading.Event()
calls = [0]


def f(x):
    calls[0] += 1
    if calls[0] == 10:
        running.set()
    if calls[0] == 100:
        held.set()
        go.wait(120)
    return float(((x - 0.3) ** 2).sum())


thread = threading.Thread(
    target=lambda: minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=150, CACHE_FILE=cache))
thread.start()
assert running.wait(120)
statuses = []
for _ in range(3):
    pid = os.fork()
    if pid == 0:
        sys.exit(0)
    statuses.append(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))
print("children", statuses)
assert held.wait(120)
other = subprocess.run(
    [sys.executable, "-c",
     "import sys, numpy as np\\n"
     "from libpyqarno import minimize\\n"
     "try:\\n"
     "    minimize(lambda x: 0.0, np.zeros(2), None, None, MAX_BB_EVAL=5, CACHE_FILE=sys.argv[1])\\n"
     "except RuntimeError as error:\\n"
     "    print(error)\\n", cache], capture_output=True, text=True)
print("other", "is in use by another run" in other.stdout)
go.set()
thread.join(120)
print("calls", calls[0], "records", len(open(cache).read().splitlines()) - 2)
"""


def test_a_process_forked_beside_a_run_leaves_the_run_its_holds(tmp_path):
    for attempt in range(3):
        folder = tmp_path / str(attempt)
        folder.mkdir()
        result = _run_script(tmp_path, FORK_BESIDE_A_RUN_SCRIPT, folder)
        _assert_ended_cleanly(result, 0)
        assert result.stdout.splitlines() == [
            "children [0, 0, 0]", "other True", "calls 150 records 150"], result.stdout
        assert not (folder / "c.txt.lock").exists()


# Processes forked by the objective: each ends its copy of the run, by
# SystemExit(3), or by going back into the run, where minimize refuses it and
# the process ends with status 4. Neither writes the run's files nor gives up
# its holds.
FORK_IN_THE_OBJECTIVE_SCRIPT = """\
import os, subprocess, sys
import numpy as np
from libpyqarno import minimize

folder, child = sys.argv[1], sys.argv[2]
cache = folder + "/c.txt"
parent = os.getpid()
calls = [0]
seen = []


def f(x):
    calls[0] += 1
    if calls[0] in (3, 4, 5):
        pid = os.fork()
        if pid == 0:
            if child == "raises":
                raise SystemExit(3)
            return 0.0
        status = os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])
        seen.append((status, os.path.exists(cache), os.path.exists(cache + ".lock")))
    return float(((x - 0.3) ** 2).sum())


try:
    minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=20, CACHE_FILE=cache,
             HISTORY_FILE=folder + "/h.txt")
except RuntimeError as error:
    if os.getpid() != parent:
        print(error, file=sys.stderr)
        os._exit(4 if "forked" in str(error) else 5)
    raise
print(seen)
print(len(open(cache).read().splitlines()) - 2, len(open(folder + "/h.txt").read().splitlines()))
"""


@pytest.mark.parametrize("child, status", [("raises", 3), ("returns", 4)],
                         ids=["child raises SystemExit(3)", "child returns into the run"])
def test_a_process_forked_by_the_objective_writes_none_of_the_run_files(tmp_path, child, status):
    for attempt in range(3):
        folder = tmp_path / str(attempt)
        folder.mkdir()
        result = _run_script(tmp_path, FORK_IN_THE_OBJECTIVE_SCRIPT, folder, child)
        assert result.returncode == 0, result.stderr
        # Each child ended with its status; the cache file, written at the
        # end of the run, did not exist yet, and the hold was still there.
        assert result.stdout.splitlines() == [str([(status, False, True)] * 3), "20 20"], (
            result.stdout + result.stderr)
        assert not (folder / "c.txt.lock").exists()


# A multiprocessing pool started with "fork" inside the objective: its
# workers' runs are refused, with a reason that says what to do; a pool
# started with "spawn" runs them.
POOL_IN_THE_OBJECTIVE_SCRIPT = """\
import multiprocessing
import numpy as np
from libpyqarno import minimize


def sphere(x):
    return float(((x - 0.3) ** 2).sum())


def inner(_):
    try:
        return minimize(sphere, np.zeros(2), None, None, MAX_BB_EVAL=10)[0]
    except RuntimeError as error:
        return str(error)


outcomes = {}


def f(x):
    if not outcomes:
        for method in ("fork", "spawn"):
            with multiprocessing.get_context(method).Pool(2) as pool:
                outcomes[method] = pool.map(inner, range(2))
    return sphere(x)


if __name__ == "__main__":
    minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=5)
    alone = minimize(sphere, np.zeros(2), None, None, MAX_BB_EVAL=10)[0]
    print(repr(outcomes["fork"]))
    print(outcomes["spawn"] == [alone, alone])
"""

FORKED_REFUSAL = (
    "minimize cannot run in this process: it was forked while minimize was running (os.fork, or "
    "a multiprocessing pool with the \"fork\" start method, inside the objective function), and "
    "may return into that run. Start such processes with the \"spawn\" start method "
    "(multiprocessing.get_context(\"spawn\")).")


def test_a_run_in_a_process_forked_by_the_objective_is_refused_with_its_reason(tmp_path):
    result = _run_script(tmp_path, POOL_IN_THE_OBJECTIVE_SCRIPT)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [repr([FORKED_REFUSAL] * 2), "True"], result.stdout


# Signals to a process whose objective sleeps or blocks: they are not held
# back until fun returns. A signal that ends the process ends it with its
# status once the files hold every completed evaluation, and leaves no lock
# file. The bound on the time to end only detects a hang: the objective
# would block for ever, or for 300 s. The reading of the value fun returns
# is part of the call: an object computed when it is read (a lazy or an
# asynchronous array) blocks in its conversion as fun would ("event in
# __float__": fun returns an object whose __float__ waits for an event).
BLOCKED_OBJECTIVE_SCRIPT = """\
import os, queue, signal, sys, threading, time
import numpy as np
from libpyqarno import minimize

folder, block, where, handler, size, at = sys.argv[1:7]
at = int(at)
more = {"SOLUTION_FILE": folder + "/sol.txt"} if sys.argv[7:] == ["solution"] else {}
calls = [0]
if handler == "sys.exit(7)":
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(7))


def wait(how):
    open(folder + "/inside", "w").close()
    if how == "sleep":
        time.sleep(300)
    elif how == "go":
        while not os.path.exists(folder + "/go"):
            time.sleep(0.01)
    elif how == "event":
        threading.Event().wait()
    else:
        queue.Queue().get()


class Later:
    \"\"\"A value computed when it is read.\"\"\"

    def __init__(self, value, how):
        self.value, self.how = value, how

    def __float__(self):
        wait(self.how)
        return self.value


class LaterIndex:
    \"\"\"A whole number computed when it is read.\"\"\"

    def __init__(self, value, how):
        self.how = how

    def __index__(self):
        wait(self.how)
        return 1


def f(x):
    calls[0] += 1
    value = float(((x - 0.3) ** 2).sum())
    if calls[0] == at:
        how, _, inside = block.partition(" in ")
        if inside == "__float__":
            return Later(value, how)
        if inside == "__index__":
            return LaterIndex(value, how)
        if inside == "a tuple's __float__":
            return (Later(value, how),)
        wait(how)
    return value


def run():
    minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=10 ** 6, CACHE_FILE=folder + "/c.txt",
             HISTORY_FILE=folder + "/h.txt", MAIN_STATS_FILE=folder + "/main.txt",
             BB_MAX_BLOCK_SIZE=size, **more)


if where == "main thread":
    run()
elif where == "thread":
    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
else:
    import atexit
    threading.Thread(target=run, daemon=True).start()
    while not os.path.exists(folder + "/inside"):
        time.sleep(0.01)
    # Registered after the module's own: runs before it, as the exit starts.
    atexit.register(lambda: open(folder + "/exiting", "w").close())
"""

HANG = 60


def _send_to_the_main_thread(pid, signum):
    """`signum` to the main thread of process `pid` alone (tgkill): that
    thread takes it, and the signals sent so are handled in turn."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.tgkill(pid, pid, signum) != 0:
        error = ctypes.get_errno()
        raise OSError(error, os.strerror(error))


def _wait_until_taken(pid, signum):
    """Waits (up to HANG seconds) until `signum`, sent to the main thread of
    process `pid`, is no longer pending there: its handler has started, or
    the process has ended."""
    deadline = time.monotonic() + HANG
    while time.monotonic() < deadline:
        try:
            with open("/proc/%d/task/%d/status" % (pid, pid)) as status:
                pending = next(int(line.split()[1], 16) for line in status
                               if line.startswith("SigPnd:"))
        except (OSError, StopIteration):
            return
        if not pending & (1 << (signum - 1)):
            return
        time.sleep(0.001)
    pytest.fail("signal %d was never taken" % signum)

BLOCKED_OBJECTIVES = [
    # (case, signals, how fun blocks, where the run is, SIGTERM handler,
    # status, BB_MAX_BLOCK_SIZE, the call that blocks)
    ("SIGTERM, fun sleeps", [signal.SIGTERM], "sleep", "main thread", "default", -signal.SIGTERM,
     "1", 5),
    ("SIGTERM, fun waits for an event", [signal.SIGTERM], "event", "main thread", "default",
     -signal.SIGTERM, "1", 5),
    ("SIGHUP, fun sleeps", [signal.SIGHUP], "sleep", "main thread", "default", -signal.SIGHUP,
     "1", 5),
    ("SIGHUP, fun waits for an event", [signal.SIGHUP], "event", "main thread", "default",
     -signal.SIGHUP, "1", 5),
    ("two SIGINT, fun sleeps", [signal.SIGINT, signal.SIGINT], "sleep", "main thread", "default",
     -signal.SIGINT, "1", 5),
    ("two SIGINT, fun waits for an event", [signal.SIGINT, signal.SIGINT], "event", "main thread",
     "default", -signal.SIGINT, "1", 5),
    ("SIGTERM to a program whose handler exits with 7", [signal.SIGTERM], "event", "main thread",
     "sys.exit(7)", 7, "1", 5),
    # The warnings of batch systems, a watchdog's SIGALRM, the timers of CPU
    # time, at their default disposition: as SIGTERM.
    ("SIGUSR1, fun sleeps", [signal.SIGUSR1], "sleep", "main thread", "default", -signal.SIGUSR1,
     "1", 5),
    ("SIGUSR2, fun waits for an event", [signal.SIGUSR2], "event", "main thread", "default",
     -signal.SIGUSR2, "1", 5),
    ("SIGXCPU, fun sleeps", [signal.SIGXCPU], "sleep", "main thread", "default", -signal.SIGXCPU,
     "1", 5),
    ("SIGALRM, fun sleeps", [signal.SIGALRM], "sleep", "main thread", "default", -signal.SIGALRM,
     "1", 5),
    ("SIGPROF, fun waits for an event", [signal.SIGPROF], "event", "main thread", "default",
     -signal.SIGPROF, "1", 5),
    ("SIGVTALRM, fun waits on a queue", [signal.SIGVTALRM], "queue", "main thread", "default",
     -signal.SIGVTALRM, "1", 5),
    ("SIGALRM, the run in a thread that the main thread joins", [signal.SIGALRM], "event",
     "thread", "default", -signal.SIGALRM, "1", 5),
    ("SIGTERM, the run in a thread that the main thread joins", [signal.SIGTERM], "event",
     "thread", "default", -signal.SIGTERM, "1", 5),
    # Blocks of 4: the first poll's block holds calls 2 to 5, and fun blocks
    # at its third call; the two calls of the block completed before are
    # kept and counted as the calls of the blocks before it.
    ("SIGTERM, blocks of 4, fun waits for an event in a block", [signal.SIGTERM], "event",
     "main thread", "default", -signal.SIGTERM, "4", 4),
    ("two SIGINT, blocks of 4, fun sleeps in a block", [signal.SIGINT, signal.SIGINT], "sleep",
     "main thread", "default", -signal.SIGINT, "4", 4),
    ("SIGHUP, blocks of 4, the run in a joined thread", [signal.SIGHUP], "event", "thread",
     "default", -signal.SIGHUP, "4", 4),
    ("SIGUSR1, blocks of 4, fun sleeps in a block", [signal.SIGUSR1], "sleep", "main thread",
     "default", -signal.SIGUSR1, "4", 4),
    # A run in a daemon thread at the interpreter's exit.
    ("exit, SIGINT, fun waits for an event", [signal.SIGINT], "event", "exit", "default",
     -signal.SIGINT, "1", 20),
    ("exit, SIGTERM, fun waits for an event", [signal.SIGTERM], "event", "exit", "default",
     -signal.SIGTERM, "1", 20),
    ("exit, SIGHUP, fun waits on a queue", [signal.SIGHUP], "queue", "exit", "default",
     -signal.SIGHUP, "1", 20),
    ("exit, no signal, fun waits on a queue", [], "queue", "exit", "default", 0, "1", 20),
    ("exit, SIGTERM, blocks of 4, fun waits for an event in a block", [signal.SIGTERM], "event",
     "exit", "default", -signal.SIGTERM, "4", 4),
    ("exit, no signal, blocks of 4, fun waits on a queue in a block", [], "queue", "exit",
     "default", 0, "4", 4),
    # The conversion of what fun returned blocks.
    ("SIGTERM, the value's __float__ waits for an event", [signal.SIGTERM], "event in __float__",
     "main thread", "default", -signal.SIGTERM, "1", 5),
    ("SIGHUP, the __float__ of a tuple's item sleeps", [signal.SIGHUP],
     "sleep in a tuple's __float__", "main thread", "default", -signal.SIGHUP, "1", 5),
    ("two SIGINT, the value's __float__ sleeps", [signal.SIGINT, signal.SIGINT],
     "sleep in __float__", "main thread", "default", -signal.SIGINT, "1", 5),
    ("two SIGINT, the value's __index__ waits for an event", [signal.SIGINT, signal.SIGINT],
     "event in __index__", "main thread", "default", -signal.SIGINT, "1", 5),
    ("SIGTERM to a program whose handler exits with 7, the value's __float__ waits",
     [signal.SIGTERM], "event in __float__", "main thread", "sys.exit(7)", 7, "1", 5),
    ("SIGTERM, the run in a joined thread, the value's __float__ waits", [signal.SIGTERM],
     "event in __float__", "thread", "default", -signal.SIGTERM, "1", 5),
    ("two SIGINT, blocks of 4, the value's __float__ sleeps in a block",
     [signal.SIGINT, signal.SIGINT], "sleep in __float__", "main thread", "default",
     -signal.SIGINT, "4", 4),
    ("SIGTERM, blocks of 4, the value's __float__ waits in a block", [signal.SIGTERM],
     "event in __float__", "main thread", "default", -signal.SIGTERM, "4", 4),
    ("exit, no signal, the value's __float__ waits on a queue", [], "queue in __float__", "exit",
     "default", 0, "1", 20),
    ("exit, SIGTERM, the value's __float__ waits for an event", [signal.SIGTERM],
     "event in __float__", "exit", "default", -signal.SIGTERM, "1", 20),
]


@pytest.mark.parametrize("case, signals, block, where, handler, status, size, at",
                         BLOCKED_OBJECTIVES, ids=[c[0] for c in BLOCKED_OBJECTIVES])
def test_a_signal_ends_a_process_whose_objective_blocks_with_its_files(
        tmp_path, case, signals, block, where, handler, status, size, at):
    process = _start_script(tmp_path, BLOCKED_OBJECTIVE_SCRIPT, tmp_path, block, where, handler,
                            size, at)
    try:
        marker = tmp_path / ("exiting" if where == "exit" else "inside")
        deadline = time.monotonic() + HANG
        while not marker.exists() and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.01)
        assert marker.exists(), process.communicate(timeout=HANG)
        if len(signals) == 1:
            os.kill(process.pid, signals[0])
        for signum in signals if len(signals) > 1 else []:
            # One after the other to the main thread, each taken before the
            # next is sent: two pending at once would be one.
            _send_to_the_main_thread(process.pid, signum)
            _wait_until_taken(process.pid, signum)
        try:
            stdout, stderr = process.communicate(timeout=HANG)
        except subprocess.TimeoutExpired:
            pytest.fail("the process did not end on %s" % case)
    finally:
        left = _end_group(process, 0)
    assert not left
    assert process.returncode == status, stderr
    _assert_ended_cleanly(subprocess.CompletedProcess([], status, stdout, stderr), status)
    _assert_files_hold_the_calls_before(tmp_path, at, size)


def _assert_files_hold_the_calls_before(folder, at, size):
    """The files of a run of BLOCKED_OBJECTIVE_SCRIPT that a stop ended at
    call `at` hold every evaluation completed before that call, in its block
    too, and only those, counted as the run counts them; no lock file is
    left."""
    completed = at - 1
    cache = (folder / "c.txt").read_text().splitlines()[2:]
    assert len(cache) == completed and all("EVAL_OK" in line for line in cache)
    assert len((folder / "h.txt").read_text().splitlines()) == completed
    counts = _main_statistics(folder / "main.txt")
    assert counts["Blackbox evaluations"] == completed
    # The blocks before, and the one cut short.
    blocks = completed if size == "1" else 2
    assert counts["Block evaluations"] == blocks
    assert sorted(p.name for p in folder.glob("*.lock")) == []


def _wait_for_the_call(process, folder, deadline):
    """Waits until fun is in the call that the test acts on (the script made
    the file "inside" in `folder`), the script still running."""
    while not (folder / "inside").exists() and process.poll() is None:
        assert time.monotonic() < deadline, "fun never reached its call"
        time.sleep(0.01)
    assert process.poll() is None, process.communicate(timeout=HANG)


def _wait_for_the_end(process):
    """What the script wrote on its standard output and error, once it ended
    (within HANG)."""
    try:
        return process.communicate(timeout=HANG)
    except subprocess.TimeoutExpired:
        pytest.fail("the script did not end")


def _fill(pipe):
    """Fills the pipe whose reading end is `pipe` to the brim, through a
    description of its own that does not wait: from then on a write to it
    waits (for ever, as nobody reads it). The bytes it wrote."""
    writer = os.open("/proc/self/fd/%d" % pipe.fileno(), os.O_WRONLY | os.O_NONBLOCK)
    written = 0
    try:
        # Whole pages while a free one is left, then bytes into the last.
        for size in (4096, 1):
            try:
                while True:
                    written += os.write(writer, b"." * size)
            except BlockingIOError:
                pass
    finally:
        os.close(writer)
    return written


def _send_to_the_group_and_wait(pid, signum):
    """`signum` to the process group `pid` (a terminal's Ctrl-C to its job),
    then waits (up to HANG seconds) until process `pid` took it."""
    os.killpg(pid, signum)
    _wait_taken_by(pid, signum)


def _wait_taken_by(pid, signum):
    """Waits (up to HANG seconds) until `signum` is pending neither for
    process `pid` nor for any of its threads, or the process has ended: one
    that a signal ended keeps it pending, and takes nothing any more."""
    bit = 1 << (signum - 1)
    deadline = time.monotonic() + HANG
    while time.monotonic() < deadline:
        try:
            masks = []
            with open("/proc/%d/status" % pid) as status:
                lines = status.readlines()
            if any(line.startswith("State:\tZ") for line in lines):
                return
            masks += [line for line in lines if line.startswith("ShdPnd:")]
            for task in os.listdir("/proc/%d/task" % pid):
                with open("/proc/%d/task/%s/status" % (pid, task)) as status:
                    masks += [line for line in status if line.startswith("SigPnd:")]
        except OSError:
            return
        if not any(int(line.split()[1], 16) & bit for line in masks):
            return
        time.sleep(0.001)
    pytest.fail("signal %d was never taken" % signum)


STOPS_WITH_THE_OUTPUT_FULL = [
    # (case, signals to the process group, how fun waits: for ever, or until
    # the test says "go" once the signals were taken; the output full)
    ("two Ctrl-Cs", [signal.SIGINT, signal.SIGINT], "sleep", "stdout"),
    ("SIGTERM", [signal.SIGTERM], "sleep", "stdout"),
    ("SIGTERM after a Ctrl-C", [signal.SIGINT, signal.SIGTERM], "sleep", "stdout"),
    # A single Ctrl-C, nothing after it: the run stops after the call under
    # way, which is recorded, and the KeyboardInterrupt ends the script.
    ("one Ctrl-C", [signal.SIGINT], "go", "stdout"),
    # Standard error full, and the solution file cannot be written at the
    # end (a folder in its place), which the run says there on its way out.
    # (Not a stop that ends the script on a Ctrl-C: Python's own report of
    # the KeyboardInterrupt, once minimize has given its files up, would
    # wait there for ever.)
    ("SIGTERM, standard error full", [signal.SIGTERM], "sleep", "stderr"),
    ("SIGTERM after a Ctrl-C, standard error full", [signal.SIGINT, signal.SIGTERM], "sleep",
     "stderr"),
    # Both outputs one pipe (`2>&1 | stalled`), full, and that file lost too.
    ("SIGTERM, both outputs one full pipe", [signal.SIGTERM], "sleep", "both"),
    ("SIGTERM after a Ctrl-C, both outputs one full pipe", [signal.SIGINT, signal.SIGTERM],
     "sleep", "both"),
]


@pytest.mark.parametrize("case, signals, how, full", STOPS_WITH_THE_OUTPUT_FULL,
                         ids=[c[0] for c in STOPS_WITH_THE_OUTPUT_FULL])
def test_a_stop_ends_a_blocked_objective_whatever_the_output_takes(tmp_path, case, signals, how,
                                                                  full):
    # Standard output (or error) a pipe full to the brim that nobody reads
    # (a reader that stalled; a terminal stopped with Ctrl-S blocks the same
    # way): the texts of a stop cannot be written, and the stop goes on all
    # the same, the files written and given up, the process ending on the
    # last signal.
    at = 5
    lost = full in ("stderr", "both")
    process = _start_script(tmp_path, BLOCKED_OBJECTIVE_SCRIPT, tmp_path, how, "main thread",
                            "default", "1", at, *(["solution"] if lost else []),
                            error_into_output=full == "both")
    try:
        deadline = time.monotonic() + HANG
        _wait_for_the_call(process, tmp_path, deadline)
        if lost:
            (tmp_path / "sol.txt").unlink()
            (tmp_path / "sol.txt").mkdir()
        _fill(process.stderr if full == "stderr" else process.stdout)
        for signum in signals:
            _send_to_the_group_and_wait(process.pid, signum)
        if how == "go":
            (tmp_path / "go").touch()
        try:
            process.wait(timeout=HANG)
        except subprocess.TimeoutExpired:
            pytest.fail("the process did not end on %s" % case)
    finally:
        left = _end_group(process, 0)
        stderr = process.stderr.read() if process.stderr else ""
        process.stdout.close()
        if process.stderr:
            process.stderr.close()
    assert not left
    status = -signals[-1]
    _assert_ended_cleanly(subprocess.CompletedProcess([], process.returncode, "", stderr), status)
    # The call that returned after the Ctrl-C is kept.
    _assert_files_hold_the_calls_before(tmp_path, at + 1 if how == "go" else at, "1")


# Ctrl-Cs between two calls of fun, to a program with a handler of SIGINT
# of its own: the run waits, between calls, to add the line of a call to
# its history file, a named pipe that the test holds open and filled to the
# brim, and takes two Ctrl-Cs there, the second once the first was taken.
# Nothing but the test's reading ends that wait (no stop gives a file of
# the run up on a clock), so both come between the same two calls however
# slow the machine. The first stops the run, the second ends it at once;
# once the run is over each reaches the program's handler, once, in the
# order they came, as without the library: a handler that counts them got
# both when minimize returns, and one that ends the program at the second
# ("press twice to force quit") raises from minimize. The same wait takes
# a SIGALRM whose handler raises (below), and the ticks of a timer that
# the script armed before the run, whose handler raises once the time is
# up, which the test says once the run waits. A timer that fun armed in
# the call before (with the handler, as a timeout of its own sets both),
# and that expires while the run waits, is that call's and no stop: the
# next call fails of it, and the run goes on to its budget.
OWN_HANDLER_BETWEEN_CALLS_SCRIPT = """\
import os, signal, sys, time
import numpy as np
from libpyqarno import minimize

folder, handler = sys.argv[1:3]
caught = []
FUNS_TIMER = 0.2


class Interrupted(Exception):
    pass


def counts(signum, frame):
    caught.append(signum)


def twice(signum, frame):
    caught.append(signum)
    if len(caught) == 2:
        raise Interrupted()


def on_alarm(signum, frame):
    del signum, frame
    raise TimeoutError("the time of the run is up")


expired = []


def on_tick(signum, frame):
    # The time is up once the test said so (the file "late"); said once,
    # as the timer goes on ticking until the script stops it.
    if not expired and os.path.exists(folder + "/late"):
        expired.append(1)
        raise TimeoutError("the time of the run is up")


if handler in ("on_alarm", "fun's timer"):
    signal.signal(signal.SIGALRM, on_alarm)
elif handler == "on_tick":
    signal.signal(signal.SIGALRM, on_tick)
    signal.setitimer(signal.ITIMER_REAL, 0.05, 0.05)
elif handler != "default":
    signal.signal(signal.SIGINT, {"counts": counts, "twice": twice}[handler])
calls = [0]


def f(x):
    calls[0] += 1
    if calls[0] == 3:
        open(folder + "/inside", "w").close()
        while not os.path.exists(folder + "/go"):
            time.sleep(0.01)
        if handler == "fun's timer":
            # Its timer left armed: the simulation it bounds is over.
            signal.signal(signal.SIGALRM, on_alarm)
            with open(folder + "/armed", "w") as armed:
                armed.write(repr(time.monotonic() + FUNS_TIMER))
            signal.setitimer(signal.ITIMER_REAL, FUNS_TIMER)
    return float(((x - 0.3) ** 2).sum())


try:
    minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=100, DISPLAY_DEGREE="2",
             DISPLAY_ALL_EVAL="yes", CACHE_FILE=folder + "/c.txt", HISTORY_FILE=folder + "/h.txt",
             HOT_RESTART_FILE=folder + "/hot.txt", HOT_RESTART_WRITE_FILES="yes")
    outcome = "returned"
except (Interrupted, TimeoutError) as error:
    outcome = type(error).__name__
signal.setitimer(signal.ITIMER_REAL, 0)
with open(folder + "/outcome", "w") as out:
    out.write("%s %d %d" % (outcome, calls[0], len(caught)))
"""

# The numbers of the system calls that write to a file (write, writev), as
# /proc/PID/syscall gives them.
WRITES = {"x86_64": ("1", "20"), "aarch64": ("64", "66")}.get(os.uname().machine)


def _in_a_write_to(pid, path):
    """Whether the main thread of `pid` is in a write to the file `path` now."""
    try:
        with open("/proc/%d/syscall" % pid) as syscall:
            number, fd = syscall.read().split()[:2]
        return number in WRITES and os.readlink("/proc/%d/fd/%d" % (pid, int(fd, 16))) == path
    except (OSError, ValueError):
        return False


def _read_what_is_there(pipe):
    """What a pipe holds now, read through `pipe`, a reading end that does
    not wait."""
    chunks = []
    while True:
        chunk = pipe.read(65536)
        if not chunk:
            return b"".join(chunks)
        chunks.append(chunk)


def _read_to_the_end(pipe, deadline):
    """What a pipe gets until its writers closed it, read through `pipe`, a
    reading end that does not wait; fails at `deadline`."""
    chunks = []
    while True:
        ready, _, _ = select.select([pipe], [], [], max(0.0, deadline - time.monotonic()))
        assert ready, "the writer of the pipe never closed it"
        chunk = pipe.read(65536)
        if chunk == b"":
            return b"".join(chunks)
        chunks.append(chunk or b"")


SIGNALS_BETWEEN_CALLS = [
    # (case, the program's handler, the signals, how minimize ended, the
    # calls of the counting handler, the calls of fun and the points failed)
    ("two Ctrl-Cs, a handler that counts", "counts", [signal.SIGINT] * 2, "returned", 2, (3, 0)),
    ("two Ctrl-Cs, a handler that ends the program at the second", "twice",
     [signal.SIGINT] * 2, "Interrupted", 2, (3, 0)),
    # A handler that raises on a signal of its own (a time limit's SIGALRM
    # that the script set around minimize): Python runs it before the next
    # call would begin, and its error is the script's, not a failure of a
    # call that never began. minimize ends with it, fun not called again.
    ("SIGALRM, a handler that raises", "on_alarm", [signal.SIGALRM], "TimeoutError", 0, (3, 0)),
    # The same of a deadline kept by a timer that ticks: the time is up
    # while the run waits, and a tick comes then.
    ("a periodic timer, a handler that raises", "on_tick", [], "TimeoutError", 0, (3, 0)),
    # fun's own: the next point fails without a call, its error said.
    ("fun's timer left armed, a handler that raises", "fun's timer", [], "returned", 0, (99, 1)),
] + [
    # At the default disposition (no outcome: the process ends on the
    # signal), the warnings of batch systems, a watchdog's SIGALRM and the
    # timers of CPU time stop the run as SIGTERM does: it writes its files
    # once its write is taken, then the process ends on the signal.
    ("%s at the default disposition" % signal.Signals(signum).name, "default", [signum], None, 0,
     (3, 0))
    for signum in SIGNALS_AT_THE_DEFAULT
]

# The period of that timer.
TICK = 0.05


@pytest.mark.skipif(WRITES is None, reason="the number of the write call is not known here")
@pytest.mark.parametrize("case, handler, signals, outcome, handled, ended",
                         SIGNALS_BETWEEN_CALLS, ids=[c[0] for c in SIGNALS_BETWEEN_CALLS])
def test_signals_between_calls_reach_the_programs_handler_once(tmp_path, case, handler, signals,
                                                                outcome, handled, ended):
    history_path = str(tmp_path / "h.txt")
    os.mkfifo(history_path)
    # Opened before the run opens it to write, which would wait for a
    # reader; read only by the test.
    history = os.fdopen(os.open(history_path, os.O_RDONLY | os.O_NONBLOCK), "rb", buffering=0)
    try:
        process = _start_script(tmp_path, OWN_HANDLER_BETWEEN_CALLS_SCRIPT, tmp_path, handler)
        try:
            deadline = time.monotonic() + HANG
            _wait_for_the_call(process, tmp_path, deadline)
            # The lines of the two calls before, then dots up to the brim.
            before = _read_what_is_there(history)
            filled = _fill(history)
            (tmp_path / "go").touch()
            # fun returned, and the run waits to add the line of its call.
            while not _in_a_write_to(process.pid, history_path):
                assert process.poll() is None, process.communicate(timeout=HANG)
                assert time.monotonic() < deadline, "the run never waited"
                time.sleep(0.001)
            for signum in signals:
                _send_to_the_group_and_wait(process.pid, signum)
            if handler == "on_tick":
                (tmp_path / "late").touch()
                # The timer ticks whatever the process does: a tick, and
                # more, came once four periods have passed, and the process
                # took it (no handler of Python runs while the run waits).
                late = time.monotonic()
                while time.monotonic() < late + 4 * TICK:
                    time.sleep(TICK)
                _wait_taken_by(process.pid, signal.SIGALRM)
            if handler == "fun's timer":
                # Past its expiry, and taken.
                expiry = float((tmp_path / "armed").read_text())
                while time.monotonic() <= expiry:
                    time.sleep(0.01)
                _wait_taken_by(process.pid, signal.SIGALRM)
            # No signal let the line go: the run comes back to its write.
            deadline = time.monotonic() + HANG
            while not _in_a_write_to(process.pid, history_path):
                assert process.poll() is None, process.communicate(timeout=HANG)
                assert time.monotonic() < deadline, "the run left its write"
                time.sleep(0.001)
            after = _read_to_the_end(history, time.monotonic() + HANG)
            stdout, stderr = _wait_for_the_end(process)
        finally:
            left = _end_group(process, HANG)
    finally:
        history.close()
    assert not left, "the script left processes behind"
    completed = subprocess.CompletedProcess([], process.returncode, stdout, stderr)
    returned, failed = ended
    if outcome is None:
        _assert_ended_cleanly(completed, -signals[-1])
        assert not (tmp_path / "outcome").exists()
        calls = returned
    else:
        _assert_ended_cleanly(completed, 0)
        said, calls, caught = (tmp_path / "outcome").read_text().split()
        assert (said, int(caught)) == (outcome, handled), stderr
        assert outcome not in stderr, stderr
    # The run stopped after the call under way, and each call is kept; or
    # it went on, each failed point said once.
    assert int(calls) == returned
    assert sum(line.startswith("TimeoutError") for line in stderr.splitlines()) == failed, stderr
    assert after[:filled] == b"." * filled
    assert len((before + after[filled:]).decode().splitlines()) == returned + failed
    records = (tmp_path / "c.txt").read_text().splitlines()[2:]
    assert len(records) == returned + failed
    assert sum("EVAL_FAILED" in record for record in records) == failed
    assert sum("EVAL_OK" in record for record in records) == returned
    if not failed:
        assert "NB_BB_EVAL %d\n" % returned in (tmp_path / "hot.txt").read_text()
    assert sorted(p.name for p in tmp_path.glob("*.lock")) == []


# A signal while a call reads a large file of an earlier run (its cache
# file, its hot-restart file) ends the call there, as the signal ends a run
# between two calls: a Ctrl-C raises KeyboardInterrupt, which says what it
# stopped, and the process goes on; a SIGTERM or SIGHUP, and a Ctrl-C to a
# handler of the program's own, reaches the program's handler, by default
# ending the process with its status. Nothing
# of the file is used and every file stays as it was, no lock file left;
# a next call in the process reads the file whole. A handler that raises
# nothing leaves the call no point found: RuntimeError, with the same text.
SIGNAL_WHILE_A_FILE_IS_READ_SCRIPT = """\
import hashlib, json, os, signal, sys
import numpy as np
from libpyqarno import minimize

folder, handler, options = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
if handler == "sys.exit(7)":
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(7))
elif handler == "returns":
    signal.signal(signal.SIGTERM, lambda signum, frame: None)
    signal.signal(signal.SIGINT, lambda signum, frame: None)
calls = []


def f(x):
    calls.append(1)
    return float(((x - 0.3) ** 2).sum())


try:
    minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=30, **options)
except (KeyboardInterrupt, RuntimeError) as error:
    print("raised %s: %s" % (type(error).__name__, error))
print("calls:", len(calls))
files = {}
for name in sorted(os.listdir(folder)):
    with open(os.path.join(folder, name), "rb") as file:
        files[name] = hashlib.sha256(file.read()).hexdigest()
print("files:", json.dumps(files))
f_best, _ = minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=30, **options)
print("next call:", f_best)
"""

# Lines of a cache file that takes a while to read: long enough for a test
# to see it read (it is then stopped there, and signalled).
LARGE_CACHE_LINES = 400000
# Attempts at stopping the process in the reading: one that is not given
# the processor then may miss it, and is started again.
READING_ATTEMPTS = 5

SIGNALS_WHILE_A_FILE_IS_READ = [
    # (case, file read, signal, SIGTERM handler of the program, status)
    ("Ctrl-C, the cache file", "cache", signal.SIGINT, "default", 0),
    ("Ctrl-C, the hot-restart file", "hot restart", signal.SIGINT, "default", 0),
    ("SIGTERM, the cache file", "cache", signal.SIGTERM, "default", -signal.SIGTERM),
    ("SIGHUP, the hot-restart file", "hot restart", signal.SIGHUP, "default", -signal.SIGHUP),
    ("SIGTERM to a program whose handler exits with 7, the cache file", "cache", signal.SIGTERM,
     "sys.exit(7)", 7),
    ("SIGTERM to a program whose handler returns, the hot-restart file", "hot restart",
     signal.SIGTERM, "returns", 0),
    ("Ctrl-C to a program whose handler returns, the cache file", "cache", signal.SIGINT,
     "returns", 0),
]


def _digests(folder):
    return {p.name: hashlib.sha256(p.read_bytes()).hexdigest() for p in sorted(folder.iterdir())}


def _stopped(pid):
    """Waits (up to HANG seconds) until process `pid` is stopped."""
    deadline = time.monotonic() + HANG
    while time.monotonic() < deadline:
        with open("/proc/%d/stat" % pid) as stat:
            if stat.read().rpartition(")")[2].split()[0] in ("T", "t"):
                return True
        time.sleep(0.001)
    return False


def _signal_while_reading(process, path, size, signum):
    """Stops the process (SIGSTOP) as it reads the file `path`, of `size`
    bytes, and sends it `signum` when it is stopped part way through the
    file (read beyond its start and short of its end), then lets it go on
    (SIGCONT). True when it was so signalled."""
    deadline = time.monotonic() + HANG
    while process.poll() is None and time.monotonic() < deadline:
        if 0 < position_read(process.pid, path) < size:
            break
        time.sleep(0.001)
    if process.poll() is not None:
        return False
    os.kill(process.pid, signal.SIGSTOP)
    assert _stopped(process.pid)
    reading = 0 < position_read(process.pid, path) < size
    if reading:
        os.kill(process.pid, signum)
    os.kill(process.pid, signal.SIGCONT)
    return reading


@pytest.mark.parametrize("case, read, signum, handler, status", SIGNALS_WHILE_A_FILE_IS_READ,
                         ids=[c[0] for c in SIGNALS_WHILE_A_FILE_IS_READ])
def test_a_signal_while_a_file_of_the_call_is_read_ends_the_call_as_it_ends_a_run(
        tmp_path, case, read, signum, handler, status):
    folder = tmp_path / "files"
    folder.mkdir()
    options = dict(CACHE_FILE=str(folder / "cache.txt"), HISTORY_FILE=str(folder / "h.txt"),
                   MAIN_STATS_FILE=str(folder / "main.txt"), ADD_SEED_TO_FILE_NAMES="no")
    if read == "cache":
        path = folder / "cache.txt"
        path.write_text("CACHE_HITS 0\nBB_OUTPUT_TYPE OBJ\n" +
                        "".join("( %d 0.5 ) EVAL_OK ( %d )\n" % (i, i)
                                for i in range(LARGE_CACHE_LINES)))
    else:
        path = folder / "hot.txt"
        options.update(HOT_RESTART_FILE=str(path), HOT_RESTART_READ_FILES="yes",
                       HOT_RESTART_WRITE_FILES="yes")
        # The files of an earlier call, whose hot-restart file holds 40 MB
        # of empty lines before its counters.
        minimize(sphere(TARGET), X0, None, None, MAX_BB_EVAL=15, **options)
        hot = path.read_text()
        at = hot.index("NB_EVAL")
        path.write_text(hot[:at] + "\n" * (40 << 20) + hot[at:])
    files = {p.name: p.read_bytes() for p in folder.iterdir()}
    before = _digests(folder)
    size = path.stat().st_size

    for attempt in range(READING_ATTEMPTS):
        for p in folder.iterdir():
            p.unlink()
        for name, content in files.items():
            (folder / name).write_bytes(content)
        process = _start_script(tmp_path, SIGNAL_WHILE_A_FILE_IS_READ_SCRIPT, folder, handler,
                                json.dumps(options))
        try:
            signalled = _signal_while_reading(process, path, size, signum)
            try:
                stdout, stderr = process.communicate(timeout=HANG)
            except subprocess.TimeoutExpired:
                pytest.fail("the process did not end on %s" % case)
        finally:
            left = _end_group(process, 0)
        assert not left
        if signalled:
            break
    assert signalled, "the reading was never seen under way"

    _assert_ended_cleanly(subprocess.CompletedProcess([], process.returncode, stdout, stderr),
                          status)
    name = "cache file" if read == "cache" else "hot restart file"
    stopped = ("The reading of the %s %s was stopped by %s at line "
               % (name, os.path.realpath(path), signal.Signals(signum).name))
    if status == 0:
        # The process goes on.
        lines = stdout.splitlines()
        raised = next(line for line in lines if line.startswith("raised "))
        if signum == signal.SIGINT and handler == "default":
            assert raised.startswith("raised KeyboardInterrupt: " + stopped), stdout + stderr
        else:
            assert raised.startswith("raised RuntimeError: "), stdout + stderr
            assert stopped in raised
        assert raised.endswith(". The file is left as it is.")
        assert "calls: 0" in lines
        files_after = json.loads(next(line for line in lines
                                      if line.startswith("files:")).split(" ", 1)[1])
        assert files_after == before
        assert any(line.startswith("next call: ") for line in lines), stdout + stderr
    else:
        assert "calls:" not in stdout
        assert _digests(folder) == before


# The thread that ends a run from outside a call of fun that blocks cannot
# start as a thread starts by default: its default stack, the stack limit of
# 2 GiB, does not fit under a limit of 1.5 GB on the address space; or no
# thread at all can start, as under a limit on the processes of a user (a
# filter of the system calls that refuses every new thread stands for it
# here: root is above that limit). A SIGTERM or SIGHUP while fun blocks
# still ends the process with its status: with the run's files where the
# thread starts on a stack of its own size; at once, which the run said as
# it started, where no thread can start, the history holding the completed
# calls.
THREAD_LIMITED_SCRIPT = """\
import sys, threading
import numpy as np
from libpyqarno import minimize

folder = sys.argv[1]
calls = [0]


def f(x):
    calls[0] += 1
    if calls[0] == 5:
        open(folder + "/inside", "w").close()
        threading.Event().wait()
    return float(((x - 0.3) ** 2).sum())


minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=100, CACHE_FILE=folder + "/c.txt",
         HISTORY_FILE=folder + "/h.txt", MAIN_STATS_FILE=folder + "/main.txt")
"""

NO_THREAD_WARNING = "Warning: QARNO could not start its thread for this run ("


def _limit_stack_and_address_space():
    """A default thread stack of 2 GiB under an address space of 1.5 GB, as
    `prlimit --stack=2147483648 --as=1500000000` sets them."""
    import resource
    for which, value in ((resource.RLIMIT_STACK, 2 ** 31), (resource.RLIMIT_AS, 1500000000)):
        _, hard = resource.getrlimit(which)
        resource.setrlimit(which, (value if hard == resource.RLIM_INFINITY else min(value, hard),
                                   hard))


def _refuse_new_threads():
    """A filter of the system calls (seccomp) under which no thread starts
    and processes still do: clone3 is said to be missing (the C library then
    uses clone), and clone of a thread fails as a limit on the processes
    makes it fail (EAGAIN)."""
    import ctypes
    import struct
    arch_x86_64, nr_clone, nr_clone3, clone_thread = 0xC000003E, 56, 435, 0x00010000
    allow, error = 0x7FFF0000, 0x00050000
    load, equal, test, answer = 0x20, 0x15, 0x45, 0x06

    def statement(code, k):
        return struct.pack("HBBI", code, 0, 0, k)

    def jump(code, k, if_true, if_false):
        return struct.pack("HBBI", code, if_true, if_false, k)

    program = b"".join([
        statement(load, 4),  # the architecture
        jump(equal, arch_x86_64, 1, 0),
        statement(answer, allow),
        statement(load, 0),  # the system call
        jump(equal, nr_clone3, 0, 1),
        statement(answer, error | 38),  # ENOSYS
        jump(equal, nr_clone, 0, 3),
        statement(load, 16),  # its flags
        jump(test, clone_thread, 0, 1),
        statement(answer, error | 11),  # EAGAIN
        statement(answer, allow),
    ])

    class Program(ctypes.Structure):
        _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.c_void_p)]

    libc = ctypes.CDLL(None, use_errno=True)
    code = ctypes.create_string_buffer(program)
    filters = Program(len(program) // 8, ctypes.cast(code, ctypes.c_void_p))
    pr_set_no_new_privs, pr_set_seccomp, seccomp_mode_filter = 38, 22, 2
    if (libc.prctl(pr_set_no_new_privs, 1, 0, 0, 0) != 0
            or libc.prctl(pr_set_seccomp, seccomp_mode_filter, ctypes.byref(filters), 0, 0) != 0):
        raise OSError(ctypes.get_errno(), "no filter of the system calls")


THREAD_LIMITS = [
    # (case, what limits the process, signal, whether the thread starts)
    ("SIGTERM, a stack of 2 GiB under 1.5 GB", _limit_stack_and_address_space, signal.SIGTERM,
     True),
    ("SIGHUP, a stack of 2 GiB under 1.5 GB", _limit_stack_and_address_space, signal.SIGHUP, True),
    ("SIGTERM, no thread can start", _refuse_new_threads, signal.SIGTERM, False),
    ("SIGHUP, no thread can start", _refuse_new_threads, signal.SIGHUP, False),
]


@pytest.mark.skipif(os.uname().machine != "x86_64", reason="the system calls of x86_64")
@pytest.mark.parametrize("case, limit, signum, starts", THREAD_LIMITS,
                         ids=[c[0] for c in THREAD_LIMITS])
def test_a_signal_ends_a_process_whose_run_has_no_thread_to_spare(tmp_path, case, limit, signum,
                                                                  starts):
    # Without a thread of its own, the numerical library would try to start
    # one per processor at its import.
    process = _start_script(tmp_path, THREAD_LIMITED_SCRIPT, tmp_path, preexec_fn=limit,
                            env={"OPENBLAS_NUM_THREADS": "1"})
    try:
        deadline = time.monotonic() + HANG
        while (not (tmp_path / "inside").exists() and process.poll() is None
               and time.monotonic() < deadline):
            time.sleep(0.01)
        assert (tmp_path / "inside").exists(), process.communicate(timeout=HANG)
        os.kill(process.pid, signum)
        try:
            stdout, stderr = process.communicate(timeout=HANG)
        except subprocess.TimeoutExpired:
            pytest.fail("the process did not end on %s" % case)
    finally:
        left = _end_group(process, 0)
    assert not left
    _assert_ended_cleanly(subprocess.CompletedProcess([], process.returncode, stdout, stderr),
                          -signum)
    assert stderr.count(NO_THREAD_WARNING) == (0 if starts else 1), stderr
    assert len((tmp_path / "h.txt").read_text().splitlines()) == 4
    if starts:
        cache = (tmp_path / "c.txt").read_text().splitlines()[2:]
        assert len(cache) == 4 and all("EVAL_OK" in line for line in cache)
        assert _main_statistics(tmp_path / "main.txt")["Blackbox evaluations"] == 4
        assert sorted(p.name for p in tmp_path.glob("*.lock")) == []


# A program started with SIGINT ignored, as a shell without job control
# starts a background job (`python opt.py &` in a script), so that a Ctrl-C
# at the terminal spares it: the run leaves SIGINT ignored, during the calls
# of fun and after the run, and two SIGINT change nothing.
IGNORED_SIGINT_SCRIPT = """\
import os, signal, sys
import numpy as np
from libpyqarno import minimize

folder = sys.argv[1]
ignored = []


def sigint_ignored():
    with open("/proc/self/status") as status:
        mask = next(int(line.split()[1], 16) for line in status if line.startswith("SigIgn"))
    return bool(mask & (1 << (signal.SIGINT - 1)))


def f(x):
    ignored.append(sigint_ignored())
    if len(ignored) == 3:
        os.kill(os.getpid(), signal.SIGINT)
        os.kill(os.getpid(), signal.SIGINT)
    return float(((x - 0.3) ** 2).sum())


before = sigint_ignored()
minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=20, CACHE_FILE=folder + "/c.txt")
print(before, all(ignored), len(ignored), sigint_ignored(),
      signal.getsignal(signal.SIGINT) is signal.SIG_IGN)
"""


def test_a_sigint_that_the_program_ignores_stays_ignored_through_the_run(tmp_path):
    result = _run_script(tmp_path, IGNORED_SIGINT_SCRIPT, tmp_path, timeout=HANG,
                         before=("/bin/sh", "-c", '"$@" & wait $!', "sh"))
    _assert_ended_cleanly(result, 0)
    assert result.stdout.splitlines()[-1:] == ["True True 20 True True"], result.stdout
    cache = (tmp_path / "c.txt").read_text().splitlines()[2:]
    assert len(cache) == 20
    assert sorted(p.name for p in tmp_path.glob("*.lock")) == []


# A signal that the objective sends to its own process, then returns: it
# arrives between two calls of fun, in a block of 4 (calls 2 to 5 in the first
# poll) as between blocks. The run stops before the next call, its calls kept
# and counted, and the process then goes on as for that signal between
# blocks: the program's handler got it once; of two Ctrl-Cs, it got the
# second during the call and the first once the run stopped, and minimize
# returns.
SIGNAL_IN_A_BLOCK_SCRIPT = """\
import os, signal, sys
import numpy as np
from libpyqarno import minimize

folder, size, at, name, handler = sys.argv[1], sys.argv[2], int(sys.argv[3]), *sys.argv[4:6]
signum = getattr(signal, name)
received = []
if handler == "records":
    signal.signal(signum, lambda s, frame: received.append(s))
calls = [0]


def f(x):
    calls[0] += 1
    with open(folder + "/calls", "a") as record:
        record.write("call\\n")
    if calls[0] == at:
        for _ in range(2 if signum == signal.SIGINT else 1):
            os.kill(os.getpid(), signum)
    return float(((x - 0.3) ** 2).sum())


try:
    minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=100, BB_MAX_BLOCK_SIZE=size,
             CACHE_FILE=folder + "/c.txt", HISTORY_FILE=folder + "/h.txt",
             MAIN_STATS_FILE=folder + "/main.txt")
    outcome = "returned"
except KeyboardInterrupt:
    outcome = "KeyboardInterrupt"
print(outcome, calls[0], len(received), flush=True)
"""

SIGNALS_IN_A_BLOCK = [
    # (case, BB_MAX_BLOCK_SIZE, the call that sends it, signal, handler of
    # the program, status, what the script prints)
    ("SIGTERM, blocks of 1", "1", 3, "SIGTERM", "records", 0, "returned 3 1"),
    ("SIGTERM, blocks of 4", "4", 3, "SIGTERM", "records", 0, "returned 3 1"),
    ("SIGTERM at the last call of a block of 4", "4", 5, "SIGTERM", "records", 0,
     "returned 5 1"),
    ("SIGHUP, blocks of 4", "4", 2, "SIGHUP", "records", 0, "returned 2 1"),
    ("two SIGINT, blocks of 1", "1", 3, "SIGINT", "records", 0, "returned 3 2"),
    ("two SIGINT, blocks of 4", "4", 3, "SIGINT", "records", 0, "returned 3 2"),
    # The default disposition: the process ends on the signal, its files
    # written, whether the call that sent it is still under way then or
    # has returned.
    ("SIGTERM by default, blocks of 1", "1", 3, "SIGTERM", "default", -signal.SIGTERM, ""),
    ("SIGTERM by default, blocks of 4", "4", 3, "SIGTERM", "default", -signal.SIGTERM, ""),
]


@pytest.mark.parametrize("case, size, at, name, handler, status, printed", SIGNALS_IN_A_BLOCK,
                         ids=[c[0] for c in SIGNALS_IN_A_BLOCK])
def test_a_signal_between_calls_of_a_block_stops_the_run_before_the_next_call(
        tmp_path, case, size, at, name, handler, status, printed):
    result = _run_script(tmp_path, SIGNAL_IN_A_BLOCK_SCRIPT, tmp_path, size, at, name, handler,
                         timeout=HANG)
    _assert_ended_cleanly(result, status)
    # What the script prints last; the run's own texts come before.
    assert (result.stdout.splitlines() or [""])[-1] == printed or not printed, result.stdout
    history = (tmp_path / "h.txt").read_text().splitlines()
    cache = (tmp_path / "c.txt").read_text().splitlines()[2:]
    counts = _main_statistics(tmp_path / "main.txt")
    # No call after the one that sent the signal; every call that returned
    # before the run ended is kept and counted (the one that sent it may
    # be under way when the default disposition ends the process).
    assert len((tmp_path / "calls").read_text().splitlines()) == at
    kept = [at] if printed else [at - 1, at]
    assert len(history) in kept, history
    assert len(cache) == len(history) and all("EVAL_OK" in line for line in cache)
    assert counts["Blackbox evaluations"] == len(history)
    assert sorted(p.name for p in tmp_path.glob("*.lock")) == []


# A process forked inside the objective has the signal dispositions of the
# process before the run: SIGTERM ends it at once, as it ends one forked
# outside a run.
FORK_DISPOSITIONS_SCRIPT = """\
import os, signal, sys, time
import numpy as np
from libpyqarno import minimize


def dispositions():
    with open("/proc/self/status") as status:
        return [line for line in status if line.startswith(("SigCgt", "SigIgn"))]


before = dispositions()
outcome = []


def f(x):
    if not outcome:
        reader, writer = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.write(writer, "".join(dispositions()).encode())
            time.sleep(60)
            os._exit(0)
        os.close(writer)
        child = os.read(reader, 4096).decode().splitlines(keepends=True)
        os.kill(pid, signal.SIGTERM)
        for _ in range(3000):
            ended, status = os.waitpid(pid, os.WNOHANG)
            if ended:
                break
            time.sleep(0.01)
        else:
            os.kill(pid, signal.SIGKILL)
            ended, status = os.waitpid(pid, 0)
        outcome.append((child == before, os.waitstatus_to_exitcode(status)))
    return float(((x - 0.3) ** 2).sum())


minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=5)
print(outcome)
"""


def test_a_process_forked_by_the_objective_has_the_signal_dispositions_from_before_the_run(
        tmp_path):
    result = _run_script(tmp_path, FORK_DISPOSITIONS_SCRIPT)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [str([(True, -signal.SIGTERM)])], result.stdout


# A disposition that the objective sets on its first call, as a library that
# sets up its signals on first use does: it stays after the run, which puts
# back the dispositions from before it only where its own handlers are still
# in place, and a child that the objective forks after setting it has it too.
# The signal sent then (after the run, or to the child) acts as the program
# set it: its handler runs, it is ignored, or it ends the process.
DISPOSITION_SET_BY_THE_OBJECTIVE_SCRIPT = """\
import os, signal, sys
import numpy as np
from libpyqarno import minimize

signum = getattr(signal, sys.argv[1])
received = []


def handler(signum, frame):
    received.append(signum)


setting = {"handler": handler, "SIG_IGN": signal.SIG_IGN, "SIG_DFL": signal.SIG_DFL}[sys.argv[2]]
in_a_child = sys.argv[3] == "child"
children = []


def f(x):
    if not children:
        signal.signal(signum, setting)
        children.append(None)
        if in_a_child:
            pid = os.fork()
            if pid == 0:
                try:
                    os.kill(os.getpid(), signum)
                    code = 10 + len(received)
                except BaseException:
                    code = 3
                os._exit(code)
            children[0] = os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])
    return float(((x - 0.3) ** 2).sum())


minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=20)
if in_a_child:
    print(children[0])
else:
    print(signal.getsignal(signum) is setting, flush=True)
    os.kill(os.getpid(), signum)
    print(received, flush=True)
"""

# What the signal then does: its handler ran (once), it was ignored, or it
# ended the process.
DISPOSITIONS_SET_BY_THE_OBJECTIVE = [
    ("SIGTERM", "handler", "ran"),
    ("SIGTERM", "SIG_IGN", "ignored"),
    ("SIGHUP", "handler", "ran"),
    ("SIGHUP", "SIG_IGN", "ignored"),
    ("SIGINT", "SIG_DFL", "ended"),
    ("SIGINT", "SIG_IGN", "ignored"),
]


@pytest.mark.parametrize("where", ["after the run", "child"])
@pytest.mark.parametrize("name, setting, acts", DISPOSITIONS_SET_BY_THE_OBJECTIVE,
                         ids=["-".join(case[:2]) for case in DISPOSITIONS_SET_BY_THE_OBJECTIVE])
def test_a_disposition_that_the_objective_sets_stays_after_the_run_and_in_its_children(
        tmp_path, name, setting, acts, where):
    signum = getattr(signal, name)
    result = _run_script(tmp_path, DISPOSITION_SET_BY_THE_OBJECTIVE_SCRIPT, name, setting, where,
                         timeout=HANG)
    lines = result.stdout.splitlines()
    assert "Traceback" not in result.stderr, result.stderr
    if where == "child":
        assert result.returncode == 0, result.stderr
        assert lines == [str({"ran": 11, "ignored": 10, "ended": -signum}[acts])], result.stderr
    elif acts == "ended":
        assert result.returncode == -signum, result.stderr
        assert lines == ["True"], result.stderr
    else:
        assert result.returncode == 0, result.stderr
        assert lines == ["True", str([int(signum)] if acts == "ran" else [])], result.stderr


# faulthandler enabled by the objective stays enabled after the run: a fault
# then prints the traceback of where it happened (a real fault, and SIGSEGV
# sent to the process), as without the library, and says nothing of the run,
# which is over.
FAULTHANDLER_ENABLED_BY_THE_OBJECTIVE_SCRIPT = """\
import ctypes, faulthandler, os, signal, sys
import numpy as np
from libpyqarno import minimize


def f(x):
    faulthandler.enable()
    return float(((x - 0.3) ** 2).sum())


def crash():
    if sys.argv[1] == "fault":
        ctypes.string_at(8, 1)  # the first page is never mapped
    else:
        os.kill(os.getpid(), signal.SIGSEGV)


minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=5)
print("run over", flush=True)
crash()
"""


@pytest.mark.parametrize("how", ["fault", "signal"])
def test_faulthandler_that_the_objective_enables_prints_the_traceback_of_a_later_fault(
        tmp_path, how):
    result = _run_script(tmp_path, FAULTHANDLER_ENABLED_BY_THE_OBJECTIVE_SCRIPT, how, timeout=HANG)
    assert result.returncode == -signal.SIGSEGV, result.stderr
    assert result.stdout.splitlines() == ["run over"], result.stderr
    assert "Fatal Python error: Segmentation fault" in result.stderr, result.stderr
    assert "in crash" in result.stderr, result.stderr
    assert "Caught seg fault" not in result.stderr, result.stderr


# The objective writes to a pipe whose reader is gone, with SIGPIPE at its
# default disposition (Python ignores it unless the program says otherwise):
# the run ends as on SIGTERM, then the process on SIGPIPE, said as `qarno`
# says it, a write without a reader, not a standard output closed.
SIGPIPE_OF_THE_OBJECTIVE_SCRIPT = """\
import os, signal
import numpy as np
from libpyqarno import minimize

signal.signal(signal.SIGPIPE, signal.SIG_DFL)


def f(x):
    reader, writer = os.pipe()
    os.close(reader)
    try:
        os.write(writer, b"x")
    except BrokenPipeError:
        pass
    os.close(writer)
    return float(((x - 0.3) ** 2).sum())


minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=20)
"""


def test_a_sigpipe_of_the_objectives_own_pipe_is_said_for_what_it_is(tmp_path):
    result = _run_script(tmp_path, SIGPIPE_OF_THE_OBJECTIVE_SCRIPT, timeout=HANG)
    assert result.returncode == -signal.SIGPIPE, result.stderr
    assert ("QARNO caught signal SIGPIPE: a write to a pipe or a socket without a reader.\n"
            "Terminate QARNO.\n") in result.stderr, result.stderr
    assert "standard output" not in result.stderr, result.stderr


# A "fork" pool inside the objective, whose worker is busy with a task of a
# minute: its terminate() sends SIGTERM to the worker, which ends, and the
# pool's join returns. A worker that kept the run's handler would only
# record the signal, and the join would wait for ever.
POOL_TERMINATE_SCRIPT = """\
import multiprocessing, os, sys, time
import numpy as np
from libpyqarno import minimize

marker = sys.argv[1] + "/busy"
codes = []


def busy(_):
    open(marker, "w").close()
    time.sleep(60)


def f(x):
    if not codes:
        pool = multiprocessing.get_context("fork").Pool(1)
        pool.apply_async(busy, (0,))
        for _ in range(12000):
            if os.path.exists(marker):
                break
            time.sleep(0.01)
        workers = list(pool._pool)
        pool.terminate()
        pool.join()
        codes.extend(worker.exitcode for worker in workers)
    return float(((x - 0.3) ** 2).sum())


if __name__ == "__main__":
    minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=5)
    print(codes)
"""


def test_a_fork_pool_that_the_objective_terminates_ends_its_workers(tmp_path):
    result = _run_script(tmp_path, POOL_TERMINATE_SCRIPT, tmp_path, timeout=150)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [str([-signal.SIGTERM])], result.stdout


# Children forked by the objective and sent SIGTERM at once, before they can
# have run a line of their own: each ends on it, as a child forked outside a
# run does, not on the run's handler, which would only record it. A child
# waits on a pipe that the parent closes once the signal is sent: one that
# survived the signal ends by itself then.
FORK_AND_TERMINATE_SCRIPT = """\
import os, signal
import numpy as np
from libpyqarno import minimize

statuses = []


def fork_and_terminate():
    reader, writer = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(writer)
        os.read(reader, 1)
        os._exit(0)
    os.close(reader)
    os.kill(pid, signal.SIGTERM)
    os.close(writer)
    statuses.append(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))


def f(x):
    fork_and_terminate()
    return float(((x - 0.3) ** 2).sum())


fork_and_terminate()
outside = statuses.pop()
minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=20)
print(outside, sorted(set(statuses)), len(statuses))
"""


def test_a_child_forked_by_the_objective_ends_on_a_sigterm_sent_at_once(tmp_path):
    result = _run_script(tmp_path, FORK_AND_TERMINATE_SCRIPT, timeout=HANG)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["%d [%d] 20" % (-signal.SIGTERM, -signal.SIGTERM)], (
        result.stdout)


# "fork" pools that the objective makes and terminates at once, their workers
# maybe still starting (as at the end of a `with Pool(...)` block whose work
# was quick): terminate() sends SIGTERM to each worker and waits for it. A
# worker that took the signal for the run's would wait on the pool's queue
# for ever, and so would the pool.
POOLS_TERMINATED_AT_ONCE_SCRIPT = """\
import multiprocessing, signal, sys
import numpy as np
from libpyqarno import minimize

size = int(sys.argv[1])
codes = []


def f(x):
    pool = multiprocessing.get_context("fork").Pool(size)
    workers = list(pool._pool)
    pool.terminate()
    pool.join()
    codes.extend(worker.exitcode for worker in workers)
    return float(((x - 0.3) ** 2).sum())


if __name__ == "__main__":
    minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=5)
    # A worker that took its end of work before the signal ended by itself.
    print(all(code in (0, -signal.SIGTERM) for code in codes), len(codes))
"""


@pytest.mark.parametrize("size", [3, 4])
def test_fork_pools_that_the_objective_terminates_at_once_end_their_workers(tmp_path, size):
    result = _run_script(tmp_path, POOLS_TERMINATED_AT_ONCE_SCRIPT, size, timeout=150)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["True %d" % (5 * size)], result.stdout


# The objective forks children in a loop, each of which returns into the run,
# while the process ends it from outside the objective, another thread
# writing its files meanwhile: on a SIGTERM, or at the interpreter's exit,
# which waits for the run of a daemon thread and ends it once it waited 5 s
# for the call. A child forked at any of those moments (before, while the
# files are written, after) ends its copy of the run with the RuntimeError
# of a forked process, writing none of the run's files, and none is left
# behind, waiting on a lock that its fork copied held. At the exit, once the
# module's exit handler has returned (the handler registered before the
# module's runs after it), the run's files are written and given up: the
# main statistics file is moved aside, the objective forks 20 children more,
# then waits as a call that never returns (the interpreter then finalizes,
# and ends a daemon thread that runs Python code).
FORKS_WHILE_THE_RUN_ENDS_SCRIPT = """\
import atexit, os, sys, threading, time

folder, ending = sys.argv[1], sys.argv[2]
given_up, stop, stopped = threading.Event(), threading.Event(), threading.Event()
forked_after = [0]


def after_the_module_exit_handler():
    os.rename(folder + "/main.txt", folder + "/main.txt.run")
    given_up.set()
    deadline = time.monotonic() + 60
    while forked_after[0] < 20 and time.monotonic() < deadline:
        time.sleep(0.01)
    stop.set()
    stopped.wait(60)


atexit.register(after_the_module_exit_handler)
import numpy as np
from libpyqarno import minimize

parent = os.getpid()
calls = [0]


def f(x):
    calls[0] += 1
    if calls[0] == 3:
        deadline = time.monotonic() + 120
        forked = 0
        while time.monotonic() < deadline and not stop.is_set():
            if os.fork() == 0:
                return 0.0
            forked += 1
            forked_after[0] += given_up.is_set()
            if forked == 20:
                open(folder + "/forking", "w").close()
            time.sleep(0.001)
        stopped.set()
        threading.Event().wait()
    return float(((x - 0.3) ** 2).sum())


def run():
    try:
        minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=100, CACHE_FILE=folder + "/c.txt",
                 HISTORY_FILE=folder + "/h.txt", MAIN_STATS_FILE=folder + "/main.txt")
    except BaseException as error:
        if os.getpid() == parent:
            raise
        with open("%s/child.%d" % (folder, os.getpid()), "w") as outcome:
            outcome.write("%s: %s" % (type(error).__name__, error))
        os._exit(0)


if ending == "SIGTERM":
    run()
else:
    threading.Thread(target=run, daemon=True).start()
    while not os.path.exists(folder + "/forking"):
        time.sleep(0.01)
"""

FORKED_CHILD_ENDS = "RuntimeError: This process was forked inside the objective function"

RUN_ENDINGS = [
    # (how the run ends, status of the process, attempts)
    ("SIGTERM", -signal.SIGTERM, 3),
    ("exit", 0, 1),
]


@pytest.mark.parametrize("ending, status, attempts", RUN_ENDINGS, ids=[c[0] for c in RUN_ENDINGS])
def test_children_forked_while_the_run_is_ended_from_outside_end_their_copies_of_it(
        tmp_path, ending, status, attempts):
    for attempt in range(attempts):
        folder = tmp_path / str(attempt)
        folder.mkdir()
        process = _start_script(tmp_path, FORKS_WHILE_THE_RUN_ENDS_SCRIPT, folder, ending)
        try:
            deadline = time.monotonic() + HANG
            while (not (folder / "forking").exists() and process.poll() is None
                   and time.monotonic() < deadline):
                time.sleep(0.01)
            assert (folder / "forking").exists(), process.communicate(timeout=HANG)
            if ending == "SIGTERM":
                os.kill(process.pid, signal.SIGTERM)
            try:
                stdout, stderr = process.communicate(timeout=HANG)
            except subprocess.TimeoutExpired:
                pytest.fail("the process did not end")
        finally:
            # Every child ends by itself, within the bound.
            left = _end_group(process, HANG)
        assert not left, "children were left behind"
        _assert_ended_cleanly(subprocess.CompletedProcess([], process.returncode, stdout, stderr),
                              status)
        outcomes = [p.read_text() for p in folder.glob("child.*")]
        assert len(outcomes) >= (20 if ending == "SIGTERM" else 40)
        assert [o for o in outcomes if not o.startswith(FORKED_CHILD_ENDS)] == []
        # The run's own files, with the two calls completed before the one
        # that forks; the children wrote none, nor said a word of them.
        assert "Warning" not in stderr, stderr
        assert len((folder / "c.txt").read_text().splitlines()[2:]) == 2
        assert len((folder / "h.txt").read_text().splitlines()) == 2
        main = folder / ("main.txt" if ending == "SIGTERM" else "main.txt.run")
        assert _main_statistics(main)["Blackbox evaluations"] == 2
        assert not (folder / "main.txt").exists() or ending == "SIGTERM"
        assert sorted(p.name for p in folder.glob("*.lock")) == []


# A sub-interpreter: the module refuses to load there, whether the main
# interpreter loaded it first or not, rather than wait for ever at the first
# call of the objective; its message is all the user sees, on every Python,
# in a sub-interpreter made by Py_NewInterpreter (_testcapi) and in one of
# the interpreters module (isolated, with its own GIL, from Python 3.12).
SUB_INTERPRETER_SCRIPT = """\
import sys

order, kind = sys.argv[1:3]
if order == "main first":
    import libpyqarno
code = '''
import sys
sys.path[:0] = %r
try:
    import libpyqarno
except ImportError as error:
    print("ImportError:", error)
else:
    print("imported")
''' % (sys.path,)
if kind == "Py_NewInterpreter":
    import _testcapi
    _testcapi.run_in_subinterp(code)
else:
    try:
        import _interpreters as interpreters
    except ImportError:
        import _xxsubinterpreters as interpreters
    interpreters.run_string(interpreters.create(), code)
"""

SUPPORTED_PYTHONS = ["3.9", "3.10", "3.11", "3.12", "3.13"]


def _python_with_the_module(version):
    """(interpreter, folder of the module built for it) for a Python of that
    version, or (None, the reason there is none). The running one has the
    module of the suite; another one finds its build in the folders that
    QARNO_OTHER_PYTHON_MODULE_DIRS lists (os.pathsep between them), the
    module's file named for that Python."""
    if version == "%d.%d" % sys.version_info[:2]:
        import libpyqarno
        return sys.executable, os.path.dirname(os.path.abspath(libpyqarno.__file__))
    folders = [f for f in os.environ.get("QARNO_OTHER_PYTHON_MODULE_DIRS", "").split(os.pathsep)
               if f]
    if not folders:
        return None, "no QARNO_OTHER_PYTHON_MODULE_DIRS for the modules of other Pythons"
    candidates = [shutil.which("python" + version)] + sorted(
        glob.glob(os.path.expanduser("~/.pyenv/versions/%s.*/bin/python%s" % (version, version))))
    for python in filter(None, candidates):
        try:
            found = subprocess.run(
                [python, "-c", "import sysconfig, numpy, _testcapi; "
                               "print(sysconfig.get_config_var('EXT_SUFFIX'))"],
                capture_output=True, text=True, timeout=60)
        except (OSError, subprocess.TimeoutExpired):
            continue
        if found.returncode != 0:
            continue
        for folder in folders:
            if os.path.isfile(os.path.join(folder, "libpyqarno" + found.stdout.strip())):
                return python, os.path.abspath(folder)
    return None, "no Python %s with NumPy, _testcapi and a module built for it" % version


@pytest.mark.parametrize("kind", ["Py_NewInterpreter", "interpreters module"])
@pytest.mark.parametrize("order", ["main first", "sub-interpreter alone"])
@pytest.mark.parametrize("version", SUPPORTED_PYTHONS)
def test_the_module_refuses_a_sub_interpreter(tmp_path, version, order, kind):
    python, folder = _python_with_the_module(version)
    if python is None:
        pytest.skip(folder)
    result = _run_script(tmp_path, SUB_INTERPRETER_SCRIPT, order, kind, python=python,
                         path=[folder])
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "ImportError: libpyqarno cannot be used in a sub-interpreter: import it in the main "
        "interpreter"], result.stdout + result.stderr
    # Nothing before it: no warning or traceback of NumPy, whose import the
    # module would start.
    assert result.stderr == ""
