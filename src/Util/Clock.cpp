/*
 * Keeps two start points, on the steady clock and on the processor clock. Static initialisation
 * sets them, and so does reset. Elapsed real time is measured against the steady one.
 */
#include "Util/Clock.hpp"

namespace QARNO_4_0_0
{

static_assert(std::chrono::steady_clock::is_steady,
              "the time of a run is measured on a clock that is never set");

// Both start points are set at static initialisation, so times count from program start until the
// first reset.
clock_t Clock::_CPU_t0 = clock();
std::chrono::steady_clock::time_point Clock::_steady_t0 = std::chrono::steady_clock::now();
const double Clock::_D_CLOCKS_PER_SEC = static_cast<double>(CLOCKS_PER_SEC);

void Clock::reset()
{
    _steady_t0 = std::chrono::steady_clock::now();
    _CPU_t0 = clock();
}

size_t Clock::getRealTime()
{
    const auto elapsed = std::chrono::steady_clock::now() - _steady_t0;
    // duration_cast truncates, so 2.9 seconds elapsed gives 2.
    return static_cast<size_t>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
}

double Clock::secondsLeft(size_t limit)
{
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - _steady_t0;
    // With a limit of 10 and 3.5 seconds elapsed, this returns 6.5.
    return static_cast<double>(limit) - elapsed.count();
}

} // namespace QARNO_4_0_0
