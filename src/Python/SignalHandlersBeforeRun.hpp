#ifndef QARNO_PYTHON_SIGNALHANDLERSBEFORERUN_HPP
#define QARNO_PYTHON_SIGNALHANDLERSBEFORERUN_HPP

#include "Python/PyGuards.hpp"

#include <array>

#include "Algos/SignalHandlerGuard.hpp"

namespace PyQarno
{

/// Python's handlers (what `signal.getsignal` reports) of the signals that
/// the run handles, as a call of minimize starts, for the length of the
/// call. Python never reports the run's own handler: code of fun that sets
/// a handler and puts back what `signal.signal` returned puts back the
/// disposition found before the run (SIG_DFL for SIGTERM), and for SIGINT
/// Python's own C handler is in place whatever Python's handler is. The run
/// takes back its handler only where Python's handler is also the one from
/// before the run (`asBeforeTheRun`, for
/// `SignalHandlerGuard::reinstateWherePutBack`): a handler that fun sets and
/// keeps stays. Made and destroyed with the interpreter lock, by one call
/// at a time.
class SignalHandlersBeforeRun
{
public:
    SignalHandlersBeforeRun();
    ~SignalHandlersBeforeRun();
    SignalHandlersBeforeRun(const SignalHandlersBeforeRun&) = delete;
    SignalHandlersBeforeRun& operator=(const SignalHandlersBeforeRun&) = delete;

    /// In the run's thread, with the interpreter lock: whether Python's
    /// handler of `signalValue` is the one it had as the call started;
    /// false when no call holds a record, or the handler is unknown. Runs
    /// no Python code (`_signal.getsignal` is a C function, which runs no
    /// pending handler either), and leaves the error that fun may have left
    /// pending as it was.
    static bool asBeforeTheRun(int signalValue);

    /// In the run's thread, with the interpreter lock, the error that a
    /// call of fun failed with set: whether a handler of the program for
    /// SIGINT, SIGTERM or SIGHUP raised it, or raised an error that it comes
    /// from (its cause or its context: fun caught what the handler raised
    /// and raised its own). Python runs a handler on top of the frame where
    /// it checked the signals, so what the handler raised holds the
    /// handler's frame in its traceback; what fun raised because a
    /// simulator died of the same signal does not. The handlers are those
    /// of the program as the call of minimize started and as they are now
    /// (one that fun set and kept gets the signal instead of the run, and
    /// one may put the default disposition back as it runs); a function, a
    /// bound method, a `functools.partial` and a callable object are known
    /// by the code they run. The error stays set.
    static bool raisedByStopHandler();

private:
    static constexpr const auto& SIGNALS = QARNO_4_0_0::SignalHandlerGuard::RUN_SIGNALS;
    static SignalHandlersBeforeRun* _current;
    PyRef _getsignal;
    std::array<PyRef, SIGNALS.size()> _handlers;
};

} // namespace PyQarno

#endif
