#ifndef QARNO_PYTHON_PROGRAMSTOPS_HPP
#define QARNO_PYTHON_PROGRAMSTOPS_HPP

#include "Python/PyGuards.hpp"

#include <chrono>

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
///   `ProgramCall::interruptPassedOnSinceOpen`);
/// - or Python's own handler in the process took such a signal during the
///   call, where the run's handler did not stand in front of it (a handler
///   that fun installed, for one call or for good): Python writes the
///   number of each signal that it takes to its wakeup descriptor, which a
///   run in Python's main thread points at a pipe of its own where the
///   program has none;
/// - or a timer of ITIMER_REAL (`signal.alarm`, `signal.setitimer`) armed
///   once, before the call began (around minimize, by the script or by a
///   decorator of the function that calls it), expired before the call
///   ended. A timer that fun arms within the call is the call's own: its
///   timeout fails the call. The timer is read as each call starts only
///   where SIGALRM had a handler as minimize was called: without one, a
///   timer armed before could only end the process.
///
/// A handler's error that Python raises before the call, in the run's
/// thread (a signal that came between two calls, whose handler Python runs
/// at the next Python code), is the program's too: `beforeCall` runs the
/// handlers then, and the run ends with what one raised.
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

    /// What the run knows of a call as it starts.
    class CallStart
    {
    private:
        friend class ProgramStops;
        bool _timed = false;
        std::chrono::steady_clock::time_point _limit;
    };

    /// Just before a call of fun, in its window, with the lock. False, with
    /// the error set, when a handler of the program that Python ran there
    /// raised: the call is not made.
    static bool beforeCall(CallStart& start);

    /// A call of fun raised an `Exception`, which is set; before the window
    /// of `call` closes, with the lock. Runs no code of the program; the
    /// error stays set.
    static Stop stoppedBy(const QARNO_4_0_0::ProgramCall& call, const CallStart& start);

private:
    /// Empties the pipe of the wakeups; whether it held a SIGINT, a
    /// termination signal.
    void readWakeups(bool& interrupt, bool& termination);

    static ProgramStops* _current;
    const bool _inMainThread;
    /// The pipe that Python writes the number of each signal it takes to,
    /// where it is ours.
    int _wakeupRead = -1;
    int _wakeupWrite = -1;
    /// When the pipe was last emptied.
    std::chrono::steady_clock::time_point _lastRead = std::chrono::steady_clock::now();
    /// SIGALRM had a handler as the call of minimize began: the calls read
    /// the timer as they start (`beforeCall`).
    const bool _timesCalls;
};

} // namespace PyQarno

#endif
