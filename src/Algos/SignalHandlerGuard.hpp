#ifndef QARNO_ALGOS_SIGNALHANDLERGUARD_HPP
#define QARNO_ALGOS_SIGNALHANDLERGUARD_HPP

#include <array>
#include <csignal>

#include "Util/StopSignals.hpp"

namespace QARNO_4_0_0
{

/// Installs the handlers of a run for its length: `Step::debugSegFault` for
/// SIGSEGV, `Step::userInterrupt` for SIGINT and `Step::terminationSignal`
/// for SIGTERM, SIGHUP, SIGPIPE, each unless the process ignores it (a
/// background job of a shell keeps ignoring SIGINT, a run started under
/// nohup the hangup; Python ignores SIGPIPE and sees failed writes
/// instead), and for the signals of batch jobs and timers (SIGUSR1, SIGUSR2,
/// SIGXCPU, SIGALRM, SIGPROF, SIGVTALRM: `StopSignals::AT_THE_DEFAULT`) only
/// where the outermost run finds them at their default disposition, which
/// would end the process without the run's files: a handler of the
/// program's own, or an ignored one, stays in place, the run never in front
/// of it. Those it takes so stop the run as SIGTERM does, and are the stop
/// signals of the run as things stand (`StopSignals::takenByTheRun`). When
/// it dies, also when the run ends by an exception, it puts back the
/// handlers found at construction where its own are still in place: an
/// embedding interpreter keeps its own Ctrl-C handling after the run, and a
/// disposition that the program set during the run (a library that sets up
/// its signals on first use, faulthandler) stays as it set it.
///
/// A termination signal received meanwhile has only been recorded, so that
/// the run could end with its reports; SIGPIPE, a write to a pipe or socket
/// that nobody reads any more (a closed standard output), ends the run the
/// same way. What is still queued
/// for the output is flushed while the run's handlers are there (a closed
/// output only records SIGPIPE again). Once the handlers are back, the
/// temporary files of the blackbox executable are removed and each such
/// signal goes on, once, in the order they came (the run stopped on the
/// first): raised again (to the process when the run's thread blocks it),
/// so that the process ends as the sender asked, or the embedding program's
/// own handler runs, or what it set during the run acts (a handler
/// installed with SA_RESETHAND takes the first, the default disposition the
/// next); the guard of an inner run leaves that to the outer one. A signal
/// that reached the run's handler through a handler that the program
/// installed during the run and that calls the handler it found (the kernel
/// gave the signal to that one first) is not raised to it again: it acts
/// as the disposition found before the run.
///
/// A SIGINT that the run took itself and passed on to none (the first
/// Ctrl-C during an evaluation, which it only records; every one between
/// evaluations) is owed so too, in the same order, to a program that
/// handles SIGINT itself: where the disposition found before the run, or
/// the one in place at its end, is a handler of the program's own (not the
/// default one, not ignored, not the run's). Without the library that
/// handler would have run for each Ctrl-C (a "press twice to quit" handler
/// counts them). Each is raised again as a termination signal is: a handler
/// installed with SA_RESETHAND takes the first, the default disposition the
/// next, which ends the process. At the default disposition a Ctrl-C is the
/// run's alone, which stops it and goes no further, and so is one that the
/// hot restart answered (`SignalRecord::takenByHotRestart`). The program's
/// own layer of handlers may take them instead (`leaveInterruptsToProgram`).
///
/// The SIGSEGV handler passes the fault on to the handler found at
/// construction (Python's faulthandler prints its traceback), with the
/// signal's own information.
///
/// While the run's thread is in code of the program (`SignalRecord::evaluating`:
/// a Python objective, a C++ evaluator's own `eval_x` or `eval_block`, see
/// `EvaluationGate`), a second SIGINT, a SIGTERM or a SIGHUP (or a signal of
/// batch jobs or timers that the run took) is not held back until that code
/// returns: it goes on to the handler found before the run (Python's, which
/// raises `KeyboardInterrupt` in the objective or runs
/// the program's own handler; a C++ program's own handler), and where that
/// is the default disposition, the run is asked to end from outside the
/// evaluation (`SignalRecord::requestEnd`, which the run's
/// `EndRequestWatcher` takes): its files are written, then the process ends
/// on the signal (`endProcessOn`); where nothing in the process can take
/// that request, the process ends on the signal at once. A handler of the
/// program that ends the process itself, raising the signal again once it
/// put the default disposition back (the C library's idiom, held back
/// until the run's handler returns) or calling exit, gets what the default
/// disposition gets: the run's files written first. A first SIGINT is
/// only recorded: the run stops after the call. A process forked during the run gets the
/// dispositions found before the run (`restoreBeforeRun`), and a signal that reaches it before acts
/// on them (`passOnWhereNotTheRuns`), there too only where the run's handlers are
/// in place. Which process is the run's, the claim of the run says
/// (`RunClaim`), which the thread that makes the guards holds meanwhile.
///
/// A signal that reaches the process during the run interrupts no system
/// call (with EINTR) that the disposition found before the run would not
/// have interrupted: the run's handlers let an interrupted call go on
/// (SA_RESTART) where that disposition is the default one or where they
/// only record the signal (a first SIGINT, of which the program is never
/// told), and otherwise as the handler's own SA_RESTART says. A console
/// program's read of its input in another thread, an `eval_x` that reads a
/// pipe while the program's own handler takes a SIGTERM, go on as without
/// the library; a Python objective or main thread that waits is woken to
/// run Python's handler, as without the library.
///
/// A handler that the run's handler hands a signal to gets it as the
/// kernel gives it: with the signal's information and the context of the
/// code it interrupted, under the mask and the flags it was installed with
/// (its `sa_mask`, the signal itself blocked but with SA_NODEFER, and with
/// SA_RESETHAND the default disposition in its place from then on, also
/// after the run). The run's handler reached where it is not the run's (in
/// a process forked during the run, after the run, from a handler that the
/// program installed during a run and that calls the handler it found, as
/// faulthandler's `chain` does) acts as the disposition it stands for, and
/// re-entered from the disposition it hands the signal to, as the one
/// beneath it; never as itself again, and never swallowing the signal.
///
/// The program may put back, during the run, the disposition found before
/// it (Python code that puts back what `signal.signal` returned, which never
/// shows the run's handler; a C++ program that sets the default disposition
/// found before the run): after each call of the program's code, wherever
/// the disposition is again the one found before the run, the run's handler
/// is in place again (`reinstateWherePutBack`; after a put-back in a quick
/// call that follows calls that put nothing back, within 100 microseconds
/// of calls). A different disposition that the program sets stays as it
/// set it.
class SignalHandlerGuard
{
public:
    /// The signals whose dispositions the run's handlers stand in for, put
    /// back and take back (SIGSEGV apart, which is only passed on): the one
    /// list of them, which the program's own layer of handlers (Python's)
    /// keeps its record of too. The stop signals (`StopSignals`) and SIGPIPE;
    /// those of batch jobs and timers only where the run found them at their
    /// default disposition.
    static constexpr std::array<int, 10> RUN_SIGNALS = {
        SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGUSR1, SIGUSR2, SIGXCPU, SIGALRM, SIGPROF, SIGVTALRM};

    SignalHandlerGuard();
    ~SignalHandlerGuard();
    SignalHandlerGuard(const SignalHandlerGuard&) = delete;
    SignalHandlerGuard& operator=(const SignalHandlerGuard&) = delete;

    /// Puts back the SIGSEGV handler that the living guard found (the
    /// default one when no guard lives); whether a guard lives. Async-signal-
    /// safe: for the SIGSEGV handler, before it raises the signal again.
    static bool restorePreviousSegFaultHandler();

    /// For the handlers of the run's signals (`RUN_SIGNALS`), before
    /// anything, with what the kernel gave them: where the handler is not
    /// the run's, the signal acts as it would without the library, and the
    /// handler does nothing more (true). In a process that is not the run's
    /// (forked during the run), the dispositions found before the run are
    /// put back and the signal goes on to them; where no run is under way
    /// (after the run, reached from a handler that the program installed
    /// during a run and that calls the handler it found), or re-entered from
    /// the disposition it hands the signal to, it acts as the disposition
    /// beneath the run's handler: the one found before the first run of the
    /// chain (see the class comment). Async-signal-safe.
    static bool passOnWhereNotTheRuns(int signalValue, siginfo_t* info, void* context);
    /// For the handlers of the stop signals (`StopSignals`), once the
    /// signal is recorded: passes it on while an evaluation runs (see the
    /// class comment), with what the kernel gave the handler. True when it
    /// reached a disposition of the program (its handler, or ignored as
    /// before the run) and nothing more is owed of it. Async-signal-safe.
    static bool passOnDuringEvaluation(int signalValue, siginfo_t* info, void* context);
    /// For the handler of the termination signals (the stop signals but
    /// SIGINT, and SIGPIPE), once the signal is recorded: passed on while
    /// an evaluation runs (not SIGPIPE, which ends the run, never the
    /// evaluation), or owed to the process at the end of the run.
    /// Async-signal-safe.
    static void passOnTermination(int signalValue, siginfo_t* info, void* context);
    /// For the SIGSEGV handler, once the handler found before the run is
    /// back: the signal again, with the information the kernel gave (the
    /// address of a fault), to be taken once the handler returns.
    /// Async-signal-safe.
    static void raiseAgain(int signalValue, const siginfo_t* info);
    /// In the run's thread, after each call of the program's code: where the
    /// program put back the disposition found before the run of one of the
    /// run's signals (the same handler, or the same default or ignored
    /// disposition), the run's handler is in place again. The
    /// program's own layer of handlers (Python's) says, by
    /// `asBeforeTheRun(signalValue)`, whether its handler is the one from
    /// before the run too: asked only where the disposition is. A look
    /// costs one query of the disposition per signal: it is made after the
    /// first call of a run, after each of the 64 calls that follow a
    /// put-back it found, after every call that lasted 100 microseconds or
    /// more, and otherwise once 100 microseconds have passed since the last
    /// look, so that a quick objective does not pay it at each call.
    /// Nothing while no run is under way, or once its dispositions were
    /// given up.
    static void reinstateWherePutBack(bool (*asBeforeTheRun)(int signalValue) = nullptr);
    /// Puts back the dispositions found by the outermost living guard, for
    /// a forked process or a run abandoned in its evaluation; the guard
    /// itself puts nothing back any more. Async-signal-safe.
    static void restoreBeforeRun();
    /// Ends the process on `signalValue` as its default disposition does,
    /// from a thread that does not handle it, once standard output took what
    /// the process wrote to it, or gave way (`StandardOutput::flush`);
    /// returns only if the signal does not end the process.
    static void endProcessOn(int signalValue);

    /// For the runs from now on (set before the run starts; the end of the
    /// outermost run clears it): every SIGINT is recorded and also goes on
    /// to the handler found before the run, the first one too. The Python
    /// module's run in another thread than the main one: Python's handler
    /// only asks the main thread to act, which raises KeyboardInterrupt
    /// there as without the library, while the run stops after the call
    /// under way.
    static void setInterruptsToProgram(bool toProgram);
    /// For the SIGINT handler, once the signal is recorded: passes it on as
    /// `setInterruptsToProgram` says, where that handler is a handler (the
    /// default disposition and the end of the process are left to
    /// `passOnDuringEvaluation`); true when it did. Async-signal-safe.
    static bool passOnInterruptToProgram(siginfo_t* info, void* context);
    /// The SIGINTs of the run under way (or of the last one) that
    /// `passOnInterruptToProgram` passed on: the program took them.
    static int interruptsPassedOn();
    /// For the SIGINT handler, once the signal is recorded as the run's
    /// `interrupt`-th (`SignalRecord::addInterrupt`): passes it on as
    /// `passOnInterruptToProgram` or, during an evaluation,
    /// `passOnDuringEvaluation` does; where neither does, the run took it
    /// itself, and it is owed at the end of the run (see the class
    /// comment). Async-signal-safe.
    static void passOnInterrupt(std::sig_atomic_t interrupt, siginfo_t* info, void* context);
    /// For the runs from now on (set before the run starts; the end of the
    /// outermost run clears it): the SIGINTs owed at its end are not raised again
    /// but counted (`interruptsLeftToProgram`), for the program's own layer
    /// of handlers to give on. Python's: its handler in the process runs the
    /// program's handler once for any number of signals it got meanwhile.
    static void leaveInterruptsToProgram(bool leave);
    /// The SIGINTs of the last run that its end left so, or that a handler
    /// left so after that end; nothing of the hot restart's, or of one that
    /// went to the program during the run.
    static int interruptsLeftToProgram();
    /// For the run's handlers of its signals, last, and for the run
    /// once a hot restart resumed it: the run's handler of `signalValue`
    /// lets a system call that the next such signal interrupts go on
    /// (SA_RESTART), or not, as the disposition found before the run would,
    /// as things now stand (see the class comment); every signal blocked
    /// meanwhile, and the end of the run puts no disposition back until it
    /// is over. Async-signal-safe.
    static void settleRestart(int signalValue);

    /// The places where a handler of the run in another thread meets the
    /// end of the run, which the tests of that meeting hold a thread at
    /// (`holdForTests`).
    enum class Meeting
    {
        /// A handler of the run's signals, as it is entered: the system
        /// handed it the signal, which waits for a thread no longer, and it
        /// has recorded nothing yet.
        ENTERED,
        /// A handler that owes a signal, before it reserves its place.
        OWING,
        /// A handler that reserved the place of the signal it owes, and has
        /// not written it yet.
        OWED_PLACE_RESERVED,
        /// A handler that found the run's handler in place, and installs it
        /// again with another SA_RESTART.
        SETTLING_RESTART,
        /// The end of the run, which waits for a handler that settles
        /// SA_RESTART before it puts the dispositions back.
        WAITING_FOR_SETTLING
    };
    /// For tests alone: `hold` is called at each `Meeting` (in a handler:
    /// it must be async-signal-safe); none by default, or with nullptr.
    static void holdForTests(void (*hold)(Meeting));

    /// For the length of a wait of the run's own that a signal must end
    /// (the hot-restart dialog that reads its input): a signal that the run
    /// handles interrupts the system call it reaches, where the
    /// dispositions from before the run would have let it go on.
    class WakingWait
    {
    public:
        WakingWait();
        ~WakingWait();
        WakingWait(const WakingWait&) = delete;
        WakingWait& operator=(const WakingWait&) = delete;
    };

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
    /// The signals of batch jobs and timers (`StopSignals::AT_THE_DEFAULT`),
    /// in order.
    std::array<struct sigaction, StopSignals::AT_THE_DEFAULT.size()> _previousAtTheDefault;
    std::array<bool, StopSignals::AT_THE_DEFAULT.size()> _atTheDefaultInstalled;
    /// The SIGSEGV handler to pass faults on to before this guard.
    struct sigaction _outerSegvChain;
    /// The owed signals that came before this guard (not its own).
    int _owedBefore;
};

} // namespace QARNO_4_0_0

#endif
