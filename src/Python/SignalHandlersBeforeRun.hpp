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
/// at a time. Whether a call of fun failed of a stop that the program took
/// is no matter of the record: `ProgramStops` knows it by what the run saw
/// during the call.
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

    /// With the interpreter lock: whether Python's handler of SIGINT is the
    /// program's own, a callable other than Python's `default_int_handler`
    /// (which raises KeyboardInterrupt): a Ctrl-C that stopped the run then
    /// goes on to it, as a SIGTERM goes on to the program's handler of
    /// SIGTERM. False where that is unknown. Runs no Python code.
    static bool programHandlesInterrupts();

private:
    static constexpr const auto& SIGNALS = QARNO_4_0_0::SignalHandlerGuard::RUN_SIGNALS;
    static SignalHandlersBeforeRun* _current;
    PyRef _getsignal;
    std::array<PyRef, SIGNALS.size()> _handlers;
};

} // namespace PyQarno

#endif
