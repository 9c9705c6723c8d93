#ifndef QARNO_MATH_GRID_HPP
#define QARNO_MATH_GRID_HPP

#include <cmath>
#include <vector>

#include "Math/ArrayOfDouble.hpp"
#include "Math/Double.hpp"

namespace QARNO_4_0_0
{

/// The grid of one granular coordinate: the multiples k x g of its
/// granularity g, each written as one double, the same whatever arithmetic
/// led to it. A granularity that is a short decimal (g = a / 10^d with a
/// integral, as 1, 0.5 or 1e-7 are) gives the double nearest to the exact
/// multiple, computed as (k x a) / 10^d: integer granularities give exact
/// integers and 3 x 1e-7 is 3e-7, not 3.0000000000000004e-07. Any other
/// granularity gives k x g.
///
/// The tolerant comparisons of `Double` cannot tell a grid point from a
/// value a few ulps away (nor, for a fine grid, from one a fraction of a
/// step away); two such values are two blackbox inputs and two cache
/// entries. Every point handed to an evaluator goes through
/// `placeOnGridsWithinBounds`.
///
///     Grid grid(Double(1e-7));
///     grid.nearest(0.30000000000000004); // 0.3
///     grid.ceil(0.12345678);             // 0.1234568
class Grid
{
public:
    /// The tolerance of the granularity check per step of a grid point, that
    /// of `Double::isMultipleOf`: a constant that does not move with EPSILON.
    static constexpr double TOLERANCE_PER_STEP = 1e-13;

    /// A granularity that is undefined, not finite or not above the
    /// tolerance gives no grid: a continuous coordinate.
    explicit Grid(const Double& granularity);

    bool isGranular() const { return _granular; }

    /// Whether a point may hold x: a number below the largest double in
    /// absolute value (which is written "inf"), and, on a grid, one whose
    /// count of steps a double holds, so that it can be told to be a grid
    /// point. Beyond, no point is made: its coordinate would not be finite.
    bool holds(double x) const { return std::fabs(x) <= _largest; }
    /// The largest absolute value that `holds` takes.
    double largest() const { return _largest; }

    /// k x g for an integral k (granular grids only).
    double multiple(double k) const;
    /// The number of steps of the grid point nearest to x.
    double stepsOf(double x) const;
    /// The grid point nearest to x; x itself without a grid.
    double nearest(double x) const;
    /// The smallest grid point at or above x; x itself without a grid.
    double ceil(double x) const;
    /// The largest grid point at or below x; x itself without a grid.
    double floor(double x) const;

    /// One coordinate of `placeOnGridsWithinBounds`: x onto the nearest grid
    /// point, then into [lb, ub] (an undefined bound is none). False when no
    /// grid point lies within the bounds, or the value placed is one that the
    /// grid does not hold (`holds`); `placed` is then of no use.
    bool placeWithinBounds(double x, const Double& lb, const Double& ub, double& placed) const;

    /// Whether a starting point at x is taken, as the granularity check of
    /// the parameters takes a multiple of a granularity: its placement
    /// (`placeWithinBounds`), written to `placed`, the point evaluated, lies
    /// within a tolerance of x that grows with its number of steps
    /// (`TOLERANCE_PER_STEP` per step), within `epsilon` (the
    /// tolerance of the run's comparisons, which take the two for one
    /// value), or within the rounding of a double (`roundsTo`). So every
    /// point that a run shows or writes, with the decimals its EPSILON tells
    /// apart, is taken back as the grid point it stands for. False too when
    /// `placeWithinBounds` is; `placed` is then of no use.
    bool takes(double x, const Double& lb, const Double& ub, double epsilon, double& placed) const;

    /// Whether x lies within the rounding of a double of its grid point
    /// (`nearest`), written to `placed`: a few ulps of x or of one step, as
    /// the text of a grid point, or a sum that gives it, lies
    /// (0.29000000000000004 on a grid of 0.01 is 0.29). False without a
    /// grid, beyond the values the grid holds, or farther.
    bool roundsTo(double x, double& placed) const;

    /// Every granular coordinate of x onto the nearest point of its grid,
    /// then every coordinate into [lb, ub] exactly (a granular one onto the
    /// grid point nearest to the bound inside it). Undefined bounds and
    /// coordinates are left alone; a granularity of another size than x
    /// makes every coordinate continuous. False, with x unchanged, when a
    /// coordinate has no grid point within its bounds or lies beyond the
    /// values its grid holds.
    static bool placeOnGridsWithinBounds(ArrayOfDouble& x, const ArrayOfDouble& granularity,
                                         const ArrayOfDouble& lb, const ArrayOfDouble& ub);
    /// The same with the grids made once (`gridsOf`) for many points.
    static bool placeOnGridsWithinBounds(ArrayOfDouble& x, const std::vector<Grid>& grids,
                                         const ArrayOfDouble& lb, const ArrayOfDouble& ub);
    /// One grid per coordinate of the granularity.
    static std::vector<Grid> gridsOf(const ArrayOfDouble& granularity);

private:
    bool _granular;
    double _granularity;
    /// g = _numerator / _scale with both integral, when g is a short decimal.
    bool _decimal;
    double _numerator;
    double _scale;
    /// The largest absolute value held (`holds`).
    double _largest;
};

} // namespace QARNO_4_0_0

#endif
