#include "Math/Grid.hpp"

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.hpp"

namespace
{

using namespace QARNO_4_0_0;
using QarnoTest::makeArray;
using QarnoTest::UNDEF;

/// The double that the decimal text k x 10^-d reads as: the nearest one.
double decimal(long long k, int d)
{
    return std::stod(std::to_string(k) + "e-" + std::to_string(d));
}

TEST(Grid, MultiplesOfADecimalGranularityAreTheNearestDoubles)
{
    struct Case
    {
        double g;
        int decimals; // g = 10^-decimals
    };
    for (const Case& c : {Case{1e-7, 7}, Case{0.1, 1}, Case{0.01, 2}})
    {
        SCOPED_TRACE("g = " + std::to_string(c.g));
        const Grid grid{Double(c.g)};
        ASSERT_TRUE(grid.isGranular());
        // k x g in plain arithmetic is off for many k (3 x 0.1 is
        // 0.30000000000000004): the grid gives the decimal itself.
        for (long long k = -20000; k <= 20000; k += 7)
        {
            ASSERT_EQ(decimal(k, c.decimals), grid.multiple(static_cast<double>(k))) << k;
        }
        const long long big = 49999999; // about 5 for g = 1e-7
        EXPECT_EQ(decimal(big, c.decimals), grid.multiple(static_cast<double>(big)));
    }
}

TEST(Grid, IntegerAndHalfGranularitiesGiveExactValues)
{
    const Grid integer{Double(1.0)};
    const Grid two{Double(2.0)};
    const Grid half{Double(0.5)};
    for (double k = -1000; k <= 1000; ++k)
    {
        ASSERT_EQ(k, integer.multiple(k));
        ASSERT_EQ(2 * k, two.multiple(k));
        ASSERT_EQ(k / 2, half.multiple(k));
    }
    // What a sum of steps gives near an integer reaches the grid as the
    // integer itself.
    EXPECT_EQ(4.0, integer.nearest(3.9999999999999996));
    EXPECT_EQ(4.0, integer.nearest(4.000000000000001));
}

TEST(Grid, NearestCeilAndFloor)
{
    struct Case
    {
        const char* name;
        double g;
        double x;
        double nearest;
        double ceil;
        double floor;
    };
    const std::vector<Case> cases = {
        // The exact ceiling of a value a hair above a grid point is the next one.
        {"off by rounding", 1e-7, 0.30000000000000004, 0.3, 0.3000001, 0.3},
        {"off by a third of a step", 1e-7, 0.2999999656524658, 0.3, 0.3, 0.2999999},
        {"off bound", 1e-7, 0.12345678, 0.1234568, 0.1234568, 0.1234567},
        {"negative", 0.5, -0.3, -0.5, 0.0, -0.5},
        {"on the grid", 0.5, 1.5, 1.5, 1.5, 1.5},
        {"integer", 1.0, -2.5, -3.0, -2.0, -3.0},
        {"no short decimal", 1.0 / 3.0, 0.5, 2.0 / 3.0, 2.0 / 3.0, 1.0 / 3.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Grid grid{Double(c.g)};
        EXPECT_EQ(c.nearest, grid.nearest(c.x));
        EXPECT_EQ(c.ceil, grid.ceil(c.x));
        EXPECT_EQ(c.floor, grid.floor(c.x));
    }
}

TEST(Grid, NoGridForAContinuousCoordinate)
{
    for (const Double& g : {Double(), Double(0.0), Double(1e-14), Double(-1.0), Double(INF * 10)})
    {
        SCOPED_TRACE(g.tostring());
        const Grid grid(g);
        EXPECT_FALSE(grid.isGranular());
        EXPECT_EQ(0.30000000000000004, grid.nearest(0.30000000000000004));
        EXPECT_EQ(0.1, grid.ceil(0.1));
        EXPECT_EQ(0.1, grid.floor(0.1));
    }
}

TEST(Grid, PlaceOnGridsWithinBounds)
{
    struct Case
    {
        const char* name;
        std::vector<double> x;
        std::vector<double> granularity;
        std::vector<double> lb;
        std::vector<double> ub;
        bool placed;
        std::vector<double> expected;
    };
    const std::vector<Case> cases = {
        {"onto the grid",
         {0.30000000000000004, 3.9999999999999996},
         {1e-7, 1},
         {-5, -5},
         {5, 5},
         true,
         {0.3, 4}},
        {"a bound on the grid",
         {5.000000000000001, -5.0000000000000009},
         {1e-7, 1e-7},
         {-5, -5},
         {5, 5},
         true,
         {5, -5}},
        {"bounds off the grid",
         {0.1, 0.2},
         {1e-7, 1e-7},
         {0.12345678, UNDEF},
         {UNDEF, 0.19999995},
         true,
         {0.1234568, 0.1999999}},
        {"continuous coordinates",
         {0.7000000000000568, -1.3000000000000003},
         {0, 0},
         {-1.3, -1.3},
         {0.7, 0.7},
         true,
         {0.7, -1.3}},
        {"no bounds",
         {1e300, -0.25000000000000006},
         {0, 0.5},
         {UNDEF, UNDEF},
         {UNDEF, UNDEF},
         true,
         {1e300, -0.5}},
        {"undefined coordinate", {UNDEF, 0.1}, {1, 1}, {0, 0}, {1, 1}, true, {UNDEF, 0}},
        {"no grid point within the bounds",
         {0.3, 0.25},
         {0, 0.5},
         {0, 0.1},
         {1, 0.4},
         false,
         {0.3, 0.25}},
        // Beyond the values a double can count in steps of 1e-7 (about
        // 1.8e301), or not finite: no point. Before, the first became
        // infinite on its way to the grid and reached the objective.
        {"beyond the steps of its grid",
         {1.8e301, 0.25},
         {1e-7, 0.5},
         {UNDEF, UNDEF},
         {UNDEF, UNDEF},
         false,
         {1.8e301, 0.25}},
        {"infinite on a continuous coordinate",
         {0.5, std::numeric_limits<double>::infinity()},
         {0, 0},
         {UNDEF, UNDEF},
         {UNDEF, UNDEF},
         false,
         {0.5, std::numeric_limits<double>::infinity()}},
        {"the largest double, written inf",
         {DBL_MAX, 0.5},
         {1, 0},
         {UNDEF, UNDEF},
         {UNDEF, UNDEF},
         false,
         {DBL_MAX, 0.5}},
        {"infinite within finite bounds: the bound",
         {std::numeric_limits<double>::infinity(), 0.5},
         {1e-7, 0},
         {0, UNDEF},
         {1e12, UNDEF},
         true,
         {1e12, 0.5}},
        {"a later failure leaves the placed coordinates as they were",
         {0.34, 0.25},
         {0.1, 0.5},
         {0, 0.1},
         {1, 0.4},
         false,
         {0.34, 0.25}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ArrayOfDouble x = makeArray(c.x);
        EXPECT_EQ(c.placed, Grid::placeOnGridsWithinBounds(x, makeArray(c.granularity),
                                                           makeArray(c.lb), makeArray(c.ub)));
        for (size_t i = 0; i < c.x.size(); ++i)
        {
            SCOPED_TRACE("coordinate " + std::to_string(i));
            if (std::isnan(c.expected[i]))
            {
                EXPECT_FALSE(x[i].isDefined());
            }
            else
            {
                EXPECT_EQ(c.expected[i], x[i].todouble());
            }
        }
    }
}

TEST(Grid, TakesAStartingPointAsTheGranularityCheckTakesAMultipleAndPlacesItOnItsGridPoint)
{
    // The rule of the check of a starting point: within 1e-13 per step of
    // its grid point, within EPSILON, or within the rounding of its text;
    // the value taken is the grid point within the bounds.
    const Double none;
    const struct
    {
        double g; // 0: no grid
        double x;
        Double lb;
        Double ub;
        double epsilon;
        bool taken;
        double placed;
    } cases[] = {
        {3e-9, 0.200000001, none, none, 1e-13, true, 0.200000001},
        // 66666667 steps: within 6.7e-6 of 0.200000001, the point taken.
        {3e-9, 0.2, none, none, 1e-13, true, 0.200000001},
        // 16 steps: 1.6e-12 at most.
        {0.0123456789, 0.2, none, none, 1e-13, false, 0.1975308624},
        {0.0123456789, 0.1975308624, none, none, 1e-13, true, 0.1975308624},
        {1e-7, 0.10000000000001, none, none, 1e-13, true, 0.1},
        {1e-7, 0.1000000000002, none, none, 1e-13, true, 0.1},
        {1e-7, 0.1000000005, none, none, 1e-9, true, 0.1},
        // 10 steps: 1e-12 of the check; EPSILON 1e-9 of the run.
        {1e-7, 1.0005e-6, none, none, 1e-13, false, 1e-6},
        {1e-7, 1.0005e-6, none, none, 1e-9, true, 1e-6},
        // The best point as the display shows it, to the decimals that
        // EPSILON tells apart: 9963 steps of 0.0000123456789.
        {0.0000123456789, 0.122999998881, none, none, 1e-13, true, 0.1229999988807},
        // The rounding of a sum, and a value at the scale of a step.
        {0.1, 0.1 + 0.2, none, none, 1e-13, true, 0.3},
        {0.1, 0.1 + 0.2 - 0.3, none, none, 1e-13, true, 0.0},
        {0.5, 0.25, none, none, 1e-13, false, 0.5},
        {1.0, -3.0, none, none, 1e-13, true, -3.0},
        // The placement within the bounds: the grid point below the lower
        // bound is left for the next one, a step away.
        {0.1, 0.30000000000000004, Double(0.30000000000000004), none, 1e-13, false, 0.4},
        {0.1, 0.3, Double(0.25), Double(0.35), 1e-13, true, 0.3},
        // No grid: any value within its bounds.
        {0.0, 0.123456789, none, none, 1e-13, true, 0.123456789},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.g) + " " + std::to_string(c.x) + " " +
                     std::to_string(c.epsilon));
        const Grid grid((0.0 == c.g) ? Double() : Double(c.g));
        double placed = std::nan("");
        EXPECT_EQ(c.taken, grid.takes(c.x, c.lb, c.ub, c.epsilon, placed));
        EXPECT_EQ(c.placed, placed);
    }
    double placed = 0.0;
    EXPECT_FALSE(Grid(Double(1e-7)).takes(DBL_MAX, none, none, 1e-13, placed));
}

TEST(Grid, RoundsToTheGridPointThatAValueLiesARoundingOff)
{
    const struct
    {
        double g; // 0: no grid
        double x;
        bool rounds;
        double placed;
    } cases[] = {
        // As a program computes a fixed variable: 1 - 0.71, 3 x 0.3.
        {0.01, 0.29000000000000004, true, 0.29},
        {0.01, 1 - 0.71, true, 0.29},
        {0.1, 3 * 0.3, true, 0.9},
        {0.1, -0.30000000000000004, true, -0.3},
        {0.01, 0.29, true, 0.29},
        {1e-7, 0.10000000000001, false, 0.0},
        {0.01, 0.2900001, false, 0.0},
        {0.0, 0.29000000000000004, false, 0.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.g) + " " + std::to_string(c.x));
        const Grid grid((0.0 == c.g) ? Double() : Double(c.g));
        double placed = 0.0;
        EXPECT_EQ(c.rounds, grid.roundsTo(c.x, placed));
        EXPECT_EQ(c.placed, placed);
    }
}

TEST(Grid, HoldsTheValuesWhoseStepsADoubleCounts)
{
    const Grid fine(Double(1e-7));
    EXPECT_TRUE(fine.holds(1.7e301));
    EXPECT_TRUE(fine.holds(-fine.largest()));
    EXPECT_TRUE(std::isfinite(fine.largest() / 1e-7));
    EXPECT_FALSE(fine.holds(std::nextafter(fine.largest(), DBL_MAX)));
    EXPECT_FALSE(fine.holds(std::nan("")));
    const Grid integers(Double(1.0));
    const Grid continuous{Double()};
    for (const Grid* grid : {&integers, &continuous})
    {
        EXPECT_TRUE(grid->holds(1e308));
        EXPECT_FALSE(grid->holds(DBL_MAX));
        EXPECT_FALSE(grid->holds(-std::numeric_limits<double>::infinity()));
    }
}

} // namespace
