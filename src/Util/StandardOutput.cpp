#include "Util/StandardOutput.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>

#include <limits.h>
#include <poll.h>
#include <stdio_ext.h>
#include <time.h>
#include <unistd.h>

#if defined(__GLIBCXX__)
#include <ext/stdio_filebuf.h>
#endif

#include "Util/OutlivesExit.hpp"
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
    /// A stop kept lines for it that are not written yet: the next ones
    /// are kept after them.
    std::atomic<bool> keeps{false};

    /// The C stream, as the program has it now.
    FILE* stream() const noexcept { return error ? stderr : stdout; }
    int descriptor() const noexcept { return error ? STDERR_FILENO : STDOUT_FILENO; }
    std::streambuf* bufferAtLoad() const noexcept
    {
        return error ? cerrBufferAtLoad : coutBufferAtLoad;
    }
    /// The buffer of the C++ stream, as the program has it now.
    std::streambuf* buffer() const noexcept
    {
        return error ? std::cerr.rdbuf() : std::cout.rdbuf();
    }
};

Output standardOutput{false};
Output standardError{true};

/// The waits of the stop under way, for both outputs and every thread.
struct StopWaits
{
    /// The stop signals counted (`SignalRecord::stopSignals`) before the
    /// run started or went on.
    std::atomic<std::sig_atomic_t> before{0};
    /// What the waits took of `StandardOutput::STALL_BOUND`, in
    /// nanoseconds.
    std::atomic<long long> waited{0};
    /// The run holds its files (`StandardOutput::runHoldsFiles`).
    std::atomic<bool> filesHeld{false};
};
StopWaits stopWaits;

/// A line that a stop kept for an output (`StandardOutput`).
struct KeptLine
{
    Output* output;
    std::string text;
};
/// The lines kept, in the order they came. A thread of the run's may write
/// them while the process exits.
std::mutex keptLock;
OutlivesExit<std::deque<KeptLine>> keptLines;

/// Set by tests alone (`StandardOutput::watchForTests`).
std::atomic<void (*)(int, int)> waitsWatched{nullptr};

/// The longest wait in one look without a stop, so that a stop that
/// reaches another thread is seen soon (one that reaches this thread ends
/// the wait at once); and during a stop, so that a second one ends a wait
/// that another thread is in at once.
constexpr int LOOK_AGAIN_MS = 100;
constexpr int LOOK_AGAIN_DURING_STOP_MS = 10;

/// What a turn sees of the stop under way, in one look: what it does and
/// what it says of its wait (`StandardOutput::watchForTests`) agree.
struct StopLook
{
    bool underWay = false;
    /// The stops of the run while one is under way: the stop signals since
    /// it started or went on, one at least (a SIGPIPE is no stop signal).
    std::sig_atomic_t stops = 0;
    /// The run's one stop so far ends it, while it holds its files: no turn
    /// waits, and what an output does not take at once is kept.
    bool keeps = false;
};

StopLook lookAtStop() noexcept
{
    StopLook look;
    const std::sig_atomic_t signals = SignalRecord::stopSignals() - stopWaits.before;
    look.underWay = SignalRecord::interruptPending() || SignalRecord::endsRun();
    if (look.underWay)
    {
        look.stops = std::max<std::sig_atomic_t>(1, signals);
        look.keeps = stopWaits.filesHeld && SignalRecord::endsRun() && 1 == look.stops;
    }
    return look;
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

/// What a buffer holds that no write took yet, read through the access
/// that a class of buffers has to the members of their base.
struct BufferLook : std::streambuf
{
    static std::ptrdiff_t unwritten(std::streambuf& buffer) noexcept
    {
        char* (std::streambuf::*const base)() const = &BufferLook::pbase;
        char* (std::streambuf::*const put)() const = &BufferLook::pptr;
        return (buffer.*put)() - (buffer.*base)();
    }
};

/// How the library's writes to an output reach it, by the buffer of its
/// C++ stream.
enum class Path
{
    /// The buffer at load: through the C stream, whose lock and buffer a
    /// turn looks at.
    C_STREAM,
    /// A buffer of the C++ library's own on the output's descriptor (that
    /// of `sync_with_stdio(false)`): no lock, its text not yet written
    /// looked at.
    DESCRIPTOR,
    /// Another buffer of the program's: written as it comes.
    AS_IT_COMES
};

Path pathOf(const Output& output, std::streambuf* buffer) noexcept
{
    if (nullptr == buffer)
    {
        return Path::AS_IT_COMES;
    }
    if (output.bufferAtLoad() == buffer)
    {
        return Path::C_STREAM;
    }
#if defined(__GLIBCXX__)
    auto* const file = dynamic_cast<__gnu_cxx::stdio_filebuf<char>*>(buffer);
    if (nullptr != file && output.descriptor() == file->fd())
    {
        return Path::DESCRIPTOR;
    }
#endif
    return Path::AS_IT_COMES;
}

/// Whether the output takes the caller's write at once, what its stream
/// holds written first, in one write that the output takes, so that the
/// caller's own is short: then with the C stream held (`holdsStream`).
/// `busy` where another thread holds the C stream: it writes, and may be
/// done at once.
bool readyNow(Output& output, Path path, std::streambuf& buffer, bool& holdsStream,
              bool& busy) noexcept
{
    if (Path::DESCRIPTOR == path)
    {
        try
        {
            const std::ptrdiff_t unwritten = BufferLook::unwritten(buffer);
            if (!takesAWrite(output, 0) || unwritten > PIPE_BUF)
            {
                return false;
            }
            // What the output takes whole once it is ready: a write that
            // fails there (its reader gone) fails the caller's too, at once,
            // as without a stop.
            return 0 == unwritten || 0 != buffer.pubsync() || takesAWrite(output, 0);
        }
        catch (...)
        {
            // A buffer that throws: the caller's write fails as it would.
            return true;
        }
    }
    FILE* const stream = output.stream();
    if (0 != ::ftrylockfile(stream))
    {
        busy = true;
        return false;
    }
    if (takesAWrite(output, 0) &&
        (0 == __fpending(stream) || (0 == std::fflush(stream) && takesAWrite(output, 0)) ||
         0 != std::ferror(stream)))
    {
        holdsStream = true;
        return true;
    }
    ::funlockfile(stream);
    return false;
}

/// What a turn does with the caller's text.
enum class Decision
{
    /// Written now.
    WRITE,
    /// Kept until the run gives its files up (`StopLook::keeps`).
    KEEP,
    /// Not written: the output is given up.
    LOST
};

/// The wait of a turn of `output` (see `StandardOutput::Turn`), for a write
/// to its buffer `buffer`: WRITE with the C stream held by this thread
/// (`holdsStream`), or to a buffer written as it comes; KEEP only where
/// `mayKeep`.
Decision takeTurn(Output& output, std::streambuf* buffer, bool mayKeep, bool& holdsStream) noexcept
{
    holdsStream = false;
    if (output.gaveUp)
    {
        return Decision::LOST;
    }
    const Path path = pathOf(output, buffer);
    if (Path::AS_IT_COMES == path)
    {
        return Decision::WRITE;
    }
    if (Path::DESCRIPTOR == path && BufferLook::unwritten(*buffer) > PIPE_BUF &&
        !lookAtStop().underWay)
    {
        // More than the output may take whole: written as the program's
        // own next write would write it.
        return Decision::WRITE;
    }
    const long long bound = std::chrono::nanoseconds(StandardOutput::STALL_BOUND).count();
    bool watched = false;
    for (;;)
    {
        // The whole look counts against the bound, not only the wait in
        // poll(2).
        const auto start = std::chrono::steady_clock::now();
        const StopLook stop = lookAtStop();
        const bool keeps = mayKeep && stop.keeps;
        bool busy = false;
        // Once a line of this output is kept, the next ones are too, in
        // order.
        if (!(keeps && output.keeps) && readyNow(output, path, *buffer, holdsStream, busy))
        {
            return Decision::WRITE;
        }
        if (keeps)
        {
            return Decision::KEEP;
        }
        int waitMs = LOOK_AGAIN_MS;
        if (stop.underWay)
        {
            const long long left = bound - stopWaits.waited;
            if (stop.stops > 1 || left <= 0)
            {
                output.gaveUp = true;
                return Decision::LOST;
            }
            if (!watched)
            {
                watched = true;
                if (const auto watch = waitsWatched.load())
                {
                    watch(output.descriptor(), static_cast<int>(stop.stops));
                }
            }
            waitMs = static_cast<int>(
                std::min<long long>(LOOK_AGAIN_DURING_STOP_MS, (left + 999999) / 1000000));
        }
        if (busy)
        {
            sleepFor(1);
        }
        else
        {
            takesAWrite(output, waitMs);
        }
        if (stop.underWay)
        {
            stopWaits.waited +=
                std::chrono::nanoseconds(std::chrono::steady_clock::now() - start).count();
        }
    }
}

/// Keeps `text` for `output`, a line at a time, after what was kept
/// before.
void keep(Output& output, const std::string& text) noexcept
{
    if (text.empty())
    {
        return;
    }
    try
    {
        const std::lock_guard<std::mutex> lock(keptLock);
        for (size_t at = 0; at < text.size();)
        {
            const size_t end = text.find('\n', at);
            const size_t next = (std::string::npos == end) ? text.size() : end + 1;
            keptLines->push_back({&output, text.substr(at, next - at)});
            at = next;
        }
        output.keeps = true;
    }
    catch (...)
    {
        // No memory for it: lost, as with a process that a signal ends.
    }
}

/// Marks a write of the library to `output` that failed on its C++
/// stream, as one through it does.
void markFailed(const Output& output) noexcept
{
    std::ostream& stream = output.error ? std::cerr : std::cout;
    try
    {
        stream.setstate(std::ios_base::badbit);
    }
    catch (...)
    {
        // A stream set to throw on failure: nothing may leave here.
    }
}

/// Writes what a stop kept, in the order it came, each line in a turn of
/// its output, as the display writes its lines: within the bound of the
/// stop, and only what an output takes at once after a second stop.
void writeKept() noexcept
{
    if (!standardOutput.keeps && !standardError.keeps)
    {
        return;
    }
    for (;;)
    {
        KeptLine line{nullptr, std::string()};
        {
            const std::lock_guard<std::mutex> lock(keptLock);
            if (keptLines->empty())
            {
                standardOutput.keeps = false;
                standardError.keeps = false;
                return;
            }
            line = std::move(keptLines->front());
            keptLines->pop_front();
        }
        Output& output = *line.output;
        std::streambuf* const buffer = output.buffer();
        bool holdsStream = false;
        if (Decision::WRITE == takeTurn(output, buffer, false, holdsStream) && nullptr != buffer)
        {
            try
            {
                const auto size = static_cast<std::streamsize>(line.text.size());
                if (size != buffer->sputn(line.text.data(), size) || 0 != buffer->pubsync())
                {
                    markFailed(output);
                }
            }
            catch (...)
            {
                markFailed(output);
            }
        }
        if (holdsStream)
        {
            ::funlockfile(output.stream());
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
/// the writes to the buffer `buffer` of `std::cerr`, which the caller keeps
/// itself where the turn says so (`keeps`).
class ErrorTurn
{
public:
    explicit ErrorTurn(std::streambuf* buffer, bool mayKeep) noexcept
        : _decision(takeTurn(standardError, buffer, mayKeep, _holdsStream))
    {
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

    explicit operator bool() const noexcept { return Decision::WRITE == _decision; }
    bool keeps() const noexcept { return Decision::KEEP == _decision; }

private:
    bool _holdsStream = false;
    const Decision _decision;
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
                turn.out().flush();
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
    switch (takeTurn(standardOutput, std::cout.rdbuf(), true, _holdsStream))
    {
    case Decision::WRITE:
        _out = &std::cout;
        break;
    case Decision::KEEP:
        try
        {
            _kept = std::make_unique<std::ostringstream>();
            _kept->imbue(std::locale::classic());
            _out = _kept.get();
        }
        catch (...)
        {
            // No memory for it: lost, as with a process that a signal ends.
        }
        break;
    case Decision::LOST:
        break;
    }
}

StandardOutput::Turn::~Turn()
{
    if (_holdsStream)
    {
        ::funlockfile(standardOutput.stream());
    }
    if (nullptr != _kept)
    {
        try
        {
            keep(standardOutput, _kept->str());
        }
        catch (...)
        {
            // As above.
        }
    }
}

void StandardOutput::flush() noexcept
{
    writeKept();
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
        // The process ends: nothing is kept for later.
        const ErrorTurn turn(buffer, false);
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
    stopWaits.before = SignalRecord::stopSignals();
    stopWaits.waited = 0;
    const std::lock_guard<std::mutex> lock(keptLock);
    keptLines->clear();
    standardOutput.keeps = false;
    standardError.keeps = false;
}

void StandardOutput::runHoldsFiles() noexcept
{
    stopWaits.filesHeld = true;
}

void StandardOutput::filesGivenUp() noexcept
{
    stopWaits.filesHeld = false;
    writeKept();
}

void StandardOutput::watchForTests(void (*watch)(int descriptor, int stops))
{
    waitsWatched = watch;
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
        const ErrorTurn turn(_target, true);
        if (turn.keeps())
        {
            // Written once the run gave its files up.
            keep(standardError, std::string(_room, static_cast<size_t>(size)));
            return true;
        }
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
