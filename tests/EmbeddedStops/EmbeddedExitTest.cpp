// A C++ program whose process exits while its run is under way (the program
// tests/tools/exit_during_run.cpp): from another thread, at each phase of
// the run (its start, its evaluations, the end with its files), and a run
// asked for by a handler of the exit. The process ends with the program's
// status, no lock file left, the run's files whole.

#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include <signal.h>

#include "support/CacheSupport.hpp"
#include "support/FrontEndSupport.hpp"
#include "support/TestSupport.hpp"

namespace
{

using QarnoTest::contains;
using QarnoTest::lockFilesIn;
using QarnoTest::ProcessResult;
using QarnoTest::RunningProgram;
using QarnoTest::TempDir;

/// A bound on every wait: only a program that hangs reaches it.
constexpr double BOUND = 60;
/// The status with which the program's thread exits.
constexpr int STATUS = 7;
/// The points of the cache file that the run reads at its start and writes
/// at its end: far more lines than the program reads before it holds the
/// run in its start.
constexpr size_t CACHE_POINTS = 20000;
/// The call of eval_x during which the program exits (phase "evaluations").
constexpr size_t AT = 5;
/// The history file that an earlier run left.
const std::string EARLIER_HISTORY = "0 0 0.5\n";

/// The text of a cache file of the program's problem with CACHE_POINTS
/// points.
std::string largeCacheText()
{
    std::string text = "CACHE_HITS 0\nBB_OUTPUT_TYPE OBJ\n";
    text.reserve(40 * CACHE_POINTS);
    for (size_t i = 0; i < CACHE_POINTS; ++i)
    {
        const std::string x = std::to_string(i);
        text += "( " + x + " 0.5 ) EVAL_OK ( " + x + " )\n";
    }
    return text;
}

/// What the run's files hold: the points of the cache file, the lines of
/// the history file, the evaluations of the main statistics file (-1
/// without one), and the calls of eval_x that returned (calls.txt).
struct RunFiles
{
    std::string cacheText;
    size_t cached = 0;
    size_t historyLines = 0;
    long mainStatsEvaluations = -1;
    size_t callsReturned = 0;
};

RunFiles filesIn(const TempDir& dir)
{
    RunFiles files;
    files.cacheText = QarnoTest::readTextFile(dir.file("cache.txt"));
    files.cached = QarnoTest::cachedPointsOf(files.cacheText).size();
    files.historyLines = QarnoTest::linesOf(QarnoTest::readTextFile(dir.file("h.0.txt"))).size();
    const auto stats = QarnoTest::mainStatsOf(QarnoTest::readTextFile(dir.file("main.0.txt")));
    const auto row = stats.find("Blackbox evaluations:");
    files.mainStatsEvaluations = (stats.end() == row) ? -1 : row->second;
    files.callsReturned = QarnoTest::linesOf(QarnoTest::readTextFile(dir.file("calls.txt"))).size();
    return files;
}

enum class Phase
{
    /// Held while it reads its cache file.
    READING,
    /// Exits once the run holds its files, as its start goes on (no cache
    /// file).
    HOLDING,
    /// Exits while eval_x returns into the run.
    EVALUATING,
    /// Held while it writes its cache file at its end.
    WRITING
};

// A thread of the program exits (a sigwait thread on SIGTERM, as a daemon
// has; a helper thread) while the run is in each of its phases. The process
// ends with the status of that exit, no lock file left; a run stopped in its
// start leaves its cache file as it was (it read only part of it), one that
// evaluated writes each of its files with every evaluation completed.
TEST(EmbeddedExit, AnExitFromAnotherThreadInEachPhaseOfTheRunEndsWithTheProgramsStatus)
{
    const std::string cache = largeCacheText();
    const struct
    {
        const char* how;
        const char* phase;
        Phase at;
    } cases[] = {
        {"sigterm", "start", Phase::READING},
        {"thread", "start", Phase::READING},
        {"holds", "start", Phase::HOLDING},
        {"sigterm", "evaluations", Phase::EVALUATING},
        {"thread", "evaluations", Phase::EVALUATING},
        {"sigterm", "end", Phase::WRITING},
        {"thread", "end", Phase::WRITING},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.how) + " " + c.phase);
        TempDir dir;
        const bool withCache = Phase::READING == c.at || Phase::WRITING == c.at;
        if (withCache)
        {
            QarnoTest::writeTextFile(dir.file("cache.txt"), cache);
        }
        if (Phase::READING == c.at)
        {
            // The history of an earlier run, which a run stopped in its
            // start leaves as it is.
            QarnoTest::writeTextFile(dir.file("h.0.txt"), EARLIER_HISTORY);
        }
        RunningProgram program(QARNO_EXIT_DURING_RUN, {c.how, c.phase}, dir.path());
        const long pid = program.pid();
        if (withCache)
        {
            // The program holds the run there until the exit has begun.
            ASSERT_TRUE(QarnoTest::waitForFile(dir.file("held"), BOUND));
        }
        else if (Phase::EVALUATING == c.at)
        {
            ASSERT_TRUE(QarnoTest::waitForFile(dir.file("inside"), BOUND));
        }
        if (std::string("sigterm") == c.how)
        {
            ASSERT_EQ(0, ::kill(static_cast<pid_t>(pid), SIGTERM));
        }
        else if (std::string("thread") == c.how)
        {
            QarnoTest::writeTextFile(dir.file("exit"), "");
        }
        const ProcessResult result = program.finish(BOUND);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(STATUS, result.exitStatus) << result.termSignal << result.out << result.err;
        EXPECT_TRUE(lockFilesIn(dir.path()).empty()) << result.out << result.err;

        const RunFiles files = filesIn(dir);
        switch (c.at)
        {
        case Phase::READING:
        case Phase::HOLDING:
            // Stopped in its start, which writes nothing, the cache file
            // read part way left as it is; or, where the program does not
            // hold the run there (`holds`) and the start ended before the
            // exit began, at its next call after the first, which returns
            // once the exit has begun.
            EXPECT_LE(files.callsReturned, Phase::READING == c.at ? 0u : 1u);
            if (0 == files.callsReturned && withCache)
            {
                EXPECT_TRUE(cache == files.cacheText) << "the cache file was changed";
                // The reading stopped where it was: the start went no
                // further, to the files it makes anew.
                EXPECT_EQ(EARLIER_HISTORY, QarnoTest::readTextFile(dir.file("h.0.txt")));
            }
            else
            {
                EXPECT_EQ((withCache ? CACHE_POINTS : 0) + files.callsReturned, files.cached);
                EXPECT_EQ(files.callsReturned, files.historyLines);
            }
            break;
        case Phase::EVALUATING:
            EXPECT_GE(files.callsReturned, AT);
            EXPECT_EQ(files.callsReturned, files.cached) << files.cacheText;
            EXPECT_EQ(files.callsReturned, files.historyLines);
            EXPECT_EQ(static_cast<long>(files.callsReturned), files.mainStatsEvaluations);
            break;
        case Phase::WRITING:
            EXPECT_EQ(CACHE_POINTS + files.callsReturned, files.cached);
            EXPECT_EQ(files.callsReturned, files.historyLines);
            EXPECT_EQ(static_cast<long>(files.callsReturned), files.mainStatsEvaluations);
            break;
        }
    }
}

// A thread of the program exits while the run reads its hot-restart file at
// its start: the reading stops there, and the run goes no further. The
// process ends with the status of that exit, no lock file left, and the
// files of the earlier run that the file continues (the hot-restart, cache
// and history files) stay as they were.
TEST(EmbeddedExit, AnExitWhileTheRunReadsItsHotRestartFileLeavesTheFilesAsTheyWere)
{
    for (const char* how : {"sigterm", "thread"})
    {
        SCOPED_TRACE(how);
        TempDir dir;
        const ProcessResult earlier =
            QarnoTest::runProgram(QARNO_EXIT_DURING_RUN, {"thread", "hot-restart"}, dir.path());
        ASSERT_EQ(0, earlier.exitStatus) << earlier.out << earlier.err;
        // Its hot-restart file with many empty lines before its counters,
        // far more than the program reads before it holds the run.
        std::string hot = QarnoTest::readTextFile(dir.file("hot.txt"));
        const size_t counters = hot.find("NB_EVAL");
        ASSERT_NE(std::string::npos, counters) << hot;
        hot.insert(counters, std::string(100000, '\n'));
        QarnoTest::writeTextFile(dir.file("hot.txt"), hot);
        const std::string history = QarnoTest::readTextFile(dir.file("h.0.txt"));
        const std::string cache = QarnoTest::readTextFile(dir.file("cache.txt"));

        RunningProgram program(QARNO_EXIT_DURING_RUN, {how, "hot-restart"}, dir.path());
        const long pid = program.pid();
        // The program holds the run in that reading until the exit has
        // begun.
        ASSERT_TRUE(QarnoTest::waitForFile(dir.file("held"), BOUND));
        if (std::string("sigterm") == how)
        {
            ASSERT_EQ(0, ::kill(static_cast<pid_t>(pid), SIGTERM));
        }
        else
        {
            QarnoTest::writeTextFile(dir.file("exit"), "");
        }
        const ProcessResult result = program.finish(BOUND);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(STATUS, result.exitStatus) << result.termSignal << result.out << result.err;
        EXPECT_TRUE(lockFilesIn(dir.path()).empty()) << result.out << result.err;
        // The earlier run's calls, none of this one.
        EXPECT_EQ(20u, QarnoTest::linesOf(QarnoTest::readTextFile(dir.file("calls.txt"))).size());
        EXPECT_TRUE(hot == QarnoTest::readTextFile(dir.file("hot.txt")))
            << "the hot-restart file was changed";
        EXPECT_EQ(history, QarnoTest::readTextFile(dir.file("h.0.txt")));
        EXPECT_EQ(cache, QarnoTest::readTextFile(dir.file("cache.txt")));
    }
}

// A handler of the exit that the program registered before its first run
// asks for a run, with or without the reset between runs: it is refused,
// and the process ends with the status of main, the files of its run as
// that run left them.
TEST(EmbeddedExit, ARunAskedForByAHandlerOfTheExitIsRefused)
{
    for (const char* phase : {"reset", "no-reset"})
    {
        SCOPED_TRACE(phase);
        TempDir dir;
        RunningProgram program(QARNO_EXIT_DURING_RUN, {"atexit", phase}, dir.path());
        const ProcessResult result = program.finish(BOUND);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(0, result.exitStatus) << result.termSignal << result.out << result.err;
        EXPECT_EQ("run: ended\n", result.out);
        const std::string atExit = QarnoTest::readTextFile(dir.file("atexit.txt"));
        EXPECT_TRUE(contains(atExit, "The process is exiting: no run starts any more.\n"))
            << atExit << result.err;
        EXPECT_EQ(1u, QarnoTest::linesOf(atExit).size()) << atExit;
        EXPECT_TRUE(lockFilesIn(dir.path()).empty()) << result.err;
        const RunFiles files = filesIn(dir);
        EXPECT_EQ(files.callsReturned, files.cached);
        EXPECT_EQ(files.callsReturned, files.historyLines);
    }
}

} // namespace
