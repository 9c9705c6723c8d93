// The best feasible and infeasible points of the cache: ties within epsilon,
// the filters (hMax, fixed variable, reference), h = INF, and the answers
// from the rankings against the scan of every point on random caches, under
// the default and the phase-one success rules; the one point a run reports
// among the points that the tolerance does not tell apart from the best.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Cache/CacheBase.hpp"
#include "Eval/Eval.hpp"
#include "Eval/EvalPoint.hpp"
#include "Math/Double.hpp"
#include "Math/Point.hpp"
#include "support/CacheSupport.hpp"
#include "support/EvalSupport.hpp"
#include "support/TestSupport.hpp"

using namespace QARNO_4_0_0;
using QarnoTest::coordsOf;
using QarnoTest::makeArray;
using QarnoTest::makeEval;
using QarnoTest::makeEvalPoint;
using QarnoTest::ProcessStateGuard;
using QarnoTest::startCache;
using QarnoTest::UNDEF;

namespace
{

const double EPS = Double::DEFAULT_EPSILON;
using Coords = std::vector<std::vector<double>>;

/// A comparison that behaves as `Eval::compEvalFindBest` but is not that
/// function: the cache cannot recognise it and scans every point.
bool sameAsCompEvalFindBest(const Eval& e1, const Eval& e2)
{
    return Eval::compEvalFindBest(e1, e2);
}

class CacheFindBestTest : public ::testing::Test
{
protected:
    ProcessStateGuard _guard;
};

struct Stored
{
    std::vector<double> coords;
    double f;
    double h;
};

TEST_F(CacheFindBestTest, TiesWithinEpsilonAndFilters)
{
    const std::vector<Stored> points = {
        // feasible
        {{0, 0}, 2, 0},
        {{1, 0}, 1 + 0.5 * EPS, 0},
        {{2, 0}, 1, 0.5 * EPS},
        {{3, 0}, 1 + 0.9 * EPS, 0},
        {{4, 0}, 1 + 1.6 * EPS, 0},
        {{5, 1}, 0.5, 0},
        // infeasible
        {{0, 2}, 1, 3},
        {{1, 2}, 5, 2},
        {{2, 2}, 4, 2 + 0.5 * EPS},
        {{3, 2}, 5 + 0.5 * EPS, 2},
        {{4, 2}, 0, INF},
        // h = INF only
        {{0, 3}, 3, INF},
        {{1, 3}, 2, INF},
        {{2, 3}, 3 + 0.5 * EPS, INF},
    };
    const Eval refNearOne = makeEval(1 + 0.2 * EPS, 0);
    const Eval refZero = makeEval(0, 0);
    const Eval refInf = makeEval(4 + 0.5 * EPS, 2 + 0.2 * EPS);
    const struct
    {
        const char* label;
        bool feasible;
        double hMax;
        double fixedY; // NaN: no fixed variable
        const Eval* ref;
        Coords expected;
    } cases[] = {
        {"lowest f", true, 0, UNDEF, nullptr, {{5, 1}}},
        // (1, 0) replaces (0, 0); (2, 0) and (3, 0) are within eps of it,
        // (4, 0) is not, though within eps of (3, 0).
        {"ties of the first better point", true, 0, 0, nullptr, {{1, 0}, {2, 0}, {3, 0}}},
        {"as good as the reference", true, 0, 0, &refNearOne, {{1, 0}, {2, 0}, {3, 0}}},
        {"reference better than all", true, 0, UNDEF, &refZero, {}},
        {"none carries the fixed value", true, 0, 7, nullptr, {}},
        // (2, 2) dominates (1, 2); (3, 2), with a lower h by less than eps
        // and a higher f, does not replace it.
        {"least h, then f", false, INF, 2, nullptr, {{2, 2}}},
        {"within hMax", false, 2, 2, nullptr, {{2, 2}}},
        {"h above hMax", false, 1, UNDEF, nullptr, {}},
        {"infeasible reference", false, INF, 2, &refInf, {{2, 2}}},
        // Nothing beats a point of h = INF, nor is beaten by one: the first
        // in cache order stays, with those of equal f.
        {"h = INF", false, INF, 3, nullptr, {{0, 3}, {2, 3}}},
    };

    CacheBase& cache = startCache({BBOutputType::OBJ, BBOutputType::PB});
    for (const auto& p : points)
    {
        cache.insert(makeEvalPoint(p.coords, p.f, p.h));
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const Point fixed(makeArray({UNDEF, c.fixedY}));
        std::vector<EvalPoint> best;
        const size_t n = c.feasible ? cache.findBestFeas(best, fixed, EvalType::BB, c.ref)
                                    : cache.findBestInf(best, c.hMax, fixed, EvalType::BB, c.ref);
        EXPECT_EQ(c.expected.size(), n);
        EXPECT_EQ(c.expected, coordsOf(best));

        std::vector<EvalPoint> scanned;
        cache.findBest(sameAsCompEvalFindBest, scanned, c.feasible, c.hMax, fixed, EvalType::BB,
                       c.ref);
        EXPECT_EQ(c.expected, coordsOf(scanned));
    }
    std::vector<EvalPoint> none;
    EXPECT_EQ(0u, cache.findBestFeas(none, Point(2), EvalType::SGTE, nullptr));
    EXPECT_EQ(0u, cache.findBestInf(none, INF, Point(2), EvalType::UNDEFINED, nullptr));
}

TEST_F(CacheFindBestTest, HasFeasFollowsTheStoredEvaluations)
{
    CacheBase& cache = startCache({BBOutputType::OBJ, BBOutputType::PB});
    EXPECT_FALSE(cache.hasFeas(EvalType::BB));
    cache.insert(makeEvalPoint({1}, 1, 2));
    EvalPoint failedFeasible = makeEvalPoint({2}, 1, 0);
    failedFeasible.setEvalStatus(EvalStatusType::EVAL_FAILED, EvalType::BB);
    cache.insert(failedFeasible);
    EXPECT_FALSE(cache.hasFeas(EvalType::BB));

    EvalPoint feasible = makeEvalPoint({1}, 1, 0);
    cache.update(feasible, EvalType::BB);
    EXPECT_TRUE(cache.hasFeas(EvalType::BB));
    EXPECT_FALSE(cache.hasFeas(EvalType::SGTE));

    cache.update(makeEvalPoint({1}, 1, 4), EvalType::BB);
    EXPECT_FALSE(cache.hasFeas(EvalType::BB));
}

// ---------------------------------------------------------------------------
// Random caches
// ---------------------------------------------------------------------------

class RandomCache
{
public:
    /// One cache in three has mostly h = INF, as a problem with extreme-
    /// barrier constraints.
    explicit RandomCache(unsigned seed) : _rng(seed), _mostlyInfiniteH(seed % 3 == 0) {}

    /// An evaluation whose f and h fall on few values, many of them within
    /// epsilon of each other, with h = INF and infinite f among them.
    Eval eval()
    {
        static const double fBases[] = {0, 1, -3, 1e6};
        static const double hValues[] = {
            0, 0.4 * EPS, EPS, 1.2 * EPS, 2.5, 2.5 + 0.6 * EPS, 2.5 + 1.5 * EPS, 7, INF, INF};
        double f = fBases[pick(4)] + 0.45 * EPS * static_cast<double>(pick(5));
        if (pick(40) == 0)
        {
            f = (pick(2) == 0 ? 1 : -1) * std::numeric_limits<double>::infinity();
        }
        const double h = (_mostlyInfiniteH && pick(5) != 0) ? INF : hValues[pick(10)];
        Eval e = makeEval(f, h);
        if (pick(8) == 0)
        {
            const EvalStatusType others[] = {EvalStatusType::EVAL_FAILED,
                                             EvalStatusType::EVAL_ERROR,
                                             EvalStatusType::EVAL_USER_REJECTED};
            e.setEvalStatus(others[pick(3)]);
        }
        return e;
    }

    EvalPoint point()
    {
        EvalPoint p(Point(makeArray({static_cast<double>(pick(8)), static_cast<double>(pick(3)),
                                     0.3 * EPS * static_cast<double>(pick(3))})));
        if (pick(6) != 0)
        {
            p.setEval(eval(), EvalType::BB);
        }
        if (pick(3) == 0)
        {
            p.setEval(eval(), EvalType::SGTE);
        }
        p.setThreadAlgo(static_cast<int>(pick(2)));
        return p;
    }

    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(_rng); }

private:
    std::mt19937 _rng;
    bool _mostlyInfiniteH;
};

/// A cache of the output types OBJ PB holding n points of `random`, n from
/// 10 to 69.
CacheBase& startRandomCache(RandomCache& random, size_t& n)
{
    CacheBase& cache = startCache({BBOutputType::OBJ, BBOutputType::PB});
    n = 10 + random.pick(60);
    for (size_t i = 0; i < n; ++i)
    {
        cache.insert(random.point());
    }
    return cache;
}

void stripSgte(EvalPoint& p)
{
    EvalPoint::clearEvalSgte(p);
}

/// Every search from the rankings equals the scan of every point.
void expectRankingsMatchScan(const CacheBase& cache, RandomCache& random)
{
    const double hMaxes[] = {INF, 2.5 + 0.7 * EPS, 1.1 * EPS, 0, 7};
    for (EvalType evalType : {EvalType::BB, EvalType::SGTE})
    {
        for (bool feasible : {true, false})
        {
            for (double hMax : hMaxes)
            {
                for (double fixedY : {UNDEF, 0.0, 1.0, 2.0})
                {
                    const Eval ref = random.eval();
                    for (const Eval* refeval : {static_cast<const Eval*>(nullptr), &ref})
                    {
                        SCOPED_TRACE(std::string(feasible ? "feasible" : "infeasible") + " hMax " +
                                     Double(hMax).tostring() + " y " + std::to_string(fixedY) +
                                     (refeval ? " ref" : ""));
                        const Point fixed(makeArray({UNDEF, fixedY, UNDEF}));
                        std::vector<EvalPoint> ranked;
                        std::vector<EvalPoint> scanned;
                        cache.findBest(Eval::compEvalFindBest, ranked, feasible, hMax, fixed,
                                       evalType, refeval);
                        cache.findBest(sameAsCompEvalFindBest, scanned, feasible, hMax, fixed,
                                       evalType, refeval);
                        ASSERT_EQ(coordsOf(scanned), coordsOf(ranked));
                        for (size_t i = 0; i < ranked.size(); ++i)
                        {
                            ASSERT_EQ(scanned[i].getTag(), ranked[i].getTag());
                        }
                    }
                }
            }
            std::vector<EvalPoint> all;
            cache.getAllPoints(all);
            bool anyFeasible = false;
            for (const auto& p : all)
            {
                anyFeasible = anyFeasible || (p.isEvalOk(evalType) && p.isFeasible(evalType));
            }
            EXPECT_EQ(anyFeasible, cache.hasFeas(evalType));
        }
    }
}

TEST_F(CacheFindBestTest, RankingsAnswerAsTheScanOfEveryPoint)
{
    for (unsigned seed = 1; seed <= 40; ++seed)
    {
        SCOPED_TRACE("seed " + std::to_string(seed));
        QarnoTest::ProcessStateGuard::resetToLoadState();
        QarnoTest::CerrCapture newEvaluationWarnings;
        RandomCache random(seed);
        size_t n = 0;
        CacheBase& cache = startRandomCache(random, n);
        expectRankingsMatchScan(cache, random);

        // The rankings follow every change of the stored evaluations.
        for (size_t i = 0; i < n; ++i)
        {
            EvalPoint p = random.point();
            cache.smartInsert(p);
            if (p.getEval(EvalType::BB) != nullptr)
            {
                cache.update(p, EvalType::BB);
            }
            if (p.getEval(EvalType::SGTE) != nullptr)
            {
                cache.update(p, EvalType::SGTE);
            }
        }
        expectRankingsMatchScan(cache, random);

        cache.deleteSgteOnly(1);
        cache.clearSgte(0);
        expectRankingsMatchScan(cache, random);
        cache.processOnAllPoints(stripSgte);
        expectRankingsMatchScan(cache, random);

        // Under another tolerance the feasible points are others.
        Double::setEpsilon(2 * EPS);
        expectRankingsMatchScan(cache, random);
        Double::setEpsilon(EPS);

        // Phase one swaps the success rule: the searches follow it.
        Eval::_computeSuccessType = Eval::computeSuccessTypePhaseOne;
        expectRankingsMatchScan(cache, random);
    }
}

TEST_F(CacheFindBestTest, PointsOutsideTheRunProblemAreNeverTheBest)
{
    // The run's problem: x within [0, 5], y on a grid of step 2, z free.
    // The random points have x in 0..7 and y in 0..2.
    RunProblem problem;
    problem.dimension = 3;
    problem.lowerBound = makeArray({0, UNDEF, UNDEF});
    problem.upperBound = makeArray({5, UNDEF, UNDEF});
    problem.granularity = makeArray({0, 2, 0});
    problem.fixedVariable = Point(3);
    const auto ofTheProblem = [](const EvalPoint& p)
    { return p[0].todouble() <= 5 && 1 != p[1].todouble(); };
    for (unsigned seed = 1; seed <= 40; ++seed)
    {
        SCOPED_TRACE("seed " + std::to_string(seed));
        QarnoTest::ProcessStateGuard::resetToLoadState();
        QarnoTest::CerrCapture newEvaluationWarnings;
        RandomCache random(seed);
        size_t n = 0;
        CacheBase& cache = startRandomCache(random, n);
        // Set once the points are there, and before: the rankings follow.
        for (bool before : {false, true})
        {
            SCOPED_TRACE(before ? "set before the points" : "set after the points");
            if (before)
            {
                cache.clear();
                cache.setRunProblem(problem);
                for (size_t i = 0; i < n; ++i)
                {
                    EvalPoint p = random.point();
                    cache.smartInsert(p);
                    cache.update(p, EvalType::BB);
                }
            }
            else
            {
                cache.setRunProblem(problem);
            }
            std::vector<EvalPoint> all;
            cache.getAllPoints(all);
            bool anyFeasible = false;
            for (const auto& p : all)
            {
                EXPECT_EQ(ofTheProblem(p), cache.inRunProblem(p)) << p.display();
                anyFeasible = anyFeasible || (ofTheProblem(p) && p.isEvalOk(EvalType::BB) &&
                                              p.isFeasible(EvalType::BB));
            }
            EXPECT_EQ(anyFeasible, cache.hasFeas(EvalType::BB));
            for (bool feasible : {true, false})
            {
                for (double hMax : {INF, 2.5 + 0.7 * EPS, 0.0})
                {
                    SCOPED_TRACE(std::string(feasible ? "feasible" : "infeasible") + " hMax " +
                                 Double(hMax).tostring());
                    std::vector<EvalPoint> ranked;
                    std::vector<EvalPoint> scanned;
                    cache.findBest(Eval::compEvalFindBest, ranked, feasible, hMax, Point(3),
                                   EvalType::BB, nullptr);
                    cache.findBest(sameAsCompEvalFindBest, scanned, feasible, hMax, Point(3),
                                   EvalType::BB, nullptr);
                    ASSERT_EQ(coordsOf(scanned), coordsOf(ranked));
                    for (const auto& p : ranked)
                    {
                        EXPECT_TRUE(ofTheProblem(p)) << p.display();
                    }
                }
            }
        }
    }
}

TEST_F(CacheFindBestTest, ManyPointsOfInfiniteHLeaveTheFirstInCacheOrder)
{
    CacheBase& cache = startCache({BBOutputType::OBJ, BBOutputType::EB});
    for (int i = 999; i >= 0; --i)
    {
        // f decreasing with the coordinate: the lowest f comes last.
        cache.insert(makeEvalPoint({static_cast<double>(i)}, 50.0 - 0.01 * i, INF));
    }
    cache.insert(makeEvalPoint({2000}, 50.0 + 0.5 * EPS, INF));
    std::vector<EvalPoint> best;
    EXPECT_EQ(2u, cache.findBestInf(best, INF, Point(1), EvalType::BB, nullptr));
    EXPECT_EQ((Coords{{0}, {2000}}), coordsOf(best));
    EXPECT_EQ(0u, cache.findBestInf(best, 1e300, Point(1), EvalType::BB, nullptr));
}

TEST_F(CacheFindBestTest, ReportedPointIsTheLowestExactValueThenTheFirstEvaluated)
{
    // The points are queued in the order given (which numbers their tags);
    // those of `recorded` are then evaluated in that order, the others come
    // with their evaluation, as read from a cache file.
    const struct
    {
        const char* label;
        std::vector<Stored> points;
        std::vector<size_t> recorded;
        bool feasible;
        std::vector<double> expected;
        // Not every point is a best one of the tolerant search: at |f| of
        // 512 and more one unit in the last place exceeds the tolerance, so
        // that a value one unit lower is neither less nor equal there.
        bool apartInTheSearch = false;
    } cases[] = {
        {"lowest exact f",
         {{{0, 0}, 1 + 0.5 * EPS, 0}, {{1, 0}, 1 + 0.9 * EPS, 0}, {{2, 0}, 1 + 0.2 * EPS, 0}},
         {0, 1, 2},
         true,
         {2, 0}},
        {"f alone among feasible points",
         {{{0, 0}, 1 + 0.2 * EPS, 0}, {{1, 0}, 1, 0.5 * EPS}},
         {0, 1},
         true,
         {1, 0}},
        {"equal values: the first evaluated, not the first queued",
         {{{0, 0}, 1, 0}, {{1, 0}, 1, 0}, {{2, 0}, 1, 0}},
         {2, 1, 0},
         true,
         {2, 0}},
        {"equal values: a point of the cache file was evaluated before",
         {{{0, 0}, 1, 0}, {{1, 0}, 1, 0}},
         {0},
         true,
         {1, 0}},
        {"infeasible: lowest exact h, then f",
         {{{0, 2}, 4, 2 + 0.5 * EPS}, {{1, 2}, 4 + 0.5 * EPS, 2}, {{2, 2}, 4 + 0.2 * EPS, 2}},
         {0, 1, 2},
         false,
         {2, 2}},
        {"one unit lower after the first",
         {{{0, 0}, 883.1710375305933, 0}, {{1, 0}, 883.1710375305931, 0}},
         {0, 1},
         true,
         {1, 0},
         true},
        {"one unit lower, evaluated first",
         {{{0, 0}, 883.1710375305933, 0}, {{1, 0}, 883.1710375305931, 0}},
         {1, 0},
         true,
         {1, 0},
         true},
        {"one unit lower below -512",
         {{{0, 0}, -883.1710375305931, 0}, {{1, 0}, -883.1710375305933, 0}},
         {0, 1},
         true,
         {1, 0},
         true},
        {"a tie, one unit lower, then a worse point",
         {{{0, 0}, 1000.0, 0},
          {{1, 0}, 1000.0, 0},
          {{2, 0}, std::nextafter(1000.0, 0.0), 0},
          {{3, 0}, 1000.0 + 2 * EPS, 0}},
         {0, 1, 2, 3},
         true,
         {2, 0},
         true},
        {"infeasible: one unit lower in f, h equal",
         {{{0, 2}, 883.1710375305933, 2}, {{1, 2}, 883.1710375305931, 2}},
         {0, 1},
         false,
         {1, 2},
         true},
    };
    CacheBase& cache = startCache({BBOutputType::OBJ, BBOutputType::PB});
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        cache.clear();
        for (size_t i = 0; i < c.points.size(); ++i)
        {
            const auto& p = c.points[i];
            const bool read =
                (c.recorded.end() == std::find(c.recorded.begin(), c.recorded.end(), i));
            cache.insert(read ? makeEvalPoint(p.coords, p.f, p.h)
                              : EvalPoint(Point(makeArray(p.coords))));
        }
        for (const size_t i : c.recorded)
        {
            const auto& p = c.points[i];
            ASSERT_TRUE(cache.update(makeEvalPoint(p.coords, p.f, p.h), EvalType::BB));
        }
        std::vector<EvalPoint> ties;
        const size_t n = c.feasible ? cache.findBestFeas(ties, Point(2), EvalType::BB, nullptr)
                                    : cache.findBestInf(ties, INF, Point(2), EvalType::BB, nullptr);
        if (!c.apartInTheSearch)
        {
            ASSERT_EQ(c.points.size(), n) << "every point is a best one";
        }

        EvalPoint reported;
        ASSERT_TRUE(cache.findReportedPoint(reported, c.feasible, INF, Point(2)));
        EXPECT_EQ(Coords{c.expected}, coordsOf({reported}));
    }
    EvalPoint none;
    cache.clear();
    EXPECT_FALSE(cache.findReportedPoint(none, true, INF, Point(2)));
    EXPECT_EQ(nullptr, CacheBase::reportedAmong({}));
}

} // namespace
