#include "Eval/ProgramCall.hpp"

#include <algorithm>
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

/// What the system says of the thread `task` of this process (its line of
/// /proc/self/task/<task>/stat), without allocating.
struct ThreadState
{
    /// 'R': running, or waiting for a processor.
    char state = '\0';
    /// The signals below 32 that it blocks, a bit per signal: the stop
    /// signals are all among them.
    unsigned long long blocked = 0;
    /// The processor time it took, in clock ticks.
    unsigned long long ticks = 0;
};

static_assert(SIGINT < 32 && SIGTERM < 32 && SIGHUP < 32 && SIGUSR1 < 32 && SIGUSR2 < 32 &&
                  SIGXCPU < 32 && SIGALRM < 32 && SIGPROF < 32 && SIGVTALRM < 32,
              "the stop signals are those the line of a thread says it blocks");

/// False once the thread is gone, or where the system says nothing.
bool stateOfThread(long task, ThreadState& state) noexcept
{
    // Some 300 bytes: the name of the thread holds 64 at most.
    char text[1024];
    if (!readThreadFile(task, "stat", text, sizeof(text)))
    {
        return false;
    }
    // After the name, which may hold spaces and parentheses: the state is
    // the third field, the user and system times the 14th and 15th, the
    // blocked signals the 32nd.
    const char* at = std::strrchr(text, ')');
    const char* const end = text + std::strlen(text);
    int field = 2;
    while (nullptr != at && field < 32)
    {
        at = std::strchr(at, ' ');
        if (nullptr == at)
        {
            return false;
        }
        ++at;
        ++field;
        unsigned long long value = 0;
        if (3 == field)
        {
            state.state = *at;
        }
        else if ((14 == field || 15 == field || 32 == field) &&
                 std::errc() != std::from_chars(at, end, value).ec)
        {
            return false;
        }
        state.ticks += (14 == field || 15 == field) ? value : 0;
        state.blocked = (32 == field) ? value : state.blocked;
    }
    return 32 == field;
}

/// How long a thread is waited for by `waitForHandlersUnderWay`, in the
/// processor time that it takes meanwhile: a handler counts the signal it
/// was handed within microseconds of it, and a thread that blocks the stop
/// signals for its own reasons (one that blocks every signal, busy at its
/// work) holds the call no longer than that. Its own time, not the clock's:
/// a thread that waits behind busy processes for a processor is waited for
/// as long as it waits.
constexpr unsigned long long HANDLER_TIME_MOST_MS = 100;
/// The threads waited for at once, at most; those beyond are not.
constexpr size_t WAITED_FOR_MOST = 64;
/// Between two looks at the threads while one is waited for.
constexpr struct timespec BETWEEN_LOOKS = {0, 1000000};

/// Waits while another thread of this process may be in a handler of the
/// run that the system handed a stop signal, and that has not counted it
/// yet: from the moment the system took the signal off the process to give
/// it to that thread, the signal no longer waits for a thread, and the
/// handler counts it only once that thread runs again, which on a busy
/// machine may come after the run's thread saw the call fail of that
/// signal. The system blocks the signal in that thread before it runs the
/// handler, and the thread waits for a processor or runs meanwhile: such a
/// thread is waited for until it sleeps, no longer blocks a stop signal,
/// or took `HANDLER_TIME_MOST_MS` of processor time. A look that finds
/// none while another thread runs is made again once it is over: a thread
/// that it passed as the system was handing it the signal, before it
/// blocked the signal there, blocks it by then. Whether `counted()` is
/// true, asked before each look and at the end, as soon as it is.
template <class Counted> bool waitForHandlersUnderWay(Counted counted) noexcept
{
    const sigset_t stops = StopSignals::set();
    unsigned long long stopBits = 0;
    for (int signalValue = 1; signalValue < 32; ++signalValue)
    {
        stopBits |= (1 == sigismember(&stops, signalValue)) ? 1ULL << (signalValue - 1) : 0;
    }
    const long self = static_cast<long>(::syscall(SYS_gettid));
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const unsigned long long ticksMost =
        static_cast<unsigned long long>(ticksPerSecond > 0 ? ticksPerSecond : 100) *
        HANDLER_TIME_MOST_MS / 1000;
    struct WaitedFor
    {
        long task;
        unsigned long long ticksFirstSeen;
    } waitedFor[WAITED_FOR_MOST];
    size_t waitedForCount = 0;
    int looksWithNone = 0;
    while (!counted())
    {
        bool waits = false;
        bool running = false;
        const bool listed = forEachNumberIn(
            "/proc/self/task",
            [&](long task, int /*directory*/)
            {
                ThreadState state;
                if (task == self || !stateOfThread(task, state) || 'R' != state.state)
                {
                    return true;
                }
                running = true;
                if (0 == (state.blocked & stopBits))
                {
                    return true;
                }
                size_t at = 0;
                while (at < waitedForCount && task != waitedFor[at].task)
                {
                    ++at;
                }
                if (at == waitedForCount && waitedForCount < WAITED_FOR_MOST)
                {
                    waitedFor[waitedForCount++] = {task, state.ticks};
                    waits = true;
                }
                else if (at < waitedForCount)
                {
                    // A number that a thread gone meanwhile left to a new one.
                    waitedFor[at].ticksFirstSeen =
                        std::min(waitedFor[at].ticksFirstSeen, state.ticks);
                    waits = waits || state.ticks < waitedFor[at].ticksFirstSeen + ticksMost;
                }
                return true;
            });
        looksWithNone = waits ? 0 : looksWithNone + 1;
        if (!listed || (!waits && (!running || 2 == looksWithNone)))
        {
            break;
        }
        if (waits)
        {
            ::nanosleep(&BETWEEN_LOOKS, nullptr);
        }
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
        // takes. One that a thread took meanwhile, or had taken and not
        // counted yet, is waited for.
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
            _stopCameDuring || waitForHandlersUnderWay([this] { return stopSignalSinceOpen(); });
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
