#include "Util/SignalRecord.hpp"

#include <cerrno>

#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

namespace QARNO_4_0_0
{

volatile std::sig_atomic_t SignalRecord::_interrupts = 0;
volatile std::sig_atomic_t SignalRecord::_termination = 0;
std::sig_atomic_t SignalRecord::_interruptsResumed = 0;
volatile std::sig_atomic_t SignalRecord::_evaluating = 0;
volatile std::sig_atomic_t SignalRecord::_processEnding = 0;
volatile std::sig_atomic_t SignalRecord::_terminationPassedOn = 0;
volatile std::sig_atomic_t SignalRecord::_endRequested = 0;

namespace
{
/// Posted by a handler (sem_post is async-signal-safe), waited for by the
/// thread that ends the run from outside, for the length of a run: a forked
/// process has no such thread, and its handlers are those found before the
/// run.
sem_t endRequests;
volatile std::sig_atomic_t endRequestsProcess = 0;
volatile std::sig_atomic_t endRequestsStopped = 0;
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
        {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
        {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
        {SIGKILL, "SIGKILL"}, {SIGUSR1, "SIGUSR1"}, {SIGSEGV, "SIGSEGV"}, {SIGUSR2, "SIGUSR2"},
        {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"}, {SIGXCPU, "SIGXCPU"},
        {SIGXFSZ, "SIGXFSZ"},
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
    _terminationPassedOn = 0;
}

bool SignalRecord::requestEnd(int signalValue)
{
    if (endRequestsProcess != ::getpid() || 0 != endRequestsStopped)
    {
        return false;
    }
    if (0 == _endRequested)
    {
        _endRequested = signalValue;
    }
    ::sem_post(&endRequests);
    return true;
}

void SignalRecord::acceptEndRequests()
{
    endRequestsProcess = 0;
    // The thread of the last run has ended: no one waits on it.
    if (endRequestsMade)
    {
        ::sem_destroy(&endRequests);
    }
    ::sem_init(&endRequests, 0, 0);
    endRequestsMade = true;
    _endRequested = 0;
    endRequestsStopped = 0;
    endRequestsProcess = ::getpid();
}

void SignalRecord::stopEndRequests()
{
    endRequestsStopped = 1;
    ::sem_post(&endRequests);
}

int SignalRecord::waitForEndRequest()
{
    for (;;)
    {
        while (0 != ::sem_wait(&endRequests) && EINTR == errno)
        {
        }
        if (0 != endRequestsStopped)
        {
            endRequestsProcess = 0;
            return 0;
        }
        const int signalValue = _endRequested;
        if (0 != signalValue)
        {
            _endRequested = 0;
            return signalValue;
        }
    }
}

} // namespace QARNO_4_0_0
