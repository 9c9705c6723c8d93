#ifndef QARNO_ALGOS_SIGNALHANDLERGUARD_HPP
#define QARNO_ALGOS_SIGNALHANDLERGUARD_HPP

#include <csignal>

namespace QARNO_4_0_0
{

/// Installs the handlers of a run for its length: `Step::debugSegFault` for
/// SIGSEGV, `Step::userInterrupt` for SIGINT and `Step::terminationSignal`
/// for SIGTERM, SIGHUP and SIGPIPE, each unless the process ignores it (a
/// background job of a shell keeps ignoring SIGINT, a run started under
/// nohup the hangup; Python ignores SIGPIPE and sees failed writes
/// instead). When it dies, also when the run ends by an exception, it puts
/// back the handlers found at construction where its own are still in
/// place: an embedding interpreter keeps its own Ctrl-C handling after the
/// run, and a disposition that the program set during the run (a library
/// that sets up its signals on first use, faulthandler) stays as it set it.
///
/// A termination signal received meanwhile has only been recorded, so that
/// the run could end with its reports; SIGPIPE, a write to a pipe or socket
/// that nobody reads any more (a closed standard output), ends the run the
/// same way. What is still queued
/// for the output is flushed while the run's handlers are there (a closed
/// output only records SIGPIPE again). Once the handlers are back, the
/// temporary files of the blackbox executable are removed and the signal is
/// raised again (to the process when the run's thread blocks it): the
/// process then ends as the sender asked, or the embedding program's own
/// handler runs, or what it set during the run acts; the guard of an inner
/// run leaves that to the outer one.
///
/// The SIGSEGV handler passes the fault on to the handler found at
/// construction (Python's faulthandler prints its traceback).
///
/// While the run's thread is in code of the program (`SignalRecord::evaluating`:
/// a Python objective, a C++ evaluator's own `eval_x` or `eval_block`, see
/// `EvaluationGate`), a second SIGINT, a SIGTERM or a SIGHUP is not held
/// back until that code returns: it goes on to the handler found before the
/// run (Python's, which raises `KeyboardInterrupt` in the objective or runs
/// the program's own handler; a C++ program's own handler), and where that
/// is the default disposition, the run is asked to end from outside the
/// evaluation (`SignalRecord::requestEnd`, which the run's
/// `EndRequestWatcher` takes): its files are written, then the process ends
/// on the signal (`endProcessOn`); where nothing in the process can take
/// that request, the process ends on the signal at once. A first SIGINT is
/// only recorded: the run stops after the call. A process forked during the run gets the
/// dispositions found before the run (`restoreBeforeRun`), and a signal that reaches it before acts
/// on them (`passOnOutsideTheRun`), there too only where the run's handlers are
/// in place.
class SignalHandlerGuard
{
public:
    SignalHandlerGuard();
    ~SignalHandlerGuard();
    SignalHandlerGuard(const SignalHandlerGuard&) = delete;
    SignalHandlerGuard& operator=(const SignalHandlerGuard&) = delete;

    /// Puts back the SIGSEGV handler that the living guard found (the
    /// default one when no guard lives); whether a guard lives. Async-signal-
    /// safe: for the SIGSEGV handler, before it raises the signal again.
    static bool restorePreviousSegFaultHandler();

    /// For the handlers of SIGINT, SIGTERM, SIGHUP and SIGPIPE, before
    /// anything: in a process that is not the run's (forked during the run),
    /// puts back
    /// the dispositions found before the run and raises the signal again,
    /// which then acts as it would without the library; true when so, and
    /// the handler does nothing more. Async-signal-safe.
    static bool passOnOutsideTheRun(int signalValue);
    /// For the handlers of SIGINT, SIGTERM and SIGHUP, once the signal is
    /// recorded: passes it on while an evaluation runs (see the class
    /// comment). Async-signal-safe.
    static void passOnDuringEvaluation(int signalValue);
    /// Puts back the dispositions found by the outermost living guard, for
    /// a forked process or a run abandoned in its evaluation; the guard
    /// itself puts nothing back any more. Async-signal-safe.
    static void restoreBeforeRun();
    /// Ends the process on `signalValue` as its default disposition does,
    /// from a thread that does not handle it; returns only if the signal
    /// does not end the process.
    static void endProcessOn(int signalValue);

private:
    struct sigaction _previousInt;
    struct sigaction _previousSegv;
    struct sigaction _previousTerm;
    struct sigaction _previousHup;
    struct sigaction _previousPipe;
    bool _intInstalled;
    bool _termInstalled;
    bool _hupInstalled;
    bool _pipeInstalled;
    /// The SIGSEGV handler to pass faults on to before this guard.
    struct sigaction _outerSegvChain;
    /// The termination signal recorded before this guard (not its own).
    int _terminationBefore;
};

} // namespace QARNO_4_0_0

#endif
