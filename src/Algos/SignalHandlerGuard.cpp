#include "Algos/SignalHandlerGuard.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <iostream>

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include "Algos/Step.hpp"
#include "Eval/Evaluator.hpp"
#include "Output/OutputQueue.hpp"
#include "Util/EvaluationGate.hpp"
#include "Util/ProcessId.hpp"
#include "Util/RunClaim.hpp"
#include "Util/SignalRecord.hpp"
#include "Util/StandardOutput.hpp"
#include "Util/StopSignals.hpp"

namespace QARNO_4_0_0
{

namespace
{

/// The run's handlers get the information and the context of the signal,
/// which they hand on to the handlers they call.
using Handler = void (*)(int, siginfo_t*, void*);

/// The signals whose dispositions the run's handlers stand in for, as the
/// places of the records below. The signals of batch jobs and timers last,
/// in the order of `StopSignals::AT_THE_DEFAULT`.
enum Slot
{
    INTERRUPT,
    TERMINATE,
    HANG_UP,
    PIPE,
    FIRST_AT_THE_DEFAULT,
    SLOTS = FIRST_AT_THE_DEFAULT + StopSignals::AT_THE_DEFAULT.size()
};
constexpr const auto& SIGNALS = SignalHandlerGuard::RUN_SIGNALS;
static_assert(SLOTS == SIGNALS.size() && SIGINT == SIGNALS[INTERRUPT] &&
                  SIGTERM == SIGNALS[TERMINATE] && SIGHUP == SIGNALS[HANG_UP] &&
                  SIGPIPE == SIGNALS[PIPE],
              "a slot for each of the run's signals, in their order");

constexpr bool aSlotForEachStopSignal() noexcept
{
    for (size_t i = 0; i < StopSignals::OF_EVERY_RUN.size(); ++i)
    {
        if (StopSignals::OF_EVERY_RUN[i] != SIGNALS[INTERRUPT + i])
        {
            return false;
        }
    }
    for (size_t i = 0; i < StopSignals::AT_THE_DEFAULT.size(); ++i)
    {
        if (StopSignals::AT_THE_DEFAULT[i] != SIGNALS[FIRST_AT_THE_DEFAULT + i])
        {
            return false;
        }
    }
    return true;
}
static_assert(aSlotForEachStopSignal(), "a slot for each stop signal");

int slotOf(int signalValue) noexcept
{
    for (int slot = 0; slot < SLOTS; ++slot)
    {
        if (SIGNALS[slot] == signalValue)
        {
            return slot;
        }
    }
    return -1;
}

Handler runHandlerOf(int slot) noexcept
{
    return (INTERRUPT == slot) ? &Step::userInterrupt : &Step::terminationSignal;
}

/// The default disposition, with no flag.
const struct sigaction DEFAULT_ACTION = {};

/// The handler that the SIGSEGV handler passes faults on to. Read in the
/// signal context: only written while no fault is handled.
struct sigaction segvChain = {};

/// The dispositions that the outermost guard found, which the handlers pass
/// signals on to while an evaluation runs. Written only while no guard
/// lives, or with every guard's dispositions given up (`restoreBeforeRun`).
struct BeforeRun
{
    struct sigaction action[SLOTS];
    bool installed[SLOTS];
    struct sigaction segv;
};
BeforeRun beforeRun = {};
/// Set when a handler found before the run, installed with SA_RESETHAND,
/// was handed a signal: the kernel would have put the default disposition
/// in its place, which the record stands for from then on (the end of the
/// run puts it back). Cleared by the outermost guard.
std::atomic<int> beforeRunReset[SLOTS];

/// What the run's handler stands for where it is reached but is not the
/// run's (`passOnWhereNotTheRuns`): after the run, in a process forked during
/// it once its fork handler put back the dispositions found before the run,
/// re-entered from the disposition it handed the signal to. That is the
/// disposition found before the run, but where the program left its own in
/// place of the run's handler at the end of a run, and the next run finds
/// it: that one may call the run's handler, which it found when it was
/// installed (faulthandler's chain), and what stands beneath stays what
/// stood beneath that earlier run. Written by the outermost guard into the
/// record that handlers do not read, then made the one they read.
struct sigaction beneath[2][SLOTS];
std::atomic<int> beneathIndex{0};
/// As `beforeRunReset`, for `beneath`.
std::atomic<int> beneathReset[SLOTS];
/// What the program left in place of the run's handlers at the end of the
/// last run; only the outermost guards read and write it.
struct sigaction leftByProgram[SLOTS];
bool leftByProgramKnown[SLOTS];

/// The thread that hands a signal to the disposition found before the run,
/// and to the one beneath: the run's handler entered again in that thread
/// for that signal was re-entered from it.
std::atomic<pid_t> handingOn[SLOTS];
std::atomic<pid_t> handingBeneath[SLOTS];

// What a guard writes and a handler reads: in another thread, when the run
// is not in the thread that takes the signal.
static_assert(std::atomic<int>::is_always_lock_free, "read in signal handlers");
static_assert(std::atomic<pid_t>::is_always_lock_free, "read in signal handlers");
/// The guards alive; the outermost one saves `beforeRun`.
std::atomic<int> guardsAlive{0};
/// Set by `restoreBeforeRun`: the living guards put nothing back.
std::atomic<int> restoredBeforeRun{0};
/// The outermost guard installs its handlers and has not counted itself
/// yet: a signal then is the run's.
std::atomic<int> runStarting{0};

/// The termination signals that the run's handlers took and did not hand on
/// (the run stopped on them, its evaluation may have), in the order they
/// came: the process is owed each, once, at the end of the run (a process
/// that gets more than that many has ended long before). A handler reserves
/// its place (`owedCount`), then writes the signal last; the guards deliver
/// them in order (`owedDelivered`). Reset by the outermost guard.
///
/// A handler in another thread that found the run under way may owe its
/// signal as the outermost guard ends: that guard takes the places over
/// once the dispositions are back (`OWED_CLOSED`), and leaves a place still
/// being written to its handler (`OWED_LEFT`); a handler that reserves its
/// place after, or finds it left, passes its signal on itself, as the
/// guard would have (`goOnAfterTheRun`).
constexpr int OWED_MOST = 32;
/// Set in `owedCount` by the end of the outermost guard, which has taken
/// over the places reserved before.
constexpr int OWED_CLOSED = 1 << 30;
/// Written by the end of the outermost guard in place of a signal that its
/// handler had not written yet.
constexpr int OWED_LEFT = -1;
struct OwedSignal
{
    /// 0 until written; `OWED_LEFT`.
    std::atomic<int> signal;
    /// Reached the run's handler through a handler of the program, which
    /// the kernel gave it to: it acts as the disposition found before the
    /// run (`actAsBeforeTheRun`), else it is raised again.
    bool throughTheProgram;
    siginfo_t info;
    /// Of a SIGINT, its number in the record (`SignalRecord::addInterrupt`).
    std::sig_atomic_t interrupt;
};
OwedSignal owed[OWED_MOST];
/// Of the places, the SIGINTs take half at most: a Ctrl-C held down (a
/// terminal repeats it) leaves room for the termination signals.
constexpr int OWED_INTERRUPTS_MOST = OWED_MOST / 2;
/// The SIGINTs that asked for a place. Reset by the outermost guard.
std::atomic<int> interruptsOwed{0};
std::atomic<int> owedCount{0};
std::atomic<int> owedDelivered{0};
/// Set where, after the last call of the program's code, a disposition of
/// the program stood in place of the run's handler (`reinstateWherePutBack`):
/// a handler that the program installed during the run, which the kernel
/// gives the signal to, and which may give it on to the run's handler by
/// putting that back for a moment and raising it again (faulthandler's
/// chain). Reset by the outermost guard.
std::atomic<int> programsOwn[SLOTS];

/// The record of the looks at the dispositions (`reinstateWherePutBack`),
/// which the run's thread makes after some of the calls of the program's
/// code, not all: whether it made one, when the last one was, and how many
/// of the next calls it looks after whatever the time. The outermost guard
/// starts it afresh, so that the first call of a run is looked after.
struct Looks
{
    bool looked = false;
    std::chrono::steady_clock::time_point lastLook;
    /// The looks to make after each call, whatever the time: a look that
    /// put a handler of the run back in place sets it, as the program that
    /// puts a disposition back once does so at each call as a rule (calls
    /// inside the window of a block count too).
    int eachOfTheNext = 0;
    static constexpr int AFTER_A_PUT_BACK = 64;
};
Looks looksAtDispositions;
/// The time between two looks after quick calls: a look then costs a
/// hundredth of the time at most.
constexpr std::chrono::microseconds LOOKS_APART{100};

/// Set by the tests of a run's end that meets a handler in another thread
/// (`SignalHandlerGuard::holdForTests`).
std::atomic<void (*)(SignalHandlerGuard::Meeting)> heldForTests{nullptr};
static_assert(std::atomic<void (*)(SignalHandlerGuard::Meeting)>::is_always_lock_free,
              "read in signal handlers");

void meet(SignalHandlerGuard::Meeting meeting) noexcept
{
    if (const auto hold = heldForTests.load())
    {
        hold(meeting);
    }
}

pid_t threadId() noexcept
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

/// The handler of a disposition, as bits: SIG_DFL and SIG_IGN whatever the
/// flags, or the function, called with SA_SIGINFO or not.
std::uintptr_t handlerBits(const struct sigaction& action) noexcept
{
    return (0 != (action.sa_flags & SA_SIGINFO))
               ? reinterpret_cast<std::uintptr_t>(action.sa_sigaction)
               : reinterpret_cast<std::uintptr_t>(action.sa_handler);
}

bool isDefault(const struct sigaction& action) noexcept
{
    return reinterpret_cast<std::uintptr_t>(SIG_DFL) == handlerBits(action);
}

bool isIgnored(const struct sigaction& action) noexcept
{
    return reinterpret_cast<std::uintptr_t>(SIG_IGN) == handlerBits(action);
}

/// The same disposition: both the default one, both ignored, or the same
/// function called the same way; whatever the other flags and the mask (an
/// interpreter that puts the default disposition back may set flags of its
/// own: Python sets SA_ONSTACK).
bool sameDisposition(const struct sigaction& a, const struct sigaction& b) noexcept
{
    if (handlerBits(a) != handlerBits(b))
    {
        return false;
    }
    return isDefault(a) || isIgnored(a) || 0 == ((a.sa_flags ^ b.sa_flags) & SA_SIGINFO);
}

bool isRunHandler(const struct sigaction& action, Handler handler) noexcept
{
    return 0 != (action.sa_flags & SA_SIGINFO) && handler == action.sa_sigaction;
}

const struct sigaction* beforeRunOf(int slot) noexcept
{
    if (slot < 0 || !beforeRun.installed[slot])
    {
        return nullptr;
    }
    return (0 != beforeRunReset[slot]) ? &DEFAULT_ACTION : &beforeRun.action[slot];
}

const struct sigaction& beneathOf(int slot) noexcept
{
    return (0 != beneathReset[slot]) ? DEFAULT_ACTION : beneath[beneathIndex][slot];
}

/// Set for a run whose every SIGINT goes on to the handler found before
/// the run, the first one too (`setInterruptsToProgram`).
std::atomic<int> interruptsToProgram{0};
/// Set for the runs whose SIGINTs owed at their end are left to the
/// program's own layer of handlers (`leaveInterruptsToProgram`).
std::atomic<int> interruptsLeftToProgramsLayer{0};
/// The SIGINTs of the last run left so (`interruptsLeftToProgram`).
std::atomic<int> interruptsLeft{0};
/// The SIGINTs of the run that went on so (`interruptsPassedOn`).
std::atomic<int> interruptsPassed{0};
/// Waits of the run's own that a signal must wake (`WakingWait`).
std::atomic<int> wakingWaits{0};
/// SA_RESTART or 0: what the run's handler of each signal was installed
/// with last.
std::atomic<int> installedRestart[SLOTS];
/// The handlers that settle SA_RESTART (`SignalHandlerGuard::settleRestart`)
/// and may install the run's handler again: the dispositions are put back
/// once none does (`waitForSettling`).
std::atomic<int> settlingRestarts{0};

/// SA_RESTART or 0 for the run's handler of `slot`, as things stand: a
/// signal that reaches the process during the run interrupts no system
/// call that the disposition found before the run would not have
/// interrupted. Calls go on where that disposition is the default one
/// (which ends the process, interrupting nothing) and where the signal is
/// only recorded (a first SIGINT, which stops the run after the
/// evaluation, the program never told of it); elsewhere as the handler's
/// own SA_RESTART says, which the handler that the run hands the signal to
/// would have been installed with (a C++ program's `std::signal` sets it;
/// Python sets none, and retries a call that the signal interrupted once
/// its own handler has run). A wait of the run's own that the signal must
/// wake (the dialog) wakes. Async-signal-safe.
int restartFlagOf(int slot) noexcept
{
    if (0 != wakingWaits)
    {
        return 0;
    }
    const struct sigaction* previous = beforeRunOf(slot);
    if (nullptr == previous || isDefault(*previous))
    {
        return SA_RESTART;
    }
    if (INTERRUPT == slot && 0 == interruptsToProgram && !SignalRecord::interruptPending())
    {
        return SA_RESTART;
    }
    return previous->sa_flags & SA_RESTART;
}

/// Makes `handler` (SIG_DFL) the disposition of `signalValue`, no other
/// signal blocked while it runs; with sigaction alone, so from a handler
/// too.
void install(int signalValue, void (*handler)(int), struct sigaction* previous) noexcept
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(signalValue, &action, previous);
}

/// Makes the run's `handler` the disposition of `signalValue`, given the
/// information and the context of each signal, no other signal blocked
/// while it runs but the mark of the run's handlers
/// (`StopSignals::HANDLER_MARK`), SA_RESTART as `restartFlagOf` says. (A
/// wait for the blackbox executable wakes up on the signal either way: poll
/// and nanosleep are never restarted.) With sigaction alone.
void install(int signalValue, Handler handler, struct sigaction* previous) noexcept
{
    const int slot = slotOf(signalValue);
    const int restart = (slot < 0) ? 0 : restartFlagOf(slot);
    struct sigaction action = {};
    action.sa_sigaction = handler;
    sigemptyset(&action.sa_mask);
    StopSignals::addHandlerMark(action.sa_mask);
    action.sa_flags = SA_SIGINFO | restart;
    if (slot >= 0)
    {
        installedRestart[slot] = restart;
    }
    sigaction(signalValue, &action, previous);
}

/// Whether the run's handler of `signalValue` stands in for the disposition
/// `found`: not where the process ignores the signal, which stays ignored (a
/// background job of a shell ignores SIGINT, a run under nohup SIGHUP), nor
/// for a signal of batch jobs or timers that the program handles itself:
/// one of those only at the default disposition, which would end the
/// process without the run's files, or where a run's handler of it stands
/// already (an enclosing run took it).
bool runHandles(int signalValue, const struct sigaction& found) noexcept
{
    if (isIgnored(found))
    {
        return false;
    }
    if (SIGPIPE == signalValue || StopSignals::stopsEveryRun(signalValue))
    {
        return true;
    }
    return isDefault(found) || isRunHandler(found, &Step::terminationSignal);
}

/// The signals of batch jobs and timers that the outermost run took, from
/// now on (`taken`), or no longer: they stop its runs as things stand.
/// Async-signal-safe.
void noteTakenByTheRun(bool taken) noexcept
{
    for (int slot = FIRST_AT_THE_DEFAULT; slot < SLOTS; ++slot)
    {
        StopSignals::takenByTheRun(SIGNALS[slot], taken && beforeRun.installed[slot]);
    }
}

/// Installs `handler` for `signalValue` where the run handles it
/// (`runHandles`). True when installed.
bool installUnlessIgnored(int signalValue, Handler handler, struct sigaction* previous)
{
    if (0 != sigaction(signalValue, nullptr, previous) || !runHandles(signalValue, *previous))
    {
        return false;
    }
    install(signalValue, handler, previous);
    return true;
}

/// Whether `handler` is the disposition of `signalValue`. Async-signal-safe.
bool inPlace(int signalValue, Handler handler) noexcept
{
    struct sigaction current = {};
    return 0 == sigaction(signalValue, nullptr, &current) && isRunHandler(current, handler);
}

/// The run's handler of `slot`, where it is in place, installed again when
/// `restartFlagOf` changed since it was installed; one comparison
/// otherwise. Async-signal-safe.
void settleRestartOf(int slot) noexcept
{
    if (restartFlagOf(slot) != installedRestart[slot] && inPlace(SIGNALS[slot], runHandlerOf(slot)))
    {
        meet(SignalHandlerGuard::Meeting::SETTLING_RESTART);
        install(SIGNALS[slot], runHandlerOf(slot), nullptr);
    }
}

/// Before the dispositions found before the run are put back, once the run
/// has ended (no guard alive) or was given up: a handler in another thread
/// that found it under way and settles SA_RESTART installs the run's handler
/// again first, which the put-back replaces then. That lasts a few system
/// calls, every signal blocked meanwhile. Not in a forked copy of the
/// process, which has none of the other threads.
void waitForSettling() noexcept
{
    if (0 == settlingRestarts)
    {
        return;
    }
    meet(SignalHandlerGuard::Meeting::WAITING_FOR_SETTLING);
    while (0 != settlingRestarts && !RunClaim::inForkedCopy())
    {
        sched_yield();
    }
}

/// Puts `previous` back for `signalValue` where the run's `handler` is still
/// in place: a disposition that the program set during the run (a library
/// that sets up its signals on first use, faulthandler) is the program's,
/// and stays. With sigaction alone: async-signal-safe.
void putBackWhereOwn(int signalValue, Handler handler, const struct sigaction& previous) noexcept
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
    for (int slot = FIRST_AT_THE_DEFAULT; slot < SLOTS; ++slot)
    {
        if (const struct sigaction* previous = beforeRunOf(slot))
        {
            putBackWhereOwn(SIGNALS[slot], runHandlerOf(slot), *previous);
        }
    }
    for (const int slot : {PIPE, HANG_UP, TERMINATE})
    {
        if (const struct sigaction* previous = beforeRunOf(slot))
        {
            putBackWhereOwn(SIGNALS[slot], runHandlerOf(slot), *previous);
        }
    }
    putBackWhereOwn(SIGSEGV, &Step::debugSegFault, beforeRun.segv);
    if (const struct sigaction* previous = beforeRunOf(INTERRUPT))
    {
        putBackWhereOwn(SIGINT, &Step::userInterrupt, *previous);
    }
}

/// The outermost guard, once it found the dispositions before the run:
/// what stands beneath the run's handlers (see `beneath`).
void noteBeneath() noexcept
{
    const int next = 1 - beneathIndex;
    for (int slot = 0; slot < SLOTS; ++slot)
    {
        const struct sigaction& found = beforeRun.action[slot];
        if (leftByProgramKnown[slot] && sameDisposition(found, leftByProgram[slot]))
        {
            beneath[next][slot] = beneathOf(slot);
        }
        else
        {
            // The run's handler left by a run that was not ended as a run
            // ends stands for nothing.
            beneath[next][slot] = isRunHandler(found, runHandlerOf(slot)) ? DEFAULT_ACTION : found;
        }
        leftByProgramKnown[slot] = false;
    }
    beneathIndex = next;
    for (int slot = 0; slot < SLOTS; ++slot)
    {
        beneathReset[slot] = 0;
        beforeRunReset[slot] = 0;
    }
}

/// The outermost guard as the run ends: what it puts back is the
/// disposition found before the run as the run's signals left it (the
/// default one once a handler installed with SA_RESETHAND was handed a
/// signal), and what the program left in place of the run's handlers is
/// noted for the next run.
void settleTheRunsEnd(struct sigaction* (&previous)[SLOTS]) noexcept
{
    for (int slot = 0; slot < SLOTS; ++slot)
    {
        if (nullptr == previous[slot])
        {
            continue;
        }
        if (0 != beforeRunReset[slot])
        {
            *previous[slot] = DEFAULT_ACTION;
        }
        struct sigaction current = {};
        leftByProgramKnown[slot] = 0 == sigaction(SIGNALS[slot], nullptr, &current) &&
                                   !isRunHandler(current, runHandlerOf(slot));
        if (leftByProgramKnown[slot])
        {
            leftByProgram[slot] = current;
        }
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
void raiseAgainInTheProcess(int signalValue) noexcept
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

/// The default disposition of a signal of the run (`RUN_SIGNALS`): the
/// process ends on the signal, once the run's files are written where a
/// run of this process is in the program's code (the run's thread does not
/// come back to write them), at once otherwise.
void endAsTheDefault(int signalValue) noexcept
{
    if (SignalRecord::evaluating() && 0 != guardsAlive && 0 == restoredBeforeRun &&
        SignalRecord::requestEnd(signalValue))
    {
        return;
    }
    endOnReturn(signalValue);
}

/// Calls the handler of `action` as the kernel calls it: with the
/// information and the context that the kernel gave the run's handler (of
/// the code that the signal interrupted), under the mask of that code, the
/// handler's own mask and the signal itself (but with SA_NODEFER); then
/// the run's handler goes on under its own mask.
void callAsTheKernel(const struct sigaction& action, int signalValue, siginfo_t* info,
                     void* context) noexcept
{
    sigset_t current;
    pthread_sigmask(SIG_BLOCK, nullptr, &current);
    // The kernel writes the signals below NSIG of the mask it keeps in the
    // context, no more: only those are read.
    const sigset_t* interrupted =
        (nullptr != context) ? &static_cast<const ucontext_t*>(context)->uc_sigmask : &current;
    sigset_t during;
    sigemptyset(&during);
    for (int other = 1; other < NSIG; ++other)
    {
        if (1 == sigismember(interrupted, other) || 1 == sigismember(&action.sa_mask, other))
        {
            sigaddset(&during, other);
        }
    }
    if (0 == (action.sa_flags & SA_NODEFER))
    {
        sigaddset(&during, signalValue);
    }
    sigset_t own;
    pthread_sigmask(SIG_SETMASK, &during, &own);
    if (0 != (action.sa_flags & SA_SIGINFO))
    {
        action.sa_sigaction(signalValue, info, context);
    }
    else
    {
        action.sa_handler(signalValue);
    }
    pthread_sigmask(SIG_SETMASK, &own, nullptr);
}

/// The signal acts as at the disposition `action`, which a record keeps: a
/// handler is called as the kernel calls it, `handing` naming this thread
/// meanwhile (with SA_RESETHAND the record stands for the default
/// disposition from then on, `reset`: the kernel resets it as it calls the
/// handler); the default disposition ends the process; an ignored signal
/// is dropped.
void actAs(const struct sigaction& action, std::atomic<int>& reset, std::atomic<pid_t>& handing,
           int signalValue, siginfo_t* info, void* context) noexcept
{
    if (isIgnored(action))
    {
        return;
    }
    if (isDefault(action))
    {
        endAsTheDefault(signalValue);
        return;
    }
    if (0 != (action.sa_flags & SA_RESETHAND))
    {
        reset = 1;
    }
    pid_t none = 0;
    const bool marked = handing.compare_exchange_strong(none, threadId());
    callAsTheKernel(action, signalValue, info, context);
    if (marked)
    {
        handing = 0;
    }
}

/// After the program's handler that the run handed `signalValue` to during
/// an evaluation: whether it put the default disposition back and raised the
/// signal again, to end the process as that disposition does (the C
/// library's idiom). The signal waits, blocked while the run's handler runs,
/// and would end the process as soon as it returns: it is taken back, and
/// the caller ends the process as the default disposition does.
bool raisedAgainAtTheDefault(int signalValue) noexcept
{
    struct sigaction current = {};
    sigset_t pending;
    sigemptyset(&pending);
    if (0 != sigaction(signalValue, nullptr, &current) || !isDefault(current) ||
        0 != sigpending(&pending) || 1 != sigismember(&pending, signalValue))
    {
        return false;
    }
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalValue);
    const struct timespec now = {0, 0};
    return signalValue == sigtimedwait(&only, nullptr, &now);
}

/// Whether the run's handler runs on the alternate signal stack of its
/// thread, as the kernel gave it in `context` (the thread's alternate stack
/// at the delivery). Installed without SA_ONSTACK, the handler runs there
/// only where the code it interrupted did: a handler installed with
/// SA_ONSTACK (Python's, faulthandler's), which is under way on this thread.
bool onTheAlternateStack(const void* context) noexcept
{
    if (nullptr == context)
    {
        return false;
    }
    const stack_t& alternate = static_cast<const ucontext_t*>(context)->uc_stack;
    if (0 != (alternate.ss_flags & SS_DISABLE) || nullptr == alternate.ss_sp)
    {
        return false;
    }
    // The frame itself, never a copy of it that a sanitizer may keep
    // elsewhere.
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const auto bottom = reinterpret_cast<std::uintptr_t>(alternate.ss_sp);
    return here >= bottom && here - bottom < alternate.ss_size;
}

/// Whether the signal that the run's handler was given (`info`, `context`)
/// was raised again by a handler of the program that the kernel gave it to
/// and that put the run's handler back for a moment, as faulthandler's
/// chain does: raised by this process to this thread (SI_TKILL), from a
/// handler that runs on the alternate stack (`onTheAlternateStack`). The
/// program's code that raises a signal outside any handler
/// (`signal.raise_signal`, `std::raise`) runs on its thread's own stack:
/// such a signal is the run's, as one from outside.
bool raisedAgainByAHandler(const siginfo_t* info, const void* context) noexcept
{
    return nullptr != info && SI_TKILL == info->si_code && ProcessId::current() == info->si_pid &&
           onTheAlternateStack(context);
}

/// Whether the run's handler of `slot`, taking a signal during the run, was
/// reached through a handler of the program that the kernel gave the signal
/// to: that one is in place, and called the run's (as a crash reporter
/// calls the handler it found); or it put the run's back for a moment to
/// raise the signal to it (faulthandler's chain), which the signal itself
/// says where that handler runs on the alternate stack of the thread
/// (`raisedAgainByAHandler`), whenever the program installed it, and which
/// the run knows anyway where it stood in place after the last call of the
/// program's code that the run looked after (`programsOwn`).
bool reachedThroughTheProgram(int slot, const siginfo_t* info, const void* context) noexcept
{
    return raisedAgainByAHandler(info, context) || 0 != programsOwn[slot] ||
           !inPlace(SIGNALS[slot], runHandlerOf(slot));
}

/// Whether `action` is a handler of the program's own for SIGINT: a
/// function, not the run's.
bool isProgramsInterruptHandler(const struct sigaction& action) noexcept
{
    return !isDefault(action) && !isIgnored(action) && !isRunHandler(action, &Step::userInterrupt);
}

/// Where a SIGINT that the run took itself goes once the run is over.
enum class InterruptEnd
{
    /// Raised again, as a termination signal is.
    RAISED,
    /// Left to the program's own layer of handlers
    /// (`leaveInterruptsToProgram`).
    LEFT_TO_PROGRAM,
    /// Nowhere: the hot restart took it, or the program does not handle
    /// SIGINT itself.
    NOWHERE
};

/// Where the run's `interrupt`-th SIGINT goes once the run is over (see the
/// class comment), `leftToProgram` as `leaveInterruptsToProgram` said for
/// the run. The program handles SIGINT itself where the disposition found
/// before the run, or the one in place now, is a handler of its own; at the
/// default disposition a Ctrl-C is the run's alone, which only stops it.
/// Async-signal-safe.
InterruptEnd endOfInterrupt(std::sig_atomic_t interrupt, bool leftToProgram) noexcept
{
    if (interrupt <= SignalRecord::interruptsTakenByHotRestart())
    {
        return InterruptEnd::NOWHERE;
    }
    if (leftToProgram)
    {
        return InterruptEnd::LEFT_TO_PROGRAM;
    }
    struct sigaction current = {};
    const bool handles =
        (beforeRun.installed[INTERRUPT] &&
         isProgramsInterruptHandler(beforeRun.action[INTERRUPT])) ||
        (0 == sigaction(SIGINT, nullptr, &current) && isProgramsInterruptHandler(current));
    return handles ? InterruptEnd::RAISED : InterruptEnd::NOWHERE;
}

/// Whether one of the owed signals from `from` to `to` (excluded) goes on
/// from the end of the run: a termination signal, a SIGINT raised again, or
/// one that its handler is still writing. Async-signal-safe.
bool anyGoesOn(int from, int to, bool leftToProgram) noexcept
{
    for (int at = from; at < to; ++at)
    {
        if (SIGINT != owed[at].signal ||
            InterruptEnd::RAISED == endOfInterrupt(owed[at].interrupt, leftToProgram))
        {
            return true;
        }
    }
    return false;
}

/// From a handler that owes `signalValue` once the end of the run has taken
/// the owed signals over, the dispositions back: the signal goes on as that
/// end would have passed it on, as the handler returns. Raised again to
/// what is in place now (sent to the process, as the handler blocks it), or,
/// reached through a handler of the program, acting as the disposition
/// found before the run.
void goOnAfterTheRun(int signalValue, bool throughTheProgram, siginfo_t* info, void* context,
                     std::sig_atomic_t interrupt) noexcept
{
    if (SIGINT == signalValue)
    {
        const InterruptEnd end = endOfInterrupt(interrupt, 0 != interruptsLeftToProgramsLayer);
        if (InterruptEnd::LEFT_TO_PROGRAM == end)
        {
            ++interruptsLeft;
        }
        if (InterruptEnd::RAISED != end)
        {
            return;
        }
    }
    if (!throughTheProgram)
    {
        raiseAgainInTheProcess(signalValue);
        return;
    }
    const int slot = slotOf(signalValue);
    if (const struct sigaction* before = beforeRunOf(slot))
    {
        actAs(*before, beforeRunReset[slot], handingOn[slot], signalValue, info, context);
    }
}

/// From the run's handlers: the process is owed `signalValue` at the end of
/// the run (a SIGINT, the run's `interrupt`-th). A SIGPIPE already owed is
/// not owed again: the writes of the run on its way out to a closed output
/// each raise one.
void owe(int signalValue, bool throughTheProgram, siginfo_t* info, void* context,
         std::sig_atomic_t interrupt = 0) noexcept
{
    if (SIGPIPE == signalValue)
    {
        const int written = std::min(owedCount.load() & ~OWED_CLOSED, OWED_MOST);
        for (int at = owedDelivered; at < written; ++at)
        {
            if (SIGPIPE == owed[at].signal)
            {
                return;
            }
        }
    }
    if (SIGINT == signalValue && 0 == (owedCount.load() & OWED_CLOSED) &&
        interruptsOwed.fetch_add(1) >= OWED_INTERRUPTS_MOST)
    {
        return;
    }
    meet(SignalHandlerGuard::Meeting::OWING);
    const int at = owedCount.fetch_add(1);
    if (0 != (at & OWED_CLOSED))
    {
        goOnAfterTheRun(signalValue, throughTheProgram, info, context, interrupt);
        return;
    }
    if (at >= OWED_MOST)
    {
        return;
    }
    meet(SignalHandlerGuard::Meeting::OWED_PLACE_RESERVED);
    owed[at].throughTheProgram = throughTheProgram;
    owed[at].info = {};
    if (nullptr != info)
    {
        owed[at].info = *info;
    }
    owed[at].info.si_signo = signalValue;
    owed[at].interrupt = interrupt;
    int unwritten = 0;
    if (!owed[at].signal.compare_exchange_strong(unwritten, signalValue))
    {
        // Left to this handler by the end of the run.
        goOnAfterTheRun(signalValue, throughTheProgram, info, context, interrupt);
    }
}

/// Outside any handler, once the run's handlers are gone: `signalValue`
/// acts as the disposition found before the run, with the information it
/// came with. The default one ends the process, also from a thread that
/// blocks the signal.
void actAsBeforeTheRun(int signalValue, siginfo_t* info) noexcept
{
    const int slot = slotOf(signalValue);
    const struct sigaction* before = beforeRunOf(slot);
    if (nullptr == before)
    {
        return;
    }
    if (isDefault(*before))
    {
        SignalHandlerGuard::endProcessOn(signalValue);
        return;
    }
    // The code that the signal interrupts, for a handler that reads it, is
    // this one.
    ucontext_t here;
    getcontext(&here);
    actAs(*before, beforeRunReset[slot], handingOn[slot], signalValue, info, &here);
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
    StandardOutput::flush();
}

/// After each call of a C++ evaluator's code (`ProgramCall::close`).
void reinstateAfterCall() noexcept
{
    SignalHandlerGuard::reinstateWherePutBack();
}

} // namespace

SignalHandlerGuard::SignalHandlerGuard()
    : _previousInt(), _previousSegv(), _previousTerm(), _previousHup(), _previousPipe(),
      _intInstalled(false), _termInstalled(false), _hupInstalled(false), _pipeInstalled(false),
      _previousAtTheDefault(), _atTheDefaultInstalled(), _outerSegvChain(segvChain), _owedBefore(0)
{
    const bool outermost = 0 == guardsAlive;
    if (outermost)
    {
        owedCount = 0;
        interruptsOwed = 0;
        owedDelivered = 0;
        for (auto& signal : owed)
        {
            signal.signal = 0;
        }
        for (auto& own : programsOwn)
        {
            own = 0;
        }
        runStarting = 1;
        // Saved before any handler of the run is in place: a process forked
        // while they are installed acts on these.
        for (int slot = 0; slot < SLOTS; ++slot)
        {
            sigaction(SIGNALS[slot], nullptr, &beforeRun.action[slot]);
            beforeRun.installed[slot] = runHandles(SIGNALS[slot], beforeRun.action[slot]);
        }
        sigaction(SIGSEGV, nullptr, &beforeRun.segv);
        // Before the handlers: a signal that reaches one is a stop already.
        noteTakenByTheRun(true);
        noteBeneath();
        restoredBeforeRun = 0;
        looksAtDispositions = Looks();
        interruptsPassed = 0;
        interruptsLeft = 0;
        EvaluationGate::setAfterCall(&reinstateAfterCall);
    }
    _intInstalled = installUnlessIgnored(SIGINT, &Step::userInterrupt, &_previousInt);
    install(SIGSEGV, &Step::debugSegFault, &_previousSegv);
    segvChain = _previousSegv;
    _termInstalled = installUnlessIgnored(SIGTERM, &Step::terminationSignal, &_previousTerm);
    _hupInstalled = installUnlessIgnored(SIGHUP, &Step::terminationSignal, &_previousHup);
    _pipeInstalled = installUnlessIgnored(SIGPIPE, &Step::terminationSignal, &_previousPipe);
    for (size_t i = 0; i < _atTheDefaultInstalled.size(); ++i)
    {
        _atTheDefaultInstalled[i] = installUnlessIgnored(
            SIGNALS[FIRST_AT_THE_DEFAULT + i], &Step::terminationSignal, &_previousAtTheDefault[i]);
    }
    _owedBefore = std::min(owedCount.load(), OWED_MOST);
    ++guardsAlive;
    if (outermost)
    {
        runStarting = 0;
    }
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
    const bool outermost = 0 == guardsAlive;
    const bool leftToProgram = 0 != interruptsLeftToProgramsLayer;
    // What the program's own handler got while the evaluation ran is not
    // owed.
    const bool passOn =
        anyGoesOn(std::max(_owedBefore, owedDelivered.load()),
                  std::min(owedCount.load() & ~OWED_CLOSED, OWED_MOST), leftToProgram);
    if (passOn)
    {
        // Before the handlers go: a write to a closed output must not end
        // the process before the files are cleaned up.
        flushOutput();
    }
    waitForSettling();
    if (outermost)
    {
        interruptsToProgram = 0;
        interruptsLeftToProgramsLayer = 0;
        struct sigaction* previous[SLOTS] = {
            _intInstalled ? &_previousInt : nullptr, _termInstalled ? &_previousTerm : nullptr,
            _hupInstalled ? &_previousHup : nullptr, _pipeInstalled ? &_previousPipe : nullptr};
        for (size_t i = 0; i < _atTheDefaultInstalled.size(); ++i)
        {
            previous[FIRST_AT_THE_DEFAULT + i] =
                _atTheDefaultInstalled[i] ? &_previousAtTheDefault[i] : nullptr;
        }
        settleTheRunsEnd(previous);
    }

    for (size_t i = 0; i < _atTheDefaultInstalled.size(); ++i)
    {
        if (_atTheDefaultInstalled[i])
        {
            putBackWhereOwn(SIGNALS[FIRST_AT_THE_DEFAULT + i], &Step::terminationSignal,
                            _previousAtTheDefault[i]);
        }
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
    if (outermost)
    {
        // The run's handlers are gone: what they took stops no run now.
        noteTakenByTheRun(false);
    }

    // The places reserved until now are this guard's to pass on; with no
    // guard left, the handlers that reserve one later pass their signal on
    // themselves.
    const int reserved = outermost ? owedCount.fetch_or(OWED_CLOSED) : owedCount.load();
    const int written = std::min(reserved & ~OWED_CLOSED, OWED_MOST);
    const int from = std::max(_owedBefore, owedDelivered.load());
    if (written <= from)
    {
        return;
    }
    if (anyGoesOn(from, written, leftToProgram))
    {
        try
        {
            Evaluator::removeTmpFiles();
        }
        catch (...)
        {
            // Nothing may leave a destructor; the signal is passed on anyway.
        }
    }
    for (int at = from; at < written; ++at)
    {
        int signalValue = owed[at].signal;
        // Still being written by a handler in another thread: the guard of
        // an enclosing run passes it on at its end; the outermost one leaves
        // it to that handler, unless written meanwhile.
        if (0 == signalValue &&
            (!outermost || owed[at].signal.compare_exchange_strong(signalValue, OWED_LEFT)))
        {
            if (!outermost)
            {
                return;
            }
            continue;
        }
        // Or the handler of an enclosing run would only record it again:
        // that run's guard passes it on, at its end, and those after it.
        if (0 < guardsAlive && inPlace(signalValue, runHandlerOf(slotOf(signalValue))))
        {
            return;
        }
        owedDelivered = at + 1;
        if (SIGINT == signalValue)
        {
            const InterruptEnd end = endOfInterrupt(owed[at].interrupt, leftToProgram);
            if (InterruptEnd::LEFT_TO_PROGRAM == end)
            {
                ++interruptsLeft;
            }
            if (InterruptEnd::RAISED != end)
            {
                continue;
            }
        }
        if (owed[at].throughTheProgram)
        {
            actAsBeforeTheRun(signalValue, &owed[at].info);
        }
        else
        {
            // To what is in place now: what the program set during the run
            // acts on it, as it would without the library, and once only.
            raiseAgainInTheProcess(signalValue);
        }
    }
}

bool SignalHandlerGuard::restorePreviousSegFaultHandler()
{
    // Read first: the guard that wrote the chain counted itself after.
    const bool guardLives = 0 != guardsAlive;
    sigaction(SIGSEGV, &segvChain, nullptr);
    return guardLives;
}

bool SignalHandlerGuard::passOnWhereNotTheRuns(int signalValue, siginfo_t* info, void* context)
{
    StopSignals::markThisThreadUnderThreadSanitizer();
    meet(Meeting::ENTERED);
    const int slot = slotOf(signalValue);
    if (slot < 0)
    {
        return false;
    }
    if (0 != handingOn[slot] || 0 != handingBeneath[slot])
    {
        const pid_t self = threadId();
        if (self == handingBeneath[slot])
        {
            // Handed back by the disposition beneath too: it stands for
            // none that this handler could give it to.
            endAsTheDefault(signalValue);
            return true;
        }
        if (self == handingOn[slot])
        {
            // The disposition found before the run hands the signal on to
            // this handler, which it found when it was installed during an
            // earlier run: what stands beneath the run acts.
            actAs(beneathOf(slot), beneathReset[slot], handingBeneath[slot], signalValue, info,
                  context);
            return true;
        }
    }
    // A process forked during the run inherits the handlers and may get a
    // signal before its fork handler puts back the dispositions from before
    // the run (at once, as it first runs), or have no such handler (a fork
    // that runs none): the claim of the run tells it from the run's.
    if (RunClaim::inForkedCopy())
    {
        if (0 != restoredBeforeRun)
        {
            // Its fork handler put the dispositions from before the run
            // back: reached from a handler that calls the one it found.
            actAs(beneathOf(slot), beneathReset[slot], handingBeneath[slot], signalValue, info,
                  context);
            return true;
        }
        // A process forked during the run, that its fork handler did not
        // reach yet, or never does: the signal acts as it would without the
        // library, and so do the next ones.
        putBackBeforeRun();
        if (const struct sigaction* previous = beforeRunOf(slot))
        {
            actAs(*previous, beforeRunReset[slot], handingOn[slot], signalValue, info, context);
        }
        return true;
    }
    if ((0 == guardsAlive && 0 == runStarting) || 0 != restoredBeforeRun)
    {
        // No run under way: reached from a handler that the program
        // installed during a run and that calls the one it found.
        actAs(beneathOf(slot), beneathReset[slot], handingBeneath[slot], signalValue, info,
              context);
        return true;
    }
    return false;
}

bool SignalHandlerGuard::passOnDuringEvaluation(int signalValue, siginfo_t* info, void* context)
{
    if (!SignalRecord::evaluating() || 0 == guardsAlive || 0 != restoredBeforeRun)
    {
        return false;
    }
    const bool ending = SignalRecord::processEnding();
    // A first Ctrl-C asks the run to stop after the evaluation, as between
    // evaluations; the second one is the user's to the objective.
    if (SIGINT == signalValue && !ending && !SignalRecord::interruptsEndRun())
    {
        return false;
    }
    const int slot = slotOf(signalValue);
    const struct sigaction* previous = beforeRunOf(slot);
    if (nullptr == previous)
    {
        return false;
    }
    if (!ending && !isDefault(*previous))
    {
        // The program's handler as the kernel would call it (a signal
        // ignored before the run has no record: `runHandles`). Counted
        // first: the call may fail of what that handler does at once.
        SignalRecord::notePassedToProgram(signalValue);
        actAs(*previous, beforeRunReset[slot], handingOn[slot], signalValue, info, context);
        if (!raisedAgainAtTheDefault(signalValue))
        {
            return true;
        }
        // The handler ends the process as the default disposition does:
        // it gets what that disposition gets, below.
    }
    // The default disposition, or a process whose program can no longer
    // act: it ends on the signal once the run's files are written, or at
    // once when nothing in the process can write them while the evaluation
    // runs (the thread that does could not start). A run whose thread
    // leaves the evaluation before it is taken ends on the record, and the
    // signal is owed.
    if (!SignalRecord::requestEnd(signalValue))
    {
        endOnReturn(signalValue);
    }
    return false;
}

void SignalHandlerGuard::passOnTermination(int signalValue, siginfo_t* info, void* context)
{
    const int slot = slotOf(signalValue);
    if (slot < 0)
    {
        return;
    }
    // Before anything acts on the dispositions.
    const bool throughTheProgram = reachedThroughTheProgram(slot, info, context);
    // A write without a reader (a closed standard output) ends the run,
    // never the evaluation.
    if (SIGPIPE != signalValue && passOnDuringEvaluation(signalValue, info, context))
    {
        return;
    }
    owe(signalValue, throughTheProgram, info, context);
}

void SignalHandlerGuard::raiseAgain(int signalValue, const siginfo_t* info)
{
    if (nullptr != info)
    {
        // To this thread, with what the kernel said of the signal: a
        // process may send itself any information.
        siginfo_t again = *info;
        again.si_signo = signalValue;
        if (0 == ::syscall(SYS_rt_tgsigqueueinfo, ::getpid(), threadId(), signalValue, &again))
        {
            return;
        }
    }
    ::raise(signalValue);
}

void SignalHandlerGuard::reinstateWherePutBack(bool (*asBeforeTheRun)(int signalValue))
{
    if (0 == guardsAlive || 0 != restoredBeforeRun)
    {
        return;
    }
    // A look costs one system call per signal, which a quick objective
    // would pay at every call: it is made after every call for a while
    // after a put-back, after each call that lasted the time between two
    // looks (as any call of a simulation does), and otherwise once that
    // time has passed since the last look.
    const auto now = std::chrono::steady_clock::now();
    if (0 == looksAtDispositions.eachOfTheNext && looksAtDispositions.looked &&
        now - looksAtDispositions.lastLook < LOOKS_APART)
    {
        return;
    }
    looksAtDispositions.looked = true;
    looksAtDispositions.lastLook = now;
    if (looksAtDispositions.eachOfTheNext > 0)
    {
        --looksAtDispositions.eachOfTheNext;
    }
    for (int slot = 0; slot < SLOTS; ++slot)
    {
        const struct sigaction* previous = beforeRunOf(slot);
        const Handler handler = runHandlerOf(slot);
        struct sigaction current = {};
        if (nullptr == previous || 0 != sigaction(SIGNALS[slot], nullptr, &current))
        {
            continue;
        }
        if (isRunHandler(current, handler))
        {
            programsOwn[slot] = 0;
            continue;
        }
        // Put back, as far as the kernel tells: asked of the program's own
        // handlers only now, and of the process, as a forked copy of the run
        // is no longer the run's.
        if (sameDisposition(current, *previous) &&
            (nullptr == asBeforeTheRun || asBeforeTheRun(SIGNALS[slot])) &&
            !RunClaim::inForkedCopy())
        {
            install(SIGNALS[slot], handler, nullptr);
            programsOwn[slot] = 0;
            looksAtDispositions.eachOfTheNext = Looks::AFTER_A_PUT_BACK;
            continue;
        }
        programsOwn[slot] = 1;
    }
}

void SignalHandlerGuard::restoreBeforeRun()
{
    if (0 == guardsAlive || 0 != restoredBeforeRun)
    {
        return;
    }
    restoredBeforeRun = 1;
    waitForSettling();
    putBackBeforeRun();
    segvChain = beforeRun.segv;
    noteTakenByTheRun(false);
}

void SignalHandlerGuard::setInterruptsToProgram(bool toProgram)
{
    interruptsToProgram = toProgram ? 1 : 0;
}

bool SignalHandlerGuard::passOnInterruptToProgram(siginfo_t* info, void* context)
{
    if (0 == interruptsToProgram || 0 == guardsAlive || 0 != restoredBeforeRun ||
        SignalRecord::processEnding())
    {
        return false;
    }
    const struct sigaction* previous = beforeRunOf(INTERRUPT);
    if (nullptr == previous || isDefault(*previous) || isIgnored(*previous))
    {
        return false;
    }
    ++interruptsPassed;
    SignalRecord::notePassedToProgram(SIGINT);
    actAs(*previous, beforeRunReset[INTERRUPT], handingOn[INTERRUPT], SIGINT, info, context);
    return true;
}

int SignalHandlerGuard::interruptsPassedOn()
{
    return interruptsPassed;
}

void SignalHandlerGuard::passOnInterrupt(std::sig_atomic_t interrupt, siginfo_t* info,
                                         void* context)
{
    // Before anything acts on the dispositions.
    const bool throughTheProgram = reachedThroughTheProgram(INTERRUPT, info, context);
    if (passOnInterruptToProgram(info, context) || passOnDuringEvaluation(SIGINT, info, context))
    {
        return;
    }
    // Recorded only: the run took it itself.
    owe(SIGINT, throughTheProgram, info, context, interrupt);
}

void SignalHandlerGuard::leaveInterruptsToProgram(bool leave)
{
    interruptsLeftToProgramsLayer = leave ? 1 : 0;
}

int SignalHandlerGuard::interruptsLeftToProgram()
{
    return interruptsLeft;
}

void SignalHandlerGuard::settleRestart(int signalValue)
{
    const int slot = slotOf(signalValue);
    if (slot < 0)
    {
        return;
    }
    // Counted before the run is asked for: an end of the run that this
    // does not see under way waits for it (`waitForSettling`). No handler
    // runs meanwhile in this thread, which that end would wait for too.
    sigset_t all;
    sigset_t mask;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &mask);
    ++settlingRestarts;
    if (0 != guardsAlive && 0 == restoredBeforeRun)
    {
        settleRestartOf(slot);
    }
    --settlingRestarts;
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
}

SignalHandlerGuard::WakingWait::WakingWait()
{
    ++wakingWaits;
    for (const int signalValue : SIGNALS)
    {
        settleRestart(signalValue);
    }
}

SignalHandlerGuard::WakingWait::~WakingWait()
{
    --wakingWaits;
    for (const int signalValue : SIGNALS)
    {
        settleRestart(signalValue);
    }
}

void SignalHandlerGuard::holdForTests(void (*hold)(Meeting))
{
    heldForTests = hold;
}

void SignalHandlerGuard::endProcessOn(int signalValue)
{
    // What the output takes at once: the default disposition would take
    // nothing more.
    StandardOutput::flush();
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
