"""A minimize run ends when its mesh cannot be refined any more and an
iteration fails: every variable is on a grid (granularity 1e-7), so a
converged run stops by itself, long before its budget, instead of drawing
points that are all in the cache until MAX_EVAL. The counts come from the
run's main statistics file."""

import ast
import pathlib

import numpy as np
import pytest

from libpyqarno import minimize
from problems import PROBLEMS
from qarno_support import Recorder


def run_statistics(path):
    """The counts of the main statistics file, by label."""
    counts = {}
    with open(path, encoding="ascii") as stats:
        for line in stats:
            label, _, value = line.strip().rpartition(" ")
            if label:
                counts[label.strip()] = int(value)
    return counts


CASES = {
    "sphere": (PROBLEMS["sphere2"], 1e-10),
    "rosenbrock": (PROBLEMS["rosenbrock2"], 1e-8),
}


@pytest.mark.parametrize("name", CASES)
def test_converged_run_ends_on_its_mesh_with_few_cache_hits(name, tmp_path):
    problem, target = CASES[name]
    objective = Recorder(problem)
    stats = tmp_path / "stats.txt"
    budget = 20000
    f, x = minimize(objective, problem.x0, problem.lower, problem.upper,
                    MAX_BB_EVAL=budget, MAIN_STATS_FILE=str(stats))
    counts = run_statistics(stats)
    assert counts["Blackbox evaluations:"] == objective.calls
    # Before, a converged run spun on cache hits until MAX_EVAL = 100 x
    # MAX_BB_EVAL: 282 evaluations then 39,718 hits for the sphere.
    assert counts["Cache hits:"] < objective.calls
    assert objective.calls < budget // 10
    assert f == objective.function(x)
    assert f < target


def test_minimum_frame_size_stops_a_run_on_granular_variables():
    problem = PROBLEMS["sphere2"]
    objective = Recorder(problem)
    f, _ = minimize(objective, problem.x0, problem.lower, problem.upper,
                    MAX_BB_EVAL=20000, MIN_FRAME_SIZE="* 0.01")
    finest = Recorder(problem)
    f_finest, _ = minimize(finest, problem.x0, problem.lower, problem.upper,
                           MAX_BB_EVAL=20000)
    # A frame of 0.01 is reached long before the frame of the grid.
    assert objective.calls < finest.calls
    assert f < 1e-3 and f_finest < 1e-10


def test_ssd_reaches_the_optimum_of_six_variables(tmp_path):
    problem = PROBLEMS["sphere6"]
    center = problem.minimiser
    objective = Recorder(problem)
    stats = tmp_path / "stats.txt"
    budget = 20000
    f, x = minimize(objective, problem.x0, np.full(6, -5.0), np.full(6, 5.0),
                    MAX_BB_EVAL=budget, SSD_MADS_OPTIMIZATION="yes", MAIN_STATS_FILE=str(stats))
    counts = run_statistics(stats)
    # Before, the first sub-problem on two free variables kept the whole
    # budget: f = 1.74 where the optimum is 0.
    assert f < 1e-10
    assert np.allclose(x, center, atol=1e-5)
    assert objective.calls < budget // 4
    assert counts["Cache hits:"] < objective.calls
    # Every variable moved.
    moved = np.ptp(np.array(objective.points), axis=0)
    assert np.all(moved > 1.0)


def _g06(x):
    """g06 of the constrained test problems: f = (x0 - 10)^3 + (x1 - 20)^3 with
    two constraints, smallest f = -6961.81388 at (14.095, 0.8429608) in
    [13, 100] x [0, 100]."""
    return ((x[0] - 10.0) ** 3 + (x[1] - 20.0) ** 3,
            100.0 - (x[0] - 5.0) ** 2 - (x[1] - 5.0) ** 2,
            (x[0] - 6.0) ** 2 + (x[1] - 5.0) ** 2 - 82.81)


def _rosenbrock(x):
    return float(np.sum(100.0 * (x[1:] - x[:-1] ** 2) ** 2 + (1.0 - x[:-1]) ** 2))


G06_BOX = ([50.0, 50.0], [13.0, 0.0], [100.0, 100.0])
G06_OPTIMUM = [14.095, 0.8429607892154796]
WITHOUT_BUDGET = [
    # (case, objective, (x0, lb, ub), options, optimum, distance). With
    # MAX_EVAL = 100 x 3^n these stopped on that budget after 900, 901 and
    # 8,104 evaluations, where they need 1,032, 1,145 and 22,550 (in 6
    # variables, SSD-MADS on Rosenbrock stopped at 72,900 and needs 83,738).
    ("g06 from an infeasible point, PB", _g06, G06_BOX, {"BB_OUTPUT_TYPE": "OBJ PB PB"},
     G06_OPTIMUM, 1e-6),
    ("g06 from an infeasible point, EB: phase one first", _g06, G06_BOX,
     {"BB_OUTPUT_TYPE": "OBJ EB EB"}, G06_OPTIMUM, 1e-6),
    ("SSD-MADS on Rosenbrock in 4 variables", _rosenbrock,
     ([-1.2] * 4, [-5.0] * 4, [5.0] * 4), {"SSD_MADS_OPTIMIZATION": "yes"}, [1.0] * 4, 1e-4),
]


@pytest.mark.parametrize("case, objective, box, options, optimum, distance", WITHOUT_BUDGET,
                         ids=[c[0] for c in WITHOUT_BUDGET])
def test_run_without_a_budget_ends_on_its_mesh_not_on_the_default_budget(
        capfd, case, objective, box, options, optimum, distance):
    x0, lb, ub = (np.array(v) for v in box)
    _, x = minimize(objective, x0, lb, ub, DISPLAY_DEGREE="2", **options)
    out = capfd.readouterr().out
    stops = [line for line in out.splitlines()
             if line.startswith("A termination criterion is reached")]
    assert stops[-1].endswith("Mesh minimum precision reached (Algo)"), stops
    assert np.linalg.norm(x - np.array(optimum)) < distance


@pytest.mark.parametrize("degree, shown", [("0", False), ("1", False), ("2", True)])
def test_default_budget_is_said_at_the_display_degree_of_warnings(capfd, degree, shown):
    # Before, every call without MAX_BB_EVAL wrote it on standard error.
    minimize(lambda x: float(x @ x), np.array([1.0, 2.0]), None, None, DISPLAY_DEGREE=degree)
    out, err = capfd.readouterr()
    message = ("All variables are granular. MAX_EVAL is set to 900000 to prevent algorithm "
               "from circling around best solution indefinitely\n")
    assert (message in out) == shown
    assert "MAX_EVAL" not in err


def _stop_at_once(x):
    raise SystemExit("the budget is set before the first call")


def test_the_budget_that_the_converged_run_benchmark_gives_is_the_librarys(capfd):
    # Before, its docstring said 100 x 3^n.
    source = pathlib.Path(__file__).resolve().parents[2] / "bench" / "python" / "converged_run.py"
    doc = " ".join(ast.get_docstring(ast.parse(source.read_text(encoding="utf-8"))).split())
    assert "MAX_EVAL 100,000 x (n + 1)^2: 900,000 at n = 2, 12,100,000 at n = 10" in doc
    for n, budget in ((2, 900000), (10, 12100000)):
        with pytest.raises(SystemExit):
            minimize(_stop_at_once, np.zeros(n), None, None, DISPLAY_DEGREE="2")
        assert "MAX_EVAL is set to %d to prevent" % budget in capfd.readouterr().out


def test_the_readme_sphere_in_ten_variables_ends_after_about_six_thousand_calls(tmp_path):
    # The set-up that the README gives with its figure: the shifted sphere of
    # bench/python/converged_run.py, without a budget.
    n = 10
    centre = np.linspace(-1.0, 1.0, n)
    objective = Recorder(lambda x: float((x - centre) @ (x - centre)))
    stats = tmp_path / "stats.txt"
    f, _ = minimize(objective, np.full(n, 2.5), np.full(n, -5.0), np.full(n, 5.0),
                    MAIN_STATS_FILE=str(stats))
    counts = run_statistics(stats)
    assert 5000 <= objective.calls <= 7000
    assert 100 <= counts["Cache hits:"] <= 250
    assert f < 1e-10
