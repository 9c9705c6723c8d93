#include "Algos/SignalHandlerGuard.hpp"

#include <atomic>
#include <exception>
#include <iostream>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "Algos/Step.hpp"
#include "Eval/Evaluator.hpp"
#include "Output/OutputQueue.hpp"
#include "Util/SignalRecord.hpp"

namespace QARNO_4_0_0
{

namespace
{

/// The handler that the SIGSEGV handler passes faults on to. Read in the
/// signal context: only written while no fault is handled.
struct sigaction segvChain = {};

/// The dispositions that the outermost guard found, which the handlers pass
/// signals on to while an evaluation runs. Written only while no guard
/// lives, or with every guard's dispositions given up (`restoreBeforeRun`).
struct BeforeRun
{
    struct sigaction interrupt;
    struct sigaction terminate;
    struct sigaction hangUp;
    struct sigaction pipe;
    struct sigaction segv;
    bool interruptInstalled;
    bool terminateInstalled;
    bool hangUpInstalled;
    bool pipeInstalled;
};
BeforeRun beforeRun = {};
// What a guard writes and a handler reads: in another thread, when the run
// is not in the thread that takes the signal.
static_assert(std::atomic<int>::is_always_lock_free, "read in signal handlers");
static_assert(std::atomic<pid_t>::is_always_lock_free, "read in signal handlers");
/// The guards alive; the outermost one saves `beforeRun`.
std::atomic<int> guardsAlive{0};
/// Set by `restoreBeforeRun`: the living guards put nothing back.
std::atomic<int> restoredBeforeRun{0};
/// The process of the run whose handlers are installed, set by the
/// outermost guard before it installs them. A process forked during the run
/// inherits the handlers and may get a signal before its fork handler puts
/// back the dispositions from before the run (at once, as it first runs),
/// or have no such handler (a fork that runs none): the handlers tell it
/// from this process.
std::atomic<pid_t> runProcess{0};

const struct sigaction* beforeRunOf(int signalValue)
{
    if (SIGINT == signalValue && beforeRun.interruptInstalled)
    {
        return &beforeRun.interrupt;
    }
    if (SIGTERM == signalValue && beforeRun.terminateInstalled)
    {
        return &beforeRun.terminate;
    }
    if (SIGHUP == signalValue && beforeRun.hangUpInstalled)
    {
        return &beforeRun.hangUp;
    }
    return nullptr;
}

/// Makes `handler` (a function, or SIG_DFL) the disposition of
/// `signalValue`, no other signal blocked while it runs; with sigaction
/// alone, so from a handler too.
void install(int signalValue, void (*handler)(int), struct sigaction* previous) noexcept
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait for the blackbox executable wakes up on the
    // signal and acts on it.
    action.sa_flags = 0;
    sigaction(signalValue, &action, previous);
}

/// Installs `handler` for `signalValue` unless the process ignores the
/// signal. True when installed.
bool installUnlessIgnored(int signalValue, void (*handler)(int), struct sigaction* previous)
{
    if (0 != sigaction(signalValue, nullptr, previous) || SIG_IGN == previous->sa_handler)
    {
        return false;
    }
    install(signalValue, handler, previous);
    return true;
}

/// Whether `handler` is the disposition of `signalValue`. Async-signal-safe.
bool inPlace(int signalValue, void (*handler)(int)) noexcept
{
    struct sigaction current = {};
    return 0 == sigaction(signalValue, nullptr, &current) && 0 == (current.sa_flags & SA_SIGINFO) &&
           handler == current.sa_handler;
}

/// Puts `previous` back for `signalValue` where the run's `handler` is still
/// in place: a disposition that the program set during the run (a library
/// that sets up its signals on first use, faulthandler) is the program's,
/// and stays. With sigaction alone: async-signal-safe.
void putBackWhereOwn(int signalValue, void (*handler)(int),
                     const struct sigaction& previous) noexcept
{
    if (inPlace(signalValue, handler))
    {
        sigaction(signalValue, &previous, nullptr);
    }
}

/// Puts back the dispositions found before the run where the run's handlers
/// are still in place, with sigaction alone: from a handler too, in a
/// process that may share this memory.
void putBackBeforeRun() noexcept
{
    if (beforeRun.pipeInstalled)
    {
        putBackWhereOwn(SIGPIPE, &Step::terminationSignal, beforeRun.pipe);
    }
    if (beforeRun.hangUpInstalled)
    {
        putBackWhereOwn(SIGHUP, &Step::terminationSignal, beforeRun.hangUp);
    }
    if (beforeRun.terminateInstalled)
    {
        putBackWhereOwn(SIGTERM, &Step::terminationSignal, beforeRun.terminate);
    }
    putBackWhereOwn(SIGSEGV, &Step::debugSegFault, beforeRun.segv);
    if (beforeRun.interruptInstalled)
    {
        putBackWhereOwn(SIGINT, &Step::userInterrupt, beforeRun.interrupt);
    }
}

/// From a handler: the process ends on `signalValue` once the handler
/// returns (the signal is blocked until then), as its default disposition
/// ends it.
void endOnReturn(int signalValue) noexcept
{
    install(signalValue, SIG_DFL, nullptr);
    ::raise(signalValue);
}

/// Raises `signalValue` again as the kernel delivers a signal sent to the
/// process: in the calling thread when it lets the signal through (the
/// disposition in place acts before this returns: the handler runs, or the
/// process ends); to the process when this thread blocks it, as a run in a
/// worker thread does whose program has its main thread take the signals:
/// raised in this thread, it would stay pending here for good, and the
/// process would go on as though it never came. A thread that lets it
/// through takes it then; at the default disposition the whole process ends
/// at once, this thread too.
void raiseAgain(int signalValue) noexcept
{
    sigset_t blocked;
    sigemptyset(&blocked);
    if (0 == pthread_sigmask(SIG_BLOCK, nullptr, &blocked) &&
        1 == sigismember(&blocked, signalValue))
    {
        ::kill(::getpid(), signalValue);
        return;
    }
    ::raise(signalValue);
}

/// What is on its way out before the process may end on the signal.
void flushOutput() noexcept
{
    try
    {
        OutputQueue::getInstance()->flush();
    }
    catch (...)
    {
        // The signal must still be passed on.
    }
    std::cout.flush();
    std::cerr.flush();
}

} // namespace

SignalHandlerGuard::SignalHandlerGuard()
    : _previousInt(), _previousSegv(), _previousTerm(), _previousHup(), _previousPipe(),
      _intInstalled(false), _termInstalled(false), _hupInstalled(false), _pipeInstalled(false),
      _outerSegvChain(segvChain), _terminationBefore(SignalRecord::getTermination())
{
    if (0 == guardsAlive)
    {
        // Saved before any handler of the run is in place: a process forked
        // while they are installed acts on these.
        sigaction(SIGINT, nullptr, &beforeRun.interrupt);
        sigaction(SIGTERM, nullptr, &beforeRun.terminate);
        sigaction(SIGHUP, nullptr, &beforeRun.hangUp);
        sigaction(SIGPIPE, nullptr, &beforeRun.pipe);
        sigaction(SIGSEGV, nullptr, &beforeRun.segv);
        beforeRun.interruptInstalled = SIG_IGN != beforeRun.interrupt.sa_handler;
        beforeRun.terminateInstalled = SIG_IGN != beforeRun.terminate.sa_handler;
        beforeRun.hangUpInstalled = SIG_IGN != beforeRun.hangUp.sa_handler;
        beforeRun.pipeInstalled = SIG_IGN != beforeRun.pipe.sa_handler;
        runProcess = ::getpid();
        restoredBeforeRun = 0;
    }
    // A signal that the process ignores stays ignored (a background job of
    // a shell ignores SIGINT, a run under nohup SIGHUP).
    _intInstalled = installUnlessIgnored(SIGINT, &Step::userInterrupt, &_previousInt);
    install(SIGSEGV, &Step::debugSegFault, &_previousSegv);
    segvChain = _previousSegv;
    _termInstalled = installUnlessIgnored(SIGTERM, &Step::terminationSignal, &_previousTerm);
    _hupInstalled = installUnlessIgnored(SIGHUP, &Step::terminationSignal, &_previousHup);
    _pipeInstalled = installUnlessIgnored(SIGPIPE, &Step::terminationSignal, &_previousPipe);
    ++guardsAlive;
}

SignalHandlerGuard::~SignalHandlerGuard()
{
    --guardsAlive;
    if (0 != restoredBeforeRun)
    {
        // Given up already: this process is a forked copy, or its run was
        // abandoned; the dispositions of the run's start are in place.
        return;
    }
    const int termination = SignalRecord::getTermination();
    // A termination that the program's own handler got while the
    // evaluation ran is not raised again.
    const bool passOn = 0 != termination && termination != _terminationBefore &&
                        !SignalRecord::terminationPassedOn();
    if (passOn)
    {
        // Before the handlers go: a write to a closed output must not end
        // the process before the files are cleaned up.
        flushOutput();
    }

    if (_pipeInstalled)
    {
        putBackWhereOwn(SIGPIPE, &Step::terminationSignal, _previousPipe);
    }
    if (_hupInstalled)
    {
        putBackWhereOwn(SIGHUP, &Step::terminationSignal, _previousHup);
    }
    if (_termInstalled)
    {
        putBackWhereOwn(SIGTERM, &Step::terminationSignal, _previousTerm);
    }
    putBackWhereOwn(SIGSEGV, &Step::debugSegFault, _previousSegv);
    segvChain = _outerSegvChain;
    if (_intInstalled)
    {
        putBackWhereOwn(SIGINT, &Step::userInterrupt, _previousInt);
    }

    if (!passOn)
    {
        return;
    }
    try
    {
        Evaluator::removeTmpFiles();
    }
    catch (...)
    {
        // Nothing may leave a destructor; the signal is passed on anyway.
    }
    // The handler of an enclosing run would only record it again: that
    // run's guard passes it on, at its end.
    if (0 < guardsAlive && inPlace(termination, &Step::terminationSignal))
    {
        return;
    }
    // To what is in place now: what the program set during the run acts on
    // it, as it would without the library, and once only.
    SignalRecord::setTerminationPassedOn();
    raiseAgain(termination);
}

bool SignalHandlerGuard::restorePreviousSegFaultHandler()
{
    // Read first: the guard that wrote the chain counted itself after.
    const bool guardLives = 0 != guardsAlive;
    sigaction(SIGSEGV, &segvChain, nullptr);
    return guardLives;
}

bool SignalHandlerGuard::passOnOutsideTheRun(int signalValue)
{
    if (0 == runProcess || ::getpid() == runProcess)
    {
        return false;
    }
    // A process forked during the run, that its fork handler did not reach
    // yet, or never does: the signal acts as it would without the library,
    // once the handler returns.
    putBackBeforeRun();
    ::raise(signalValue);
    return true;
}

void SignalHandlerGuard::passOnDuringEvaluation(int signalValue)
{
    if (!SignalRecord::evaluating() || 0 == guardsAlive || 0 != restoredBeforeRun)
    {
        return;
    }
    const bool ending = SignalRecord::processEnding();
    // A first Ctrl-C asks the run to stop after the evaluation, as between
    // evaluations; the second one is the user's to the objective.
    if (SIGINT == signalValue && !ending && !SignalRecord::interruptsEndRun())
    {
        return;
    }
    const struct sigaction* previous = beforeRunOf(signalValue);
    if (nullptr == previous)
    {
        return;
    }
    const bool function =
        (0 != (previous->sa_flags & SA_SIGINFO))
            ? nullptr != previous->sa_sigaction
            : (SIG_DFL != previous->sa_handler && SIG_IGN != previous->sa_handler);
    if (!ending && function)
    {
        // The program's handler as the kernel would call it; a handler
        // installed with SA_SIGINFO gets no details, which only the kernel
        // has.
        if (0 != (previous->sa_flags & SA_SIGINFO))
        {
            siginfo_t info = {};
            info.si_signo = signalValue;
            previous->sa_sigaction(signalValue, &info, nullptr);
        }
        else
        {
            previous->sa_handler(signalValue);
        }
        if (SIGINT != signalValue)
        {
            SignalRecord::setTerminationPassedOn();
        }
        return;
    }
    if (!ending && SIG_IGN == previous->sa_handler)
    {
        return;
    }
    // The default disposition, or a process whose program can no longer
    // act: it ends on the signal once the run's files are written, or at
    // once when nothing in the process can write them while the evaluation
    // runs (the thread that does could not start).
    if (!SignalRecord::requestEnd(signalValue))
    {
        endOnReturn(signalValue);
    }
}

void SignalHandlerGuard::restoreBeforeRun()
{
    if (0 == guardsAlive || 0 != restoredBeforeRun)
    {
        return;
    }
    restoredBeforeRun = 1;
    putBackBeforeRun();
    segvChain = beforeRun.segv;
}

void SignalHandlerGuard::endProcessOn(int signalValue)
{
    std::cout.flush();
    std::cerr.flush();
    install(signalValue, SIG_DFL, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalValue);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    // To the process: a thread that lets the signal through takes it, and
    // the whole process ends.
    ::kill(::getpid(), signalValue);
    // The signal is pending until some thread lets it through; this one
    // does, now.
    ::raise(signalValue);
}

} // namespace QARNO_4_0_0
