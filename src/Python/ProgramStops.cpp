#include "Python/ProgramStops.hpp"

#include <csignal>

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include "Eval/ProgramCall.hpp"
#include "Python/PyQarno.hpp"
#include "Python/SignalHandlersBeforeRun.hpp"
#include "Util/StopSignals.hpp"

namespace PyQarno
{

namespace
{

/// The pipe of the wakeups is emptied at the start of a call once so long
/// has passed since it was last read, so that what a call finds there came
/// of it or of the moment before it (a stop signal that a handler of fun's
/// own took without raising), and so that Python finds room for a byte (it
/// drops one it cannot write, without a word, as it was told); a quick call
/// reads the clock only, no system call.
constexpr std::chrono::seconds READ_WAKEUPS_EVERY{1};

/// Whether SIGALRM goes to a handler (Python's, for a handler of the
/// program's): a timer armed before a call can raise in it only then. A
/// run without one reads no timer at its calls.
bool alarmsHandled()
{
    struct sigaction action = {};
    if (0 != ::sigaction(SIGALRM, nullptr, &action))
    {
        return false;
    }
    // The one field of the handler, called with SA_SIGINFO or not.
    const auto handler = action.sa_handler;
    return SIG_DFL != handler && SIG_IGN != handler;
}

/// `_signal.set_wakeup_fd(fd, warn_on_full_buffer=warn)`: the descriptor
/// it replaced, -1 for none; -2 when it failed (its error cleared).
long setWakeupFd(long fd, bool warn)
{
    const PyRef module(PyImport_ImportModule("_signal"));
    const PyRef set(module ? PyObject_GetAttrString(module.get(), "set_wakeup_fd") : nullptr);
    const PyRef arguments(set ? Py_BuildValue("(l)", fd) : nullptr);
    const PyRef keywords(
        arguments ? Py_BuildValue("{s:O}", "warn_on_full_buffer", warn ? Py_True : Py_False)
                  : nullptr);
    const PyRef previous(keywords ? PyObject_Call(set.get(), arguments.get(), keywords.get())
                                  : nullptr);
    const long replaced = previous ? PyLong_AsLong(previous.get()) : -2;
    if (nullptr != PyErr_Occurred())
    {
        PyErr_Clear();
        return -2;
    }
    return replaced;
}

void closeDescriptor(int& fd)
{
    if (fd >= 0)
    {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

ProgramStops* ProgramStops::_current = nullptr;

ProgramStops::ProgramStops(bool inPythonsMainThread)
    : _inMainThread(inPythonsMainThread), _timesCalls(inPythonsMainThread && alarmsHandled())
{
    int ends[2];
    // Only Python's main thread may set the descriptor, and only there do
    // Python's handlers run the program's code during a call of fun.
    if (_inMainThread && 0 == ::pipe2(ends, O_NONBLOCK | O_CLOEXEC))
    {
        _wakeupRead = ends[0];
        _wakeupWrite = ends[1];
        PyErrorHolder pending;
        pending.fetch();
        const long replaced = setWakeupFd(_wakeupWrite, false);
        if (-1 != replaced)
        {
            // The program's own (an event loop's), or none could be set: it
            // stays the program's, and the run sees the signals that its
            // handlers passed on only.
            if (replaced >= 0)
            {
                setWakeupFd(replaced, true);
            }
            closeDescriptor(_wakeupRead);
            closeDescriptor(_wakeupWrite);
        }
        pending.restore();
    }
    _current = this;
}

ProgramStops::~ProgramStops()
{
    _current = nullptr;
    if (_wakeupWrite >= 0 && Py_IsInitialized() && !interpreterExiting())
    {
        PyErrorHolder pending;
        pending.fetch();
        const long replaced = setWakeupFd(-1, true);
        if (replaced >= 0 && replaced != _wakeupWrite)
        {
            // One that the program set during the run stays.
            setWakeupFd(replaced, true);
        }
        pending.restore();
    }
    closeDescriptor(_wakeupRead);
    closeDescriptor(_wakeupWrite);
}

void ProgramStops::readWakeups(bool& interrupt, bool& termination)
{
    _lastRead = std::chrono::steady_clock::now();
    unsigned char signals[256];
    ssize_t read = 0;
    while ((read = ::read(_wakeupRead, signals, sizeof(signals))) > 0)
    {
        for (ssize_t i = 0; i < read; ++i)
        {
            interrupt = interrupt || SIGINT == signals[i];
            termination = termination ||
                          (SIGINT != signals[i] && QARNO_4_0_0::StopSignals::stops(signals[i]));
        }
    }
}

bool ProgramStops::beforeCall(CallStart& start)
{
    ProgramStops* stops = _current;
    if (nullptr == stops || !stops->_inMainThread)
    {
        return true;
    }
    if (stops->_wakeupRead >= 0 || stops->_timesCalls)
    {
        // Read before the timer: the limit is then never later than the
        // timer's expiry.
        const auto now = std::chrono::steady_clock::now();
        if (stops->_wakeupRead >= 0 && now - stops->_lastRead >= READ_WAKEUPS_EVERY)
        {
            bool interrupt = false;
            bool termination = false;
            stops->readWakeups(interrupt, termination);
        }
        struct itimerval timer = {};
        // Armed once: a timer that fires again and again is no limit (a
        // program's tick, whose handler raises nothing).
        if (stops->_timesCalls && 0 == ::getitimer(ITIMER_REAL, &timer) &&
            (0 != timer.it_value.tv_sec || 0 != timer.it_value.tv_usec) &&
            0 == timer.it_interval.tv_sec && 0 == timer.it_interval.tv_usec)
        {
            start._timed = true;
            start._limit = now + std::chrono::seconds(timer.it_value.tv_sec) +
                           std::chrono::microseconds(timer.it_value.tv_usec);
        }
    }
    // A signal that came since the last call, whose handler Python would
    // run at the first line of fun: what it raises is no failure of that
    // call, which has not begun.
    return 0 == PyErr_CheckSignals();
}

ProgramStops::Stop ProgramStops::stoppedBy(const QARNO_4_0_0::ProgramCall& call,
                                           const CallStart& start)
{
    if (call.terminationPassedOnSinceOpen())
    {
        return Stop::SIGNAL;
    }
    ProgramStops* stops = _current;
    bool interrupt = call.interruptPassedOnSinceOpen();
    bool termination = false;
    if (nullptr != stops && stops->_wakeupRead >= 0)
    {
        stops->readWakeups(interrupt, termination);
    }
    // A Ctrl-C is the program's only where its own handler takes it:
    // Python's raises KeyboardInterrupt, which ends the run anyway, in fun
    // or, with the run in another thread, in the main thread.
    if (termination || (interrupt && SignalHandlersBeforeRun::programHandlesInterrupts()))
    {
        return Stop::SIGNAL;
    }
    if (start._timed && std::chrono::steady_clock::now() >= start._limit)
    {
        return Stop::TIME_LIMIT;
    }
    return Stop::NONE;
}

} // namespace PyQarno
