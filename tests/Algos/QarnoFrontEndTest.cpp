// The command line end to end: the test front end (the qarno command line
// over the test algorithm) runs as a child process in a temporary folder,
// with a parameter file and the test blackbox executable.

#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Algos/CommandLine.hpp"
#include "support/CacheSupport.hpp"
#include "support/EvaluatorSupport.hpp"
#include "support/FrontEndSupport.hpp"
#include "support/MainStepSupport.hpp"
#include "support/TestSupport.hpp"

namespace
{

using QarnoTest::ChangeDir;
using QarnoTest::linesOf;
using QarnoTest::ProcessResult;
using QarnoTest::ProcessStateGuard;
using QarnoTest::readTextFile;
using QarnoTest::StreamCapture;
using QarnoTest::TempDir;
using QarnoTest::testBBParameterFile;
using QarnoTest::testFrontEnd;
using QarnoTest::writeTextFile;

using QarnoTest::contains;

// Runs the test front end as a child process in `dir` with these arguments. The result's
// `exitStatus`, `out` and `err` carry its exit status, standard output and standard error.
ProcessResult frontEnd(const std::vector<std::string>& args, const std::string& dir)
{
    return QarnoTest::runProgram(testFrontEnd(), args, dir);
}

/// The coordinates of the points of a history file ("x y f c" per line).
std::set<std::pair<double, double>> historyPoints(const std::string& text)
{
    // A set of distinct (x, y) pairs, so its size counts distinct points, not lines.
    std::set<std::pair<double, double>> points;
    for (const auto& line : linesOf(text))
    {
        std::istringstream in(line);
        // The classic locale keeps '.' as the decimal mark, whatever the global locale.
        in.imbue(std::locale::classic());
        double x = 0;
        double y = 0;
        // Only lines that begin with two numbers count; any other line is passed over.
        if (in >> x >> y)
        {
            points.insert({x, y});
        }
    }
    return points;
}

/// The points of a cache file, read as coordinates.
std::set<std::pair<double, double>> cachePoints(const std::string& text)
{
    std::set<std::pair<double, double>> points;
    for (const auto& point : QarnoTest::cachedPointsOf(text))
    {
        // Each cached point's text begins with one word before its coordinates. That word is read
        // into `open` and dropped.
        std::istringstream in(point);
        in.imbue(std::locale::classic());
        std::string open;
        double x = 0;
        double y = 0;
        if (in >> open >> x >> y)
        {
            points.insert({x, y});
        }
    }
    return points;
}

// Each case gives the arguments, the expected exit status and a text that standard output must
// contain. No arguments, an unknown option or two files print the usage with status 1; `-u` prints
// it with status 0.
TEST(QarnoFrontEnd, TextsAndWrongCalls)
{
    TempDir dir;
    const std::string usage = "Run QARNO      : qarno_test_frontend parameters_file\n"
                              "Info           : qarno_test_frontend -i\n"
                              "Help           : qarno_test_frontend -h [keyword]\n"
                              "Version        : qarno_test_frontend -v\n"
                              "Usage          : qarno_test_frontend -u\n\n";
    const struct
    {
        std::vector<std::string> args;
        int exitStatus;
        std::string shown;
    } cases[] = {
        {{}, 1, usage},
        {{"-u"}, 0, usage},
        {{"-x"}, 1, usage},
        {{"param.txt", "other.txt"}, 1, usage},
        {{"-v"}, 0, "Version 4.0.0 Beta 2 Release. Not using OpenMP. Not using TESKORA.\n"},
        {{"-i"}, 0, "QARNO - version 4.0.0\n"},
        {{"-h", "max_bb_eval"}, 0, "MAX_BB_EVAL {"},
    };
    for (const auto& c : cases)
    {
        // Failures are labelled with the first argument, or "no argument" when there is none.
        SCOPED_TRACE(c.args.empty() ? std::string("no argument") : c.args[0]);
        const ProcessResult result = frontEnd(c.args, dir.path());
        EXPECT_EQ(c.exitStatus, result.exitStatus);
        EXPECT_TRUE(contains(result.out, c.shown)) << result.out;
        // Standard error stays empty in every case, including those that exit with status 1.
        EXPECT_EQ("", result.err);
    }
}

TEST(QarnoFrontEnd, FailedRunsAreReportedWithAnExitStatus)
{
    TempDir dir;
    // An output type but no DIMENSION, so reading the parameters fails and the error names that
    // keyword.
    writeTextFile(dir.file("no_dimension.txt"), "BB_OUTPUT_TYPE OBJ\n");
    const struct
    {
        std::string paramFile;
        std::string message;
    } cases[] = {
        {"missing.txt", "Could not open parameters file"},
        {"no_dimension.txt", "DIMENSION"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.paramFile);
        const ProcessResult result = frontEnd({c.paramFile}, dir.path());
        EXPECT_EQ(1, result.exitStatus);
        // `rfind` from position 0 returns 0 only when the error text starts with this prefix.
        EXPECT_EQ(0u, result.err.rfind("Error: QARNO::Exception thrown (", 0)) << result.err;
        EXPECT_TRUE(contains(result.err, c.message)) << result.err;
        // The exception is reported with status 1 rather than escaping to `std::terminate`.
        EXPECT_FALSE(contains(result.err, "terminate called"));
        // What was queued before the parameters failed shows at the default
        // display degree: nothing.
        EXPECT_EQ("", result.out);
    }
}

TEST(QarnoFrontEnd, ProblemDirectoryOfAParameterFileElsewhere)
{
    TempDir dir;
    TempDir elsewhere;
    writeTextFile(dir.file("param.txt"), testBBParameterFile("MAX_BB_EVAL 3\n"
                                                             "CACHE_FILE cache.txt\n"));
    // The working folder is `elsewhere`, and the parameter file is named by its full path in
    // `dir`.
    const ProcessResult result = frontEnd({dir.file("param.txt")}, elsewhere.path());
    ASSERT_EQ(0, result.exitStatus) << result.err;
    // Relative names are taken in the folder of the parameter file.
    EXPECT_EQ(3u, QarnoTest::cachedPointsOf(readTextFile(dir.file("cache.txt"))).size());
    // The relative cache name must not be resolved against the working folder.
    EXPECT_EQ("", readTextFile(elsewhere.file("cache.txt")));
}

TEST(QarnoFrontEnd, CacheFileReadByASecondProcessEvaluatesNothingTwice)
{
    TempDir dir;
    writeTextFile(dir.file("first.txt"), testBBParameterFile("MAX_BB_EVAL 5\n"
                                                             "CACHE_FILE cache.txt\n"
                                                             "HISTORY_FILE history1.txt\n"));
    writeTextFile(dir.file("second.txt"), testBBParameterFile("MAX_BB_EVAL 4\n"
                                                              "CACHE_FILE cache.txt\n"
                                                              "HISTORY_FILE history2.txt\n"));
    // The first run evaluates 5 points and fills cache.txt, which the second run then reads and
    // extends.
    ProcessResult result = frontEnd({"first.txt"}, dir.path());
    ASSERT_EQ(0, result.exitStatus) << result.err;
    const auto firstCache = cachePoints(readTextFile(dir.file("cache.txt")));
    EXPECT_EQ(5u, firstCache.size());
    // The cache holds exactly the points the first run's history lists.
    EXPECT_EQ(firstCache, historyPoints(readTextFile(dir.file("history1.txt"))));

    result = frontEnd({"second.txt"}, dir.path());
    ASSERT_EQ(0, result.exitStatus) << result.err;
    const auto secondEvaluated = historyPoints(readTextFile(dir.file("history2.txt")));
    EXPECT_EQ(4u, secondEvaluated.size());
    for (const auto& point : secondEvaluated)
    {
        // Each point evaluated by the second run must be absent from the first cache. A count of 1
        // would mean a point was evaluated twice.
        EXPECT_EQ(0u, firstCache.count(point)) << point.first << " " << point.second;
    }
    // The second cache file holds both runs.
    EXPECT_EQ(9u, cachePoints(readTextFile(dir.file("cache.txt"))).size());
}

TEST(QarnoFrontEnd, HotRestartWrittenAndContinued)
{
    TempDir interrupted;
    TempDir whole;
    const std::string common = "HOT_RESTART_WRITE_FILES yes\n";
    // `interrupted` runs to 5 evaluations and then continues to 9 from its hot-restart file.
    // `whole` runs to 9 in one go.
    writeTextFile(interrupted.file("first.txt"), testBBParameterFile(common + "MAX_BB_EVAL 5\n"));
    writeTextFile(interrupted.file("second.txt"),
                  testBBParameterFile(common + "MAX_BB_EVAL 9\nHOT_RESTART_READ_FILES yes\n"));
    writeTextFile(whole.file("param.txt"), testBBParameterFile(common + "MAX_BB_EVAL 9\n"));

    ProcessResult result = frontEnd({"first.txt"}, interrupted.path());
    ASSERT_EQ(0, result.exitStatus) << result.err;
    const std::string firstState = readTextFile(interrupted.file("hotrestart.txt"));
    // After 5 evaluations the written state shows one finished iteration.
    EXPECT_TRUE(contains(firstState, "ITERATION_COUNT 1\n")) << firstState;
    EXPECT_TRUE(contains(firstState, "NB_BB_EVAL 5\n")) << firstState;

    result = frontEnd({"second.txt"}, interrupted.path());
    ASSERT_EQ(0, result.exitStatus) << result.err;
    EXPECT_TRUE(contains(result.out, "Read hot restart file ")) << result.out;
    // Four more evaluations, not nine: the budget counts the first run's.
    EXPECT_TRUE(contains(result.out, "Blackbox evaluations: 9\n")) << result.out;

    result = frontEnd({"param.txt"}, whole.path());
    ASSERT_EQ(0, result.exitStatus) << result.err;
    // The resumed run must leave the same hot-restart and cache files, byte for byte, as the
    // uninterrupted run.
    EXPECT_EQ(readTextFile(whole.file("hotrestart.txt")),
              readTextFile(interrupted.file("hotrestart.txt")));
    EXPECT_EQ(readTextFile(whole.file("cache.txt")), readTextFile(interrupted.file("cache.txt")));
}

/// What a run of the command line left in its folder.
struct RunTrace
{
    std::string out;
    std::string cache;
    std::string history;
    std::string mainStats;
};

RunTrace traceOf(const std::string& out, const TempDir& dir)
{
    RunTrace trace{out, readTextFile(dir.file("cache.txt")), readTextFile(dir.file("history.txt")),
                   readTextFile(dir.file("main_stats.txt"))};
    // The real time is the one line that may differ.
    auto lines = linesOf(trace.mainStats);
    if (lines.size() > 1)
    {
        lines.erase(lines.begin() + 1);
    }
    trace.mainStats.clear();
    // The text is rebuilt with a '\n' after each line, so the in-process and child-process traces
    // share line ends.
    for (const auto& line : lines)
    {
        trace.mainStats += line + "\n";
    }
    return trace;
}

// Each parameter text is run twice: once through `runCommandLine` in this process and once as a
// child process. Output and files must agree run by run.
TEST(QarnoFrontEnd, TwoRunsInOneProcessMatchTwoProcesses)
{
    const std::string files = "CACHE_FILE cache.txt\nHISTORY_FILE history.txt\n"
                              "MAIN_STATS_FILE main_stats.txt\n";
    const std::vector<std::string> runs = {
        testBBParameterFile(files + "MAX_BB_EVAL 5\n"),
        testBBParameterFile(files + "MAX_BB_EVAL 7\nHOT_RESTART_WRITE_FILES yes\n"),
    };

    std::vector<RunTrace> inProcess;
    std::vector<RunTrace> processes;
    {
        // The guard covers only the in-process runs. It closes before the child processes start.
        ProcessStateGuard guard;
        for (const auto& paramText : runs)
        {
            TempDir dir;
            writeTextFile(dir.file("param.txt"), paramText);
            std::string out;
            {
                // Relative file names resolve in the temporary folder. The folder change, the
                // captured stream and the main step end together with this block.
                ChangeDir inDir(dir.path());
                QarnoTest::TestMainStep mainStep;
                char program[] = "qarno_test_frontend";
                char paramFile[] = "param.txt";
                // `argv` is built as `main` receives it: the program name, one argument and a null
                // end, so `argc` is 2.
                char* argv[] = {program, paramFile, nullptr};
                StreamCapture capture(std::cout);
                EXPECT_EQ(0, QARNO_4_0_0::runCommandLine(2, argv, mainStep));
                // The captured text is taken while `capture` is still alive, before the block
                // ends.
                out = capture.text();
            }
            inProcess.push_back(traceOf(out, dir));
            // Process-wide state is reset after each run, so the second run starts as a freshly
            // loaded process would.
            ProcessStateGuard::resetToLoadState();
        }
    }
    for (const auto& paramText : runs)
    {
        TempDir dir;
        writeTextFile(dir.file("param.txt"), paramText);
        const ProcessResult result = frontEnd({"param.txt"}, dir.path());
        EXPECT_EQ(0, result.exitStatus) << result.err;
        processes.push_back(traceOf(result.out, dir));
    }

    for (size_t i = 0; i < runs.size(); ++i)
    {
        SCOPED_TRACE("run " + std::to_string(i + 1));
        // A non-empty cache keeps two empty files from passing as equal.
        EXPECT_FALSE(processes[i].cache.empty());
        EXPECT_EQ(processes[i].out, inProcess[i].out);
        EXPECT_EQ(processes[i].cache, inProcess[i].cache);
        EXPECT_EQ(processes[i].history, inProcess[i].history);
        EXPECT_EQ(processes[i].mainStats, inProcess[i].mainStats);
    }
}

} // namespace
