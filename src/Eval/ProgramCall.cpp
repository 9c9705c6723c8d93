#include "Eval/ProgramCall.hpp"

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
    }
}

bool ProgramCall::setStopReasonIfAsked()
{
    if (!_inWindow || !stopAsked())
    {
        return false;
    }
    stopBeforeCall();
    return true;
}

void ProgramCall::close()
{
    if (!_inWindow)
    {
        return;
    }
    _inWindow = false;
    if (nullptr != _leave)
    {
        _leave();
        return;
    }
    EvaluationGate::leave();
    EvaluationGate::afterCall();
}

void ProgramCall::leaveForLibraryCode()
{
    EvaluationGate::leave();
}

bool ProgramCall::cameBackInFork() const
{
    return _open && RunClaim::Holder::FORKED_FROM == RunClaim::holder();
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
