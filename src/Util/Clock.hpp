#ifndef QARNO_UTIL_CLOCK_HPP
#define QARNO_UTIL_CLOCK_HPP

#include <chrono>
#include <cstddef>
#include <ctime>

namespace QARNO_4_0_0
{

/// The time of a run, for MAX_TIME and the statistics. Never instantiated;
/// the reset at each run's start (`resetRunState`) calls reset().
///
/// Measured on the monotonic clock, which only the passing of time moves:
/// a wall clock set forward or back during a run (an NTP step, `date -s`, a
/// virtual machine catching up) neither ends it early nor keeps it late,
/// and the time reported is the one MAX_TIME counts.
class Clock
{
public:
    Clock() = delete;

    /// Restarts the count: the time of the run, then processor time.
    static void reset();

    /// Whole seconds elapsed since the last reset.
    static size_t getRealTime();

    /// Seconds (with their fraction) left until `limit` seconds have passed
    /// since the last reset; zero or less once they have.
    static double secondsLeft(size_t limit);

protected:
    static clock_t _CPU_t0;
    static std::chrono::steady_clock::time_point _steady_t0;
    static const double _D_CLOCKS_PER_SEC;
};

} // namespace QARNO_4_0_0

#endif
