"""SSD-MADS (SSD_MADS_OPTIMIZATION) through minimize: it improves a
6-variable problem within its budget and never evaluates past MAX_BB_EVAL;
its parameter errors come back with the library's text."""

import numpy as np
import pytest

from libpyqarno import minimize
from problems import PROBLEMS
from qarno_support import Recorder, library_message, sphere

PROBLEM = PROBLEMS["sphere6"]
N = PROBLEM.n
CENTER = PROBLEM.minimiser
X0 = PROBLEM.x0


def test_ssd_improves_a_six_variable_problem_within_its_budget():
    objective = Recorder(PROBLEM)
    f, x = minimize(objective, X0, None, None, MAX_BB_EVAL=600, SSD_MADS_OPTIMIZATION="yes")
    assert objective.calls <= 600
    assert f == objective.function(x)
    assert any(np.array_equal(x, p) for p in objective.points)
    # Within 600 evaluations the sub-problems have moved every variable
    # (test_converged_runs follows a run to the optimum).
    assert f < 0.01 * objective.function(X0)


@pytest.mark.parametrize("budget", [1, 2, 5, 17, 60])
def test_ssd_never_exceeds_max_bb_eval(budget):
    objective = Recorder(PROBLEM)
    f, _ = minimize(objective, X0, None, None, MAX_BB_EVAL=budget, SSD_MADS_OPTIMIZATION="yes")
    assert objective.calls == budget
    assert f == min(objective.function(p) for p in objective.points)


@pytest.mark.parametrize("block", ["1", "3"])
def test_a_sub_problem_never_exceeds_its_budget(tmp_path, block):
    # Each sub-problem is an algorithm of its own, whose count of blackbox
    # evaluations (LAP in the statistics file) starts from 0: a block of
    # three must not take it past MAX_BB_EVAL_IN_SUBPROBLEM.
    stats = tmp_path / "stats.txt"
    minimize(PROBLEM, X0, None, None, MAX_BB_EVAL=100, SSD_MADS_OPTIMIZATION="yes",
             MAX_BB_EVAL_IN_SUBPROBLEM="2", BB_MAX_BLOCK_SIZE=block,
             STATS_FILE=str(stats) + " LAP BLK_SIZE", ADD_SEED_TO_FILE_NAMES="no")
    rows = [[int(w) for w in line.split()] for line in stats.read_text().splitlines()]
    assert max(lap for lap, _ in rows) == 2
    # Blocks were filled up to what the budget allowed.
    assert max(size for _, size in rows) == min(int(block), 2)


@pytest.mark.parametrize("options", [
    {"SSD_MADS_NB_VAR_IN_SUBPROBLEM": "3", "SSD_MADS_RESET_VAR_PICKUP_SUBPROBLEM": "yes"},
    {"SSD_MADS_NB_VAR_IN_SUBPROBLEM": "1", "SSD_MADS_ITER_OPPORTUNISTIC": "no"},
    {"SSD_MADS_NB_SUBPROBLEM": "10"},
], ids=["three free, reset pick-up", "one free, not opportunistic", "more draws than variables"])
def test_ssd_variants_respect_the_budget(options):
    objective = Recorder(PROBLEM)
    f, _ = minimize(objective, X0, None, None, MAX_BB_EVAL=200, SSD_MADS_OPTIMIZATION="yes",
                    **options)
    assert objective.calls <= 200
    assert f < objective.function(X0)


@pytest.mark.parametrize("value", [0, N + 1])
def test_ssd_refuses_a_subproblem_size_outside_the_dimension(value):
    objective = Recorder(PROBLEM)
    with pytest.raises(RuntimeError) as raised:
        minimize(objective, X0, None, None, MAX_BB_EVAL=10, SSD_MADS_OPTIMIZATION="yes",
                 SSD_MADS_NB_VAR_IN_SUBPROBLEM=str(value))
    assert library_message(raised.value) == (
        "Invalid Parameter. Parameter SSD_MADS_NB_VAR_IN_SUBPROBLEM must be between 1 and %d. Value provided: %d"
        % (N, value))
    assert objective.calls == 0


def test_psd_mads_is_refused_with_its_text():
    objective = Recorder(PROBLEM)
    with pytest.raises(RuntimeError) as raised:
        minimize(objective, X0, None, None, MAX_BB_EVAL=10, PSD_MADS_OPTIMIZATION="yes")
    assert library_message(raised.value) == (
        "Error: PSD_MADS_OPTIMIZATION can only be used when OpenMP is available. "
        "If that is not the case, use SSD_MADS_OPTIMIZATION.")
    assert objective.calls == 0


def _fixed_table():
    rows = []
    for n in (2, 3, 4, 6):
        for fixed in ("first", "last", "first two"):
            if n == 2 and fixed == "first two":
                continue  # nothing left to optimise
            for nb_var in (None, 1, 2):
                rows.append(pytest.param(n, fixed, nb_var,
                                         id="n=%d, %s fixed, %s per sub-problem"
                                         % (n, fixed, "default" if nb_var is None else nb_var)))
    return rows


@pytest.mark.parametrize("n, fixed, nb_var", _fixed_table())
def test_ssd_keeps_the_fixed_variables_at_their_values(tmp_path, n, fixed, nb_var):
    indices = {"first": [0], "last": [n - 1], "first two": [0, 1]}[fixed]
    text = {"first": "0", "last": str(n - 1), "first two": "0-1"}[fixed]
    nb_free = n - len(indices)
    x0 = np.arange(1.0, n + 1)
    objective = Recorder(sphere(np.full(n, -0.5)))
    cache = tmp_path / "cache.txt"
    options = {"MAX_BB_EVAL": 100, "SSD_MADS_OPTIMIZATION": "yes", "FIXED_VARIABLE": text,
               "CACHE_FILE": str(cache)}
    if nb_var is not None:
        options["SSD_MADS_NB_VAR_IN_SUBPROBLEM"] = str(nb_var)

    if nb_var is not None and nb_var > nb_free:
        # A value given that asks for more variables than are free.
        with pytest.raises(RuntimeError) as raised:
            minimize(objective, x0, None, None, **options)
        assert library_message(raised.value) == (
            "Invalid Parameter. Parameter SSD_MADS_NB_VAR_IN_SUBPROBLEM must be between 1 and %d, "
            "the number of free variables (FIXED_VARIABLE fixes %d of %d). Value provided: %d"
            % (nb_free, len(indices), n, nb_var))
        assert objective.calls == 0
        return

    f, x = minimize(objective, x0, None, None, **options)
    assert np.array_equal(x[indices], x0[indices])
    assert f == objective.function(x)
    assert objective.calls <= 100
    assert cache.exists()
    # Every sub-problem, the pollster's included, moved only free variables,
    # and together they moved the point.
    assert all(np.array_equal(p[indices], x0[indices]) for p in objective.points)
    assert f < objective.function(x0)


@pytest.mark.parametrize("options", [{}, {"SSD_MADS_NB_SUBPROBLEM": "5"}],
                         ids=["default sub-problems", "five sub-problems"])
def test_ssd_on_one_variable_runs_with_the_default_sub_problem_size(options):
    objective = Recorder(sphere([0.3]))
    f, x = minimize(objective, np.array([2.0]), None, None, MAX_BB_EVAL=40,
                    SSD_MADS_OPTIMIZATION="yes", **options)
    assert objective.calls <= 40
    assert f == objective.function(x)
    assert f < objective.function(np.array([2.0]))


def test_ssd_on_one_variable_refuses_a_sub_problem_size_of_two():
    objective = Recorder(sphere([0.3]))
    with pytest.raises(RuntimeError) as raised:
        minimize(objective, np.array([2.0]), None, None, MAX_BB_EVAL=40,
                 SSD_MADS_OPTIMIZATION="yes", SSD_MADS_NB_VAR_IN_SUBPROBLEM="2")
    assert library_message(raised.value) == (
        "Invalid Parameter. Parameter SSD_MADS_NB_VAR_IN_SUBPROBLEM must be between 1 and 1. "
        "Value provided: 2")
    assert objective.calls == 0


@pytest.mark.parametrize("options", [{}, {"SSD_MADS_NB_SUBPROBLEM": "INF"}],
                         ids=["left at INF", "given as INF"])
def test_ssd_refused_for_memory_names_the_inf_it_was_given(options):
    # 50001 sub-problems of 100000 variables: terabytes that no machine has.
    objective = Recorder(sphere(np.zeros(100000)))
    with pytest.raises(MemoryError) as raised:
        minimize(objective, np.ones(100000), None, None, SSD_MADS_OPTIMIZATION="yes", **options)
    assert library_message(raised.value).startswith(
        "SSD_MADS_NB_SUBPROBLEM INF (one more than the 100000 free variables divided by "
        "SSD_MADS_NB_VAR_IN_SUBPROBLEM 2) is too large: a mega-iteration of 50001 sub-problems "
        "of dimension 100000 needs ")
    assert objective.calls == 0


@pytest.mark.parametrize("n, options", [
    (2, {"MIN_FRAME_SIZE": "* 0.3"}),
    (5, {"MIN_FRAME_SIZE": "* 0.2", "MIN_MESH_SIZE": "* 0.01"}),
    (3, {"MIN_FRAME_SIZE": "* 0.1", "FIXED_VARIABLE": "1"}),
    (6, {"MIN_FRAME_SIZE": "* 0.5", "FIXED_VARIABLE": "1"}),
], ids=["n=2", "n=5, with a minimum mesh size", "n=3, one variable fixed",
        "n=6, one variable fixed"])
def test_ssd_goes_on_while_some_frame_sizes_are_below_their_minimum(n, options):
    # The main frame keeps shrinking in the directions that fail while one
    # of its sizes is still above MIN_FRAME_SIZE: the pollster polls on that
    # frame, whatever the minimum of the others.
    x0 = np.zeros(n)
    objective = Recorder(sphere(0.3 * np.arange(n)))
    f, x = minimize(objective, x0, np.full(n, -5.0), np.full(n, 5.0), MAX_BB_EVAL=400,
                    SSD_MADS_OPTIMIZATION="yes", **options)
    assert objective.calls <= 400
    assert f == objective.function(x)
    assert f < objective.function(x0)
    if "FIXED_VARIABLE" in options:
        assert all(p[1] == 0.0 for p in objective.points)
