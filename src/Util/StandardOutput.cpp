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

/// One of the two outputs that the library writes to in turns.
struct Output
{
    /// Standard error, else standard output.
    const bool error;
    /// A stop gave it up.
    std::atomic<bool> gaveUp{false};

    /// The C stream, as the program has it now.
    FILE* stream() const noexcept { return error ? stderr : stdout; }
    int descriptor() const noexcept { return error ? STDERR_FILENO : STDOUT_FILENO; }
};

Output standardOutput{false};
Output standardError{true};

/// The longest wait in one look, so that a stop that reaches another thread
/// is seen soon (one that reaches this thread ends the wait at once).
constexpr int LOOK_AGAIN_MS = 100;

bool stopUnderWay() noexcept
{
    return SignalRecord::interruptPending() || SignalRecord::endsRun();
}

/// Whether the output takes a write now, waiting up to `waitMs`. An output
/// that is not open, or whose reader is gone, takes it too: the write fails
/// there at once, as it would have.
bool takesAWrite(const Output& output, int waitMs) noexcept
{
    struct pollfd out = {output.descriptor(), POLLOUT, 0};
    return ::poll(&out, 1, waitMs) > 0;
}

void sleepFor(int milliseconds) noexcept
{
    const struct timespec span = {0, milliseconds * 1000000L};
    ::nanosleep(&span, nullptr);
}

/// The wait of a turn of `output` (see `StandardOutput::Turn`): true when
/// the caller writes now, the C stream held by this thread (`holdsStream`),
/// or written as it comes (a buffer of the program's, `bufferOfProgram`);
/// false when the output is given up.
bool takeTurn(Output& output, bool bufferOfProgram, bool& holdsStream) noexcept
{
    holdsStream = false;
    if (output.gaveUp)
    {
        return false;
    }
    if (bufferOfProgram)
    {
        return true;
    }
    FILE* const stream = output.stream();
    const auto start = std::chrono::steady_clock::now();
    const bool endingAtStart = SignalRecord::endsRun();
    for (;;)
    {
        const bool held = 0 == ::ftrylockfile(stream);
        if (held && takesAWrite(output, 0))
        {
            // What the C stream holds goes first, in one write that the
            // output takes, so that the caller's own is short.
            if (0 == __fpending(stream) || (0 == std::fflush(stream) && takesAWrite(output, 0)) ||
                0 != std::ferror(stream))
            {
                holdsStream = true;
                return true;
            }
        }
        if (held)
        {
            ::funlockfile(stream);
        }
        if (stopUnderWay())
        {
            const auto waited = std::chrono::steady_clock::now() - start;
            if ((!endingAtStart && SignalRecord::endsRun()) ||
                waited >= StandardOutput::STALL_BOUND)
            {
                output.gaveUp = true;
                return false;
            }
        }
        if (held)
        {
            takesAWrite(output, LOOK_AGAIN_MS);
        }
        else
        {
            // Another thread writes: it may be done at once.
            sleepFor(1);
        }
    }
}

/// Whether the C stream of `output` holds text that no write took yet: true
/// where another thread holds it now (it may wait there for ever).
bool holdsText(const Output& output) noexcept
{
    FILE* const stream = output.stream();
    if (0 != ::ftrylockfile(stream))
    {
        return true;
    }
    const bool pending = 0 != __fpending(stream);
    ::funlockfile(stream);
    return pending;
}

/// A turn of standard error, for its length: `StandardOutput::Turn` for
/// the writes to the buffer `buffer` of `std::cerr`.
class ErrorTurn
{
public:
    explicit ErrorTurn(const std::streambuf* buffer) noexcept
    {
        _mayWrite = takeTurn(standardError, cerrBufferAtLoad != buffer, _holdsStream);
    }
    ~ErrorTurn()
    {
        if (_holdsStream)
        {
            ::funlockfile(standardError.stream());
        }
    }
    ErrorTurn(const ErrorTurn&) = delete;
    ErrorTurn& operator=(const ErrorTurn&) = delete;

    explicit operator bool() const noexcept { return _mayWrite; }

private:
    bool _mayWrite = false;
    bool _holdsStream = false;
};

/// Flushes `std::cout` in a turn, when it holds anything.
void flushStandardOutput() noexcept
{
    try
    {
        // Nothing held, nothing to wait for.
        if (coutBufferAtLoad != std::cout.rdbuf() || holdsText(standardOutput))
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
    _mayWrite = takeTurn(standardOutput, coutBufferAtLoad != std::cout.rdbuf(), _holdsStream);
}

StandardOutput::Turn::~Turn()
{
    if (_holdsStream)
    {
        ::funlockfile(standardOutput.stream());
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
    // sentry would flush std::cout again, outside a turn. Where another
    // thread holds the C stream, it writes, and flushes what it holds: a
    // turn would wait for it, for ever where it waits for ever and no stop
    // is under way.
    std::streambuf* const buffer = std::cerr.rdbuf();
    const bool ownBuffer = cerrBufferAtLoad != buffer;
    if (nullptr == buffer || (!ownBuffer && (0 != ::ftrylockfile(stderr))))
    {
        return;
    }
    if (!ownBuffer)
    {
        const bool pending = 0 != __fpending(stderr);
        ::funlockfile(stderr);
        if (!pending)
        {
            return;
        }
    }
    try
    {
        const ErrorTurn turn(buffer);
        if (turn)
        {
            buffer->pubsync();
        }
    }
    catch (...)
    {
        // A buffer of the program's that throws: what it held is lost.
    }
}

bool StandardOutput::givenUp() noexcept
{
    return standardOutput.gaveUp;
}

void StandardOutput::reset() noexcept
{
    standardOutput.gaveUp = false;
    standardError.gaveUp = false;
}

StandardError::Relay::Relay() noexcept
{
    setp(_room, _room + sizeof(_room));
}

void StandardError::Relay::setTarget(std::streambuf* target, bool flushesEach) noexcept
{
    _target = target;
    _flushesEach = flushesEach;
}

bool StandardError::Relay::handOver() noexcept
{
    const std::streamsize size = pptr() - pbase();
    setp(_room, _room + sizeof(_room));
    if (0 == size)
    {
        return true;
    }
    try
    {
        const ErrorTurn turn(_target);
        if (!turn)
        {
            // Given up by a stop: what it could not take is lost, as with
            // a process that a signal ends.
            return true;
        }
        const bool taken = size == _target->sputn(_room, size);
        return (!_flushesEach || 0 == _target->pubsync()) && taken;
    }
    catch (...)
    {
        // A buffer of the program's that throws: a write that failed.
        return false;
    }
}

StandardError::Relay::int_type StandardError::Relay::overflow(int_type c)
{
    if (!handOver())
    {
        return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof()))
    {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int StandardError::Relay::sync()
{
    return handOver() ? 0 : -1;
}

StandardError::StandardError() : std::ostream(nullptr)
{
    // Its numbers never depend on the locale; the buffer of std::cerr,
    // which may be the program's, keeps its own.
    imbue(std::locale::classic());
    // As a write to std::cerr: nothing where it is not good.
    if (!std::cerr.good())
    {
        setstate(std::ios_base::badbit);
        return;
    }
    flushTieOfStandardError();
    std::streambuf* const target = std::cerr.rdbuf();
    _relay.setTarget(target, 0 != (std::cerr.flags() & std::ios_base::unitbuf));
    // Its state is this stream's own from here: bad without a buffer.
    rdbuf(nullptr == target ? nullptr : &_relay);
}

StandardError::~StandardError()
{
    // What the room still holds (a text without its line's end).
    if (nullptr != rdbuf() && !_relay.handOver())
    {
        setstate(std::ios_base::badbit);
    }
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
