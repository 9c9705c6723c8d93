// The end of a job around qarno, as batch systems and hosts end one: a stop
// that reaches the blackbox a moment before qarno (a kill of every process of
// the job, a control group's end) leaves no failed point, while a blackbox
// killed alone is a failed point and the run goes on.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include "support/CacheSupport.hpp"
#include "support/FrontEndSupport.hpp"
#include "support/MadsSupport.hpp"
#include "support/TestSupport.hpp"

namespace
{

using QarnoTest::contains;
using QarnoTest::linesOf;
using QarnoTest::readTextFile;
using QarnoTest::RunningProgram;
using QarnoTest::TempDir;
using QarnoTest::writeTextFile;

/// Far beyond what any case needs: only a hang reaches it.
constexpr double HANG_GUARD_SECONDS = 60;

/// How a process ended, as a shell reports it.
int shellStatus(const QarnoTest::ProcessResult& result)
{
    return (0 != result.termSignal) ? 128 + result.termSignal : result.exitStatus;
}

/// The first line of a file of the folder, as a number; 0 when there is none.
long numberIn(const TempDir& dir, const std::string& name)
{
    return std::atol(readTextFile(dir.file(name)).c_str());
}

/// The number of lines of points.txt that hold this point.
size_t timesEvaluated(const TempDir& dir, const std::string& coordinates)
{
    size_t count = 0;
    for (const auto& line : linesOf(readTextFile(dir.file("points.txt"))))
    {
        count += (line == coordinates) ? 1 : 0;
    }
    return count;
}

/// Whether a history line is that of the point "x y".
bool historyHolds(const TempDir& dir, const std::string& coordinates)
{
    for (const auto& line : linesOf(readTextFile(dir.file("history.txt"))))
    {
        if (0 == line.rfind(coordinates + " ", 0))
        {
            return true;
        }
    }
    return false;
}

/// A blackbox executable `name` that counts its calls in the file "count",
/// logs its points to points.txt and prints f = x for the point ( x y ). At
/// the call numbered in the file "at" it does `special` instead, after it
/// wrote its process id to bb.pid and touched "started".
void writeBlackbox(const TempDir& dir, const std::string& name, const std::string& shell,
                   const std::string& special)
{
    const std::string path = dir.file(name);
    writeTextFile(path, "#!" + shell +
                            "\n"
                            "n=$(( $(cat count 2>/dev/null || echo 0) + 1 ))\n"
                            "echo $n > count\n"
                            "cat \"$1\" >> points.txt\n"
                            "if [ \"$n\" = \"$(cat at 2>/dev/null)\" ]; then\n"
                            "  echo $$ > bb.pid\n" +
                            special +
                            "fi\n"
                            "read x y < \"$1\"\n"
                            "echo \"$x\"\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

/// The blackbox of the call numbered in "at" waits until a signal ends it.
const char* const DIES_OF_A_SIGNAL = "  touch started\n"
                                     "  exec sleep 100000\n";

/// The blackbox bb.sh run by a shell that waits for it: the shell reports
/// a program that died of signal n as its exit code 128 + n.
const char* const WRAPPED = "wrap.sh";

void writeWrapper(const TempDir& dir)
{
    const std::string path = dir.file(WRAPPED);
    writeTextFile(path, "#!/bin/sh\n"
                        "sh bb.sh \"$1\"\n"
                        "exit $?\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

void writeParameters(const TempDir& dir, const std::string& bbExe, const std::string& more = "",
                     const std::string& x0 = "1 2")
{
    writeTextFile(dir.file("param.txt"), "DIMENSION 2\n"
                                         "X0 ( " +
                                             x0 +
                                             " )\n"
                                             "BB_EXE " +
                                             bbExe +
                                             "\n"
                                             "BB_OUTPUT_TYPE OBJ\n"
                                             "MAX_BB_EVAL 10\n"
                                             "TMP_DIR .\n"
                                             "ADD_SEED_TO_FILE_NAMES no\n"
                                             "CACHE_FILE cache.txt\n"
                                             "HISTORY_FILE history.txt\n"
                                             "MAIN_STATS_FILE stats.txt\n"
                                             "DISPLAY_DEGREE 2\n" +
                                             more);
}

/// The point of the last call of the blackbox: the last line of points.txt.
std::string lastPoint(const TempDir& dir)
{
    const auto points = linesOf(readTextFile(dir.file("points.txt")));
    return points.empty() ? std::string() : points.back();
}

TEST(QarnoJobEnd, ABlackboxThatAStopOfTheJobReachesFirstIsNoFailedPoint)
{
    // The job's end signals every process of it, the blackbox a moment
    // before qarno: 1 ms or 100 ms before, each within the moment that
    // qarno waits for a stop to follow the signal that ended its blackbox.
    // The point is not evaluated: no cache record, no history line, not
    // counted; the run ends on the signal, and the resubmitted job
    // evaluates the point, also when it is the starting point.
    const struct
    {
        const char* label;
        int sig;
        int gapMs;
        int call;     // the call that the job's end reaches
        bool wrapped; // run by a shell that reports its end as exit code
    } cases[] = {
        {"SIGTERM, 1 ms before", SIGTERM, 1, 3, false},
        {"SIGTERM, 100 ms before", SIGTERM, 100, 3, false},
        {"SIGHUP, 1 ms before", SIGHUP, 1, 3, false},
        {"SIGHUP, 100 ms before", SIGHUP, 100, 3, false},
        {"SIGINT, 100 ms before", SIGINT, 100, 3, false},
        {"SIGTERM, 1 ms before, the starting point", SIGTERM, 1, 1, false},
        {"SIGTERM, 100 ms before, the starting point", SIGTERM, 100, 1, false},
        {"SIGTERM, 100 ms before, exit code 143 of its shell", SIGTERM, 100, 3, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeBlackbox(dir, "bb.sh", "/bin/sh", DIES_OF_A_SIGNAL);
        writeWrapper(dir);
        const std::string bbExe = c.wrapped ? WRAPPED : "bb.sh";
        writeParameters(dir, bbExe);
        writeTextFile(dir.file("at"), std::to_string(c.call) + "\n");

        RunningProgram qarno(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
        ASSERT_TRUE(QarnoTest::waitForFile(dir.file("started"), HANG_GUARD_SECONDS));
        const long blackbox = numberIn(dir, "bb.pid");
        ASSERT_GT(blackbox, 0);
        ASSERT_EQ(0, ::kill(static_cast<pid_t>(blackbox), c.sig));
        std::this_thread::sleep_for(std::chrono::milliseconds(c.gapMs));
        ASSERT_EQ(0, ::kill(static_cast<pid_t>(qarno.pid()), c.sig));
        const auto result = qarno.finish(HANG_GUARD_SECONDS);

        ASSERT_FALSE(result.timedOut) << result.out << result.err;
        EXPECT_EQ(128 + c.sig, shellStatus(result)) << result.out << result.err;
        EXPECT_TRUE(contains(result.err, "the point is not recorded as evaluated")) << result.err;
        const std::string point = lastPoint(dir);
        ASSERT_EQ(static_cast<size_t>(c.call),
                  linesOf(readTextFile(dir.file("points.txt"))).size());
        const std::string cache = readTextFile(dir.file("cache.txt"));
        EXPECT_FALSE(contains(cache, "( " + point + " )")) << point << "\n" << cache;
        EXPECT_EQ(static_cast<size_t>(c.call - 1), QarnoTest::cachedPointsOf(cache).size())
            << cache;
        EXPECT_FALSE(historyHolds(dir, point)) << readTextFile(dir.file("history.txt"));
        const auto counts = QarnoTest::mainStatsOf(readTextFile(dir.file("stats.txt")));
        EXPECT_EQ(c.call - 1, counts.at("Blackbox evaluations:"));
        EXPECT_EQ(0, counts.at("Blackbox evaluations that are not ok:"));

        // The job resubmitted from that point, nothing ending it: the point
        // is evaluated, no failure of an earlier run.
        std::filesystem::remove(dir.file("at"));
        writeParameters(dir, bbExe, "", point);
        const auto second = QarnoTest::runProgram(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
        EXPECT_EQ(0, second.exitStatus) << second.out << second.err;
        EXPECT_EQ(2u, timesEvaluated(dir, point));
        EXPECT_TRUE(contains(readTextFile(dir.file("cache.txt")), "( " + point + " ) EVAL_OK"))
            << readTextFile(dir.file("cache.txt"));
    }
}

TEST(QarnoJobEnd, ABlackboxKilledAloneIsAFailedPointAndTheRunGoesOn)
{
    // A user who kills a stuck simulation by hand: nothing stops the run,
    // the point is a failed evaluation, kept by the cache file and counted,
    // and the run goes on to its budget.
    const struct
    {
        int sig;
        bool wrapped;
        const char* end; // as the run reports it
    } cases[] = {
        {SIGTERM, false, "was killed by signal 15 (SIGTERM)"},
        {SIGHUP, false, "was killed by signal 1 (SIGHUP)"},
        {SIGINT, false, "was killed by signal 2 (SIGINT)"},
        {SIGTERM, true, "ended with exit code 143"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.end);
        const int sig = c.sig;
        TempDir dir;
        writeBlackbox(dir, "bb.sh", "/bin/sh", DIES_OF_A_SIGNAL);
        writeWrapper(dir);
        writeParameters(dir, c.wrapped ? WRAPPED : "bb.sh");
        writeTextFile(dir.file("at"), "3\n");

        RunningProgram qarno(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
        ASSERT_TRUE(QarnoTest::waitForFile(dir.file("started"), HANG_GUARD_SECONDS));
        const long blackbox = numberIn(dir, "bb.pid");
        ASSERT_GT(blackbox, 0);
        ASSERT_EQ(0, ::kill(static_cast<pid_t>(blackbox), sig));
        const auto result = qarno.finish(HANG_GUARD_SECONDS);

        ASSERT_FALSE(result.timedOut) << result.out << result.err;
        EXPECT_EQ(0, shellStatus(result)) << result.out << result.err;
        const auto points = linesOf(readTextFile(dir.file("points.txt")));
        ASSERT_EQ(10u, points.size());
        const std::string point = points[2];
        EXPECT_TRUE(contains(result.err, c.end)) << result.err;
        const std::string cache = readTextFile(dir.file("cache.txt"));
        EXPECT_TRUE(contains(cache, "( " + point + " ) EVAL_ERROR")) << point << "\n" << cache;
        EXPECT_EQ(10u, QarnoTest::cachedPointsOf(cache).size()) << cache;
        EXPECT_TRUE(historyHolds(dir, point)) << readTextFile(dir.file("history.txt"));
        const auto counts = QarnoTest::mainStatsOf(readTextFile(dir.file("stats.txt")));
        EXPECT_EQ(10, counts.at("Blackbox evaluations:"));
        EXPECT_EQ(1, counts.at("Blackbox evaluations that are not ok:"));
    }
}

} // namespace
