#ifndef QARNO_PYTHON_PROGRAMSTOPS_HPP
#define QARNO_PYTHON_PROGRAMSTOPS_HPP

#include "Python/PyGuards.hpp"

#include <array>
#include <csignal>
#include <cstddef>

namespace QARNO_4_0_0
{
class ProgramCall;
}

namespace PyQarno
{

/// Tells a call of fun that raised because the program stopped the run (a
/// script's `Terminated`, which its handler of SIGTERM raised; the
/// `TimeoutError` of a time limit that the script set around minimize; the
/// error that its handler of a batch system's warning raised) from a call
/// that failed (a point where the simulation failed, a timeout of that call
/// alone). The first ends the run at that call, the error raised from
/// minimize as the script without the library would see it; the second is
/// a failed evaluation, and the run goes on.
///
/// Decided by what the run saw during the call, never by the code that
/// raised (a handler may delete its arguments, be a decorator's wrapper, a
/// partial, a method, be installed by anyone):
///
/// - the run's handlers passed a SIGTERM or a SIGHUP on to a handler of the
///   program during the call, or a SIGINT where Python's handler of SIGINT
///   is the program's own (`ProgramCall::terminationPassedOnSinceOpen`,
///   `ProgramCall::interruptsPassedOnSinceOpen`);
/// - or Python's own handler in this process took such a signal during the
///   call, where the run's handler did not stand in front of it (a handler
///   that fun installed, for one call or for good): Python writes the
///   number of each signal that it takes to its wakeup descriptor, which a
///   run in Python's main thread points, wherever the program has none, at a
///   file of its own that it reads from memory, with no system call (a
///   process that fun forks writes there nothing: its signals are its own);
/// - or a handler of the program's own of another signal raised during the
///   call on a signal that neither fun nor a process that it forked caused:
///   one that another process sent (a batch system's SIGUSR1, SIGUSR2 or
///   SIGXCPU, a SIGALRM from outside, a watchdog process that the program
///   had as the run began), or a thread of the program other than the run's
///   (a watchdog: the run's thread holds the interpreter lock as a signal
///   that it sends its own process comes to it), or the kernel on its own
///   (SIGXCPU of a CPU-time limit); or a timer of the program's
///   (`ITIMER_REAL`, `ITIMER_VIRTUAL`,
///   `ITIMER_PROF`): armed before minimize began (around it, by the script
///   or by a decorator of the function that calls it), or armed again by
///   that handler, and still that one as the call began (the same expiry,
///   or one put back by a timeout of fun's own as it was, within the whole
///   seconds of `signal.alarm`). A timer that fun arms, in this call or an
///   earlier one, cancelled or not, is the call's own, and so is a signal
///   that fun sends its own process or that a process forked during the run
///   sends: their timeouts fail the call. A handler that raises nothing (a
///   ticker's, a progress dump's) never makes a failed call a stop.
///
/// To know which handler ran and what it raised, the run stands, in
/// Python's main thread, between the program and Python's table of
/// handlers for the length of minimize: every handler of the program that
/// Python calls with its own C handler (but those of SIGINT, SIGTERM and
/// SIGHUP, in front of which the run's handlers stand, and of the faults)
/// is held in that table by an object that calls it, while
/// `signal.signal`, `signal.getsignal` and `signal.set_wakeup_fd` give the
/// program the objects and the descriptor that it set. To know who caused
/// a signal, a recorder of the run stands in front of Python's C handler
/// of those signals, which hands each signal on to it as the kernel would,
/// once it noted where the signal came from (Python keeps no such
/// information). A disposition that stood in front of Python's as the run
/// began (a faulthandler chain) stays where it stood, and the run knows of
/// the signals that it hands on only when the handler ran: a timer's then
/// is the program's where the program's timer has expired, another signal
/// is the program's.
///
/// A handler's error that Python raises before the call, in the run's
/// thread (a signal that came between two calls, whose handler Python runs
/// at the next Python code), is the program's too: `beforeCall` runs the
/// handlers then, and the run ends with what one raised, except the
/// timeout of a timer that fun armed (what fun caused), which fails the
/// call about to begin as it did when Python ran it at that call's first
/// line.
///
/// Of Python's handlers only the main thread's run the program's code:
/// a run in another thread sees only the signals its handlers passed on.
class ProgramStops
{
public:
    /// For the length of a call of minimize, made and destroyed with the
    /// interpreter lock in the thread of that call; one call at a time.
    explicit ProgramStops(bool inPythonsMainThread);
    ~ProgramStops();
    ProgramStops(const ProgramStops&) = delete;
    ProgramStops& operator=(const ProgramStops&) = delete;

    /// Before the run. False, with the error set, when a handler of the
    /// program that Python ran there raised: minimize raises it.
    bool start();
    /// Once the run is over, before minimize returns: the program's handlers,
    /// the functions of the signal module and Python's wakeup descriptor are
    /// as the program left them, without the run's. False, with the error
    /// set, when a handler that Python ran there raised and no error was
    /// pending; an error that was pending stays.
    bool end();

    /// What stopped a call of fun that raised.
    enum class Stop
    {
        /// Nothing: the call failed.
        NONE,
        /// A stop signal, which the program's handler took.
        SIGNAL,
        /// A time limit that the program set before the call.
        TIME_LIMIT,
        /// Another signal of the program's, whose handler raised.
        HANDLER
    };

    /// What comes of the moment before a call of fun, where Python runs the
    /// handlers of the signals that came since the last call.
    enum class Before
    {
        /// Nothing raised: fun is called.
        CALL,
        /// The program's time limit raised: the run ends with its error.
        TIME_LIMIT,
        /// Another handler of the program raised: the run ends with its
        /// error.
        HANDLER,
        /// A handler raised on what fun caused in an earlier call (the
        /// timeout of a timer that it armed): the call about to begin fails
        /// of it, and fun is not called.
        FAILED
    };

    /// What the run knows of a call as it starts.
    class CallStart
    {
    private:
        friend class ProgramStops;
        unsigned long _programsRaises = 0;
        unsigned long _limitRaises = 0;
    };

    /// Just before a call of fun, in its window, with the lock. Other than
    /// CALL, the error is set, and the call is not made.
    static Before beforeCall(CallStart& start);

    /// A call of fun raised an `Exception`, which is set; before the window
    /// of `call` closes, with the lock. Runs no code of the program; the
    /// error stays set.
    static Stop stoppedBy(const QARNO_4_0_0::ProgramCall& call, const CallStart& start);

    /// Once a call of fun is over (its value read), with the lock: whether
    /// the program's timers are still the ones in place (see the class
    /// comment), or fun left one of its own armed. One look at each timer
    /// whose signal has a handler of the program's, none otherwise.
    static void afterCall();

    /// For the object that holds the program's handler of `signalValue` in
    /// Python's table: that handler ran, and raised or not. Runs no code of
    /// the program; the error stays as it is.
    static void handled(PyObject* holder, int signalValue, bool raised);

    /// The stand-ins of `_signal.signal`, `_signal.getsignal` and
    /// `set_wakeup_fd` (of `_signal` and of `signal`), which the program
    /// calls while the run stands between it and Python's table; the
    /// functions that they stand in for, what they return as the program
    /// sees it, otherwise (kept by the program after the run, called from
    /// another thread or in a process forked during the run).
    static PyObject* programSetsHandler(PyObject* self, PyObject* const* args, Py_ssize_t count);
    static PyObject* programGetsHandler(PyObject* self, PyObject* const* args, Py_ssize_t count);
    static PyObject* programSetsWakeupFd(PyObject* self, PyObject* args, PyObject* keywords);

    /// The program's handler for an object of Python's table: the handler
    /// that an object of the run's holds, any other as it is.
    static PyRef programsHandler(PyObject* held);

    /// A timer of the process (`getitimer`), as the run knows it, in the
    /// clock that it counts (`clockOf`), in nanoseconds.
    struct Timer
    {
        bool armed = false;
        /// Never later than the first expiry to come.
        long long expiry = 0;
        long long interval = 0;
        /// For a timer that fired once, once a look found it gone: the last
        /// moment when its signal, not handled yet, is still its own.
        long long spentUntil = 0;
    };

    /// The signals whose handlers Python's table may hold (`NSIG`).
    static constexpr int SIGNALS = NSIG;

private:
    /// The run under way, where the caller is its thread, the run stands
    /// between the program and Python's table, and this process is the
    /// run's; null otherwise.
    static ProgramStops* standingBetween();

    /// The wakeups written since the last look: how many were SIGINTs,
    /// whether one was a termination signal. No system call.
    void readWakeups(int& interrupts, bool& termination);
    /// At a call's start: the wakeups written so far came before the call;
    /// the file begins again once half of it is read.
    void skipWakeups();
    /// Python's wakeup descriptor: the program's (`_programsWakeupFd`), or
    /// the run's file where the program has none. False, with the error
    /// set, when Python refused it.
    bool setPythonsWakeupFd(long fd, bool warn);

    /// Sets `holder` (the object that calls the program's handler) as
    /// Python's handler of `signalValue`, by Python's own `signal.signal`,
    /// which runs the handlers of the signals that came meanwhile and
    /// installs Python's C handler in front of everything: the run's
    /// recorder stands in front of that. `ownSwap`: the run's own move
    /// (at its start), after which a disposition that stood in front of
    /// Python's (a faulthandler chain) stands there again. What Python
    /// returned; null, with the error set, when it failed.
    PyRef holdHandler(int signalValue, PyObject* signalNumber, PyObject* holder, PyObject* function,
                      bool ownSwap);
    /// At the run's end: the program's handler in Python's table in place
    /// of the object that held it, and Python's C handler in place of the
    /// recorder, a disposition in front of it staying. False, with the error
    /// set, when a handler that Python ran there raised.
    bool letGoOf(int signalValue);
    /// The run's end, once: the functions of the signal module back, the
    /// program's handlers in Python's table, the program's wakeup
    /// descriptor. What a handler that Python ran there raised goes to
    /// `pending` where it holds nothing and `keepRaised` (`raised` then
    /// set), and is dropped otherwise.
    void standDown(PyErrorHolder& pending, bool& raised, bool keepRaised);
    /// For the signals of the timers, once their handler is held: the
    /// model of the timer, from what it is now, the program's where the
    /// handler was held as the run began.
    void watchTimerOf(int signalValue, bool programs);
    /// Whether a kernel's signal of a timer, at `clock`, came of the
    /// program's timer.
    bool programsTimerAt(int kind, long long clock) const;

    static ProgramStops* _current;
    const bool _inMainThread;
    /// The run's mark on the objects that hold the program's handlers.
    unsigned long _run = 0;
    /// The file that Python writes the number of each signal it takes to,
    /// where it is ours, mapped; the bytes before `_seen` are read.
    int _wakeupFd = -1;
    const volatile unsigned char* _wakeups = nullptr;
    std::size_t _seen = 0;
    /// What a forked process writes its wakeups to instead.
    int _nullFd = -1;
    /// The wakeup descriptor that the program set (-1: none), as it sees it.
    long _programsWakeupFd = -1;
    /// Whether the run's file is Python's wakeup descriptor.
    bool _wakeupFileInPlace = false;
    /// The module whose functions the run stands in for, and whether it
    /// does.
    PyRef _privateModule;
    bool _interposed = false;
    /// The signals whose handler of the program an object of this run holds
    /// in Python's table.
    std::array<bool, SIGNALS> _held{};
    /// The program's timers (`ITIMER_REAL`, `ITIMER_VIRTUAL`, `ITIMER_PROF`),
    /// read where a handler of their signal is held.
    std::array<Timer, 3> _programsTimers{};
    std::array<bool, 3> _timersWatched{};
    /// What the handlers held raised: on what the program caused (on its
    /// timers too), on its timers, on what fun caused.
    unsigned long _programsRaises = 0;
    unsigned long _limitRaises = 0;
    unsigned long _funsRaises = 0;
};

} // namespace PyQarno

#endif
