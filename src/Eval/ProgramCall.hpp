#ifndef QARNO_EVAL_PROGRAMCALL_HPP
#define QARNO_EVAL_PROGRAMCALL_HPP

#include <csignal>
#include <cstddef>
#include <vector>

#include "Type/EvalStatusType.hpp"
#include "Type/EvalType.hpp"

namespace QARNO_4_0_0
{

class EvalPoint;

/// One call of the program's code by the run's thread: a C++ evaluator's
/// own `eval_x` or `eval_block`, a Python objective. The one place of what
/// the exit of the process and the signals need around such a call, in
/// their order:
///
///     ProgramCall call;                  // 1. and 2.
///     if (call.setStopReasonIfAsked())   // 3.
///     {
///         return ...;                    // not evaluated
///     }
///     evalOk = evaluator.eval_x(x, hMax, countEval);
///     call.close();                      // at the latest when `call` goes
///     if (call.cameBackInFork())         // 4.
///     {
///         ...                            // the caller ends its copy
///     }
///     if (call.noEvaluationIfStopped(x, evalType, evalOk, countEval, i))  // 5.
///     {
///         ...                            // the block ends there
///     }
///
/// 1. While the process exits from another thread, the run's thread stops
///    there for good, and the exit takes the run
///    (`EvaluationGate::beforeCall`).
/// 2. The window of the call opens (`EvaluationGate::enter`): from then on
///    the signals that end the process are passed on to the program, and
///    the run may be taken from another thread.
/// 3. The stop asked before the call, tested last before it, inside the
///    window: a signal that came before is seen there, one that comes later
///    is passed on to the program, never only recorded while the call runs.
/// 4. After the call: a process forked inside it that came back into the
///    run takes no part in it.
/// 5. A call that failed while a stop signal (`StopSignals`) reached the
///    process during it is no evaluation: a terminal sends Ctrl-C to the
///    whole process group, a batch system SIGTERM, and the programs that
///    the call waits for (a simulator, worker processes) die of the same
///    signal, which is why the call failed. The point is not evaluated
///    (EVAL_NOT_STARTED): no record, no count, and a next run evaluates it;
///    the run stops as before a call. A call that returned a usable value is
///    an evaluation as any.
class ProgramCall
{
public:
    /// How the caller's thread leaves the window, where it has its own way
    /// (the Python module: `PyQarno::leaveObjective`, which lets go of the
    /// interpreter lock while the run is taken, and asks Python which
    /// handlers the objective put back); otherwise `EvaluationGate::leave`,
    /// then `EvaluationGate::afterCall`.
    using Leave = void (*)();

    /// 1 and 2. A call that is not `open` does nothing at all: an evaluator
    /// that opens the windows of its calls itself, or calls no code of the
    /// program (the blackbox executable runs in a process of its own).
    explicit ProgramCall(bool open = true, Leave leave = nullptr);
    ~ProgramCall() { close(); }
    ProgramCall(const ProgramCall&) = delete;
    ProgramCall& operator=(const ProgramCall&) = delete;

    /// 3. Stops the run before the call when it asked to stop
    /// (`stopAsked`): true then, its stop reason set (`stopBeforeCall`) as
    /// the window closes, and the caller does not call; false, touching
    /// nothing, otherwise and for a call not open. A SIGTERM, a SIGHUP or a
    /// second Ctrl-C ends the run; a first Ctrl-C stops it too: a call may
    /// last long, and the user asked the run to stop after the one under
    /// way. The base stop reason stops the queue before its next block, and
    /// the steps wind down to the end of their mega-iteration, where the
    /// interrupt is taken.
    bool setStopReasonIfAsked();

    /// The window closes: the program's code returned. Once; also in a
    /// process forked inside the call.
    void close();

    /// The code that runs in the window of a call is the library's own:
    /// the base class's `eval_block`, which the queue calls as the
    /// program's (a class of the program may have its own), and which opens
    /// a window around each call of `eval_x` instead. The window closes
    /// there; what follows the program's code
    /// (`EvaluationGate::afterCall`) is left to the `close` of the call
    /// that opened it. Nothing outside a window.
    static void leaveForLibraryCode();

    /// 4. This process was forked inside the call (by the run's thread, in
    /// the program's code) and came back into the run: a copy of the run
    /// that takes no part in it, and that the caller ends at once. False
    /// for a call not open.
    bool cameBackInFork() const;

    /// A stop signal reached the process since the window opened: the run's
    /// handlers counted it (`SignalRecord::stopSignals`). Before `close`.
    bool stopSignalSinceOpen() const;
    /// How many SIGINTs (a second Ctrl-C; every one, for a run in another
    /// thread than the one the program takes its Ctrl-Cs in) the run's
    /// handlers passed on to a handler of the program since the window
    /// opened, and whether they passed on a termination signal
    /// (`SignalRecord::notePassedToProgram`). Before `close`.
    int interruptsPassedOnSinceOpen() const;
    bool terminationPassedOnSinceOpen() const;
    /// 5. Once closed: the call ended as `status` and `evalOk` say (as the
    /// point and the answer it left), failed (`failed`), and a stop signal
    /// reached the process while its window was open
    /// (`stopReachedFailedCall`). Only for a call that was
    /// the program's code whole: false for a call not open, and for one
    /// whose window the library's own code inside it left (the base
    /// `Evaluator::eval_block`, whose calls of `eval_x` are calls of their
    /// own).
    bool endedByStop(EvalStatusType status, bool evalOk) const;
    /// For a call that failed, in its window or once closed: a stop signal
    /// reached the process while the window was open. Counted by the run's
    /// handlers; or given to the process and not yet taken by the thread
    /// that runs the handler (the run in another thread than the one the
    /// system gives it to), but not one that every thread blocks (the
    /// program reads it itself, with signalfd or sigwait); or handed to the
    /// main thread, whose handler has not counted it yet, which is waited
    /// for (the signals that thread blocks say so: one look where no stop
    /// came, whatever threads the program has). Looked at once: the answer
    /// stays. False for a call not open, and for one whose window the
    /// library's own code left.
    bool stopReachedFailedCall() const;
    /// 5. and what it makes of the call, the one place of it: where the
    /// call ended by a stop as `point` and `evalOk[at]` say
    /// (`endedByStop`), the point is not evaluated (EVAL_NOT_STARTED), its
    /// answer and count are false, and the run stops as before a call
    /// (`stopBeforeCall`): true. The caller ends its block there (a call
    /// of `eval_x`, of fun) or goes on settling the other points of the
    /// call (a program's own `eval_block`). False, touching nothing,
    /// otherwise.
    bool noEvaluationIfStopped(EvalPoint& point, EvalType evalType, std::vector<bool>& evalOk,
                               std::vector<bool>& countEval, size_t at) const;
    /// An evaluation that ends as `status` and `evalOk` say failed: it would
    /// be recorded EVAL_FAILED or EVAL_ERROR (`EvalCounters::endedWith`).
    static bool failed(EvalStatusType status, bool evalOk);

    /// Whether the run asked to stop before the next call of the program's
    /// code: a SIGTERM, a SIGHUP or a second Ctrl-C (which end it), or a
    /// first Ctrl-C (which stops it after the call under way).
    static bool stopAsked();
    /// The run stops before the call: the base stop reason says Ctrl-C, for
    /// a termination signal too, as the steps say it for every signal that
    /// stops the run (`Step::handlePendingInterrupts`), and the reports
    /// show it.
    static void stopBeforeCall();

    /// For tests alone: how many failed calls of this process waited for
    /// a handler under way in another thread (`stopReachedFailedCall`).
    static int handlerWaitsForTests();

private:
    Leave _leave;
    const bool _open;
    bool _inWindow;
    /// The count of stop signals as the window opened.
    std::sig_atomic_t _stopsAtOpen = 0;
    /// The counts of those passed on to the program as the window opened.
    std::sig_atomic_t _interruptsPassedAtOpen = 0;
    std::sig_atomic_t _terminationsPassedAtOpen = 0;
    /// Said by `close`: the window was still open, the program's code one
    /// call.
    bool _wholeCall = false;
    /// A stop signal came during the call: counted as the window closed,
    /// or found by `stopReachedFailedCall`, once.
    mutable bool _stopCameDuring = false;
    mutable bool _pendingLookedAt = false;
    /// Said by `setStopReasonIfAsked`: the stop reason is set at `close`.
    bool _stopsBeforeCall = false;
};

} // namespace QARNO_4_0_0

#endif
