"""A call of minimize that goes on from the hot-restart file of an earlier
call, in the same process or in another: with fixed variables, after a call
whose every evaluation failed, with a history whose last line was cut,
among equal values, without the cache, from frames beyond 1e22 and with a
threshold of many digits; a hot-restart file of another problem is refused
before any file changes."""

import json
import math
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

from libpyqarno import minimize

OBJECTIVES = {
    # sum((x_i - (i + 1))^2)
    "sphere": lambda x: float(((x - np.arange(1, len(x) + 1)) ** 2).sum()),
    # An output that cannot be used: every evaluation fails.
    "fail": lambda x: float("nan"),
    "flat": lambda x: 1.0,
    # Without a bottom: the frame grows to 1e98 and beyond.
    "unbounded": lambda x: float(-x.sum()),
    "origin": lambda x: float((x ** 2).sum()),
    # One PB constraint: the threshold hMax is the h of an infeasible point.
    "constrained": lambda x: (float(((x - 1.3) ** 2).sum()),
                              float(1.234567 * (x[0] + x[1]) + 0.1 * np.sin(7 * x[0]) - 2.0)),
}

# The answer goes to a file: standard output holds what the run shows.
RUN = textwrap.dedent("""\
    import json, sys
    sys.path.insert(0, sys.argv[1])
    from test_hot_restart import call
    with open(sys.argv[3], "w") as answer:
        json.dump(call(*json.loads(sys.argv[2])), answer)
    """)


def call(objective, x0, options):
    """One call of minimize: its blackbox calls, and its point or the text
    of its RuntimeError."""
    calls = []

    def fun(x):
        calls.append(1)
        return OBJECTIVES[objective](x)

    answer = dict(error=None, x=None)
    try:
        f, x = minimize(fun, np.array(x0, dtype=float), None, None, **options)
        answer["x"] = [float(v) for v in x]
        answer["f"] = float(f)
    except RuntimeError as error:
        answer["error"] = str(error)
    answer["calls"] = len(calls)
    return answer


def call_in_a_fresh_process(objective, x0, options):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    here = os.path.dirname(os.path.abspath(__file__))
    answer = os.path.join(os.path.dirname(options["HOT_RESTART_FILE"]), "answer.json")
    result = subprocess.run(
        [sys.executable, "-c", RUN, here, json.dumps([objective, x0, options]), answer],
        capture_output=True, text=True, env=env, timeout=300)
    assert result.returncode == 0, result.stderr
    with open(answer) as text:
        return json.load(text)


def files_of(tmp_path, **more):
    options = dict(CACHE_FILE=str(tmp_path / "cache.txt"),
                   HOT_RESTART_FILE=str(tmp_path / "hot.txt"), HOT_RESTART_WRITE_FILES="yes",
                   HOT_RESTART_READ_FILES="yes", HISTORY_FILE=str(tmp_path / "h.txt"),
                   STATS_FILE=str(tmp_path / "st.txt") + " BBE OBJ",
                   MAIN_STATS_FILE=str(tmp_path / "main.txt"), DISPLAY_UNSUCCESSFUL="yes",
                   ADD_SEED_TO_FILE_NAMES="no")
    options.update(more)
    return options


def lines_of(path):
    return path.read_text().splitlines() if path.exists() else []


def best_of_history(history, n):
    """The point of least f among the history lines, the first among
    equals; None when no f is a number."""
    best = None
    for line in history:
        words = line.split()
        try:
            numbers = [float(w) for w in words]
        except ValueError:
            continue
        if (len(numbers) == n + 1 and math.isfinite(numbers[n])
                and (best is None or numbers[n] < best[1])):
            best = (numbers[:n], numbers[n])
    return None if best is None else best[0]


def shown_evaluations(main_stats):
    for line in lines_of(main_stats):
        if line.strip().startswith("Blackbox evaluations:"):
            return int(line.split()[-1])
    return None


# (objective, x0, more options, first budget, second budget, first calls,
#  second calls, the last line of the history and statistics files is cut)
PAIRS = {
    "fixed variables": ("sphere", [0, 0, 0], dict(FIXED_VARIABLE="2"), 6, 12, 6, 6, False),
    "every evaluation failed": ("fail", [0], {}, 6, 12, 1, 0, False),
    "cut last line": ("sphere", [0, 0], {}, 6, 12, 6, 6, True),
    "ties": ("flat", [0.5, 0.5, 0.5], {}, 5, 10, 5, 5, False),
}


@pytest.mark.parametrize("fresh_process", [False, True], ids=["same process", "fresh process"])
@pytest.mark.parametrize("pair", PAIRS, ids=list(PAIRS))
def test_a_call_goes_on_from_the_hot_restart_file_of_the_call_before(pair, fresh_process,
                                                                     tmp_path):
    objective, x0, more, budget1, budget2, calls1, calls2, cut = PAIRS[pair]
    options = files_of(tmp_path, **more)
    history, stats = tmp_path / "h.txt", tmp_path / "st.txt"
    first = call(objective, x0, dict(options, MAX_BB_EVAL=budget1))
    assert first["calls"] == calls1, first
    assert len(lines_of(history)) == calls1
    if cut:
        for path in (history, stats):
            path.write_text(path.read_text()[:-4])
    kept_history, kept_stats = lines_of(history), lines_of(stats)

    second_options = dict(options, MAX_BB_EVAL=budget2)
    second = (call_in_a_fresh_process if fresh_process else call)(objective, x0, second_options)
    assert second["calls"] == calls2, second
    calls = calls1 + calls2
    assert calls <= budget2

    # The records and counts of both calls, those of the first as they were.
    assert lines_of(history)[:len(kept_history)] == kept_history
    assert lines_of(stats)[:len(kept_stats)] == kept_stats
    assert len(lines_of(history)) == calls
    assert "NB_BB_EVAL %d\n" % calls in (tmp_path / "hot.txt").read_text()
    assert shown_evaluations(tmp_path / "main.txt") == calls
    if cut:
        # The lines added are whole: coordinates and f.
        for line in lines_of(history)[len(kept_history):]:
            assert len(line.split()) == len(x0) + 1, line

    # The answer is the best point of the history, the first evaluated among
    # equals, as an uninterrupted call would answer.
    best = best_of_history(lines_of(history), len(x0))
    if best is None:
        # No point to answer: the call went on, and says that none of the
        # evaluations of both calls gave a usable value.
        assert second["x"] is None, second
        assert second["error"].startswith("QARNO run failed: "), second
    else:
        assert second["error"] is None, second
        assert second["x"] == best
    if pair == "ties":
        alone = tmp_path / "alone"
        alone.mkdir()
        uninterrupted = call(objective, x0, files_of(alone, MAX_BB_EVAL=budget2))
        assert uninterrupted["calls"] == budget2
        assert second["x"] == uninterrupted["x"] == [0.5, 0.5, 0.5]


@pytest.mark.parametrize("fresh_process", [False, True], ids=["same process", "fresh process"])
def test_a_hot_restart_file_of_another_problem_is_refused_with_a_new_cache_file(fresh_process,
                                                                                tmp_path):
    options = files_of(tmp_path, MAX_BB_EVAL=6)
    first = call("sphere", [0, 0, 0], options)
    assert first["calls"] == 6 and first["error"] is None
    names = ("hot.txt", "h.txt", "st.txt", "cache.txt")
    before = {name: (tmp_path / name).read_bytes() for name in names}

    other = dict(options, CACHE_FILE=str(tmp_path / "other.txt"))
    second = (call_in_a_fresh_process if fresh_process else call)("sphere", [0, 0, 0, 0], other)
    assert second["calls"] == 0
    assert second["error"] is not None and (
        "The hot restart file " + str(tmp_path / "hot.txt") + " does not match this problem: "
        in second["error"]), second
    for name in names:
        assert (tmp_path / name).read_bytes() == before[name], name
    assert not (tmp_path / "other.txt").exists()


# (objective, x0, more options, first budget, second budget)
ROUND_TRIPS = {
    # The cache file is read and written without the cache: it keeps the
    # points the next call goes on from.
    "without the cache": ("origin", [3, -2], dict(USE_CACHE="no"), 30, 60),
    "a frame beyond 1e22": ("unbounded", [0, 0], {}, 300, 330),
    "a starting point of 1e22": ("origin", [1e22, 1e22], {}, 20, 40),
    "a threshold of many digits": ("constrained", [2, 2], dict(BB_OUTPUT_TYPE="OBJ PB"), 20, 40),
}


@pytest.mark.parametrize("fresh_process", [False, True], ids=["same process", "fresh process"])
@pytest.mark.parametrize("case", ROUND_TRIPS, ids=list(ROUND_TRIPS))
def test_the_next_call_with_the_same_settings_goes_on_from_the_files_of_a_call(case, fresh_process,
                                                                               tmp_path):
    objective, x0, more, budget1, budget2 = ROUND_TRIPS[case]
    options = files_of(tmp_path, **more)
    first = call(objective, x0, dict(options, MAX_BB_EVAL=budget1))
    assert first["error"] is None and first["calls"] == budget1, first
    hot = (tmp_path / "hot.txt").read_text()
    # The threshold is the h of an infeasible point, to the last digit.
    h_max = [line.split()[1] for line in hot.splitlines() if line.startswith("H_MAX ")]
    assert len(h_max) == 1, hot
    if case == "a threshold of many digits":
        violations = [float(line.split()[-1]) for line in lines_of(tmp_path / "h.txt")]
        assert float(h_max[0]) in [c * c for c in violations if c > 0], hot

    second = (call_in_a_fresh_process if fresh_process else call)(
        objective, x0, dict(options, MAX_BB_EVAL=budget2))
    assert second["error"] is None, second
    assert second["calls"] == budget2 - budget1, second
    assert "NB_BB_EVAL %d\n" % budget2 in (tmp_path / "hot.txt").read_text()
    assert len(lines_of(tmp_path / "h.txt")) == budget2
    # It went on from where the first call ended: nothing worse.
    assert second["f"] <= first["f"], (first, second)
