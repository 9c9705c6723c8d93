#include "Util/StopSignals.hpp"

#include <cstring>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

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

namespace
{

/// The stop signals of every run, and those of AT_THE_DEFAULT for which
/// `taken` holds.
template <class Taken> sigset_t stopSet(Taken taken) noexcept
{
    sigset_t stopping;
    sigemptyset(&stopping);
    for (const int stop : StopSignals::OF_EVERY_RUN)
    {
        sigaddset(&stopping, stop);
    }
    for (const int stop : StopSignals::AT_THE_DEFAULT)
    {
        if (taken(stop))
        {
            sigaddset(&stopping, stop);
        }
    }
    return stopping;
}

} // namespace

sigset_t StopSignals::set() noexcept
{
    return stopSet([](int signalValue) { return stops(signalValue); });
}

sigset_t StopSignals::mayStop() noexcept
{
    return stopSet([](int) { return true; });
}

namespace
{

/// Adds `signalValue` to `mask`, in its bits as the system reads them, also
/// a signal that `sigaddset` refuses. Async-signal-safe.
void addSignalBit(sigset_t& mask, int signalValue) noexcept
{
    // The system reads a mask as words of the width of a long, a bit per
    // signal from the lowest of the first word; glibc's sigset_t begins so.
    constexpr int wordBits = 8 * sizeof(unsigned long);
    unsigned long words[sizeof(sigset_t) / sizeof(unsigned long)];
    std::memcpy(words, &mask, sizeof(words));
    words[(signalValue - 1) / wordBits] |= 1UL << ((signalValue - 1) % wordBits);
    std::memcpy(&mask, words, sizeof(words));
}

} // namespace

void StopSignals::addHandlerMark(sigset_t& mask) noexcept
{
    addSignalBit(mask, HANDLER_MARK);
}

void StopSignals::markThisThreadUnderThreadSanitizer() noexcept
{
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QARNO_THREAD_SANITIZER
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(QARNO_THREAD_SANITIZER)
    sigset_t mark;
    sigemptyset(&mark);
    addHandlerMark(mark);
    // The size of the system's own mask: a bit for each signal below NSIG.
    ::syscall(SYS_rt_sigprocmask, SIG_BLOCK, &mark, nullptr, (NSIG - 1) / 8);
    // Its mask blocks every signal, LIBRARY_OWN too, which would read as
    // the C library's own moment of every signal blocked.
    sigset_t own;
    sigemptyset(&own);
    addSignalBit(own, LIBRARY_OWN);
    ::syscall(SYS_rt_sigprocmask, SIG_UNBLOCK, &own, nullptr, (NSIG - 1) / 8);
#endif
}

} // namespace QARNO_4_0_0
