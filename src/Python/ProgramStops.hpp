#ifndef QARNO_PYTHON_PROGRAMSTOPS_HPP
#define QARNO_PYTHON_PROGRAMSTOPS_HPP

#include "Python/PyGuards.hpp"

#include <chrono>
#include <cstddef>

namespace QARNO_4_0_0
{
class ProgramCall;
}

namespace PyQarno
{

/// Tells a call of fun that raised because the program stopped the run (a
/// script's `Terminated`, which its handler of SIGTERM raised; the
/// `TimeoutError` of a time limit that the script set around minimize)
/// from a call that failed (a point where the simulation failed, a timeout
/// of that call alone). The first ends the run at that call, the error
/// raised from minimize as the script without the library would see it;
/// the second is a failed evaluation, and the run goes on.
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
///   run in Python's main thread points, where the program has none, at a
///   file of its own that it reads from memory, with no system call (a
///   process that fun forks writes there nothing: its signals are its own);
/// - or the program's handler of SIGALRM, in place as minimize began,
///   raised during the call on a SIGALRM of the program's timer: the timer
///   of ITIMER_REAL armed before minimize began (around it, by the script
///   or by a decorator of the function that calls it), or armed again by
///   that handler, and still that one as the call began (the same expiry,
///   or one put back by a timeout of fun's own as it was, within the whole
///   seconds of `signal.alarm`). For the length of minimize the run stands
///   in front of that handler (`signal.getsignal` gives an object that
///   calls it and compares equal to it) to know when it raised. A timer
///   that fun arms, in this call or an earlier one, cancelled or not, is
///   the call's own: its timeout fails the call; a handler that raises
///   nothing (a ticker's) never makes a failed call a stop.
///
/// A handler's error that Python raises before the call, in the run's
/// thread (a signal that came between two calls, whose handler Python runs
/// at the next Python code), is the program's too: `beforeCall` runs the
/// handlers then, and the run ends with what one raised, except the
/// timeout of a timer that fun armed, which fails the call about to begin
/// as it did when Python ran it at that call's first line.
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
    /// Once the run is over, before minimize returns: the program's handler
    /// of SIGALRM is back in its place. False, with the error set, when a
    /// handler that Python ran there raised and no error was pending; an
    /// error that was pending stays.
    bool end();

    /// What stopped a call of fun that raised.
    enum class Stop
    {
        /// Nothing: the call failed.
        NONE,
        /// A stop signal, which the program's handler took.
        SIGNAL,
        /// A time limit that the program set before the call.
        TIME_LIMIT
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
        /// The timeout of a timer that fun armed in an earlier call: the
        /// call about to begin fails of it, and fun is not called.
        FAILED
    };

    /// What the run knows of a call as it starts.
    class CallStart
    {
    private:
        friend class ProgramStops;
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
    /// the program's timer is still the one in place (see the class
    /// comment), or fun left one of its own armed. One look at the timer,
    /// only where the program had a handler of SIGALRM as minimize began.
    static void afterCall();

    /// For the object that stands in front of the program's handler of
    /// SIGALRM: that handler ran, from `at`, and raised or not. Runs no
    /// code of the program; the error stays as it is.
    static void alarmHandled(PyObject* wrapper, std::chrono::steady_clock::time_point at,
                             bool raised);

    /// The timer of ITIMER_REAL as the run knows it.
    struct Timer
    {
        bool armed = false;
        /// Never later than the first expiry to come.
        std::chrono::steady_clock::time_point expiry;
        std::chrono::microseconds interval{0};
    };

private:
    /// The wakeups written since the last look: how many were SIGINTs,
    /// whether one was a termination signal. No system call.
    void readWakeups(int& interrupts, bool& termination);
    /// At a call's start: the wakeups written so far came before the call;
    /// the file begins again once half of it is read.
    void skipWakeups();
    /// At a call's start: where the program put back its own handler of
    /// SIGALRM (one it kept from before minimize), the run stands in front
    /// of it again. False, with the error set, when a handler that Python
    /// ran there raised.
    bool keepInFrontOfAlarms();
    /// Python's handler of SIGALRM (`signal.getsignal`); null, with the
    /// error set, where it cannot say. Runs no handler of the program.
    PyRef alarmHandlerNow() const;

    static ProgramStops* _current;
    const bool _inMainThread;
    /// The file that Python writes the number of each signal it takes to,
    /// where it is ours, mapped; the bytes before `_seen` are read.
    int _wakeupFd = -1;
    const volatile unsigned char* _wakeups = nullptr;
    std::size_t _seen = 0;
    /// What a forked process writes its wakeups to instead.
    int _nullFd = -1;
    /// The program's handler of SIGALRM as minimize began, and what stands
    /// in front of it meanwhile; nothing where it had none.
    PyRef _alarmHandler;
    PyRef _alarmWrapper;
    PyRef _getsignal;
    PyRef _setsignal;
    PyRef _alarmNumber;
    Timer _programsTimer;
    /// What the program's handler of SIGALRM raised: on its timer, on
    /// another.
    unsigned long _limitRaises = 0;
    unsigned long _otherAlarmRaises = 0;
    /// Fun left a timer of its own armed at the end of its last call.
    bool _funsTimerArmed = false;
};

} // namespace PyQarno

#endif
