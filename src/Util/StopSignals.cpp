#include "Util/StopSignals.hpp"

#include <signal.h>

namespace QARNO_4_0_0
{

namespace
{

/// The bit of `signalValue` of AT_THE_DEFAULT; 0 for another signal.
unsigned bitAtTheDefault(int signalValue) noexcept
{
    for (size_t i = 0; i < StopSignals::AT_THE_DEFAULT.size(); ++i)
    {
        if (StopSignals::AT_THE_DEFAULT[i] == signalValue)
        {
            return 1u << i;
        }
    }
    return 0;
}

} // namespace

std::atomic<unsigned> StopSignals::_taken{0};

void StopSignals::takenByTheRun(int signalValue, bool taken) noexcept
{
    const unsigned bit = bitAtTheDefault(signalValue);
    if (taken)
    {
        _taken.fetch_or(bit);
    }
    else
    {
        _taken.fetch_and(~bit);
    }
}

bool StopSignals::stopsEveryRun(int signalValue) noexcept
{
    for (const int stop : OF_EVERY_RUN)
    {
        if (stop == signalValue)
        {
            return true;
        }
    }
    return false;
}

bool StopSignals::stops(int signalValue) noexcept
{
    return stopsEveryRun(signalValue) || 0 != (_taken & bitAtTheDefault(signalValue));
}

sigset_t StopSignals::set() noexcept
{
    sigset_t stopping;
    sigemptyset(&stopping);
    for (const int stop : OF_EVERY_RUN)
    {
        sigaddset(&stopping, stop);
    }
    for (const int stop : AT_THE_DEFAULT)
    {
        if (stops(stop))
        {
            sigaddset(&stopping, stop);
        }
    }
    return stopping;
}

sigset_t StopSignals::mayStop() noexcept
{
    sigset_t stopping;
    sigemptyset(&stopping);
    for (const int stop : OF_EVERY_RUN)
    {
        sigaddset(&stopping, stop);
    }
    for (const int stop : AT_THE_DEFAULT)
    {
        sigaddset(&stopping, stop);
    }
    return stopping;
}

} // namespace QARNO_4_0_0
