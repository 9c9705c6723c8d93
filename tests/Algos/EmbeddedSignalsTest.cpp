// A C++ program that embeds the library and handles its own signals (the
// program tests/tools/program_during_run.cpp), signalled as a shell or a
// batch system signals it: its handler gets a signal of a run as the kernel
// gives it, what it puts back of its dispositions during the run leaves the
// run its handling, and a handler that calls on the run's handler gets the
// disposition from before the run.

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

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

/// The files of the run hold the `evaluations` it completed, and were
/// given up.
void expectFilesOf(const TempDir& dir, size_t evaluations, const ProcessResult& result)
{
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    {
        EXPECT_NE(".lock", entry.path().extension().string()) << result.out << result.err;
    }
    EXPECT_EQ(evaluations,
              QarnoTest::cachedPointsOf(QarnoTest::readTextFile(dir.file("c.txt"))).size());
    EXPECT_EQ(evaluations, QarnoTest::linesOf(QarnoTest::readTextFile(dir.file("h.0.txt"))).size());
    const auto stats = QarnoTest::mainStatsOf(QarnoTest::readTextFile(dir.file("main.0.txt")));
    const auto row = stats.find("Blackbox evaluations:");
    EXPECT_EQ(static_cast<long>(evaluations), (stats.end() == row) ? -1 : row->second);
}

/// The lines that the program printed of its handler (those after "run: ").
std::vector<std::string> notesOf(const std::string& out)
{
    std::vector<std::string> notes;
    bool after = false;
    for (const std::string& line : QarnoTest::linesOf(out))
    {
        if (after)
        {
            notes.push_back(line);
        }
        after = after || 0 == line.rfind("run: ", 0);
    }
    return notes;
}

// The program's handler of SIGTERM, installed before the run with
// SA_SIGINFO, reached during eval_x: it gets the sender's process and the
// context of the code that the signal interrupted (which it reads), runs
// under the mask it was installed with, the signal blocked but with
// SA_NODEFER, and with SA_RESETHAND the default disposition is in its
// place after it, after the run too. Just as the kernel gives it the same
// signal outside a run: the same program takes it before its run there.
TEST(EmbeddedSignals, AProgramsHandlerGetsTheSignalOfARunAsTheKernelGivesIt)
{
    const struct
    {
        const char* mode;
        const char* blocksItself;
        const char* then;
    } cases[] = {{"siginfo", "1", "handler"},
                 {"siginfo-nodefer", "0", "handler"},
                 {"siginfo-resethand", "1", "default"}};
    const std::string sender = "sender " + std::to_string(::getpid());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        const std::vector<std::string> expected = {sender,
                                                   "code " + std::to_string(SI_USER),
                                                   "interrupted code blocks SIGUSR1 0",
                                                   "handler blocks SIGUSR1 1",
                                                   std::string("handler blocks SIGTERM ") +
                                                       c.blocksItself,
                                                   std::string("SIGTERM then: ") + c.then};
        for (const int at : {0, AT})
        {
            SCOPED_TRACE(0 == at ? "before the run" : "during eval_x");
            TempDir dir;
            RunningProgram program(QARNO_PROGRAM_DURING_RUN, {c.mode, std::to_string(at)},
                                   dir.path());
            ASSERT_TRUE(QarnoTest::waitForFile(dir.file("inside"), BOUND));
            ::kill(static_cast<pid_t>(program.pid()), SIGTERM);
            const ProcessResult result = program.finish(BOUND + 30);
            ASSERT_FALSE(result.timedOut);
            EXPECT_EQ(0, result.exitStatus) << result.termSignal << result.out << result.err;
            if (0 == at)
            {
                EXPECT_EQ(expected, QarnoTest::linesOf(result.out)) << result.err;
                continue;
            }
            EXPECT_EQ(expected, notesOf(result.out)) << result.out << result.err;
            EXPECT_TRUE(contains(result.out, "handler calls 1\nseen during the call\n"))
                << result.out;
            expectFilesOf(dir, AT, result);
        }
    }
}

// eval_x sets SIGINT, SIGTERM and SIGHUP to the default disposition at each
// call before the AT-th, which they had before the run: the run's handlers are in place
// again after each call, and a signal during a later call ends the process
// with the run's files, as when eval_x sets nothing (two Ctrl-Cs for
// SIGINT, the first only stopping the run after the call).
TEST(EmbeddedSignals, ADispositionThatEvalXPutsBackLeavesTheRunItsHandling)
{
    for (const int sig : {SIGTERM, SIGHUP, SIGINT})
    {
        SCOPED_TRACE(sig);
        TempDir dir;
        RunningProgram program(QARNO_PROGRAM_DURING_RUN, {"defaults-again", std::to_string(AT)},
                               dir.path());
        ASSERT_TRUE(QarnoTest::waitForFile(dir.file("inside"), BOUND));
        if (SIGINT == sig)
        {
            ASSERT_TRUE(QarnoTest::sendToGroupAndWait(program.pid(), SIGINT, BOUND));
            ASSERT_TRUE(QarnoTest::sendToGroupAndWait(program.pid(), SIGINT, BOUND));
        }
        else
        {
            ::kill(static_cast<pid_t>(program.pid()), sig);
        }
        const ProcessResult result = program.finish(BOUND);
        ASSERT_FALSE(result.timedOut) << "the process did not end while eval_x ran";
        EXPECT_EQ(sig, result.termSignal) << result.exitStatus << result.out << result.err;
        expectFilesOf(dir, AT - 1, result);
    }
}

// eval_x installs a handler of SIGTERM that calls the handler it found (the
// run's), as a crash reporter does, and it stays after the run: a SIGTERM
// then reaches it, and through it what the process had before the run,
// which ends it.
TEST(EmbeddedSignals, AHandlerThatCallsOnTheRunsHandlerGetsTheDispositionFromBeforeTheRun)
{
    TempDir dir;
    RunningProgram program(QARNO_PROGRAM_DURING_RUN, {"chain", std::to_string(AT)}, dir.path());
    ASSERT_TRUE(QarnoTest::waitForFile(dir.file("after"), BOUND));
    ::kill(static_cast<pid_t>(program.pid()), SIGTERM);
    const ProcessResult result = program.finish(BOUND + 30);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(SIGTERM, result.termSignal) << result.exitStatus << result.out << result.err;
    EXPECT_FALSE(contains(result.out, "still alive")) << result.out;
}

/// The lines of the file `name` in `dir` (none when there is no such file).
std::vector<std::string> linesIn(const TempDir& dir, const char* name)
{
    return QarnoTest::linesOf(QarnoTest::readTextFile(dir.file(name)));
}

// Two signals during a run, the second sent once the first was taken: each
// reaches the disposition that the process has for it then, once, in the
// order they came, as without the library. A SIGHUP to the program's
// handler, then a SIGTERM at its default disposition (a closed terminal,
// then a batch system); two SIGTERMs to a handler installed with
// SA_RESETHAND, whose next one the default disposition takes. The first
// comes during eval_x, or between two calls as the second one does, or
// both during the same eval_x: the handler runs once, the process ends on
// SIGTERM, the run's files written with every evaluation completed.
TEST(EmbeddedSignals, EachSignalOfARunReachesTheDispositionOfItsTimeOnce)
{
    const struct
    {
        const char* mode;
        int first;
        const char* handled;
    } cases[] = {{"twice-SIGHUP-call", SIGHUP, "SIGHUP"},
                 {"twice-SIGHUP-between", SIGHUP, "SIGHUP"},
                 {"twice-resethand-call", SIGTERM, "SIGTERM"},
                 {"twice-resethand-between", SIGTERM, "SIGTERM"},
                 {"twice-resethand-one-call", SIGTERM, "SIGTERM"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        const std::string mode = c.mode;
        const bool firstBetween = std::string::npos != mode.find("-between");
        const bool secondBetween = std::string::npos == mode.find("-one-call");
        TempDir dir;
        RunningProgram program(QARNO_PROGRAM_DURING_RUN, {mode, std::to_string(AT)}, dir.path());
        ASSERT_TRUE(QarnoTest::waitForFile(dir.file(firstBetween ? "between" : "inside"), BOUND));
        ASSERT_TRUE(QarnoTest::sendToGroupAndWait(program.pid(), c.first, BOUND));
        if (secondBetween)
        {
            ASSERT_TRUE(QarnoTest::waitForFile(dir.file("between"), BOUND));
        }
        ASSERT_TRUE(QarnoTest::sendToGroupAndWait(program.pid(), SIGTERM, BOUND));
        QarnoTest::writeTextFile(dir.file("go"), "");
        const ProcessResult result = program.finish(BOUND + 30);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(SIGTERM, result.termSignal) << result.exitStatus << result.out << result.err;
        EXPECT_EQ(std::vector<std::string>{c.handled}, linesIn(dir, "handled.txt"));
        // The call that the first signal came in completed, but where the
        // second one came during it too.
        const size_t evaluations = linesIn(dir, "calls.txt").size();
        if (!firstBetween)
        {
            EXPECT_EQ(secondBetween ? AT : AT - 1, static_cast<int>(evaluations));
        }
        expectFilesOf(dir, evaluations, result);
    }
}

// Each Ctrl-C that the run took itself (the first one during eval_x, every
// one between two calls of eval_x) reaches the program's own handler of
// SIGINT, installed before the run, once the run is over: once each, in the
// order they came, as without the library, also by the end of a run that a
// second Ctrl-C ended ("User termination"). The run's own outcome stays:
// run() returns after one Ctrl-C, and throws after a second one between
// calls. The handler runs as the kernel would run it: with the signal's
// information where it was installed with SA_SIGINFO; installed with
// SA_RESETHAND, it takes the first, and the default disposition the next,
// which ends the process; one that calls exit ends the process with its
// status. At the default disposition nothing more happens: the program goes
// on. Either way the run's files hold every evaluation it completed.
TEST(EmbeddedSignals, EachCtrlCThatARunTookReachesTheProgramsHandlerOnceTheRunIsOver)
{
    const struct
    {
        const char* mode;
        int ctrlCs;
        /// How the process ends: its exit status, or the signal that ended it.
        int exitStatus;
        int termSignal;
        std::vector<std::string> handled;
        /// How the run ended, as main prints it where it gets there: "ended"
        /// (run() returned), or the text of the exception.
        const char* run;
    } cases[] = {
        {"sigint-flag-between", 1, 0, 0, {"SIGINT"}, "ended"},
        {"sigint-flag-between", 2, 0, 0, {"SIGINT", "SIGINT"}, "User termination"},
        {"sigint-flag-call", 1, 0, 0, {"SIGINT"}, "ended"},
        {"sigint-siginfo-between", 2, 0, 0, {"SIGINT", "SIGINT"}, "User termination"},
        {"sigint-resethand-between", 2, -1, SIGINT, {"SIGINT"}, nullptr},
        {"sigint-exits-between", 1, 7, 0, {"SIGINT"}, nullptr},
        {"sigint-exits-between", 2, 7, 0, {"SIGINT"}, nullptr},
        {"sigint-default-between", 2, 0, 0, {}, "User termination"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.mode) + ", " + std::to_string(c.ctrlCs) + " Ctrl-C");
        const bool between = std::string::npos != std::string(c.mode).find("-between");
        TempDir dir;
        RunningProgram program(QARNO_PROGRAM_DURING_RUN, {c.mode, std::to_string(AT)}, dir.path());
        ASSERT_TRUE(QarnoTest::waitForFile(dir.file(between ? "between" : "inside"), BOUND));
        for (int i = 0; i < c.ctrlCs; ++i)
        {
            ASSERT_TRUE(QarnoTest::sendToGroupAndWait(program.pid(), SIGINT, BOUND));
        }
        QarnoTest::writeTextFile(dir.file("go"), "");
        const ProcessResult result = program.finish(BOUND + 30);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(c.exitStatus, result.exitStatus) << result.out << result.err;
        EXPECT_EQ(c.termSignal, result.termSignal) << result.out << result.err;
        EXPECT_EQ(c.handled, linesIn(dir, "handled.txt"));
        if (nullptr != c.run)
        {
            // The handler ran before the run returned or threw.
            EXPECT_TRUE(contains(result.out,
                                 "handler calls " + std::to_string(c.handled.size()) + "\nrun: "))
                << result.out;
            EXPECT_TRUE(contains(result.out, std::string(c.run) + "\n")) << result.out;
        }
        const size_t evaluations = linesIn(dir, "calls.txt").size();
        if (!between)
        {
            EXPECT_EQ(AT, static_cast<int>(evaluations));
        }
        expectFilesOf(dir, evaluations, result);
    }
}

// A handler of SIGTERM that the program installs during the run and that
// passes the signal on to the handler it found (the run's) gets a SIGTERM
// between two calls of eval_x once: the run ends on it, its files written,
// and the process then ends as the disposition from before the run has it.
// The handler calls the one it found, as a crash reporter does (installed
// by eval_x); or it puts that one back for a moment and raises the signal
// to it, as faulthandler does (installed after the last call of eval_x,
// which the run did not look after).
TEST(EmbeddedSignals, AHandlerThatCallsOnTheRunsHandlerRunsOncePerSignal)
{
    for (const char* mode : {"chain-between", "chain-raise-between"})
    {
        SCOPED_TRACE(mode);
        TempDir dir;
        RunningProgram program(QARNO_PROGRAM_DURING_RUN, {mode, std::to_string(AT)}, dir.path());
        ASSERT_TRUE(QarnoTest::waitForFile(dir.file("between"), BOUND));
        ASSERT_TRUE(QarnoTest::sendToGroupAndWait(program.pid(), SIGTERM, BOUND));
        QarnoTest::writeTextFile(dir.file("go"), "");
        const ProcessResult result = program.finish(BOUND + 30);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(SIGTERM, result.termSignal) << result.exitStatus << result.out << result.err;
        EXPECT_EQ(std::vector<std::string>{"chained"}, linesIn(dir, "handled.txt"));
        expectFilesOf(dir, linesIn(dir, "calls.txt").size(), result);
    }
}

// The program's handler of SIGTERM, reached during eval_x, ends the process
// itself: it puts the default disposition back and raises the signal again
// (the C library's manual shows it so), or it calls exit. The process ends
// as the handler asked, once the run's files are written with every
// evaluation completed and given up, as with the default disposition.
TEST(EmbeddedSignals, AProgramsHandlerThatEndsTheProcessGetsTheRunsFilesWritten)
{
    const struct
    {
        const char* mode;
        int termSignal;
        int exitStatus;
    } cases[] = {{"reraise", SIGTERM, -1}, {"handler-exits", 0, 7}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        TempDir dir;
        RunningProgram program(QARNO_PROGRAM_DURING_RUN, {c.mode, std::to_string(AT)}, dir.path());
        ASSERT_TRUE(QarnoTest::waitForFile(dir.file("inside"), BOUND));
        ASSERT_TRUE(QarnoTest::sendToGroupAndWait(program.pid(), SIGTERM, BOUND));
        const ProcessResult result = program.finish(BOUND);
        ASSERT_FALSE(result.timedOut) << "the process did not end while eval_x ran";
        EXPECT_EQ(c.termSignal, result.termSignal) << result.out << result.err;
        EXPECT_EQ(c.exitStatus, result.exitStatus) << result.out << result.err;
        EXPECT_EQ(std::vector<std::string>{"SIGTERM"}, linesIn(dir, "handled.txt"));
        EXPECT_EQ(static_cast<size_t>(AT - 1), linesIn(dir, "calls.txt").size());
        expectFilesOf(dir, AT - 1, result);
    }
}

// A memory fault in eval_x reaches the program's SIGSEGV handler, installed
// before the run with SA_SIGINFO, as the kernel gives it: a fault at an
// address where nothing is mapped (SEGV_MAPERR), and that address.
TEST(EmbeddedSignals, AProgramsSegFaultHandlerGetsTheFaultAsTheKernelGivesIt)
{
    TempDir dir;
    RunningProgram program(QARNO_PROGRAM_DURING_RUN, {"segv", std::to_string(AT)}, dir.path());
    const ProcessResult result = program.finish(BOUND);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(3, result.exitStatus) << result.termSignal << result.out << result.err;
    EXPECT_EQ(
        (std::vector<std::string>{"code " + std::to_string(SEGV_MAPERR), "address of the fault"}),
        linesIn(dir, "segv.txt"));
    EXPECT_TRUE(contains(result.err, "Caught seg fault in thread 0")) << result.err;
}

} // namespace
