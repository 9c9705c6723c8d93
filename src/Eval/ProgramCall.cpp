#include "Eval/ProgramCall.hpp"

#include <signal.h>

#include "Eval/EvalCounters.hpp"
#include "Util/AllStopReasons.hpp"
#include "Util/EvaluationGate.hpp"
#include "Util/RunClaim.hpp"
#include "Util/SignalRecord.hpp"

namespace QARNO_4_0_0
{

ProgramCall::ProgramCall(bool open, Leave leave) : _leave(leave), _open(open), _inWindow(open)
{
    if (_open)
    {
        EvaluationGate::beforeCall();
        EvaluationGate::enter();
        // Inside the window, before the test of the stop asked: a signal
        // that the test does not see is counted as one during the call.
        _stopsAtOpen = SignalRecord::stopSignals();
    }
}

bool ProgramCall::setStopReasonIfAsked()
{
    if (!_inWindow || !stopAsked())
    {
        return false;
    }
    // Set as the window closes: a thread that takes the run meanwhile reads
    // the stop reason.
    _stopsBeforeCall = true;
    return true;
}

void ProgramCall::close()
{
    if (!_inWindow)
    {
        return;
    }
    _inWindow = false;
    // Read before the window closes, while the run may still be taken: the
    // signal is given to this process as to the programs of its group that
    // the call waits for, and the handler counts it before anything else,
    // so a call that saw one of them die of it finds it counted here.
    _wholeCall = EvaluationGate::inWindow();
    _stopCameDuring = _wholeCall && stopSignalSinceOpen();
    if (nullptr != _leave)
    {
        _leave();
    }
    else
    {
        EvaluationGate::leave();
        EvaluationGate::afterCall();
    }
    if (_stopsBeforeCall)
    {
        stopBeforeCall();
    }
}

void ProgramCall::leaveForLibraryCode()
{
    EvaluationGate::leave();
}

bool ProgramCall::cameBackInFork() const
{
    return _open && RunClaim::Holder::FORKED_FROM == RunClaim::holder();
}

bool ProgramCall::stopSignalSinceOpen() const
{
    return _open && SignalRecord::stopSignals() != _stopsAtOpen;
}

bool ProgramCall::endedByStop(EvalStatusType status, bool evalOk) const
{
    if (!_wholeCall || !failed(status, evalOk))
    {
        return false;
    }
    if (!_stopCameDuring && !_pendingLookedAt)
    {
        // A failed call only, once: the system gives a signal sent to the
        // process group to one thread of this process, which may not have
        // run the handler yet when the run's thread, another one, saw the
        // call fail of it. With the stop signals blocked in this thread, the
        // system says which ones wait for a thread to take them; the count
        // is read again after that, for one a thread took meanwhile.
        _pendingLookedAt = true;
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        sigaddset(&stops, SIGHUP);
        sigset_t previous;
        sigset_t pending;
        sigemptyset(&pending);
        if (0 == ::pthread_sigmask(SIG_BLOCK, &stops, &previous))
        {
            const bool known = 0 == ::sigpending(&pending);
            ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
            _stopCameDuring = known && (1 == sigismember(&pending, SIGINT) ||
                                        1 == sigismember(&pending, SIGTERM) ||
                                        1 == sigismember(&pending, SIGHUP));
        }
        _stopCameDuring = _stopCameDuring || stopSignalSinceOpen();
    }
    return _stopCameDuring;
}

bool ProgramCall::failed(EvalStatusType status, bool evalOk)
{
    const EvalStatusType ended = EvalCounters::endedWith(status, evalOk);
    return EvalStatusType::EVAL_FAILED == ended || EvalStatusType::EVAL_ERROR == ended;
}

bool ProgramCall::stopAsked()
{
    return SignalRecord::endsRun() || SignalRecord::interruptPending();
}

void ProgramCall::stopBeforeCall()
{
    AllStopReasons::_baseStopReason.set(BaseStopType::CTRL_C);
}

} // namespace QARNO_4_0_0
