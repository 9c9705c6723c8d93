// The starting point of a qarno run on granular variables: the check of X0
// and the placement of the points evaluated follow one rule. A starting
// point that the check takes is the point evaluated, and the run goes on
// from it; one off its grid, by a fraction of a step on a fine grid as on a
// coarse one, is refused before any evaluation.

#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/CacheSupport.hpp"
#include "support/EvaluatorSupport.hpp"
#include "support/FrontEndSupport.hpp"
#include "support/MadsSupport.hpp"
#include "support/TestSupport.hpp"

namespace
{

using QarnoTest::contains;
using QarnoTest::linesOf;
using QarnoTest::numbersOf;
using QarnoTest::ProcessResult;
using QarnoTest::readTextFile;
using QarnoTest::ScopedEnv;
using QarnoTest::TempDir;
using QarnoTest::writeTextFile;

/// Far beyond what any run needs: only a hang reaches it.
constexpr double HANG_GUARD_SECONDS = 60;

constexpr size_t MAX_BB_EVAL = 20;

/// qarno on f = sum of (x_i - 1)^2 of the test blackbox within [-1, 2],
/// from `x0` on `granularity`, every point the blackbox reads logged.
ProcessResult runFrom(const TempDir& dir, const std::string& granularity, const std::string& x0)
{
    writeTextFile(dir.file("param.txt"), "DIMENSION 2\nX0 " + x0 + "\nGRANULARITY " + granularity +
                                             "\nLOWER_BOUND * -1\nUPPER_BOUND * 2\nBB_EXE " +
                                             QarnoTest::testBBExe() +
                                             "\nBB_OUTPUT_TYPE OBJ\nDISPLAY_DEGREE 2\n"
                                             "MAX_BB_EVAL " +
                                             std::to_string(MAX_BB_EVAL) +
                                             "\nADD_SEED_TO_FILE_NAMES no\n"
                                             "HISTORY_FILE history.txt\n");
    ScopedEnv mode("QARNO_TEST_BB_MODE", std::string("quad"));
    ScopedEnv log("QARNO_TEST_BB_LOG", dir.file("bb.log"));
    ScopedEnv points("QARNO_TEST_BB_POINTS_LOG", dir.file("points.log"));
    QarnoTest::RunningProgram run(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
    return run.finish(HANG_GUARD_SECONDS);
}

/// The doubles of a text of numbers ("0.1 0.2"), as strtod reads them.
std::vector<double> doublesOf(const std::string& text)
{
    std::vector<double> values;
    const char* p = text.c_str();
    char* end = nullptr;
    for (double v = std::strtod(p, &end); end != p; v = std::strtod(p, &end))
    {
        values.push_back(v);
        p = end;
    }
    return values;
}

TEST(QarnoStartingPoint, AStartingPointOffItsGridIsRefusedBeforeAnyEvaluationWhateverTheGrid)
{
    const struct
    {
        const char* granularity;
        const char* x0;
        // What the message says of the coordinate refused.
        const char* coordinate;
    } cases[] = {
        // 0.2 is 66666666.67 steps of 3e-9: the grid point nearest to it,
        // 0.200000001, is another point.
        {"( 1e-7 3e-9 )", "( 0.1 0.2 )", "X0 at index 1: 0.2 vs granularity value 3e-09"},
        {"( 0.001 0.0123456789 )", "( 0.1 0.2 )",
         "X0 at index 1: 0.2 vs granularity value 0.0123456789"},
        {"* 3e-9", "( 0.1 0.2 )", "X0 at index 0: 0.1 vs granularity value 3e-09"},
        {"( 0.5 1 )", "( 0.25 1 )", "X0 at index 0: 0.25 vs granularity value 0.5"},
        // A millionth of a step off on a fine grid, beyond EPSILON.
        {"* 1e-7", "( 0.1000000000002 0.2 )",
         "X0 at index 0: 0.1000000000002 vs granularity value 1e-07"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.granularity) + " " + c.x0);
        TempDir dir;
        const ProcessResult result = runFrom(dir, c.granularity, c.x0);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(1, result.exitStatus) << result.out << result.err;
        EXPECT_TRUE(contains(result.err, std::string("Check: Invalid granularity of parameter ") +
                                             c.coordinate))
            << result.err;
        EXPECT_FALSE(contains(result.out, "X0 evaluation failed")) << result.out;
        EXPECT_NE(0, ::access(dir.file("bb.log").c_str(), F_OK)) << "something was evaluated";
    }
}

TEST(QarnoStartingPoint, AStartingPointTheCheckTakesIsThePointEvaluatedAndTheRunGoesOnFromIt)
{
    const struct
    {
        const char* granularity;
        const char* x0;
        // The coordinates the blackbox reads first.
        const char* evaluated;
    } cases[] = {
        {"( 1e-7 3e-9 )", "( 0.1 0.200000001 )", "0.1 0.200000001"},
        {"( 0.001 0.0123456789 )", "( 0.1 0.1975308624 )", "0.1 0.1975308624"},
        {"* 3e-9", "( 0.300000003 -0.6 )", "0.300000003 -0.6"},
        // A grid point up to the rounding of a sum (0.1 + 0.2): the grid's
        // own double of it.
        {"* 0.1", "( 0.30000000000000004 0.7 )", "0.3 0.7"},
        {"( 0 0.1 )", "( 0.123456789 0.7 )", "0.123456789 0.7"},
        // Within EPSILON of a grid point, one value for the run's
        // comparisons: taken as that grid point.
        {"* 1e-7", "( 0.10000000000001 0.2 )", "0.1 0.2"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.granularity) + " " + c.x0);
        TempDir dir;
        const ProcessResult result = runFrom(dir, c.granularity, c.x0);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(0, result.exitStatus) << result.out << result.err;
        EXPECT_FALSE(contains(result.out, "X0 evaluation failed")) << result.out;
        EXPECT_FALSE(contains(result.out, "Problem with starting point evaluation")) << result.out;

        const std::vector<std::string> points = linesOf(readTextFile(dir.file("points.log")));
        ASSERT_FALSE(points.empty());
        EXPECT_EQ(doublesOf(c.evaluated), doublesOf(points.front()));
        // The run went on from it to its budget, and the history starts
        // with it: x y f on each line.
        const std::vector<std::string> history = linesOf(readTextFile(dir.file("history.txt")));
        EXPECT_EQ(MAX_BB_EVAL, history.size()) << result.out;
        ASSERT_FALSE(history.empty());
        std::vector<double> first = numbersOf(history.front());
        ASSERT_EQ(3u, first.size()) << history.front();
        first.pop_back();
        EXPECT_EQ(doublesOf(c.evaluated), first) << history.front();
    }
}

} // namespace
