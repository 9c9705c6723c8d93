"""The files that minimize is asked to write: a history file is never
truncated by a later call, a file is written by one run at a time, and a file
that cannot be written is reported."""

import fcntl
import os
import re
import resource
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import textwrap
import time
import warnings

import numpy as np
import pytest

from libpyqarno import minimize
from qarno_support import Recorder, library_message, qarno_program, sphere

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


@pytest.mark.parametrize("block", ["1", "3"])
def test_every_call_of_fun_has_its_history_line_in_the_order_of_the_calls(tmp_path, block):
    # A call that raises fails its point, which has its line all the same,
    # also when no other point of its block succeeded.
    history = tmp_path / "history.txt"
    objective = Recorder(sphere([1.0, 2.0]))

    def f(x):
        if x[1] > 1.5:
            objective.points.append(np.array(x, copy=True))
            raise ValueError("no value here")
        return objective(x)

    minimize(f, X0, None, None, MAX_BB_EVAL=60, BB_MAX_BLOCK_SIZE=block,
             HISTORY_FILE=str(history))
    assert objective.calls == 60
    lines = history.read_text().splitlines()
    assert [tuple(float(w) for w in line.split()[:2]) for line in lines] == objective.sequence()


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


LONG_NAME = "x" * 300 + ".txt"
TOO_LONG = "a name in it has 304 bytes, more than the 255 that a file name may have"
IN_PROC = "it is a file of /proc, which keeps nothing written to it"


@pytest.mark.parametrize("option, name, reason", [
    ("CACHE_FILE", "folder", "it is a folder"),
    ("HISTORY_FILE", "folder", "it is a folder"),
    ("CACHE_FILE", "no-such-folder/cache.txt", "the folder {d}/no-such-folder does not exist"),
    ("SOLUTION_FILE", "plain.txt/solution.txt", "{d}/plain.txt is no folder"),
    ("HISTORY_FILE", "socket", "it is a socket, which cannot be opened as a file"),
    ("HISTORY_FILE", LONG_NAME, TOO_LONG),
    ("STATS_FILE", LONG_NAME, TOO_LONG),
    ("SOLUTION_FILE", LONG_NAME, TOO_LONG),
    ("HISTORY_FILE", "loop1", "its symbolic links lead round in a loop"),
    ("CACHE_FILE", "loop1", "its symbolic links lead round in a loop"),
    ("HISTORY_FILE", "version", IN_PROC),
    ("SOLUTION_FILE", "version", IN_PROC),
], ids=lambda value: value if len(value) <= 80 else value[:12] + "...")
def test_output_file_that_cannot_be_written_is_refused_before_any_call(tmp_path, option, name,
                                                                         reason):
    (tmp_path / "folder").mkdir()
    (tmp_path / "plain.txt").write_text("kept\n")
    with socket.socket(socket.AF_UNIX) as server:
        server.bind(str(tmp_path / "socket"))
    (tmp_path / "loop1").symlink_to("loop2")
    (tmp_path / "loop2").symlink_to("loop1")
    (tmp_path / "version").symlink_to("/proc/version")
    fun = Recorder(sphere(TARGET))
    path = str(tmp_path / name)
    value = path + " BBE OBJ" if option == "STATS_FILE" else path
    with pytest.raises(RuntimeError) as raised:
        minimize(fun, X0, None, None, MAX_BB_EVAL=5, **{option: value})
    assert library_message(raised.value) == (
        "The run cannot write " + option + " " + path + ": " + reason.format(d=tmp_path))
    assert fun.calls == 0
    assert (tmp_path / "folder").is_dir()
    assert (tmp_path / "plain.txt").read_text() == "kept\n"
    assert (tmp_path / "socket").is_socket()
    assert (tmp_path / "loop1").is_symlink()


SYSTEM_NAME = "qarno-test-output.txt"


@pytest.mark.parametrize("option, folder", [
    ("HISTORY_FILE", "/sys"),
    ("SOLUTION_FILE", "/sys/kernel"),
    ("STATS_FILE", "/proc"),
    ("SOLUTION_FILE", "/proc"),
    ("MAIN_STATS_FILE", "/sys"),
    ("CACHE_FILE", "/sys"),
    ("HOT_RESTART_FILE", "/proc"),
])
def test_new_file_where_no_file_can_be_made_is_refused_before_any_call(tmp_path, option, folder):
    # A folder of /proc or /sys takes no new file, though root may write it
    # by its permissions: the file is refused before the first call of fun,
    # as the README's RuntimeError says, not warned about after the budget
    # is paid. The name does not exist: no file of the kernel is written.
    if not os.path.isdir(folder):
        pytest.skip(folder + " is not mounted here")
    path = folder + "/" + SYSTEM_NAME
    assert not os.path.lexists(path)
    value = path + " BBE OBJ" if option == "STATS_FILE" else path
    options = {option: value}
    if option == "HOT_RESTART_FILE":
        options.update(HOT_RESTART_WRITE_FILES="yes", CACHE_FILE=str(tmp_path / "cache.txt"))
    fun = Recorder(sphere(TARGET))
    with pytest.raises(RuntimeError) as raised:
        minimize(fun, X0, None, None, MAX_BB_EVAL=20, **options)
    # Root may write the folder by its permissions; another user may not.
    reason = ("no file can be made in the folder " + folder if os.access(folder, os.W_OK)
              else "the folder " + folder + " may not be written")
    assert library_message(raised.value) == (
        "The run cannot write " + option + " " + path + ": " + reason)
    assert fun.calls == 0
    # Nothing is left there: neither the file, its lock file, nor a file that
    # the check made beside it.
    assert [entry for entry in os.listdir(folder) if entry.startswith(SYSTEM_NAME)] == []
    assert list(tmp_path.iterdir()) == []


def _as_nobody(work):
    """What `work()` returns (a text) when it runs in a child process as the
    user nobody, or None where this process may not become nobody (not root)."""
    if os.geteuid() != 0:
        return None
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(read_end)
            os.setgroups([])
            os.setgid(65534)
            os.setuid(65534)
            text = work()
        except BaseException as error:  # the parent says what went wrong
            text = "raised " + repr(error)
        os.write(write_end, text.encode())
        os._exit(0)
    os.close(write_end)
    try:
        # To the end of what the child wrote (a long text may take more than
        # one read), within a generous bound that only a hang reaches.
        deadline = time.monotonic() + 300
        said = []
        while True:
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(read_end, 1 << 16) if ready else b""
            if not chunk:
                break
            said.append(chunk)
        answer = b"".join(said).decode() if ready else "no answer"
    finally:
        os.close(read_end)
        if os.waitpid(pid, os.WNOHANG) == (0, 0):
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
    return answer


@pytest.mark.parametrize("option", ["CACHE_FILE", "HOT_RESTART_FILE"])
def test_another_users_file_in_a_sticky_folder_is_refused_before_any_call(option):
    # In a sticky folder such as /tmp, only the owner of a file may unlink
    # it, and so replace it by a rename: root's cache or hot-restart file of
    # mode 666 could be written there by the user nobody, never replaced.
    # A folder that nobody may reach, as pytest's own is not.
    top = tempfile.mkdtemp(prefix="qarno-sticky-")
    try:
        os.chmod(top, 0o755)
        folder = os.path.join(top, "sticky")
        os.mkdir(folder)
        os.chmod(folder, 0o1777)
        theirs = os.path.join(folder, "theirs.txt")
        text = "CACHE_HITS 0\nBB_OUTPUT_TYPE OBJ\n"
        with open(theirs, "w") as out:
            out.write(text)
        os.chmod(theirs, 0o666)
        options = {"CACHE_FILE": os.path.join(folder, "mine.txt")}
        if option == "HOT_RESTART_FILE":
            options["HOT_RESTART_WRITE_FILES"] = "yes"
        options[option] = theirs

        def run():
            fun = Recorder(sphere(TARGET))
            try:
                minimize(fun, X0, None, None, MAX_BB_EVAL=5, **options)
                said = "no error"
            except RuntimeError as error:
                said = library_message(error)
            return said + "\n" + str(fun.calls)

        answer = _as_nobody(run)
        if answer is None:
            pytest.skip("needs root, to run the call as the user nobody")
        assert answer.splitlines() == [
            "The run cannot write " + option + " " + theirs + ": it is another user's file in "
            "the sticky folder " + folder + ", where only its owner may replace it", "0"]
        with open(theirs) as kept:
            assert kept.read() == text
        assert not os.path.exists(theirs + ".lock")
    finally:
        shutil.rmtree(top)


def test_a_call_that_fails_warns_of_the_files_it_could_not_write_first(tmp_path):
    # The run's error (here no feasible point) reaches the caller; the files
    # it could not write are said before it, as for a call that returns.
    def infeasible(x):
        return float(x @ x), 1.0

    with pytest.warns(RuntimeWarning, match="^QARNO could not write the file /dev/full$"):
        with pytest.raises(RuntimeError, match="no feasible point"):
            minimize(infeasible, X0, None, None, MAX_BB_EVAL=5, BB_OUTPUT_TYPE="OBJ EB",
                     HISTORY_FILE="/dev/full")
    # A warning turned into an error gives way to the run's own.
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        with pytest.raises(RuntimeError, match="no feasible point"):
            minimize(infeasible, X0, None, None, MAX_BB_EVAL=5, BB_OUTPUT_TYPE="OBJ EB",
                     HISTORY_FILE="/dev/full")


def test_file_warning_turned_into_an_error_ends_the_call():
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        with pytest.raises(RuntimeWarning, match="/dev/full"):
            minimize(sphere(TARGET), X0, None, None, MAX_BB_EVAL=5, HISTORY_FILE="/dev/full")


# A child whose standard output (file descriptor 1, where the library
# writes its display) fails every write; it says on standard error what each
# call warned, then calls again with file descriptor 1 on a file.
DISPLAY_LOST_CHILD = textwrap.dedent("""\
    import os, sys, warnings
    import numpy as np
    from libpyqarno import minimize

    folder = sys.argv[1]
    def f(x):
        return float((x[0] - 1) ** 2 + (x[1] - 2) ** 2)
    for call, degree in (("lost", "3"), ("written", "2")):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            minimize(f, np.array([0.0, 0.0]), None, None, MAX_BB_EVAL=30, DISPLAY_DEGREE=degree,
                     HISTORY_FILE=folder + "/h." + call + ".txt",
                     CACHE_FILE=folder + "/c." + call + ".txt", ADD_SEED_TO_FILE_NAMES="no")
        print(call, "|", [str(w.message) for w in caught], file=sys.stderr, flush=True)
        if call == "lost":
            os.dup2(os.open(folder + "/out.txt", os.O_WRONLY | os.O_CREAT, 0o600), 1)
    """)

DISPLAY_LOST = [
    # (case, the standard output, the limit of the file size)
    ("a full device", "/dev/full", None),
    # Some 50 KB of display; the history and cache files fit.
    ("beyond the file-size limit", "display.txt", 16384),
]


@pytest.mark.parametrize("case, output, size_limit", DISPLAY_LOST,
                         ids=[c[0] for c in DISPLAY_LOST])
def test_a_display_that_cannot_be_written_gives_a_warning_and_the_result(tmp_path, case,
                                                                         output, size_limit):
    # The library writes to the C++ standard output, file descriptor 1: its
    # failure is a RuntimeWarning as for a file not written, the files are
    # whole, and the next call writes its display again.
    def limit_file_size():
        if size_limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (size_limit, size_limit))

    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    with open(output if output.startswith("/") else tmp_path / output, "w") as out:
        result = subprocess.run([sys.executable, "-c", DISPLAY_LOST_CHILD, str(tmp_path)],
                                stdout=out, stderr=subprocess.PIPE, text=True, env=env,
                                timeout=120, preexec_fn=limit_file_size)
    assert result.returncode == 0, result.stderr
    said = [line for line in result.stderr.splitlines() if " | " in line]
    assert said == [
        "lost | ['QARNO could not write its display to standard output (file descriptor 1): "
        "the display is incomplete']",
        "written | []"], result.stderr
    for call in ("lost", "written"):
        assert len(_lines(tmp_path / ("h." + call + ".txt"))) == 30
        assert (tmp_path / ("c." + call + ".txt")).read_text().count(" EVAL_OK ") == 30
    assert "BBE" in (tmp_path / "out.txt").read_text()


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


VALUES = [1e-24, 1e-14, 1.2345678901234567e-14, 0.1, -5e-301, 1.0000000000000002, 123456.789,
          2.5e300, 1e-4, 3e-4, 9.999999999999999e-05, 1e16, 9999999999999998.0, 2.0**53, 2.0**63,
          1e20, 1e21, 5e-324]
# Doubles of every magnitude, integral ones among them, drawn once.
_RANDOM = np.random.default_rng(11)
VALUES += [float(v) for v in _RANDOM.choice([-1.0, 1.0], 24) * 10.0 ** _RANDOM.uniform(-30, 30, 24)]
VALUES += [float(v) for v in np.round(10.0 ** _RANDOM.uniform(0, 22, 12))]


def _as_repr(value):
    """The text of every number of the files: Python's repr, without the
    ".0" of an integral value."""
    text = repr(float(value))
    return text[:-2] if text.endswith(".0") else text


def test_files_write_each_number_as_python_repr_writes_it(tmp_path):
    # The objective gives values of every magnitude at grid points such as
    # 1.0000002, which a double holds as 1.0000001999999998947.
    values = iter(VALUES)
    objective = Recorder(lambda x: next(values))
    history, solution, stats = (tmp_path / name for name in ("h.txt", "s.txt", "st.txt"))
    minimize(objective, np.array([1.0000002, 0.3]), None, None, MAX_BB_EVAL=len(VALUES),
             DISPLAY_ALL_EVAL="yes", HISTORY_FILE=str(history), SOLUTION_FILE=str(solution),
             STATS_FILE=f"{stats} BBE OBJ SOL")

    lines = history.read_text().splitlines()
    assert len(lines) == len(VALUES)
    for line, point, value in zip(lines, objective.points, VALUES):
        assert line.split() == [_as_repr(v) for v in list(point) + [value]]

    best = VALUES.index(min(VALUES))
    assert solution.read_text().split() == [
        _as_repr(v) for v in list(objective.points[best]) + [VALUES[best]]]

    lines = stats.read_text().splitlines()
    assert len(lines) == len(VALUES)
    for line, point, value in zip(lines, objective.points, VALUES):
        assert line.split()[1:] == [_as_repr(v) for v in [value] + list(point)]


def test_files_write_an_integral_value_in_digits(tmp_path):
    # A script that reads these files with int() takes "1000000", never
    # "1e+06": the coordinates and the values fun returned alike. Every
    # other value keeps its shortest text.
    objective = Recorder(lambda x: float(round(abs(x[0] - 2.3e6))) + x[1])
    history, solution = tmp_path / "h.txt", tmp_path / "s.txt"
    minimize(objective, np.array([1e6, 0.5]), np.array([0.0, 0.0]), np.array([3e6, 1.0]),
             MAX_BB_EVAL=12, HISTORY_FILE=str(history), SOLUTION_FILE=str(solution))

    lines = history.read_text().splitlines()
    assert len(lines) == 12
    integral = 0
    for line, point in zip(lines, objective.points):
        words = line.split()
        assert len(words) == 3, line
        for word, value in zip(words, list(point) + [objective.function(point)]):
            assert word == _as_repr(value), line
            if value.is_integer():
                integral += 1
                assert re.fullmatch(r"-?[0-9]+", word), line
    assert integral > 12
    assert solution.read_text().splitlines()[0] in lines


@pytest.mark.parametrize("files", ["history", "statistics"])
def test_files_write_each_form_as_python_repr_places_it(tmp_path, files):
    # Before: "3e-04", which bc cannot read; "9223372036854776000", an
    # integer that 2^63 is not; and an objective of 1e20 as
    # "100000000000000000000", which pandas reads as a text. Now 0.0003 in
    # fixed notation, an integral value below 1e16 in its digits, one above
    # and 1e20 in exponent notation.
    objective = Recorder(lambda x: 1e20)
    name = tmp_path / "f.txt"
    option = {"history": {"HISTORY_FILE": str(name)},
              "statistics": {"STATS_FILE": f"{name} OBJ SOL"}}[files]
    x0 = np.array([0.0003, 1e6, 2.0**53, 2.0**63])
    minimize(objective, x0, np.zeros(4), np.array([0.01, 3e6, 1e16, 1e19]), MAX_BB_EVAL=4,
             **option)

    words = name.read_text().splitlines()[0].split()
    coordinates = ["0.0003", "1000000", "9007199254740992", "9.223372036854776e+18"]
    assert words == (coordinates + ["1e+20"] if files == "history" else ["1e+20"] + coordinates)
    assert list(objective.points[0]) == list(x0)


DATA = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "data")

# The files of 12 evaluations of an earlier build of qarno on x in [0, 1], n
# in [0, 3 unit], from ( 0.5 unit ): "1e+06" in the older ones,
# "100000000000000000000" in those of the build before this form; each
# written back in today's form of n.
EARLIER_FILES = {
    "exponent form": ("integers-in-exponent-form", 1e6, "( 0.5 1e+06 )", r"[0-9]+", "e+0"),
    "digits up to 1e21": ("integers-in-digits", 1e20, "( 0.5 100000000000000000000 )",
                          r"[0-9](\.[0-9]+)?e\+[0-9]+", "00000000000000000"),
}


@pytest.mark.parametrize("hot", [True, False], ids=["hot-restart", "cache"])
@pytest.mark.parametrize("earlier", EARLIER_FILES, ids=list(EARLIER_FILES))
def test_files_of_earlier_versions_go_on(tmp_path, earlier, hot):
    folder, unit, first, form, gone = EARLIER_FILES[earlier]
    names = ["cache.txt", "hotrestart.txt"] if hot else ["cache.txt"]
    for name in names:
        shutil.copy(os.path.join(DATA, folder, name), tmp_path / name)
    cache, hot_restart = tmp_path / "cache.txt", tmp_path / "hotrestart.txt"
    before = cache.read_text().splitlines()[2:]
    assert before[0].startswith(first)
    cached = [[float(w) for w in line.split()[1:3]] for line in before]
    objective = Recorder(lambda x: (x[0] - 1) ** 2 + (x[1] / unit - 2.2) ** 2)
    minimize(objective, np.array([0.5, unit]), np.zeros(2), np.array([1.0, 3 * unit]),
             MAX_BB_EVAL=24, CACHE_FILE=str(cache), HOT_RESTART_FILE=str(hot_restart),
             HOT_RESTART_READ_FILES="yes", HOT_RESTART_WRITE_FILES="yes")

    # None evaluated again; after a hot restart the budget counts the 12.
    assert 0 < objective.calls <= (12 if hot else 24)
    assert not [list(p) for p in objective.points if list(p) in cached]
    after = cache.read_text().splitlines()[2:]
    assert len(after) == 12 + objective.calls
    for line in after:
        assert re.fullmatch(form, line.split()[2]), line
    assert gone not in cache.read_text() and gone not in hot_restart.read_text()


def test_the_time_a_run_reports_is_the_whole_seconds_it_lasted(tmp_path):
    # The TIME column of the statistics file and "Total real time (s)" of
    # the main statistics file count the whole seconds since the run
    # started: never more than the call lasted, so that a run of less than
    # a second reports 0 s.
    stats, main = tmp_path / "stats.txt", tmp_path / "main.txt"
    started = time.monotonic()
    minimize(sphere([0.3, 0.3]), np.zeros(2), None, None, MAX_BB_EVAL=20,
             DISPLAY_ALL_EVAL="yes", STATS_FILE=f"{stats} BBE TIME", MAIN_STATS_FILE=str(main))
    lasted = int(time.monotonic() - started)

    times = [int(line.split()[1]) for line in stats.read_text().splitlines()]
    assert len(times) == 20 and max(times) <= lasted, (times, lasted)
    rows = {line.rpartition(":")[0].strip(): line.rpartition(":")[2].strip()
            for line in main.read_text().splitlines() if line.strip()}
    assert 0 <= int(rows["Total real time (s)"]) <= lasted, (rows, lasted)


def test_infinite_h_max_is_inf_on_screen_and_in_the_statistics_file(tmp_path, capfd):
    # g06 at (50, 50): f = 91000, h = 15040357.6761, far from feasible.
    def g06(x):
        return ((x[0] - 10.0) ** 3 + (x[1] - 20.0) ** 3,
                100.0 - (x[0] - 5.0) ** 2 - (x[1] - 5.0) ** 2,
                (x[0] - 6.0) ** 2 + (x[1] - 5.0) ** 2 - 82.81)

    stats = tmp_path / "stats.txt"
    with pytest.raises(RuntimeError):
        minimize(g06, np.array([50.0, 50.0]), None, None, BB_OUTPUT_TYPE="OBJ PB PB",
                 MAX_BB_EVAL=1, DISPLAY_DEGREE="2", DISPLAY_STATS="BBE H_MAX CONS_H OBJ",
                 STATS_FILE=f"{stats} BBE H_MAX CONS_H OBJ")
    out = capfd.readouterr().out.splitlines()
    shown = out[out.index("BBE H_MAX CONS_H OBJ") + 1]
    assert shown.split()[:2] == ["1", "inf"], shown
    assert stats.read_text() == "1 inf 15040357.6761 91000\n"


@pytest.mark.parametrize("block", ["1", "4"])
def test_a_failed_call_gets_no_statistics_line_nor_its_value_on_the_display(tmp_path, capfd,
                                                                              block):
    # Every third call returns f less 1000 with a constraint that is no
    # number: the call fails, whatever its f. It gets no statistics line,
    # infeasible and unsuccessful points included, and the display of every
    # call shows it without a value; its history line keeps what it returned.
    calls = []

    def f(x):
        calls.append(float(x[0] + x[1]))
        if len(calls) % 3 == 0:
            return (calls[-1] - 1000.0, float("nan"))
        return (calls[-1], -1.0)

    stats = tmp_path / "stats.txt"
    history = tmp_path / "history.txt"
    minimize(f, np.array([0.5, 0.5]), np.array([-1.0, -1.0]), np.array([1.0, 1.0]),
             BB_OUTPUT_TYPE="OBJ PB", MAX_BB_EVAL=24, BB_MAX_BLOCK_SIZE=block,
             DISPLAY_DEGREE="2", DISPLAY_ALL_EVAL="yes", DISPLAY_INFEASIBLE="yes",
             DISPLAY_UNSUCCESSFUL="yes", DISPLAY_STATS="BBE OBJ",
             STATS_FILE=f"{stats} BBE OBJ", HISTORY_FILE=str(history),
             ADD_SEED_TO_FILE_NAMES="no")
    returned = [float(line.split()[2]) for line in history.read_text().splitlines()]
    assert len(returned) == 24
    assert sum(value < -900 for value in returned) == 8
    assert sorted(float(line.split()[1]) for line in stats.read_text().splitlines()) == sorted(
        value for value in returned if value > -900)
    out = capfd.readouterr().out.splitlines()
    shown = [line.split() for line in out[out.index("BBE OBJ") + 1:]
             if line.split() and line.split()[0].isdigit()]
    assert len(shown) == 24
    assert sum(words[1] == "-" for words in shown) == 8
    assert all(words[1] == "-" or float(words[1]) > -900 for words in shown)


# The columns of a statistics line that have one field per variable.
PER_VARIABLE = {"FRAME_SIZE", "DELTA_F", "POLL_SIZE", "DELTA_P", "MESH_SIZE", "DELTA_M",
                "MESH_INDEX", "SOL"}
FRAME_COLUMNS = {"FRAME_SIZE", "DELTA_F", "POLL_SIZE", "DELTA_P"}
MESH_COLUMNS = {"MESH_SIZE", "DELTA_M"}
EVERY_COLUMN = "BBE OBJ FRAME_SIZE MESH_SIZE MESH_INDEX SOL"

STATS_TABLES = [
    # (case, options, columns, the sizes of a mesh on the lines: "all" (MADS
    # knows them from its starting point on), "first" (the second variable
    # is fixed), "sub-problems" (those of the variables of the line's
    # sub-problem), "none")
    ("MADS", {}, "BBE OBJ FRAME_SIZE MESH_SIZE MESH_INDEX", "all"),
    ("MADS, synonyms", {}, "DELTA_F BBE DELTA_M SOL OBJ", "all"),
    ("MADS, point first", {}, "SOL POLL_SIZE MESH_INDEX DELTA_P OBJ BBE", "all"),
    ("MADS, a fixed variable", {"FIXED_VARIABLE": "1"}, EVERY_COLUMN, "first"),
    ("phase one", {"BB_OUTPUT_TYPE": "OBJ EB"}, EVERY_COLUMN, "all"),
    ("SSD-MADS", {"SSD_MADS_OPTIMIZATION": "yes", "SSD_MADS_NB_VAR_IN_SUBPROBLEM": "1"},
     EVERY_COLUMN, "sub-problems"),
    ("Latin hypercube", {"LH_EVAL": "6"}, EVERY_COLUMN, "none"),
    ("Nelder-Mead", {"NM_OPTIMIZATION": "yes"}, EVERY_COLUMN, "none"),
]


def _stats_table_run(front_end, folder, options, columns, capfd):
    """A run of 12 evaluations of 2 variables from ( 3.5 0 ): f = (x - 1)^2 +
    (y + 2)^2, with the constraint 1 - y <= 0 for "OBJ EB" (its starting
    point is infeasible); the statistics and history files it wrote, and
    what it showed, the statistics lines with the same columns."""
    stats, history = folder / "st.txt", folder / "h.txt"
    files = {"STATS_FILE": f"{stats} {columns}", "HISTORY_FILE": str(history),
             "ADD_SEED_TO_FILE_NAMES": "no", "DISPLAY_INFEASIBLE": "yes",
             "DISPLAY_UNSUCCESSFUL": "yes", "DISPLAY_DEGREE": "2", "DISPLAY_STATS": columns}
    constrained = options.get("BB_OUTPUT_TYPE") == "OBJ EB"
    if front_end == "minimize":
        def f(x):
            value = float((x[0] - 1.0) ** 2 + (x[1] + 2.0) ** 2)
            return (value, float(1.0 - x[1])) if constrained else value
        try:
            minimize(f, np.array([3.5, 0.0]), np.array([-10.0, -10.0]), np.array([10.0, 10.0]),
                     MAX_BB_EVAL=12, **files, **options)
        except RuntimeError as error:
            # A phase one that found no feasible point in the budget.
            assert "no feasible point" in str(error)
        shown = capfd.readouterr().out
    else:
        program = qarno_program()
        if program is None:
            pytest.skip("no qarno program")
        bb = folder / "bb.sh"
        bb.write_text("#!/bin/sh\nawk '{ print ($1 - 1) ^ 2 + ($2 + 2) ^ 2%s }' \"$1\"\n"
                      % (", 1 - $2" if constrained else ""))
        bb.chmod(0o755)
        lines = ["DIMENSION 2", "X0 ( 3.5 0 )", "LOWER_BOUND * -10", "UPPER_BOUND * 10",
                 f"BB_EXE {bb}", "MAX_BB_EVAL 12"]
        lines += [f"{key} {value}" for key, value in
                  {"BB_OUTPUT_TYPE": "OBJ", **files, **options}.items()]
        (folder / "param.txt").write_text("\n".join(lines) + "\n")
        run = subprocess.run([program, "param.txt"], cwd=folder, capture_output=True, text=True,
                             timeout=600)
        assert run.returncode == 0 or (
            run.returncode == 1 and "no feasible point" in run.stderr), run.stderr
        shown = run.stdout
    return stats, history, shown


@pytest.mark.parametrize("front_end", ["minimize", "qarno"])
@pytest.mark.parametrize("case, options, columns, sized", STATS_TABLES,
                         ids=[c[0] for c in STATS_TABLES])
def test_the_statistics_file_is_a_table_whose_columns_hold_what_they_name(
        tmp_path, capfd, front_end, case, options, columns, sized):
    # Before, the line of the starting point had no field for the sizes of
    # the mesh ("1 15.25   - -" where the later lines wrote "2 11.25 1 1 1 1
    # - -"), nor had a line of a Latin hypercube or Nelder-Mead point, and a
    # sub-problem's sizes had a field per free variable only: numpy and
    # pandas refused the file, and read by its columns the objective of the
    # starting point stood in the FRAME_SIZE column.
    stats, history, shown = _stats_table_run(front_end, tmp_path, options, columns, capfd)
    names = columns.split()
    fields = sum(2 if name in PER_VARIABLE else 1 for name in names)
    table = np.genfromtxt(stats, missing_values="-", filling_values=np.nan, ndmin=2)
    assert table.shape[1] == fields, stats.read_text()
    assert table.shape[0] >= 6, stats.read_text()
    # The display's lines have the same fields, then the comment of the
    # algorithm ("(Phase One)") and the mark of a success.
    lines = shown.splitlines()
    lines = [line.split() for line in lines[lines.index(columns) + 1:]]
    lines = [words for words in lines if words and re.fullmatch(r"-?[.0-9]+", words[0])]
    assert len(lines) == table.shape[0], shown
    for words in lines:
        assert all(re.fullmatch(r"-|[-+.0-9e]+", word) for word in words[:fields]), words
        assert re.fullmatch(r"(\(.*\) ?)?\*?", " ".join(words[fields:])), words

    column, at = {}, 0
    for name in names:
        width = 2 if name in PER_VARIABLE else 1
        column[name] = table[:, at:at + width] if width == 2 else table[:, at]
        at += width

    evaluations = [[float(word) for word in line.split()]
                   for line in history.read_text().splitlines()]
    bbe = column["BBE"].astype(int)
    assert list(bbe) == sorted(set(bbe)) and bbe[0] == 1, bbe
    evaluated = np.array([evaluations[k - 1] for k in bbe])
    assert np.array_equal(column["OBJ"], evaluated[:, 2])
    if "SOL" in column:
        assert np.array_equal(column["SOL"], evaluated[:, :2])
    if "MESH_INDEX" in column:
        assert np.isnan(column["MESH_INDEX"]).all()

    # The sizes of the mesh of the point, the one the run starts from for
    # the starting point; "-" for a fixed variable, which has none, and for
    # a point evaluated outside a mesh.
    for name in column.keys() & (FRAME_COLUMNS | MESH_COLUMNS):
        sizes = column[name]
        known = ~np.isnan(sizes)
        assert (sizes[known] > 0).all() and np.isfinite(sizes[known]).all(), (name, sizes)
        expected = {"all": np.ones_like(known), "first": np.array([[True, False]] * len(known)),
                    "none": np.zeros_like(known)}.get(sized)
        if expected is None:
            # A variable of its sub-problem at least, and a sub-problem of
            # one variable on some line.
            assert known.any(axis=1).all() and not known.all(), (name, sizes)
        else:
            assert np.array_equal(known, expected), (name, sizes)
    frames = [column[name] for name in column.keys() & FRAME_COLUMNS]
    meshes = [column[name] for name in column.keys() & MESH_COLUMNS]
    if frames and meshes:
        assert np.array_equal(np.isnan(meshes[0]), np.isnan(frames[0]))
        assert not (meshes[0] > frames[0]).any()


FILE_NAMES = [
    # (case, options, the file written in the current folder)
    ("history file, seed 0", {"HISTORY_FILE": "h.txt"}, "h.0.txt"),
    ("another seed", {"HISTORY_FILE": "h.txt", "SEED": 7}, "h.7.txt"),
    ("no seed asked", {"HISTORY_FILE": "h.txt", "ADD_SEED_TO_FILE_NAMES": "no"}, "h.txt"),
    ("solution file", {"SOLUTION_FILE": "s.txt"}, "s.0.txt"),
    ("statistics file", {"STATS_FILE": "st.txt BBE OBJ"}, "st.0.txt"),
    ("main statistics file", {"MAIN_STATS_FILE": "m.txt"}, "m.0.txt"),
    ("cache file: no seed", {"CACHE_FILE": "c.txt"}, "c.txt"),
    # A quoted name holds its blank, in every file name.
    ("history file, a quoted name", {"HISTORY_FILE": '"h c.txt"'}, "h c.0.txt"),
    ("solution file, a quoted name", {"SOLUTION_FILE": "'s c.txt'"}, "s c.0.txt"),
    ("statistics file, a quoted name", {"STATS_FILE": '"st c.txt" BBE OBJ'}, "st c.0.txt"),
]


@pytest.mark.parametrize("front_end", ["minimize", "qarno"])
@pytest.mark.parametrize("columns", ["BBE OBJ", "OBJ BBE SOL", ""])
def test_a_quoted_statistics_file_name_holds_its_blank(tmp_path, monkeypatch, front_end,
                                                       columns):
    # STATS_FILE "st c.txt" BBE OBJ wrote the file "st.0" (st, the seed
    # added), each line led by "c.txt", and no file of the name given: the
    # quoted name is one name, as for HISTORY_FILE, and the words after it
    # its columns (BBE OBJ when none is given).
    value = ('"st c.txt" ' + columns).strip()
    names = (columns or "BBE OBJ").split()
    if front_end == "minimize":
        monkeypatch.chdir(tmp_path)
        minimize(sphere(TARGET), X0, None, None, MAX_BB_EVAL=8, STATS_FILE=value)
    else:
        program = qarno_program()
        if program is None:
            pytest.skip("no qarno program")
        bb = tmp_path / "bb.sh"
        bb.write_text("#!/bin/sh\nawk '{ print ($1 - 0.3) ^ 2 + ($2 - 0.3) ^ 2 }' \"$1\"\n")
        bb.chmod(0o755)
        (tmp_path / "param.txt").write_text(
            "DIMENSION 2\nX0 ( 0 0 )\nBB_EXE bb.sh\nBB_OUTPUT_TYPE OBJ\nMAX_BB_EVAL 8\n"
            "STATS_FILE " + value + "\n")
        run = subprocess.run([program, "param.txt"], cwd=tmp_path, capture_output=True,
                             text=True, timeout=600)
        assert run.returncode == 0, run.stderr
    written = sorted(p.name for p in tmp_path.iterdir() if p.suffix == ".txt")
    assert "st c.0.txt" in written, written
    assert not any(name.startswith("st.") for name in written), written
    lines = [line.split() for line in (tmp_path / "st c.0.txt").read_text().splitlines()]
    fields = sum(2 if name == "SOL" else 1 for name in names)
    assert lines and all(len(words) == fields for words in lines), lines
    at = sum(2 if name == "SOL" else 1 for name in names[:names.index("BBE")])
    bbe = [int(words[at]) for words in lines]
    assert bbe[0] == 1 and bbe == sorted(bbe), lines


@pytest.mark.parametrize("case, options, written", FILE_NAMES, ids=[c[0] for c in FILE_NAMES])
def test_relative_file_names_get_the_seed_as_the_readme_says(tmp_path, monkeypatch, case,
                                                             options, written):
    monkeypatch.chdir(tmp_path)
    minimize(sphere(TARGET), X0, None, None, MAX_BB_EVAL=5, **options)
    assert sorted(p.name for p in tmp_path.iterdir()) == [written]


# The files a run writes besides its cache file, as a run in the folder names
# them (relative, the seed added), and the file written for each.
HELD_FILES = [
    ("HISTORY_FILE", "h.txt", "h.0.txt"),
    ("STATS_FILE", "s.txt BBE SOL OBJ", "s.0.txt"),
    ("SOLUTION_FILE", "sol.txt", "sol.0.txt"),
    ("MAIN_STATS_FILE", "m.txt", "m.0.txt"),
]

# A run of minimize in a process of its own, in the folder of its first
# argument, with the options given as "KEY=value" arguments after it. Its
# objective logs every call in the file named by the second argument; with
# "wait" as third argument, its first call says "holding" on standard output
# and waits for a line on standard input. It prints "returned" or
# "refused: " and the error.
RUN_IN_CHILD = textwrap.dedent("""\
    import os, sys
    import numpy as np
    from libpyqarno import minimize
    os.chdir(sys.argv[1])
    log = open(sys.argv[2], "a")
    wait = sys.argv[3] == "wait"
    options = dict(arg.split("=", 1) for arg in sys.argv[4:])
    def f(x):
        global wait
        log.write("call\\n")
        log.flush()
        if wait:
            wait = False
            print("holding", flush=True)
            sys.stdin.readline()
        return float(x @ x)
    try:
        minimize(f, np.array([1.0, 1.0]), np.array([-5.0, -5.0]), np.array([5.0, 5.0]),
                 MAX_BB_EVAL=30, **options)
        print("returned", flush=True)
    except RuntimeError as error:
        print("refused:", error, flush=True)
""")


def _child(folder, log, wait, options):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    args = [sys.executable, "-c", RUN_IN_CHILD, str(folder), str(log), wait]
    args += [key + "=" + value for key, value in options.items()]
    return subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, env=env)


def _lines(path):
    return path.read_text().splitlines() if path.exists() else []


def _assert_history_whole(history, calls):
    # One line per evaluation, each the point and its value.
    lines = _lines(history)
    assert len(lines) == calls
    for line in lines:
        x1, x2, f = (float(word) for word in line.split())
        assert f == pytest.approx(x1 * x1 + x2 * x2, rel=1e-12), line


@pytest.mark.parametrize("keyword, value, written", HELD_FILES,
                         ids=[c[0] for c in HELD_FILES])
def test_second_process_on_a_file_held_by_a_run_is_refused(tmp_path, keyword, value, written):
    # Both runs write a history file, the first one to h.txt; they share the
    # file of the case. The second starts once the first has shown it holds
    # its files: its objective has been called.
    first_options = {"HISTORY_FILE": "h.txt", keyword: value}
    second_options = {"HISTORY_FILE": "other.txt", keyword: value}
    first = _child(tmp_path, tmp_path / "first.log", "wait", first_options)
    try:
        assert first.stdout.readline() == "holding\n", first.stderr.read()
        second = _child(tmp_path, tmp_path / "second.log", "go", second_options)
        out, err = second.communicate(timeout=300)
        assert second.returncode == 0, err
        assert out.startswith("refused: "), out + err
        # The name as the run completes it: in the folder it runs in.
        assert (str(tmp_path) + "/./" + written + " (" + keyword + ") is in use by another run"
                in out), out
        assert _lines(tmp_path / "second.log") == []
        assert not (tmp_path / "other.0.txt").exists()
    finally:
        out, err = first.communicate("go\n", timeout=300)
    assert first.returncode == 0, err
    assert out == "returned\n", out + err
    calls = len(_lines(tmp_path / "first.log"))
    assert calls == 30
    _assert_history_whole(tmp_path / "h.0.txt", calls)
    assert (tmp_path / written).stat().st_size > 0
    assert not [p.name for p in tmp_path.iterdir() if p.name.endswith(".lock")]


@pytest.mark.parametrize("keyword, value, written", HELD_FILES,
                         ids=[c[0] for c in HELD_FILES])
def test_call_on_a_file_held_in_this_process_is_refused(tmp_path, monkeypatch, keyword, value,
                                                        written):
    # The hold of another run of this process (one left by a run that did
    # not end, a C++ run beside Python) is found as another process's is.
    monkeypatch.chdir(tmp_path)
    (tmp_path / written).write_text("kept\n")
    with open(str(tmp_path / written) + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        fun = Recorder(sphere(TARGET))
        with pytest.raises(RuntimeError) as raised:
            minimize(fun, X0, None, None, MAX_BB_EVAL=5, **{keyword: value})
        assert (str(tmp_path) + "/./" + written + " (" + keyword + ") is in use by another run"
                in library_message(raised.value))
        assert fun.calls == 0
        assert (tmp_path / written).read_text() == "kept\n"
    minimize(sphere(TARGET), X0, None, None, MAX_BB_EVAL=5, **{keyword: value})
    assert (tmp_path / written).read_text() != "kept\n"


@pytest.mark.parametrize("keyword, value, written",
                         [("CACHE_FILE", "c.txt", "c.txt"),
                          ("HOT_RESTART_FILE", "hot.txt", "hot.txt")] + HELD_FILES,
                         ids=["CACHE_FILE", "HOT_RESTART_FILE"] + [c[0] for c in HELD_FILES])
def test_a_lock_file_in_the_way_refuses_the_call_which_makes_no_file(tmp_path, monkeypatch,
                                                                       keyword, value, written):
    # A folder under the name of the file's lock file cannot be one: the
    # call is refused before any call of fun, naming it and what to do, and
    # leaves no file it made. Once it is gone, the call runs.
    monkeypatch.chdir(tmp_path)
    lock_file = tmp_path / (written + ".lock")
    lock_file.mkdir()
    options = {keyword: value, "HOT_RESTART_WRITE_FILES": "yes",
               "HOT_RESTART_READ_FILES": "yes"}
    fun = Recorder(sphere(TARGET))
    with pytest.raises(RuntimeError) as raised:
        minimize(fun, X0, None, None, MAX_BB_EVAL=5, **options)
    named = str(tmp_path) + "/./" + written
    message = library_message(raised.value)
    assert named + " (" + keyword + ") cannot be held: its lock file " + named + ".lock is a " \
        "folder" in message, message
    assert "remove " + named + ".lock" in message, message
    assert fun.calls == 0
    assert sorted(p.name for p in tmp_path.iterdir()) == [written + ".lock"]
    lock_file.rmdir()
    minimize(fun, X0, None, None, MAX_BB_EVAL=5, **options)
    assert fun.calls == 5
    assert not [p.name for p in tmp_path.iterdir() if p.name.endswith(".lock")]


def _ending_in_an_error(x):
    # h = 9 at x0, above H_MAX_0 = 1: the run ends on an error.
    return float(x @ x), 9.0


class _CtrlC:
    """Interrupted at its third call, as by Ctrl-C."""

    def __init__(self):
        self.calls = 0

    def __call__(self, x):
        self.calls += 1
        if self.calls == 3:
            raise KeyboardInterrupt
        return float(x @ x)


WAYS_OUT = [
    ("normal end", lambda: sphere(TARGET), {}, None),
    ("no feasible point", lambda: lambda x: (float(x @ x), 1.0), {"BB_OUTPUT_TYPE": "OBJ PB"},
     RuntimeError),
    ("error during the run", lambda: _ending_in_an_error,
     {"BB_OUTPUT_TYPE": "OBJ PB", "H_MAX_0": "1"}, RuntimeError),
    ("Ctrl-C", _CtrlC, {}, KeyboardInterrupt),
    ("refused for its cache file", lambda: sphere(TARGET), {"CACHE_FILE": "c.txt"}, RuntimeError),
]


@pytest.mark.parametrize("case, make, options, raises", WAYS_OUT, ids=[c[0] for c in WAYS_OUT])
def test_the_files_are_given_up_on_every_way_out(tmp_path, monkeypatch, case, make, options,
                                                 raises):
    monkeypatch.chdir(tmp_path)
    files = {keyword: value for keyword, value, _ in HELD_FILES}
    with open(tmp_path / "c.txt.lock", "w") as cache_lock:
        if "CACHE_FILE" in options:
            # Another run holds the cache file: this one is refused after it
            # took the other files.
            fcntl.flock(cache_lock, fcntl.LOCK_EX)
        call = lambda: minimize(make(), X0, None, None, MAX_BB_EVAL=10, **files, **options)
        if raises is None:
            call()
        else:
            with pytest.raises(raises):
                call()
    (tmp_path / "c.txt.lock").unlink()
    assert not [p.name for p in tmp_path.iterdir() if p.name.endswith(".lock")]
    # Another run, here in another process (a call of this process may not
    # write the history file of an earlier call), takes every file.
    again = _child(tmp_path, tmp_path / "again.log", "go", files)
    out, err = again.communicate(timeout=300)
    assert out == "returned\n", out + err
    _assert_history_whole(tmp_path / "h.0.txt", len(_lines(tmp_path / "again.log")))
