// A C++ program that embeds the library, as a process: signals sent to it as
// a shell or a batch system sends them, an exit and a fork during its run
// (the program tests/tools/program_during_run.cpp). Its process ends, and its
// handlers run, as without the library, and its run's files hold every
// evaluation it completed, with no lock file left. Each as the program
// evaluates: point by point (eval_x) or with its own eval_block, in blocks of
// one point or of four.

#include <csignal>
#include <filesystem>
#include <iterator>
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
using QarnoTest::lockFilesIn;
using QarnoTest::ProcessResult;
using QarnoTest::RunningProgram;
using QarnoTest::TempDir;

/// The call of eval_x at which the program does what the test asks: the
/// third, within the first poll. The starting point is evaluated alone
/// (call 1), then the four points of the first poll, calls 2 to 5, make one
/// block in blocks of four: call 3 is inside that block.
constexpr int AT = 3;
/// A bound on every wait: only a program that hangs reaches it.
constexpr double BOUND = 60;

using Evaluation = QarnoTest::ProgramEvaluation;

/// The first and the last call of the block that holds call `at`, within
/// the first poll.
int firstOfBlock(const Evaluation& e, int at)
{
    return (1 == e.blockSize || 1 == at) ? at : 2;
}
int lastOfBlock(const Evaluation& e, int at)
{
    return (1 == e.blockSize || 1 == at) ? at : 5;
}

/// The evaluations known complete while call `at` is under way: those
/// before it, or, of the program's own eval_block, before its block.
int completedBefore(const Evaluation& e, int at)
{
    return (e.ownEvalBlock ? firstOfBlock(e, at) : at) - 1;
}

/// The blocks are those the expectations count on: the starting point
/// alone, then the block of the first poll (what the program's eval_block
/// logged of them).
void expectBlocksOf(const TempDir& dir, const Evaluation& e)
{
    if (!e.ownEvalBlock)
    {
        return;
    }
    const auto blocks = QarnoTest::linesOf(QarnoTest::readTextFile(dir.file("blocks.txt")));
    ASSERT_GE(blocks.size(), 2u);
    EXPECT_EQ("1", blocks[0]);
    EXPECT_EQ(std::to_string(e.blockSize), blocks[1]);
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
/// given up; `callsReturned` calls of eval_x returned (the evaluations, when
/// not given).
void expectFilesOf(const TempDir& dir, size_t evaluations, const ProcessResult& result,
                   size_t callsReturned = static_cast<size_t>(-1))
{
    EXPECT_TRUE(lockFilesIn(dir.path()).empty()) << result.out << result.err;
    const RunFiles files = filesIn(dir);
    EXPECT_EQ(static_cast<size_t>(-1) == callsReturned ? evaluations : callsReturned,
              files.callsReturned);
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

struct NamedSignal
{
    const char* name;
    int sig;
};

const NamedSignal SIGNALS[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}};

/// The signals that stop a run only where the program left them at their
/// default disposition, which would end the process at once: the warnings
/// of batch systems, a watchdog's SIGALRM, the timers of CPU time.
const NamedSignal AT_THE_DEFAULT[] = {{"SIGUSR1", SIGUSR1}, {"SIGUSR2", SIGUSR2},
                                      {"SIGXCPU", SIGXCPU}, {"SIGALRM", SIGALRM},
                                      {"SIGPROF", SIGPROF}, {"SIGVTALRM", SIGVTALRM}};

// The program's own handler, installed before the run, runs while eval_x
// runs (which waits for the flag that only the handler sets), once; the run
// stops after that call, and the program goes on. Of two Ctrl-Cs, the
// handler gets the second during the call, and the first, which the run
// only recorded, once the run is over. The program's own eval_block
// evaluates the rest of its block: it is one call.
TEST(EmbeddedProcess, ASignalDuringEvalXReachesTheProgramsHandlerAtOnce)
{
    for (const Evaluation& e : QarnoTest::PROGRAM_EVALUATIONS)
    {
        for (const auto& s : SIGNALS)
        {
            SCOPED_TRACE(std::string(e.name) + ", " + s.name);
            TempDir dir;
            RunningProgram program(
                QARNO_PROGRAM_DURING_RUN,
                QarnoTest::programArguments(std::string("handler-") + s.name, AT, e), dir.path());
            waitInside(dir);
            send(program, s.sig);
            const ProcessResult result = program.finish(BOUND + 30);
            ASSERT_FALSE(result.timedOut);
            EXPECT_EQ(0, result.exitStatus) << result.out << result.err;
            EXPECT_TRUE(contains(result.out, "seen during the call\n")) << result.out;
            EXPECT_TRUE(contains(result.out, std::string("handler calls ") +
                                                 (SIGINT == s.sig ? "2" : "1") + "\n"))
                << result.out;
            const int calls = e.ownEvalBlock ? lastOfBlock(e, AT) : AT;
            EXPECT_TRUE(contains(result.out, "calls " + std::to_string(calls) + "\n"))
                << result.out;
            expectFilesOf(dir, static_cast<size_t>(calls), result);
            expectBlocksOf(dir, e);
        }
    }
}

// At the default disposition, the signal ends the process while eval_x
// runs (it never returns), with the status of that signal, once the files
// are written with every evaluation completed before that call: in a block
// of eval_x, those of the block before it; of the program's own eval_block,
// only those before its block, none of which is known complete. So too for
// the signals that stop a run only at their default disposition.
TEST(EmbeddedProcess, ASignalDuringEvalXAtTheDefaultDispositionEndsTheProcessWithItsFiles)
{
    std::vector<NamedSignal> signals(std::begin(SIGNALS), std::end(SIGNALS));
    signals.insert(signals.end(), std::begin(AT_THE_DEFAULT), std::end(AT_THE_DEFAULT));
    for (const Evaluation& e : QarnoTest::PROGRAM_EVALUATIONS)
    {
        for (const auto& s : signals)
        {
            SCOPED_TRACE(std::string(e.name) + ", " + s.name);
            TempDir dir;
            RunningProgram program(QARNO_PROGRAM_DURING_RUN,
                                   QarnoTest::programArguments("wait", AT, e), dir.path());
            waitInside(dir);
            send(program, s.sig);
            const ProcessResult result = program.finish(BOUND);
            ASSERT_FALSE(result.timedOut) << "the process did not end while eval_x ran";
            EXPECT_EQ(s.sig, result.termSignal) << result.exitStatus << result.out << result.err;
            expectFilesOf(dir, static_cast<size_t>(completedBefore(e, AT)), result, AT - 1);
            expectBlocksOf(dir, e);
        }
    }
}

// A signal that stops a run only at its default disposition stays the
// program's where the program set its own: its handler, installed before
// the run, runs while eval_x runs (which waits for the flag that only the
// handler sets), and the run goes on to its end; ignored, it stays ignored,
// during the run and after it.
TEST(EmbeddedProcess, ASignalThatStopsOnlyAtTheDefaultStaysTheProgramsWhereItSetItsOwn)
{
    for (const char* const how : {"handler-", "ignored-"})
    {
        for (const auto& s : AT_THE_DEFAULT)
        {
            SCOPED_TRACE(std::string(how) + s.name);
            const bool handled = std::string("handler-") == how;
            TempDir dir;
            RunningProgram program(QARNO_PROGRAM_DURING_RUN,
                                   QarnoTest::programArguments(std::string(how) + s.name, AT,
                                                               QarnoTest::PROGRAM_EVALUATIONS[0]),
                                   dir.path());
            if (handled)
            {
                waitInside(dir);
                send(program, s.sig);
            }
            const ProcessResult result = program.finish(BOUND + 30);
            ASSERT_FALSE(result.timedOut);
            EXPECT_EQ(0, result.exitStatus) << result.termSignal << result.out << result.err;
            EXPECT_TRUE(contains(result.out, "run: ended\n")) << result.out;
            EXPECT_FALSE(contains(result.out, "QARNO caught signal")) << result.out;
            EXPECT_EQ(handled, contains(result.out, "seen during the call\nrun: ended\n"))
                << result.out;
            EXPECT_TRUE(
                contains(result.out, std::string("handler calls ") + (handled ? "1" : "0") + "\n"))
                << result.out;
            EXPECT_EQ(!handled, contains(result.out, std::string(s.name) + " still ignored\n"))
                << result.out;
            const size_t evaluations = filesIn(dir).callsReturned;
            EXPECT_GT(evaluations, static_cast<size_t>(AT));
            expectFilesOf(dir, evaluations, result);
        }
    }
}

// So too where eval_x waits for ever in its own print with std::cout (a
// line per call), standard output a pipe full to the brim that nobody reads:
// the signal comes to that thread, which holds the C stream that std::cout
// writes to (and that std::cerr, tied to std::cout, flushes first). Also
// where the solution file cannot be written then, which a warning on
// standard error says. (Not in tests/EmbeddedStops: ThreadSanitizer's
// runtime calls no handler in a thread that never comes back from that
// write.)
TEST(EmbeddedProcess, ASignalEndsTheProcessWhileEvalXWaitsInItsPrint)
{
    for (const bool solutionLost : {false, true})
    {
        for (const auto& s : SIGNALS)
        {
            SCOPED_TRACE(std::string(s.name) + (solutionLost ? ", the solution file lost" : ""));
            TempDir dir;
            RunningProgram program(
                QARNO_PROGRAM_DURING_RUN,
                QarnoTest::programArguments("print", AT, QarnoTest::PROGRAM_EVALUATIONS[0]),
                dir.path(), QarnoTest::ProgramOutput::UNREAD_PIPE);
            waitInside(dir);
            ASSERT_TRUE(program.fillOutput());
            if (solutionLost)
            {
                // A folder in its place: it cannot be written at the end.
                std::filesystem::remove(dir.file("sol.0.txt"));
                ASSERT_TRUE(std::filesystem::create_directory(dir.file("sol.0.txt")));
            }
            QarnoTest::writeTextFile(dir.file("full"), "");
            ASSERT_TRUE(QarnoTest::waitFor(
                [&program] { return QarnoTest::aThreadWaitsToWrite(program.pid(), STDOUT_FILENO); },
                BOUND));
            send(program, s.sig);
            const ProcessResult result = program.finish(BOUND);
            ASSERT_FALSE(result.timedOut) << "the process did not end: " << result.err;
            EXPECT_EQ(s.sig, result.termSignal) << result.exitStatus << result.err;
            expectFilesOf(dir, AT - 1, result);
            EXPECT_EQ(solutionLost, contains(result.err, "Warning: could not open solution file"))
                << result.err;
        }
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
// stops after it, in the middle of its poll, without calling eval_x again,
// in the middle of a block too. The program's own eval_block evaluates the
// rest of its block, and is not called again.
TEST(EmbeddedProcess, OneCtrlCDuringEvalXStopsTheRunAfterThatCall)
{
    for (const Evaluation& e : QarnoTest::PROGRAM_EVALUATIONS)
    {
        for (const int at : {2, 3})
        {
            SCOPED_TRACE(std::string(e.name) + ", call " + std::to_string(at));
            TempDir dir;
            RunningProgram program(QARNO_PROGRAM_DURING_RUN,
                                   QarnoTest::programArguments("wait", at, e), dir.path());
            waitInside(dir);
            ASSERT_TRUE(QarnoTest::sendToGroupAndWait(program.pid(), SIGINT, BOUND));
            QarnoTest::writeTextFile(dir.file("go"), "");
            const ProcessResult result = program.finish(BOUND);
            ASSERT_FALSE(result.timedOut);
            EXPECT_EQ(0, result.exitStatus) << result.out << result.err;
            const int calls = e.ownEvalBlock ? lastOfBlock(e, at) : at;
            EXPECT_TRUE(contains(result.out, "calls " + std::to_string(calls) + "\n"))
                << result.out;
            expectFilesOf(dir, static_cast<size_t>(calls), result);
            expectBlocksOf(dir, e);
        }
    }
}

// An exit of the process during a run ends it with the program's status, its
// files written with every evaluation completed and given up: an exit from
// inside eval_x, or from main while the run is in another thread, inside
// eval_x, which never returns, or between its calls. From main, the run's
// thread calls the program's code no more once the exit began: an eval_x
// under way as it began returns, and the run's thread then stops, between
// two blocks or inside one, before its next call.
TEST(EmbeddedProcess, AnExitDuringARunWritesItsFilesAndLeavesNoLockFile)
{
    enum class Calls
    {
        /// The run is taken while call AT is under way.
        TAKEN_IN_CALL,
        /// The run's thread stops wherever it is once the exit began.
        WHEREVER,
        /// Call AT returns once the exit began.
        AFTER_CALL
    };
    const struct
    {
        const char* mode;
        int status;
        Calls calls;
    } cases[] = {{"exit", 3, Calls::TAKEN_IN_CALL},
                 {"main-returns", 5, Calls::TAKEN_IN_CALL},
                 {"main-exits", 6, Calls::WHEREVER},
                 {"main-exits-during-call", 6, Calls::AFTER_CALL}};
    for (const Evaluation& e : QarnoTest::PROGRAM_EVALUATIONS)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(e.name) + ", " + c.mode);
            TempDir dir;
            RunningProgram program(QARNO_PROGRAM_DURING_RUN,
                                   QarnoTest::programArguments(c.mode, AT, e), dir.path());
            const ProcessResult result = program.finish(BOUND);
            ASSERT_FALSE(result.timedOut);
            EXPECT_EQ(c.status, result.exitStatus) << result.termSignal << result.out << result.err;
            switch (c.calls)
            {
            case Calls::TAKEN_IN_CALL:
                expectFilesOf(dir, static_cast<size_t>(completedBefore(e, AT)), result, AT - 1);
                break;
            case Calls::WHEREVER:
            {
                const size_t evaluations = filesIn(dir).callsReturned;
                EXPECT_GE(evaluations, static_cast<size_t>(AT));
                expectFilesOf(dir, evaluations, result);
                break;
            }
            case Calls::AFTER_CALL:
                expectFilesOf(dir, static_cast<size_t>(e.ownEvalBlock ? lastOfBlock(e, AT) : AT),
                              result);
                EXPECT_EQ("", QarnoTest::readTextFile(dir.file("after-exit.txt")))
                    << "calls of the program's code after the exit began";
                break;
            }
            expectBlocksOf(dir, e);
        }
    }
}

// A child forked inside eval_x that comes back into the run (its exec
// failed) takes no part in it: its copy of the run ends there with the
// exception that says so, without another call of eval_x (the rest of its
// block included) or of the program's eval_block, and a run it starts is
// refused. The parent's run goes on, its files its own.
TEST(EmbeddedProcess, AChildForkedInEvalXThatReturnsIntoTheRunEndsItsCopy)
{
    for (const Evaluation& e : QarnoTest::PROGRAM_EVALUATIONS)
    {
        SCOPED_TRACE(e.name);
        TempDir dir;
        RunningProgram program(QARNO_PROGRAM_DURING_RUN, QarnoTest::programArguments("fork", AT, e),
                               dir.path());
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
        expectBlocksOf(dir, e);
    }
}

// A program whose run goes on in a worker thread that blocks SIGINT, SIGTERM,
// SIGHUP and those that stop a run only at their default disposition, so
// that its main thread takes them (main waits in join()), gets them as it
// would without the library: the signal ends the process with its
// status, or the program's handler runs, whichever thread the run is in.
// Between two calls of eval_x, SIGTERM and SIGHUP end the run with its files,
// then reach the program; during a call, they and a second Ctrl-C reach it at
// once (the run's files written first at the default disposition), and the
// first Ctrl-C, which the run only recorded, once the run is over.
TEST(EmbeddedProcess, ASignalReachesTheProgramWhoseRunThreadBlocksIt)
{
    const struct
    {
        const char* mode;
        int sig;
        /// The program's handler is installed: it runs that many times, and
        /// the program ends with 0; else (0) the signal ends it.
        int handled;
        /// Where the run waits for the signal: the file the program makes,
        /// and the evaluations its files keep (-1: every call that returned).
        const char* at;
        int evaluations;
    } cases[] = {
        {"blocked-between", SIGTERM, 0, "between", -1},
        {"blocked-between", SIGHUP, 0, "between", -1},
        {"blocked-between-handler-SIGTERM", SIGTERM, 1, "between", -1},
        {"blocked-between-handler-SIGHUP", SIGHUP, 1, "between", -1},
        {"blocked-during", SIGTERM, 0, "inside", AT - 1},
        {"blocked-during", SIGHUP, 0, "inside", AT - 1},
        {"blocked-during", SIGINT, 0, "inside", AT - 1},
        {"blocked-during-handler-SIGTERM", SIGTERM, 1, "inside", AT},
        {"blocked-during-handler-SIGHUP", SIGHUP, 1, "inside", AT},
        {"blocked-during-handler-SIGINT", SIGINT, 2, "inside", AT},
        // The signals that stop a run only at their default disposition:
        // as SIGTERM there; the program's own handler takes one as it comes,
        // and the run goes on to its end.
        {"blocked-between", SIGUSR1, 0, "between", -1},
        {"blocked-between", SIGUSR2, 0, "between", -1},
        {"blocked-between", SIGXCPU, 0, "between", -1},
        {"blocked-between", SIGALRM, 0, "between", -1},
        {"blocked-between", SIGPROF, 0, "between", -1},
        {"blocked-between", SIGVTALRM, 0, "between", -1},
        {"blocked-during", SIGALRM, 0, "inside", AT - 1},
        {"blocked-during", SIGXCPU, 0, "inside", AT - 1},
        {"blocked-during-handler-SIGUSR1", SIGUSR1, 1, "inside", -1},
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
        if (0 != c.handled)
        {
            EXPECT_EQ(0, result.exitStatus) << result.termSignal << result.out << result.err;
            EXPECT_TRUE(contains(result.out, "handler calls " + std::to_string(c.handled) + "\n"))
                << result.out;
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

// The pattern of a program whose run goes on in a worker thread that blocks
// SIGINT, SIGTERM and SIGHUP: its main thread's handler of SIGTERM calls
// exit, and the worker reads the result from the cache once the run returns.
// A SIGTERM between two calls ends the run with its files, the run raises it
// again at its end, and the handler's exit runs while the worker still reads
// the result (the program makes sure it does): what the worker reads
// outlives the exit, and the process ends with the program's status, each
// time.
TEST(EmbeddedProcess, AnExitOnSIGTERMWhileTheWorkerReadsTheResultEndsWithTheProgramsStatus)
{
    constexpr int TIMES = 20;
    for (int time = 1; time <= TIMES; ++time)
    {
        SCOPED_TRACE("time " + std::to_string(time));
        TempDir dir;
        RunningProgram program(QARNO_PROGRAM_DURING_RUN, {"blocked-between-exit", "1"}, dir.path());
        ASSERT_TRUE(QarnoTest::waitForFile(dir.file("between"), BOUND));
        send(program, SIGTERM);
        const ProcessResult result = program.finish(BOUND + 30);
        ASSERT_FALSE(result.timedOut);
        ASSERT_EQ(5, result.exitStatus) << result.termSignal << result.out << result.err;
        EXPECT_EQ("", result.err);
        expectFilesOf(dir, filesIn(dir).callsReturned, result);
    }
}

} // namespace
