#ifndef QARNO_UTIL_STANDARDOUTPUT_HPP
#define QARNO_UTIL_STANDARDOUTPUT_HPP

#include <chrono>
#include <ostream>

namespace QARNO_4_0_0
{

/// The library's writes to standard output (`std::cout`: the display, the
/// texts of a stop) and its flushes, such that an output that takes nothing
/// (a full pipe whose reader stalled, a terminal stopped with Ctrl-S) never
/// holds a stop: a run that must end writes its files, gives them up and
/// ends as the stop asks, whatever its output does, as a process ends on a
/// signal at its default disposition with what its output did not take.
///
/// Each write is made in a turn (`Turn`), which waits until the output can
/// take it at once: the output ready for a write, no other thread in a
/// write of the C stream (whose lock a thread that waits in a write holds).
/// It waits in poll(2), which a signal wakes, never in write(2), which the
/// run's handlers let go on. Once a stop is under way (a Ctrl-C, a
/// termination signal: `SignalRecord`), a turn waits no longer than
/// `STALL_BOUND`, and not at all once a stop that ends the run comes during
/// its wait (the second Ctrl-C of a user who does not wait): standard
/// output is then given up, and the library writes nothing more to it until
/// the next run (or the run resumed by the hot-restart dialog). `qarno`
/// says at its end that its display is incomplete (`WriteFailures`).
///
/// Only where `std::cout` writes to the C stream `stdout` it had at load; a
/// buffer that the program gave it (a `std::stringstream`'s, that of
/// `sync_with_stdio(false)`) is written as it comes. A write that another
/// process or a thread outside the C stream makes between the look and the
/// write (a simulator that shares the output) may still fill a pipe first.
class StandardOutput
{
public:
    StandardOutput() = delete;

    /// How long a turn waits, once a stop is under way, for an output that
    /// takes nothing: a reader that is alive makes room long before.
    static constexpr std::chrono::milliseconds STALL_BOUND{1000};

    /// The turn of one write of the library to `std::cout` (a line, a few
    /// short lines), for its length: true when the caller writes now
    /// (and flushes, with the C stream held); false when standard output is
    /// given up, and the caller writes nothing.
    class Turn
    {
    public:
        Turn() noexcept;
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

        explicit operator bool() const noexcept { return _mayWrite; }

    private:
        bool _mayWrite = false;
        bool _holdsStream = false;
    };

    /// Flushes `std::cout` in a turn, and the buffer of `std::cerr` unless
    /// another thread writes to it now (it holds the lock of its C stream,
    /// and may wait there for ever), never through `std::cerr.flush()`,
    /// which flushes `std::cout` first outside a turn (`StandardError`): for
    /// a process that ends on a signal.
    static void flush() noexcept;

    /// A stop gave standard output up (see the class comment).
    static bool givenUp() noexcept;
    /// Standard output taken up again, as at load: a run starts, or goes on.
    static void reset() noexcept;
};

/// A write of the library to standard error, in place of a write to
/// `std::cerr` (`StandardError() << "Warning: ..." << std::endl;`): a
/// stream over the buffer of `std::cerr`, which writes where it writes, but
/// tied to nothing. Each write to `std::cerr` flushes first the stream it
/// is tied to, `std::cout` since the load, and that flush waits for the
/// lock of the C stream `stdout`, which a thread of the program that waits
/// in a write to an output that takes nothing holds for ever (a progress
/// line of eval_x, of a worker thread): a warning of the run, said on the
/// way out of a stop, would then hold the stop for ever. This one flushes
/// `std::cout` once, as it is made, in a turn (`StandardOutput::Turn`),
/// which gives way to a stop; `std::cerr` stays as the program set it, its
/// tie too. Its numbers never depend on the locale; it writes nothing where
/// `std::cerr` is not good, flushes after each write where `std::cerr`
/// does (`unitbuf`, set at load), and a write that fails makes `std::cerr`
/// bad, as one through it does.
class StandardError : public std::ostream
{
public:
    StandardError();
    ~StandardError() override;
    StandardError(const StandardError&) = delete;
    StandardError& operator=(const StandardError&) = delete;
};

} // namespace QARNO_4_0_0

#endif
