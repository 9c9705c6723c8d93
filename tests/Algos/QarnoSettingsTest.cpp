// Legal settings of the qarno program and what a run makes of them: a run
// that does not use the cache still reports the best point it evaluated, and
// ends as a success; a granularity that the comparisons of values cannot tell
// from 0 is refused before any evaluation.

#include <algorithm>
#include <sstream>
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

using QarnoTest::linesOf;
using QarnoTest::numbersOf;
using QarnoTest::ProcessResult;
using QarnoTest::readTextFile;
using QarnoTest::ScopedEnv;
using QarnoTest::TempDir;
using QarnoTest::writeTextFile;

using QarnoTest::contains;

/// qarno on param.txt in `dir`: f = sum of (x_i - 1)^2 of the test blackbox
/// from ( 3 3 ) within [-5, 5], with the lines `more`.
ProcessResult runQuadratic(const TempDir& dir, const std::string& more)
{
    writeTextFile(dir.file("param.txt"), "DIMENSION 2\nX0 ( 3 3 )\nLOWER_BOUND * -5\n"
                                         "UPPER_BOUND * 5\nBB_EXE " +
                                             QarnoTest::testBBExe() +
                                             "\nBB_OUTPUT_TYPE OBJ\nDISPLAY_DEGREE 2\n" + more);
    ScopedEnv mode("QARNO_TEST_BB_MODE", std::string("quad"));
    ScopedEnv log("QARNO_TEST_BB_LOG", dir.file("bb.log"));
    return QarnoTest::runProgram(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
}

TEST(QarnoSettings, ARunWithoutTheCacheReportsTheBestPointItEvaluated)
{
    // The cache keeps no point of such a run: the run's result comes from
    // the evaluations all the same, and the solution file, the final
    // display and the exit status agree as with the cache.
    for (const char* useCache : {"yes", "no", "0", "false"})
    {
        SCOPED_TRACE(useCache);
        TempDir dir;
        const ProcessResult result =
            runQuadratic(dir, std::string("USE_CACHE ") + useCache +
                                  "\nMAX_BB_EVAL 60\nADD_SEED_TO_FILE_NAMES no\n"
                                  "HISTORY_FILE history.txt\nSOLUTION_FILE solution.txt\n");
        EXPECT_EQ(0, result.exitStatus) << result.err;
        EXPECT_FALSE(contains(result.err, "without a feasible point")) << result.err;

        // x y f on each line.
        double lowest = 0;
        size_t evaluated = 0;
        for (const auto& line : linesOf(readTextFile(dir.file("history.txt"))))
        {
            const std::vector<double> values = numbersOf(line);
            ASSERT_EQ(3u, values.size()) << line;
            lowest = (0 == evaluated) ? values[2] : std::min(lowest, values[2]);
            ++evaluated;
        }
        EXPECT_EQ(60u, evaluated);
        const std::vector<double> solution = numbersOf(readTextFile(dir.file("solution.txt")));
        ASSERT_EQ(3u, solution.size());
        EXPECT_EQ(lowest, solution[2]);

        const std::string heading = "Best feasible solution:";
        const size_t at = result.out.find(heading);
        ASSERT_NE(std::string::npos, at) << result.out;
        const size_t open = result.out.find('(', at);
        const size_t close = result.out.find(')', open);
        const std::vector<double> shown = numbersOf(result.out.substr(open + 1, close - open - 1));
        ASSERT_EQ(2u, shown.size()) << result.out.substr(at, close - at + 1);
        for (size_t i = 0; i < 2; ++i)
        {
            EXPECT_NEAR(solution[i], shown[i], 1e-5);
        }
    }
}

TEST(QarnoSettings, AGranularityNotAboveEpsilonIsRefusedNamingTheVariable)
{
    const struct
    {
        const char* granularity;
        const char* more;
        // The parts of the message that differ between the cases.
        std::vector<std::string> message;
    } refused[] = {
        {"* 1e-13", "", {"GRANULARITY of variable 0 is 1e-13", "EPSILON (1e-13)"}},
        {"* 1e-14", "", {"GRANULARITY of variable 0 is 1e-14", "EPSILON (1e-13)"}},
        {"( 0 1e-20 )", "", {"GRANULARITY of variable 1 is 1e-20", "EPSILON (1e-13)"}},
        // The run's own EPSILON is the one that counts.
        {"* 1e-11", "EPSILON 1e-10\n", {"GRANULARITY of variable 0 is 1e-11", "EPSILON (1e-10)"}},
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.granularity);
        TempDir dir;
        const ProcessResult result = runQuadratic(dir, std::string("GRANULARITY ") + c.granularity +
                                                           "\n" + c.more + "MAX_BB_EVAL 200\n");
        EXPECT_EQ(1, result.exitStatus) << result.out;
        for (const auto& part : c.message)
        {
            EXPECT_TRUE(contains(result.err, part)) << part << "\n" << result.err;
        }
        EXPECT_TRUE(contains(result.err, "0 means a real variable")) << result.err;
        EXPECT_NE(0, ::access(dir.file("bb.log").c_str(), F_OK)) << "something was evaluated";
    }

    // Just above it, the steps are steps: the run reaches the minimum.
    TempDir dir;
    const ProcessResult result = runQuadratic(dir, "GRANULARITY * 1e-12\nMAX_BB_EVAL 200\n"
                                                   "SOLUTION_FILE solution.txt\n"
                                                   "ADD_SEED_TO_FILE_NAMES no\n");
    EXPECT_EQ(0, result.exitStatus) << result.err;
    const std::vector<double> solution = numbersOf(readTextFile(dir.file("solution.txt")));
    ASSERT_EQ(3u, solution.size());
    EXPECT_LT(solution[2], 1e-6);
}

} // namespace
