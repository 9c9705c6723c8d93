#include "Eval/ProgramCall.hpp"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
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

/// The file `name` of the thread `task` of this process (in
/// /proc/self/task/<task>), as text in `text`; false once the thread is
/// gone. Without allocating.
bool readThreadFile(long task, const char* name, char* text, size_t size) noexcept
{
    char path[64] = "/proc/self/task/";
    const size_t nameSize = std::strlen(name) + 1;
    const auto written = std::to_chars(path + 16, path + sizeof(path) - nameSize - 1, task);
    *written.ptr = '/';
    std::memcpy(written.ptr + 1, name, nameSize);
    return readSmallFile(path, text, size) > 0;
}

/// The signals that the thread `task` of this process blocks, as the system
/// says (the line "SigBlk:" of its status, a bit per signal); false once the
/// thread is gone. Without allocating: a failed call may come from memory
/// that ran out.
bool blockedByThread(long task, unsigned long long& blocked) noexcept
{
    // The status file holds some 1.5 KB, its line SigBlk within the first
    // kilobyte: a small buffer for a run that may have a small stack.
    char text[4096];
    if (!readThreadFile(task, "status", text, sizeof(text)))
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

/// How long a failed call waits at most, by the clock, for a handler of the
/// run that the system handed a stop signal in another thread and that has
/// not counted it yet (`waitForTheLeadersHandler`): such a handler counts
/// it within microseconds of its start once its thread runs, and a thread
/// that a busy machine holds back longer holds the call no longer. A bound
/// of the run's own, whatever that thread does or the machine's load.
constexpr long HANDLER_WAIT_MOST_NS = 100000000;
/// Between two looks at that thread while it is waited for.
constexpr struct timespec BETWEEN_LOOKS = {0, 100000};

/// Failed calls of this process that waited for such a handler.
std::atomic<int> handlerWaits{0};

/// Whether the thread `task` of this process runs a handler of the run
/// that the system handed a stop signal, and that has not returned: from
/// the moment the system set the thread up to run it until it returns, the
/// signals that the thread blocks hold the mark of the run's handlers
/// (`StopSignals::HANDLER_MARK`, in their `sa_mask`) and that signal. No
/// thread blocks the mark for its own reasons: one that blocks every
/// signal, or the stop signals, runs no handler of the run. The C library
/// blocks it for a moment where it blocks every signal, its own too (as it
/// starts a thread or a process), but then with the other signal it keeps
/// for itself (`StopSignals::LIBRARY_OWN`), which the run's handlers never
/// block: such a thread runs no handler either. False once the thread is
/// gone, or where the system says nothing.
bool runsAHandlerOfAStop(long task) noexcept
{
    static_assert(StopSignals::HANDLER_MARK <= 64 && StopSignals::LIBRARY_OWN <= 64,
                  "signals of the line SigBlk");
    const sigset_t stops = StopSignals::set();
    unsigned long long stopBits = 0;
    for (int signalValue = 1; signalValue <= 64 && signalValue < NSIG; ++signalValue)
    {
        stopBits |= (1 == sigismember(&stops, signalValue)) ? 1ULL << (signalValue - 1) : 0;
    }
    unsigned long long blocked = 0;
    return blockedByThread(task, blocked) &&
           0 != (blocked & (1ULL << (StopSignals::HANDLER_MARK - 1))) &&
           0 == (blocked & (1ULL << (StopSignals::LIBRARY_OWN - 1))) && 0 != (blocked & stopBits);
}

/// Nanoseconds on the monotonic clock.
long long clockNs() noexcept
{
    struct timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

/// Waits while the main thread of this process (the leader of its threads)
/// runs a handler of the run that the system handed a stop signal, and that
/// has not counted it yet: the system gives a signal sent to the process to
/// that thread first, where it does not block it and has no other signal
/// waiting (Python's main thread that waits in `join` while the run runs in
/// another thread). From the moment
/// the system took the signal off the process to give it to that thread,
/// the signal no longer waits for a thread, and the handler counts it only
/// once that thread runs, which on a busy machine may come after the run's
/// thread saw the call fail of that signal. Until `counted()` is true, the
/// handler returned, or HANDLER_WAIT_MOST_NS passed; one look at that
/// thread, where it runs no such handler. Nothing for a call in the main
/// thread: a signal that the system handed it ran its handler before the
/// call came back. A signal that the system gave another thread (where the
/// main thread blocks it) is not looked for: that would read every thread
/// at each failed call. Whether `counted()` is true, as soon as it is.
template <class Counted> bool waitForTheLeadersHandler(Counted counted) noexcept
{
    const long leader = static_cast<long>(::getpid());
    if (counted() || leader == static_cast<long>(::syscall(SYS_gettid)))
    {
        return counted();
    }
    const long long bound = clockNs() + HANDLER_WAIT_MOST_NS;
    bool waited = false;
    while (!counted() && runsAHandlerOfAStop(leader) && clockNs() < bound)
    {
        handlerWaits += waited ? 0 : 1;
        waited = true;
        ::nanosleep(&BETWEEN_LOOKS, nullptr);
    }
    return counted();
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
    _stopCameDuring = _wholeCall && (_stopCameDuring || stopSignalSinceOpen());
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
    return _wholeCall && failed(status, evalOk) && stopReachedFailedCall();
}

bool ProgramCall::stopReachedFailedCall() const
{
    if (!_open || !(_inWindow ? EvaluationGate::inWindow() : _wholeCall))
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
        // takes. One that the main thread was handed and has not counted
        // yet is waited for: where no stop came, one look at that thread
        // beside this one, whatever threads the program has.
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
        _stopCameDuring =
            _stopCameDuring || waitForTheLeadersHandler([this] { return stopSignalSinceOpen(); });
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

int ProgramCall::handlerWaitsForTests()
{
    return handlerWaits;
}

void ProgramCall::stopBeforeCall()
{
    AllStopReasons::_baseStopReason.set(BaseStopType::CTRL_C);
}

} // namespace QARNO_4_0_0
