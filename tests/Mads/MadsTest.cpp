// MADS runs through the main step with C++ evaluators: convergence on
// bounded, integer and constrained problems, budgets, stop reasons,
// reproducibility from SEED and the hot restart of a run.

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Algos/AlgoStopReasons.hpp"
#include "Algos/Mads/Mads.hpp"
#include "Algos/MainStep.hpp"
#include "Cache/CacheBase.hpp"
#include "Eval/EvaluatorControl.hpp"
#include "Math/RNG.hpp"
#include "Util/FileUtils.hpp"
#include "support/CacheSupport.hpp"
#include "support/EvcSupport.hpp"
#include "support/MadsSupport.hpp"
#include "support/StepSupport.hpp"
#include "support/StepTree.hpp"
#include "support/TestProblems.hpp"
#include "support/TestSupport.hpp"

namespace
{

using namespace QARNO_4_0_0;
using QarnoTest::FunctionEvaluator;
using QarnoTest::MadsRunResult;
using QarnoTest::makeMadsParameters;
using QarnoTest::ProcessStateGuard;
using QarnoTest::runMadsMainStep;
using QarnoTest::shiftedQuadratic;
using QarnoTest::TempDir;

using QarnoTest::contains;

double sumOfSquares(const std::vector<double>& x, const std::vector<double>& shift)
{
    double f = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        f += (x[i] - shift[i]) * (x[i] - shift[i]);
    }
    return f;
}

TEST(MadsRun, ShiftedQuadraticWithBounds)
{
    for (size_t n = 2; n <= 10; ++n)
    {
        SCOPED_TRACE("n = " + std::to_string(n));
        ProcessStateGuard guard;
        std::vector<double> shift;
        for (size_t i = 0; i < n; ++i)
        {
            shift.push_back(0.5 + 0.25 * static_cast<double>(i));
        }
        // The last coordinate's optimum lies beyond the upper bound.
        shift[n - 1] = 4;
        const std::vector<double> x0(n, -2.0);
        const size_t maxBbEval = 40 * n;
        // The path of one run turns on every decision of its searches: the
        // reach is judged on the median of three seeds, not on one path.
        std::vector<std::pair<double, double>> gapsAndLast;
        for (int seed : {0, 1, 2})
        {
            SCOPED_TRACE("SEED " + std::to_string(seed));
            ProcessStateGuard runGuard;
            auto params = makeMadsParameters(n, "OBJ", {x0},
                                             {"LOWER_BOUND * -3", "UPPER_BOUND * 3",
                                              "MAX_BB_EVAL " + std::to_string(maxBbEval),
                                              "SEED " + std::to_string(seed)});
            const MadsRunResult result = runMadsMainStep(params, shiftedQuadratic(shift));

            EXPECT_EQ(maxBbEval, result.bbEval);
            EXPECT_TRUE(contains(result.stopReason, "Max number of blackbox evaluations"))
                << result.stopReason;
            ASSERT_EQ(n, result.bestFeas.size());
            for (double xi : result.bestFeas)
            {
                EXPECT_TRUE(xi >= -3 && xi <= 3) << xi;
            }
            // The optimum is shift with its last coordinate at 3, where f = 1.
            gapsAndLast.emplace_back(result.bestF - 1, result.bestFeas[n - 1]);
        }
        std::sort(gapsAndLast.begin(), gapsAndLast.end());
        const auto& median = gapsAndLast[1];
        EXPECT_LT(median.first, 0.01 * sumOfSquares(x0, shift)) << median.first;
        EXPECT_NEAR(3, median.second, 0.2);
    }
}

TEST(MadsRun, StopsOnTheMinimumMeshSize)
{
    ProcessStateGuard guard;
    const auto& problem = QarnoTest::testProblem("mads-sphere2");
    auto params = makeMadsParameters(problem.n, "OBJ", {problem.x0},
                                     {"MIN_FRAME_SIZE * 0.01", "MAX_BB_EVAL 400"});
    const MadsRunResult result = runMadsMainStep(params, shiftedQuadratic(problem.minimiser));
    EXPECT_LT(result.bbEval, 400u);
    EXPECT_TRUE(contains(result.stopReason, "(Algo)")) << result.stopReason;
    EXPECT_FALSE(contains(result.stopReason, "Max number of blackbox evaluations"));
    EXPECT_TRUE(result.runResult);
    ASSERT_EQ(2u, result.bestFeas.size());
    EXPECT_NEAR(0.5, result.bestFeas[0], 0.02);
    EXPECT_NEAR(-0.25, result.bestFeas[1], 0.02);
}

TEST(MadsRun, MixedProblemStopsOnTheMeshOfItsContinuousVariable)
{
    // The minimum mesh size of a granular variable is never reached (its
    // mesh stays at its granularity): only the continuous variable's mesh
    // decides, and the run stops once it is below 1e-4, long before its
    // budget.
    ProcessStateGuard guard;
    const std::vector<double> optimum = {2, 0.3};
    auto params =
        makeMadsParameters(2, "OBJ", {{0, 0}},
                           {"GRANULARITY ( 1 0 )", "MIN_MESH_SIZE ( 1 1e-4 )", "MAX_BB_EVAL 3000"});
    const MadsRunResult result = runMadsMainStep(params, shiftedQuadratic(optimum));
    EXPECT_TRUE(contains(result.stopReason, "Min mesh size reached (Algo)")) << result.stopReason;
    EXPECT_LT(result.bbEval, 300u);
    ASSERT_EQ(2u, result.bestFeas.size());
    EXPECT_EQ(2, result.bestFeas[0]);
    EXPECT_NEAR(0.3, result.bestFeas[1], 1e-3);
}

/// The lines of a run's statistics "BBE OBJ CONS_H REL_SUCC", shown on
/// the display (with the success mark "*" or not) or written in the file.
struct StatsLine
{
    size_t bbe = 0;
    double f = 0;
    double h = 0;
    size_t relativeSuccesses = 0;
    bool marked = false;
};

std::vector<StatsLine> statsLinesOf(const std::string& text)
{
    std::vector<StatsLine> lines;
    for (const auto& line : QarnoTest::linesOf(text))
    {
        std::istringstream words(line);
        StatsLine stats;
        std::string mark;
        if (words >> stats.bbe >> stats.f >> stats.h >> stats.relativeSuccesses)
        {
            stats.marked = (words >> mark) && "*" == mark;
            lines.push_back(stats);
        }
    }
    return lines;
}

TEST(MadsRun, RunThatStaysInfeasibleMarksEachNewBestInfeasiblePoint)
{
    // f pulls x0 towards -5, h towards 3, and no point is feasible: a point
    // that lowers the least h met so far improves on the best infeasible
    // point although its f is worse (a partial success), as one of equal h
    // and lower f does. Each such point, and no other, is a success of the
    // run: marked on the display, and counted in the statistics file.
    ProcessStateGuard guard;
    TempDir dir;
    const std::string statsFile = dir.file("stats.txt");
    const std::string columns = "BBE OBJ CONS_H REL_SUCC";
    auto params =
        makeMadsParameters(2, "OBJ PB", {{0, 0}},
                           {"MAX_BB_EVAL 60", "DISPLAY_ALL_EVAL yes", "DISPLAY_INFEASIBLE yes",
                            "DISPLAY_UNSUCCESSFUL yes", "DISPLAY_STATS " + columns,
                            "STATS_FILE " + statsFile + " " + columns});
    const MadsRunResult result =
        runMadsMainStep(params, shiftedQuadratic({-5, 0}, "OBJ PB",
                                                 [](const EvalPoint& x)
                                                 {
                                                     const double d = x[0].todouble() - 3;
                                                     return 1 + d * d;
                                                 }));
    EXPECT_TRUE(result.bestFeas.empty());

    // The file holds the values in full; the display shows the marks.
    const auto written = statsLinesOf(QarnoTest::readTextFile(statsFile));
    const auto shown = statsLinesOf(result.out);
    ASSERT_EQ(60u, written.size());
    ASSERT_EQ(written.size(), shown.size());
    size_t successes = 0;
    bool partialSeen = false;
    const StatsLine* best = nullptr;
    for (size_t i = 0; i < written.size(); ++i)
    {
        const StatsLine& line = written[i];
        SCOPED_TRACE("evaluation " + std::to_string(line.bbe));
        EXPECT_EQ(i + 1, line.bbe);
        EXPECT_EQ(line.bbe, shown[i].bbe);
        const bool newBest =
            nullptr == best || line.h < best->h || (line.h == best->h && line.f < best->f);
        if (newBest)
        {
            partialSeen = partialSeen || (nullptr != best && line.f > best->f);
            best = &line;
            ++successes;
        }
        EXPECT_EQ(newBest, shown[i].marked);
        EXPECT_EQ(successes, line.relativeSuccesses);
        EXPECT_EQ(successes, shown[i].relativeSuccesses);
    }
    EXPECT_TRUE(partialSeen);
}

TEST(MadsRun, IntegerVariables)
{
    ProcessStateGuard guard;
    const auto& problem = QarnoTest::testProblem("mads-sphere3");
    auto params = makeMadsParameters(problem.n, "OBJ", {problem.x0},
                                     {"BB_INPUT_TYPE ( I I R )", "MAX_BB_EVAL 200"});
    const MadsRunResult result = runMadsMainStep(params, shiftedQuadratic(problem.minimiser));
    EXPECT_LE(result.bbEval, 200u);
    ASSERT_EQ(3u, result.bestFeas.size());
    EXPECT_EQ(1, result.bestFeas[0]);
    EXPECT_EQ(-3, result.bestFeas[1]);
    EXPECT_NEAR(0.5, result.bestFeas[2], 0.05);
}

TEST(MadsRun, ProgressiveBarrierConstraint)
{
    ProcessStateGuard guard;
    // f = (x0 - 2)^2 + (x1 - 2)^2 with x0 + x1 <= 2: optimum (1, 1), f = 2,
    // from an infeasible start.
    auto params = makeMadsParameters(2, "OBJ PB", {{3, 3}}, {"MAX_BB_EVAL 200"});
    const MadsRunResult result = runMadsMainStep(
        params, shiftedQuadratic({2, 2}, "OBJ PB",
                                 [](const EvalPoint& x) { return (x[0] + x[1]).todouble() - 2; }));
    EXPECT_LE(result.bbEval, 200u);
    EXPECT_TRUE(contains(result.stopReason, "Max number of blackbox evaluations") ||
                contains(result.stopReason, "(Algo)"))
        << result.stopReason;
    ASSERT_EQ(2u, result.bestFeas.size());
    EXPECT_LE(result.bestFeas[0] + result.bestFeas[1], 2);
    EXPECT_NEAR(2, result.bestF, 0.05);
}

TEST(MadsRun, FailedStartingPointEndsTheRun)
{
    ProcessStateGuard guard;
    auto evaluator = shiftedQuadratic({0, 0});
    evaluator->evalOk = [](const EvalPoint&) { return false; };
    auto params = makeMadsParameters(2, "OBJ", {{1, 1}}, {"MAX_BB_EVAL 50", "DISPLAY_DEGREE 3"});
    const MadsRunResult result = runMadsMainStep(params, evaluator);
    EXPECT_FALSE(result.runResult);
    EXPECT_EQ(1u, evaluator->evaluatedPoints().size());
    EXPECT_TRUE(contains(result.stopReason, "Problem with starting point evaluation (Algo)"))
        << result.stopReason;
    EXPECT_TRUE(contains(result.out, "X0 evaluation failed for X0 = ( 1 1 )")) << result.out;
    EXPECT_TRUE(contains(result.out, "A termination criterion is reached")) << result.out;
    EXPECT_FALSE(contains(result.out, "MegaIteration")) << result.out;
}

TEST(MadsRun, MaxIterationsStopsBeforeTheNextIteration)
{
    ProcessStateGuard guard;
    auto params = makeMadsParameters(2, "OBJ", {{2, 2}},
                                     {"MAX_ITERATIONS 3", "MAX_BB_EVAL 200", "DISPLAY_DEGREE 3"});
    const MadsRunResult result = runMadsMainStep(params, shiftedQuadratic({0.5, 0.5}));
    EXPECT_TRUE(contains(result.out, "MADS Iteration 2")) << result.out;
    EXPECT_FALSE(contains(result.out, "MADS Iteration 3")) << result.out;
    EXPECT_TRUE(contains(result.stopReason, "Maximum number of iterations reached"))
        << result.stopReason;
    EXPECT_LT(result.bbEval, 200u);
}

TEST(MadsRun, SuccessfulSearchSkipsThePoll)
{
    ProcessStateGuard guard;
    // Far from the optimum, the speculative search of the second iteration
    // goes on along the first success and improves again.
    auto params = makeMadsParameters(2, "OBJ", {{5, 5}}, {"MAX_ITERATIONS 2", "DISPLAY_DEGREE 3"});
    const MadsRunResult result = runMadsMainStep(params, shiftedQuadratic({-20, -20}));
    const size_t begin = result.out.find("Start step MADS Iteration 1");
    const size_t end = result.out.find("End step MADS Iteration 1");
    ASSERT_NE(std::string::npos, begin) << result.out;
    ASSERT_NE(std::string::npos, end) << result.out;
    const std::string iteration = result.out.substr(begin, end - begin);
    EXPECT_TRUE(contains(iteration, "Search Successful. Enlarge Delta frame size.")) << iteration;
    EXPECT_FALSE(contains(iteration, "Start step Poll")) << iteration;
    EXPECT_TRUE(result.runResult);
}

TEST(MadsRun, InterruptEndsTheRunAfterTheEvaluationUnderWay)
{
    ProcessStateGuard guard;
    auto evaluator = shiftedQuadratic({0.5, 0.5});
    size_t calls = 0;
    evaluator->beforeBlock = [&calls](const std::vector<std::shared_ptr<EvalPoint>>&)
    {
        // The third evaluation is interrupted by the user.
        if (3 == ++calls)
        {
            std::raise(SIGINT);
        }
    };
    auto params = makeMadsParameters(2, "OBJ", {{2, 2}}, {"MAX_BB_EVAL 200"});
    const MadsRunResult result = runMadsMainStep(params, evaluator);
    EXPECT_TRUE(contains(result.stopReason, "Ctrl-C")) << result.stopReason;
    // The evaluation under way is completed, and no other one is made: an
    // evaluation may last long, and the user asked the run to stop.
    EXPECT_EQ(3u, result.bbEval);
    EXPECT_TRUE(contains(result.out, "QARNO caught User interruption.")) << result.out;
}

/// The points a short run evaluates, in order.
std::vector<std::vector<double>> shortRun(int seed, const std::string& nmSearch = "yes")
{
    auto evaluator = shiftedQuadratic({0.3, -0.7, 1.1});
    auto params = makeMadsParameters(3, "OBJ", {{0, 0, 0}},
                                     {"MAX_BB_EVAL 12", "SEED " + std::to_string(seed),
                                      "DIRECTION_TYPE ORTHO 2N", "NM_SEARCH " + nmSearch});
    runMadsMainStep(params, evaluator);
    return evaluator->evaluatedPoints();
}

TEST(MadsRun, EvaluatedPointsFollowFromTheSeed)
{
    ProcessStateGuard guard;
    const auto first = shortRun(7);
    ProcessStateGuard::resetToLoadState();
    const auto second = shortRun(7);
    ASSERT_EQ(12u, first.size());
    EXPECT_EQ(first, second);
    // Pinned: the poll directions draw from the generator that SEED starts.
    // The Nelder-Mead search (on by default) runs once the first polls have
    // left enough points for its simplex: the tenth and eleventh points are
    // its own, the twelfth is the next poll's.
    const std::vector<std::vector<double>> pinned = {
        {0, 0, 0},    {-1, 0, 0}, {0, -1, 0}, {0, -3, 0}, {1, -3, 0}, {0, -2, 1},
        {-1, -2, -1}, {1, 0, 1},  {3, 2, 3},  {0, 2, -1}, {0, -2, 0}, {1, 3, 3},
    };
    EXPECT_EQ(pinned, first);
    // Without it, the polls alone.
    ProcessStateGuard::resetToLoadState();
    const std::vector<std::vector<double>> pinnedPollsOnly = {
        {0, 0, 0},    {-1, 0, 0}, {0, -1, 0}, {0, -3, 0}, {1, -3, 0}, {0, -2, 1},
        {-1, -2, -1}, {1, 0, 1},  {3, 2, 3},  {1, 3, 3},  {3, 0, 1},  {1, 5, 0},
    };
    EXPECT_EQ(pinnedPollsOnly, shortRun(7, "no"));

    ProcessStateGuard::resetToLoadState();
    EXPECT_NE(first, shortRun(8));
}

TEST(MadsRun, HotRestartContinuesFromTheBarrierAndTheMesh)
{
    ProcessStateGuard guard;
    TempDir dir;
    const std::vector<std::string> files = {"HOT_RESTART_FILE " + dir.file("hotrestart.txt"),
                                            "CACHE_FILE " + dir.file("cache.txt")};
    const std::vector<double> shift = {0.3, -0.7};

    auto firstLines = files;
    firstLines.push_back("HOT_RESTART_WRITE_FILES yes");
    firstLines.push_back("MAX_BB_EVAL 20");
    auto firstEvaluator = shiftedQuadratic(shift);
    const MadsRunResult first =
        runMadsMainStep(makeMadsParameters(2, "OBJ", {{2, 2}}, firstLines), firstEvaluator);
    ASSERT_EQ(20u, first.bbEval);
    const std::string hotRestart = QarnoTest::readTextFile(dir.file("hotrestart.txt"));
    ASSERT_TRUE(contains(hotRestart, "MEGA_ITERATION \nMAIN_MESH \nDELTA_MESH_SIZE")) << hotRestart;
    EXPECT_TRUE(contains(hotRestart, "NB_BB_EVAL 20")) << hotRestart;

    // A new process: the cache comes from its file, the rest from the
    // hot-restart file.
    ProcessStateGuard::resetToLoadState();
    auto secondLines = files;
    secondLines.push_back("HOT_RESTART_READ_FILES yes");
    secondLines.push_back("HOT_RESTART_WRITE_FILES yes");
    secondLines.push_back("MAX_BB_EVAL 40");
    secondLines.push_back("DISPLAY_DEGREE 3");
    auto secondEvaluator = shiftedQuadratic(shift);
    const MadsRunResult second =
        runMadsMainStep(makeMadsParameters(2, "OBJ", {{2, 2}}, secondLines), secondEvaluator);
    EXPECT_TRUE(contains(second.out, "Read hot restart file " + dir.file("hotrestart.txt")));

    // It goes on with the budget left and evaluates no point twice: X0
    // and the other points of the first run come from the cache.
    const auto firstPoints = firstEvaluator->evaluatedPoints();
    const auto secondPoints = secondEvaluator->evaluatedPoints();
    EXPECT_EQ(40u, second.bbEval);
    EXPECT_EQ(20u, secondPoints.size());
    for (const auto& x : secondPoints)
    {
        for (const auto& y : firstPoints)
        {
            EXPECT_NE(x, y);
        }
    }
    EXPECT_LE(second.bestF, first.bestF);
    // Its first mega-iteration starts from the mesh read back, not from the
    // initial one: the frame of the first poll is that of the end of the
    // first run.
    const size_t frameAt = hotRestart.find("DELTA_FRAME_SIZE ") + 17;
    const std::string frame = hotRestart.substr(frameAt, hotRestart.find('\n', frameAt) - frameAt);
    EXPECT_TRUE(contains(second.out, "Delta frame size = " + frame)) << frame;
    EXPECT_FALSE(contains(second.out, "Using X0"));

    // The iterations are numbered on from where the first run stopped.
    const size_t countAt = hotRestart.find("ITERATION_COUNT ") + 16;
    const std::string count = hotRestart.substr(countAt, hotRestart.find('\n', countAt) - countAt);
    EXPECT_NE("0", count);
    EXPECT_TRUE(contains(second.out, "MADS MegaIteration " + count)) << count;
    EXPECT_FALSE(contains(second.out, "MADS MegaIteration 0")) << second.out;
}

TEST(MadsHotRestartFile, WithoutTheCacheTheRunIsRefused)
{
    ProcessStateGuard guard;
    TempDir dir;
    const std::string file = "HOT_RESTART_FILE " + dir.file("hotrestart.txt");
    runMadsMainStep(makeMadsParameters(2, "OBJ", {{2, 2}},
                                       {file, "CACHE_FILE " + dir.file("cache.txt"),
                                        "HOT_RESTART_WRITE_FILES yes", "MAX_BB_EVAL 10"}),
                    shiftedQuadratic({0, 0}));
    const std::string hot = QarnoTest::readTextFile(dir.file("hotrestart.txt"));
    ASSERT_TRUE(contains(hot, "MAIN_MESH"));

    // A new process whose cache file is another (missing) one: the points
    // of the file's barrier are not there to go on from. A run that started
    // afresh would write the hot-restart file anew over the run it was to
    // go on from: it is refused, before it evaluates anything.
    ProcessStateGuard::resetToLoadState();
    auto evaluator = shiftedQuadratic({0, 0});
    const MadsRunResult result =
        runMadsMainStep(makeMadsParameters(2, "OBJ", {{2, 2}},
                                           {file, "CACHE_FILE " + dir.file("other.txt"),
                                            "HOT_RESTART_READ_FILES yes",
                                            "HOT_RESTART_WRITE_FILES yes", "MAX_BB_EVAL 10"}),
                        evaluator, QarnoTest::CatchErrors::ALL);
    EXPECT_TRUE(contains(result.error, "The hot restart file " + dir.file("hotrestart.txt") +
                                           " does not match this problem: the point ( "))
        << result.error;
    EXPECT_TRUE(
        contains(result.error, " of its barrier is not an evaluated point of the cache file"))
        << result.error;
    EXPECT_TRUE(evaluator->evaluatedPoints().empty());
    EXPECT_EQ(hot, QarnoTest::readTextFile(dir.file("hotrestart.txt")));
}

TEST(MadsHotRestartFile, ARefusedFileLeavesTheGeneratorAndTheCountersAsTheyWere)
{
    // The state of the generator and the counters are taken only from a
    // file that the run goes on from: a file refused after they were read
    // (its barrier, a NUL byte after its last line) leaves those of the run.
    const std::string point = "( 1 1 ) EVAL_OK ( 2 0 )";
    const std::string counters = "NB_EVAL 9\nNB_BB_EVAL 7\nRNG 101 202 303\n";
    const std::string block = "MEGA_ITERATION\nITERATION_COUNT 3\nBARRIER\nX_FEAS ";
    const struct
    {
        const char* label;
        std::string text;
        std::string reason; // empty: gone on from
    } cases[] = {
        {"a whole file", block + point + "\nH_MAX inf\n\n" + counters, ""},
        {"a barrier point not in the cache",
         block + "( 3 3 ) EVAL_OK ( 2 0 )\nH_MAX inf\n\n" + counters,
         "the point ( 3 3 ) of its barrier is not an evaluated point of the cache file"},
        {"the counters before a damaged line", counters + "MEGA_ITERATION\nITERATION_COUNT x\n",
         "line 5 (\"ITERATION_COUNT x\"): ITERATION_COUNT must be followed by one whole number "
         "from 0 to 9223372036854775807"},
        {"a NUL byte after the last line", counters + std::string("\0\n", 2),
         "line 4 holds a NUL byte: it is no text"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        ProcessStateGuard guard;
        TempDir dir;
        const std::string file = dir.file("hotrestart.txt");
        QarnoTest::writeTextFile(file, c.text);
        QarnoTest::EvcHarness algoRun;
        QarnoTest::MadsUnderTest madsRun(
            2, {"HOT_RESTART_READ_FILES yes", "HOT_RESTART_FILE " + file});
        CacheBase::getInstance()->insert(QarnoTest::makeMadsPoint({1, 1}, 2, 0));
        algoRun.evc->setBbEval(50);
        algoRun.evc->setNbEval(60);
        RNG::setState(11, 22, 33);
        QarnoTest::StreamCapture quiet(std::cout);

        const std::string message =
            QarnoTest::messageOf([&] { madsRun.mads->readHotRestartFileAtStart(); });
        EXPECT_EQ((std::vector<uint32_t>{11, 22, 33}),
                  (std::vector<uint32_t>{RNG::_x, RNG::_y, RNG::_z}));
        if (c.reason.empty())
        {
            EXPECT_EQ("(no exception)", message);
            EXPECT_EQ(7u, algoRun.evc->getBbEval());
            EXPECT_EQ(9u, algoRun.evc->getNbEval());
            // The generator takes the file's state when the algorithm starts.
            madsRun.mads->readInformationForHotRestart();
            EXPECT_EQ((std::vector<uint32_t>{101, 202, 303}),
                      (std::vector<uint32_t>{RNG::_x, RNG::_y, RNG::_z}));
            continue;
        }
        EXPECT_EQ("The hot restart file " + file + " does not match this problem: " + c.reason,
                  message);
        EXPECT_EQ(50u, algoRun.evc->getBbEval());
        EXPECT_EQ(60u, algoRun.evc->getNbEval());
        EXPECT_EQ(nullptr, madsRun.mads->getMegaIteration());
    }
}

TEST(MadsHotRestartFile, ReadWithoutFileName)
{
    ProcessStateGuard guard;
    QarnoTest::EvcHarness algoRun;
    QarnoTest::MadsUnderTest madsRun(2);
    QarnoTest::CerrCapture err;
    EXPECT_FALSE(QARNO_4_0_0::read<Mads>(*madsRun.mads, ""));
    EXPECT_EQ("Warning: N11QARNO_4_0_04MadsE: Cannot read file: file name is not defined.",
              err.text());
}

} // namespace
