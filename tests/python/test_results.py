"""What minimize returns: the best feasible point, within the bounds, with its
own objective value; budgets; constraints; determinism."""

import numpy as np
import pytest

from libpyqarno import minimize
from qarno_support import Recorder, library_message, on_granularity, sphere

PROBLEMS = [
    # (case, target, x0, lb, ub, MAX_BB_EVAL)
    ("unbounded", [0.3, -0.7], [0.0, 0.0], None, None, 100),
    ("optimum outside the box", [3.0, -3.0, 0.5], [0.0, 0.0, 0.0], [-1.0, -1.0, -1.0],
     [1.0, 1.0, 1.0], 150),
    ("lower bounds only", [-5.0, 2.0], [1.0, 1.0], [0.0, 0.0], None, 80),
    ("upper bounds only", [5.0, -2.0], [-1.0, -1.0], None, [0.0, 0.0], 80),
    ("one variable, tiny box", [0.0], [1e-6], [1e-6], [2e-6], 30),
    ("budget of one", [0.3, 0.3], [0.0, 0.0], None, None, 1),
    ("five variables", [0.1, 0.2, 0.3, 0.4, 0.5], [0.0] * 5, [-1.0] * 5, [1.0] * 5, 200),
]


@pytest.mark.parametrize("case, target, x0, lb, ub, budget", PROBLEMS,
                         ids=[c[0] for c in PROBLEMS])
def test_result_is_within_bounds_with_its_own_value_and_budget(case, target, x0, lb, ub, budget):
    objective = Recorder(sphere(target))
    x0 = np.array(x0)
    lb = None if lb is None else np.array(lb)
    ub = None if ub is None else np.array(ub)
    f, x = minimize(objective, x0, lb, ub, MAX_BB_EVAL=budget)

    assert objective.calls <= budget
    assert f == objective.function(x)
    assert f <= objective.function(objective.points[0])
    assert any(np.array_equal(x, p) for p in objective.points)
    for point in objective.points + [x]:
        assert lb is None or np.all(point >= lb)
        assert ub is None or np.all(point <= ub)


def test_two_calls_give_the_same_result_and_call_sequence():
    first = Recorder(sphere([0.3, -0.2, 0.1]))
    second = Recorder(sphere([0.3, -0.2, 0.1]))
    x0 = np.array([1.0, 1.0, 1.0])
    result_first = minimize(first, x0, None, None, MAX_BB_EVAL=120, SEED=5)
    result_second = minimize(second, x0, None, None, MAX_BB_EVAL=120, SEED=5)
    assert first.sequence() == second.sequence()
    assert result_first[0] == result_second[0]
    assert np.array_equal(result_first[1], result_second[1])


def _disk(x):
    """Objective x0 + x1, constraint 1 - |x|^2 <= 0 (outside the unit disk)."""
    return float(x[0] + x[1]), float(1.0 - x[0] ** 2 - x[1] ** 2)


def test_progressive_barrier_constraint():
    objective = Recorder(_disk)
    lb, ub = np.array([-2.0, -2.0]), np.array([2.0, 2.0])
    f, x = minimize(objective, np.array([0.0, 0.0]), lb, ub, BB_OUTPUT_TYPE="OBJ PB",
                    MAX_BB_EVAL=300)
    # x0 is infeasible; the result is feasible and the best corner.
    assert _disk(x)[1] <= 0.0
    assert f == _disk(x)[0]
    assert f < -3.9


def _half_plane(x):
    """Objective x0 + x1, constraint -1 - x0 - x1 <= 0."""
    return float(x[0] + x[1]), float(-1.0 - x[0] - x[1])


def test_extreme_barrier_constraint_with_a_feasible_start_in_the_cache(tmp_path):
    # The cache file holds the feasible starting point, so that the run
    # needs no phase one to find one.
    cache = str(tmp_path / "cache.txt")
    x0 = np.array([1.0, 1.0])
    minimize(_half_plane, x0, None, None, BB_OUTPUT_TYPE="OBJ EB", MAX_BB_EVAL=1,
             CACHE_FILE=cache)

    objective = Recorder(_half_plane)
    f, x = minimize(objective, x0, None, None, BB_OUTPUT_TYPE="OBJ EB", MAX_BB_EVAL=200,
                    CACHE_FILE=cache)
    assert _half_plane(x)[1] <= 0.0
    assert f == _half_plane(x)[0]
    assert -1.0 <= f < -0.99
    # Infeasible points were tried, and none is the result.
    assert any(_half_plane(p)[1] > 0.0 for p in objective.points)


def test_extreme_barrier_constraint_with_a_feasible_start():
    # The cache is empty: phase one runs first and finds x0 feasible.
    objective = Recorder(_half_plane)
    f, x = minimize(objective, np.array([1.0, 1.0]), None, None, BB_OUTPUT_TYPE="OBJ EB",
                    MAX_BB_EVAL=200)
    assert objective.calls <= 200
    assert _half_plane(x)[1] <= 0.0
    assert -1.0 <= f < -0.99


def test_no_improvement_returns_the_starting_point():
    # x0 is the optimum: no iteration succeeds, the best point is x0.
    objective = Recorder(sphere([0.5, 0.5]))
    f, x = minimize(objective, np.array([0.5, 0.5]), None, None, MAX_BB_EVAL=50)
    assert f == 0.0
    assert x.tolist() == [0.5, 0.5]
    assert objective.calls > 1


def test_budget_spent_before_any_improvement_returns_the_best_point():
    objective = Recorder(sphere([3.3, -2.7]))
    f, x = minimize(objective, np.array([0.0, 0.0]), None, None, MAX_BB_EVAL=1)
    assert objective.calls == 1
    assert x.tolist() == [0.0, 0.0]
    assert f == objective.function(x)


def test_successful_run_without_feasible_point():
    # Every point violates the constraint; the run still improves h.
    def f(x):
        return float(x.sum()), float(1.0 + (x[0] - 1.0) ** 2)

    with pytest.raises(RuntimeError) as raised:
        minimize(f, np.array([0.0, 0.0]), None, None, BB_OUTPUT_TYPE="OBJ PB",
                 MAX_BB_EVAL=60)
    assert str(raised.value).startswith(
        "no feasible point: none of the 60 blackbox evaluations of the run is feasible; "
        "the least constraint violation found is h = 1 ")


def test_failed_run_without_feasible_point():
    def f(x):
        raise ValueError("no value here")

    with pytest.raises(RuntimeError) as raised:
        minimize(f, np.array([0.0, 0.0]), None, None, MAX_BB_EVAL=10)
    assert str(raised.value) == ("QARNO run failed: the evaluation of the starting point "
                                 "( 0 0 ) failed: fun raised ValueError: no value here")


def _violated_everywhere(x):
    # g = 1 at every point.
    return float(x @ x), 1.0


def _feasible_beyond(x):
    # Feasible only for x[0] > 4.9.
    return float(x @ x), float(4.9 - x[0])


NO_FEASIBLE_POINT = [
    # (case, fun, BB_OUTPUT_TYPE, MAX_BB_EVAL or None)
    ("PB, g = 1, budget 200", _violated_everywhere, "OBJ PB", 200),
    ("EB, g = 1, budget 200", _violated_everywhere, "OBJ EB", 200),
    ("EB, g = 1, no budget", _violated_everywhere, "OBJ EB", None),
    ("PB, feasible beyond 4.9, budget 5", _feasible_beyond, "OBJ PB", 5),
    ("EB, feasible beyond 4.9, budget 5", _feasible_beyond, "OBJ EB", 5),
]


@pytest.mark.parametrize("case, fun, outputs, budget", NO_FEASIBLE_POINT,
                         ids=[c[0] for c in NO_FEASIBLE_POINT])
def test_points_evaluated_and_none_feasible_is_no_feasible_point(case, fun, outputs, budget):
    # Whatever the constraint type and the budget: the same error, with the
    # number of evaluations and the least violation (every constraint
    # counted as PB), at the first point that reached it.
    objective = Recorder(fun)
    options = {} if budget is None else {"MAX_BB_EVAL": budget}
    with pytest.raises(RuntimeError) as raised:
        minimize(objective, np.array([1.0, 1.0]), np.array([-5.0, -5.0]),
                 np.array([5.0, 5.0]), BB_OUTPUT_TYPE=outputs, **options)
    if budget is not None:
        assert objective.calls == budget
    violations = [max(0.0, fun(x)[1]) ** 2 for x in objective.points]
    least = min(violations)
    at = objective.points[violations.index(least)]
    message = str(raised.value)
    prefix = (f"no feasible point: none of the {objective.calls} blackbox evaluations of the "
              "run is feasible; the least constraint violation found is h = ")
    assert message.startswith(prefix), message
    h, rest = message[len(prefix):].split(" ", 1)
    # Both shown with six digits.
    assert float(h) == pytest.approx(least, rel=1e-5)
    assert rest.startswith("(the sum of the squared violations), at ( "), message
    shown = [float(v) for v in rest.split(", at ( ")[1].rstrip(" )").split()]
    assert shown == pytest.approx(at.tolist(), rel=1e-5)


def test_the_least_violation_said_is_the_lowest_then_the_first_evaluated():
    # h = g^2 is 882.0899999999997 at the starting point, the first point
    # of the cache's order too, and one unit in the last place lower at
    # every other point: more than the tolerance apart, neither less nor
    # equal under it. The message names the second call's point.
    def fun(x):
        start = x.tolist() == [-5.0, -5.0]
        return float(x @ x), 29.699999999999996 if start else 29.699999999999992

    objective = Recorder(fun)
    with pytest.raises(RuntimeError) as raised:
        minimize(objective, np.array([-5.0, -5.0]), np.array([-5.0, -5.0]),
                 np.array([5.0, 5.0]), BB_OUTPUT_TYPE="OBJ PB", MAX_BB_EVAL=20)
    second = " ".join(f"{v:g}" for v in objective.points[1])
    assert str(raised.value).endswith("the least constraint violation found is h = 882.09 (the "
                                      "sum of the squared violations), at ( " + second + " )")


@pytest.mark.parametrize("outputs", ["OBJ PB", "OBJ EB"])
def test_without_the_cache_no_feasible_point_is_said_without_the_least_violation(outputs):
    # Only the cache keeps infeasible points: without it the violations
    # are not known at the end, the evaluations are.
    with pytest.raises(RuntimeError) as raised:
        minimize(_violated_everywhere, np.array([1.0, 1.0]), np.array([-5.0, -5.0]),
                 np.array([5.0, 5.0]), BB_OUTPUT_TYPE=outputs, MAX_BB_EVAL=50, USE_CACHE="no")
    assert str(raised.value) == ("no feasible point: none of the 50 blackbox evaluations of "
                                 "the run is feasible")


def _raises(x):
    raise ValueError("no value here")


class _Unreadable:
    """A value whose conversion fails, as a lazy array's computation may."""

    def __float__(self):
        raise ValueError("not computed")


FAILED_AT_X0 = [
    ("raises", _raises, "fun raised ValueError: no value here"),
    ("returns NaN", lambda x: float("nan"),
     'fun returned a value that cannot be used: output 1 (OBJ) is not a number: "nan" in raw '
     "output: nan"),
    ("returns text", lambda x: "one",
     "fun returned a value that is neither a number nor a tuple of numbers (TypeError: must "
     "be real number, not str)"),
    ("returns a value whose conversion raises", lambda x: _Unreadable(),
     "fun returned a value that is neither a number nor a tuple of numbers (ValueError: not "
     "computed)"),
]


@pytest.mark.parametrize("case, fun, reason", FAILED_AT_X0, ids=[c[0] for c in FAILED_AT_X0])
def test_a_run_that_evaluated_nothing_says_why(case, fun, reason):
    objective = Recorder(fun)
    with pytest.raises(RuntimeError) as raised:
        minimize(objective, np.array([1.0, 1.0]), np.array([-5.0, -5.0]),
                 np.array([5.0, 5.0]), MAX_BB_EVAL=200)
    assert objective.calls == 1
    assert str(raised.value) == ("QARNO run failed: the evaluation of the starting point "
                                 "( 1 1 ) failed: " + reason)


@pytest.mark.parametrize("x0, named", [
    ([4.0, 0.0], "( 4 0 ) has h = 9"),
    # The point as the files hold it (the display's 6 digits would give
    # ( 4.87654 1.98765 )), and h, compared with H_MAX_0, too.
    ([4.8765432, 1.9876543], "( 4.8765432 1.9876543 ) has h = 15.027587181466243"),
], ids=["x0 of integers", "x0 of more than 6 digits"])
@pytest.mark.parametrize("outputs", ["OBJ PB", "OBJ EB"])
def test_a_starting_point_beyond_h_max_0_is_refused_by_name(outputs, x0, named):
    # h(x0) = 3^2 = 9 > H_MAX_0: no incumbent to start from. The error used
    # to be the barrier's own text, which names neither.
    def f(x):
        return float(x.sum()), float(x[0] - 1.0)

    with pytest.raises(RuntimeError) as raised:
        minimize(f, np.array(x0), None, None, BB_OUTPUT_TYPE=outputs, H_MAX_0="1",
                 MAX_BB_EVAL=20)
    message = library_message(raised.value)
    assert "H_MAX_0 = 1" in message
    assert "X0 = " + named in message


def test_random_starting_points_are_placed_on_the_granularity():
    rng = np.random.default_rng(12345)
    lb, ub = -np.ones(50), np.ones(50)
    for _ in range(3):
        x0 = rng.uniform(-1.0, 1.0, 50)
        objective = Recorder(sphere(np.zeros(50)))
        minimize(objective, x0, lb, ub, MAX_BB_EVAL=3)
        start = objective.points[0]
        assert on_granularity(start)
        assert np.all(np.abs(start - x0) <= 0.5e-7 + 1e-15)


STARTS_NEAR_BOUNDS = [
    # (case, x0, lb, ub, first point)
    ("rounds down", 0.123456749, None, None, 0.1234567),
    ("rounds up", 0.12345675001, None, None, 0.1234568),
    ("stays above the lower bound", 0.12345678912, 0.12345678912, 1.0, 0.1234568),
    ("stays below the upper bound", 0.98765432101, 0.0, 0.98765432101, 0.9876543),
    ("negative", -0.33333333333, -1.0, 0.0, -0.3333333),
]


@pytest.mark.parametrize("case, x0, lb, ub, first", STARTS_NEAR_BOUNDS,
                         ids=[c[0] for c in STARTS_NEAR_BOUNDS])
def test_starting_point_is_the_nearest_multiple_of_the_granularity_within_bounds(
        case, x0, lb, ub, first):
    objective = Recorder(sphere([0.5]))
    minimize(objective, np.array([x0]), None if lb is None else np.array([lb]),
             None if ub is None else np.array([ub]), MAX_BB_EVAL=2)
    assert objective.points[0][0] == pytest.approx(first, abs=1e-15)
    assert lb is None or objective.points[0][0] >= lb
    assert ub is None or objective.points[0][0] <= ub


def test_blocks_of_points_stay_within_the_budget():
    objective = Recorder(sphere([0.3, 0.3]))
    minimize(objective, np.array([0.0, 0.0]), None, None, MAX_BB_EVAL=12,
             BB_MAX_BLOCK_SIZE="4")
    assert objective.calls <= 12


def _total_evaluations(main_stats_file):
    """The "Total number of evaluations" of a main statistics file."""
    for line in main_stats_file.read_text().splitlines():
        if line.strip().startswith("Total number of evaluations:"):
            return int(line.split(":")[1])
    raise AssertionError(main_stats_file.read_text())


@pytest.mark.parametrize("block", ["1", "3"])
def test_max_eval_holds_for_blocks_and_cache_hits(tmp_path, block):
    # Rosenbrock in three variables meets points evaluated already (cache
    # hits, which count in MAX_EVAL) and fills blocks of three: whatever
    # MAX_EVAL, the run spends exactly that many evaluations and calls fun
    # no more often.
    main_stats = tmp_path / "stats.txt"
    for max_eval in range(1, 201):
        objective = Recorder(lambda x: float(sum(100.0 * (x[i + 1] - x[i] ** 2) ** 2
                                                 + (1.0 - x[i]) ** 2 for i in range(2))))
        minimize(objective, np.array([-1.2, 1.0, 0.5]), None, None, MAX_EVAL=max_eval,
                 MAX_BB_EVAL=1000, BB_MAX_BLOCK_SIZE=block, MAIN_STATS_FILE=str(main_stats))
        assert (max_eval, _total_evaluations(main_stats)) == (max_eval, max_eval)
        assert objective.calls <= max_eval


def _rosenbrock(x):
    return float(100.0 * (x[1] - x[0] ** 2) ** 2 + (1.0 - x[0]) ** 2)


def _plateau(x):
    """0 on the disc of radius 0.3 around (0.2, -0.1): many points share the
    exact lowest value."""
    return max(0.0, float((x[0] - 0.2) ** 2 + (x[1] + 0.1) ** 2) - 0.09)


def _quartic(x):
    """968.4265... at its minimum with x[1] fixed at -3.5784901: values one
    unit in the last place apart (1.1e-13) are more than the tolerance apart,
    and the tolerance finds the lower neither less nor equal."""
    return float((x[0] - 0.7) ** 4 + (x[1] - 2.0) ** 4)


def _quartic_below(x):
    """-531.57... at its minimum: the same units in the last place."""
    return _quartic(x) - 1500.0


QUARTIC = ([-6.2952677, -3.5784901], None, [2.0058191, 0.5251008],
           {"MAX_BB_EVAL": 300, "FIXED_VARIABLE": "1"})

REPORTED = [
    # (case, objective, x0, lb, ub, options). The comparison tolerance (1e-13)
    # finds several points equal, which the exact values tell apart.
    ("examples/bounded.py", _rosenbrock, [-1.5, 1.0], [-2.0, -2.0], [2.0, 2.0],
     {"MAX_BB_EVAL": 1000}),
    ("Nelder-Mead alone", _rosenbrock, [-1.2, 1.0], [-5.0, -5.0], [5.0, 5.0],
     {"NM_OPTIMIZATION": "yes"}),
    ("exact ties on a plateau", _plateau, [2.0, 2.0], None, None, {"MAX_BB_EVAL": 300}),
    ("exact ties with blocks of points", _plateau, [2.0, 2.0], None, None,
     {"MAX_BB_EVAL": 300, "BB_MAX_BLOCK_SIZE": "4"}),
    # Without the cache the result still comes from the points evaluated, in
    # each of the words that say false.
    ("exact ties, USE_CACHE no", _plateau, [2.0, 2.0], None, None,
     {"MAX_BB_EVAL": 300, "USE_CACHE": "no"}),
    ("bounded, USE_CACHE 0", _rosenbrock, [-1.5, 1.0], [-2.0, -2.0], [2.0, 2.0],
     {"MAX_BB_EVAL": 1000, "USE_CACHE": "0"}),
    ("exact ties with blocks of points, USE_CACHE false", _plateau, [2.0, 2.0], None, None,
     {"MAX_BB_EVAL": 300, "BB_MAX_BLOCK_SIZE": "4", "USE_CACHE": "false"}),
    # A lower value one unit in the last place away, evaluated after a point
    # of smaller coordinates.
    ("one unit lower above 512", _quartic) + QUARTIC,
    ("one unit lower below -512", _quartic_below) + QUARTIC,
    ("one unit lower, USE_CACHE no", _quartic, *QUARTIC[:3], dict(QUARTIC[3], USE_CACHE="no")),
]


def _display_coordinates(out, heading):
    """The coordinates of the first point of the final display's block."""
    line = next(line for line in out.splitlines() if line.startswith(heading))
    return [float(t) for t in line[line.index("(") + 1:line.index(")")].split()]


@pytest.mark.parametrize("case, function, x0, lb, ub, options", REPORTED,
                         ids=[c[0] for c in REPORTED])
def test_returned_point_is_the_first_evaluated_of_the_lowest_value_in_file_and_display(
        tmp_path, capfd, case, function, x0, lb, ub, options):
    objective = Recorder(function)
    solution = tmp_path / "solution.txt"
    f, x = minimize(objective, np.array(x0), None if lb is None else np.array(lb),
                    None if ub is None else np.array(ub), SOLUTION_FILE=str(solution),
                    DISPLAY_DEGREE="2", **options)
    out = capfd.readouterr().out

    values = [function(p) for p in objective.points]
    lowest = min(values)
    first = objective.points[values.index(lowest)]
    assert f == lowest
    assert x.tolist() == first.tolist()
    # Several points were found equal to it within the tolerance.
    assert sum(v < lowest + 1e-13 for v in values) > 1

    words = solution.read_text().split()
    assert [float(w) for w in words[:len(x)]] == x.tolist()
    assert float(words[len(x)]) == f
    assert _display_coordinates(out, "Best feasible solution") == pytest.approx(x.tolist(),
                                                                                 abs=5e-8)


@pytest.mark.parametrize("scale, options, reaches", [
    (1.0, {}, True),
    (1e-12, {}, False),
    (1e-12, {"EPSILON": "1e-15"}, True),
], ids=["Rosenbrock", "Rosenbrock x 1e-12", "Rosenbrock x 1e-12, EPSILON 1e-15"])
def test_comparison_tolerance_is_absolute_as_the_readme_says(scale, options, reaches):
    # Values closer than EPSILON (1e-13) are equal: a small objective stops
    # early unless scaled or compared with a smaller EPSILON.
    f, x = minimize(lambda x: scale * _rosenbrock(x), np.array([-1.2, 1.0]), None, None,
                    **options)
    assert (np.linalg.norm(x - 1.0) < 1e-3) == reaches
