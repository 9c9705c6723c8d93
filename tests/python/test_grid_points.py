"""Every point minimize hands to the objective lies exactly on the grid of
granularity 1e-7 (as the double that its decimal text reads as) and within
[lb, ub] exactly, whatever algorithm or step made it; the returned point
too; one grid point is evaluated once; and a coordinate 0 is 0, never -0."""

import numpy as np
import pytest

from libpyqarno import minimize
from qarno_support import Recorder, sphere

N = 4
CENTER = np.array([0.3, -1.7, 2.9, 0.0])
LB = np.array([-5.0, -2.0, -1.23456789, -5.0])
UB = np.array([5.0, 4.2, 2.87654321, 0.1])
X0 = np.array([0.7, 0.2, 0.3, -0.9])


def on_grid(x):
    """The double nearest to k x 1e-7 for an integer k."""
    return np.array_equal(x, np.round(x * 1e7) / 1e7)


def check_points(objective, x, lb, ub):
    points = np.array(objective.points)
    off_grid = [p for p in points if not on_grid(p)]
    assert not off_grid, f"{len(off_grid)} points off the grid, as {off_grid[0].tolist()}"
    outside = [p for p in points if np.any(p < lb) or np.any(p > ub)]
    assert not outside, f"{len(outside)} points outside the bounds, as {outside[0].tolist()}"
    steps = {tuple(np.round(p * 1e7).astype(np.int64)) for p in points}
    assert len(steps) == len(points)
    assert on_grid(x)
    assert np.all(x >= lb) and np.all(x <= ub)
    negative_zeros = [p for p in list(points) + [x] if np.any((p == 0.0) & np.signbit(p))]
    assert not negative_zeros, f"{len(negative_zeros)} points with -0, as {negative_zeros[0]}"


def constrained(x):
    # Feasible only above x[0] = 1.05: a start below it runs phase one.
    return float(((x - CENTER) ** 2).sum()), 1.05 - x[0]


ALGORITHMS = {
    "MADS": ({}, sphere(CENTER)),
    "N+1 directions": ({"DIRECTION_TYPE": "N+1 UNI"}, sphere(CENTER)),
    "gathered search and poll": ({"GENERATE_ALL_POINTS_BEFORE_EVAL": "yes"}, sphere(CENTER)),
    "Latin-hypercube search": ({"LH_SEARCH": "8 2"}, sphere(CENTER)),
    "Nelder-Mead alone": ({"NM_OPTIMIZATION": "yes"}, sphere(CENTER)),
    "Latin hypercube alone": ({"LH_EVAL": "80"}, sphere(CENTER)),
    "space decomposition": ({"SSD_MADS_OPTIMIZATION": "yes"}, sphere(CENTER)),
    "phase one": ({"BB_OUTPUT_TYPE": "OBJ EB"}, constrained),
    "progressive barrier": ({"BB_OUTPUT_TYPE": "OBJ PB"}, constrained),
}


@pytest.mark.parametrize("name", ALGORITHMS)
def test_every_point_is_on_its_grid_within_its_bounds(name):
    options, function = ALGORITHMS[name]
    objective = Recorder(function)
    f, x = minimize(objective, X0, LB, UB, MAX_BB_EVAL=400, **options)
    check_points(objective, x, LB, UB)


# Below the lower bound of coordinate 2, which lies between two grid points
# and nearer to the one below it: the runs press that bound from above, and
# the first grid point within it is the one above.
BELOW_LB = np.array([0.3, 0.0, -1.3, 0.0])


@pytest.mark.parametrize("name", [name for name, (options, _) in ALGORITHMS.items()
                                  if "BB_OUTPUT_TYPE" not in options])
def test_points_pressing_a_lower_bound_off_the_grid_stay_on_the_grid(name):
    options, _ = ALGORITHMS[name]
    objective = Recorder(sphere(BELOW_LB))
    f, x = minimize(objective, X0, LB, UB, MAX_BB_EVAL=400, **options)
    check_points(objective, x, LB, UB)


def test_slope_into_a_corner_never_leaves_the_box():
    n = 10
    weights = np.linspace(1.0, 3.0, n)
    objective = Recorder(lambda x: float(-(weights * x).sum()))
    lb = np.full(n, -5.0)
    ub = np.full(n, 5.0)
    f, x = minimize(objective, np.zeros(n), lb, ub, MAX_BB_EVAL=2000)
    check_points(objective, x, lb, ub)
    # The optimum is the corner ub.
    assert np.array_equal(x, ub)


def test_a_coordinate_zero_reaches_the_objective_as_0_not_minus_0():
    # Before, 361 of the 7,644 points of this run had a coordinate -0.0,
    # and so had the returned point.
    n = 10
    objective = Recorder(sphere(np.zeros(n)))
    f, x = minimize(objective, np.ones(n), None, None)
    check_points(objective, x, np.full(n, -np.inf), np.full(n, np.inf))


def test_a_variable_below_the_grid_step_is_resolved_only_once_scaled():
    # What the README says next to the tolerance: a rate constant of 3.3e-8
    # within [1e-9, 1e-6] comes back as 1e-7, the grid point nearest above
    # the lower bound; as u = 1e8 k within [0.1, 100] it comes back as 3.3.
    def misfit(k):
        return float((k / 3.3e-8 - 1.0) ** 2)

    objective = Recorder(lambda x: misfit(x[0]))
    f, x = minimize(objective, np.array([5e-7]), np.array([1e-9]), np.array([1e-6]))
    assert x[0] == 1e-7
    assert f == misfit(1e-7) and f > 4
    assert all(p[0] >= 1e-7 and abs(p[0] / 1e-7 - round(p[0] / 1e-7)) < 1e-6
               for p in objective.points)

    scaled = Recorder(lambda u: misfit(1e-8 * u[0]))
    f, u = minimize(scaled, np.array([50.0]), np.array([0.1]), np.array([100.0]))
    assert u[0] == 3.3
    assert f < 1e-20
