#include "Util/StandardOutput.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>

#include <poll.h>
#include <stdio_ext.h>
#include <time.h>
#include <unistd.h>

#include "Util/SignalRecord.hpp"

namespace QARNO_4_0_0
{

namespace
{

/// The buffers of the standard streams at load, before a program could
/// replace them: they write to the C streams, whose locks and descriptors
/// the turns look at.
std::streambuf* const coutBufferAtLoad = std::cout.rdbuf();
std::streambuf* const cerrBufferAtLoad = std::cerr.rdbuf();

std::atomic<bool> gaveUp{false};

/// The longest wait in one look, so that a stop that reaches another thread
/// is seen soon (one that reaches this thread ends the wait at once).
constexpr int LOOK_AGAIN_MS = 100;

bool stopUnderWay() noexcept
{
    return SignalRecord::interruptPending() || SignalRecord::endsRun();
}

/// Whether standard output takes a write now, waiting up to `waitMs`. An
/// output that is not open, or whose reader is gone, takes it too: the
/// write fails there at once, as it would have.
bool outputTakesAWrite(int waitMs) noexcept
{
    struct pollfd out = {STDOUT_FILENO, POLLOUT, 0};
    return ::poll(&out, 1, waitMs) > 0;
}

void sleepFor(int milliseconds) noexcept
{
    const struct timespec span = {0, milliseconds * 1000000L};
    ::nanosleep(&span, nullptr);
}

/// Flushes `std::cout` in a turn, when it holds anything.
void flushStandardOutput() noexcept
{
    try
    {
        // Nothing held, nothing to wait for.
        bool pending = true;
        if (coutBufferAtLoad == std::cout.rdbuf() && 0 == ::ftrylockfile(stdout))
        {
            pending = 0 != __fpending(stdout);
            ::funlockfile(stdout);
        }
        if (pending)
        {
            const StandardOutput::Turn turn;
            if (turn)
            {
                std::cout.flush();
            }
        }
    }
    catch (...)
    {
        // A stream set to throw on failure: what it held is lost.
    }
}

/// What a write to `std::cerr` flushes first (its sentry), the stream it
/// is tied to, but `std::cout` (to which it is tied at load) in a turn:
/// the sentry's flush of it waits for the lock of the C stream, which a
/// thread of the program that waits in a write to a full output holds for
/// ever. Another stream that the program tied it to is flushed as the
/// sentry flushes it.
void flushTieOfStandardError() noexcept
{
    std::ostream* const tie = std::cerr.tie();
    if (&std::cout == tie)
    {
        flushStandardOutput();
    }
    else if (nullptr != tie)
    {
        try
        {
            tie->flush();
        }
        catch (...)
        {
            // As above.
        }
    }
}

} // namespace

StandardOutput::Turn::Turn() noexcept
{
    if (gaveUp)
    {
        return;
    }
    if (coutBufferAtLoad != std::cout.rdbuf())
    {
        _mayWrite = true;
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    const bool endingAtStart = SignalRecord::endsRun();
    for (;;)
    {
        const bool held = 0 == ::ftrylockfile(stdout);
        if (held && outputTakesAWrite(0))
        {
            // What the C stream holds goes first, in one write that the
            // output takes, so that the caller's own is short.
            if (0 == __fpending(stdout) || (0 == std::fflush(stdout) && outputTakesAWrite(0)) ||
                0 != std::ferror(stdout))
            {
                _mayWrite = true;
                _holdsStream = true;
                return;
            }
        }
        if (held)
        {
            ::funlockfile(stdout);
        }
        if (stopUnderWay())
        {
            const auto waited = std::chrono::steady_clock::now() - start;
            if ((!endingAtStart && SignalRecord::endsRun()) || waited >= STALL_BOUND)
            {
                gaveUp = true;
                return;
            }
        }
        if (held)
        {
            outputTakesAWrite(LOOK_AGAIN_MS);
        }
        else
        {
            // Another thread writes: it may be done at once.
            sleepFor(1);
        }
    }
}

StandardOutput::Turn::~Turn()
{
    if (_holdsStream)
    {
        ::funlockfile(stdout);
    }
}

void StandardOutput::flush() noexcept
{
    flushStandardOutput();
    if (&std::cout != std::cerr.tie())
    {
        // Another stream that the program tied std::cerr to, as
        // std::cerr.flush() flushes it.
        flushTieOfStandardError();
    }
    // The buffer of std::cerr alone, never through std::cerr.flush(), whose
    // sentry would flush std::cout again, outside a turn.
    std::streambuf* const buffer = std::cerr.rdbuf();
    const bool ownBuffer = cerrBufferAtLoad != buffer;
    const bool held = !ownBuffer && 0 == ::ftrylockfile(stderr);
    if (nullptr != buffer && (ownBuffer || held))
    {
        try
        {
            buffer->pubsync();
        }
        catch (...)
        {
            // A buffer of the program's that throws: what it held is lost.
        }
    }
    if (held)
    {
        ::funlockfile(stderr);
    }
}

bool StandardOutput::givenUp() noexcept
{
    return gaveUp;
}

void StandardOutput::reset() noexcept
{
    gaveUp = false;
}

StandardError::StandardError() : std::ostream(nullptr)
{
    // Its numbers never depend on the locale. Imbued while it has no
    // buffer: the buffer of std::cerr, which may be the program's, keeps its
    // own.
    imbue(std::locale::classic());
    // As a write to std::cerr: nothing where it is not good, and a flush
    // after each write where it flushes after each (it does at load).
    if (!std::cerr.good())
    {
        setstate(std::ios_base::badbit);
        return;
    }
    setf(std::cerr.flags() & std::ios_base::unitbuf);
    flushTieOfStandardError();
    // Its state is this stream's own from here: bad without a buffer.
    rdbuf(std::cerr.rdbuf());
}

StandardError::~StandardError()
{
    // A write that failed leaves its mark on std::cerr, as one through it
    // does.
    if (nullptr != rdbuf() && bad() && std::cerr.good())
    {
        try
        {
            std::cerr.setstate(std::ios_base::badbit);
        }
        catch (...)
        {
            // std::cerr set to throw on failure: nothing may leave here.
        }
    }
}

} // namespace QARNO_4_0_0
