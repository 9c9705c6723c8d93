"""How a run of minimize ends and what it leaves: MAX_TIME between calls,
whatever they return; the files of a run that ends on an error; a run that
goes on from its hot-restart file adds to the history and statistics of the
run it continues; a starting point that failed in an earlier run."""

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
def test_a_starting_point_that_failed_in_an_earlier_run_is_said_to_have_failed_there(
        fun, why, tmp_path):
    cache = tmp_path / "cache.txt"
    objective = Recorder(fun)
    with pytest.raises(RuntimeError) as raised:
        minimize(objective, np.zeros(2), None, None, MAX_BB_EVAL=10, CACHE_FILE=str(cache))
    assert "QARNO run failed: the evaluation of the starting point ( 0 0 ) failed: " in str(
        raised.value)
    assert objective.calls == 1

    with pytest.raises(RuntimeError) as raised:
        minimize(objective, np.zeros(2), None, None, MAX_BB_EVAL=10, CACHE_FILE=str(cache))
    assert str(raised.value) == (
        "QARNO run failed: the evaluation of the starting point ( 0 0 ) failed in an earlier "
        "run, as the cache file " + str(cache) + " records" + why)
    assert objective.calls == 1
