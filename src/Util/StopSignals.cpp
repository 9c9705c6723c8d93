#include "Util/StopSignals.hpp"

#include <cstring>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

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
