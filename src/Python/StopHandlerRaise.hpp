#ifndef QARNO_PYTHON_STOPHANDLERRAISE_HPP
#define QARNO_PYTHON_STOPHANDLERRAISE_HPP

#include "Python/PyGuards.hpp"

namespace PyQarno
{

/// Tells what the program's own handler of a stop signal raised during a
/// call of fun (a script's `Terminated`, which ends the run at that call)
/// from what fun raised because a simulator it waited for died of the same
/// signal (a failure of the stop alone, no evaluation) or because a call
/// timed out (a failed evaluation).
///
/// A handler is known by the call that ran it, not by its code: Python
/// runs a handler as `handler(signum, frame)`, on top of the frame it
/// interrupted, which it passes as `frame`. So the
/// frame of a handler holds, among its arguments (its positional ones, then
/// those of its `*args`), the number of the signal immediately followed by
/// the frame beneath its own. That holds for a function, a bound method
/// (`self` comes first), a `functools.partial` (its own arguments come
/// first) and a callable object (`__call__` with `self`), whoever installed
/// it and whenever: before the run, or `fun` for the length of a call (a
/// context manager, try/finally), and a handler that put the default
/// disposition back as it ran. The same code run for SIGALRM (a timeout
/// that shares its factory, class, function or helper with a stop handler)
/// or called by `fun` itself is no stop handler's call.
class StopHandlerRaise
{
public:
    StopHandlerRaise() = delete;

    /// In the run's thread, with the interpreter lock, the error that a
    /// call of fun failed with set: whether a frame that Python called as
    /// the handler of a stop signal (`StopSignals`) raised it, or raised an
    /// error it comes from: its cause, its context (fun caught what the
    /// handler raised and raised its own), a member of an exception group
    /// (an `asyncio.TaskGroup` gathers what a task raised), and so on. A
    /// finished frame that a traceback holds keeps its arguments and the
    /// frame beneath it. Runs no code of the program. The error stays set.
    static bool raisedPendingError();
};

} // namespace PyQarno

#endif
