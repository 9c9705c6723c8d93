"""How a run of minimize ends and what it leaves: MAX_TIME between calls,
whatever they return; the files of a run that ends on an error; a run that
goes on from its hot-restart file adds to the history and statistics of the
run it continues; a starting point that failed in an earlier run."""

import glob
import math
import os
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

from libpyqarno import minimize
from qarno_support import Recorder, sphere

TARGET = [0.3, 0.3]


def _lines(path):
    return path.read_text().splitlines() if path.exists() else []


def _cached_points(cache):
    """The coordinates of the points of a cache file, with their status."""
    points = []
    for line in _lines(cache)[2:]:
        words = line.split()
        close = words.index(")")
        points.append((tuple(float(w) for w in words[1:close]), words[close + 1]))
    return points


SLEEP = 0.25
MAX_TIME = 2


def _raises_after_the_first(calls):
    def f(x):
        calls.append(tuple(x))
        time.sleep(SLEEP)
        if len(calls) > 1:
            raise ValueError("no value here")
        return float(x @ x)

    return f


def _nan_after_the_first(calls):
    def f(x):
        calls.append(tuple(x))
        time.sleep(SLEEP)
        return float(x @ x) if len(calls) == 1 else math.nan

    return f


@pytest.mark.parametrize("block", ["1", "8"])
@pytest.mark.parametrize("make", [_raises_after_the_first, _nan_after_the_first],
                         ids=["raises", "returns nan"])
def test_max_time_holds_between_calls_whatever_they_return(make, block, capsys):
    # Every call takes at least SLEEP seconds: once MAX_TIME / SLEEP calls
    # are made, MAX_TIME has passed, on any machine, and no further block of
    # calls starts. The failed calls leave the first poll without a success,
    # so that it evaluates its 16 points before the run looks at the time
    # again between its iterations.
    calls = []
    f, x = minimize(make(calls), np.zeros(8), None, None, MAX_TIME=str(MAX_TIME),
                    BB_MAX_BLOCK_SIZE=block)
    assert len(calls) <= MAX_TIME / SLEEP + int(block)
    assert f == 0.0 and np.array_equal(x, np.zeros(8))


def faketime_library():
    """libfaketime, which sets the clock of the process it is preloaded in,
    or None where it is not installed."""
    found = sorted(glob.glob("/usr/lib/faketime/libfaketimeMT.so.1") +
                   glob.glob("/usr/lib/*/faketime/libfaketimeMT.so.1"))
    return found[0] if found else None


# A run whose wall clock is set forward by `step` at the fifth call of its
# objective, as an NTP step or `date -s` would set it: only the wall clock
# jumps (libfaketime, reading its offset from `stamp` at each reading of
# the clock), the monotonic clock goes on.
STEPPED_CLOCK_CHILD = textwrap.dedent("""\
    import sys
    import numpy as np
    from libpyqarno import minimize

    stamp, step, folder = sys.argv[1:4]
    calls = []
    def f(x):
        calls.append(1)
        if len(calls) == 5:
            with open(stamp, "w") as out:
                out.write(step + "\\n")
        return float(((x - 0.3) ** 2).sum())
    minimize(f, np.zeros(2), None, None, MAX_TIME="20", MAX_BB_EVAL=60,
             STATS_FILE=folder + "/stats.txt BBE TIME", DISPLAY_ALL_EVAL="yes",
             MAIN_STATS_FILE=folder + "/main.txt")
    print(len(calls))
    """)


@pytest.mark.parametrize("step", [30, 3600])
def test_max_time_is_not_ended_by_a_wall_clock_set_forward(step, tmp_path):
    # MAX_TIME 20 of a run of 60 calls that take no time: only a clock read
    # as having passed the limit could end it before its 60 calls. The time
    # the statistics report is the one MAX_TIME counts.
    library = faketime_library()
    if library is None:
        pytest.skip("libfaketime is not installed")
    script = tmp_path / "child.py"
    script.write_text(STEPPED_CLOCK_CHILD)
    stamp = tmp_path / "stamp"
    stamp.write_text("+0\n")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path), LD_PRELOAD=library,
               FAKETIME_TIMESTAMP_FILE=str(stamp), FAKETIME_NO_CACHE="1",
               FAKETIME_DONT_FAKE_MONOTONIC="1")
    result = subprocess.run([sys.executable, str(script), str(stamp), "+" + str(step),
                             str(tmp_path)], capture_output=True, text=True, env=env,
                            timeout=300)
    assert result.returncode == 0, result.stderr
    assert stamp.read_text() == "+%d\n" % step
    assert result.stdout.split()[-1] == "60", result.stdout
    times = [int(line.split()[1]) for line in _lines(tmp_path / "stats.txt")]
    assert len(times) == 60 and max(times) < step, times
    main = {line.rpartition(":")[0].strip(): int(line.rpartition(":")[2])
            for line in filter(str.strip, _lines(tmp_path / "main.txt"))}
    assert main["Blackbox evaluations"] == 60
    assert main["Total real time (s)"] < step, main


@pytest.mark.parametrize("hot_restart", [False, True], ids=["cache file", "hot restart"])
def test_a_run_that_ends_on_an_error_keeps_what_it_evaluated(hot_restart, tmp_path):
    # The starting point is evaluated, then refused: its infeasibility is
    # above H_MAX_0, and the run ends on that error. Its cache file (and
    # hot-restart file) keep the evaluation, so that the next run, which
    # accepts the point, does not evaluate it again.
    calls = []

    def f(x):
        calls.append(tuple(x))
        return float(((x - 0.3) ** 2).sum()), float(x.sum() - 5)

    files = dict(CACHE_FILE=str(tmp_path / "cache.txt"), BB_OUTPUT_TYPE="OBJ PB")
    if hot_restart:
        files.update(HOT_RESTART_FILE=str(tmp_path / "hot.txt"), HOT_RESTART_WRITE_FILES="yes")
    x0 = np.array([5.0, 5.0])
    with pytest.raises(RuntimeError) as raised:
        minimize(f, x0, None, None, MAX_BB_EVAL=30, H_MAX_0="1", **files)
    assert "No starting point has h within H_MAX_0 = 1" in str(raised.value)
    assert calls == [(5.0, 5.0)]
    assert _cached_points(tmp_path / "cache.txt") == [((5.0, 5.0), "EVAL_OK")]
    if hot_restart:
        assert "NB_BB_EVAL 1\n" in (tmp_path / "hot.txt").read_text()
        files.update(HOT_RESTART_READ_FILES="yes")

    minimize(f, x0, None, None, MAX_BB_EVAL=30, H_MAX_0="100", **files)
    assert calls.count((5.0, 5.0)) == 1
    # Counted on from the first run with the hot-restart file.
    assert len(calls) == (30 if hot_restart else 31)


CONTINUE_IN_A_FRESH_PROCESS = textwrap.dedent("""\
    import sys
    import numpy as np
    from libpyqarno import minimize
    options = dict(arg.split("=", 1) for arg in sys.argv[2:])
    calls = []
    def f(x):
        calls.append(1)
        return float(((x - 0.3) ** 2).sum())
    minimize(f, np.zeros(2), None, None, MAX_BB_EVAL=int(sys.argv[1]), **options)
    print(len(calls))
    """)


def _minimize_in_a_fresh_process(tmp_path, max_bb_eval, options):
    script = tmp_path / "run.py"
    script.write_text(CONTINUE_IN_A_FRESH_PROCESS)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    args = [sys.executable, str(script), str(max_bb_eval)]
    args += [key + "=" + value for key, value in options.items()]
    result = subprocess.run(args, capture_output=True, text=True, env=env, timeout=300)
    assert result.returncode == 0, result.stderr
    return int(result.stdout.split()[-1])


@pytest.mark.parametrize("fresh_process", [False, True], ids=["same process", "fresh process"])
def test_a_run_that_goes_on_from_its_hot_restart_file_adds_to_its_files(fresh_process,
                                                                      tmp_path):
    # The first run is ended by the objective after 30 evaluations; the next
    # goes on from its files up to 80 in all. Its history and statistics
    # hold the 80 evaluations, those of the first run first, as they were.
    files = dict(CACHE_FILE=str(tmp_path / "cache.txt"),
                 HOT_RESTART_FILE=str(tmp_path / "hot.txt"), HOT_RESTART_WRITE_FILES="yes",
                 HISTORY_FILE=str(tmp_path / "history.txt"),
                 STATS_FILE=str(tmp_path / "stats.txt") + " BBE OBJ",
                 ADD_SEED_TO_FILE_NAMES="no")
    history = tmp_path / "history.txt"
    stats = tmp_path / "stats.txt"
    first = Recorder(sphere(TARGET))

    def stopped_at_31(x):
        if first.calls == 30:
            raise KeyboardInterrupt
        return first(x)

    with pytest.raises(KeyboardInterrupt):
        minimize(stopped_at_31, np.zeros(2), None, None, MAX_BB_EVAL=1000, **files)
    first_history, first_stats = _lines(history), _lines(stats)
    assert len(first_history) == len(first_stats) == 30

    files.update(HOT_RESTART_READ_FILES="yes")
    if fresh_process:
        more = _minimize_in_a_fresh_process(tmp_path, 80, files)
    else:
        second = Recorder(sphere(TARGET))
        minimize(second, np.zeros(2), None, None, MAX_BB_EVAL=80, **files)
        more = second.calls
    assert more == 50
    assert _lines(history)[:30] == first_history
    assert _lines(stats)[:30] == first_stats
    assert len(_lines(history)) == len(_lines(stats)) == 80

    # Afresh, in a process of its own: the files hold its evaluations only.
    del files["HOT_RESTART_READ_FILES"]
    calls = _minimize_in_a_fresh_process(tmp_path, 10, files)
    assert 0 < calls <= 10
    assert len(_lines(history)) == len(_lines(stats)) == calls


def _raises(x):
    raise ValueError("no value here")


def _nan(x):
    return math.nan


@pytest.mark.parametrize("fun, why", [
    (_raises, ", without an output"),
    (_nan, ": its output cannot be used: output 1 (OBJ) is not a number: \"nan\" in raw "
           "output: nan"),
], ids=["raises", "returns nan"])
@pytest.mark.parametrize("goes_on", [{}, dict(HOT_RESTART_READ_FILES="yes")],
                         ids=["cache file", "hot-restart file"])
def test_a_starting_point_that_failed_in_an_earlier_run_is_said_to_have_failed_there(
        fun, why, goes_on, tmp_path):
    # The simulator was down for the first call, and is mended for the
    # second, which evaluates nothing: the cache file keeps the starting
    # point failed, whether the call goes on from the hot-restart file or not.
    cache = tmp_path / "cache.txt"
    files = dict(CACHE_FILE=str(cache), HOT_RESTART_FILE=str(tmp_path / "hot.txt"),
                 HOT_RESTART_WRITE_FILES="yes")
    objective = Recorder(fun)
    with pytest.raises(RuntimeError) as raised:
        minimize(objective, np.zeros(2), None, None, MAX_BB_EVAL=10, **files)
    assert "QARNO run failed: the evaluation of the starting point ( 0 0 ) failed: " in str(
        raised.value)
    assert objective.calls == 1

    mended = Recorder(sphere(TARGET))
    with pytest.raises(RuntimeError) as raised:
        minimize(mended, np.zeros(2), None, None, MAX_BB_EVAL=10, **files, **goes_on)
    assert str(raised.value) == (
        "QARNO run failed: the evaluation of the starting point ( 0 0 ) failed in an earlier "
        "run, as the cache file " + str(cache) + " records" + why)
    assert mended.calls == 0

    # What the message leads to: another starting point (or a cache file
    # without that record). The budget counts the failed call that a run
    # going on from the hot-restart file carries on.
    f, x = minimize(mended, np.full(2, 0.5), None, None, MAX_BB_EVAL=10, **files, **goes_on)
    assert mended.calls == (9 if goes_on else 10) and f == sphere(TARGET)(x)


# An objective that asks the program to stop ends the run at that call,
# whatever the algorithm, the step under way and the size of its block: no
# call after it, the calls completed before it (in its block too) counted and
# kept, and the exception raised again to the caller.

class _Halt(BaseException):
    """Neither KeyboardInterrupt nor SystemExit, nor an Exception."""


STOP_X0 = np.array([0.9, 0.8, 0.7])
STOP_LB = np.full(3, -2.0)
STOP_UB = np.full(3, 2.0)
STOP_TARGET = np.array([0.3, -0.2, 0.1])

OBJECTIVE_STOPS = [
    # (case, dimension, options, the call that raises)
    ("defaults, the starting point", 3, {}, 1),
    ("defaults", 3, {}, 4),
    ("defaults, in a Nelder-Mead search", 3, {}, 20),
    ("LH_SEARCH 4 2", 3, dict(LH_SEARCH="4 2"), 2),
    ("LH_SEARCH 4 2, its later sample", 3, dict(LH_SEARCH="4 2"), 8),
    # The first poll's block holds calls 2 to 4; the searches after it
    # evaluate one point at a time; a later poll's block holds calls 26 to 28.
    ("blocks of 3, first of a block", 3, dict(BB_MAX_BLOCK_SIZE="3"), 2),
    ("blocks of 3, second of a block", 3, dict(BB_MAX_BLOCK_SIZE="3"), 3),
    ("blocks of 3, last of a block", 3, dict(BB_MAX_BLOCK_SIZE="3"), 4),
    ("blocks of 3, after the first poll", 3, dict(BB_MAX_BLOCK_SIZE="3"), 5),
    ("blocks of 3 and NM_SEARCH", 3, dict(BB_MAX_BLOCK_SIZE="3", NM_SEARCH="yes"), 5),
    ("blocks of 3 and NM_SEARCH, second of a later block", 3,
     dict(BB_MAX_BLOCK_SIZE="3", NM_SEARCH="yes"), 27),
    ("NM_OPTIMIZATION", 3, dict(NM_OPTIMIZATION="yes"), 9),
    ("SSD_MADS_OPTIMIZATION", 3, dict(SSD_MADS_OPTIMIZATION="yes"), 9),
    ("DIRECTION_TYPE N+1 UNI", 3, dict(DIRECTION_TYPE="N+1 UNI"), 7),
    ("MAX_TIME alone", 3, dict(MAX_TIME="600"), 25),
    ("n = 2, defaults", 2, {}, 4),
    ("n = 2, MAX_TIME alone", 2, dict(MAX_TIME="600"), 4),
]

STOPPING_ERRORS = [KeyboardInterrupt, SystemExit, _Halt]


def _main_stats(path):
    """The counts of a main statistics file by their labels."""
    counts = {}
    for line in filter(str.strip, _lines(path)):
        label, _, value = line.rpartition(":")
        counts[label.strip()] = int(value)
    del counts["Total real time (s)"]
    return counts


def _stop_run(folder, n, options, at=None, error=None):
    """A run with its main statistics, history, statistics and cache files in
    `folder`; fun raises `error` at call `at`. The calls of fun."""
    folder.mkdir()
    calls = []

    def f(x):
        calls.append(tuple(x))
        if len(calls) == at:
            raise error("stop here")
        return float(((x - STOP_TARGET[:n]) ** 2).sum())

    files = dict(MAIN_STATS_FILE=str(folder / "main.txt"), HISTORY_FILE=str(folder / "h.txt"),
                 CACHE_FILE=str(folder / "c.txt"),
                 STATS_FILE=str(folder / "s.txt") + " BBE BLK_EVA CACHE_HITS",
                 DISPLAY_ALL_EVAL="yes")
    try:
        minimize(f, STOP_X0[:n], STOP_LB[:n], STOP_UB[:n], **options, **files)
    except BaseException as raised:
        if error is None or type(raised) is not error:
            raise
        assert str(raised) == "stop here"
        return calls, True
    return calls, False


@pytest.mark.parametrize("error", STOPPING_ERRORS, ids=lambda e: e.__name__)
@pytest.mark.parametrize("case, n, options, at", OBJECTIVE_STOPS,
                         ids=[c[0] for c in OBJECTIVE_STOPS])
def test_an_objective_that_stops_the_program_ends_the_run_at_that_call(case, n, options, at, error,
                                                                     tmp_path):
    budget = {} if "MAX_TIME" in options else dict(MAX_BB_EVAL=200)
    calls, raised = _stop_run(tmp_path / "stopped", n, dict(options, **budget), at, error)
    assert raised
    # The run that goes on gives the calls the stopped run would have made.
    whole, _ = _stop_run(tmp_path / "whole", n, dict(options, MAX_BB_EVAL=at + 20))
    assert calls == whole[:at], "a call after the one that raised"

    kept = at - 1
    counts = _main_stats(tmp_path / "stopped" / "main.txt")
    if kept == 0:
        assert set(counts.values()) == {0}, counts
    else:
        # Every count but the cache hits as in the run that its budget
        # ended after the same calls: the block cut short by the raise
        # counts as the block cut short by the budget.
        _stop_run(tmp_path / "budget", n, dict(options, MAX_BB_EVAL=kept))
        expected = _main_stats(tmp_path / "budget" / "main.txt")
        # The cache hits are those of the points offered before the block
        # of the call that raised was evaluated: in the statistics of the
        # whole run, those of its line.
        stats = [line.split() for line in _lines(tmp_path / "whole" / "s.txt")]
        hits = int(stats[at - 1][2])
        expected.update({"Cache hits": hits,
                         "Total number of evaluations": kept + hits})
        assert expected["Blackbox evaluations"] == kept
        # The block of the last completed call counts, cut short or not.
        assert expected["Block evaluations"] == int(stats[kept - 1][1])
        assert counts == expected

    # The history and the cache file hold the completed calls, in order.
    history = _lines(tmp_path / "stopped" / "h.txt")
    assert len(history) == kept
    for line, point in zip(history, calls):
        assert tuple(float(w) for w in line.split()[:n]) == point
    assert sorted(_cached_points(tmp_path / "stopped" / "c.txt")) == sorted(
        (point, "EVAL_OK") for point in calls[:kept])


# A child whose objective kills its own process (SIGKILL, as the system's
# out-of-memory killer or a batch system's hard limit does) at call `kill`;
# `kill` 0 lets the run end by its budget. The run starts at the minimum, so
# that every poll fails and evaluates all its points in one pass of the
# evaluation queue.
KILLED_AT_A_CALL = textwrap.dedent("""\
    import os, signal, sys
    import numpy as np
    from libpyqarno import minimize
    kill, budget, folder = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    options = dict(arg.split("=", 1) for arg in sys.argv[4:])
    calls = []
    def f(x):
        calls.append(1)
        if len(calls) == kill:
            os.kill(os.getpid(), signal.SIGKILL)
        return float(((x - 0.3) ** 2).sum())
    minimize(f, np.full(3, 0.3), None, None, MAX_BB_EVAL=budget,
             HISTORY_FILE=folder + "/h.txt", STATS_FILE=folder + "/s.txt BBE OBJ SOL", **options)
    """)


def _killed_at_a_call(folder, kill, budget, options):
    folder.mkdir()
    script = folder / "run.py"
    script.write_text(KILLED_AT_A_CALL)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    args = [sys.executable, str(script), str(kill), str(budget), str(folder)]
    args += [key + "=" + value for key, value in options.items()]
    result = subprocess.run(args, capture_output=True, text=True, env=env, timeout=300)
    assert result.returncode == (-9 if kill else 0), result.stderr
    return _lines(folder / "h.txt"), _lines(folder / "s.txt")


@pytest.mark.parametrize("kill", [3, 5, 7, 13, 16])
def test_a_process_killed_during_a_poll_keeps_the_statistics_lines_of_its_calls(kill, tmp_path):
    # Killed at a call inside a poll: the statistics file, as the history,
    # holds a line for each call before (every line is shown: the default
    # DISPLAY_UNSUCCESSFUL), as the run that its budget ended after those
    # calls writes them.
    options = dict(ADD_SEED_TO_FILE_NAMES="no")
    history, stats = _killed_at_a_call(tmp_path / "killed", kill, 100, options)
    assert len(history) == len(stats) == kill - 1
    _, whole = _killed_at_a_call(tmp_path / "budget", 0, kill - 1, options)
    assert stats == whole
