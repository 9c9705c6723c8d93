#ifndef QARNO_PYTHON_PYCALLBACK_HPP
#define QARNO_PYTHON_PYCALLBACK_HPP

#include "Python/PyGuards.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Eval/Evaluator.hpp"
#include "Type/BBOutputType.hpp"
#include "Util/StopReasonTypes.hpp"

namespace QARNO_4_0_0
{

class ProgramCall;

/// Evaluates points with a Python callable: for each point of a block, one
/// call with the coordinates as a one-dimensional float64 NumPy array; the
/// number (or tuple of numbers, one per BB_OUTPUT_TYPE entry) it returns
/// becomes the point's output line.
///
/// The run goes on without the interpreter lock; each block takes it for
/// its calls. Every call gets a new array: one that the objective keeps or
/// changes never becomes another point.
///
/// The reading of what a call returned (its conversion to numbers, which
/// runs the program's code: `__float__`, `__index__`) is part of the call.
/// A call that raises, or whose result is not a number or a tuple of
/// numbers, is a failed evaluation: the Python error is printed on
/// sys.stderr and the run goes on; but one that fails after a stop signal
/// reached the process during it (the simulator it waited for died of the
/// same signal) is no evaluation, says nothing, and the run stops as the
/// signal asks (`ProgramCall::noEvaluationIfStopped`). Errors that ask the
/// program to stop end the run instead, at that call: KeyboardInterrupt,
/// SystemExit, any BaseException that is not an Exception, and an Exception
/// too that the call raised once the program took a stop signal during it
/// (its handler of SIGTERM, SIGHUP, or its own of SIGINT), or once a time
/// limit that the program set before the call expired, or once another
/// handler of the program's raised on a signal that fun did not cause
/// (`ProgramStops`); what a handler of the program raised before the call
/// begins, too. The
/// caller of minimize gets it as fun raised it; a timeout of the call's own
/// is a failure of the call as any. The
/// error is kept (`restorePendingError`) and the run's stop reason set
/// (Ctrl-C for KeyboardInterrupt and for a stop signal, as the steps say it
/// for every stop signal; a user stop for the others); the
/// block ends there, its calls completed before kept as evaluations, the
/// call that raised and those after it not evaluated (EVAL_NOT_STARTED), and the block throws
/// `EvalStopRunException`, which the evaluation queue throws on once it has
/// counted and recorded the block: no step calls the objective again, and
/// the run writes its files on its way out. A failed allocation of the
/// argument array ends the run the same way, with MemoryError. The exit of
/// the interpreter while the run is under way in another thread ends the
/// run the same way, with SystemExit, before its next call. A SIGTERM, a SIGHUP or a second Ctrl-C
/// received since the last call ends the block before its next call (those not started), without
/// an error: the run then stops as the queue stops it before a block. A process forked inside the
/// objective that comes back into the run takes no part in it (the run is its parent's): the block
/// throws at once, with what the objective raised there when it asks the program to stop, else
/// with a RuntimeError that says so.
class PyCallback : public Evaluator
{
public:
    /// The caller holds the interpreter lock; the callable gets a new
    /// reference. The parameters must be checked.
    PyCallback(const std::shared_ptr<EvalParameters>& evalParams, PyObject* callable);
    /// Runs with or without the lock held by the calling thread.
    ~PyCallback() override;

    std::vector<bool> eval_block(std::vector<std::shared_ptr<EvalPoint>>& block, const Double& hMax,
                                 std::vector<bool>& countEval) const override;

    /// The block of the call under way, which never returned, settled from
    /// the thread that ends the run from outside (`endRunFromOutside`): the
    /// calls completed before it are kept. Only while that call is under
    /// way: the run's thread published where it is before the call, and is
    /// held out of the run from then on.
    bool settleBlockUnderWay(std::vector<std::shared_ptr<EvalPoint>>& block,
                             std::vector<bool>& evalOk,
                             std::vector<bool>& countEval) const override;

    /// The calls of the objective open their own windows (`callObjective`):
    /// the code of the block around them is the library's.
    bool queueOpensBlockWindow() const override { return false; }

    /// Raises again the error that ended the run, if any; false when there
    /// is none. The caller holds the lock.
    bool restorePendingError() const;

private:
    /// The objective's result as numbers, handed to the point as they are
    /// (its output line holds them in round-trip text); false, with a
    /// Python error set, when it is neither a number nor a tuple of numbers.
    static bool resultToValues(PyObject* result, std::vector<double>& values);

    /// What a call of the objective gave: numbers (in `_values`), a failed
    /// evaluation, or a Python error, set, that asks the program to stop.
    enum class CallOutcome
    {
        VALUES,
        FAILED,
        STOP,
        // The call raised the error, set, once the program took a stop
        // signal during it: it ends the run as STOP does, as the program
        // asked, where a call that failed of a stop that the run took alone
        // is no evaluation and says nothing.
        STOPPED_BY_SIGNAL,
        // The call raised, or the handler raised before it began, once a
        // time limit that the program set before minimize expired: it ends
        // the run as STOP does.
        STOPPED_BY_LIMIT,
        // Another handler of the program raised, during the call on a
        // signal that fun did not cause, or before the call began (a signal
        // that came between two calls, the call then not made); it ends the
        // run as STOP does.
        STOPPED_BY_HANDLER,
        // Not called: the run asked to stop before the call
        // (`ProgramCall::setStopReasonIfAsked`).
        NOT_CALLED
    };
    /// One call of the objective with `argument`, and all of it that runs
    /// the program's code: the reading of its value, the text and the
    /// printing of what it raised, the release of what it returned: one
    /// `call`, just made, which it closes (`PyQarno::leaveObjective`). The
    /// signals that end the process act on all of it as on the call. FAILED
    /// says why in `failure` (nothing when Python set no error, or when a
    /// stop signal came during the call: its error is then not printed).
    /// The lock is held.
    CallOutcome callObjective(ProgramCall& call, PyObject* argument, std::string& failure) const;

    /// Ends the run in a process forked inside the objective; the lock is
    /// held.
    [[noreturn]] void endRunInForkedProcess() const;

    /// Whether each evaluation of the block counts as a blackbox
    /// evaluation, by the one account of its status.
    void settleCounts(const std::vector<std::shared_ptr<EvalPoint>>& block,
                      const std::vector<bool>& evalOk, std::vector<bool>& countEval) const;
    /// The block ends before its call `at`: that call and those after it
    /// are not evaluated (EVAL_NOT_STARTED), the calls completed before it
    /// count and are kept.
    void endBlockAt(size_t at, const std::vector<std::shared_ptr<EvalPoint>>& block,
                    const std::vector<bool>& evalOk, std::vector<bool>& countEval) const;
    /// Ends the run at the call `at` of the block, whose Python error (set)
    /// asks the program to stop or says that memory ran out: the error is kept, the block settled
    /// and `EvalStopRunException` thrown with `why`. `reason`: the stop reason, where the error
    /// alone does not say it (a stop that the program took). The lock is held.
    [[noreturn]] void stopRunAt(size_t at, const std::vector<std::shared_ptr<EvalPoint>>& block,
                                const std::vector<bool>& evalOk, std::vector<bool>& countEval,
                                const std::string& why,
                                std::optional<BaseStopType> reason = std::nullopt) const;

    PyQarno::PyRef _callable;
    /// BB_OUTPUT_TYPE of the run, read once: the checked parameters of a
    /// call do not change while it runs.
    BBOutputTypeList _bbOutputType;
    /// The error that ended the run (see the class comment).
    mutable PyQarno::PyErrorHolder _pendingError;
    /// The call of the block under way and the block's answers so far,
    /// published before each call of the objective for
    /// `settleBlockUnderWay`, which reads them only while that call is under
    /// way: the gate of the call's window orders the reads after what was
    /// written before the window opened, and the answer of a call is
    /// written once its window closed, which it does only where the run
    /// was not taken.
    mutable size_t _callUnderWay = 0;
    mutable const std::vector<bool>* _evalOkUnderWay = nullptr;
    /// The values of the point being evaluated, kept between calls so that
    /// they are not allocated again for every point.
    mutable std::vector<double> _values;
};

} // namespace QARNO_4_0_0

#endif
