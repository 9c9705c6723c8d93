// What a C++ program's own handling of signals and child processes leaves to
// the blackbox executable that its run starts: SIGCHLD ignored, SA_NOCLDWAIT,
// its own code waiting for every child, a run in a thread that blocks the
// signals. The run learns every status, and the blackbox starts with nothing
// blocked. A standard error of the program's that nobody reads any more, which
// the blackbox inherits, leaves no failed point.

#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include "support/CacheSupport.hpp"
#include "support/EvaluatorSupport.hpp"
#include "support/FrontEndSupport.hpp"
#include "support/TestSupport.hpp"

namespace
{

using QarnoTest::ProcessResult;
using QarnoTest::readTextFile;
using QarnoTest::RunningProgram;
using QarnoTest::ScopedEnv;
using QarnoTest::TempDir;

/// A bound on each wait, against a hang; not a measure.
constexpr double BOUND = 60;

bool contains(const std::string& text, const std::string& part)
{
    return std::string::npos != text.find(part);
}

// The program ignores SIGCHLD, or has the system reap its children, or its
// own code waits for every child: the run learns the status of each
// evaluation all the same, or, where the program's code took it first, keeps
// no failure for it in the cache file, which the next run evaluates.
TEST(BlackboxInherits, EveryEvaluationIsLearnedWhateverTheProgramDoesWithSigchld)
{
    for (const char* setup : {"ignore", "nocldwait", "reaping-handler", "reaping-thread"})
    {
        SCOPED_TRACE(setup);
        TempDir dir;
        ScopedEnv mode("QARNO_TEST_BB_MODE", std::string("normal"));
        RunningProgram program(QARNO_BLACKBOX_IN_PROGRAM, {setup, QarnoTest::testBBExe()},
                               dir.path());
        const ProcessResult result = program.finish(BOUND);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(0, result.exitStatus) << result.err;
        EXPECT_FALSE(contains(result.err, "unknown status")) << result.err;
        EXPECT_TRUE(contains(result.out, "second run: ended")) << result.out << result.err;
        const std::string cache = readTextFile(dir.file("c.txt"));
        EXPECT_TRUE(contains(cache, "( 0 0 ) EVAL_OK")) << cache;
        EXPECT_FALSE(contains(cache, "EVAL_ERROR")) << cache;
        if (contains(result.err, "not completed"))
        {
            // Only the program's own wait for any child takes a status
            // before the run.
            EXPECT_EQ(std::string("reaping-thread"), setup);
            EXPECT_TRUE(contains(result.err, "the exit status of the blackbox executable was "
                                             "taken elsewhere in the program"))
                << result.err;
        }
    }
}

// The run is in a thread that blocks the signals of a terminal and those a
// run sends: the blackbox starts with none of them blocked, and the SIGTERM
// that a SIGTERM to the program sends on to it lets it save its state.
TEST(BlackboxInherits, ABlackboxStartsWithNoSignalBlockedWhateverTheRunsThreadBlocks)
{
    TempDir dir;
    const std::string pids = dir.file("pids.txt");
    ScopedEnv mode("QARNO_TEST_BB_MODE", std::string("maskonterm"));
    ScopedEnv log("QARNO_TEST_BB_PIDS", pids);
    RunningProgram program(QARNO_BLACKBOX_IN_PROGRAM, {"blocked-thread", QarnoTest::testBBExe()},
                           dir.path());
    ASSERT_TRUE(QarnoTest::waitFor(
        [&] { return QarnoTest::linesOf(readTextFile(pids)).size() >= 2; }, BOUND));
    ::kill(static_cast<pid_t>(program.pid()), SIGTERM);
    const ProcessResult result = program.finish(BOUND);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(SIGTERM, result.termSignal) << result.exitStatus << result.out << result.err;

    const std::vector<std::string> lines = QarnoTest::linesOf(readTextFile(pids));
    ASSERT_GE(lines.size(), 2u);
    ASSERT_EQ(0u, lines[0].rfind("SigBlk:", 0)) << lines[0];
    const unsigned long long blocked = std::stoull(lines[0].substr(7), nullptr, 16);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE})
    {
        EXPECT_EQ(0ull, blocked & (1ull << (sig - 1))) << "signal " << sig << ": " << lines[0];
    }
    EXPECT_EQ("saved", lines.back()) << readTextFile(pids);
}

/// The shell lines of a blackbox that dies of SIGPIPE at the starting
/// point ( 0 0 ) as it writes to a pipe of its own, whose reader it closed.
const char* const OWN_PIPE_AT_START = "if [ \"$x $y\" = \"0 0\" ]; then\n"
                                      "  rm -f own.fifo && mkfifo own.fifo\n"
                                      "  exec 4<>own.fifo 5>own.fifo 4<&-\n"
                                      "  echo lost >&5\n"
                                      "fi\n";

/// The shell lines of a blackbox that logs a line on its standard error at
/// each call but the first: the starting point is evaluated, and the run
/// goes on.
const char* const LOGS_AFTER_THE_FIRST_CALL = "if [ -e called ]; then\n"
                                              "  echo evaluating >&2\n"
                                              "fi\n"
                                              "touch called\n";

// The program's standard error is a pipe whose reader is gone (`program
// 2>&1 | head -1` once head has its line), and the blackbox, which inherits
// it, dies of SIGPIPE as it logs there: no failed point, none kept by the
// cache file, and the run ends there, as the program's own SIGPIPE ends it,
// also where the run's thread blocks SIGPIPE (which its own writes then
// never raise). A blackbox that dies of a pipe of its own, the program's
// standard error read, is a failed point.
TEST(BlackboxInherits, ABlackboxThatTheProgramsClosedStandardErrorKilledIsNoFailedPoint)
{
    const struct
    {
        const char* label;
        const char* setup;
        // Else a pipe that the test holds open (its reader stays).
        bool closedError;
        // What the blackbox does at each call, before it prints its line.
        const char* each;
        bool failed;
    } cases[] = {
        {"the run in the main thread", "ignore", true, LOGS_AFTER_THE_FIRST_CALL, false},
        {"the run in a thread that blocks SIGPIPE", "blocked-thread", true,
         LOGS_AFTER_THE_FIRST_CALL, false},
        {"a pipe of its own", "blocked-thread", false, OWN_PIPE_AT_START, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string bb = dir.file("bb.sh");
        QarnoTest::writeTextFile(bb, std::string("#!/bin/sh\n"
                                                 "cat \"$1\" >> points.txt\n"
                                                 "read x y < \"$1\"\n") +
                                         c.each + "echo \"$x $y\"\n");
        ASSERT_EQ(0, ::chmod(bb.c_str(), 0700));
        RunningProgram program("/bin/sh",
                               {"-c",
                                std::string("exec \"$0\" \"$1\" \"$2\" ") +
                                    (c.closedError ? "2>&1 " : "") + "> out.txt",
                                QARNO_BLACKBOX_IN_PROGRAM, c.setup, bb},
                               dir.path(),
                               c.closedError ? QarnoTest::ProgramOutput::CLOSED_PIPE
                                             : QarnoTest::ProgramOutput::UNREAD_ERROR_PIPE);
        const ProcessResult result = program.finish(BOUND);
        ASSERT_FALSE(result.timedOut);
        const std::string out = readTextFile(dir.file("out.txt"));
        const std::string cache = readTextFile(dir.file("c.txt"));
        if (c.failed)
        {
            EXPECT_TRUE(contains(cache, "( 0 0 ) EVAL_ERROR")) << cache << out;
            EXPECT_EQ(0, result.exitStatus) << result.termSignal << out;
            continue;
        }
        // The starting point, then the point that the pipe ended, in each
        // run (the program runs twice): that one is not recorded, and no
        // other point is tried.
        EXPECT_TRUE(contains(cache, "( 0 0 ) EVAL_OK")) << cache << out;
        EXPECT_FALSE(contains(cache, "EVAL_ERROR")) << cache << out;
        const auto points = QarnoTest::linesOf(readTextFile(dir.file("points.txt")));
        ASSERT_GE(points.size(), 2u);
        EXPECT_LE(points.size(), 4u) << out;
        EXPECT_FALSE(contains(cache, "( " + points.back() + " )")) << cache << out;
        if (std::string("ignore") == c.setup)
        {
            // The run's own writes to it raised SIGPIPE, which goes on to the
            // program once its files are written: its default disposition
            // ends it.
            EXPECT_EQ(SIGPIPE, result.termSignal) << result.exitStatus << out;
        }
        else
        {
            EXPECT_EQ(0, result.exitStatus) << result.termSignal << out;
            EXPECT_TRUE(contains(out, "second run: ")) << out;
        }
    }
}

} // namespace
