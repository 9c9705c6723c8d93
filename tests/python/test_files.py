"""The files that minimize is asked to write: a history file is never
truncated by a later call, and a file that cannot be written is reported."""

import fcntl
import warnings

import numpy as np
import pytest

from libpyqarno import minimize
from qarno_support import Recorder, library_message, sphere

X0 = np.array([0.0, 0.0])
TARGET = [0.3, 0.3]


def test_second_call_with_the_same_history_file_is_refused(tmp_path):
    history = tmp_path / "history.txt"
    minimize(sphere(TARGET), X0, None, None, MAX_BB_EVAL=10, HISTORY_FILE=str(history))
    first = history.read_text()
    assert len(first.splitlines()) == 10

    with pytest.raises(RuntimeError) as raised:
        minimize(sphere(TARGET), X0, None, None, MAX_BB_EVAL=5, HISTORY_FILE=str(history))
    assert library_message(raised.value) == (
        "OutputDirectToFile::init: the history file " + str(history)
        + " is already written by an earlier run of this process")
    assert history.read_text() == first

    # A call refused does not free the name, nor does a call on another
    # file.
    with pytest.raises(RuntimeError):
        minimize(sphere(TARGET), X0, None, None, MAX_BB_EVAL=5, HISTORY_FILE=str(history))
    other = tmp_path / "other.txt"
    minimize(sphere(TARGET), X0, None, None, MAX_BB_EVAL=5, HISTORY_FILE=str(other))
    assert len(other.read_text().splitlines()) == 5
    assert history.read_text() == first


@pytest.mark.parametrize("option", ["HISTORY_FILE", "SOLUTION_FILE", "STATS_FILE"])
def test_file_that_cannot_be_written_gives_a_warning_and_the_result(option):
    # /dev/full fails every write, as a full disk does.
    value = "/dev/full BBE OBJ" if option == "STATS_FILE" else "/dev/full"
    with pytest.warns(RuntimeWarning, match="^QARNO could not write the file /dev/full$"):
        f, x = minimize(sphere(TARGET), X0, None, None, MAX_BB_EVAL=20, **{option: value})
    assert f == sphere(TARGET)(x)


def test_history_file_of_any_earlier_call_is_refused(tmp_path):
    # a, then b, then a again (by its name or through a link) would truncate
    # the history of the first call.
    first_file = tmp_path / "a.txt"
    link = tmp_path / "link.txt"
    link.symlink_to(first_file)
    minimize(sphere(TARGET), X0, None, None, MAX_BB_EVAL=10, HISTORY_FILE=str(first_file))
    first = first_file.read_text()
    minimize(sphere(TARGET), X0, None, None, MAX_BB_EVAL=5, HISTORY_FILE=str(tmp_path / "b.txt"))
    for name in (first_file, link):
        fun = Recorder(sphere(TARGET))
        with pytest.raises(RuntimeError) as raised:
            minimize(fun, X0, None, None, MAX_BB_EVAL=5, HISTORY_FILE=str(name))
        assert library_message(raised.value) == (
            "OutputDirectToFile::init: the history file " + str(name)
            + " is already written by an earlier run of this process")
        assert fun.calls == 0
    assert first_file.read_text() == first


def test_output_files_that_are_one_file_are_refused(tmp_path):
    cache = tmp_path / "cache.txt"
    link = tmp_path / "link.txt"
    link.symlink_to(tmp_path / "history.txt")
    cases = [
        ({"CACHE_FILE": str(cache), "HISTORY_FILE": str(cache)},
         "CACHE_FILE " + str(cache) + " and HISTORY_FILE " + str(cache)),
        ({"HISTORY_FILE": str(tmp_path / "history.txt"), "SOLUTION_FILE": str(link)},
         "HISTORY_FILE " + str(tmp_path / "history.txt") + " and SOLUTION_FILE " + str(link)),
    ]
    for options, names in cases:
        fun = Recorder(sphere(TARGET))
        with pytest.raises(RuntimeError) as raised:
            minimize(fun, X0, None, None, MAX_BB_EVAL=5, **options)
        assert library_message(raised.value).startswith(
            "Parameters check: " + names + " are the same file")
        assert fun.calls == 0
    assert not cache.exists()
    assert not (tmp_path / "history.txt").exists()


@pytest.mark.parametrize("option, name, reason", [
    ("CACHE_FILE", "folder", "it is a folder"),
    ("HISTORY_FILE", "folder", "it is a folder"),
    ("CACHE_FILE", "no-such-folder/cache.txt", "the folder {d}/no-such-folder does not exist"),
    ("SOLUTION_FILE", "plain.txt/solution.txt", "{d}/plain.txt is no folder"),
])
def test_output_file_that_cannot_be_written_is_refused_before_any_call(tmp_path, option, name,
                                                                         reason):
    (tmp_path / "folder").mkdir()
    (tmp_path / "plain.txt").write_text("kept\n")
    fun = Recorder(sphere(TARGET))
    path = str(tmp_path / name)
    with pytest.raises(RuntimeError) as raised:
        minimize(fun, X0, None, None, MAX_BB_EVAL=5, **{option: path})
    assert library_message(raised.value) == (
        "The run cannot write " + option + " " + path + ": " + reason.format(d=tmp_path))
    assert fun.calls == 0
    assert (tmp_path / "folder").is_dir()
    assert (tmp_path / "plain.txt").read_text() == "kept\n"


def test_file_warning_turned_into_an_error_ends_the_call():
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        with pytest.raises(RuntimeWarning, match="/dev/full"):
            minimize(sphere(TARGET), X0, None, None, MAX_BB_EVAL=5, HISTORY_FILE="/dev/full")


def test_every_file_written_gives_no_warning(tmp_path):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        minimize(sphere(TARGET), X0, None, None, MAX_BB_EVAL=5,
                 HISTORY_FILE=str(tmp_path / "h.txt"), SOLUTION_FILE=str(tmp_path / "s.txt"))


def test_cache_file_used_by_another_run_is_refused(tmp_path):
    cache = tmp_path / "cache.txt"
    # Another process's run holds the lock file beside the cache file.
    with open(str(cache) + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        with pytest.raises(RuntimeError) as raised:
            minimize(sphere(TARGET), X0, None, None, MAX_BB_EVAL=5, CACHE_FILE=str(cache))
        assert ("The cache file " + str(cache) + " is in use by another run"
                in library_message(raised.value))
        assert not cache.exists()
    # Once that run has ended, the cache file is this call's, and free again
    # after it.
    minimize(sphere(TARGET), X0, None, None, MAX_BB_EVAL=5, CACHE_FILE=str(cache))
    assert len(cache.read_text().splitlines()) == 2 + 5
    assert not (tmp_path / "cache.txt.lock").exists()


def test_cache_file_of_another_problem_is_refused(tmp_path):
    # Read as this problem's, the points would be wrong or unusable, and the
    # call would replace the file with its own points.
    cache = tmp_path / "cache.txt"
    minimize(sphere(TARGET), X0, None, None, MAX_BB_EVAL=10, CACHE_FILE=str(cache))
    first = cache.read_text()
    cases = [
        ({"BB_OUTPUT_TYPE": "OBJ PB"}, X0,
         'its BB_OUTPUT_TYPE is "OBJ", this run\'s is "OBJ PB"'),
        ({}, np.zeros(3), "records have 2 coordinates, this problem has DIMENSION 3"),
    ]
    for options, x0, reason in cases:
        fun = Recorder(sphere(TARGET))
        with pytest.raises(RuntimeError) as raised:
            minimize(fun, x0, None, None, MAX_BB_EVAL=5, CACHE_FILE=str(cache), **options)
        message = library_message(raised.value)
        assert message.startswith("The cache file " + str(cache) + " belongs to another problem: ")
        assert reason in message
        assert message.endswith(". The file is left as it is; give this run another CACHE_FILE.")
        assert fun.calls == 0
        assert cache.read_text() == first


def test_cached_point_outside_the_bounds_is_never_the_result(tmp_path):
    # The cache of a run on a wider box holds better points than any in
    # this one: they stay in the file, and the result lies in the box.
    cache = tmp_path / "cache.txt"
    objective = sphere([-3.0, 0.0])
    minimize(objective, X0, None, None, MAX_BB_EVAL=60, CACHE_FILE=str(cache))
    wider = cache.read_text().splitlines()[2:]
    lb, ub = np.array([-1.0, -5.0]), np.array([5.0, 5.0])
    fun = Recorder(objective)
    f, x = minimize(fun, X0, lb, ub, MAX_BB_EVAL=30, CACHE_FILE=str(cache))
    assert np.all(lb <= x) and np.all(x <= ub)
    assert f == objective(x)
    assert all(np.all(lb <= p) and np.all(p <= ub) for p in fun.points)
    assert set(wider) <= set(cache.read_text().splitlines())


def test_cached_point_off_the_fixed_variable_is_never_the_result(tmp_path):
    # The cache of a run with both variables free holds better points than
    # any with x[1] fixed to 0.
    cache = tmp_path / "cache.txt"
    objective = sphere([0.3, 0.3])
    minimize(objective, X0, None, None, MAX_BB_EVAL=40, CACHE_FILE=str(cache))
    fun = Recorder(objective)
    f, x = minimize(fun, X0, None, None, MAX_BB_EVAL=20, CACHE_FILE=str(cache),
                    FIXED_VARIABLE="( - 0 )")
    assert x[1] == 0.0
    assert f == objective(x)
