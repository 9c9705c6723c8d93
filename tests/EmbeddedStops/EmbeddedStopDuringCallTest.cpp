// A C++ program that embeds the library (tests/tools/program_during_run.cpp)
// and whose eval_x waits for a simulator that it started with popen, stopped
// from outside as a terminal (Ctrl-C: SIGINT to the whole foreground process
// group) or a batch system (SIGTERM to the job's process group) stops it: the
// same signal ends the simulator, and eval_x returns false. That call is no
// evaluation: the run's files hold the evaluations completed before it, and
// a next run evaluates its point. A call that fails with no stop stays a
// failed point.

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <signal.h>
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

/// A bound on every wait: only a program that hangs reaches it.
constexpr double BOUND = 60;

using Evaluation = QarnoTest::ProgramEvaluation;

/// The last call of the block that holds call `at`: the starting point is
/// evaluated alone, then the four points of the first poll (calls 2 to 5)
/// make one block in blocks of four.
int lastOfBlock(const Evaluation& e, int at)
{
    return (1 == e.blockSize || 1 == at) ? at : 5;
}

std::string textOf(const TempDir& dir, const char* name)
{
    return QarnoTest::readTextFile(dir.file(name));
}

/// The points that eval_x was asked to evaluate, in order.
std::vector<std::string> askedIn(const TempDir& dir)
{
    return QarnoTest::linesOf(textOf(dir, "asked.txt"));
}

/// The run's files hold `evaluations` and nothing of a failure, and were
/// given up.
void expectFilesOf(const TempDir& dir, size_t evaluations, const ProcessResult& result)
{
    EXPECT_TRUE(QarnoTest::lockFilesIn(dir.path()).empty()) << result.out << result.err;
    const std::string cache = textOf(dir, "c.txt");
    EXPECT_EQ(evaluations, QarnoTest::cachedPointsOf(cache).size()) << cache;
    EXPECT_FALSE(contains(cache, "EVAL_FAILED")) << cache;
    EXPECT_EQ(evaluations, QarnoTest::linesOf(textOf(dir, "h.0.txt")).size());
    const auto stats = QarnoTest::mainStatsOf(textOf(dir, "main.0.txt"));
    const auto row = stats.find("Blackbox evaluations:");
    const long counted = (stats.end() == row) ? -1 : row->second;
    // A process that the signal ended during the starting point's call, with
    // nothing evaluated, may have written no main statistics file.
    if (0 != evaluations || 0 == result.termSignal || -1 != counted)
    {
        EXPECT_EQ(static_cast<long>(evaluations), counted);
    }
}

/// A next run on the same cache file evaluates first the point of call `at`
/// of the run that the stop ended, and goes on to its end.
void expectNextRunEvaluates(const TempDir& dir, int at, const Evaluation& e)
{
    const std::vector<std::string> before = askedIn(dir);
    ASSERT_GE(before.size(), static_cast<size_t>(at));
    const ProcessResult again = QarnoTest::runProgram(
        QARNO_PROGRAM_DURING_RUN, QarnoTest::programArguments("popen", 0, e), dir.path());
    EXPECT_EQ(0, again.exitStatus) << again.out << again.err;
    EXPECT_TRUE(contains(again.out, "run: ended\n")) << again.out << again.err;
    const std::vector<std::string> after = askedIn(dir);
    ASSERT_GT(after.size(), before.size());
    EXPECT_EQ(before[static_cast<size_t>(at) - 1], after[before.size()]);
}

// One Ctrl-C, or two, while eval_x waits for its simulator, at the first call
// (the starting point) and at a later one: the simulator dies of it, eval_x
// returns false, and that call is no evaluation. After one Ctrl-C the run
// stops after that call, and the program goes on (the program's own
// eval_block evaluates the rest of its block: one call of the program's
// code). A second one ends the run at once: between two calls (the program
// goes on), or during the call, when it comes before eval_x returned (the
// process ends on it, the run's files written).
TEST(EmbeddedStopDuringCall, ACtrlCThatEndsTheSimulatorOfTheCallLeavesItUnevaluated)
{
    const struct
    {
        Evaluation e;
        int ctrlCs;
    } cases[] = {{QarnoTest::PROGRAM_EVALUATIONS[0], 1}, {QarnoTest::PROGRAM_EVALUATIONS[1], 1},
                 {QarnoTest::PROGRAM_EVALUATIONS[2], 1}, {QarnoTest::PROGRAM_EVALUATIONS[3], 1},
                 {QarnoTest::PROGRAM_EVALUATIONS[0], 2}, {QarnoTest::PROGRAM_EVALUATIONS[1], 2}};
    for (const auto& c : cases)
    {
        for (const int at : {1, 3})
        {
            SCOPED_TRACE(std::string(c.e.name) + ", call " + std::to_string(at) + ", " +
                         std::to_string(c.ctrlCs) + " Ctrl-C");
            TempDir dir;
            RunningProgram program(QARNO_PROGRAM_DURING_RUN,
                                   QarnoTest::programArguments("popen", at, c.e), dir.path());
            ASSERT_TRUE(QarnoTest::waitForFile(dir.file("inside"), BOUND));
            for (int i = 0; i < c.ctrlCs; ++i)
            {
                ASSERT_TRUE(QarnoTest::sendToGroupAndWait(program.pid(), SIGINT, BOUND));
            }
            const ProcessResult result = program.finish(BOUND);
            ASSERT_FALSE(result.timedOut);
            if (1 == c.ctrlCs || 0 == result.termSignal)
            {
                EXPECT_EQ(0, result.exitStatus) << result.termSignal << result.out << result.err;
            }
            else
            {
                EXPECT_EQ(SIGINT, result.termSignal) << result.out << result.err;
            }
            const int returned = (c.e.ownEvalBlock) ? lastOfBlock(c.e, at) : at;
            expectFilesOf(dir, static_cast<size_t>(returned - 1), result);
            expectNextRunEvaluates(dir, at, c.e);
        }
    }
}

// SIGTERM to the process group while eval_x waits for its simulator, again
// and again: the simulator dies at once and eval_x returns false, and either
// the run's thread or the library's thread that ends the process sees the
// call's end first. Whichever does, the call is never recorded: the process
// ends on the signal with the files of the evaluations completed before it
// (of the program's own eval_block, those before its block when the process
// ended during it, else those of the block that returned). So too for a
// batch system's warning that reaches every process of the job (Slurm's
// --signal), and a SIGALRM, at their default disposition.
TEST(EmbeddedStopDuringCall, SigtermToTheGroupNeverRecordsTheCallItEnded)
{
    constexpr int at = 3;
    const struct
    {
        int sig;
        int attempts;
    } cases[] = {{SIGTERM, 8}, {SIGUSR1, 2}, {SIGALRM, 2}};
    for (const auto& c : cases)
    {
        for (const Evaluation& e : QarnoTest::PROGRAM_EVALUATIONS)
        {
            for (int attempt = 0; attempt < c.attempts; ++attempt)
            {
                SCOPED_TRACE(std::string(e.name) + ", signal " + std::to_string(c.sig) +
                             ", attempt " + std::to_string(attempt));
                TempDir dir;
                RunningProgram program(QARNO_PROGRAM_DURING_RUN,
                                       QarnoTest::programArguments("popen", at, e), dir.path());
                ASSERT_TRUE(QarnoTest::waitForFile(dir.file("inside"), BOUND));
                ASSERT_EQ(0, ::killpg(static_cast<pid_t>(program.pid()), c.sig));
                const ProcessResult result = program.finish(BOUND);
                ASSERT_FALSE(result.timedOut);
                EXPECT_EQ(c.sig, result.termSignal)
                    << result.exitStatus << result.out << result.err;
                size_t evaluations = at - 1;
                if (e.ownEvalBlock && 4 == e.blockSize)
                {
                    const size_t cached = QarnoTest::cachedPointsOf(textOf(dir, "c.txt")).size();
                    evaluations = (cached > 1) ? lastOfBlock(e, at) - 1 : 1;
                }
                expectFilesOf(dir, evaluations, result);
            }
        }
    }
}

// A Ctrl-C while eval_x waits long (for a simulator that outlives it, or
// that never answers): its texts come as it comes, while the call goes on,
// and once; the run stops after the call. Also with the run in a thread
// that blocks the signals, the main thread taking them.
TEST(EmbeddedStopDuringCall, TheTextsOfACtrlCComeWhileTheCallGoesOn)
{
    const std::string texts = "\nQARNO caught User interruption.\nPlease wait...\n";
    const struct
    {
        const char* mode;
        Evaluation e;
    } cases[] = {{"wait", QarnoTest::PROGRAM_EVALUATIONS[0]},
                 {"wait", QarnoTest::PROGRAM_EVALUATIONS[1]},
                 {"wait", QarnoTest::PROGRAM_EVALUATIONS[2]},
                 {"wait", QarnoTest::PROGRAM_EVALUATIONS[3]},
                 {"blocked-during", QarnoTest::PROGRAM_EVALUATIONS[0]}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.mode) + ", " + c.e.name);
        TempDir dir;
        RunningProgram program(QARNO_PROGRAM_DURING_RUN,
                               QarnoTest::programArguments(c.mode, 3, c.e), dir.path());
        ASSERT_TRUE(QarnoTest::waitForFile(dir.file("inside"), BOUND));
        ASSERT_TRUE(QarnoTest::sendToGroupAndWait(program.pid(), SIGINT, BOUND));
        EXPECT_TRUE(QarnoTest::waitFor(
            [&program, &texts] { return contains(program.outputSoFar(), texts); }, BOUND))
            << program.outputSoFar();
        QarnoTest::writeTextFile(dir.file("go"), "");
        const ProcessResult result = program.finish(BOUND);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(0, result.exitStatus) << result.termSignal << result.out << result.err;
        EXPECT_TRUE(contains(result.out, "run: ended\n")) << result.out << result.err;
        const size_t said = result.out.find(texts);
        ASSERT_NE(std::string::npos, said) << result.out;
        EXPECT_EQ(std::string::npos, result.out.find("User interruption", said + texts.size()))
            << result.out;
    }
}

// A stop that ends the process while eval_x never returns (it waits for a
// file that the test never makes): a second Ctrl-C, or a SIGTERM, after the
// first Ctrl-C, whose texts the run's other thread said as it came, or
// with standard output a pipe full to the brim that nobody reads (a reader
// that stalled), where no text can be written: the process ends on that
// signal, its files written with every evaluation before that call and
// given up, whatever the texts' writes did. So too where a thread of the
// program waits for ever in a write of its own to that output, holding the
// C stream that std::cout writes to (and std::cerr, tied to std::cout,
// flushes first): eval_x itself, which prints a line per call (the run in a
// thread that blocks the signals, which main takes), or a worker of the
// program that prints while eval_x waits; also where the solution file
// cannot be written then, which a warning on standard error says. So too
// where standard error is such a pipe, or a worker of the program waits
// for ever in its own write there, holding the C stream stderr, when that
// warning is said; where both outputs are one such pipe (`2>&1 | stalled`)
// or a terminal stopped with Ctrl-S; and where the program's streams are
// not synced with stdio, the C++ library's buffer of std::cout holding a
// text of the program's. Whatever the outputs take, the stop waits for
// them once at most, after the files once a SIGTERM came, and not at all
// once a second stop came. (A signal that comes to the thread that waits
// in the write is sent in tests/Algos: ThreadSanitizer's runtime, which
// runs these tests too, calls no handler in a thread that never comes back
// from that write.)
TEST(EmbeddedStopDuringCall, AStopEndsACallThatNeverReturnsWhateverTheOutputTakes)
{
    const std::string texts = "\nQARNO caught User interruption.\nPlease wait...\n";
    const struct
    {
        const char* label;
        const char* mode;
        QarnoTest::ProgramOutput output;
        bool firstCtrlC;
        int stop;
        bool solutionLost = false;
        /// The pipe's reader is gone before the stop: a write to it fails.
        bool readerGone = false;
    } cases[] = {
        {"a second Ctrl-C", "wait", QarnoTest::ProgramOutput::FILE, true, SIGINT},
        {"a SIGTERM after a Ctrl-C", "wait", QarnoTest::ProgramOutput::FILE, true, SIGTERM},
        {"a second Ctrl-C, the output full", "wait", QarnoTest::ProgramOutput::UNREAD_PIPE, true,
         SIGINT},
        {"a SIGTERM after a Ctrl-C, the output full", "wait", QarnoTest::ProgramOutput::UNREAD_PIPE,
         true, SIGTERM},
        {"a SIGTERM, the output full", "wait", QarnoTest::ProgramOutput::UNREAD_PIPE, false,
         SIGTERM},
        {"a SIGTERM, eval_x waits in its print", "blocked-print",
         QarnoTest::ProgramOutput::UNREAD_PIPE, false, SIGTERM},
        {"two Ctrl-Cs, eval_x waits in its print", "blocked-print",
         QarnoTest::ProgramOutput::UNREAD_PIPE, true, SIGINT},
        {"a SIGTERM, a worker waits in its print", "print-worker",
         QarnoTest::ProgramOutput::UNREAD_PIPE, false, SIGTERM},
        {"two Ctrl-Cs, a worker waits in its print", "print-worker",
         QarnoTest::ProgramOutput::UNREAD_PIPE, true, SIGINT},
        {"a SIGTERM, eval_x waits in its print, the solution file lost", "blocked-print",
         QarnoTest::ProgramOutput::UNREAD_PIPE, false, SIGTERM, true},
        {"two Ctrl-Cs, a worker waits in its print, the solution file lost", "print-worker",
         QarnoTest::ProgramOutput::UNREAD_PIPE, true, SIGINT, true},
        {"a SIGTERM, standard error full, the solution file lost", "wait",
         QarnoTest::ProgramOutput::UNREAD_ERROR_PIPE, false, SIGTERM, true},
        {"two Ctrl-Cs, standard error full, the solution file lost", "wait",
         QarnoTest::ProgramOutput::UNREAD_ERROR_PIPE, true, SIGINT, true},
        {"a SIGTERM, a worker waits in its log, the solution file lost", "log-worker",
         QarnoTest::ProgramOutput::UNREAD_ERROR_PIPE, false, SIGTERM, true},
        {"two Ctrl-Cs, a worker waits in its log, the solution file lost", "log-worker",
         QarnoTest::ProgramOutput::UNREAD_ERROR_PIPE, true, SIGINT, true},
        // The signals that stop a run only at their default disposition, as
        // SIGTERM.
        {"a SIGUSR1, the output full", "wait", QarnoTest::ProgramOutput::UNREAD_PIPE, false,
         SIGUSR1},
        {"a SIGALRM, eval_x waits in its print", "blocked-print",
         QarnoTest::ProgramOutput::UNREAD_PIPE, false, SIGALRM},
        {"a SIGPROF, standard error full, the solution file lost", "wait",
         QarnoTest::ProgramOutput::UNREAD_ERROR_PIPE, false, SIGPROF, true},
        {"a SIGTERM, both outputs one full pipe, the solution file lost", "wait",
         QarnoTest::ProgramOutput::UNREAD_PIPE_FOR_BOTH, false, SIGTERM, true},
        {"two Ctrl-Cs, both outputs one full pipe, the solution file lost", "wait",
         QarnoTest::ProgramOutput::UNREAD_PIPE_FOR_BOTH, true, SIGINT, true},
        {"a SIGTERM, a terminal stopped, the solution file lost", "wait",
         QarnoTest::ProgramOutput::STOPPED_TERMINAL, false, SIGTERM, true},
        {"two Ctrl-Cs, a terminal stopped, the solution file lost", "wait",
         QarnoTest::ProgramOutput::STOPPED_TERMINAL, true, SIGINT, true},
        {"a SIGTERM, streams not synced with stdio, both outputs one full pipe", "unsynced",
         QarnoTest::ProgramOutput::UNREAD_PIPE_FOR_BOTH, false, SIGTERM, true},
        {"two Ctrl-Cs, streams not synced with stdio, both outputs one full pipe", "unsynced",
         QarnoTest::ProgramOutput::UNREAD_PIPE_FOR_BOTH, true, SIGINT, true},
        // The job's end took the reader too: the text that the stop writes
        // first fails at once, as any write there, and nothing waits.
        {"a SIGTERM, streams not synced with stdio, the full pipe's reader gone", "unsynced",
         QarnoTest::ProgramOutput::UNREAD_PIPE_FOR_BOTH, false, SIGTERM, true, true},
    };
    constexpr int at = 3;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        RunningProgram program(
            QARNO_PROGRAM_DURING_RUN,
            QarnoTest::programArguments(c.mode, at, QarnoTest::PROGRAM_EVALUATIONS[0]), dir.path(),
            c.output);
        ASSERT_TRUE(QarnoTest::waitForFile(dir.file("inside"), BOUND));
        // Where the run's texts and warnings can be read.
        const bool outputInFile = QarnoTest::ProgramOutput::FILE == c.output ||
                                  QarnoTest::ProgramOutput::UNREAD_ERROR_PIPE == c.output;
        const bool errorInFile = QarnoTest::ProgramOutput::FILE == c.output ||
                                 QarnoTest::ProgramOutput::UNREAD_PIPE == c.output;
        const bool errorFull = QarnoTest::ProgramOutput::UNREAD_ERROR_PIPE == c.output;
        if (QarnoTest::ProgramOutput::FILE != c.output)
        {
            ASSERT_TRUE(program.fillOutput());
        }
        if (c.solutionLost)
        {
            // A folder in its place: the solution file cannot be written at
            // the end.
            std::filesystem::remove(dir.file("sol.0.txt"));
            ASSERT_TRUE(std::filesystem::create_directory(dir.file("sol.0.txt")));
        }
        const std::string mode = c.mode;
        if ("blocked-print" == mode || "print-worker" == mode || "log-worker" == mode)
        {
            // The program's print now waits in write(2), the C stream held.
            QarnoTest::writeTextFile(dir.file("full"), "");
            const int blocked = errorFull ? STDERR_FILENO : STDOUT_FILENO;
            ASSERT_TRUE(QarnoTest::waitFor(
                [&program, blocked]
                { return QarnoTest::aThreadWaitsToWrite(program.pid(), blocked); },
                BOUND));
        }
        if (c.readerGone)
        {
            program.closeUnreadPipe();
        }
        if (c.firstCtrlC)
        {
            ASSERT_TRUE(QarnoTest::sendToGroupAndWait(program.pid(), SIGINT, BOUND));
        }
        if (c.firstCtrlC && outputInFile)
        {
            ASSERT_TRUE(QarnoTest::waitFor(
                [&program, &texts] { return contains(program.outputSoFar(), texts); }, BOUND))
                << program.outputSoFar();
        }
        ASSERT_TRUE(QarnoTest::sendToGroupAndWait(program.pid(), c.stop, BOUND));
        const ProcessResult result = program.finish(BOUND);
        ASSERT_FALSE(result.timedOut) << result.err;
        EXPECT_EQ(c.stop, result.termSignal) << result.exitStatus << result.out << result.err;
        expectFilesOf(dir, at - 1, result);
        // Said where standard error takes it.
        EXPECT_EQ(c.solutionLost && errorInFile,
                  contains(result.err, "Warning: could not open solution file"))
            << result.err;
        QarnoTest::expectOneWaitAtMost(dir.path(), !c.firstCtrlC);
        if (c.readerGone)
        {
            EXPECT_TRUE(QarnoTest::outputWaitsIn(dir.path()).empty());
        }
    }
}

// The control: a simulator that fails alone (no signal) makes a failed
// point, recorded and counted, and the run goes on to its end. So does one
// that fails while a SIGTERM waits that every thread of the program blocks:
// the program reads it itself (with signalfd, once its run returned), and no
// handler of the run takes it.
TEST(EmbeddedStopDuringCall, ACallThatFailsWithNoStopIsAFailedPoint)
{
    const struct
    {
        const char* label;
        const char* mode;
    } cases[] = {
        {"alone", "popen-fails"},
        {"while a SIGTERM that the program reads with signalfd waits", "popen-fails-signalfd"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const ProcessResult result = QarnoTest::runProgram(
            QARNO_PROGRAM_DURING_RUN,
            QarnoTest::programArguments(c.mode, 3, QarnoTest::PROGRAM_EVALUATIONS[0]), dir.path());
        EXPECT_EQ(0, result.exitStatus) << result.out << result.err;
        EXPECT_TRUE(contains(result.out, "run: ended\n")) << result.out << result.err;
        const std::string cache = textOf(dir, "c.txt");
        const std::vector<std::string> records = QarnoTest::linesOf(cache);
        size_t failed = 0;
        for (const std::string& record : records)
        {
            failed += contains(record, "EVAL_FAILED") ? 1 : 0;
        }
        EXPECT_EQ(1u, failed) << cache;
        EXPECT_EQ(askedIn(dir).size(), QarnoTest::cachedPointsOf(cache).size());
        EXPECT_EQ(askedIn(dir).size(), QarnoTest::linesOf(textOf(dir, "h.0.txt")).size());
        EXPECT_FALSE(contains(result.out, "Ctrl-C")) << result.out;
        EXPECT_EQ(std::string("popen-fails-signalfd") == c.mode,
                  contains(result.out, "read SIGTERM\n"))
            << result.out;
    }
}

// std::system ignores SIGINT in the calling process while its simulator
// runs: a Ctrl-C ends the simulator and never reaches the run, so the call
// is a failed point, and the run goes on to its end. An eval_x that sees
// from the status that its simulator died of SIGINT and raises SIGINT itself
// makes the call no evaluation, and the run stops after it.
TEST(EmbeddedStopDuringCall, ACtrlCDuringStdSystemReachesTheRunOnlyWhereEvalXRaisesIt)
{
    const struct
    {
        const char* mode;
        bool raises;
    } cases[] = {{"system", false}, {"system-raises", true}};
    constexpr int at = 3;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        TempDir dir;
        const Evaluation& e = QarnoTest::PROGRAM_EVALUATIONS[0];
        RunningProgram program(QARNO_PROGRAM_DURING_RUN, QarnoTest::programArguments(c.mode, at, e),
                               dir.path());
        ASSERT_TRUE(QarnoTest::waitForFile(dir.file("inside"), BOUND));
        ASSERT_TRUE(QarnoTest::sendToGroupAndWait(program.pid(), SIGINT, BOUND));
        const ProcessResult result = program.finish(BOUND);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(0, result.exitStatus) << result.termSignal << result.out << result.err;
        EXPECT_TRUE(contains(result.out, "run: ended\n")) << result.out << result.err;
        const std::string cache = textOf(dir, "c.txt");
        if (c.raises)
        {
            EXPECT_TRUE(contains(result.out, "User interruption")) << result.out;
            expectFilesOf(dir, at - 1, result);
        }
        else
        {
            EXPECT_FALSE(contains(result.out, "User interruption")) << result.out;
            EXPECT_TRUE(contains(cache, "EVAL_FAILED")) << cache;
            EXPECT_GT(askedIn(dir).size(), static_cast<size_t>(at));
            EXPECT_EQ(askedIn(dir).size(), QarnoTest::cachedPointsOf(cache).size());
        }
    }
}

} // namespace
