"""Statements of the README that a new user meets first: its first command,
run as written on a Python whose packages the system manages, the option
examples of minimize and the example of qarno, run as written, and what it says of the display, the
statistics file and the messages of a run without a feasible point, each
tried."""

import ast
import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig

import numpy as np
import pytest

from libpyqarno import minimize
from qarno_support import Recorder, qarno_program, sphere

ROOT = pathlib.Path(__file__).resolve().parents[2]
README = (ROOT / "README.md").read_text(encoding="utf-8")
FIRST_COMMAND = ("python3 -m venv .venv && . .venv/bin/activate && pip install . && "
                 "python3 examples/bounded.py")


def _first_command():
    """The first command line of the README's first shell block."""
    block = README.split("```sh\n", 1)[1].split("```", 1)[0]
    return [line for line in block.splitlines() if line and not line.startswith("#")][0]


def _system_managed_python():
    """A python3 on which pip refuses to install (PEP 668), or None."""
    for candidate in ("/usr/bin/python3",):
        if not os.access(candidate, os.X_OK):
            continue
        stdlib = subprocess.run([candidate, "-c", "import sysconfig; "
                                 "print(sysconfig.get_path('stdlib'))"],
                                capture_output=True, text=True, check=True).stdout.strip()
        if (pathlib.Path(stdlib) / "EXTERNALLY-MANAGED").exists():
            return candidate
    return None


def _source_copy(destination):
    """The files of the source tree, without builds, virtual environments or
    caches: what a fresh clone holds."""
    ignored = shutil.ignore_patterns("build*", ".venv", ".git", "__pycache__", "*.egg-info",
                                     ".pytest_cache", "dist")
    shutil.copytree(ROOT, destination, ignore=ignored)


def test_the_first_command_installs_and_runs_on_a_system_managed_python(tmp_path):
    assert _first_command() == FIRST_COMMAND
    python = _system_managed_python()
    if python is None:
        pytest.skip("no python3 whose packages the system manages")
    source = tmp_path / "qarno"
    _source_copy(source)
    env = dict(os.environ)
    # The system's python3 comes first, as on a machine without another one.
    env["PATH"] = os.path.dirname(python) + os.pathsep + env.get("PATH", "")
    for name in ("VIRTUAL_ENV", "PYTHONPATH", "PYTHONHOME", "QARNO_PYTHON_MODULE_DIR"):
        env.pop(name, None)
    env["CMAKE_BUILD_PARALLEL_LEVEL"] = str(os.cpu_count() or 2)
    # A build folder inside the copy, so that ccache (where there is one)
    # sees the same relative paths from one run to the next.
    env["SKBUILD_BUILD_DIR"] = str(source / "build" / "pip")
    env["CCACHE_BASEDIR"] = str(tmp_path)

    # Without the virtual environment pip refuses, as the README says.
    refused = subprocess.run([python, "-m", "pip", "install", "--dry-run", "--no-deps", "."],
                             cwd=source, env=env, capture_output=True, text=True)
    assert refused.returncode != 0
    assert "externally-managed-environment" in refused.stdout + refused.stderr

    run = subprocess.run(["sh", "-c", FIRST_COMMAND], cwd=source, env=env,
                         capture_output=True, text=True, timeout=3600)
    assert run.returncode == 0, run.stdout[-3000:] + run.stderr[-3000:]
    assert "objective calls:" in run.stdout
    # The program is on the PATH of the environment too.
    version = subprocess.run(["sh", "-c", ". .venv/bin/activate && qarno -v"], cwd=source,
                             env=env, capture_output=True, text=True)
    assert version.returncode == 0 and "4.0.0" in version.stdout + version.stderr


def _option_examples():
    """The examples of option values that the README lists for minimize:
    NAME="text" pairs."""
    text = " ".join(README.split())
    listed = text.split("Values are text, as on a parameter line (", 1)[1].split("), except", 1)[0]
    return re.findall(r'`([A-Z_0-9]+)="([^"`]*)"`', listed)


def test_the_option_examples_run_as_written(tmp_path, monkeypatch):
    # Before, FIXED_VARIABLE="(1 -)" failed unless x0[0] was already 1.
    monkeypatch.chdir(tmp_path)
    examples = _option_examples()
    names = [name for name, _ in examples]
    for name in ("DISPLAY_DEGREE", "DIRECTION_TYPE", "INITIAL_FRAME_SIZE", "FIXED_VARIABLE",
                 "HISTORY_FILE"):
        assert name in names, names
    x0 = np.array([0.25, -0.5])
    for name, value in examples:
        objective = Recorder(sphere([0.3, 0.3]))
        f, x = minimize(objective, x0, np.full(2, -2.0), np.full(2, 2.0), MAX_BB_EVAL=40,
                        **{name: value})
        assert objective.calls > 0, (name, value)
        assert f == objective.function(x)
        if name == "FIXED_VARIABLE":
            # Variable 0 stays at its value in x0.
            assert {p[0] for p in objective.sequence()} == {0.25}


FLAT = " ".join(README.split())


def _says(text):
    """The README holds `text`, whatever its line breaks."""
    assert " ".join(text.split()) in FLAT, text


def test_with_hot_restart_files_the_silent_default_prints_two_lines_and_writes_cache_txt(
        tmp_path, monkeypatch, capfd):
    _says('a run with `HOT_RESTART_WRITE_FILES="yes"` prints "Save information for hot '
          'restart." and "Write hot restart file." on standard output at its end')
    _says("without a `CACHE_FILE`, `cache.txt` in the current folder")
    monkeypatch.chdir(tmp_path)
    minimize(sphere([0.3, 0.3]), np.zeros(2), None, None, MAX_BB_EVAL=20,
             HOT_RESTART_WRITE_FILES="yes")
    out, err = capfd.readouterr()
    assert out == "Save information for hot restart.\nWrite hot restart file.\n"
    assert 'Warning: HOT_RESTART_WRITE_FILES is set. CACHE_FILE set to "cache.txt"' in err
    assert sorted(p.name for p in tmp_path.iterdir()) == ["cache.txt", "hotrestart.txt"]
    assert (tmp_path / "cache.txt").read_text().startswith("CACHE_HITS ")


def _run_qarno(folder, n, types, constraints, more=()):
    """qarno on a problem of n variables in `folder`: the sum of the squares,
    then the awk text `constraints`, from X0 * 1, 3 evaluations, silent."""
    program = qarno_program()
    if program is None:
        pytest.skip("no qarno program")
    bb = folder / "bb.sh"
    bb.write_text("#!/bin/sh\nawk '{ s = 0; for (i = 1; i <= NF; i++) s += $i * $i; "
                  "print s%s }' \"$1\"\n" % constraints)
    bb.chmod(0o755)
    (folder / "param.txt").write_text("\n".join([
        "DIMENSION %d" % n, "X0 * 1", "BB_EXE bb.sh", "BB_OUTPUT_TYPE " + types,
        "MAX_BB_EVAL 3", "DISPLAY_DEGREE 0", *more]) + "\n")
    return subprocess.run([program, "param.txt"], cwd=folder, capture_output=True, text=True,
                          timeout=600)


@pytest.mark.parametrize("front_end", ["minimize", "qarno"])
@pytest.mark.parametrize("n", [2, 50])
def test_display_degree_0_is_silent_in_any_dimension(front_end, n, tmp_path, capfd):
    # From 50 variables on the model searches are off; they run in no
    # dimension in this build, which a silent run does not say either.
    _says("`DISPLAY_DEGREE` 0 (silent)")
    if front_end == "minimize":
        minimize(sphere(np.full(n, 0.3)), np.zeros(n), None, None, MAX_BB_EVAL=3)
        out, err = capfd.readouterr()
    else:
        run = _run_qarno(tmp_path, n, "OBJ", "")
        assert run.returncode == 0, run.stderr
        out, err = run.stdout, run.stderr
    assert (out, err) == ("", "")


@pytest.mark.parametrize("front_end", ["minimize", "qarno"])
def test_a_run_without_a_feasible_point_writes_no_solution_file(front_end, tmp_path,
                                                                monkeypatch):
    _says("the solution file when a point evaluated is feasible (it holds the best feasible "
          'point: a run without one, "no feasible point", writes none, and leaves the solution '
          "file of an earlier run as it was)")
    monkeypatch.chdir(tmp_path)
    files = ["HISTORY_FILE h.txt", "SOLUTION_FILE sol.txt", "CACHE_FILE cache.txt"]
    earlier = tmp_path / "sol.0.txt"
    earlier.write_text("0 0 0 -1\n")
    if front_end == "minimize":
        with pytest.raises(RuntimeError, match="^no feasible point: "):
            minimize(lambda x: (float(x @ x), 1.0), np.zeros(2), None, None, MAX_BB_EVAL=3,
                     BB_OUTPUT_TYPE="OBJ PB", **dict(line.split() for line in files))
    else:
        run = _run_qarno(tmp_path, 2, "OBJ PB", ", 1", files)
        assert run.returncode == 1 and "Error: no feasible point: " in run.stderr, run.stderr
    # Its other files are written.
    assert sorted(p.name for p in tmp_path.iterdir() if "txt" in p.name and
                  p.name != "param.txt") == ["cache.txt", "h.0.txt", "sol.0.txt"]
    assert earlier.read_text() == "0 0 0 -1\n"


def _failing_and_constrained():
    """An objective with one constraint, c = x[0] - 0.5, whose every fourth
    call raises; the calls in order, each (failed, feasible)."""
    calls = []

    def f(x):
        failed = len(calls) % 4 == 3
        c = float(x[0] - 0.5)
        calls.append((failed, c <= 0))
        if failed:
            raise ValueError("no value here")
        return float(((x - 0.3) ** 2).sum()), c

    return f, calls


@pytest.mark.parametrize("options, lines_of", [
    ({}, lambda i, failed, feasible: not failed and (feasible or i == 1)),
    ({"DISPLAY_ALL_EVAL": "yes"}, lambda i, failed, feasible: not failed and (feasible or i == 1)),
    ({"DISPLAY_INFEASIBLE": "yes"}, lambda i, failed, feasible: not failed),
], ids=["default", "DISPLAY_ALL_EVAL", "DISPLAY_INFEASIBLE"])
def test_the_statistics_file_has_a_line_for_each_evaluation_that_gave_an_objective(
        tmp_path, monkeypatch, capfd, options, lines_of):
    _says("a line for the first evaluation and for each feasible one, when `fun` gave a number "
          "for the objective: `DISPLAY_INFEASIBLE=\"yes\"` adds the infeasible ones")
    _says("an evaluation without a number for the objective, such as a failed one, gets none, "
          "whatever `DISPLAY_ALL_EVAL` says")
    monkeypatch.chdir(tmp_path)
    objective, calls = _failing_and_constrained()
    minimize(objective, np.zeros(2), None, None, MAX_BB_EVAL=40, BB_OUTPUT_TYPE="OBJ PB",
             STATS_FILE="st.txt BBE OBJ", HISTORY_FILE="h.txt", ADD_SEED_TO_FILE_NAMES="no",
             **options)
    capfd.readouterr()
    assert len(calls) == 40
    assert any(failed for failed, _ in calls) and not all(feasible for _, feasible in calls)
    # Every call has its history line; BBE counts every evaluation, a failed one too.
    assert len((tmp_path / "h.txt").read_text().splitlines()) == 40
    shown = [int(line.split()[0]) for line in (tmp_path / "st.txt").read_text().splitlines()]
    assert shown == [i for i, (failed, feasible) in enumerate(calls, 1)
                     if lines_of(i, failed, feasible)]


def test_display_unsuccessful_no_keeps_the_evaluations_that_improve(tmp_path, monkeypatch, capfd):
    _says("`DISPLAY_UNSUCCESSFUL=\"no\"` keeps only those that improve on the best point so far")
    monkeypatch.chdir(tmp_path)
    objective = Recorder(sphere([0.3, 0.3]))
    minimize(objective, np.zeros(2), None, None, MAX_BB_EVAL=40, STATS_FILE="st.txt BBE OBJ",
             ADD_SEED_TO_FILE_NAMES="no", DISPLAY_UNSUCCESSFUL="no")
    capfd.readouterr()
    rows = [line.split() for line in (tmp_path / "st.txt").read_text().splitlines()]
    values = [objective.function(p) for p in objective.points]
    best = [i for i, v in enumerate(values, 1) if v < min(values[:i - 1], default=np.inf)]
    assert [int(bbe) for bbe, _ in rows] == best
    assert [float(f) for _, f in rows] == [values[i - 1] for i in best]


@pytest.mark.parametrize("returned, output", [
    (lambda x: (1.0, float("nan")), 'output 2 (PB) is not a number: "nan" in raw output: 1 nan'),
    (lambda x: (float("nan"), 1.0), 'output 1 (OBJ) is not a number: "nan" in raw output: nan 1'),
], ids=["constraint", "objective"])
def test_a_starting_point_whose_value_is_no_number_failed(returned, output):
    # A constraint that is no number failed the evaluation as an objective
    # does: not an infeasible point, and the message says why.
    _says("and alike for a constraint that is no number: an evaluation that failed is no "
          "infeasible point")
    objective = Recorder(returned)
    with pytest.raises(RuntimeError) as raised:
        minimize(objective, np.ones(2), None, None, MAX_BB_EVAL=5, BB_OUTPUT_TYPE="OBJ PB")
    assert str(raised.value) == ("QARNO run failed: the evaluation of the starting point ( 1 1 ) "
                                 "failed: fun returned a value that cannot be used: " + output)


@pytest.mark.parametrize("x0, text", [
    ([0.3, 0.6999999], "( 0.3 0.6999999 )"),
    ([123456.7, 1.0], "( 123456.7 1 )"),
], ids=["0.6999999", "123456.7"])
def test_the_point_of_the_no_feasible_point_message_is_written_as_in_the_files(
        tmp_path, monkeypatch, x0, text):
    _says("each coordinate written as in the solution and history files "
          "(\"( 0.3 0.6999999 )\")")
    monkeypatch.chdir(tmp_path)
    with pytest.raises(RuntimeError) as raised:
        minimize(lambda x: (float(x @ x), 1.0), np.array(x0), None, None, MAX_BB_EVAL=1,
                 BB_OUTPUT_TYPE="OBJ PB", HISTORY_FILE="h.txt", ADD_SEED_TO_FILE_NAMES="no")
    assert str(raised.value).endswith(", at " + text), str(raised.value)
    # The history file gives that point so.
    coordinates = (tmp_path / "h.txt").read_text().split()[:2]
    assert "( " + " ".join(coordinates) + " )" == text


@pytest.mark.parametrize("c, h", [
    (1e-13, None),
    (2e-13, "h = 1e-13 (the sum of the squared violations, 4e-26, raised to EPSILON: a "
            "constraint above EPSILON is violated)"),
    (1e-7, "h = 1e-13 (the sum of the squared violations, 1e-14, raised to EPSILON: a "
           "constraint above EPSILON is violated)"),
    (0.5, "h = 0.25 (the sum of the squared violations)"),
])
def test_a_constraint_above_epsilon_is_violated_however_little(c, h):
    _says("A constraint holds when its value is at most `EPSILON`, and a point is feasible "
          "when every constraint holds; a value above it is a violation however small")
    objective = Recorder(lambda x: (float(x @ x), c))
    if h is None:
        f, x = minimize(objective, np.ones(2), None, None, MAX_BB_EVAL=3,
                        BB_OUTPUT_TYPE="OBJ PB")
        assert f == objective.function(x)[0]
        return
    with pytest.raises(RuntimeError) as raised:
        minimize(objective, np.ones(2), None, None, MAX_BB_EVAL=3, BB_OUTPUT_TYPE="OBJ PB")
    assert str(raised.value) == ("no feasible point: none of the 3 blackbox evaluations of the "
                                 "run is feasible; the least constraint violation found is " + h +
                                 ", at ( 1 1 )")



@pytest.mark.parametrize("frame_size", ["* r0.5", "* 0.3"])
def test_the_mesh_takes_a_relative_frame_size_as_the_readme_says(capfd, frame_size):
    # The README's example on an integer variable of the qarno program (a range
    # of 5, r0.5: 3, a frame of 2) is run by the C++ tests; here the same rule
    # on the grid of minimize: a range of 0.6 gives 0.3, 3e6 steps of 1e-7,
    # which the mesh keeps as 2e6 steps, as it does an absolute 0.3.
    _says("(`INITIAL_FRAME_SIZE * r0.5` on a range of 5 is 3). MADS then keeps each frame "
          "size as 1, 2 or 5 times a power of ten, in steps of the granularity")
    _says("(3 becomes 2, 4 to 9 become 5, 30 becomes 20;")
    _says("That run thus starts with a frame of 2, as one given an absolute "
          "`INITIAL_FRAME_SIZE * 3` does: \"Delta frame size = 2\" from `DISPLAY_DEGREE` 3 on.")
    minimize(sphere([0.1, 0.1]), np.zeros(2), np.full(2, -0.3), np.full(2, 0.3), MAX_BB_EVAL=3,
             DISPLAY_DEGREE="3", INITIAL_FRAME_SIZE=frame_size)
    shown = [line.strip() for line in capfd.readouterr().out.splitlines()
             if "Delta frame size" in line]
    assert shown and shown[0] == "Delta frame size = 0.2 0.2", shown


@pytest.mark.parametrize("name, seed, written", [
    ("h.txt", 0, "h.0.txt"),
    ("h.txt", 7, "h.7.txt"),
    ("run10.txt", 0, "run10.txt"),
    ("h.0.txt", 0, "h.0.txt"),
    ("run17.txt", 7, "run17.txt"),
])
def test_a_relative_name_gets_the_seed_unless_it_ends_with_its_digits(
        tmp_path, monkeypatch, name, seed, written):
    # Before, the README said that every relative name gets the seed.
    _says("unless the name before its extension already ends with the seed's digits, which it "
          "then keeps as given: `run10.txt` with the seed 0, `h.0.txt` with the seed 0, "
          "`run17.txt` with `SEED=7`")
    monkeypatch.chdir(tmp_path)
    minimize(sphere([0.3, 0.3]), np.zeros(2), None, None, MAX_BB_EVAL=5, SEED=seed,
             HISTORY_FILE=name)
    assert [p.name for p in tmp_path.iterdir()] == [written]


def test_qarno_h_shows_every_parameter_whose_help_holds_the_word():
    # Before, the README said that it explains one keyword.
    _says("`qarno -h WORD` shows the help of every one whose name, help or help keywords hold "
          "the word, in any case, the basic ones first, then the advanced ones: `qarno -h "
          "BB_MAX_BLOCK_SIZE` shows `MAX_BB_EVAL`, whose help speaks of it, then "
          "`BB_MAX_BLOCK_SIZE` and `TESKORA_MODEL_CANDIDATES_NB`")
    program = qarno_program()
    if program is None:
        pytest.skip("no qarno program")
    for word in ("BB_MAX_BLOCK_SIZE", "bb_max_block_size"):
        out = subprocess.run([program, "-h", word], capture_output=True, text=True,
                             check=True).stdout
        assert re.findall(r"^([A-Z_0-9]+) \{", out, re.M) == [
            "MAX_BB_EVAL", "BB_MAX_BLOCK_SIZE", "TESKORA_MODEL_CANDIDATES_NB"], out


def _qarno_example_command():
    """The command of the first shell block of the README's qarno section."""
    section = README.split("## The program `qarno`", 1)[1]
    return section.split("```sh\n", 1)[1].split("```", 1)[0].strip()


def _decimal_comma_locale(folder):
    """The environment of a locale whose numbers have a decimal comma
    (de_DE.UTF-8), built with localedef into `folder` (found through
    LOCPATH) where the system has none; the test is skipped where none can
    be made (test.sh installs localedef and its sources)."""
    name = "de_DE.UTF-8"
    for env in ({"LC_ALL": name}, {"LC_ALL": name, "LOCPATH": str(folder)}):
        if "LOCPATH" in env:
            subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", str(folder / name)],
                           capture_output=True)
        probe = subprocess.run(["awk", "BEGIN { print 1.5 }"], capture_output=True, text=True,
                               env=dict(os.environ, **env))
        if probe.stdout == "1,5\n":
            return env
    pytest.skip("no locale with a decimal comma that awk follows")


@pytest.mark.parametrize("where, command, decimal_comma", [
    ("the repository root", None, False),
    ("the example's folder", "qarno param.txt", False),
    ("the repository root, in a locale with a decimal comma", None, True),
])
def test_the_qarno_example_runs_as_written_and_goes_on_where_it_stopped(where, command,
                                                                        decimal_comma, tmp_path):
    assert _qarno_example_command() == "qarno examples/qarno/param.txt"
    _says('ends, about 100 runs of `bb.sh` later, with "Best feasible solution: ( 3 2 )" '
          "(f = 0.25) and status 0")
    program = qarno_program()
    if program is None:
        pytest.skip("no qarno program")
    # A copy of the example, so that the tree gets none of its files.
    example = tmp_path / "examples" / "qarno"
    shutil.copytree(ROOT / "examples" / "qarno", example)
    env = dict(os.environ, PATH=os.path.dirname(program) + os.pathsep + os.environ["PATH"])
    if decimal_comma:
        # The user's locale writes 15,25 for 15.25: the example's blackbox
        # writes and reads its numbers in the C locale all the same.
        _says("A blackbox writes its numbers with a point whatever the user's locale")
        locales = tmp_path / "locales"
        locales.mkdir()
        env.update(_decimal_comma_locale(locales))
    cwd = example if command else tmp_path

    def run():
        return subprocess.run(["sh", "-c", command or _qarno_example_command()], cwd=cwd,
                              env=env, capture_output=True, text=True, timeout=600)

    def evaluations(out):
        return int(re.search(r"^Blackbox evaluations: +(\d+)$", out, re.M).group(1))

    first = run()
    assert first.returncode == 0, first.stdout + first.stderr
    assert "Best feasible solution:     (   3   2    )\n" in first.stdout
    assert 90 <= evaluations(first.stdout) <= 110, first.stdout
    # Its files beside param.txt, wherever it ran.
    assert sorted(p.name for p in example.iterdir()) == [
        "bb.sh", "cache.txt", "hotrestart.txt", "param.txt"]
    assert [p.name for p in tmp_path.iterdir() if p.name != "locales"] == ["examples"]

    # The same command again goes on: the counts of both runs, no point
    # evaluated twice.
    second = run()
    assert second.returncode == 0, second.stdout + second.stderr
    read = "^Read hot restart file " + re.escape(str(example)) + r"/(\./)?hotrestart\.txt$"
    assert re.search(read, second.stdout, re.M), second.stdout
    assert "Best feasible solution:     (   3   2    )\n" in second.stdout
    records = (example / "cache.txt").read_text().splitlines()[2:]
    assert evaluations(first.stdout) <= evaluations(second.stdout) == len(records)
    assert len(set(r.split(")")[0] for r in records)) == len(records)


def test_an_objective_of_minus_inf_is_written_minus_inf(tmp_path, monkeypatch):
    # What the C++ section says of getF is checked by the C++ tests
    # (EmbeddedRuns), the files here.
    _says("an objective of `-inf` reads back from `getF` as -1.797e308 (minus the largest "
          "double, `-std::numeric_limits<double>::max()`), where the solution and history files "
          "write `-inf`")
    monkeypatch.chdir(tmp_path)
    f, _ = minimize(lambda x: -np.inf, np.zeros(2), None, None, MAX_BB_EVAL=3,
                    SOLUTION_FILE="sol.txt", HISTORY_FILE="h.txt", ADD_SEED_TO_FILE_NAMES="no")
    assert f == -np.inf
    assert (tmp_path / "sol.txt").read_text().split()[-1] == "-inf"
    assert [line.split()[-1] for line in (tmp_path / "h.txt").read_text().splitlines()] == [
        "-inf"] * 3


def _flat(text):
    return " ".join(text.split())


def test_the_docstrings_of_minimize_say_which_exceptions_of_fun_end_the_run():
    # Before, the docstring said that any exception of fun fails its point.
    _says("A call that raises `KeyboardInterrupt`, `SystemExit` or another exception that is no "
          "`Exception` ends the run instead, at that call")
    doc = _flat(minimize.__doc__)
    assert ("A call that raises an Exception or returns anything else is a failed evaluation: "
            "the error is printed and the run goes on.") in doc
    assert ("A call that raises KeyboardInterrupt, SystemExit or another exception that is no "
            "Exception ends the run there") in doc
    stub = ast.parse((ROOT / "src" / "Python" / "libpyqarno.pyi").read_text(encoding="utf-8"))
    [function] = [node for node in stub.body if getattr(node, "name", None) == "minimize"]
    assert ("A call of fun that raises an Exception is a failed evaluation, and the run goes on; "
            "KeyboardInterrupt, SystemExit and the other exceptions that are no Exception end "
            "the run and reach the caller.") in _flat(ast.get_docstring(function))

    calls = []

    def fun(x):
        calls.append(len(calls))
        if len(calls) == 2:
            raise ValueError("a failed evaluation")
        if len(calls) == 4:
            raise SystemExit(3)
        return float(x @ x)

    with pytest.raises(SystemExit) as raised:
        minimize(fun, np.ones(2), None, None, MAX_BB_EVAL=10)
    assert raised.value.code == 3
    assert len(calls) == 4


@pytest.mark.parametrize("objective, constraint, outcome", [
    (np.inf, -1.0, "not the best"),
    (-np.inf, -1.0, "best"),
    (1.0, np.inf, "not the best"),
    (1.0, -np.inf, "best"),
    (np.nan, -1.0, "failed, 2 warnings"),
    (1.0, np.nan, "failed, 1 warning"),
], ids=["f inf", "f -inf", "c inf", "c -inf", "f nan", "c nan"])
def test_each_infinite_value_or_nan_does_what_the_readme_says(capfd, objective, constraint,
                                                               outcome):
    # Before, the README said only that inf and nan "are allowed", where nan
    # fails the evaluation, with warnings.
    _says("An infinite value is a value as any other: an objective of `inf` is worse than every "
          "finite one, and `-inf` better; a constraint of `inf` is violated (h = inf), one of "
          "`-inf` holds. `nan` is no number: an objective or a constraint of `nan` makes the "
          "call a failed evaluation")
    # The second call gives the values under test, every other call a
    # feasible value above 1.
    calls = []

    def fun(x):
        calls.append(x.copy())
        if 2 == len(calls):
            return (objective, constraint)
        return (2.0 + float(x @ x), -1.0)

    f, x = minimize(fun, np.array([1.0, 2.0]), None, None, MAX_BB_EVAL=4,
                    BB_OUTPUT_TYPE="OBJ PB")
    err = capfd.readouterr().err
    special = calls[1]
    if outcome == "best":
        assert np.array_equal(x, special) and f == objective, (f, x, special)
    else:
        assert not np.array_equal(x, special) and np.isfinite(f), (f, x, special)
    warnings = {"failed, 2 warnings": 2, "failed, 1 warning": 1}.get(outcome, 0)
    assert err.count("Warning:") == warnings, err
    if warnings:
        assert "Warning: Evaluation failed: output" in err, err
