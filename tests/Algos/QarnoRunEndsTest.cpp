// How a run of the qarno program ends and what it leaves: an evaluation
// that cannot start ends the run with an error, its files written with every
// evaluation completed and evaluated by no later run again; a run that goes
// on from its hot-restart file adds to the history and statistics files of
// the run it continues; a starting point that failed in an earlier run is
// said to have failed there.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <signal.h>

#include "support/CacheSupport.hpp"
#include "support/FrontEndSupport.hpp"
#include "support/MadsSupport.hpp"
#include "support/TestSupport.hpp"

namespace
{

using QarnoTest::linesOf;
using QarnoTest::readTextFile;
using QarnoTest::TempDir;
using QarnoTest::writeTextFile;

/// Far beyond what any case needs: only a hang reaches it.
constexpr double HANG_GUARD_SECONDS = 60;

using QarnoTest::contains;

/// A blackbox executable bb.sh that counts its calls in the file "count"
/// (the shell's $n), logs the points it gets to points.txt, one line each,
/// runs `before` and prints f = (x - 1)^2 + (y - 1)^2 for each point, then
/// runs `after`.
void writeBlackbox(const TempDir& dir, const std::string& before, const std::string& after)
{
    const std::string path = dir.file("bb.sh");
    writeTextFile(path, "#!/bin/sh\n"
                        "n=$(( $(cat count 2>/dev/null || echo 0) + 1 ))\n"
                        "echo $n > count\n"
                        "cat \"$1\" >> points.txt\n" +
                            before +
                            "awk '{ print ($1 - 1) * ($1 - 1) + ($2 - 1) * ($2 - 1) }' \"$1\"\n" +
                            after);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

/// A run from ( 5 5 ) in the folder of the test, every file of the run
/// named there without a seed; more lines in `more`.
void writeParameters(const TempDir& dir, const std::string& more)
{
    writeTextFile(dir.file("param.txt"), "DIMENSION 2\n"
                                         "X0 ( 5 5 )\n"
                                         "BB_EXE bb.sh\n"
                                         "BB_OUTPUT_TYPE OBJ\n"
                                         "ADD_SEED_TO_FILE_NAMES no\n"
                                         "CACHE_FILE cache.txt\n"
                                         "HISTORY_FILE history.txt\n"
                                         "STATS_FILE stats.txt BBE ( SOL ) OBJ\n"
                                         "DISPLAY_DEGREE 2\n" +
                                             more);
}

/// The lines of a file of the folder.
std::vector<std::string> linesOfFile(const TempDir& dir, const std::string& name)
{
    return linesOf(readTextFile(dir.file(name)));
}

size_t callsOf(const TempDir& dir)
{
    return static_cast<size_t>(std::atol(readTextFile(dir.file("count")).c_str()));
}

/// The value of a row of the main statistics file; -1 when it is missing.
long mainStatistic(const std::string& text, const std::string& label)
{
    const size_t at = text.find(label);
    return (std::string::npos == at) ? -1 : std::atol(text.c_str() + at + label.size());
}

/// The objective of a history line "x y f".
double objectiveOf(const std::string& historyLine)
{
    return std::atof(historyLine.c_str() + historyLine.find_last_of(' ') + 1);
}

TEST(QarnoRunEnds, AnEvaluationThatCannotStartEndsTheRunWithItsFiles)
{
    // At its fourth call the blackbox takes away its folder of temporary
    // files, or itself. The next evaluation cannot start: the run ends at
    // once with an error that says where and why, claims no convergence,
    // and keeps every evaluation completed, in every file; a next run
    // evaluates none of them again.
    const std::string tmpError = ") The blackbox executable cannot be started: its input file "
                                 "cannot be written in the folder tmp/ (TMP_DIR): ";
    const struct
    {
        const char* label;
        const char* takeAway;
        std::string error;
    } cases[] = {
        {"TMP_DIR removed", "rm -rf tmp\n", tmpError + "No such file or directory\n"},
        {"TMP_DIR replaced by a file", "rm -rf tmp && : > tmp\n", tmpError + "Not a directory\n"},
        {"program removed", "rm bb.sh\n", "/bb.sh cannot be started: No such file or directory\n"},
        {"program no longer executable", "chmod a-x bb.sh\n",
         "/bb.sh cannot be started: Permission denied\n"},
    };
    for (const auto& c : cases)
    {
        for (const int blockSize : {1, 3})
        {
            for (const bool hotRestart : {false, true})
            {
                SCOPED_TRACE(std::string(c.label) + ", blocks of " + std::to_string(blockSize) +
                             (hotRestart ? ", with a hot-restart file" : ""));
                TempDir dir;
                writeBlackbox(dir, "",
                              std::string("if [ $n -eq 4 ]; then\n") + c.takeAway + "fi\n");
                std::filesystem::create_directory(dir.file("tmp"));
                const std::string files =
                    "TMP_DIR tmp\n"
                    "SOLUTION_FILE solution.txt\n"
                    "MAIN_STATS_FILE main.txt\n"
                    "BB_MAX_BLOCK_SIZE " +
                    std::to_string(blockSize) + "\n" +
                    (hotRestart ? "HOT_RESTART_FILE hot.txt\nHOT_RESTART_WRITE_FILES yes\n" : "");
                writeParameters(dir, files + "MAX_BB_EVAL 100\n");

                const auto result =
                    QarnoTest::runProgram(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
                EXPECT_EQ(1, result.exitStatus) << result.out << result.err;
                EXPECT_TRUE(contains(result.err, c.error)) << result.err;
                EXPECT_FALSE(contains(result.out, "termination criterion")) << result.out;
                EXPECT_FALSE(contains(result.out, "Best feasible solution")) << result.out;

                // The four calls, and they only, in every file.
                ASSERT_EQ(4u, callsOf(dir));
                const auto evaluated = linesOfFile(dir, "points.txt");
                const size_t nbEvaluated = evaluated.size();
                const auto history = linesOfFile(dir, "history.txt");
                EXPECT_EQ(nbEvaluated, history.size());
                EXPECT_EQ(nbEvaluated, linesOfFile(dir, "stats.txt").size());
                const auto cache = linesOfFile(dir, "cache.txt");
                EXPECT_EQ(nbEvaluated,
                          QarnoTest::cachedPointsOf(readTextFile(dir.file("cache.txt"))).size());
                EXPECT_EQ(static_cast<long>(nbEvaluated),
                          std::count_if(cache.begin(), cache.end(),
                                        [](const std::string& line)
                                        { return contains(line, ") EVAL_OK ("); }));
                const std::string mainStats = readTextFile(dir.file("main.txt"));
                EXPECT_EQ(static_cast<long>(nbEvaluated),
                          mainStatistic(mainStats, "Blackbox evaluations:"))
                    << mainStats;
                EXPECT_EQ(4, mainStatistic(mainStats, "Block evaluations:")) << mainStats;
                ASSERT_FALSE(history.empty());
                const auto best = std::min_element(history.begin(), history.end(),
                                                   [](const std::string& a, const std::string& b)
                                                   { return objectiveOf(a) < objectiveOf(b); });
                EXPECT_EQ(*best + "\n", readTextFile(dir.file("solution.txt")));
                if (hotRestart)
                {
                    EXPECT_TRUE(contains(readTextFile(dir.file("hot.txt")),
                                         "NB_BB_EVAL " + std::to_string(nbEvaluated) + "\n"))
                        << readTextFile(dir.file("hot.txt"));
                }

                // The next run, with its folder and its program back, goes on
                // from what the first one kept and evaluates none of its points
                // again.
                std::filesystem::remove_all(dir.file("tmp"));
                std::filesystem::create_directory(dir.file("tmp"));
                writeBlackbox(dir, "", "");
                writeParameters(dir, files + "MAX_BB_EVAL 20\n" +
                                         (hotRestart ? "HOT_RESTART_READ_FILES yes\n" : ""));
                const auto next =
                    QarnoTest::runProgram(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
                EXPECT_EQ(0, next.exitStatus) << next.out << next.err;
                const auto all = linesOfFile(dir, "points.txt");
                EXPECT_GT(all.size(), nbEvaluated);
                for (size_t i = nbEvaluated; i < all.size(); ++i)
                {
                    EXPECT_EQ(evaluated.end(),
                              std::find(evaluated.begin(), evaluated.end(), all[i]))
                        << all[i];
                }
            }
        }
    }
}

TEST(QarnoRunEnds, ARunThatGoesOnFromItsHotRestartFileAddsToTheFilesOfTheRunItContinues)
{
    // The first run ends by its budget, or by a Ctrl-C during its sixth
    // call; the second goes on from its files up to 40 evaluations in all.
    // The history and the statistics then hold every evaluation of both, the
    // first run's lines first, as they were. A run that starts afresh on
    // the same files starts them anew.
    const struct
    {
        const char* label;
        bool ctrlC;
    } cases[] = {{"ended by its budget", false}, {"ended by Ctrl-C", true}};
    const std::string hotRestart = "HOT_RESTART_FILE hot.txt\n"
                                   "HOT_RESTART_WRITE_FILES yes\n";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        // The sixth call waits for the Ctrl-C, then completes its evaluation.
        writeBlackbox(dir,
                      c.ctrlC ? "if [ $n -eq 6 ]; then\n"
                                "  trap 'touch interrupted' INT\n"
                                "  touch started\n"
                                "  while [ ! -e interrupted ]; do sleep 1; done\n"
                                "fi\n"
                              : "",
                      "");
        writeParameters(dir, hotRestart + "MAX_BB_EVAL 15\n");
        QarnoTest::RunningProgram first(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
        if (c.ctrlC)
        {
            ASSERT_TRUE(QarnoTest::waitForFile(dir.file("started"), HANG_GUARD_SECONDS));
            ASSERT_EQ(0, ::kill(static_cast<pid_t>(-first.pid()), SIGINT));
        }
        const auto firstResult = first.finish(HANG_GUARD_SECONDS);
        ASSERT_FALSE(firstResult.timedOut) << firstResult.out << firstResult.err;
        const size_t firstCalls = callsOf(dir);
        const auto firstHistory = linesOfFile(dir, "history.txt");
        const auto firstStats = linesOfFile(dir, "stats.txt");
        ASSERT_EQ(firstCalls, firstHistory.size());
        ASSERT_EQ(firstCalls, firstStats.size());
        ASSERT_LT(firstCalls, 40u);

        writeBlackbox(dir, "", "");
        writeParameters(dir, hotRestart + "HOT_RESTART_READ_FILES yes\nMAX_BB_EVAL 40\n");
        const auto second = QarnoTest::runProgram(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
        EXPECT_EQ(0, second.exitStatus) << second.out << second.err;
        EXPECT_TRUE(contains(second.out, "Read hot restart file ")) << second.out;
        EXPECT_EQ(40u, callsOf(dir));
        const auto history = linesOfFile(dir, "history.txt");
        const auto stats = linesOfFile(dir, "stats.txt");
        EXPECT_EQ(40u, history.size());
        EXPECT_EQ(40u, stats.size());
        EXPECT_TRUE(std::equal(firstHistory.begin(), firstHistory.end(), history.begin()));
        EXPECT_TRUE(std::equal(firstStats.begin(), firstStats.end(), stats.begin()));

        // Afresh: its own evaluations only.
        writeParameters(dir, hotRestart + "MAX_BB_EVAL 10\n");
        const auto afresh = QarnoTest::runProgram(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
        EXPECT_EQ(0, afresh.exitStatus) << afresh.out << afresh.err;
        const size_t afreshCalls = callsOf(dir) - 40;
        EXPECT_GT(afreshCalls, 0u);
        EXPECT_EQ(afreshCalls, linesOfFile(dir, "history.txt").size());
        EXPECT_EQ(afreshCalls, linesOfFile(dir, "stats.txt").size());
    }
}

TEST(QarnoRunEnds, AStartingPointThatFailedInAnEarlierRunIsSaidToHaveFailedThere)
{
    // The second run, its blackbox mended, finds the starting point failed
    // in the cache file and does not evaluate it again: it says so, naming
    // the point and the file, whether it goes on from the hot-restart file
    // or not.
    const struct
    {
        const char* label;
        const char* blackbox;
        const char* why;
    } cases[] = {
        {"prints fail", "echo fail\n",
         ": its output cannot be used: output 1 (OBJ) is not a number: \"fail\" in raw output: "
         "fail\n"},
        {"exits 3", "exit 3\n", ", without an output\n"},
        // The output is whole: the status is what failed the evaluation.
        {"prints its value, then exits 3", "echo 5\nexit 3\n",
         ": its output \"5\" is whole, but the program that evaluated it ended with a status "
         "other than 0 (EVAL_ERROR)\n"},
    };
    const char* const goingOn[] = {"", "HOT_RESTART_READ_FILES yes\n"};
    for (const auto& c : cases)
    {
        for (const char* goesOn : goingOn)
        {
            SCOPED_TRACE(std::string(c.label) + ", " + goesOn);
            TempDir dir;
            const std::string path = dir.file("bb.sh");
            const auto writeBlackbox = [&path](const std::string& how)
            {
                writeTextFile(path, "#!/bin/sh\necho called >> calls.log\n" + how);
                std::filesystem::permissions(path, std::filesystem::perms::owner_all);
            };
            writeBlackbox(c.blackbox);
            const std::string hotRestart = "MAX_BB_EVAL 10\nHOT_RESTART_FILE hot.txt\n"
                                           "HOT_RESTART_WRITE_FILES yes\n";
            writeParameters(dir, hotRestart);

            const auto first =
                QarnoTest::runProgram(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
            EXPECT_EQ(1, first.exitStatus) << first.err;
            EXPECT_TRUE(contains(first.err,
                                 "Error: QARNO run failed: the evaluation of the starting "
                                 "point ( 5 5 ) failed: "))
                << first.err;
            ASSERT_EQ(1u, linesOfFile(dir, "calls.log").size());

            writeBlackbox("read x y < \"$1\"\necho \"$x\"\n");
            writeParameters(dir, hotRestart + goesOn);
            const auto second =
                QarnoTest::runProgram(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
            EXPECT_EQ(1, second.exitStatus) << second.err;
            EXPECT_TRUE(contains(
                second.err, "Error: QARNO run failed: the evaluation of the starting point ( 5 5 ) "
                            "failed in an earlier run, as the cache file "))
                << second.err;
            EXPECT_TRUE(contains(second.err, "/cache.txt records" + std::string(c.why)))
                << second.err;
            EXPECT_EQ(1u, linesOfFile(dir, "calls.log").size());
        }
    }
}

} // namespace
