#include "Util/EvaluationGate.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "Util/InterruptTexts.hpp"
#include "Util/OutlivesExit.hpp"
#include "Util/RunClaim.hpp"
#include "Util/SignalRecord.hpp"

namespace QARNO_4_0_0
{

namespace
{

enum class RunThreadAt
{
    /// No run under way.
    NONE,
    LIBRARY,
    /// In a window: in the program's code, or about to call it.
    PROGRAM,
    /// Taken: the thread never comes back into the run.
    TAKEN
};

/// Made once and never destroyed (`OutlivesExit`): the exit of the process
/// uses it after the static objects made after its handler are gone, and a
/// thread that waits for the end of the process may still hold a reference.
struct Gate
{
    std::mutex mutex;
    /// Said when the run ends, is taken, or its thread waits to be taken at
    /// an exit.
    std::condition_variable changed;
    /// Where the run's thread is; which process and thread hold the run,
    /// `RunClaim` says.
    RunThreadAt at = RunThreadAt::NONE;
    void (*ending)(void*) = nullptr;
    void* context = nullptr;
    /// The run's thread waits to be taken, before its next call.
    bool waitsToBeTaken = false;
    /// The process exits (`exitStarts`), from that thread. Never cleared: a
    /// process forked from then on is a copy of a process that ends. Read
    /// without the gate too (`stopIfExiting`).
    std::atomic<bool> exiting{false};
    pthread_t exitingThread{};
};

Gate& gate()
{
    static OutlivesExit<Gate> made;
    return *made;
}

/// Set by the layer that installs the run's signal handlers, as the
/// outermost guard of each run installs them: the same function each time.
std::atomic<void (*)() noexcept> gAfterCall{nullptr};

/// The calling thread is in a window of the run (`enter`).
thread_local bool tInWindow = false;

/// Set by the tests of an exit during a run (`EvaluationGate::holdForTests`).
std::atomic<void (*)(EvaluationGate::Place)> gHeldForTests{nullptr};

/// With the gate held: the calling thread is the run's, in the run's
/// process.
bool isRunThread(const Gate& g)
{
    return RunThreadAt::NONE != g.at && RunClaim::Holder::CALLING_THREAD == RunClaim::holder();
}

/// With the gate held: takes the run, which its thread never comes back
/// into.
void take(Gate& g)
{
    g.ending(g.context);
    g.at = RunThreadAt::TAKEN;
    g.changed.notify_all();
}

/// With the gate held: the run of this process is under way, the gate not a
/// copy that a fork left in this process, whose run and claim are the
/// parent's.
bool runOfThisProcess(const Gate& g)
{
    return RunThreadAt::NONE != g.at && RunClaim::Holder::FORKED_FROM != RunClaim::holder();
}

} // namespace

bool EvaluationGate::runStarts(void (*ending)(void*), void* context)
{
    Gate& g = gate();
    std::lock_guard<std::mutex> lock(g.mutex);
    if (g.exiting)
    {
        return false;
    }
    g.at = RunThreadAt::LIBRARY;
    g.ending = ending;
    g.context = context;
    g.waitsToBeTaken = false;
    return true;
}

void EvaluationGate::runEnds() noexcept
{
    Gate& g = gate();
    bool ended = false;
    bool waits = false;
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        // Not in a copy of the run in a process forked during it: the run
        // is its parent's.
        if (runOfThisProcess(g))
        {
            g.at = RunThreadAt::NONE;
            g.ending = nullptr;
            g.context = nullptr;
            waits = g.exiting && 0 == ::pthread_equal(g.exitingThread, ::pthread_self());
            ended = true;
        }
    }
    // Out of the gate first, so that a run that another thread claims
    // meanwhile is not ended here; before those that wait for the end hear
    // of it, so that a run they ask for finds the claim free.
    RunClaim::giveUp();
    if (!ended)
    {
        return;
    }
    g.changed.notify_all();
    if (waits)
    {
        // The process is exiting from another thread: the program's code
        // that this run returns to would run while the exit destroys what
        // it uses.
        waitForTheEnd();
    }
}

void EvaluationGate::setAfterCall(void (*afterCall)() noexcept) noexcept
{
    gAfterCall = afterCall;
}

void EvaluationGate::afterCall() noexcept
{
    if (void (*const act)() noexcept = gAfterCall.load())
    {
        act();
    }
}

void EvaluationGate::enter() noexcept
{
    Gate& g = gate();
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        if (!isRunThread(g) || RunThreadAt::LIBRARY != g.at)
        {
            return;
        }
        g.at = RunThreadAt::PROGRAM;
    }
    tInWindow = true;
    SignalRecord::setEvaluating(true);
}

bool EvaluationGate::tryLeave() noexcept
{
    if (!tInWindow)
    {
        return true;
    }
    // The code returned: from now on the signals are the run's again, and
    // so is std::cout.
    SignalRecord::setEvaluating(false);
    InterruptTexts::awaitOtherThread();
    Gate& g = gate();
    std::unique_lock<std::mutex> lock(g.mutex, std::try_to_lock);
    // Held by a thread that takes the run, or that forks.
    if (!lock.owns_lock() || RunThreadAt::TAKEN == g.at)
    {
        return false;
    }
    g.at = RunThreadAt::LIBRARY;
    tInWindow = false;
    return true;
}

bool EvaluationGate::inWindow() noexcept
{
    return tInWindow;
}

void EvaluationGate::leave() noexcept
{
    if (!tInWindow)
    {
        return;
    }
    SignalRecord::setEvaluating(false);
    InterruptTexts::awaitOtherThread();
    Gate& g = gate();
    std::unique_lock<std::mutex> lock(g.mutex);
    if (RunThreadAt::TAKEN == g.at && runOfThisProcess(g))
    {
        lock.unlock();
        waitForTheEnd();
    }
    if (RunThreadAt::PROGRAM == g.at)
    {
        g.at = RunThreadAt::LIBRARY;
    }
    tInWindow = false;
}

void EvaluationGate::beforeCall() noexcept
{
    Gate& g = gate();
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        if (!g.exiting || !isRunThread(g) ||
            0 != ::pthread_equal(g.exitingThread, ::pthread_self()))
        {
            return;
        }
        // Taken where it stands, between two calls.
        g.at = RunThreadAt::PROGRAM;
        g.waitsToBeTaken = true;
    }
    tInWindow = true;
    SignalRecord::setEvaluating(true);
    g.changed.notify_all();
    waitForTheEnd();
}

void EvaluationGate::stopIfExiting() noexcept
{
    pass(Place::MAY_STOP);
    if (gate().exiting)
    {
        beforeCall();
    }
}

void EvaluationGate::holdForTests(void (*hold)(Place)) noexcept
{
    gHeldForTests = hold;
}

void EvaluationGate::pass(Place place) noexcept
{
    if (const auto hold = gHeldForTests.load())
    {
        hold(place);
    }
}

bool EvaluationGate::takeRun(bool fromItsThread) noexcept
{
    Gate& g = gate();
    std::lock_guard<std::mutex> lock(g.mutex);
    if (!runOfThisProcess(g))
    {
        return false;
    }
    if (RunThreadAt::TAKEN == g.at)
    {
        return true;
    }
    if ((RunThreadAt::PROGRAM != g.at && !fromItsThread) || nullptr == g.ending)
    {
        return false;
    }
    take(g);
    return true;
}

bool EvaluationGate::exitStarts() noexcept
{
    Gate& g = gate();
    std::lock_guard<std::mutex> lock(g.mutex);
    g.exiting = true;
    g.exitingThread = ::pthread_self();
    return runOfThisProcess(g) && (RunThreadAt::LIBRARY == g.at || RunThreadAt::PROGRAM == g.at);
}

bool EvaluationGate::inRunThread() noexcept
{
    Gate& g = gate();
    std::lock_guard<std::mutex> lock(g.mutex);
    return isRunThread(g);
}

bool EvaluationGate::waitForRunEndOrTake(std::chrono::milliseconds wait) noexcept
{
    Gate& g = gate();
    std::unique_lock<std::mutex> lock(g.mutex);
    g.changed.wait_for(lock, wait,
                       [&g] {
                           return RunThreadAt::NONE == g.at || RunThreadAt::TAKEN == g.at ||
                                  g.waitsToBeTaken;
                       });
    if (g.waitsToBeTaken && RunThreadAt::PROGRAM == g.at && nullptr != g.ending)
    {
        // Its thread stopped for good before its next call: the run ends
        // here.
        take(g);
    }
    return RunThreadAt::NONE == g.at || RunThreadAt::TAKEN == g.at;
}

void EvaluationGate::lockForFork() noexcept
{
    gate().mutex.lock();
}

void EvaluationGate::unlockAfterFork() noexcept
{
    gate().mutex.unlock();
}

void EvaluationGate::afterForkInChild(bool& runUnderWay, bool& forkedByRunThread) noexcept
{
    Gate& g = gate();
    // The state of the fork's instant: the gate was held by the thread that
    // forked, this one.
    runUnderWay = RunThreadAt::NONE != g.at;
    forkedByRunThread = runUnderWay && RunClaim::forkedByHolder();
    g.mutex.unlock();
}

void EvaluationGate::waitForTheEnd() noexcept
{
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;)
    {
        ::pause();
    }
}

} // namespace QARNO_4_0_0
