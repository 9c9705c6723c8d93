#include "Python/ProgramStops.hpp"

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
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

using Clock = std::chrono::steady_clock;

/// The file of the wakeups: Python writes a byte per signal at the
/// descriptor's offset, and the run reads them from memory. Sparse: only
/// what was written takes memory.
constexpr std::size_t WAKEUPS_SIZE = 256 * 1024;
/// Once so much of it is read, a call's start begins it again: a call may
/// take the rest, the bursts of signals of a program's own included.
constexpr std::size_t WAKEUPS_REWIND_AT = 64 * 1024;

/// `signal.alarm` gives the time left in whole seconds: a timeout of fun's
/// own that puts back the program's timer with it may put it back so much
/// earlier.
constexpr std::chrono::seconds TIMER_PUT_BACK_EARLIER{1};
/// A SIGALRM of the program's timer whose handler has not run yet as a call
/// starts (it came between the run's look at Python's handlers and its
/// look at the timer): the timer stays the program's so long after it
/// expired.
constexpr std::chrono::seconds TIMER_EXPIRED_LATELY{1};

/// What a process forked while a run's wakeup file is Python's wakeup
/// descriptor writes its wakeups to instead (see `inForkedProcess`).
std::atomic<int> gWakeupFdInFork{-1};
std::atomic<int> gNullFdInFork{-1};

/// In a process just forked (a worker of a Pool, a Process that fun ends
/// at a timeout): its Python writes the signals it takes to the same
/// descriptor, the same open file, which would read in the run as signals
/// that the run's process took. The descriptor's number now names
/// /dev/null there. Async-signal-safe.
void inForkedProcess()
{
    const int wakeups = gWakeupFdInFork.load(std::memory_order_relaxed);
    const int null = gNullFdInFork.load(std::memory_order_relaxed);
    if (wakeups >= 0 && null >= 0)
    {
        ::dup3(null, wakeups, O_CLOEXEC);
    }
}

/// `_signal.set_wakeup_fd(fd, warn_on_full_buffer=warn)`: the descriptor
/// it replaced, -1 for none; -2 when it failed (its error cleared). Runs no
/// handler of the program.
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

bool readTimer(ProgramStops::Timer& timer)
{
    struct itimerval value = {};
    // Read before the timer: the expiry is then never later than the
    // timer's.
    const Clock::time_point now = Clock::now();
    if (0 != ::getitimer(ITIMER_REAL, &value))
    {
        return false;
    }
    timer.armed = 0 != value.it_value.tv_sec || 0 != value.it_value.tv_usec;
    timer.expiry = now + std::chrono::seconds(value.it_value.tv_sec) +
                   std::chrono::microseconds(value.it_value.tv_usec);
    timer.interval = std::chrono::seconds(value.it_interval.tv_sec) +
                     std::chrono::microseconds(value.it_interval.tv_usec);
    return true;
}

/// The first expiry of `timer` at or after `now`, for a timer that fires
/// again and again; its expiry for one that fires once.
Clock::time_point nextExpiry(const ProgramStops::Timer& timer, Clock::time_point now)
{
    if (timer.interval.count() <= 0 || timer.expiry >= now)
    {
        return timer.expiry;
    }
    const auto periods =
        (now - timer.expiry + timer.interval - Clock::duration(1)) / timer.interval;
    return timer.expiry + periods * timer.interval;
}

// ---------------------------------------------------------------------------
// What stands in front of the program's handler of SIGALRM
// ---------------------------------------------------------------------------

struct AlarmHandlerObject
{
    PyObject_HEAD PyObject* handler;
};

PyObject* handlerOf(PyObject* self)
{
    return reinterpret_cast<AlarmHandlerObject*>(self)->handler;
}

PyObject* alarmHandlerCall(PyObject* self, PyObject* args, PyObject* kwargs)
{
    const Clock::time_point at = Clock::now();
    PyObject* result = PyObject_Call(handlerOf(self), args, kwargs);
    ProgramStops::alarmHandled(self, at, nullptr == result);
    return result;
}

/// The program compares what `signal.getsignal` gives with its handler:
/// the two are equal, and hash alike.
PyObject* alarmHandlerCompare(PyObject* self, PyObject* other, int op)
{
    if (Py_EQ != op && Py_NE != op)
    {
        Py_RETURN_NOTIMPLEMENTED;
    }
    PyObject* handler = handlerOf(self);
    if (Py_TYPE(other) == Py_TYPE(self))
    {
        other = handlerOf(other);
    }
    if (other == handler)
    {
        return PyBool_FromLong(Py_EQ == op);
    }
    return PyObject_RichCompare(handler, other, op);
}

Py_hash_t alarmHandlerHash(PyObject* self)
{
    return PyObject_Hash(handlerOf(self));
}

PyObject* alarmHandlerRepr(PyObject* self)
{
    return PyObject_Repr(handlerOf(self));
}

/// Its attributes are the handler's (`__name__`, `__self__`, ...), and
/// `__wrapped__` is the handler.
PyObject* alarmHandlerGetAttr(PyObject* self, PyObject* name)
{
    if (PyUnicode_Check(name) && 0 == PyUnicode_CompareWithASCIIString(name, "__wrapped__"))
    {
        Py_INCREF(handlerOf(self));
        return handlerOf(self);
    }
    return PyObject_GetAttr(handlerOf(self), name);
}

int alarmHandlerTraverse(PyObject* self, visitproc visit, void* arg)
{
    Py_VISIT(handlerOf(self));
#if PY_VERSION_HEX >= 0x03090000
    Py_VISIT(Py_TYPE(self));
#endif
    return 0;
}

int alarmHandlerClear(PyObject* self)
{
    Py_CLEAR(reinterpret_cast<AlarmHandlerObject*>(self)->handler);
    return 0;
}

void alarmHandlerDealloc(PyObject* self)
{
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    alarmHandlerClear(self);
    type->tp_free(self);
    Py_DECREF(type);
}

/// Made by the run alone, for the handler it stands in front of.
PyObject* alarmHandlerNew(PyTypeObject* /*type*/, PyObject* /*args*/, PyObject* /*kwargs*/)
{
    PyErr_SetString(PyExc_TypeError, "cannot create '_AlarmHandler' instances");
    return nullptr;
}

PyType_Slot ALARM_HANDLER_SLOTS[] = {
    {Py_tp_call, reinterpret_cast<void*>(alarmHandlerCall)},
    {Py_tp_richcompare, reinterpret_cast<void*>(alarmHandlerCompare)},
    {Py_tp_hash, reinterpret_cast<void*>(alarmHandlerHash)},
    {Py_tp_repr, reinterpret_cast<void*>(alarmHandlerRepr)},
    {Py_tp_getattro, reinterpret_cast<void*>(alarmHandlerGetAttr)},
    {Py_tp_traverse, reinterpret_cast<void*>(alarmHandlerTraverse)},
    {Py_tp_clear, reinterpret_cast<void*>(alarmHandlerClear)},
    {Py_tp_dealloc, reinterpret_cast<void*>(alarmHandlerDealloc)},
    {Py_tp_new, reinterpret_cast<void*>(alarmHandlerNew)},
    {0, nullptr}};

PyType_Spec ALARM_HANDLER_SPEC = {"libpyqarno._AlarmHandler", sizeof(AlarmHandlerObject), 0,
                                  Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC, ALARM_HANDLER_SLOTS};

/// The type, made once for the process (the module is the main
/// interpreter's alone); null, with the error set, when it could not be.
PyTypeObject* alarmHandlerType()
{
    static PyObject* type = nullptr;
    if (nullptr == type)
    {
        type = PyType_FromSpec(&ALARM_HANDLER_SPEC);
    }
    return reinterpret_cast<PyTypeObject*>(type);
}

PyRef newAlarmHandler(PyObject* handler)
{
    PyTypeObject* type = alarmHandlerType();
    if (nullptr == type)
    {
        return PyRef();
    }
    auto* object = PyObject_GC_New(AlarmHandlerObject, type);
    if (nullptr == object)
    {
        return PyRef();
    }
    Py_INCREF(handler);
    object->handler = handler;
    PyObject_GC_Track(object);
    return PyRef(reinterpret_cast<PyObject*>(object));
}

bool isAlarmHandler(PyObject* object)
{
    PyTypeObject* type = alarmHandlerType();
    return nullptr != type && Py_TYPE(object) == type;
}

} // namespace

ProgramStops* ProgramStops::_current = nullptr;

ProgramStops::ProgramStops(bool inPythonsMainThread) : _inMainThread(inPythonsMainThread)
{
    _current = this;
}

bool ProgramStops::start()
{
    // Only Python's main thread may set the descriptor and the handlers,
    // and only there do Python's handlers run the program's code during a
    // call of fun.
    if (!_inMainThread)
    {
        return true;
    }
    static std::once_flag forks;
    std::call_once(forks, [] { ::pthread_atfork(nullptr, nullptr, inForkedProcess); });

    _wakeupFd = ::memfd_create("qarno-wakeups", MFD_CLOEXEC);
    _nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    void* mapped = MAP_FAILED;
    if (_wakeupFd >= 0 && _nullFd >= 0 &&
        0 == ::ftruncate(_wakeupFd, static_cast<off_t>(WAKEUPS_SIZE)) &&
        0 == ::fcntl(_wakeupFd, F_SETFL, O_NONBLOCK))
    {
        mapped = ::mmap(nullptr, WAKEUPS_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, _wakeupFd, 0);
    }
    PyErrorHolder pending;
    pending.fetch();
    if (MAP_FAILED != mapped)
    {
        _wakeups = static_cast<const volatile unsigned char*>(mapped);
        // Set before the descriptor is Python's: a process forked from
        // then on writes nothing to it.
        gNullFdInFork.store(_nullFd, std::memory_order_relaxed);
        gWakeupFdInFork.store(_wakeupFd, std::memory_order_relaxed);
        // Never full: Python never needs to say that it dropped a byte.
        const long replaced = setWakeupFd(_wakeupFd, false);
        if (-1 != replaced)
        {
            // The program's own (an event loop's), or none could be set: it
            // stays the program's, and the run sees the signals that its
            // handlers passed on only.
            if (replaced >= 0)
            {
                setWakeupFd(replaced, true);
            }
            gWakeupFdInFork.store(-1, std::memory_order_relaxed);
            ::munmap(const_cast<unsigned char*>(_wakeups), WAKEUPS_SIZE);
            _wakeups = nullptr;
        }
    }
    if (nullptr == _wakeups)
    {
        closeDescriptor(_wakeupFd);
        closeDescriptor(_nullFd);
    }

    const PyRef module(PyImport_ImportModule("_signal"));
    _getsignal = PyRef(module ? PyObject_GetAttrString(module.get(), "getsignal") : nullptr);
    _setsignal = PyRef(module ? PyObject_GetAttrString(module.get(), "signal") : nullptr);
    _alarmNumber = PyRef(PyLong_FromLong(SIGALRM));
    PyRef handler = alarmHandlerNow();
    if (handler && isAlarmHandler(handler.get()))
    {
        // Left in its place by an earlier run that could not take it back.
        handler = PyRef::borrowed(handlerOf(handler.get()));
    }
    // SIG_DFL and SIG_IGN are numbers; None, a handler set from C.
    if (handler && _setsignal && !PyLong_Check(handler.get()) && PyCallable_Check(handler.get()))
    {
        _alarmWrapper = newAlarmHandler(handler.get());
        _alarmHandler = std::move(handler);
    }
    PyErr_Clear();
    if (_alarmWrapper)
    {
        // Python runs the handlers of the signals that came meanwhile as it
        // sets one.
        const PyRef set(
            PyObject_CallFunction(_setsignal.get(), "iO", SIGALRM, _alarmWrapper.get()));
        if (!set)
        {
            _alarmWrapper.reset();
            if (!pending.holdsError())
            {
                return false;
            }
            PyErr_Clear();
        }
        else
        {
            readTimer(_programsTimer);
        }
    }
    pending.restore();
    return true;
}

bool ProgramStops::end()
{
    if (!_alarmWrapper || !_getsignal || !_setsignal)
    {
        return true;
    }
    PyErrorHolder pending;
    pending.fetch();
    bool raised = false;
    // A handler that raises as Python sets the handler ran: a second try
    // finds it done.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const PyRef now = alarmHandlerNow();
        if (!now || now.get() != _alarmWrapper.get())
        {
            // One that the program set during the run stays.
            PyErr_Clear();
            break;
        }
        const PyRef set(
            PyObject_CallFunction(_setsignal.get(), "iO", SIGALRM, _alarmHandler.get()));
        if (set)
        {
            break;
        }
        if (pending.holdsError())
        {
            PyErr_Clear();
        }
        else
        {
            pending.fetch();
            raised = true;
        }
    }
    _alarmWrapper.reset();
    pending.restore();
    return !raised;
}

ProgramStops::~ProgramStops()
{
    _current = nullptr;
    const bool interpreter = Py_IsInitialized() && !interpreterExiting();
    if (interpreter && _alarmWrapper)
    {
        // The run ended by an exception of its own: nothing that a handler
        // raises here replaces it.
        PyErrorHolder pending;
        pending.fetch();
        const PyRef now = alarmHandlerNow();
        if (now && now.get() == _alarmWrapper.get())
        {
            // Where a handler raised as Python set it, the object stays in
            // place, calling the program's handler as it would.
            const PyRef set(
                PyObject_CallFunction(_setsignal.get(), "iO", SIGALRM, _alarmHandler.get()));
        }
        PyErr_Clear();
        pending.restore();
    }
    if (nullptr != _wakeups && interpreter)
    {
        PyErrorHolder pending;
        pending.fetch();
        const long replaced = setWakeupFd(-1, true);
        if (replaced >= 0 && replaced != _wakeupFd)
        {
            // One that the program set during the run stays.
            setWakeupFd(replaced, true);
        }
        pending.restore();
    }
    if (nullptr != _wakeups)
    {
        gWakeupFdInFork.store(-1, std::memory_order_relaxed);
        ::munmap(const_cast<unsigned char*>(_wakeups), WAKEUPS_SIZE);
        _wakeups = nullptr;
    }
    closeDescriptor(_wakeupFd);
    closeDescriptor(_nullFd);
    if (!interpreter)
    {
        // References of an interpreter that is gone.
        _alarmWrapper.release();
        _alarmHandler.release();
        _getsignal.release();
        _setsignal.release();
        _alarmNumber.release();
    }
}

void ProgramStops::readWakeups(int& interrupts, bool& termination)
{
    while (nullptr != _wakeups && _seen < WAKEUPS_SIZE && 0 != _wakeups[_seen])
    {
        const int signalValue = _wakeups[_seen++];
        if (SIGINT == signalValue)
        {
            ++interrupts;
        }
        else if (QARNO_4_0_0::StopSignals::stopsEveryRun(signalValue))
        {
            // A signal that stops a run only at its default disposition
            // (SIGALRM, SIGUSR1, ...) that Python's handler took was the
            // program's: a handler that fun set for it (a timeout of its
            // own) took it, not the run's.
            termination = true;
        }
    }
}

void ProgramStops::skipWakeups()
{
    int interrupts = 0;
    bool termination = false;
    readWakeups(interrupts, termination);
    if (_seen < WAKEUPS_REWIND_AT)
    {
        return;
    }
    // Python writes at the descriptor's offset, which is `_seen` or
    // beyond: what lies before it is read, and is cleared before Python
    // writes there again.
    auto* bytes = const_cast<unsigned char*>(_wakeups);
    std::memset(bytes, 0, _seen);
    const std::size_t read = _seen;
    if (0 != ::lseek(_wakeupFd, 0, SEEK_SET))
    {
        return;
    }
    // Written meanwhile, before the offset went back: before the call too.
    readWakeups(interrupts, termination);
    std::memset(bytes + read, 0, _seen - read);
    _seen = 0;
}

void ProgramStops::afterCall()
{
    ProgramStops* stops = _current;
    if (nullptr == stops || !stops->_alarmWrapper)
    {
        return;
    }
    Timer now;
    if (!readTimer(now))
    {
        return;
    }
    Timer& timer = stops->_programsTimer;
    // `now.expiry` is the moment of the look where the timer is not armed.
    const Clock::time_point at = now.armed ? Clock::now() : now.expiry;
    if (!now.armed)
    {
        // Cancelled, or expired: its SIGALRM, whose handler has not run yet
        // (fun returned as it came), may be still to come.
        timer.armed = timer.armed && timer.interval.count() <= 0 && timer.expiry < at &&
                      at - timer.expiry <= TIMER_EXPIRED_LATELY;
        stops->_funsTimerArmed = false;
        return;
    }
    if (timer.armed && now.expiry + TIMER_PUT_BACK_EARLIER >= nextExpiry(timer, at))
    {
        // The same, or put back as it was by a timeout of fun's own.
        timer = now;
        stops->_funsTimerArmed = false;
        return;
    }
    // One that fun armed and left: the program's, where it had one, is
    // gone, as it would be without the library, and a SIGALRM to come is
    // fun's.
    timer.armed = false;
    stops->_funsTimerArmed = true;
}

PyRef ProgramStops::alarmHandlerNow() const
{
    // One call of a C function with a number made once: a call of fun asks
    // it where the program has a handler of SIGALRM.
    return PyRef(_getsignal && _alarmNumber
                     ? PyObject_CallOneArg(_getsignal.get(), _alarmNumber.get())
                     : nullptr);
}

bool ProgramStops::keepInFrontOfAlarms()
{
    if (!_alarmWrapper)
    {
        return true;
    }
    const PyRef now = alarmHandlerNow();
    if (!now)
    {
        PyErr_Clear();
        return true;
    }
    if (now.get() != _alarmHandler.get())
    {
        return true;
    }
    const PyRef set(PyObject_CallFunction(_setsignal.get(), "iO", SIGALRM, _alarmWrapper.get()));
    return static_cast<bool>(set);
}

ProgramStops::Before ProgramStops::beforeCall(CallStart& start)
{
    ProgramStops* stops = _current;
    if (nullptr == stops || !stops->_inMainThread)
    {
        return Before::CALL;
    }
    // Read first: a signal that comes after this look, whose handler runs
    // at the call's first line, is one of the call's.
    stops->skipWakeups();
    const unsigned long limits = stops->_limitRaises;
    const unsigned long otherAlarms = stops->_otherAlarmRaises;
    // A signal that came since the last call, whose handler Python would
    // run at the first line of fun: what it raises is no failure of that
    // call, which has not begun, but a timeout of fun's own.
    if (!stops->keepInFrontOfAlarms() || 0 != PyErr_CheckSignals())
    {
        if (stops->_limitRaises != limits)
        {
            return Before::TIME_LIMIT;
        }
        // A SIGALRM of a timer that fun left armed; otherwise one that no
        // timer of the program's code sent (from another process).
        return stops->_otherAlarmRaises != otherAlarms && stops->_funsTimerArmed ? Before::FAILED
                                                                                 : Before::HANDLER;
    }
    start._limitRaises = stops->_limitRaises;
    return Before::CALL;
}

ProgramStops::Stop ProgramStops::stoppedBy(const QARNO_4_0_0::ProgramCall& call,
                                           const CallStart& start)
{
    if (call.terminationPassedOnSinceOpen())
    {
        return Stop::SIGNAL;
    }
    ProgramStops* stops = _current;
    int interrupts = 0;
    bool termination = false;
    if (nullptr != stops)
    {
        stops->readWakeups(interrupts, termination);
    }
    const int passedOn = call.interruptsPassedOnSinceOpen();
    // A Ctrl-C is the program's where its own handler takes it: one that
    // fun set (Python took more than the run passed on), or one of the
    // program that the run passed it on to. Python's raises
    // KeyboardInterrupt, which ends the run anyway, in fun or, with the run
    // in another thread, in the main thread.
    if (termination || interrupts > passedOn ||
        (passedOn > 0 && SignalHandlersBeforeRun::programHandlesInterrupts()))
    {
        return Stop::SIGNAL;
    }
    if (nullptr != stops && stops->_limitRaises != start._limitRaises)
    {
        return Stop::TIME_LIMIT;
    }
    return Stop::NONE;
}

void ProgramStops::alarmHandled(PyObject* wrapper, Clock::time_point at, bool raised)
{
    ProgramStops* stops = _current;
    if (nullptr == stops || wrapper != stops->_alarmWrapper.get())
    {
        return;
    }
    Timer& timer = stops->_programsTimer;
    // The program's timer fired: the handler did not run before its expiry.
    const bool programs = timer.armed && at >= timer.expiry;
    if (raised)
    {
        ++(programs ? stops->_limitRaises : stops->_otherAlarmRaises);
    }
    if (programs)
    {
        // What the handler armed again (a ticker's next tick) is the
        // program's; nothing, where it armed nothing.
        readTimer(timer);
    }
}

} // namespace PyQarno
