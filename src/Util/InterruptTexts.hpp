#ifndef QARNO_UTIL_INTERRUPTTEXTS_HPP
#define QARNO_UTIL_INTERRUPTTEXTS_HPP

#include <csignal>

namespace QARNO_4_0_0
{

/// The texts of a first Ctrl-C, "QARNO caught User interruption." and
/// "Please wait...", said once for each first interrupt of the signal
/// record (`SignalRecord`), on standard output, flushed, at every display
/// degree. They are said as the Ctrl-C comes, also while the run waits for
/// an evaluation that may last minutes or never return (a simulator that
/// outlives the Ctrl-C, a process pool whose workers died of it): a user who
/// sees nothing presses Ctrl-C again, and loses the call under way. The
/// run's thread says them in its wait for a blackbox executable; while it
/// is in the program's code (a Python objective, a C++ evaluator's own
/// `eval_x` or `eval_block`), the run's other thread (`EndRequestWatcher`)
/// does, which the SIGINT handler asks for it (`SignalRecord::requestInterruptTexts`);
/// otherwise the run's thread says them as it acts on the record
/// (`Step::handlePendingInterrupts`). Whichever claims an interrupt first
/// says its texts; the other says nothing of it. Said in a turn of standard
/// output (`StandardOutput`): an output that takes nothing gets none of
/// them, and neither thread waits for it longer than a stop allows.
class InterruptTexts
{
public:
    InterruptTexts() = delete;

    /// Says the texts of the first interrupt since the run started or
    /// resumed, where the record holds that one alone and nobody claimed it
    /// yet; whether it said them. In the run's thread.
    static bool sayFirstAtOnce();
    /// `sayFirstAtOnce` from the run's other thread: only while the run's
    /// thread is in the program's code (`SignalRecord::evaluating`), which
    /// waits as it comes back (`awaitOtherThread`), and only to the
    /// standard output that `std::cout` had at load. The run's thread writes
    /// to `std::cout` once it is back, and a program may have given it a
    /// buffer of its own (a `std::stringstream`'s, or that of
    /// `sync_with_stdio(false)`), which two threads may not write at once:
    /// those texts are then said by the run's thread, after the call.
    static bool sayFirstFromOtherThread();
    /// In the run's thread, as it comes back from the program's code (once
    /// `SignalRecord::evaluating` is false): waits until texts that the
    /// other thread is saying are written; after it, that thread says none.
    static void awaitOtherThread() noexcept;
    /// For the run's thread as it acts on `interrupt` (its number in the
    /// record), a first one: true when the caller is to say the texts
    /// (`say`); false when they were said at once, and are written by now
    /// (waited for, so that what the run says next comes after them).
    static bool claimForRun(std::sig_atomic_t interrupt);
    /// The texts; a stream set to throw on failure throws.
    static void say();
    /// Nothing claimed, as at load.
    static void reset();
};

} // namespace QARNO_4_0_0

#endif
