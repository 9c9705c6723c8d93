#include "Python/NumpyApi.hpp"

#include "Python/PyCallback.hpp"

#include <exception>

#include <cxxabi.h>

#include "Eval/EvalCounters.hpp"
#include "Eval/FirstEvalFailure.hpp"
#include "Eval/ProgramCall.hpp"
#include "Param/EvalParameters.hpp"
#include "Python/ProgramStops.hpp"
#include "Python/PyQarno.hpp"
#include "Type/BBOutputType.hpp"
#include "Util/AllStopReasons.hpp"
#include "Util/Clock.hpp"
#include "Util/Exception.hpp"

namespace QARNO_4_0_0
{

namespace
{

/// The argument of the objective: a new float64 array of `dim` values.
/// Empty, with the Python error set, when the allocation fails. It is passed
/// without an argument tuple (one object less to make and collect per call).
PyQarno::PyRef newArgument(npy_intp dim)
{
    return PyQarno::PyRef(PyArray_SimpleNew(1, &dim, NPY_DOUBLE));
}

/// "ValueError: no value here": the pending Python error as the last line
/// of its traceback reads. The error stays pending.
std::string pendingErrorText()
{
    const PyQarno::PendingErrorLook pending;
    PyObject* error = pending.get();
    std::string text = (nullptr != error) ? Py_TYPE(error)->tp_name : "unknown error";
    if (nullptr != error)
    {
        PyQarno::PyRef message(PyObject_Str(error));
        const char* utf8 = message ? PyUnicode_AsUTF8(message.get()) : nullptr;
        if (nullptr == utf8)
        {
            PyErr_Clear();
        }
        else if ('\0' != utf8[0])
        {
            text += std::string(": ") + utf8;
        }
    }
    return text;
}

} // namespace

PyCallback::PyCallback(const std::shared_ptr<EvalParameters>& evalParams, PyObject* callable)
    : Evaluator(evalParams, EvalType::BB, EvalXDefined::UNDEFINED),
      _callable(PyQarno::PyRef::borrowed(callable)),
      _bbOutputType(evalParams->getAttributeValue<BBOutputTypeList>("BB_OUTPUT_TYPE")),
      _pendingError()
{
}

PyCallback::~PyCallback()
{
    if (!Py_IsInitialized())
    {
        // The interpreter is gone (the process is ending): its objects went
        // with it.
        _callable.release();
        _pendingError.abandon();
        return;
    }
    PyQarno::GilEnsure gil;
    _callable.reset();
    _pendingError.clear();
}

bool PyCallback::restorePendingError() const
{
    return _pendingError.restore();
}

void PyCallback::endRunInForkedProcess() const
{
    if (nullptr == PyErr_Occurred() || PyErr_ExceptionMatches(PyExc_Exception))
    {
        PyErr_Clear();
        PyErr_SetString(PyExc_RuntimeError,
                        "This process was forked inside the objective function while minimize "
                        "was running, and came back into the run: a forked process takes no part "
                        "in the run of the process it was forked from. End it with os._exit(), "
                        "or start it with the \"spawn\" start method "
                        "(multiprocessing.get_context(\"spawn\")).");
    }
    _pendingError.fetch();
    QARNO_THROW(Exception, "A process forked inside the objective function came back into the run");
}

bool PyCallback::resultToValues(PyObject* result, std::vector<double>& values)
{
    values.clear();
    if (!PyTuple_Check(result))
    {
        const double value = PyFloat_AsDouble(result);
        if (-1.0 == value && nullptr != PyErr_Occurred())
        {
            return false;
        }
        values.push_back(value);
        return true;
    }
    const Py_ssize_t size = PyTuple_GET_SIZE(result);
    for (Py_ssize_t i = 0; i < size; ++i)
    {
        const double value = PyFloat_AsDouble(PyTuple_GET_ITEM(result, i));
        if (-1.0 == value && nullptr != PyErr_Occurred())
        {
            return false;
        }
        values.push_back(value);
    }
    return true;
}

std::vector<bool> PyCallback::eval_block(std::vector<std::shared_ptr<EvalPoint>>& block,
                                         const Double& /*hMax*/, std::vector<bool>& countEval) const
{
    std::vector<bool> evalOk(block.size(), false);
    countEval.resize(block.size(), false);
    if (block.empty())
    {
        return evalOk;
    }
    // MAX_TIME holds between calls whatever the calls returned: the
    // algorithms test it only between their mega-iterations, one of which
    // may make many calls (a poll without success, a Nelder-Mead search). A
    // block starts whole or not at all, as a blackbox program evaluates it;
    // one that would start late is not evaluated.
    const size_t timeLimit = Evaluator::getTimeLimit();
    if (Evaluator::NO_TIME_LIMIT != timeLimit && Clock::secondsLeft(timeLimit) <= 0)
    {
        AllStopReasons::_baseStopReason.set(BaseStopType::MAX_TIME_REACHED);
        for (const auto& point : block)
        {
            point->setEvalStatus(EvalStatusType::EVAL_NOT_STARTED, _evalType);
        }
        return evalOk;
    }
    PyQarno::GilEnsure gil;

    for (size_t i = 0; i < block.size(); ++i)
    {
        EvalPoint& point = *block[i];
        const auto dim = static_cast<npy_intp>(point.size());
        // A new array for every point: the objective may keep the one it
        // got, or change it, without touching another point.
        PyQarno::PyRef argument = newArgument(dim);
        if (!argument)
        {
            if (nullptr == PyErr_Occurred())
            {
                PyErr_NoMemory();
            }
            stopRunAt(i, block, evalOk, countEval,
                      "No memory for the argument of the objective function");
        }
        auto* data =
            static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(argument.get())));
        for (npy_intp k = 0; k < dim; ++k)
        {
            // 0 for -0: the same point, which a grid rounding can give either
            // sign, and the objective sees the one value.
            const double v = point[static_cast<size_t>(k)].todouble();
            data[k] = (0.0 == v) ? 0.0 : v;
        }

        if (PyQarno::interpreterExiting())
        {
            // The program is ending: the run stops here as when the
            // objective raises SystemExit.
            PyErr_SetNone(PyExc_SystemExit);
            stopRunAt(i, block, evalOk, countEval, "The interpreter is exiting: the run ends");
        }
        _callUnderWay = i;
        _evalOkUnderWay = &evalOk;
        std::string failure;
        // Its argument made: the stop is asked last before the call.
        ProgramCall call(true, &PyQarno::leaveObjective);
        const CallOutcome outcome = callObjective(call, argument.get(), failure);
        if (CallOutcome::NOT_CALLED == outcome)
        {
            // A SIGTERM, SIGHUP or second Ctrl-C since the queue's test or
            // the last call (sent by the objective itself, or that its
            // handler let pass): the block ends here as the queue ends
            // before a block, and the run stops as it does then. A first
            // Ctrl-C, which the queue lets through, ends it too: a call of
            // fun may last minutes, and the user asked the run to stop
            // after the one under way, not after the poll. The base stop
            // reason stops the queue before its next block, and the steps
            // wind down to the end of their mega-iteration, where the
            // interrupt is taken.
            endBlockAt(i, block, evalOk, countEval);
            return evalOk;
        }
        if (CallOutcome::VALUES == outcome)
        {
            point.setBBO(_values, _bbOutputType, _evalType, true);
            evalOk[i] = true;
        }
        const bool stops =
            CallOutcome::STOP == outcome || CallOutcome::STOPPED_BY_SIGNAL == outcome ||
            CallOutcome::STOPPED_BY_LIMIT == outcome || CallOutcome::STOPPED_BY_HANDLER == outcome;
        if (!stops && call.noEvaluationIfStopped(point, _evalType, evalOk, countEval, i))
        {
            // A Ctrl-C or a SIGTERM to the process group ends the programs
            // that fun waits for too (a simulator, worker processes), and
            // fun fails of it: no evaluation. The block ends here, as at
            // the next call's test of the stop.
            endBlockAt(i, block, evalOk, countEval);
            return evalOk;
        }
        if (CallOutcome::VALUES == outcome)
        {
            const Eval* eval = point.getEval(_evalType);
            if (nullptr != eval && (EvalStatusType::EVAL_FAILED == eval->getEvalStatus() ||
                                    EvalStatusType::EVAL_ERROR == eval->getEvalStatus()))
            {
                FirstEvalFailure::recordUnusableOutput(point, *eval, _bbOutputType,
                                                       "fun returned a value");
            }
        }
        else if (stops)
        {
            // KeyboardInterrupt, SystemExit and the like ask the program to
            // stop, and so does what fun raised of a stop that the program
            // took (a script's own `Terminated`, which it catches around
            // minimize to end as a batch system expects; the TimeoutError
            // of its limit on the whole run): they end the run at this call
            // and reach the caller of minimize, where they are raised again.
            stopRunAt(i, block, evalOk, countEval,
                      "The objective function asked the program to stop: the run ends",
                      CallOutcome::STOPPED_BY_SIGNAL == outcome
                          ? std::optional<BaseStopType>(BaseStopType::CTRL_C)
                      : CallOutcome::STOPPED_BY_LIMIT == outcome ||
                              CallOutcome::STOPPED_BY_HANDLER == outcome
                          ? std::optional<BaseStopType>(BaseStopType::USER_STOPPED)
                          : std::nullopt);
        }
        else if (!failure.empty())
        {
            FirstEvalFailure::record(point, failure);
        }
    }
    settleCounts(block, evalOk, countEval);
    return evalOk;
}

PyCallback::CallOutcome PyCallback::callObjective(ProgramCall& call, PyObject* argument,
                                                  std::string& failure) const
{
    if (call.setStopReasonIfAsked())
    {
        call.close();
        return CallOutcome::NOT_CALLED;
    }
    PyQarno::ProgramStops::CallStart start;
    const PyQarno::ProgramStops::Before before = PyQarno::ProgramStops::beforeCall(start);
    if (PyQarno::ProgramStops::Before::FAILED == before)
    {
        // What a handler raised on what fun caused in an earlier call (the
        // timeout of a timer that it armed), which Python would have raised
        // at this call's first line: the call fails of it.
        failure = "fun raised " + pendingErrorText();
        PyErr_PrintEx(0);
        call.close();
        return CallOutcome::FAILED;
    }
    if (PyQarno::ProgramStops::Before::CALL != before)
    {
        // What a handler of the program raised before the call began: its
        // error ends the run as what fun raises to stop it does.
        const bool stops = !PyErr_ExceptionMatches(PyExc_Exception);
        call.close();
        return stops ? CallOutcome::STOP
               : PyQarno::ProgramStops::Before::TIME_LIMIT == before
                   ? CallOutcome::STOPPED_BY_LIMIT
                   : CallOutcome::STOPPED_BY_HANDLER;
    }
    CallOutcome outcome = CallOutcome::FAILED;
    // What the library throws while the objective's code may run (memory
    // that runs out for the values or a text) goes on once out of the call.
    std::exception_ptr thrown;
    {
        // The call returns, or the interpreter that finalizes unwinds this
        // thread from within the objective's code (pthread_exit): then
        // nothing of the run runs again here.
        struct UnwoundInObjective
        {
            bool returned = false;
            ~UnwoundInObjective()
            {
                if (!returned)
                {
                    PyQarno::objectiveUnwound();
                }
            }
        } unwound;
        PyQarno::PyRef result(PyObject_CallOneArg(_callable.get(), argument));
        if (call.cameBackInFork())
        {
            unwound.returned = true;
            result.reset();
            endRunInForkedProcess();
        }
        try
        {
            // What fun returned is read within the call: an object computed
            // when it is read (a lazy or an asynchronous array) computes in
            // its conversion, which may last as long as fun itself, or never
            // end, and a signal that ends the run acts there as in fun.
            const bool returned = static_cast<bool>(result);
            if (returned && resultToValues(result.get(), _values))
            {
                outcome = CallOutcome::VALUES;
            }
            // Its release runs the program's code too (a finaliser).
            result.reset();
            if (CallOutcome::VALUES != outcome && nullptr != PyErr_Occurred())
            {
                const PyQarno::ProgramStops::Stop stop =
                    PyErr_ExceptionMatches(PyExc_Exception)
                        ? PyQarno::ProgramStops::stoppedBy(call, start)
                        : PyQarno::ProgramStops::Stop::NONE;
                if (!PyErr_ExceptionMatches(PyExc_Exception))
                {
                    outcome = CallOutcome::STOP;
                }
                else if (PyQarno::ProgramStops::Stop::SIGNAL == stop)
                {
                    // The program's handler took a stop signal during the
                    // call (looked at for a failed call only), and the call
                    // raised: not a failure of the stop, which would say
                    // nothing, nor of fun, which the run would go on after.
                    outcome = CallOutcome::STOPPED_BY_SIGNAL;
                }
                else if (PyQarno::ProgramStops::Stop::TIME_LIMIT == stop)
                {
                    outcome = CallOutcome::STOPPED_BY_LIMIT;
                }
                else if (PyQarno::ProgramStops::Stop::HANDLER == stop)
                {
                    // Another handler of the program raised during the call
                    // on a signal that fun did not cause (a batch system's
                    // warning, a watchdog's).
                    outcome = CallOutcome::STOPPED_BY_HANDLER;
                }
                else if (call.stopReachedFailedCall())
                {
                    // Failed of the stop (most likely): no evaluation,
                    // nothing to say of it.
                    PyErr_Clear();
                }
                else
                {
                    // The text and the printing of an error run its own
                    // code (its __str__, sys.excepthook, a sys.stderr that
                    // blocks).
                    failure = returned ? "fun returned a value that is neither a number nor a "
                                         "tuple of numbers (" +
                                             pendingErrorText() + ")"
                                       : "fun raised " + pendingErrorText();
                    // Printed without keeping it in sys.last_traceback: that
                    // would hold the objective's frame, and its array, until
                    // the next error.
                    PyErr_PrintEx(0);
                }
            }
        }
        catch (const abi::__forced_unwind&)
        {
            throw;
        }
        catch (...)
        {
            thrown = std::current_exception();
        }
        unwound.returned = true;
        if (call.cameBackInFork())
        {
            // Forked by the objective's code as its value was read.
            endRunInForkedProcess();
        }
    }
    // A timer that fun left armed is its own.
    PyQarno::ProgramStops::afterCall();
    call.close();
    if (thrown)
    {
        std::rethrow_exception(thrown);
    }
    return outcome;
}

void PyCallback::settleCounts(const std::vector<std::shared_ptr<EvalPoint>>& block,
                              const std::vector<bool>& evalOk, std::vector<bool>& countEval) const
{
    for (size_t i = 0; i < block.size(); ++i)
    {
        countEval[i] =
            EvalCounters::accountOf(
                EvalCounters::endedWith(block[i]->getEvalStatus(_evalType), evalOk[i]), true)
                .countsAsBbEval;
    }
}

void PyCallback::stopRunAt(size_t at, const std::vector<std::shared_ptr<EvalPoint>>& block,
                           const std::vector<bool>& evalOk, std::vector<bool>& countEval,
                           const std::string& why, std::optional<BaseStopType> reason) const
{
    // The stop reason that the reports give: Ctrl-C for KeyboardInterrupt,
    // and for a stop signal, as the steps say it for every signal that
    // stops the run; an error for an Exception (no memory), a user stop for
    // the others, and for a limit that the program set.
    if (!reason)
    {
        reason = PyErr_ExceptionMatches(PyExc_KeyboardInterrupt) ? BaseStopType::CTRL_C
                 : PyErr_ExceptionMatches(PyExc_Exception)       ? BaseStopType::ERROR
                                                                 : BaseStopType::USER_STOPPED;
    }
    AllStopReasons::_baseStopReason.set(*reason);
    _pendingError.fetch();
    endBlockAt(at, block, evalOk, countEval);
    QARNO_THROW(EvalStopRunException, why, evalOk);
}

void PyCallback::endBlockAt(size_t at, const std::vector<std::shared_ptr<EvalPoint>>& block,
                            const std::vector<bool>& evalOk, std::vector<bool>& countEval) const
{
    // The calls completed before, in this block too, count and are kept;
    // this call and the block's calls after it did not take place.
    for (size_t j = at; j < block.size(); ++j)
    {
        block[j]->setEvalStatus(EvalStatusType::EVAL_NOT_STARTED, _evalType);
    }
    settleCounts(block, evalOk, countEval);
}

bool PyCallback::settleBlockUnderWay(std::vector<std::shared_ptr<EvalPoint>>& block,
                                     std::vector<bool>& evalOk, std::vector<bool>& countEval) const
{
    if (nullptr == _evalOkUnderWay || _evalOkUnderWay->size() != block.size() ||
        _callUnderWay >= block.size())
    {
        return false;
    }
    evalOk = *_evalOkUnderWay;
    countEval.assign(block.size(), false);
    endBlockAt(_callUnderWay, block, evalOk, countEval);
    return true;
}

} // namespace QARNO_4_0_0
