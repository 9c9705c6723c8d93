#include "Util/SignalRecord.hpp"

#include <atomic>
#include <cerrno>

#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include "Util/RunClaim.hpp"

namespace QARNO_4_0_0
{

SignalRecord::Value SignalRecord::_interrupts{0};
SignalRecord::Value SignalRecord::_termination{0};
SignalRecord::Value SignalRecord::_stopSignals{0};
SignalRecord::Value SignalRecord::_interruptsResumed{0};
SignalRecord::Value SignalRecord::_interruptsTaken{0};
SignalRecord::Value SignalRecord::_evaluating{0};
SignalRecord::Value SignalRecord::_processEnding{0};
SignalRecord::Value SignalRecord::_interruptsPassedToProgram{0};
SignalRecord::Value SignalRecord::_terminationsPassedToProgram{0};
SignalRecord::Value SignalRecord::_endRequested{0};
SignalRecord::Value SignalRecord::_interruptTextsRequested{0};

namespace
{
/// Posted by a handler (sem_post is async-signal-safe), waited for by the
/// thread that ends the run from outside, for the length of a run: a
/// process forked during the run has no such thread (the claim of the run
/// tells it, `RunClaim::inForkedCopy`), and its handlers are those found
/// before the run.
sem_t endRequests;
/// Set while no such thread waits, as at load, and while `endRequests` is
/// made.
std::atomic<std::sig_atomic_t> endRequestsStopped{1};
bool endRequestsMade = false;
} // namespace

std::string SignalRecord::signalName(int signalValue)
{
    // The signals a user or a blackbox executable meets; their numbers
    // differ between systems, their names do not.
    static const struct
    {
        int value;
        const char* name;
    } names[] = {
        {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
        {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"},     {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
        {SIGKILL, "SIGKILL"}, {SIGUSR1, "SIGUSR1"},     {SIGSEGV, "SIGSEGV"}, {SIGUSR2, "SIGUSR2"},
        {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"},     {SIGTERM, "SIGTERM"}, {SIGXCPU, "SIGXCPU"},
        {SIGXFSZ, "SIGXFSZ"}, {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},
    };
    for (const auto& entry : names)
    {
        if (entry.value == signalValue)
        {
            return entry.name;
        }
    }
    return "signal " + std::to_string(signalValue);
}

void SignalRecord::reset()
{
    _interrupts = 0;
    _termination = 0;
    _interruptsResumed = 0;
    _interruptsTaken = 0;
}

bool SignalRecord::requestEnd(int signalValue)
{
    if (0 != endRequestsStopped || RunClaim::inForkedCopy())
    {
        return false;
    }
    std::sig_atomic_t none = 0;
    _endRequested.compare_exchange_strong(none, signalValue);
    ::sem_post(&endRequests);
    return true;
}

bool SignalRecord::requestInterruptTexts()
{
    if (0 != endRequestsStopped || RunClaim::inForkedCopy())
    {
        return false;
    }
    _interruptTextsRequested = 1;
    ::sem_post(&endRequests);
    return true;
}

void SignalRecord::acceptEndRequests()
{
    endRequestsStopped = 1;
    // The thread of the last run has ended: no one waits on it.
    if (endRequestsMade)
    {
        ::sem_destroy(&endRequests);
    }
    ::sem_init(&endRequests, 0, 0);
    endRequestsMade = true;
    _endRequested = 0;
    _interruptTextsRequested = 0;
    endRequestsStopped = 0;
}

void SignalRecord::stopEndRequests()
{
    endRequestsStopped = 1;
    ::sem_post(&endRequests);
}

int SignalRecord::waitForEndRequest(bool& interruptTexts)
{
    interruptTexts = false;
    for (;;)
    {
        while (0 != ::sem_wait(&endRequests) && EINTR == errno)
        {
        }
        // The texts first: they come before the end they may be followed
        // by, also the end of a run that the call they came in ended.
        if (0 != _interruptTextsRequested.exchange(0))
        {
            interruptTexts = true;
            return 0;
        }
        if (0 != endRequestsStopped)
        {
            return 0;
        }
        const int signalValue = _endRequested.exchange(0);
        if (0 != signalValue)
        {
            return signalValue;
        }
    }
}

} // namespace QARNO_4_0_0
