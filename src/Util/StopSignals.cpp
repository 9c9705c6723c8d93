#include "Util/StopSignals.hpp"

#include <signal.h>

namespace QARNO_4_0_0
{

std::atomic<int> StopSignals::_batchJobs{0};

bool StopSignals::stops(int signalValue) noexcept
{
    for (const int stop : OF_EVERY_RUN)
    {
        if (stop == signalValue)
        {
            return true;
        }
    }
    if (0 == _batchJobs)
    {
        return false;
    }
    for (const int stop : OF_BATCH_JOBS)
    {
        if (stop == signalValue)
        {
            return true;
        }
    }
    return false;
}

sigset_t StopSignals::set() noexcept
{
    sigset_t stopping;
    sigemptyset(&stopping);
    for (const int stop : OF_EVERY_RUN)
    {
        sigaddset(&stopping, stop);
    }
    for (const int stop : OF_BATCH_JOBS)
    {
        if (stops(stop))
        {
            sigaddset(&stopping, stop);
        }
    }
    return stopping;
}

} // namespace QARNO_4_0_0
