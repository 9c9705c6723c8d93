#ifndef QARNO_UTIL_STANDARDOUTPUT_HPP
#define QARNO_UTIL_STANDARDOUTPUT_HPP

#include <chrono>
#include <memory>
#include <ostream>
#include <sstream>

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
/// write of the C stream (whose lock a thread that waits in a write holds),
/// and what the stream held written first. It waits in poll(2), which a
/// signal wakes, never in write(2), which the run's handlers let go on.
/// Without a stop a turn waits as long as the output takes nothing. Once a
/// stop is under way (a Ctrl-C, a termination signal: `SignalRecord`) the
/// waits of both outputs, in every thread, share one bound, `STALL_BOUND`,
/// for the whole stop; once it is used up, an output that does not take a
/// write at once is given up, and the library writes nothing more to it
/// until the next run (or the run resumed by the hot-restart dialog).
/// `qarno` says at its end that its display is incomplete
/// (`WriteFailures`). Two rules keep the run's files ahead of any wait:
/// - while a stop that ends the run (a termination signal, the run's one
///   stop so far) finds the run holding its files, nothing waits: what an
///   output does not take at once is kept, in order, and written once the
///   run gave its files up (`filesGivenUp`), or as the process ends
///   (`flush`), in turns that wait within that bound;
/// - a second stop (a second Ctrl-C, a SIGTERM after a Ctrl-C) ends every
///   wait at once, and from then on nothing waits: an output that does not
///   take a write at once is given up.
/// What is written in a turn of an output that takes it is written as it
/// would be without a stop: a line of the display in one write.
///
/// Where `std::cout` writes to the C stream `stdout` it had at load, and
/// where the program gave it a buffer of the C++ library's own on the same
/// descriptor (that of `sync_with_stdio(false)`), whose text not yet
/// written a turn writes first while the output takes it whole; another
/// buffer that the program gave it (a `std::stringstream`'s) is written as
/// it comes. A write that another process or a thread outside the C stream
/// makes between the look and the write (a simulator that shares the
/// output) may still fill a pipe first.
class StandardOutput
{
public:
    StandardOutput() = delete;

    /// How long the turns of a stop wait in all, whatever the outputs and
    /// threads, for outputs that take nothing: a reader that is alive
    /// makes room long before. Half the second that a job's end leaves
    /// between SIGTERM and SIGKILL (`timeout -k 1`), so that the process
    /// still ends as the signal asks, with its status.
    static constexpr std::chrono::milliseconds STALL_BOUND{500};

    /// The turn of one write of the library to `std::cout` (a line, a few
    /// short lines), for its length: true when the caller writes now, to
    /// `out()` (`std::cout`, flushed with the C stream held; or the text
    /// kept until the run gives its files up); false when standard output
    /// is given up, and the caller writes nothing.
    class Turn
    {
    public:
        Turn() noexcept;
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

        explicit operator bool() const noexcept { return nullptr != _out; }
        std::ostream& out() const noexcept { return *_out; }

    private:
        std::ostream* _out = nullptr;
        bool _holdsStream = false;
        std::unique_ptr<std::ostringstream> _kept;
    };

    /// What a stop kept for either output, then `std::cout` in a turn, and
    /// the buffer of `std::cerr` unless another thread writes to it now (it
    /// holds the lock of its C stream, and may wait there for ever), never
    /// through `std::cerr.flush()`, which flushes `std::cout` first outside
    /// a turn (`StandardError`): for a process that ends on a signal.
    static void flush() noexcept;

    /// A stop gave standard output up (see the class comment).
    static bool givenUp() noexcept;
    /// Standard output and error taken up again, as at load, with the
    /// whole bound for a next stop: a run starts, or goes on.
    static void reset() noexcept;
    /// The run holds its files from now on (its start): a stop that ends
    /// it waits for no output until `filesGivenUp`.
    static void runHoldsFiles() noexcept;
    /// The run wrote its files and gave them up: what its stop kept for
    /// the outputs is written now, within the bound.
    static void filesGivenUp() noexcept;

    /// For tests alone: `watch` is called in the thread of each turn that
    /// starts to wait for an output once a stop is under way, with its
    /// descriptor and the stops of the run that the turn saw; none by
    /// default, or with nullptr.
    static void watchForTests(void (*watch)(int descriptor, int stops));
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
/// time in a turn of standard error, which waits, keeps the text for later
/// or gives standard error up as a turn of standard output does, with the
/// same one bound for the waits of a stop (`StandardOutput`). A pipe that
/// polls writable takes a write of up to `PIPE_BUF` bytes whole: a line
/// handed over is one write.
///
/// `std::cerr` stays as the program set it, its tie too. Its numbers never
/// depend on the locale; it writes nothing where `std::cerr` is not good,
/// flushes the buffer of `std::cerr` after each hand-over where `std::cerr`
/// flushes after each write (`unitbuf`, set at load), and a write that
/// fails makes `std::cerr` bad, as one through it does. The writes are
/// made in turns where the buffer of `std::cerr` is the one it had at
/// load, which writes to the C stream `stderr`, or one of the C++
/// library's own on the same descriptor (that of `sync_with_stdio(false)`);
/// another buffer that the program gave it (a `std::stringstream`'s) is
/// written as it comes.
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
