#ifndef QARNO_UTIL_STOPSIGNALS_HPP
#define QARNO_UTIL_STOPSIGNALS_HPP

#include <array>
#include <atomic>
#include <csignal>

namespace QARNO_4_0_0
{

/// The signals that stop a run: the one place that says which they are.
///
/// Every run stops on SIGINT (a Ctrl-C: after the evaluation under way, at
/// once on the second), SIGTERM and SIGHUP (the end of a job or of a session:
/// at once, with its files, and then the process ends on the signal), in
/// front of the program's own handler of them.
///
/// A run also stops, as on SIGTERM, on the signals that batch systems send a
/// job before they end or suspend it, on its CPU-time limit and on the
/// timers that end a program that does not handle them: SIGUSR1, SIGUSR2
/// (SGE's -notify, Slurm's --signal), SIGXCPU, SIGALRM (a watchdog's
/// `alarm`, a `kill -ALRM`), SIGPROF and SIGVTALRM (a limit kept by a timer
/// of CPU time), but only where their disposition as the run starts is the
/// default one, which would end the process at once, without the run's
/// files and with its lock files left. A program that set its own
/// disposition of one (a handler, or ignored) keeps it: the signal may mean
/// anything to it, and the run neither stands in front of it nor counts it.
/// Those that the run took so are the ones it stops on, as things stand
/// (`takenByTheRun`): `qarno`, which sets none, stops on each that it was
/// not started ignoring.
///
/// Who asks: the run's handlers, which take these signals and SIGPIPE
/// (`SignalHandlerGuard`); their count of the stop signals that reached the
/// run (`SignalRecord::stopSignals`); a call of the program's code that
/// failed while one came (`ProgramCall::endedByStop`); a blackbox
/// executable that died of one just before the run's own stop came
/// (`BlackboxProcess::waitForStopAfter`); `qarno`, which takes them whatever
/// signal mask it was started with.
class StopSignals
{
public:
    StopSignals() = delete;

    /// The stop signals of every run.
    static constexpr std::array<int, 3> OF_EVERY_RUN = {SIGINT, SIGTERM, SIGHUP};
    /// Those that stop a run where their disposition as it starts is the
    /// default one (`takenByTheRun`).
    static constexpr std::array<int, 6> AT_THE_DEFAULT = {SIGUSR1, SIGUSR2, SIGXCPU,
                                                          SIGALRM, SIGPROF, SIGVTALRM};

    /// For the handlers of the outermost run (`SignalHandlerGuard`): from
    /// now on `signalValue`, of AT_THE_DEFAULT, stops the runs of this
    /// process (its disposition as the run started was the default one, in
    /// whose place the run's handler stands), or no longer (the run is
    /// over). Async-signal-safe.
    static void takenByTheRun(int signalValue, bool taken) noexcept;

    /// Whether `signalValue` stops the runs of this process, as things
    /// stand. Async-signal-safe.
    static bool stops(int signalValue) noexcept;
    /// Whether `signalValue` stops every run, whatever the program's
    /// disposition of it (OF_EVERY_RUN). Async-signal-safe.
    static bool stopsEveryRun(int signalValue) noexcept;
    /// The signals that stop the runs of this process, as things stand.
    static sigset_t set() noexcept;
    /// Every signal that may stop a run: OF_EVERY_RUN and AT_THE_DEFAULT.
    static sigset_t mayStop() noexcept;

    /// The mark of the run's handlers: a signal that they block while they
    /// run (in their `sa_mask`), which the system adds to those that the
    /// thread it hands a signal to blocks from the moment it sets that
    /// thread up to run the handler until the handler returns. 32, which
    /// glibc keeps for itself (thread cancellation): `sigaddset` refuses it,
    /// and `sigfillset`, `sigprocmask` and `pthread_sigmask` never block it,
    /// so that no thread of the program blocks it for its own reasons. A
    /// thread that blocks it and a stop signal runs a handler of the run
    /// that was handed that signal (`ProgramCall::stopReachedFailedCall`
    /// reads it); a cancellation of that thread waits until the handler
    /// returns.
    static constexpr int HANDLER_MARK = 32;
    /// The other signal that glibc keeps for itself (set-user-ID calls of a
    /// process of many threads), never in the handlers' `sa_mask`: the C
    /// library blocks it beside HANDLER_MARK only where it blocks every
    /// signal for a moment (as it starts a thread), which is no handler of
    /// the run.
    static constexpr int LIBRARY_OWN = 33;
    /// Adds HANDLER_MARK to `mask`, in its bits as the system reads them.
    /// Async-signal-safe.
    static void addHandlerMark(sigset_t& mask) noexcept;
    /// Under ThreadSanitizer, which calls the handlers under a mask of its
    /// own, set through `pthread_sigmask`, without the mark: blocks
    /// HANDLER_MARK in the calling thread, a handler of the run, by the
    /// system call itself, which the C library's calls would not, and lets
    /// LIBRARY_OWN through, which that mask blocks. The mask
    /// from before the handler, put back as it returns, unblocks it.
    /// Nothing otherwise: the system marks the thread. Async-signal-safe.
    static void markThisThreadUnderThreadSanitizer() noexcept;

private:
    /// A bit per signal of AT_THE_DEFAULT that the run took.
    static std::atomic<unsigned> _taken;
    static_assert(std::atomic<unsigned>::is_always_lock_free, "read in signal handlers");
};

} // namespace QARNO_4_0_0

#endif
