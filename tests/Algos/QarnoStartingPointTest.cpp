// The starting point of a qarno run on granular variables: the check of X0
// and the placement of the points evaluated follow one rule. A starting
// point is taken as the granularity check takes a multiple (within 1e-13 per
// step of its grid point, within the run's EPSILON, or within the rounding
// of its text), and the point evaluated, from which the run goes on, is its
// grid point; one farther off its grid is refused before any evaluation. A
// point that a run shows or writes starts the next run on that grid point.

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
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
/// from `x0` on `granularity`, every point the blackbox reads logged; `more`
/// holds more lines of the parameter file.
ProcessResult runFrom(const TempDir& dir, const std::string& granularity, const std::string& x0,
                      const std::string& more = "")
{
    writeTextFile(dir.file("param.txt"),
                  more + "DIMENSION 2\nX0 " + x0 + "\nGRANULARITY " + granularity +
                      "\nLOWER_BOUND * -1\nUPPER_BOUND * 2\nBB_EXE " + QarnoTest::testBBExe() +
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
        const char* more;
        // What the message says of the coordinate refused.
        const char* coordinate;
    } cases[] = {
        // 16 steps of 0.0123456789 is 0.1975308624: 0.2 is beyond the
        // check's 1.6e-12.
        {"( 0.001 0.0123456789 )", "( 0.1 0.2 )", "",
         "X0 at index 1: 0.2 vs granularity value 0.0123456789"},
        {"( 0.5 1 )", "( 0.25 1 )", "", "X0 at index 0: 0.25 vs granularity value 0.5"},
        // 11 steps of 1e-7, half a step off: beyond the check's 1.1e-12
        // and the run's EPSILON.
        {"* 1e-7", "( 0.00000105 0.2 )", "EPSILON 1e-9\n",
         "X0 at index 0: 1.05e-06 vs granularity value 1e-07"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.granularity) + " " + c.x0 + " " + c.more);
        TempDir dir;
        const ProcessResult result = runFrom(dir, c.granularity, c.x0, c.more);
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
        const char* more;
        // The coordinates the blackbox reads first.
        const char* evaluated;
    } cases[] = {
        {"( 1e-7 3e-9 )", "( 0.1 0.200000001 )", "", "0.1 0.200000001"},
        {"( 0.001 0.0123456789 )", "( 0.1 0.1975308624 )", "", "0.1 0.1975308624"},
        {"* 3e-9", "( 0.300000003 -0.6 )", "", "0.300000003 -0.6"},
        // A grid point up to the rounding of a sum (0.1 + 0.2): the grid's
        // own double of it.
        {"* 0.1", "( 0.30000000000000004 0.7 )", "", "0.3 0.7"},
        {"( 0 0.1 )", "( 0.123456789 0.7 )", "", "0.123456789 0.7"},
        // Within EPSILON of a grid point, one value for the run's
        // comparisons: taken as that grid point.
        {"* 1e-7", "( 0.10000000000001 0.2 )", "", "0.1 0.2"},
        // Within the granularity check's tolerance, 1e-13 per step, which
        // passes a step on a fine grid far from 0: taken as the grid point
        // nearest (66666667 steps of 3e-9 for 0.2, 33333333 for 0.1).
        {"( 1e-7 3e-9 )", "( 0.1 0.2 )", "", "0.1 0.200000001"},
        {"* 3e-9", "( 0.1 0.2 )", "", "0.099999999 0.200000001"},
        {"* 1e-7", "( 0.1000000000002 0.2 )", "", "0.1 0.2"},
        // The run's own EPSILON, not the one the value types held before
        // its set was checked: 10 steps of 1e-7 hold 1e-12 only.
        {"* 1e-7", "( 0.1000000005 0.2 )", "EPSILON 1e-9\n", "0.1 0.2"},
        {"* 1e-7", "( 0.10000000001 0.2 )", "EPSILON 1e-9\n", "0.1 0.2"},
        {"* 1e-7", "( 0.0000010005 0.2 )", "EPSILON 1e-9\n", "0.000001 0.2"},
        // Every comparison of the check with the run's EPSILON: a bound
        // within it is the bound, a fixed value within it the value of X0.
        {"* 1e-7", "( 2.0000000005 0.2 )", "EPSILON 1e-9\n", "2 0.2"},
        {"* 1e-7", "( -1.0000000005 0.2 )", "EPSILON 1e-9\n", "-1 0.2"},
        {"* 1e-7", "( 0.1 0.2 )", "EPSILON 1e-9\nFIXED_VARIABLE ( 0.1000000005 - )\n", "0.1 0.2"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.granularity) + " " + c.x0 + " " + c.more);
        TempDir dir;
        const ProcessResult result = runFrom(dir, c.granularity, c.x0, c.more);
        ASSERT_FALSE(result.timedOut);
        EXPECT_FALSE(contains(result.out, "X0 evaluation failed")) << result.out;
        EXPECT_FALSE(contains(result.out, "Problem with starting point evaluation")) << result.out;
        const std::vector<std::string> points = linesOf(readTextFile(dir.file("points.log")));
        if (0 != result.exitStatus || points.empty())
        {
            // Each row is told: the others still run.
            ADD_FAILURE() << "exit status " << result.exitStatus << "\n"
                          << result.out << result.err;
            continue;
        }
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

/// The coordinates of the first point of the block "Best feasible
/// solution(s): ( ... )" of standard output, as the words shown.
std::string shownBestPoint(const std::string& out)
{
    for (const auto& line : linesOf(out))
    {
        if (0 == line.rfind("Best feasible solution", 0))
        {
            const size_t open = line.find('(');
            const size_t close = line.find(')');
            if (std::string::npos != open && std::string::npos != close)
            {
                return line.substr(open + 1, close - open - 1);
            }
        }
    }
    return "";
}

/// qarno from `x0` on the grid of the README (0.0000123456789 on both
/// variables) for f = (x - 0.123)^2 + (y + 0.456)^2, whose least grid point
/// has 13 decimals; the points the blackbox reads go to points.log.
ProcessResult runOnTheReadmeGrid(const TempDir& dir, const std::string& x0, const std::string& more,
                                 size_t budget)
{
    writeTextFile(dir.file("bb.sh"),
                  "#!/bin/sh\ncat \"$1\" >> points.log\n"
                  "exec awk '{ printf \"%.17g\\n\", ($1 - 0.123) * ($1 - 0.123) + "
                  "($2 + 0.456) * ($2 + 0.456) }' \"$1\"\n");
    ::chmod(dir.file("bb.sh").c_str(), 0700);
    writeTextFile(dir.file("param.txt"), more + "DIMENSION 2\nX0 ( " + x0 +
                                             " )\nGRANULARITY * 0.0000123456789\n"
                                             "LOWER_BOUND * -1\nUPPER_BOUND * 1\n"
                                             "BB_EXE bb.sh\nBB_OUTPUT_TYPE OBJ\n"
                                             "ADD_SEED_TO_FILE_NAMES no\n"
                                             "SOLUTION_FILE sol.txt\nMAX_BB_EVAL " +
                                             std::to_string(budget) + "\n");
    QarnoTest::RunningProgram run(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
    return run.finish(HANG_GUARD_SECONDS);
}

TEST(QarnoStartingPoint, TheBestPointShownOrWrittenStartsTheNextRunOnThatGridPoint)
{
    // The display shows the decimals that EPSILON tells apart (12 by
    // default, 9 with EPSILON 1e-9), the solution file those of the grid:
    // either, given back as X0, is the grid point that the run found.
    for (const char* more : {"", "EPSILON 1e-9\n"})
    {
        SCOPED_TRACE(more);
        TempDir first;
        const ProcessResult found = runOnTheReadmeGrid(first, "0 0", more, 400);
        ASSERT_FALSE(found.timedOut);
        ASSERT_EQ(0, found.exitStatus) << found.out << found.err;
        const std::string shown = shownBestPoint(found.out);
        ASSERT_FALSE(shown.empty()) << found.out;
        std::vector<double> written = numbersOf(readTextFile(first.file("sol.txt")));
        ASSERT_EQ(3u, written.size());
        written.pop_back();

        // The point evaluated that the display stands for: the nearest.
        std::vector<double> best;
        double bestDistance = INFINITY;
        for (const auto& line : linesOf(readTextFile(first.file("points.log"))))
        {
            const std::vector<double> point = doublesOf(line);
            ASSERT_EQ(2u, point.size()) << line;
            const std::vector<double> values = doublesOf(shown);
            ASSERT_EQ(2u, values.size()) << shown;
            const double distance =
                std::fabs(point[0] - values[0]) + std::fabs(point[1] - values[1]);
            if (distance < bestDistance)
            {
                best = point;
                bestDistance = distance;
            }
        }
        EXPECT_EQ(written, best) << shown;

        const std::string writtenText = linesOf(readTextFile(first.file("sol.txt"))).at(0);
        for (const std::string& x0 : {shown, writtenText.substr(0, writtenText.rfind(' '))})
        {
            SCOPED_TRACE(x0);
            TempDir next;
            const ProcessResult result = runOnTheReadmeGrid(next, x0, more, 1);
            ASSERT_FALSE(result.timedOut);
            EXPECT_EQ(0, result.exitStatus) << result.out << result.err;
            const std::vector<std::string> points = linesOf(readTextFile(next.file("points.log")));
            ASSERT_EQ(1u, points.size()) << result.out << result.err;
            EXPECT_EQ(best, doublesOf(points.front()));
        }
    }
}

} // namespace
