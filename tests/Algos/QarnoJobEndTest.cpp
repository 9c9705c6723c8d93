// The end of a job around qarno, as batch systems and hosts end one: a stop
// that reaches the blackbox a moment before qarno (a kill of every process of
// the job, a control group's end) leaves no failed point, while a blackbox
// killed alone is a failed point and the run goes on; a kill of qarno that
// follows its stop after a short while (`timeout -k 1`, GNU parallel's
// --timeout) while the blackbox saves its state costs no file of the run; the
// warnings that batch systems send before they end a job (SIGUSR1, SIGUSR2,
// SIGXCPU), a watchdog's SIGALRM and the timers of CPU time (SIGPROF,
// SIGVTALRM) end the run as SIGTERM does; qarno as the first process of a
// container ends with the status of the signal that ended it.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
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
using QarnoTest::shellStatus;
using QarnoTest::TempDir;
using QarnoTest::writeTextFile;

/// Far beyond what any case needs: only a hang reaches it.
constexpr double HANG_GUARD_SECONDS = 60;

/// qarno on param.txt, started by a shell that first runs `setUp` and sets
/// no core file for it and its blackbox (a blackbox that SIGXCPU kills dumps
/// none): the shell's process is qarno's, its group the job's.
RunningProgram startQarno(const TempDir& dir, const std::string& setUp = "")
{
    return RunningProgram(
        "/bin/sh", {"-c", setUp + "ulimit -c 0 && exec \"$0\" param.txt", QarnoTest::qarnoExe()},
        dir.path());
}

/// The temporary input files of the blackbox left in the folder.
std::vector<std::string> tmpFilesIn(const TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    {
        const std::string name = entry.path().filename().string();
        if (0 == name.rfind("qarnotmp.", 0))
        {
            names.push_back(name);
        }
    }
    return names;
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
        // The warnings of a batch system, which Slurm sends to every process
        // of the job step.
        {"SIGUSR1, 100 ms before", SIGUSR1, 100, 3, false},
        {"SIGUSR2, 1 ms before", SIGUSR2, 1, 3, false},
        {"SIGXCPU, 100 ms before", SIGXCPU, 100, 3, false},
        {"SIGUSR1, 100 ms before, exit code 138 of its shell", SIGUSR1, 100, 3, true},
        // A watchdog's SIGALRM, a timer of CPU time's SIGPROF, to the job.
        {"SIGALRM, 100 ms before", SIGALRM, 100, 3, false},
        {"SIGPROF, 100 ms before, exit code 155 of its shell", SIGPROF, 100, 3, true},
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

        RunningProgram qarno = startQarno(dir);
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
        // As a pipe of its own without a reader ends it: the run's standard
        // error (a file) takes its writes, and the run did not end it.
        {SIGPIPE, false, "was killed by signal 13 (SIGPIPE)"},
        {SIGPIPE, true, "ended with exit code 141"},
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

/// Whether the process runs (exists and is not a zombie).
bool processRuns(long pid)
{
    const std::string stat = readTextFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return std::string::npos != close && close + 2 < stat.size() && 'Z' != stat[close + 2];
}

/// The blackbox of the call numbered in "at" saves its state when SIGTERM
/// comes, for longer than the job's kill-after: until the file "go"
/// appears (at most a minute), logging "saving" and then "saved" to
/// save.log.
const char* const SAVES_ON_SIGTERM =
    "  trap 'echo saving >> save.log; i=0; "
    "while [ ! -e go ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i + 1)); done; "
    "echo saved >> save.log; exit 1' TERM\n"
    "  touch started\n"
    "  sleep 100000 &\n"
    "  wait\n";

TEST(QarnoJobEnd, AKillDuringTheGraceOfTheBlackboxCostsNoFileOfTheRun)
{
    // The job is stopped while its blackbox runs: qarno passes SIGTERM on to
    // the blackbox, which saves its state for longer than the job's
    // kill-after; the SIGKILL to qarno comes during that grace. The run's
    // files were written before it waits for the grace: the cache and
    // hot-restart files hold every evaluation completed, no lock file is
    // left, and the next run goes on from them without evaluating any of
    // those points again.
    const struct
    {
        const char* label;
        const char* bbExe;
        // `timeout -k 1` stopped by SIGTERM, as a batch system stops the
        // job's leader: it passes the signal on and sends SIGKILL one second
        // later. Otherwise the test sends SIGTERM to the job, then SIGKILL
        // once the run's files are written, while the blackbox still saves.
        bool timeout;
    } cases[] = {
        {"a command, SIGKILL during the grace", "\"$bash sim.sh\"", false},
        {"a program path, SIGKILL during the grace", "sim.sh", false},
        {"a command, timeout -k 1", "\"$bash sim.sh\"", true},
        {"a program path, timeout -k 1", "sim.sh", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeBlackbox(dir, "sim.sh", "/bin/bash", SAVES_ON_SIGTERM);
        writeParameters(dir, c.bbExe,
                        "HOT_RESTART_FILE hot.txt\n"
                        "HOT_RESTART_READ_FILES yes\n"
                        "HOT_RESTART_WRITE_FILES yes\n");
        writeTextFile(dir.file("at"), "4\n");

        std::vector<std::string> args = {"param.txt"};
        std::string program = QarnoTest::qarnoExe();
        if (c.timeout)
        {
            args = {"-k", "1", "600", program, "param.txt"};
            program = "/usr/bin/timeout";
        }
        RunningProgram job(program, args, dir.path());
        ASSERT_TRUE(QarnoTest::waitForFile(dir.file("started"), HANG_GUARD_SECONDS));
        const long blackbox = numberIn(dir, "bb.pid");
        ASSERT_GT(blackbox, 0);
        ASSERT_EQ(0, ::kill(static_cast<pid_t>(c.timeout ? job.pid() : -job.pid()), SIGTERM));
        if (!c.timeout)
        {
            ASSERT_TRUE(QarnoTest::waitFor(
                [&] { return contains(readTextFile(dir.file("save.log")), "saving"); },
                HANG_GUARD_SECONDS));
            ASSERT_TRUE(QarnoTest::waitFor(
                [&] { return QarnoTest::lockFilesIn(dir.path()).empty(); }, HANG_GUARD_SECONDS));
            // The files are written, and the blackbox still has its grace.
            EXPECT_TRUE(processRuns(blackbox));
            ASSERT_EQ(0, ::kill(static_cast<pid_t>(-job.pid()), SIGKILL));
        }
        const auto result = job.finish(HANG_GUARD_SECONDS);
        // The blackbox, which the kill of the job did not reach, ends its
        // save.
        writeTextFile(dir.file("go"), "");
        const bool saved = QarnoTest::waitFor(
            [&] { return contains(readTextFile(dir.file("save.log")), "saved"); },
            HANG_GUARD_SECONDS);
        if (!saved)
        {
            ::kill(static_cast<pid_t>(blackbox), SIGKILL);
        }

        ASSERT_FALSE(result.timedOut) << result.out << result.err;
        // Killed during the grace, as the job's end asked.
        EXPECT_EQ(128 + SIGKILL, shellStatus(result)) << result.out << result.err;
        EXPECT_TRUE(saved);
        const auto points = linesOf(readTextFile(dir.file("points.txt")));
        ASSERT_EQ(4u, points.size());
        const std::string cache = readTextFile(dir.file("cache.txt"));
        const auto cached = QarnoTest::cachedPointsOf(cache);
        EXPECT_EQ(3u, cached.size()) << cache;
        for (size_t i = 0; i < 3; ++i)
        {
            EXPECT_TRUE(contains(cache, "( " + points[i] + " ) EVAL_OK")) << points[i] << cache;
        }
        EXPECT_FALSE(contains(cache, "( " + points[3] + " )")) << cache;
        EXPECT_TRUE(contains(readTextFile(dir.file("hot.txt")), "NB_BB_EVAL 3\n"))
            << readTextFile(dir.file("hot.txt"));
        EXPECT_EQ(std::vector<std::string>{}, QarnoTest::lockFilesIn(dir.path()));

        // The next run goes on from the files: the budget of 10 counts the 3
        // evaluations kept, none of which is made again.
        std::filesystem::remove(dir.file("at"));
        const auto next = QarnoTest::runProgram(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
        EXPECT_EQ(0, next.exitStatus) << next.out << next.err;
        EXPECT_EQ(11u, linesOf(readTextFile(dir.file("points.txt"))).size());
        for (size_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ(1u, timesEvaluated(dir, points[i])) << points[i];
        }
    }
}

/// The blackbox of the call numbered in "at" saves its state when SIGTERM
/// comes, as SAVES_ON_SIGTERM does, but first has the terminal stop it (as a
/// read of /dev/tty from its process group does).
const char* const ENV = "/usr/bin/env";

const char* const STOPPED_BY_THE_TERMINAL =
    "  trap 'echo saving >> save.log; i=0; "
    "while [ ! -e go ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i + 1)); done; "
    "echo saved >> save.log; exit 1' TERM\n"
    "  kill -TTIN $$\n";

TEST(QarnoJobEnd, AStopDuringTheGraceOfABlackboxThatTheTerminalStoppedWritesTheFilesFirst)
{
    // The run ends the blackbox that the terminal stopped, and waits for its
    // grace before the next call; the job is stopped while the blackbox
    // saves its state. The run writes its files at once, as for a blackbox
    // that the stop itself ends, and the blackbox has what is left of its
    // grace. qarno is started through env, which may ignore SIGCHLD first.
    const struct
    {
        const char* label;
        std::vector<std::string> envOptions;
    } cases[] = {
        {"SIGCHLD at its default disposition", {}},
        {"SIGCHLD ignored", {"--ignore-signal=CHLD"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = c.envOptions;
        args.push_back("true");
        if (0 != QarnoTest::runProgram(ENV, args, ".").exitStatus)
        {
            GTEST_SKIP() << "env has no " << c.envOptions.front();
        }
        TempDir dir;
        writeBlackbox(dir, "sim.sh", "/bin/bash", STOPPED_BY_THE_TERMINAL);
        writeParameters(dir, "sim.sh");
        writeTextFile(dir.file("at"), "3\n");

        args.back() = QarnoTest::qarnoExe();
        args.push_back("param.txt");
        RunningProgram qarno(ENV, args, dir.path());
        ASSERT_TRUE(QarnoTest::waitFor(
            [&] { return contains(readTextFile(dir.file("save.log")), "saving"); },
            HANG_GUARD_SECONDS));
        const long blackbox = numberIn(dir, "bb.pid");
        ASSERT_GT(blackbox, 0);
        ASSERT_EQ(0, ::kill(static_cast<pid_t>(qarno.pid()), SIGTERM));
        ASSERT_TRUE(QarnoTest::waitFor([&] { return QarnoTest::lockFilesIn(dir.path()).empty(); },
                                       HANG_GUARD_SECONDS));
        // The files are written, and the blackbox still has its grace.
        EXPECT_TRUE(processRuns(blackbox));
        writeTextFile(dir.file("go"), "");
        const auto result = qarno.finish(HANG_GUARD_SECONDS);

        ASSERT_FALSE(result.timedOut) << result.out << result.err;
        EXPECT_EQ(128 + SIGTERM, shellStatus(result)) << result.out << result.err;
        EXPECT_TRUE(contains(readTextFile(dir.file("save.log")), "saved"))
            << readTextFile(dir.file("save.log"));
        EXPECT_TRUE(contains(result.err, "was stopped by SIGTTIN and ended")) << result.err;
        const auto points = linesOf(readTextFile(dir.file("points.txt")));
        ASSERT_EQ(3u, points.size());
        const std::string cache = readTextFile(dir.file("cache.txt"));
        for (size_t i = 0; i < 2; ++i)
        {
            EXPECT_TRUE(contains(cache, "( " + points[i] + " ) EVAL_OK")) << points[i] << cache;
        }
    }
}

/// The blackbox of the call numbered in "at" says which signal ends it
/// ("SIGTERM" in the file "ended") and waits until one does.
const char* const SAYS_WHAT_ENDS_IT = "  trap 'echo SIGTERM > ended; exit 1' TERM\n"
                                      "  trap 'echo SIGHUP > ended; exit 1' HUP\n"
                                      "  touch started\n"
                                      "  sleep 100000 &\n"
                                      "  wait\n";

TEST(QarnoJobEnd, TheWarningSignalsOfABatchSystemEndTheRunAsSigtermDoes)
{
    // SGE's -notify sends SIGUSR2 before it kills a job and SIGUSR1 before
    // it suspends one; Slurm's --signal sends its signal to every process of
    // the job step, so that the job saves before its time limit; a CPU-time
    // limit sends SIGXCPU; a watchdog sends SIGALRM, and a limit kept by a
    // timer of CPU time SIGPROF or SIGVTALRM. Each, to qarno's process group
    // during an evaluation, ends the run as SIGTERM does: the blackbox's group gets
    // SIGTERM, the files hold every evaluation completed, no lock or
    // temporary file stays, and the process ends on the signal. The job
    // resubmitted goes on from the files and evaluates none of those points
    // again.
    const struct
    {
        const char* name;
        int sig;
    } cases[] = {{"SIGUSR1", SIGUSR1}, {"SIGUSR2", SIGUSR2}, {"SIGXCPU", SIGXCPU},
                 {"SIGALRM", SIGALRM}, {"SIGPROF", SIGPROF}, {"SIGVTALRM", SIGVTALRM}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeBlackbox(dir, "bb.sh", "/bin/sh", SAYS_WHAT_ENDS_IT);
        writeParameters(dir, "bb.sh",
                        "HOT_RESTART_FILE hot.txt\n"
                        "HOT_RESTART_READ_FILES yes\n"
                        "HOT_RESTART_WRITE_FILES yes\n");
        writeTextFile(dir.file("at"), "4\n");

        RunningProgram job = startQarno(dir);
        ASSERT_TRUE(QarnoTest::waitForFile(dir.file("started"), HANG_GUARD_SECONDS));
        ASSERT_EQ(0, ::kill(static_cast<pid_t>(-job.pid()), c.sig));
        const auto result = job.finish(HANG_GUARD_SECONDS);

        ASSERT_FALSE(result.timedOut) << result.out << result.err;
        EXPECT_EQ(c.sig, result.termSignal) << result.exitStatus << result.out << result.err;
        EXPECT_TRUE(contains(result.out, std::string("QARNO caught signal ") + c.name +
                                             ".\nTerminate QARNO.\n"))
            << result.out;
        EXPECT_TRUE(contains(result.err, std::string("the run received ") + c.name +
                                             ": the blackbox executable was ended"))
            << result.err;
        EXPECT_EQ("SIGTERM\n", readTextFile(dir.file("ended")));
        const auto points = linesOf(readTextFile(dir.file("points.txt")));
        ASSERT_EQ(4u, points.size());
        const std::string cache = readTextFile(dir.file("cache.txt"));
        EXPECT_EQ(3u, QarnoTest::cachedPointsOf(cache).size()) << cache;
        EXPECT_FALSE(contains(cache, "( " + points[3] + " )")) << cache;
        EXPECT_TRUE(contains(readTextFile(dir.file("hot.txt")), "NB_BB_EVAL 3\n"))
            << readTextFile(dir.file("hot.txt"));
        EXPECT_EQ(std::vector<std::string>{}, QarnoTest::lockFilesIn(dir.path()));
        EXPECT_EQ(std::vector<std::string>{}, tmpFilesIn(dir));

        // Resubmitted: the budget of 10 counts the 3 evaluations kept, none
        // of which is made again.
        std::filesystem::remove(dir.file("at"));
        const auto next = QarnoTest::runProgram(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
        EXPECT_EQ(0, next.exitStatus) << next.out << next.err;
        EXPECT_EQ(11u, linesOf(readTextFile(dir.file("points.txt"))).size());
        for (size_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ(1u, timesEvaluated(dir, points[i])) << points[i];
        }
    }
}

TEST(QarnoJobEnd, ACpuTimeSoftLimitEndsTheRunAsItsSigxcpuDoes)
{
    // A limit on qarno's CPU time as the README gives it, the soft limit
    // alone (`ulimit -S -t`): at that limit Linux sends SIGXCPU, which ends
    // the run with its files written (the hard limit sends SIGKILL, which
    // nothing catches). The limit counts whole seconds of qarno's own time,
    // little beside its blackbox's: its shell spends 0.7 s first, and blocks
    // of a poll of 1000 points (500 variables) have qarno spend the rest
    // after its starting point, not waiting for the starts of the blackbox.
    TempDir dir;
    writeTextFile(dir.file("bb.sh"), "#!/bin/sh\n"
                                     "awk '{ s = 0; for (i = 1; i <= NF; i++) s += ($i - i) ^ 2; "
                                     "print s }' \"$1\"\n");
    std::filesystem::permissions(dir.file("bb.sh"), std::filesystem::perms::owner_all);
    writeTextFile(dir.file("param.txt"), "DIMENSION 500\n"
                                         "X0 * 0\n"
                                         "LOWER_BOUND * -100\n"
                                         "UPPER_BOUND * 100\n"
                                         "BB_EXE bb.sh\n"
                                         "BB_OUTPUT_TYPE OBJ\n"
                                         "BB_MAX_BLOCK_SIZE 1000\n"
                                         "MAX_BB_EVAL 1000000\n"
                                         "CACHE_FILE cache.txt\n"
                                         "HOT_RESTART_FILE hot.txt\n"
                                         "HOT_RESTART_WRITE_FILES yes\n"
                                         "DISPLAY_DEGREE 0\n");
    // Fields 14 and 15 of /proc/<pid>/stat: the user and system time, in
    // ticks of 1/100 s.
    const std::string spendCpuTime = "while read -r _ _ _ _ _ _ _ _ _ _ _ _ _ u s _ < /proc/$$/stat"
                                     " && [ $((u + s)) -lt 70 ]; do :; done; ulimit -S -t 1 && ";
    RunningProgram job = startQarno(dir, spendCpuTime);
    const auto result = job.finish(HANG_GUARD_SECONDS);

    ASSERT_FALSE(result.timedOut) << result.out << result.err;
    EXPECT_EQ(SIGXCPU, result.termSignal) << result.exitStatus << result.out << result.err;
    EXPECT_TRUE(contains(result.out, "QARNO caught signal SIGXCPU.\nTerminate QARNO.\n"))
        << result.out;
    const size_t cached = QarnoTest::cachedPointsOf(readTextFile(dir.file("cache.txt"))).size();
    EXPECT_LT(0u, cached);
    EXPECT_TRUE(
        contains(readTextFile(dir.file("hot.txt")), "NB_BB_EVAL " + std::to_string(cached) + "\n"))
        << readTextFile(dir.file("hot.txt"));
    EXPECT_EQ(std::vector<std::string>{}, QarnoTest::lockFilesIn(dir.path()));
}

TEST(QarnoJobEnd, AWarningSignalIgnoredAtTheStartStaysIgnored)
{
    const int IGNORED[] = {SIGUSR1, SIGUSR2, SIGXCPU, SIGALRM, SIGPROF, SIGVTALRM};
    // A job started with SIGUSR1, SIGUSR2, SIGXCPU, SIGALRM, SIGPROF and
    // SIGVTALRM ignored (a launcher that uses them for itself): the run
    // leaves them ignored, in its blackbox programs too, and goes on to its
    // end whatever of them comes.
    TempDir dir;
    writeBlackbox(dir, "bb.sh", "/bin/sh",
                  "  grep SigIgn /proc/$$/status > ignored.txt\n"
                  "  touch started\n"
                  "  i=0\n"
                  "  while [ ! -e go ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done\n");
    writeParameters(dir, "bb.sh");
    writeTextFile(dir.file("at"), "3\n");

    RunningProgram job = startQarno(dir, "trap '' USR1 USR2 XCPU ALRM PROF VTALRM; ");
    ASSERT_TRUE(QarnoTest::waitForFile(dir.file("started"), HANG_GUARD_SECONDS));
    for (const int sig : IGNORED)
    {
        ASSERT_TRUE(QarnoTest::sendToGroupAndWait(job.pid(), sig, HANG_GUARD_SECONDS));
    }
    writeTextFile(dir.file("go"), "");
    const auto result = job.finish(HANG_GUARD_SECONDS);

    ASSERT_FALSE(result.timedOut) << result.out << result.err;
    EXPECT_EQ(0, shellStatus(result)) << result.out << result.err;
    EXPECT_FALSE(contains(result.out, "QARNO caught signal")) << result.out;
    EXPECT_EQ(10u, QarnoTest::cachedPointsOf(readTextFile(dir.file("cache.txt"))).size());
    const std::string ignored = readTextFile(dir.file("ignored.txt"));
    const unsigned long mask =
        std::stoul(ignored.substr(ignored.find_last_of(" \t") + 1), nullptr, 16);
    for (const int sig : IGNORED)
    {
        EXPECT_NE(0u, mask & (1ul << (sig - 1))) << sig << " " << ignored;
    }
    EXPECT_EQ(std::vector<std::string>{}, QarnoTest::lockFilesIn(dir.path()));
}

/// The arguments of unshare(1) that run a program as the first process of a
/// new process-id namespace, as a container without an init runs its
/// program: as root, or in a user namespace of its own where root is not
/// available; empty where neither works.
std::vector<std::string> firstProcessOfANamespace()
{
    const std::vector<std::vector<std::string>> ways = {
        {"--pid", "--fork", "--mount-proc"},
        {"--user", "--map-root-user", "--pid", "--fork", "--mount-proc"}};
    for (const auto& way : ways)
    {
        std::vector<std::string> args = way;
        args.push_back("/bin/true");
        if (0 == QarnoTest::runProgram("/usr/bin/unshare", args, "/").exitStatus)
        {
            return way;
        }
    }
    return {};
}

/// The process that `parent` forked (unshare's qarno); 0 while it has none.
long childOf(long parent)
{
    const std::string children = readTextFile("/proc/" + std::to_string(parent) + "/task/" +
                                              std::to_string(parent) + "/children");
    return std::atol(children.c_str());
}

TEST(QarnoJobEnd, AsTheFirstProcessOfAContainerQarnoEndsWithTheStatusOfItsSignal)
{
    // The kernel does not end the first process of a process-id namespace
    // (a container's program without an init) by a signal that it raises on
    // itself at the default disposition. `docker stop` sends SIGTERM to it,
    // a closed session SIGHUP: qarno writes its files, and its status says
    // which signal ended the run, as the README's table gives it.
    const std::vector<std::string> unshare = firstProcessOfANamespace();
    if (unshare.empty())
    {
        GTEST_SKIP() << "no process-id namespace can be made here";
    }
    const struct
    {
        const char* name;
        int sig;
        // A standard output without a reader instead of a signal sent.
        bool closedOutput;
        // Ends the evaluation under way and the run at once; a Ctrl-C ends
        // the iteration first.
        bool atOnce;
    } cases[] = {
        {"SIGTERM", SIGTERM, false, true}, {"SIGHUP", SIGHUP, false, true},
        {"SIGINT", SIGINT, false, false},  {"SIGUSR1", SIGUSR1, false, true},
        {"SIGPIPE", SIGPIPE, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeBlackbox(dir, "bb.sh", "/bin/sh", DIES_OF_A_SIGNAL);
        writeParameters(dir, "bb.sh",
                        "HOT_RESTART_FILE hot.txt\n"
                        "HOT_RESTART_WRITE_FILES yes\n");
        writeTextFile(dir.file("at"), "4\n");
        std::vector<std::string> args = unshare;
        args.insert(args.end(), {QarnoTest::qarnoExe(), "param.txt"});

        RunningProgram job("/usr/bin/unshare", args, dir.path(), c.closedOutput);
        if (!c.closedOutput)
        {
            ASSERT_TRUE(QarnoTest::waitForFile(dir.file("started"), HANG_GUARD_SECONDS));
            const long qarno = childOf(job.pid());
            ASSERT_GT(qarno, 0);
            ASSERT_EQ(0, ::kill(static_cast<pid_t>(qarno), c.sig));
        }
        const auto result = job.finish(HANG_GUARD_SECONDS);

        ASSERT_FALSE(result.timedOut) << result.out << result.err;
        // unshare ends as its qarno did.
        EXPECT_EQ(128 + c.sig, shellStatus(result)) << result.out << result.err;
        EXPECT_TRUE(contains(readTextFile(dir.file("cache.txt")), "BB_OUTPUT_TYPE OBJ\n"));
        EXPECT_TRUE(contains(readTextFile(dir.file("hot.txt")), "NB_BB_EVAL")) << result.err;
        EXPECT_EQ(std::vector<std::string>{}, QarnoTest::lockFilesIn(dir.path()));
        if (!c.closedOutput && c.atOnce)
        {
            EXPECT_EQ(3u, QarnoTest::cachedPointsOf(readTextFile(dir.file("cache.txt"))).size());
            EXPECT_TRUE(contains(readTextFile(dir.file("hot.txt")), "NB_BB_EVAL 3\n"));
        }
    }
}

} // namespace
