// A C++ program that embeds the library, as a process: signals sent to it as
// a shell or a batch system sends them, an exit and a fork during its run
// (the program tests/tools/program_during_run.cpp). Its process ends, and its
// handlers run, as without the library, and its run's files hold every
// evaluation it completed, with no lock file left.

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/CacheSupport.hpp"
#include "support/FrontEndSupport.hpp"
#include "support/TestSupport.hpp"

namespace
{

using QarnoTest::contains;
using QarnoTest::ProcessResult;
using QarnoTest::RunningProgram;
using QarnoTest::TempDir;

/// The call of eval_x at which the program does what the test asks: the
/// fifth, within the first poll.
constexpr int AT = 5;
/// A bound on every wait: only a program that hangs reaches it.
constexpr double BOUND = 60;

/// The lock files left in `dir`.
std::vector<std::string> lockFilesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
    {
        const std::string name = entry.path().filename().string();
        if (name.size() > 5 && 0 == name.compare(name.size() - 5, 5, ".lock"))
        {
            names.push_back(name);
        }
    }
    return names;
}

/// What the run's files hold: the points of the cache file, the lines of
/// the history file, the evaluations of the main statistics file, and the
/// calls of eval_x that returned (calls.txt).
struct RunFiles
{
    std::vector<std::string> cached;
    size_t historyLines = 0;
    long mainStatsEvaluations = -1;
    size_t callsReturned = 0;
};

RunFiles filesIn(const TempDir& dir)
{
    RunFiles files;
    files.cached = QarnoTest::cachedPointsOf(QarnoTest::readTextFile(dir.file("c.txt")));
    files.historyLines = QarnoTest::linesOf(QarnoTest::readTextFile(dir.file("h.0.txt"))).size();
    const auto stats = QarnoTest::mainStatsOf(QarnoTest::readTextFile(dir.file("main.0.txt")));
    const auto row = stats.find("Blackbox evaluations:");
    files.mainStatsEvaluations = (stats.end() == row) ? -1 : row->second;
    files.callsReturned = QarnoTest::linesOf(QarnoTest::readTextFile(dir.file("calls.txt"))).size();
    return files;
}

/// The files were written with the `evaluations` the run completed, and
/// given up.
void expectFilesOf(const TempDir& dir, size_t evaluations, const ProcessResult& result)
{
    EXPECT_TRUE(lockFilesIn(dir.path()).empty()) << result.out << result.err;
    const RunFiles files = filesIn(dir);
    EXPECT_EQ(evaluations, files.callsReturned);
    EXPECT_EQ(evaluations, files.cached.size()) << QarnoTest::readTextFile(dir.file("c.txt"));
    EXPECT_EQ(evaluations, files.historyLines);
    EXPECT_EQ(static_cast<long>(evaluations), files.mainStatsEvaluations);
}

/// The program in `dir`, under way in its AT-th call of eval_x.
void waitInside(const TempDir& dir)
{
    ASSERT_TRUE(QarnoTest::waitForFile(dir.file("inside"), BOUND));
}

/// Sends the signal as a shell or a batch system does: SIGTERM and SIGHUP
/// to the process, a Ctrl-C (SIGINT) to its process group; two Ctrl-Cs for
/// SIGINT, the second once the first was taken.
void send(const RunningProgram& program, int sig)
{
    if (SIGINT == sig)
    {
        ASSERT_TRUE(QarnoTest::sendToGroupAndWait(program.pid(), SIGINT, BOUND));
        ASSERT_TRUE(QarnoTest::sendToGroupAndWait(program.pid(), SIGINT, BOUND));
        return;
    }
    ::kill(static_cast<pid_t>(program.pid()), sig);
}

const struct
{
    const char* name;
    int sig;
} SIGNALS[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}};

// The program's own handler, installed before the run, runs while eval_x
// runs (which waits for the flag that only the handler sets), once; the run
// stops after that call, and the program goes on.
TEST(EmbeddedProcess, ASignalDuringEvalXReachesTheProgramsHandlerAtOnce)
{
    for (const auto& s : SIGNALS)
    {
        SCOPED_TRACE(s.name);
        TempDir dir;
        RunningProgram program(QARNO_PROGRAM_DURING_RUN,
                               {std::string("handler-") + s.name, std::to_string(AT)}, dir.path());
        waitInside(dir);
        send(program, s.sig);
        const ProcessResult result = program.finish(BOUND + 30);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(0, result.exitStatus) << result.out << result.err;
        EXPECT_TRUE(contains(result.out, "seen during the call\n")) << result.out;
        EXPECT_TRUE(contains(result.out, "handler calls 1\n")) << result.out;
        EXPECT_TRUE(contains(result.out, "calls " + std::to_string(AT) + "\n")) << result.out;
        expectFilesOf(dir, AT, result);
    }
}

// At the default disposition, the signal ends the process while eval_x
// runs (it never returns), with the status of that signal, once the files
// are written with every evaluation completed before that call.
TEST(EmbeddedProcess, ASignalDuringEvalXAtTheDefaultDispositionEndsTheProcessWithItsFiles)
{
    for (const auto& s : SIGNALS)
    {
        SCOPED_TRACE(s.name);
        TempDir dir;
        RunningProgram program(QARNO_PROGRAM_DURING_RUN, {"wait", std::to_string(AT)}, dir.path());
        waitInside(dir);
        send(program, s.sig);
        const ProcessResult result = program.finish(BOUND);
        ASSERT_FALSE(result.timedOut) << "the process did not end while eval_x ran";
        EXPECT_EQ(s.sig, result.termSignal) << result.exitStatus << result.out << result.err;
        expectFilesOf(dir, AT - 1, result);
    }
}

// Where the thread that writes the files while eval_x runs cannot start,
// the run says so as it starts, and such a signal ends the process at once,
// rather than when eval_x returns, if ever.
TEST(EmbeddedProcess, WithoutItsThreadASignalDuringEvalXEndsTheProcessAtOnce)
{
    TempDir dir;
    RunningProgram program(QARNO_PROGRAM_DURING_RUN, {"no-thread", std::to_string(AT)}, dir.path());
    if (!QarnoTest::waitFor([&dir] { return QarnoTest::pathExists(dir.file("inside")); }, BOUND))
    {
        const ProcessResult result = program.finish(BOUND);
        if (77 == result.exitStatus)
        {
            GTEST_SKIP() << "no filter of the system calls here";
        }
        FAIL() << result.exitStatus << result.out << result.err;
    }
    send(program, SIGTERM);
    const ProcessResult result = program.finish(BOUND);
    ASSERT_FALSE(result.timedOut) << "the process did not end while eval_x ran";
    EXPECT_EQ(SIGTERM, result.termSignal) << result.exitStatus << result.out << result.err;
    EXPECT_TRUE(contains(result.err, "Warning: QARNO could not start its thread for this run ("))
        << result.err;
    EXPECT_FALSE(QarnoTest::pathExists(dir.file("main.0.txt")));
}

// One Ctrl-C during eval_x is only recorded: the call goes on, and the run
// stops after it, in the middle of its poll, without calling eval_x again.
TEST(EmbeddedProcess, OneCtrlCDuringEvalXStopsTheRunAfterThatCall)
{
    for (const int at : {2, 3})
    {
        SCOPED_TRACE(at);
        TempDir dir;
        RunningProgram program(QARNO_PROGRAM_DURING_RUN, {"wait", std::to_string(at)}, dir.path());
        waitInside(dir);
        ASSERT_TRUE(QarnoTest::sendToGroupAndWait(program.pid(), SIGINT, BOUND));
        QarnoTest::writeTextFile(dir.file("go"), "");
        const ProcessResult result = program.finish(BOUND);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(0, result.exitStatus) << result.out << result.err;
        EXPECT_TRUE(contains(result.out, "calls " + std::to_string(at) + "\n")) << result.out;
        expectFilesOf(dir, at, result);
    }
}

// An exit of the process during a run, from inside eval_x or from main while
// the run is in another thread (inside eval_x, which never returns, or
// between its calls), ends it with the program's status, its files written
// with every evaluation completed and given up.
TEST(EmbeddedProcess, AnExitDuringARunWritesItsFilesAndLeavesNoLockFile)
{
    const struct
    {
        const char* mode;
        int status;
    } cases[] = {{"exit", 3}, {"main-returns", 5}, {"main-exits", 6}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        TempDir dir;
        RunningProgram program(QARNO_PROGRAM_DURING_RUN, {c.mode, std::to_string(AT)}, dir.path());
        const ProcessResult result = program.finish(BOUND);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(c.status, result.exitStatus) << result.termSignal << result.out << result.err;
        const size_t evaluations = filesIn(dir).callsReturned;
        EXPECT_GE(evaluations, static_cast<size_t>(AT - 1));
        expectFilesOf(dir, evaluations, result);
    }
}

// A child forked inside eval_x that comes back into the run (its exec
// failed) takes no part in it: its copy of the run ends there with the
// exception that says so, without another call of eval_x, and a run it
// starts is refused. The parent's run goes on, its files its own.
TEST(EmbeddedProcess, AChildForkedInEvalXThatReturnsIntoTheRunEndsItsCopy)
{
    TempDir dir;
    RunningProgram program(QARNO_PROGRAM_DURING_RUN, {"fork", std::to_string(AT)}, dir.path());
    const ProcessResult result = program.finish(BOUND);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(0, result.exitStatus) << result.out << result.err;
    EXPECT_TRUE(contains(result.out, "run: ended\n")) << result.out;
    const std::vector<std::string> child =
        QarnoTest::linesOf(QarnoTest::readTextFile(dir.file("child.txt")));
    ASSERT_EQ(3u, child.size()) << QarnoTest::readTextFile(dir.file("child.txt"));
    EXPECT_TRUE(contains(child[0], "This process was forked inside the evaluator")) << child[0];
    EXPECT_EQ("calls after the fork: 0", child[1]);
    EXPECT_TRUE(contains(child[2], "This process was forked while a run was under way"))
        << child[2];
    expectFilesOf(dir, filesIn(dir).callsReturned, result);
}

// A program whose run goes on in a worker thread that blocks SIGINT, SIGTERM
// and SIGHUP, so that its main thread takes them (main waits in join()), gets
// them as it would without the library: the signal ends the process with its
// status, or the program's handler runs, whichever thread the run is in.
// Between two calls of eval_x, SIGTERM and SIGHUP end the run with its files,
// then reach the program; during a call, they and a second Ctrl-C reach it at
// once (the run's files written first at the default disposition).
TEST(EmbeddedProcess, ASignalReachesTheProgramWhoseRunThreadBlocksIt)
{
    const struct
    {
        const char* mode;
        int sig;
        /// The program's handler is installed: it runs once, and the
        /// program ends with 0; else the signal ends it.
        bool handled;
        /// Where the run waits for the signal: the file the program makes,
        /// and the evaluations its files keep (-1: every call that returned).
        const char* at;
        int evaluations;
    } cases[] = {
        {"blocked-between", SIGTERM, false, "between", -1},
        {"blocked-between", SIGHUP, false, "between", -1},
        {"blocked-between-handler-SIGTERM", SIGTERM, true, "between", -1},
        {"blocked-between-handler-SIGHUP", SIGHUP, true, "between", -1},
        {"blocked-during", SIGTERM, false, "inside", AT - 1},
        {"blocked-during", SIGHUP, false, "inside", AT - 1},
        {"blocked-during", SIGINT, false, "inside", AT - 1},
        {"blocked-during-handler-SIGTERM", SIGTERM, true, "inside", AT},
        {"blocked-during-handler-SIGHUP", SIGHUP, true, "inside", AT},
        {"blocked-during-handler-SIGINT", SIGINT, true, "inside", AT},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.sig));
        TempDir dir;
        RunningProgram program(QARNO_PROGRAM_DURING_RUN, {c.mode, std::to_string(AT)}, dir.path());
        ASSERT_TRUE(QarnoTest::waitForFile(dir.file(c.at), BOUND));
        send(program, c.sig);
        const ProcessResult result = program.finish(BOUND + 30);
        ASSERT_FALSE(result.timedOut);
        if (c.handled)
        {
            EXPECT_EQ(0, result.exitStatus) << result.termSignal << result.out << result.err;
            EXPECT_TRUE(contains(result.out, "handler calls 1\n")) << result.out;
        }
        else
        {
            EXPECT_EQ(c.sig, result.termSignal) << result.exitStatus << result.out << result.err;
        }
        const size_t evaluations =
            (c.evaluations < 0) ? filesIn(dir).callsReturned : static_cast<size_t>(c.evaluations);
        EXPECT_GE(evaluations, static_cast<size_t>(1));
        expectFilesOf(dir, evaluations, result);
    }
}

} // namespace
