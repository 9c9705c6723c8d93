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
/// stream that writes where `std::cerr` writes, to its buffer, but tied to
/// nothing, and in turns that give way to a stop, as those of standard
/// output do.
///
/// Each write to `std::cerr` flushes first the stream it is tied to,
/// `std::cout` since the load, and that flush waits for the lock of the C
/// stream `stdout`, which a thread of the program that waits in a write to
/// an output that takes nothing holds for ever (a progress line of eval_x,
/// of a worker thread). This one flushes `std::cout` once, as it is made,
/// in a turn of standard output (`StandardOutput::Turn`). And standard
/// error itself may take nothing (a pipe whose reader stalled, a terminal
/// stopped with Ctrl-S, a thread of the program that waits in its own
/// write there, holding the C stream `stderr`): what the run says there on
/// its way out of a stop (an evaluation not completed, a file not written,
/// the stop itself) would then hold the stop, and its files, for ever. So
/// the text is kept in the stream's own room (512 bytes, on the stack of a
/// program that may have a small one) and handed
/// over to the buffer of `std::cerr` at the end of each line
/// (`std::endl`), when the room is full and when the stream goes, each
/// time in a turn of standard error: as a turn of standard output, it
/// waits in poll(2) until standard error takes the write at once and no
/// other thread holds its C stream, and once a stop is under way no longer
/// than `StandardOutput::STALL_BOUND` (not at all once a stop that ends
/// the run comes during its wait); standard error is then given up, and
/// the library writes nothing more to it until the next run. A pipe that
/// polls writable takes a write of up to `PIPE_BUF` bytes whole.
///
/// `std::cerr` stays as the program set it, its tie too. Its numbers never
/// depend on the locale; it writes nothing where `std::cerr` is not good,
/// flushes the buffer of `std::cerr` after each hand-over where `std::cerr`
/// flushes after each write (`unitbuf`, set at load), and a write that
/// fails makes `std::cerr` bad, as one through it does. Only where the
/// buffer of `std::cerr` is the one it had at load, which writes to the C
/// stream `stderr`, are the writes made in turns; a buffer that the
/// program gave it (a `std::stringstream`'s, that of
/// `sync_with_stdio(false)`) is written as it comes.
class StandardError : public std::ostream
{
public:
    StandardError();
    ~StandardError() override;
    StandardError(const StandardError&) = delete;
    StandardError& operator=(const StandardError&) = delete;

private:
    /// The room of the stream, and its hand-over to the buffer of
    /// `std::cerr` it was made with.
    class Relay : public std::streambuf
    {
    public:
        Relay() noexcept;
        Relay(const Relay&) = delete;
        Relay& operator=(const Relay&) = delete;

        void setTarget(std::streambuf* target, bool flushesEach) noexcept;
        /// Hands what the room holds over; false when the target did not
        /// take it (a write that failed). Nothing is written, and nothing
        /// failed, where a stop gave standard error up.
        bool handOver() noexcept;

    protected:
        int_type overflow(int_type c) override;
        int sync() override;

    private:
        std::streambuf* _target = nullptr;
        bool _flushesEach = false;
        char _room[512];
    };

    Relay _relay;
};

} // namespace QARNO_4_0_0

#endif
