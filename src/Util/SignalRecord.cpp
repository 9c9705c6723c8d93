#include "Util/SignalRecord.hpp"

#include <signal.h>

namespace QARNO_4_0_0
{

volatile std::sig_atomic_t SignalRecord::_interrupts = 0;
volatile std::sig_atomic_t SignalRecord::_termination = 0;
std::sig_atomic_t SignalRecord::_interruptsResumed = 0;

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
}

} // namespace QARNO_4_0_0
