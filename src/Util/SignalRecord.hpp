#ifndef QARNO_UTIL_SIGNALRECORD_HPP
#define QARNO_UTIL_SIGNALRECORD_HPP

#include <atomic>
#include <csignal>
#include <string>

#include "Util/StopSignals.hpp"

namespace QARNO_4_0_0
{

/// What the signal handlers of a run record, and nothing more. The code that
/// acts on the signals reads the record: the loops of the steps between
/// their iterations, the evaluation queue between its blocks, and the wait
/// for a blackbox executable while it runs, in the run's thread, which need
/// not be the one that takes the signal: every value of the record is a
/// lock-free atomic, which a handler may write (a `volatile sig_atomic_t`
/// would be a data race between two threads).
///
/// Interrupts (SIGINT) are counted; of the termination signals (the other
/// stop signals, `StopSignals`, and SIGPIPE for a write without a reader)
/// the first one received is kept.
///
/// An evaluation that runs in the process (the program's code that the run
/// calls: a C++ evaluator's own `eval_x` or `eval_block`, a Python
/// objective) acts on no record while it runs, and may never return: while
/// it runs, the handlers pass a signal that ends the process on to the
/// disposition found before the run (`SignalHandlerGuard`), or, where that
/// disposition cannot act (the default one, which would end the process
/// before the run's files are written), ask the code that owns the run to
/// end it from outside the evaluation (`requestEnd`, `waitForEndRequest`).
class SignalRecord
{
public:
    SignalRecord() = delete;

    /// For the SIGINT handler: the number of this interrupt, since the
    /// last reset.
    static std::sig_atomic_t addInterrupt()
    {
        ++_stopSignals;
        return ++_interrupts;
    }
    /// The interrupts received since the last reset.
    static std::sig_atomic_t getInterrupts() { return _interrupts; }
    /// The run goes on after the first `handled` interrupts (a hot restart
    /// resumed it): the count toward its end starts again after them.
    static void resumeAfterInterrupts(std::sig_atomic_t handled) { _interruptsResumed = handled; }
    /// An interrupt since the run started or last resumed: the run stops
    /// after the evaluations under way, also between the calls of the
    /// program's code in one block (`ProgramCall::setStopReasonIfAsked`).
    static bool interruptPending() { return _interrupts - _interruptsResumed >= 1; }
    /// The hot restart took the first `taken` interrupts (its dialog
    /// opened on them): they were the run's, and go no further once the run
    /// is over (`SignalHandlerGuard`).
    static void takenByHotRestart(std::sig_atomic_t taken) { _interruptsTaken = taken; }
    static std::sig_atomic_t interruptsTakenByHotRestart() { return _interruptsTaken; }
    /// Two interrupts since the run started or last resumed: the second one
    /// ends the run at once, a running evaluation included.
    static bool interruptsEndRun() { return _interrupts - _interruptsResumed >= 2; }

    /// For the handler of the termination signals; and SIGPIPE for a
    /// blackbox executable that the run's closed standard error ended
    /// (`BlackboxProcess::killedByClosedError`), as the run's own write
    /// there would.
    static void setTermination(int signalValue)
    {
        if (StopSignals::stops(signalValue))
        {
            ++_stopSignals;
        }
        std::sig_atomic_t none = 0;
        _termination.compare_exchange_strong(none, signalValue);
    }
    /// The first termination signal received since the last reset; 0 when
    /// none was.
    static int getTermination() { return _termination; }

    /// A termination signal or a second interrupt was received: the run
    /// stops before its next evaluation, between blocks as between the calls
    /// of a block.
    static bool endsRun() { return 0 != _termination || interruptsEndRun(); }

    /// The stop signals (`StopSignals`) received by the run's handlers,
    /// counted first, before the handler passes the signal on: a
    /// call of the program's code compares the count before and after it
    /// (`ProgramCall::endedByStop`). Only its changes say something: it
    /// is never reset.
    static std::sig_atomic_t stopSignals() { return _stopSignals; }

    /// No signal received, as at load.
    static void reset();

    /// Said around an evaluation that runs in the process (the window of
    /// its call, `EvaluationGate::enter`): the signal handlers pass the
    /// signals that end the process on.
    static void setEvaluating(bool evaluating) { _evaluating = evaluating ? 1 : 0; }
    static bool evaluating() { return 0 != _evaluating; }
    /// Said while the process ends with a run under way in another thread
    /// (its exit, or the interpreter's: `ProcessEnding::endRunAtExit`): no
    /// handler of the program can act any more, and every stop signal asks
    /// for the end of the process. Never cleared: a process
    /// forked from then on has it too, where it changes nothing (the run's
    /// handlers act on it only in the process of the run).
    static void setProcessEnding() { _processEnding = 1; }
    static bool processEnding() { return 0 != _processEnding; }
    /// For the handlers of the stop signals: `signalValue` goes on to a
    /// handler of the program's own during an evaluation (`SignalHandlerGuard`),
    /// counted before it is handed on. A call of the program's code compares
    /// the counts before and after it (`ProgramCall::interruptsPassedOnSinceOpen`,
    /// `ProgramCall::terminationPassedOnSinceOpen`): what such a call raised
    /// came of that signal, as the program asked, not of a fault of the call.
    /// Only their changes say something: they are never reset.
    static void notePassedToProgram(int signalValue)
    {
        ++(SIGINT == signalValue ? _interruptsPassedToProgram : _terminationsPassedToProgram);
    }
    static std::sig_atomic_t interruptsPassedToProgram() { return _interruptsPassedToProgram; }
    static std::sig_atomic_t terminationsPassedToProgram() { return _terminationsPassedToProgram; }

    /// Async-signal-safe: asks for the process to end on `signalValue` once
    /// the run's files are written. False, and nothing asked, when no one
    /// waits for such a request in this process.
    static bool requestEnd(int signalValue);
    /// From now on, `requestEnd` is for `waitForEndRequest`; nothing asked
    /// before counts.
    static void acceptEndRequests();
    /// No more requests (the run ended, or the thread that was to wait for
    /// them could not start): `requestEnd` is false, and
    /// `waitForEndRequest` returns 0.
    static void stopEndRequests();
    /// Async-signal-safe: asks the thread that waits for end requests to
    /// say the texts of a first interrupt now (`InterruptTexts`), while the
    /// run's thread is in the program's code. False, and nothing asked,
    /// when no one waits for such a request in this process.
    static bool requestInterruptTexts();
    /// Waits for a `requestEnd`: its signal; 0 once `stopEndRequests` was
    /// called. A `requestInterruptTexts` ends the wait too, with 0 and
    /// `interruptTexts` set (an end asked meanwhile is given by the next
    /// wait).
    static int waitForEndRequest(bool& interruptTexts);

    /// "SIGTERM", "SIGSEGV", ...: the name of a common signal; "signal " and
    /// the number of another one.
    static std::string signalName(int signalValue);

private:
    using Value = std::atomic<std::sig_atomic_t>;
    static_assert(Value::is_always_lock_free, "written and read by signal handlers");
    static Value _interrupts;
    static Value _termination;
    static Value _stopSignals;
    /// Written outside the handlers only, read by them too.
    static Value _interruptsResumed;
    static Value _interruptsTaken;
    static Value _evaluating;
    static Value _processEnding;
    static Value _interruptsPassedToProgram;
    static Value _terminationsPassedToProgram;
    static Value _endRequested;
    static Value _interruptTextsRequested;
};

} // namespace QARNO_4_0_0

#endif
