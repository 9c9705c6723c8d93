// A C++ program that embeds the library and waits in a system call of its
// own during its run (the program tests/tools/program_blocking_calls.cpp),
// signalled there as a terminal, a container's stop or `kill` signal it: the
// signal interrupts no call that the program's disposition from before the
// run would not have interrupted.

#include <csignal>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
/// The call of eval_x during which the signal comes.
constexpr size_t AT = 5;

/// Whether the main thread of `pid` waits in read(2) now.
bool mainThreadReads(long pid)
{
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    std::string number;
    return static_cast<bool>(syscall >> number) && std::to_string(SYS_read) == number;
}

struct Case
{
    const char* where;
    const char* disposition;
    int signalValue;
    /// Whether the program's read goes on.
    bool goesOn;
    int handlerCalls;
};

/// Starts the program, signals it while its main thread waits in read(2)
/// during the AT-th call of eval_x (SIGINT as a Ctrl-C, to its process
/// group; SIGTERM to it alone), then lets the wait end.
ProcessResult runSignalled(const Case& c, const TempDir& dir)
{
    const std::string input = dir.file("input");
    if ("console" == std::string(c.where))
    {
        EXPECT_EQ(0, ::mkfifo(input.c_str(), 0600));
    }
    RunningProgram program(
        QARNO_PROGRAM_BLOCKING_CALLS,
        {c.where, c.disposition, (SIGINT == c.signalValue) ? "SIGINT" : "SIGTERM"}, dir.path());
    const long pid = program.pid();
    EXPECT_TRUE(QarnoTest::waitForFile(dir.file("inside"), BOUND));
    EXPECT_TRUE(QarnoTest::waitFor([pid] { return mainThreadReads(pid); }, BOUND))
        << "the main thread never read";
    if (SIGINT == c.signalValue)
    {
        EXPECT_TRUE(QarnoTest::sendToGroupAndWait(pid, SIGINT, BOUND));
    }
    else
    {
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        EXPECT_TRUE(
            QarnoTest::waitFor([pid] { return !QarnoTest::signalPending(pid, SIGTERM); }, BOUND));
    }
    // The program's handler of SIGTERM runs during the call; that of SIGINT
    // once the run is over.
    if (SIGTERM == c.signalValue && 0 != c.handlerCalls)
    {
        EXPECT_TRUE(QarnoTest::waitForFile(dir.file("handled"), BOUND));
    }
    if ("console" == std::string(c.where))
    {
        const int fd = ::open(input.c_str(), O_WRONLY | O_NONBLOCK);
        EXPECT_LE(0, fd);
        const std::string text = "quit\n";
        EXPECT_EQ(static_cast<ssize_t>(text.size()), ::write(fd, text.data(), text.size()));
        ::close(fd);
    }
    std::ofstream(dir.file("go")).close();
    return program.finish(BOUND);
}

// eval_x reads a simulator's output through a pipe; the program's main
// thread reads its input while a worker thread runs. A SIGTERM to the program
// alone that its own handler takes, a first Ctrl-C that the run only records
// (the program's handler gets it once the run is over), a Ctrl-C with no
// handler of the program: the read goes on, the value is read, the evaluation succeeds and
// the run stops after it. A handler installed without SA_RESTART has the
// read fail, as the kernel has it fail without the library: that call, which
// a stop signal ended, is no evaluation.
TEST(EmbeddedBlockingCalls, ASignalInterruptsNoCallThatTheProgramsDispositionWouldLetGoOn)
{
    const Case cases[] = {
        {"pipe", "restart", SIGTERM, true, 1},        {"pipe", "default", SIGINT, true, 0},
        {"pipe", "restart", SIGINT, true, 1},         {"pipe", "no-restart", SIGINT, true, 1},
        {"pipe", "no-restart", SIGTERM, false, 1},    {"console", "default", SIGINT, true, 0},
        {"console", "no-restart", SIGINT, true, 1},   {"console", "restart", SIGTERM, true, 1},
        {"console", "no-restart", SIGTERM, false, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.where) + ", " + c.disposition + ", " +
                     ((SIGINT == c.signalValue) ? "Ctrl-C" : "SIGTERM"));
        TempDir dir;
        const ProcessResult result = runSignalled(c, dir);
        ASSERT_FALSE(result.timedOut) << result.out << result.err;
        EXPECT_EQ(0, result.exitStatus) << result.termSignal << result.out << result.err;
        const bool pipe = "pipe" == std::string(c.where);
        const std::string read =
            pipe ? (c.goesOn ? "read: ok\n" : "read: failed (Interrupted system call)\n")
                 : (c.goesOn ? "line: quit\n" : "input ended\n");
        EXPECT_TRUE(contains(result.out, read)) << result.out << result.err;
        EXPECT_TRUE(contains(result.out, "handler calls " + std::to_string(c.handlerCalls) + "\n"))
            << result.out;
        EXPECT_TRUE(contains(result.out, "run: ended\n")) << result.out << result.err;
        // The run stopped after that call, every point evaluated kept as it
        // went: a call that the stop signal made fail is no evaluation, its
        // point left to the next run, never a failed point.
        const std::string cache = QarnoTest::readTextFile(dir.file("c.txt"));
        EXPECT_EQ((pipe && !c.goesOn) ? AT - 1 : AT, QarnoTest::cachedPointsOf(cache).size())
            << cache;
        EXPECT_FALSE(contains(cache, "EVAL_FAILED")) << cache;
    }
}

} // namespace
