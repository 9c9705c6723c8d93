#include "Eval/ProgramCall.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Eval/EvalCounters.hpp"
#include "Eval/EvalPoint.hpp"
#include "Util/AllStopReasons.hpp"
#include "Util/EvaluationGate.hpp"
#include "Util/ProcFiles.hpp"
#include "Util/RunClaim.hpp"
#include "Util/SignalRecord.hpp"
#include "Util/StopSignals.hpp"

namespace QARNO_4_0_0
{

namespace
{

/// The signals that the thread `task` of this process blocks, as the system
/// says (the line "SigBlk:" of its status, a bit per signal); false once the
/// thread is gone. Without allocating: a failed call may come from memory
/// that ran out.
bool blockedByThread(long task, unsigned long long& blocked) noexcept
{
    char path[64] = "/proc/self/task/";
    const auto written = std::to_chars(path + 16, path + sizeof(path) - 8, task);
    std::memcpy(written.ptr, "/status", 8);
    // The status file holds some 1.5 KB, its line SigBlk within the first
    // kilobyte: a small buffer for a run that may have a small stack.
    char text[4096];
    if (readSmallFile(path, text, sizeof(text)) <= 0)
    {
        return false;
    }
    static const char label[] = "\nSigBlk:";
    const char* at = std::strstr(text, label);
    if (nullptr == at)
    {
        return false;
    }
    blocked = std::strtoull(at + sizeof(label) - 1, nullptr, 16);
    return true;
}

/// Whether a thread of this process lets `signalValue` through, so that the
/// run's handler takes it once that thread runs: the calling thread as
/// `ownMask` says, the others as the system says. A signal that every thread
/// blocks is the program's own, which it reads when it chooses (with
/// signalfd, sigwait): no handler takes it. Where the system cannot say,
/// a thread is taken to let it through.
bool someThreadLetsThrough(int signalValue, const sigset_t& ownMask) noexcept
{
    if (1 != sigismember(&ownMask, signalValue))
    {
        return true;
    }
    const long self = static_cast<long>(::syscall(SYS_gettid));
    const unsigned long long bit = 1ULL << (signalValue - 1);
    bool letsThrough = false;
    const bool listed = forEachNumberIn("/proc/self/task",
                                        [&](long task, int /*directory*/)
                                        {
                                            // A thread gone meanwhile takes nothing.
                                            unsigned long long blocked = 0;
                                            letsThrough = task != self &&
                                                          blockedByThread(task, blocked) &&
                                                          0 == (blocked & bit);
                                            return !letsThrough;
                                        });
    return !listed || letsThrough;
}

} // namespace

ProgramCall::ProgramCall(bool open, Leave leave) : _leave(leave), _open(open), _inWindow(open)
{
    if (_open)
    {
        EvaluationGate::beforeCall();
        EvaluationGate::enter();
        // Inside the window, before the test of the stop asked: a signal
        // that the test does not see is counted as one during the call.
        _stopsAtOpen = SignalRecord::stopSignals();
        _interruptsPassedAtOpen = SignalRecord::interruptsPassedToProgram();
        _terminationsPassedAtOpen = SignalRecord::terminationsPassedToProgram();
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

int ProgramCall::interruptsPassedOnSinceOpen() const
{
    return _open ? static_cast<int>(SignalRecord::interruptsPassedToProgram() -
                                    _interruptsPassedAtOpen)
                 : 0;
}

bool ProgramCall::terminationPassedOnSinceOpen() const
{
    return _open && SignalRecord::terminationsPassedToProgram() != _terminationsPassedAtOpen;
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
        // system says which ones wait for a thread to take them; one that
        // every thread blocks is the program's, which no handler of the run
        // takes. The count is read again after that, for one a thread took
        // meanwhile.
        _pendingLookedAt = true;
        const sigset_t stops = StopSignals::set();
        sigset_t previous;
        sigset_t pending;
        sigemptyset(&pending);
        if (0 == ::pthread_sigmask(SIG_BLOCK, &stops, &previous))
        {
            const bool known = 0 == ::sigpending(&pending);
            ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
            for (int signalValue = 1; known && !_stopCameDuring && signalValue < NSIG;
                 ++signalValue)
            {
                _stopCameDuring = 1 == sigismember(&stops, signalValue) &&
                                  1 == sigismember(&pending, signalValue) &&
                                  someThreadLetsThrough(signalValue, previous);
            }
        }
        _stopCameDuring = _stopCameDuring || stopSignalSinceOpen();
    }
    return _stopCameDuring;
}

bool ProgramCall::noEvaluationIfStopped(EvalPoint& point, EvalType evalType,
                                        std::vector<bool>& evalOk, std::vector<bool>& countEval,
                                        size_t at) const
{
    if (at >= evalOk.size() || !endedByStop(point.getEvalStatus(evalType), evalOk[at]))
    {
        return false;
    }
    point.setEvalStatus(EvalStatusType::EVAL_NOT_STARTED, evalType);
    evalOk[at] = false;
    if (at < countEval.size())
    {
        countEval[at] = false;
    }
    stopBeforeCall();
    return true;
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
