"""Runs at the edges of the numbers: an objective without a bottom and without
bounds, starting points and bounds near the largest doubles, SSD-MADS without
its cache on a noisy objective, and sizes relative to the bounds on any range.
Every point that fun receives is finite and on the grid of step 1e-7, and the
run ends with its result and a stop reason that says why."""

import numpy as np
import pytest

from libpyqarno import minimize


def on_granularity(x, granularity=1e-7):
    """Every coordinate is finite and a multiple of the granularity whose
    count of steps is finite, up to the rounding of the division."""
    q = np.asarray(x, dtype=float) / granularity
    if not np.all(np.isfinite(q)):
        return False
    return bool(np.all(np.abs(q - np.round(q)) <= 1e-6 + np.abs(q) * (8 * np.finfo(float).eps)))

PRECISION_STOP = ("The precision of the numbers ended the run: no trial point could be told "
                  "apart from the frame centre")


class Checked:
    """fun, recording whether every point it receives is finite and on the
    grid."""

    def __init__(self, function):
        self.function = function
        self.calls = 0
        self.bad = []

    def __call__(self, x):
        self.calls += 1
        if not (np.all(np.isfinite(x)) and on_granularity(x)) and len(self.bad) < 3:
            self.bad.append(x.copy())
        return self.function(x)


def stop_reasons(out):
    return [line for line in out.splitlines()
            if line.startswith("A termination criterion is reached")]


def negative_sum(x):
    return -float(np.sum(x))


NO_BOTTOM = [(n, direction, block)
             for n in (1, 2, 3, 5)
             for direction in ("ORTHO 2N", "N+1 UNI", "SINGLE", "DOUBLE")
             for block in ("1", "3")]


@pytest.mark.parametrize("n, direction, block", NO_BOTTOM,
                         ids=[f"n{n}-{d.replace(' ', '_')}-block{b}" for n, d, b in NO_BOTTOM])
def test_an_objective_without_a_bottom_ends_with_its_result_on_finite_points(
        capfd, n, direction, block):
    # Before: "setDeltas: deltaFrameSize at index 1 is not a multiple of
    # granularity 1e-07" after about 900 calls for n = 3 and 5, and for n = 2
    # with N+1 UNI; n = 2 with ORTHO 2N called fun 183 times with an infinite
    # coordinate.
    objective = Checked(negative_sum)
    f, x = minimize(objective, np.zeros(n), None, None, MAX_BB_EVAL=20000,
                    DIRECTION_TYPE=direction, BB_MAX_BLOCK_SIZE=block, DISPLAY_DEGREE="2")
    out, err = capfd.readouterr()
    assert objective.bad == []
    assert "setDeltas" not in out + err
    assert np.all(np.isfinite(x)) and on_granularity(x)
    assert f == negative_sum(x)
    assert f < -1e300
    # Nothing else could be tried, long before the budget: the numbers ended
    # the run.
    assert objective.calls < 20000
    stops = stop_reasons(out)
    assert stops and stops[-1].endswith(PRECISION_STOP + " (Algo)"), stops


BOUNDED_NO_BOTTOM = [
    # (case, lb, ub, constraint types)
    ("bounds 1e301, PB", [-1e301] * 2, [1e301] * 2, "PB"),
    ("bounds 1e301, EB", [-1e301] * 2, [1e301] * 2, "EB"),
    ("bounds 1.7e301, PB", [-1.7e301] * 2, [1.7e301] * 2, "PB"),
    ("bounds 1.7e301, EB", [-1.7e301] * 2, [1.7e301] * 2, "EB"),
    ("half-infinite bounds", [0.0, -np.inf], [np.inf, 0.0], None),
]


@pytest.mark.parametrize("case, lb, ub, constraint", BOUNDED_NO_BOTTOM,
                         ids=[c[0] for c in BOUNDED_NO_BOTTOM])
def test_bounds_that_the_check_accepts_give_a_result_on_finite_points(case, lb, ub, constraint):
    # Before: the setDeltas error after 6 calls with the bounds of 1e301 and
    # 1.7e301, after 908 calls with the half-infinite bounds.
    def function(x):
        f = -x[0] + x[1]
        return (f, x[0] - x[1] - 1e300) if constraint else f

    objective = Checked(function)
    options = {"BB_OUTPUT_TYPE": "OBJ " + constraint} if constraint else {}
    f, x = minimize(objective, np.zeros(2), np.array(lb), np.array(ub), MAX_BB_EVAL=20000,
                    **options)
    assert objective.bad == []
    assert np.all(np.isfinite(x)) and on_granularity(x)
    value = function(x)
    assert f == (value[0] if constraint else value)
    if constraint:
        # The best feasible point lies on the constraint's edge.
        assert f == -1e300
    else:
        assert f < -1e300


@pytest.mark.parametrize("x0, options", [
    ([1e300, 0.0], {}),
    ([1e301, 0.0], {}),
    ([0.0, 0.0], {"INITIAL_FRAME_SIZE": "* 1e300"}),
], ids=["x0-1e300", "x0-1e301", "frame-1e300"])
def test_a_huge_start_runs_on_finite_points_only(capfd, x0, options):
    # Before, with f = -sum(x): the setDeltas error after 8 calls (x0 =
    # (1e300, 0)) and after a frame of 1e300; 81 of 84 calls with a
    # coordinate that is not finite for x0 = (1e301, 0).
    objective = Checked(negative_sum)
    f, x = minimize(objective, np.array(x0), None, None, MAX_BB_EVAL=5000,
                    DISPLAY_DEGREE="2", **options)
    out = capfd.readouterr().out
    assert objective.bad == []
    assert f == negative_sum(x)
    assert f < -1e301
    stops = stop_reasons(out)
    assert stops and stops[-1].endswith(PRECISION_STOP + " (Algo)"), stops


@pytest.mark.parametrize("bound", [1e300, 1e290])
def test_bounds_near_the_largest_doubles_lead_to_the_corner(capfd, bound):
    # Before, with bounds of 1e300: "Mesh minimum precision reached" after 7
    # calls at (2e299, 2e299), f = -4e299: no multiple of the mesh size was
    # told apart from another there, nor large points in the cache.
    objective = Checked(negative_sum)
    f, x = minimize(objective, np.zeros(2), np.full(2, -bound), np.full(2, bound),
                    MAX_BB_EVAL=20000, DISPLAY_DEGREE="2")
    out = capfd.readouterr().out
    assert objective.bad == []
    assert list(x) == [bound, bound]
    assert f == -2 * bound
    stops = stop_reasons(out)
    assert stops and stops[-1].endswith(PRECISION_STOP + " (Algo)"), stops


@pytest.mark.parametrize("n", [1, 2, 3, 4])
def test_ssd_without_the_cache_on_a_noisy_objective_ends_with_its_result(capfd, n):
    # Before: "Update cannot compute new direction for successful point:
    # pointFromPtr is NULL" and a "Call stack:" on standard output, for 20 of
    # 20 seeds with n = 2: the starting point of a sub-problem, evaluated
    # again without the cache, came back better through the noise.
    for seed in range(10):
        rng = np.random.default_rng(seed)

        def noisy_sphere(x):
            return float(x @ x + rng.normal(0.0, 0.01))

        f, x = minimize(noisy_sphere, np.ones(n), np.full(n, -5.0), np.full(n, 5.0),
                        MAX_BB_EVAL=60, SSD_MADS_OPTIMIZATION="yes", USE_CACHE="no",
                        MAX_BB_EVAL_IN_SUBPROBLEM="2", SEED=seed)
        out, err = capfd.readouterr()
        assert "Call stack:" not in out, (seed, out)
        assert "pointFromPtr" not in out + err, (seed, err)
        assert np.isfinite(f) and x.shape == (n,), seed


KEYWORDS = ["INITIAL_MESH_SIZE", "INITIAL_FRAME_SIZE", "MIN_MESH_SIZE", "MIN_FRAME_SIZE"]


@pytest.mark.parametrize("keyword", KEYWORDS)
def test_a_relative_size_runs_on_random_ranges_of_the_grid(keyword):
    # Before: "r1E-5" was refused on 298 of 300 random ranges with 7 decimals
    # ("Invalid granularity of parameter MIN_FRAME_SIZE at index 0:
    # 1.234567e-06 vs granularity value 1e-07"), while "r1E-20" was accepted.
    rng = np.random.default_rng(63)
    for trial in range(40):
        n = int(rng.integers(1, 4))
        lower = np.round(rng.uniform(-100.0, 100.0, n), 7)
        upper = np.round(lower + rng.uniform(1e-6, 50.0, n), 7)
        upper = np.maximum(upper, lower + 1e-7)
        x0 = np.round((lower + upper) / 2, 7)
        for fraction in ("r1E-5", "r1E-20", "r0.3", "r1"):
            objective = Checked(lambda x: float(np.sum((x - lower) ** 2)))
            try:
                f, x = minimize(objective, x0, lower, upper, MAX_BB_EVAL=30,
                                **{keyword: fraction})
            except RuntimeError as error:
                pytest.fail(f"{keyword} {fraction} on [{lower}, {upper}] (trial {trial}): "
                            f"{error}")
            assert objective.bad == []
            assert f == objective.function(x)


def test_a_relative_size_of_the_help_runs_on_a_range_off_the_grid_of_its_fraction():
    f, x = minimize(lambda x: float(x @ x), np.array([0.0]), np.array([0.0]),
                    np.array([0.1234567]), MIN_FRAME_SIZE="r1E-5", MAX_BB_EVAL=50)
    assert (f, list(x)) == (0.0, [0.0])


@pytest.mark.parametrize("keyword", KEYWORDS)
def test_a_fixed_variable_needs_no_bounds_for_a_relative_size(keyword):
    # Before: "... is relative to the bounds of variable 1, which has no lower
    # bound" for a variable the run never moves.
    lower = np.array([-1.0, -np.inf])
    upper = np.array([1.0, np.inf])
    f, x = minimize(lambda x: float(x @ x), np.array([0.5, 3.0]), lower, upper,
                    FIXED_VARIABLE="1", MAX_BB_EVAL=50, **{keyword: "r0.01"})
    assert x[1] == 3.0
    assert f == float(x @ x)
