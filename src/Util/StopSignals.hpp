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
/// at once, with its files, and then the process ends on the signal). The
/// runs of `qarno` also stop, as on SIGTERM, on the signals that batch
/// systems send a job before they end or suspend it and on its CPU-time
/// limit: SIGUSR1, SIGUSR2 (SGE's -notify, Slurm's --signal) and SIGXCPU,
/// whose default disposition would end the process at once, without the
/// run's files and with its lock files left. A program that runs the
/// library keeps those three for itself: they may mean anything to it.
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
    /// Those of the runs of a batch job, which its front end adds
    /// (`WithBatchJobs`).
    static constexpr std::array<int, 3> OF_BATCH_JOBS = {SIGUSR1, SIGUSR2, SIGXCPU};

    /// For its life (that of `qarno`'s command line, made before its run
    /// starts), the runs of this process stop on OF_BATCH_JOBS too.
    class WithBatchJobs
    {
    public:
        WithBatchJobs() { ++_batchJobs; }
        ~WithBatchJobs() { --_batchJobs; }
        WithBatchJobs(const WithBatchJobs&) = delete;
        WithBatchJobs& operator=(const WithBatchJobs&) = delete;
    };

    /// Whether `signalValue` stops the runs of this process, as things
    /// stand. Async-signal-safe.
    static bool stops(int signalValue) noexcept;
    /// The signals that stop the runs of this process, as things stand.
    static sigset_t set() noexcept;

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
    static std::atomic<int> _batchJobs;
    static_assert(std::atomic<int>::is_always_lock_free, "read in signal handlers");
};

} // namespace QARNO_4_0_0

#endif
