// The cache of the process: its creation and binding to runs, the decision
// of `smartInsert`, tags and cache hits, the point checks, look-ups, update,
// the bulk operations and points that lie about epsilon apart.

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Algos/ProcessState.hpp"
#include "Cache/CacheBase.hpp"
#include "Cache/CacheSet.hpp"
#include "Eval/EvalPoint.hpp"
#include "Math/Double.hpp"
#include "Math/Point.hpp"
#include "Output/OutputQueue.hpp"
#include "Param/CacheParameters.hpp"
#include "Util/Exception.hpp"
#include "support/CacheSupport.hpp"
#include "support/EvalSupport.hpp"
#include "support/TestSupport.hpp"

using namespace QARNO_4_0_0;
using QarnoTest::CerrCapture;
using QarnoTest::coordsOf;
using QarnoTest::infoMessagesOf;
using QarnoTest::makeArray;
using QarnoTest::makeBBPoint;
using QarnoTest::makeCacheParameters;
using QarnoTest::makeEvalPoint;
using QarnoTest::messageOf;
using QarnoTest::ProcessStateGuard;
using QarnoTest::startCache;
using QarnoTest::StreamCapture;
using QarnoTest::TempDir;
using QarnoTest::UNDEF;
using QarnoTest::writeTextFile;

namespace
{

// The tolerance that sets the width of the cells in the epsilon test below, where each coordinate
// is given as a multiple of it.
const double EPS = Double::DEFAULT_EPSILON;
const BBOutputTypeList OBJ_ONLY = {BBOutputType::OBJ};

// Builds a point that has coordinates only and no evaluation of any kind, as a point waiting in
// the queue has; most tests offer such points to the cache.
EvalPoint queued(const std::vector<double>& coords)
{
    return EvalPoint(Point(makeArray(coords)));
}

class CacheSetTest : public ::testing::Test
{
protected:
    ProcessStateGuard _guard;
};

// Before any `setInstance` the getter throws, and a second `setInstance` throws as well; the hit
// counter, the instance and the output types all go back to empty with `resetProcessState`.
TEST_F(CacheSetTest, InstanceIsCreatedOnceAndResetWithTheProcessState)
{
    EXPECT_FALSE(CacheBase::hasInstance());
    EXPECT_EQ("Cannot get instance. A non-virtual object derived from CacheBase must be "
              "instantiated first. For example, call CacheSet::setInstance() ONCE before calling "
              "CacheBase::getInstance()",
              messageOf([] { CacheBase::getInstance(); }));

    CacheBase& cache = startCache(OBJ_ONLY);
    EXPECT_EQ(0u, cache.size());
    EXPECT_EQ("", cache.getFileName());
    // With no maximum in the parameters the size limit is the largest `size_t`, so `purge` never
    // has to remove anything.
    EXPECT_EQ(std::numeric_limits<size_t>::max(), cache.getMaxSize());
    EXPECT_EQ(OBJ_ONLY, CacheSet::_bbOutputType);
    EXPECT_EQ("Cannot get instance. QARNO::CacheSet::setInstance must be called only ONCE before "
              "calling QARNO::CacheBase::getInstance()",
              messageOf([] { CacheSet::setInstance(makeCacheParameters(), OBJ_ONLY); }));

    // The first call stores the evaluated point; the second finds it with an evaluation, which
    // counts as exactly one cache hit.
    cache.smartInsert(makeBBPoint({1}, "2", OBJ_ONLY));
    cache.smartInsert(makeBBPoint({1}, "2", OBJ_ONLY));
    EXPECT_EQ(1u, CacheBase::_nbCacheHits.load());

    resetProcessState();
    EXPECT_FALSE(CacheBase::hasInstance());
    EXPECT_EQ(0u, CacheBase::_nbCacheHits.load());
    EXPECT_TRUE(CacheSet::_bbOutputType.empty());
}

TEST_F(CacheSetTest, ParametersMustBeCheckedAndTheFileNameAbsolute)
{
    // Parameters built without their check are refused as soon as `setInstance` reads them, and no
    // instance is left behind.
    auto unchecked = std::make_shared<CacheParameters>();
    unchecked->setAttributeValue<size_t>("MAX_CACHE_SIZE", 10);
    // Reading the parameters already refuses them.
    EXPECT_EQ("Parameter to be checked. In getAttributeValue<T> the attribute MAX_CACHE_SIZE has "
              "not been checked",
              messageOf([&] { CacheSet::setInstance(unchecked, OBJ_ONLY); }));
    EXPECT_FALSE(CacheBase::hasInstance());

    auto relative = makeCacheParameters();
    relative->setSpValueDefault<std::string>("CACHE_FILE", "cache.txt");
    // A relative cache file name is only reported on standard error, not refused, and the name is
    // kept exactly as it was given.
    CerrCapture cerr;
    CacheSet::setInstance(relative, OBJ_ONLY);
    EXPECT_EQ("Error: Cache file name should have been converted to full path: cache.txt\n",
              cerr.text());
    EXPECT_EQ("cache.txt", CacheBase::getInstance()->getFileName());
}

// Each case stores point (1 2) in one of four states, then offers it again, and compares the
// answer, the hit count and the messages. For example, in "error, may be evaluated again" the
// stored point failed with 0 evaluations against a maximum of 1, so it is evaluated again (true),
// counts one hit and warns; with 1 of 1 the answer is false.
TEST_F(CacheSetTest, SmartInsertDecidesWhetherToEvaluate)
{
    enum class Stored
    {
        NONE,
        QUEUED,
        BB,
        SGTE_ONLY
    };
    const struct
    {
        const char* label;
        Stored stored;
        EvalStatusType status; // of the stored evaluation
        // The number of evaluations already made on the stored point; `maxNumberEval` is the limit
        // it is compared against.
        short storedCount;
        short maxNumberEval;
        EvalType evalType;
        bool expected;
        size_t hits;
        const char* info;    // level-7 message
        bool newEvalWarning; // on standard error
    } cases[] = {
        {"new point", Stored::NONE, EvalStatusType::EVAL_OK, 0, 1, EvalType::BB, true, 0, "",
         false},
        {"queued, offered again", Stored::QUEUED, EvalStatusType::EVAL_OK, 0, 1, EvalType::BB,
         false, 0, "Point already inserted in cache, but not evaluated: ", false},
        {"queued, offered for a surrogate", Stored::QUEUED, EvalStatusType::EVAL_OK, 0, 1,
         EvalType::SGTE, true, 0, "", false},
        {"evaluated OK", Stored::BB, EvalStatusType::EVAL_OK, 1, 1, EvalType::BB, false, 1,
         "Cache hit: ", false},
        {"evaluated OK, any maximum", Stored::BB, EvalStatusType::EVAL_OK, 1, 32767, EvalType::BB,
         false, 1, "Cache hit: ", false},
        {"error, may be evaluated again", Stored::BB, EvalStatusType::EVAL_ERROR, 0, 1,
         EvalType::BB, true, 1, "Cache hit: ", true},
        {"error, maximum reached", Stored::BB, EvalStatusType::EVAL_ERROR, 1, 1, EvalType::BB,
         false, 1, "Cache hit: ", false},
        {"failed, never again", Stored::BB, EvalStatusType::EVAL_FAILED, 1, 5, EvalType::BB, false,
         1, "Cache hit: ", false},
        {"surrogate, never twice", Stored::SGTE_ONLY, EvalStatusType::EVAL_OK, 1, 5, EvalType::SGTE,
         false, 0, "", false},
        {"surrogate only, blackbox asked", Stored::SGTE_ONLY, EvalStatusType::EVAL_OK, 1, 1,
         EvalType::BB, false, 0, "Point already inserted in cache, but not evaluated: ", false},
    };
    // `offer` gives the answers, tags and messages of `smartInsert` without
    // recording the point; a queued point is then the queue's copy, not a
    // cached one.
    for (const bool viaOffer : {false, true})
        for (const auto& c : cases)
        {
            // Every case runs twice, once through `smartInsert` and once through `offer`, and the
            // trace shows which one failed.
            SCOPED_TRACE(std::string(c.label) + (viaOffer ? ", offer" : ", smartInsert"));
            // A fresh process state and cache for each of the twenty runs, so no entry or tag
            // carries over from one run to the next.
            resetProcessState();
            CacheBase& cache = startCache(OBJ_ONLY);
            EvalPoint queuedCopy;
            // Only `offer` can be given a queue copy; through `smartInsert` a QUEUED point is
            // stored in the cache without an evaluation.
            const bool inQueue = viaOffer && c.stored == Stored::QUEUED;
            if (inQueue)
            {
                queuedCopy = queued({1, 2});
                // The queue copy gets its tag here, and the offered point must take that tag from
                // it, as checked below.
                queuedCopy.updateTag();
            }
            else if (c.stored != Stored::NONE)
            {
                EvalPoint stored = queued({1, 2});
                if (c.stored == Stored::BB)
                {
                    // Writes the blackbox output "3" as a blackbox evaluation, then overrides its
                    // status with the one of the case.
                    stored.setBBO("3", OBJ_ONLY, EvalType::BB, true);
                    stored.setEvalStatus(c.status, EvalType::BB);
                }
                else if (c.stored == Stored::SGTE_ONLY)
                {
                    // Only a surrogate evaluation, so the point has no blackbox evaluation at all.
                    stored.setBBO("3", OBJ_ONLY, EvalType::SGTE, true);
                }
                stored.setNumberEval(c.storedCount);
                ASSERT_TRUE(cache.insert(stored));
            }
            // Zeroes the counter after the setup, so only the hit of the call under test is
            // counted.
            CacheBase::_nbCacheHits = 0;

            EvalPoint offered = queued({1, 2});
            bool answer = false;
            CerrCapture cerr;
            // Collects the level-7 messages written while the call runs; standard error is
            // captured in parallel for the warning.
            const std::string info = infoMessagesOf(
                [&]
                {
                    answer = viaOffer ? cache.offer(offered, inQueue ? &queuedCopy : nullptr,
                                                    c.maxNumberEval, c.evalType)
                                      : cache.smartInsert(offered, c.maxNumberEval, c.evalType);
                });
            EXPECT_EQ(c.expected, answer);
            EXPECT_EQ(c.hits, CacheBase::_nbCacheHits.load());
            // In every case the offered point ends with tag 1: from the stored entry, from the
            // queue copy, or as the first tag handed out after the reset.
            EXPECT_EQ(1u, offered.getTag());
            const bool cachedBefore = c.stored != Stored::NONE && !inQueue;
            // `offer` records nothing, so a point that was not cached before leaves the cache
            // empty. A "new point" gives size 0 through `offer` and 1 through `smartInsert`.
            EXPECT_EQ((viaOffer && !cachedBefore) ? 0u : 1u, cache.size());
            // With no expected message, neither the hit message nor the queued message may appear.
            if (*c.info == '\0')
            {
                EXPECT_EQ(std::string::npos, info.find("Cache hit")) << info;
                EXPECT_EQ(std::string::npos, info.find("already inserted")) << info;
            }
            else
            {
                // The message must be followed by the point as it is shown, tag 1 and coordinates
                // 1 2.
                EXPECT_NE(std::string::npos, info.find(c.info + std::string("#1 ( 1 2 )"))) << info;
            }
            // `rfind` from position 0 tests only whether standard error starts with the warning.
            EXPECT_EQ(c.newEvalWarning,
                      cerr.text().rfind("Warning: CacheSet: smartInsert: New evaluation of point "
                                        "found in cache #1 ( 1 2 )",
                                        0) == 0)
                << cerr.text();
        }
}

// A point that was inserted but never evaluated is refused again, but it is not counted as a hit;
// hits start only after `update` gives the point its evaluation.
TEST_F(CacheSetTest, SamePointTwiceMakesOneEntryAndCountsOnlyEvaluatedHits)
{
    CacheBase& cache = startCache(OBJ_ONLY);
    EvalPoint first = queued({0.5, 1});
    EXPECT_TRUE(cache.smartInsert(first));
    EvalPoint second = queued({0.5, 1});
    EXPECT_FALSE(cache.smartInsert(second));
    EXPECT_EQ(1u, cache.size());
    EXPECT_EQ(0u, CacheBase::_nbCacheHits.load());

    // After its evaluation the point is a cache hit, never evaluated again.
    EvalPoint evaluated = makeBBPoint({0.5, 1}, "4", OBJ_ONLY);
    ASSERT_TRUE(cache.update(evaluated, EvalType::BB));
    for (int i = 1; i <= 2; ++i)
    {
        EvalPoint again = queued({0.5, 1});
        EXPECT_FALSE(cache.smartInsert(again));
        // Each new offer adds one hit: 1 after the first offer, 2 after the second.
        EXPECT_EQ(static_cast<size_t>(i), CacheBase::_nbCacheHits.load());
    }
    EXPECT_EQ(1u, cache.size());
}

TEST_F(CacheSetTest, OfferedPointTakesTheTagOfTheStoredOne)
{
    CacheBase& cache = startCache(OBJ_ONLY);
    EvalPoint a = queued({1});
    cache.smartInsert(a);
    EXPECT_EQ(1u, a.getTag());

    // The tag is written even through a const reference, so the caller sees it without making a
    // copy.
    const EvalPoint sameCoords = queued({1}); // a const caller gets the tag too
    cache.smartInsert(sameCoords);
    EXPECT_EQ(1u, sameCoords.getTag());

    EvalPoint tagged = queued({2});
    // A point that already has a tag keeps it, and the stored entry takes that same tag, 7.
    tagged.setTag(7);
    cache.smartInsert(tagged);
    EXPECT_EQ(7u, tagged.getTag());
    EvalPoint found;
    ASSERT_EQ(1u, cache.find(Point(makeArray({2})), found));
    EXPECT_EQ(7u, found.getTag());
}

TEST_F(CacheSetTest, IncompleteAndMissizedPointsAreRefused)
{
    CacheBase& cache = startCache(OBJ_ONLY);
    // The first stored point fixes the point size at 2, and every later point is checked against
    // it.
    cache.smartInsert(queued({1, 2}));

    std::vector<EvalPoint> list;
    // A predicate that never matches; here only the checks made before the search are being
    // tested.
    const auto never = [](const Point&, const EvalPoint&) { return false; };
    const std::string incomplete = "Error: Cache does not support incomplete points. Got point: ";
    const std::string missized = "Error: Cache method called with a point of size 3: ";
    const struct
    {
        const char* label;
        std::function<void()> op;
        std::string expected;
    } cases[] = {
        {"smartInsert, incomplete",
         [&] {
             cache.smartInsert(queued({1, UNDEF}));
         },
         incomplete + "#0 ( 1 - )"},
        {"insert, incomplete",
         [&] {
             cache.insert(queued({UNDEF, 2}));
         },
         incomplete + "#0 ( - 2 )"},
        {"insert, no coordinate", [&] { cache.insert(EvalPoint()); }, incomplete + "#0 (  )"},
        {"find into a list, incomplete",
         [&] {
             cache.find(Point(makeArray({1, UNDEF})), list);
         },
         incomplete + "( 1 - )"},
        {"find around, incomplete",
         [&] {
             cache.find(Point(makeArray({UNDEF, UNDEF})), never, list, 0);
         },
         incomplete + "( - - )"},
        {"smartInsert, size 3",
         [&] {
             cache.smartInsert(queued({1, 2, 3}));
         },
         missized + "#0 ( 1 2 3 ). Cache needs points of size 2"},
        {"insert, size 1", [&] { cache.insert(queued({1})); },
         "Error: Cache method called with a point of size 1: #0 ( 1 ). Cache needs points of "
         "size 2"},
        {"find into a list, size 3",
         [&] {
             cache.find(Point(makeArray({1, 2, 3})), list);
         },
         missized + "( 1 2 3 ). Cache needs points of size 2"},
        {"find around, size 3",
         [&] {
             cache.find(Point(makeArray({1, 2, 3})), never, list, 0);
         },
         missized + "( 1 2 3 ). Cache needs points of size 2"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.expected, messageOf(c.op));
        // Every refused operation leaves the one entry in place.
        EXPECT_EQ(1u, cache.size());
    }

    // Looking a point up by coordinates alone checks nothing: a point that
    // cannot be cached is simply not there.
    EvalPoint receiver;
    // `find` into a single point only returns 0 for such points, where the other operations throw.
    EXPECT_EQ(0u, cache.find(Point(makeArray({1, UNDEF})), receiver));
    EXPECT_EQ(0u, cache.find(Point(makeArray({1, 2, 3})), receiver));

    // After `clear` any dimension goes.
    EXPECT_TRUE(cache.clear());
    EXPECT_EQ(0u, cache.getPointSize());
    EXPECT_TRUE(cache.smartInsert(queued({1, 2, 3})));
    EXPECT_EQ(3u, cache.getPointSize());
}

TEST_F(CacheSetTest, LookUps)
{
    CacheBase& cache = startCache(OBJ_ONLY);
    // The points are inserted out of order with f = 10 - x, and h = 1 for x > 2. That gives f 7,
    // 9, 8 and 6 for x = 3, 1, 2 and 4, and only x = 1 and x = 2 are feasible.
    for (double x : {3.0, 1.0, 2.0, 4.0})
    {
        cache.insert(makeEvalPoint({x, 0}, 10 - x, x > 2 ? 1.0 : 0.0));
    }
    cache.smartInsert(queued({5, 0})); // queued, no evaluation

    EvalPoint found;
    EXPECT_EQ(1u, cache.find(Point(makeArray({2, 0})), found));
    EXPECT_EQ(8.0, found.getF().todouble());
    EvalPoint untouched = queued({9, 9});
    // A miss returns 0 and leaves the receiver as it was, still at 9.
    EXPECT_EQ(0u, cache.find(Point(makeArray({7, 0})), untouched));
    EXPECT_EQ(9.0, untouched[0].todouble());

    // The list starts with three elements; each `find` replaces its contents, ending here with 1
    // element and then with none.
    std::vector<EvalPoint> list(3);
    EXPECT_EQ(1u, cache.find(Point(makeArray({4, 0})), list));
    EXPECT_EQ(1u, list.size());
    EXPECT_EQ(0u, cache.find(Point(makeArray({6, 0})), list));
    EXPECT_TRUE(list.empty());

    // By evaluation: f below 8.5.
    const auto fBelow = [](const Eval& e, const Eval& ref) { return e.getF() < ref.getF(); };
    // f < 8.5 holds for x = 2, 3 and 4 (f 8, 7 and 6), and the list comes back in coordinate
    // order, not in insertion order.
    EXPECT_EQ(3u, cache.find(QarnoTest::makeEval(8.5, 0), fBelow, list, EvalType::BB));
    EXPECT_EQ((std::vector<std::vector<double>>{{2, 0}, {3, 0}, {4, 0}}), coordsOf(list));
    // No point has a surrogate evaluation, so the surrogate search finds nothing.
    EXPECT_EQ(0u, cache.find(QarnoTest::makeEval(8.5, 0), fBelow, list, EvalType::SGTE));

    // Around a point: a maximum of 0 means all of them.
    const auto within2 = [](const Point& x, const EvalPoint& p)
    { return Point::dist(x, p).todouble() <= 2.0; };
    const Point center(makeArray({3, 0}));
    // The distances from (3 0) to x = 1 through 5 are 2, 1, 0, 1 and 2, so all five pass,
    // including the queued (5 0), which has no evaluation.
    EXPECT_EQ(5u, cache.find(center, within2, list, 0));
    EXPECT_EQ((std::vector<std::vector<double>>{{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}),
              coordsOf(list));
    // A maximum of 2 stops after the first two matches in cache order.
    EXPECT_EQ(2u, cache.find(center, within2, list, 2));
    EXPECT_EQ((std::vector<std::vector<double>>{{1, 0}, {2, 0}}), coordsOf(list));

    // With predicates, in cache order.
    EXPECT_EQ(5u, cache.getAllPoints(list));
    EXPECT_EQ(4u, cache.find(EvalPoint::hasBbEval, list));
    const auto feasible = [](const EvalPoint& p) { return p.isFeasible(EvalType::BB); };
    // Four points have a blackbox evaluation, and of those only x = 1 and x = 2 have h = 0.
    EXPECT_EQ(2u, cache.find(EvalPoint::hasBbEval, feasible, list));
    EXPECT_EQ((std::vector<std::vector<double>>{{1, 0}, {2, 0}}), coordsOf(list));
}

// A global, because the visitor given to `processOnAllPoints` here is a plain function that takes
// no captures.
std::vector<const EvalPoint*> g_visited;

void recordAddress(EvalPoint& p)
{
    g_visited.push_back(&p);
}

TEST_F(CacheSetTest, PredicatesSeeTheStoredPointsNotCopies)
{
    CacheBase& cache = startCache(OBJ_ONLY);
    for (double x : {1.0, 2.0, 3.0})
    {
        cache.insert(makeEvalPoint({x}, x, 0));
    }
    g_visited.clear();
    cache.processOnAllPoints(recordAddress);
    ASSERT_EQ(3u, g_visited.size());

    std::vector<const EvalPoint*> seen;
    std::vector<EvalPoint> list;
    cache.find(
        [&](const EvalPoint& p)
        {
            seen.push_back(&p);
            return true;
        },
        list);
    // The predicates see the same addresses in the same order as the visitor does, so they run on
    // the stored entries themselves, not on copies.
    EXPECT_EQ(g_visited, seen);

    seen.clear();
    // The comma operator records the address and then returns true; because the second predicate
    // rejects every point, the list stays empty while the first predicate still sees every point.
    cache.find([&](const EvalPoint& p) { return seen.push_back(&p), true; },
               [&](const EvalPoint&) { return false; }, list);
    EXPECT_EQ(g_visited, seen);
}

TEST_F(CacheSetTest, UpdateStoresTheEvaluationOfAKnownPointOnly)
{
    CacheBase& cache = startCache(OBJ_ONLY);
    EvalPoint p = queued({1, 1});
    cache.smartInsert(p);

    // `update` matches the stored entry by coordinates and copies over both the evaluation and the
    // evaluation count, 3.
    EvalPoint evaluated = makeBBPoint({1, 1}, "2.5", OBJ_ONLY);
    evaluated.setNumberEval(3);
    EXPECT_TRUE(cache.update(evaluated, EvalType::BB));
    EvalPoint found;
    cache.find(evaluated, found);
    EXPECT_EQ(2.5, found.getF().todouble());
    EXPECT_EQ(3, found.getNumberEval());
    EXPECT_TRUE(cache.hasFeas(EvalType::BB));

    {
        CerrCapture cerr;
        // A point without an evaluation is refused with a warning.
        EXPECT_FALSE(cache.update(queued({1, 1}), EvalType::BB));
        EXPECT_EQ("Warning: CacheSet: Update: Cannot update to a NULL Eval for Point #0 ( 1 1 )\n",
                  cerr.text());
    }

    const std::string notFound = "Warning: CacheSet: Update: Did not find EvalPoint to update in "
                                 "cache: #0 ( 2 2 )\t(BB - Evaluation OK\t f = 1\t h = 0)";
    CerrCapture cerr;
    StreamCapture out(std::cout);
    // An unknown point is not added by `update`; the warning goes both to standard error and to
    // the output queue.
    EXPECT_FALSE(cache.update(makeBBPoint({2, 2}, "1", OBJ_ONLY), EvalType::BB));
    EXPECT_EQ(notFound + "\n", cerr.text());
    // The queued message reaches standard output only after the flush.
    OutputQueue::getInstance()->flush();
    EXPECT_NE(std::string::npos, out.text().find(notFound)) << out.text();
    EXPECT_EQ(1u, cache.size());
}

TEST_F(CacheSetTest, PointsAboutEpsilonApartShareAnEntryOnlyInOneEpsilonCell)
{
    CacheBase& cache = startCache(OBJ_ONLY);
    // The stored point at 0 sits in the cell of index 0.
    cache.insert(makeBBPoint({0.0}, "1", OBJ_ONLY));

    // Each coordinate falls into a cell [k eps, (k+1) eps); the points of one
    // cell are one entry, whatever the tolerant equality says: 0.99 eps and
    // eps are equal within eps but two entries, 0 and 0.99 eps one.
    const struct
    {
        double x;
        bool isNew;
    } cases[] = {
        {0.4 * EPS, false},  {0.99 * EPS, false}, {1.0 * EPS, true},  {1.5 * EPS, false},
        {1.99 * EPS, false}, {-0.2 * EPS, true},  {-1.1 * EPS, true}, {-1e-30, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.x / EPS);
        const Point x(makeArray({c.x}));
        EvalPoint found;
        // The look-up before the insertion already agrees with the answer of `smartInsert`.
        EXPECT_EQ(c.isNew ? 0u : 1u, cache.find(x, found));
        EvalPoint offered(x);
        EXPECT_EQ(c.isNew, cache.smartInsert(offered));
        EXPECT_EQ(1u, cache.find(x, found));
    }
    std::vector<EvalPoint> all;
    cache.getAllPoints(all);
    // Four entries remain, in increasing order, each keeping the coordinates of the first point
    // that fell into its cell.
    EXPECT_EQ((std::vector<std::vector<double>>{{-1.1 * EPS}, {-0.2 * EPS}, {0.0}, {1.0 * EPS}}),
              coordsOf(all));

    // Every entry is found by its own coordinates, and the order is strict.
    for (size_t i = 0; i < all.size(); ++i)
    {
        std::vector<EvalPoint> list;
        // Looking up a stored entry by its own coordinates must give back exactly that entry: the
        // same coordinate and the same tag.
        ASSERT_EQ(1u, cache.find(all[i], list));
        EXPECT_EQ(all[i][0].todouble(), list[0][0].todouble());
        EXPECT_EQ(all[i].getTag(), list[0].getTag());
        if (i > 0)
        {
            // Adjacent entries compare strictly one way, so no two of them are equivalent under
            // `weakLess`.
            EXPECT_TRUE(Point::weakLess(all[i - 1], all[i]));
            EXPECT_FALSE(Point::weakLess(all[i], all[i - 1]));
        }
    }
}

// Points without a blackbox evaluation, such as surrogate-only or queued ones, are skipped.
void makeFeasible(EvalPoint& p)
{
    if (p.getEval(EvalType::BB) != nullptr)
    {
        p.setH(0.0, EvalType::BB);
    }
}

TEST_F(CacheSetTest, BulkOperations)
{
    CacheBase& cache = startCache(OBJ_ONLY);
    for (double x : {1.0, 2.0, 3.0})
    {
        // The three blackbox points have f = x and h = 2, so none of them is feasible yet.
        cache.insert(makeEvalPoint({x}, x, 2.0)); // infeasible
    }
    EvalPoint sgteOnly = queued({4});
    sgteOnly.setBBO("0", OBJ_ONLY, EvalType::SGTE, true);
    cache.insert(sgteOnly);
    EvalPoint both = makeEvalPoint({5}, 5, 2.0);
    both.setBBO("0", OBJ_ONLY, EvalType::SGTE, true);
    cache.insert(both);
    // The only point that belongs to thread 1; the thread-0 operations below leave it alone.
    EvalPoint otherThread = queued({6});
    otherThread.setThreadAlgo(1);
    otherThread.setBBO("0", OBJ_ONLY, EvalType::SGTE, true);
    cache.insert(otherThread);

    Double mean;
    // The mean covers only the four points with a blackbox evaluation: (1 + 2 + 3 + 5) / 4 = 2.75.
    EXPECT_EQ(4u, cache.computeMeanF(mean));
    EXPECT_EQ(2.75, mean.todouble());

    // A visitor may change evaluations: the best-point searches follow.
    EXPECT_FALSE(cache.hasFeas(EvalType::BB));
    cache.processOnAllPoints(makeFeasible);
    EXPECT_TRUE(cache.hasFeas(EvalType::BB));
    std::vector<EvalPoint> best;
    // Once every h is 0, the best feasible point is x = 1, with f = 1.
    EXPECT_EQ(1u, cache.findBestFeas(best, Point(1), EvalType::BB, nullptr));
    EXPECT_EQ((std::vector<std::vector<double>>{{1}}), coordsOf(best));

    // Removes the surrogate evaluations of thread 0 only, so just point 6 keeps one.
    cache.clearSgte(0);
    std::vector<EvalPoint> list;
    EXPECT_EQ(1u, cache.find(EvalPoint::hasSgteEval, list));
    EXPECT_EQ((std::vector<std::vector<double>>{{6}}), coordsOf(list));

    cache.smartInsert(queued({7}));
    // Entries 4 and 7, neither of which has a blackbox evaluation, are removed; 5 keeps its
    // blackbox evaluation and 6 belongs to thread 1.
    cache.deleteSgteOnly(0);
    cache.getAllPoints(list);
    EXPECT_EQ((std::vector<std::vector<double>>{{1}, {2}, {3}, {5}, {6}}), coordsOf(list));
    EXPECT_EQ(1u, cache.getPointSize());

    // The run's count of cache hits is the run's: emptying the cache keeps
    // it.
    CacheBase::_nbCacheHits = 4;
    EXPECT_TRUE(cache.clear());
    EXPECT_EQ(0u, cache.size());
    EXPECT_EQ(4u, CacheBase::_nbCacheHits.load());
    // After `clear` no feasible point remains, even though the hit count survives.
    EXPECT_FALSE(cache.hasFeas(EvalType::BB));
}

TEST_F(CacheSetTest, PurgeKeepsTheLowestValuesThenHalves)
{
    const struct
    {
        const char* label;
        size_t maxSize;
        std::vector<double> fs; // f of points (0), (1), ...; NaN: no evaluation
        std::vector<std::vector<double>> kept;
    } cases[] = {
        {"no limit", std::numeric_limits<size_t>::max(), {1, 2, 3}, {{0}, {1}, {2}}},
        {"above the size", 4, {1, 2, 3}, {{0}, {1}, {2}}},
        {"below the mean, twice", 2, {1, 2, 3, 4, 5}, {{0}}},
        {"equal values are halved", 2, {1, 1, 1, 1}, {{0}}},
        {"no value at all is halved", 3, {UNDEF, UNDEF, UNDEF, UNDEF}, {{0}, {1}}},
        {"one point is never halved away", 1, {5}, {{0}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        resetProcessState();
        CacheBase& cache = startCache(OBJ_ONLY, "", c.maxSize);
        for (size_t i = 0; i < c.fs.size(); ++i)
        {
            const double x = static_cast<double>(i);
            // A value that is not equal to itself is NaN, and such an entry is stored without an
            // evaluation.
            cache.insert(c.fs[i] == c.fs[i] ? makeEvalPoint({x}, c.fs[i], 0) : queued({x}));
        }
        CerrCapture cerr;
        cache.purge();
        // The warning is written on every call, even when nothing is removed.
        EXPECT_EQ("Warning: Calling Cache purge. Size is " + std::to_string(c.fs.size()) +
                      " max is " + std::to_string(c.maxSize) +
                      ". Some points will be removed from the cache.\n",
                  cerr.text());
        std::vector<EvalPoint> list;
        cache.getAllPoints(list);
        EXPECT_EQ(c.kept, coordsOf(list));
        std::vector<EvalPoint> best;
        // One best feasible point, unless nothing was kept or the first point has no evaluation.
        EXPECT_EQ(c.kept.empty() || c.fs[0] != c.fs[0] ? 0u : 1u,
                  cache.findBestFeas(best, Point(1), EvalType::BB, nullptr));
    }
}

TEST_F(CacheSetTest, EmptyCacheIsBoundToEachNewRun)
{
    TempDir dir;
    writeTextFile(dir.file("a.txt"), "BB_OUTPUT_TYPE OBJ\n( 1 ) EVAL_OK ( 3 )\n");
    // File b declares the types OBJ EB, while its run below is bound with OBJ only.
    writeTextFile(dir.file("b.txt"), "BB_OUTPUT_TYPE OBJ EB\n( 2 ) EVAL_OK ( 4 -1 )\n");

    // Two runs in one process; between them the caller empties the cache.
    const struct
    {
        std::string file;
        size_t maxSize;
        BBOutputTypeList types;
        double x;
        double f;
    } runs[] = {
        {dir.file("a.txt"), 100, OBJ_ONLY, 1, 3},
        {dir.file("b.txt"), 200, {BBOutputType::OBJ, BBOutputType::EB}, 2, 4},
    };
    for (const auto& run : runs)
    {
        SCOPED_TRACE(run.file);
        // The first run finds no instance; for each later run the cache is emptied first.
        if (CacheBase::hasInstance())
        {
            CacheBase::getInstance()->clear();
        }
        CacheSet::bindToRun(makeCacheParameters(run.file, run.maxSize), OBJ_ONLY);
        CacheBase& cache = *CacheBase::getInstance();
        EXPECT_EQ(run.file, cache.getFileName());
        EXPECT_EQ(run.maxSize, cache.getMaxSize());
        // The output types come from the cache file that was read, not from the types passed to
        // `bindToRun`: OBJ EB for file b.
        EXPECT_EQ(run.types, CacheSet::_bbOutputType);
        std::vector<EvalPoint> best;
        ASSERT_EQ(1u, cache.findBestFeas(best, Point(1), EvalType::BB, nullptr));
        EXPECT_EQ(run.x, best[0][0].todouble());
        EXPECT_EQ(run.f, best[0].getF().todouble());
    }

    // A cache kept with its points serves a run of their output types
    // only: another run's is refused, the cache left as it was.
    const BBOutputTypeList objEb{BBOutputType::OBJ, BBOutputType::EB};
    CacheBase& cache = *CacheBase::getInstance();
    // The point read from file b has the types OBJ EB, so a run of OBJ alone throws, and the file,
    // the maximum, the size and the types all stay as they were.
    EXPECT_THROW(CacheSet::bindToRun(makeCacheParameters(dir.file("a.txt"), 5), OBJ_ONLY),
                 Exception);
    EXPECT_EQ(dir.file("b.txt"), cache.getFileName());
    EXPECT_EQ(200u, cache.getMaxSize());
    EXPECT_EQ(1u, cache.size());
    EXPECT_EQ(objEb, CacheSet::_bbOutputType);

    // It keeps its points for a run of their types, and takes the run's
    // file and maximum size: the run writes them there.
    CacheSet::bindToRun(makeCacheParameters(dir.file("c.txt"), 5), objEb);
    EXPECT_EQ(dir.file("c.txt"), cache.getFileName());
    EXPECT_EQ(5u, cache.getMaxSize());
    EXPECT_EQ(1u, cache.size());
    EXPECT_EQ(objEb, CacheSet::_bbOutputType);
}

} // namespace
