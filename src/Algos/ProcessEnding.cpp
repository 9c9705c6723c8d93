#include "Algos/ProcessEnding.hpp"

#include <cstdlib>
#include <cstring>
#include <iostream>

#include <signal.h>
#include <unistd.h>

#include "Algos/MainStep.hpp"
#include "Algos/ProcessState.hpp"
#include "Algos/SignalHandlerGuard.hpp"
#include "Util/EvaluationGate.hpp"
#include "Util/FileLock.hpp"
#include "Util/InterruptTexts.hpp"
#include "Util/RunClaim.hpp"
#include "Util/SignalRecord.hpp"
#include "Util/StandardOutput.hpp"

namespace QARNO_4_0_0
{

namespace
{

/// The stack of the watcher's thread: ample for writing the run's files,
/// and set, for the default one (the stack limit of the process, which may
/// be gigabytes) may not fit under a limit on the address space.
constexpr size_t END_REQUEST_WATCHER_STACK = 1024 * 1024;

/// What taking the run of the main step `step` does.
void endTakenRun(void* step)
{
    // The run ends on the signal as between two calls, and says so first.
    Step::sayTermination();
    static_cast<MainStep*>(step)->endWhileEvaluating();
    SignalHandlerGuard::restoreBeforeRun();
    // Nothing of it may be destroyed at the exit while its thread is in it.
    abandonRunState();
}

void beforeFork()
{
    EvaluationGate::lockForFork();
}

void afterForkInParent()
{
    EvaluationGate::unlockAfterFork();
}

/// A child forked during a run has the signal dispositions the process had
/// before the run: the run's handlers only record signals for a run that
/// is not the child's (a "fork" pool's `terminate` sends SIGTERM to its
/// workers). A child forked by another thread than the run's has a copy of
/// the run caught half way, which it can neither go on with (the run's
/// thread is not in it) nor destroy safely at its exit. A child forked by
/// the run's thread (inside the program's code) may go back into the run,
/// which ends there (`Evaluator::endForkedCopy`).
void afterForkInChild()
{
    bool runUnderWay = false;
    bool forkedByRunThread = false;
    EvaluationGate::afterForkInChild(runUnderWay, forkedByRunThread);
    if (!runUnderWay)
    {
        return;
    }
    SignalHandlerGuard::restoreBeforeRun();
    SignalRecord::setEvaluating(false);
    // Also once the run gave its files up, taken from outside: they were
    // written, and stay that run's.
    FileLock::takeAsForkOfHolder();
    if (!forkedByRunThread)
    {
        abandonRunState();
    }
}

} // namespace

bool ProcessEnding::runStarts(MainStep& mainStep)
{
    watchExit();
    watchForks();
    return EvaluationGate::runStarts(&endTakenRun, &mainStep);
}

bool ProcessEnding::endRunFromOutside()
{
    return EvaluationGate::takeRun();
}

void ProcessEnding::endRunAtExit(
    const std::function<bool(std::chrono::milliseconds)>& waitForTheRun)
{
    // From now on no handler of the program can act: the stop signals end
    // the process, while the program's code runs, once the files are
    // written. A Ctrl-C that came while it ran, before the exit, does
    // too, unless the program took it (Python's main thread, which may be
    // exiting on it, with the run in another thread): the run then stops
    // after the call under way, as any exit waits for it.
    SignalRecord::setProcessEnding();
    // Without the thread that takes the request, this one ends the run.
    const bool endsOnInterrupt =
        SignalRecord::evaluating() &&
        SignalRecord::getInterrupts() > SignalHandlerGuard::interruptsPassedOn() &&
        !SignalRecord::requestEnd(SIGINT);
    if (endsOnInterrupt && endRunFromOutside())
    {
        SignalHandlerGuard::endProcessOn(SIGINT);
        ::_exit(128 + SIGINT);
    }
    while (!waitForTheRun(EXIT_WAITS_FOR_THE_CALL))
    {
        // A call under way for that long is left to itself; the process
        // ends with its own status.
        if (endRunFromOutside())
        {
            break;
        }
    }
}

void ProcessEnding::atExit() noexcept
{
    try
    {
        if (!EvaluationGate::exitStarts())
        {
            return;
        }
        if (EvaluationGate::inRunThread())
        {
            // The exit comes from the program's code that the run called:
            // the run is below on this thread's stack, never to be returned
            // to.
            EvaluationGate::takeRun(true);
            return;
        }
        endRunAtExit([](std::chrono::milliseconds wait)
                     { return EvaluationGate::waitForRunEndOrTake(wait); });
    }
    catch (...)
    {
        // Nothing may leave a handler of the exit; what is left goes with
        // the process.
    }
}

void ProcessEnding::watchExit()
{
    // The exit destroys the static objects and runs its handlers in the
    // reverse order of their making and registration: registered before a
    // run holds anything, this runs before the objects that the run's
    // queue and cache use go (they are made at the load of the library),
    // and before the handlers that the program registered before its first
    // run, whose runs are refused then. The queue and the cache stay: a
    // thread of the program may read its result in them while the process
    // exits (a handler of SIGTERM that calls exit while a worker reads
    // it), and they outlive the exit (`OutlivesExit`).
    static const bool watched = (0 == std::atexit([] { atExit(); }));
    static_cast<void>(watched);
}

void ProcessEnding::watchForks()
{
    static const bool watched = []
    {
        // After the holds' own: the prepare handlers run in the reverse
        // order, so a fork takes the gate before the lock of the holds, in
        // the order of a thread that gives the holds up while it holds the
        // gate.
        FileLock::watchForks();
        return 0 == ::pthread_atfork(beforeFork, afterForkInParent, afterForkInChild);
    }();
    static_cast<void>(watched);
}

// ---------------------------------------------------------------------------
// EndRequestWatcher
// ---------------------------------------------------------------------------

EndRequestWatcher::EndRequestWatcher()
{
    SignalRecord::acceptEndRequests();
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous);
    pthread_attr_t attributes;
    int error = ::pthread_attr_init(&attributes);
    if (0 == error)
    {
        error = ::pthread_attr_setstacksize(&attributes, END_REQUEST_WATCHER_STACK);
        if (0 == error)
        {
            error = ::pthread_create(&_thread, &attributes, &watch, nullptr);
        }
        ::pthread_attr_destroy(&attributes);
    }
    _started = 0 == error;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!_started)
    {
        // No thread to spare (a limit on the processes of the user): a
        // signal that ends the process during an evaluation ends it at
        // once, before the files that the run writes at its end.
        SignalRecord::stopEndRequests();
        StandardError()
            << "Warning: QARNO could not start its thread for this run (" << std::strerror(error)
            << "): a signal that ends the process during an evaluation will end it at "
               "once, without the run's cache, hot-restart, solution and main statistics "
               "files"
            << std::endl;
    }
}

EndRequestWatcher::~EndRequestWatcher()
{
    // A forked copy of the run has no such thread.
    if (_started && !RunClaim::inForkedCopy())
    {
        SignalRecord::stopEndRequests();
        ::pthread_join(_thread, nullptr);
    }
}

void EndRequestWatcher::sayInterruptTexts()
{
    // This thread blocks every signal, but a write to an output without a
    // reader raises SIGPIPE to the thread that writes, and the run acts on
    // it as when its own thread writes: it ends the run (a program that
    // ignores it, as Python does, sees the write fail instead).
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
    InterruptTexts::sayFirstFromOtherThread();
    ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

void* EndRequestWatcher::watch(void* /*unused*/)
{
    for (;;)
    {
        bool interruptTexts = false;
        const int signalValue = SignalRecord::waitForEndRequest(interruptTexts);
        if (interruptTexts)
        {
            sayInterruptTexts();
            continue;
        }
        if (0 == signalValue)
        {
            return nullptr;
        }
        if (ProcessEnding::endRunFromOutside())
        {
            SignalHandlerGuard::endProcessOn(signalValue);
            ::_exit(128 + signalValue);
        }
        // In the library, the run's thread acts on the record.
    }
}

} // namespace QARNO_4_0_0
