// What a C++ program's own handling of signals and child processes leaves to
// the blackbox executable that its run starts: SIGCHLD ignored, SA_NOCLDWAIT,
// its own code waiting for every child, a run in a thread that blocks the
// signals. The run learns every status, and the blackbox starts with nothing
// blocked.

#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <signal.h>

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

} // namespace
