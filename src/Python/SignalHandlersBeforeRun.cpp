#include "Python/SignalHandlersBeforeRun.hpp"

#include <csignal>

#include "Python/ProgramStops.hpp"

namespace PyQarno
{

namespace
{

/// SIG_DFL and SIG_IGN are numbers, which a program may give as its own
/// objects; a handler is itself.
bool sameHandler(PyObject* a, PyObject* b)
{
    if (a == b)
    {
        return true;
    }
    return PyLong_CheckExact(a) && PyLong_CheckExact(b) &&
           1 == PyObject_RichCompareBool(a, b, Py_EQ);
}

} // namespace

SignalHandlersBeforeRun* SignalHandlersBeforeRun::_current = nullptr;

SignalHandlersBeforeRun::SignalHandlersBeforeRun()
{
    const PyRef module(PyImport_ImportModule("_signal"));
    if (module)
    {
        _getsignal = PyRef(PyObject_GetAttrString(module.get(), "getsignal"));
    }
    for (size_t i = 0; i < SIGNALS.size() && _getsignal; ++i)
    {
        const PyRef held(PyObject_CallFunction(_getsignal.get(), "i", SIGNALS[i]));
        _handlers[i] = held ? ProgramStops::programsHandler(held.get()) : PyRef();
    }
    // Whatever is unknown, the run's handler is taken back nowhere.
    PyErr_Clear();
    _current = this;
}

SignalHandlersBeforeRun::~SignalHandlersBeforeRun()
{
    _current = nullptr;
}

bool SignalHandlersBeforeRun::asBeforeTheRun(int signalValue)
{
    const SignalHandlersBeforeRun* record = _current;
    for (size_t i = 0; nullptr != record && i < SIGNALS.size(); ++i)
    {
        if (SIGNALS[i] != signalValue || !record->_handlers[i])
        {
            continue;
        }
        PyErrorHolder pending;
        pending.fetch();
        // The program's handler, which the run may hold in Python's table.
        const PyRef held(PyObject_CallFunction(record->_getsignal.get(), "i", signalValue));
        const PyRef now = held ? ProgramStops::programsHandler(held.get()) : PyRef();
        const bool same = now && sameHandler(now.get(), record->_handlers[i].get());
        PyErr_Clear();
        pending.restore();
        return same;
    }
    return false;
}

bool SignalHandlersBeforeRun::programHandlesInterrupts()
{
    PyErrorHolder pending;
    pending.fetch();
    const PyRef module(PyImport_ImportModule("_signal"));
    const PyRef getsignal(module ? PyObject_GetAttrString(module.get(), "getsignal") : nullptr);
    const PyRef pythons(module ? PyObject_GetAttrString(module.get(), "default_int_handler")
                               : nullptr);
    const PyRef now(getsignal ? PyObject_CallFunction(getsignal.get(), "i", SIGINT) : nullptr);
    // SIG_DFL and SIG_IGN are numbers; None, a handler set from C.
    const bool own = now && pythons && now.get() != pythons.get() && !PyLong_Check(now.get()) &&
                     PyCallable_Check(now.get());
    PyErr_Clear();
    pending.restore();
    return own;
}

} // namespace PyQarno
