// The program of a block as a process of its own: what the run waits for
// once it ended, and the end of the programs that a stop of the run left to
// their grace.

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <new>
#include <ostream>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include "Algos/SignalHandlerGuard.hpp"
#include "Eval/BlackboxProcess.hpp"
#include "Eval/Evaluator.hpp"
#include "Util/SignalRecord.hpp"
#include "support/TestSupport.hpp"

namespace
{

/// Set while every allocation of this test executable is to fail, as when
/// the memory of the process ran out.
std::atomic<bool> allocationsFail{false};

} // namespace

void* operator new(std::size_t size)
{
    if (!allocationsFail.load(std::memory_order_relaxed))
    {
        if (void* block = std::malloc(0 == size ? 1 : size))
        {
            return block;
        }
    }
    throw std::bad_alloc();
}

// Out of line: inlined, it would have the compiler take the free() of what
// operator new gave for a mismatch.
[[gnu::noinline]] void operator delete(void* block) noexcept
{
    std::free(block);
}

[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

namespace QARNO_4_0_0
{

void PrintTo(BlackboxProcess::StopOfRun stop, std::ostream* out)
{
    *out << (BlackboxProcess::StopOfRun::RECORDED == stop       ? "RECORDED"
             : BlackboxProcess::StopOfRun::NOT_FOLLOWED == stop ? "NOT_FOLLOWED"
                                                                : "NOT_WAITED_FOR");
}

} // namespace QARNO_4_0_0

namespace
{

using namespace QARNO_4_0_0;
using QarnoTest::ProcessStateGuard;
using StopOfRun = BlackboxProcess::StopOfRun;

TEST(BlackboxProcess, OnlyAnEndThatAStopOfTheJobMayCauseIsWaitedForAStopOfTheRun)
{
    // After a death of SIGINT, SIGTERM or SIGHUP (or the exit code 128 + one
    // of them from a shell), the stop of the whole job may reach the run a
    // moment later: the run waits for it. Any other failure of the program
    // is not waited after: the run goes on at once (30 failing calls would
    // otherwise take 15 s). What the run knows, not the clock, tells them
    // apart: with no stop recorded, an end that may be a job's is waited for
    // and found not followed, any other one is not waited for.
    const struct
    {
        const char* end;
        int status; // the raw wait status
        StopOfRun withoutStop;
    } cases[] = {
        {"exit 1", W_EXITCODE(1, 0), StopOfRun::NOT_WAITED_FOR},
        {"exit 3", W_EXITCODE(3, 0), StopOfRun::NOT_WAITED_FOR},
        {"exit 128", W_EXITCODE(128, 0), StopOfRun::NOT_WAITED_FOR},
        {"exit 134, a shell's SIGABRT", W_EXITCODE(134, 0), StopOfRun::NOT_WAITED_FOR},
        {"exit 137, a shell's SIGKILL", W_EXITCODE(137, 0), StopOfRun::NOT_WAITED_FOR},
        {"exit 139, a shell's SIGSEGV", W_EXITCODE(139, 0), StopOfRun::NOT_WAITED_FOR},
        {"exit 255", W_EXITCODE(255, 0), StopOfRun::NOT_WAITED_FOR},
        {"SIGSEGV", SIGSEGV, StopOfRun::NOT_WAITED_FOR},
        {"SIGSEGV, core dumped", SIGSEGV | WCOREFLAG, StopOfRun::NOT_WAITED_FOR},
        {"SIGKILL", SIGKILL, StopOfRun::NOT_WAITED_FOR},
        {"SIGABRT", SIGABRT, StopOfRun::NOT_WAITED_FOR},
        {"an unknown status", -1, StopOfRun::NOT_WAITED_FOR},
        {"SIGTERM", SIGTERM, StopOfRun::NOT_FOLLOWED},
        {"SIGINT", SIGINT, StopOfRun::NOT_FOLLOWED},
        {"SIGHUP", SIGHUP, StopOfRun::NOT_FOLLOWED},
        {"exit 143, a shell's SIGTERM", W_EXITCODE(143, 0), StopOfRun::NOT_FOLLOWED},
        {"exit 130, a shell's SIGINT", W_EXITCODE(130, 0), StopOfRun::NOT_FOLLOWED},
        {"exit 129, a shell's SIGHUP", W_EXITCODE(129, 0), StopOfRun::NOT_FOLLOWED},
    };
    const ProcessStateGuard guard;
    SignalRecord::reset();
    BlackboxProcess process("exit 0");
    ASSERT_TRUE(process.started());
    int status = -1;
    ASSERT_EQ(BlackboxProcess::EarlyEnd::NONE, process.wait(Evaluator::NO_TIME_LIMIT, status));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.end);
        EXPECT_EQ(c.withoutStop, process.waitForStopAfter(c.status));
    }
    // The warnings of batch systems and the signals of timers stop only the
    // runs that took them at their default disposition: only there is a
    // death of one of them (or its exit code from a shell) waited after.
    const struct
    {
        const char* end;
        int signalValue;
        int status;
    } atTheDefaultEnds[] = {
        {"SIGUSR1", SIGUSR1, SIGUSR1},
        {"SIGUSR2", SIGUSR2, SIGUSR2},
        {"SIGXCPU", SIGXCPU, SIGXCPU},
        {"SIGXCPU, core dumped", SIGXCPU, SIGXCPU | WCOREFLAG},
        {"SIGALRM", SIGALRM, SIGALRM},
        {"exit 138, a shell's SIGUSR1", SIGUSR1, W_EXITCODE(138, 0)},
        {"exit 140, a shell's SIGUSR2", SIGUSR2, W_EXITCODE(140, 0)},
        {"exit 152, a shell's SIGXCPU", SIGXCPU, W_EXITCODE(152, 0)},
        {"exit 142, a shell's SIGALRM", SIGALRM, W_EXITCODE(142, 0)},
        {"exit 155, a shell's SIGPROF", SIGPROF, W_EXITCODE(155, 0)},
        {"exit 154, a shell's SIGVTALRM", SIGVTALRM, W_EXITCODE(154, 0)},
    };
    for (const auto& c : atTheDefaultEnds)
    {
        SCOPED_TRACE(c.end);
        EXPECT_EQ(StopOfRun::NOT_WAITED_FOR, process.waitForStopAfter(c.status));
        {
            // Its handler in place: the run leaves the signal to it.
            struct sigaction own = {};
            own.sa_handler = [](int) {};
            struct sigaction previous = {};
            ASSERT_EQ(0, ::sigaction(c.signalValue, &own, &previous));
            {
                const SignalHandlerGuard run;
                EXPECT_EQ(StopOfRun::NOT_WAITED_FOR, process.waitForStopAfter(c.status));
            }
            ::sigaction(c.signalValue, &previous, nullptr);
        }
        struct sigaction byDefault = {};
        byDefault.sa_handler = SIG_DFL;
        struct sigaction previous = {};
        ASSERT_EQ(0, ::sigaction(c.signalValue, &byDefault, &previous));
        {
            const SignalHandlerGuard run;
            EXPECT_EQ(StopOfRun::NOT_FOLLOWED, process.waitForStopAfter(c.status));
        }
        EXPECT_EQ(StopOfRun::NOT_WAITED_FOR, process.waitForStopAfter(c.status));
        ::sigaction(c.signalValue, &previous, nullptr);
    }
    // A stop of the run recorded: known at once, whatever the end.
    SignalRecord::setTermination(SIGTERM);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.end);
        EXPECT_EQ(StopOfRun::RECORDED, process.waitForStopAfter(c.status));
    }
    SignalRecord::reset();
}

TEST(BlackboxProcess, ProgramsLeftToTheirGraceAreEndedWhenNoMemoryIsLeft)
{
    // A stop left the program to its grace; the run then ran out of memory.
    // Its end still waits for the grace, kills what is left and reaps the
    // program: that needs no memory, and the process goes on.
    for (const bool ignored : {false, true})
    {
        SCOPED_TRACE(ignored ? "SIGCHLD ignored: started from a helper"
                             : "the process's own child");
        struct sigaction disposition = {};
        disposition.sa_handler = ignored ? SIG_IGN : SIG_DFL;
        sigemptyset(&disposition.sa_mask);
        struct sigaction previous = {};
        ASSERT_EQ(0, ::sigaction(SIGCHLD, &disposition, &previous));
        BlackboxProcess::deferGraces();
        {
            BlackboxProcess process("exec sleep 100");
            ASSERT_TRUE(process.started());
            process.endAsTheRunStops(SIGTERM);
        }
        EXPECT_EQ(1u, QarnoTest::childProcessCount());
        allocationsFail = true;
        BlackboxProcess::finishDeferredEnds();
        allocationsFail = false;
        EXPECT_EQ(0u, QarnoTest::childProcessCount());
        ::sigaction(SIGCHLD, &previous, nullptr);
    }
}

} // namespace
