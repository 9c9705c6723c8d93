// The walk of the cache best first: the order of the rankings, the stop
// asked by the caller, and the refusal when the rankings miss a point.

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <vector>

#include "Cache/CacheBase.hpp"
#include "Cache/CacheSet.hpp"
#include "Eval/EvalPoint.hpp"
#include "Math/Point.hpp"
#include "support/CacheSupport.hpp"
#include "support/EvalSupport.hpp"
#include "support/TestSupport.hpp"

using namespace QARNO_4_0_0;
using QarnoTest::makeEvalPoint;
using QarnoTest::ProcessStateGuard;
using QarnoTest::startCache;

namespace
{

// Infinite h: point 7 of the first test carries it and ranks last, after the finite h of points 4,
// 5 and 6, though its f is the lowest of all.
const double INF = std::numeric_limits<double>::infinity();

class CacheRankWalkTest : public ::testing::Test
{
protected:
    ProcessStateGuard _guard;
};

/// The first coordinates of the points visited, at most `limit` of them.
std::vector<double> walk(const CacheSet& cache, EvalType evalType, size_t limit, bool& walked)
{
    // Collects the first coordinate of each visited point, in visit order.
    std::vector<double> visited;
    // The result tells whether the rankings could serve the walk; it is true also when the visitor
    // stops the walk early, as the limited cases show.
    walked = cache.visitInRankOrder(evalType,
                                    [&](const EvalPoint& p)
                                    {
                                        visited.push_back(p[0].todouble());
                                        // Returning false ends the walk right after the limit-th
                                        // point, so with a limit of 1 or more exactly min(limit,
                                        // points) coordinates are recorded.
                                        return visited.size() < limit;
                                    });
    return visited;
}

TEST_F(CacheRankWalkTest, FeasibleByFThenHAndInfeasibleByHThenF)
{
    CacheBase& cache = startCache({BBOutputType::OBJ, BBOutputType::PB});
    const struct
    {
        double x; // also the name of the point in the expected orders
        double f;
        double h;
    } points[] = {
        {1, 3, 0}, {2, 1, 0}, {3, 2, 0},    {4, -5, 2},
        {5, 7, 1}, {6, 6, 1}, {7, -9, INF}, {8, 2.5, 0},
    };
    for (const auto& p : points)
    {
        cache.insert(makeEvalPoint({p.x, 0}, p.f, p.h));
    }
    // visitInRankOrder is a member of CacheSet, reached from the CacheBase that startCache
    // returns; a dynamic_cast to a reference throws std::bad_cast if the cache is of another type.
    const auto& cacheSet = dynamic_cast<const CacheSet&>(cache);

    // Feasible points (h = 0) go by f: 2 (f 1), 3 (2), 8 (2.5), 1 (3); then infeasible ones by h,
    // then f: 6 (h 1, f 6), 5 (h 1, f 7), 4 (h 2), 7 (h INF).
    const struct
    {
        const char* label;
        size_t limit;
        std::vector<double> expected;
    } cases[] = {
        {"every point", 100, {2, 3, 8, 1, 6, 5, 4, 7}},
        {"stopped by the caller", 2, {2, 3}},
        {"stopped on the first infeasible point", 5, {2, 3, 8, 1, 6}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Reset for each case so that a true left by an earlier case cannot pass the check.
        bool walked = false;
        EXPECT_EQ(c.expected, walk(cacheSet, EvalType::BB, c.limit, walked));
        EXPECT_TRUE(walked);
    }

    bool walked = false;
    // No point holds a surrogate evaluation, so the walk visits nothing.
    EXPECT_TRUE(walk(cacheSet, EvalType::SGTE, 100, walked).empty());
    EXPECT_TRUE(walked) << "no surrogate evaluation: an empty walk";
    EXPECT_TRUE(walk(cacheSet, EvalType::UNDEFINED, 100, walked).empty());
    EXPECT_FALSE(walked) << "no ranking of either kind";

    // f not a number: the rankings cannot place the point, the caller must
    // look at every point.
    cache.insert(makeEvalPoint({9, 0}, std::numeric_limits<double>::quiet_NaN(), 0));
    EXPECT_TRUE(walk(cacheSet, EvalType::BB, 100, walked).empty());
    EXPECT_FALSE(walked);
}

TEST_F(CacheRankWalkTest, CountsTheCoordinatesInWhichTheRankedPointsVary)
{
    // The run's problem, where a case sets one: x within [0, 5].
    RunProblem problem;
    problem.dimension = 3;
    problem.lowerBound = QarnoTest::makeArray({0, QarnoTest::UNDEF, QarnoTest::UNDEF});
    problem.upperBound = QarnoTest::makeArray({5, QarnoTest::UNDEF, QarnoTest::UNDEF});
    // Granularity 0 in every coordinate: no variable lies on a grid.
    problem.granularity = QarnoTest::makeArray({0, 0, 0});
    // Point(3), all undefined, fixes no variable.
    problem.fixedVariable = Point(3);
    // One point of a case: its coordinates and the f and h of its BB evaluation.
    struct Cached
    {
        std::vector<double> x;
        double f;
        double h;
        /// Recorded unevaluated first, its evaluation written back later.
        bool late;
    };
    const struct
    {
        const char* label;
        std::vector<Cached> points;
        bool withProblem;
        size_t expected;
    } cases[] = {
        {"one point: nothing varies", {{{1, 2, 3}, 1, 0, false}}, false, 0},
        {"a coordinate that varies in the last point only",
         {{{1, 2, 3}, 1, 0, false}, {{2, 2, 3}, 2, 0, false}, {{2, 2, 4}, 3, 0, false}},
         false,
         2},
        {"an infeasible point counts as a feasible one",
         {{{1, 2, 3}, 1, 0, false}, {{1, 5, 3}, 2, 0, false}, {{1, 2, 7}, 0, 4, false}},
         false,
         2},
        {"a point evaluated after it was recorded",
         {{{1, 2, 3}, 1, 0, false}, {{1, 2, 9}, 2, 0, true}},
         false,
         1},
        {"the points of another problem are left out",
         {{{1, 2, 3}, 1, 0, false}, {{9, 8, 7}, 0, 0, false}, {{2, 2, 3}, 2, 0, false}},
         true,
         1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Each case starts from the load state before it opens its cache.
        QarnoTest::ProcessStateGuard::resetToLoadState();
        CacheBase& cache = startCache({BBOutputType::OBJ, BBOutputType::PB});
        if (c.withProblem)
        {
            cache.setRunProblem(problem);
        }
        for (const auto& p : c.points)
        {
            EvalPoint point = makeEvalPoint(p.x, p.f, p.h);
            // A late point goes through smartInsert and then update with its BB evaluation, rather
            // than through insert.
            if (p.late)
            {
                cache.smartInsert(point);
                cache.update(point, EvalType::BB);
            }
            else
            {
                cache.insert(point);
            }
        }
        const auto& cacheSet = dynamic_cast<const CacheSet&>(cache);
        // With three coordinates the count is at most 3, so 99 shows whether the call wrote it;
        // the last check expects it unchanged when the call returns false.
        size_t count = 99;
        EXPECT_TRUE(cacheSet.rankedVaryingCoordinates(EvalType::BB, count));
        EXPECT_EQ(c.expected, count);
        if (!c.withProblem)
        {
            // Every point out of the problem: the count starts again.
            cache.setRunProblem(problem);
            // Every case has x of at least 1, so an upper bound of 0.5 puts every point outside
            // the problem and the expected count is 0.
            problem.upperBound = QarnoTest::makeArray({0.5, QarnoTest::UNDEF, QarnoTest::UNDEF});
            cache.setRunProblem(problem);
            // Restores the bound of 5, since the same problem object serves the later cases that
            // set it.
            problem.upperBound = QarnoTest::makeArray({5, QarnoTest::UNDEF, QarnoTest::UNDEF});
            EXPECT_TRUE(cacheSet.rankedVaryingCoordinates(EvalType::BB, count));
            EXPECT_EQ(0u, count);
        }
    }

    // f not a number: the rankings miss a point, as the walk says.
    QarnoTest::ProcessStateGuard::resetToLoadState();
    CacheBase& cache = startCache({BBOutputType::OBJ, BBOutputType::PB});
    cache.insert(makeEvalPoint({1, 2, 3}, 1, 0));
    // A NaN f keeps this point out of the rankings, so the call returns false and leaves count at
    // 99.
    cache.insert(makeEvalPoint({9, 0, 0}, std::numeric_limits<double>::quiet_NaN(), 0));
    size_t count = 99;
    EXPECT_FALSE(
        dynamic_cast<const CacheSet&>(cache).rankedVaryingCoordinates(EvalType::BB, count));
    EXPECT_EQ(99u, count);
}

} // namespace
