#include "Python/StopHandlerRaise.hpp"

#if PY_VERSION_HEX < 0x030B0000
// PyFrame_GetBack, which Python.h declares from 3.11 on.
#include <frameobject.h>
#endif

#include <climits>
#include <vector>

#include "Util/StopSignals.hpp"

namespace PyQarno
{

namespace
{

/// Whether `value` is the number of a stop signal: an int (a plain one, as
/// Python passes it, or a `signal.Signals` that the handler made of it), not
/// a bool.
bool isStopSignal(PyObject* value)
{
    if (nullptr == value || !PyLong_Check(value) || PyBool_Check(value))
    {
        return false;
    }
    const long number = PyLong_AsLong(value);
    if (-1 == number && nullptr != PyErr_Occurred())
    {
        PyErr_Clear();
        return false;
    }
    return number > 0 && number <= INT_MAX &&
           QARNO_4_0_0::StopSignals::stops(static_cast<int>(number));
}

/// The value of the local variable `name` of `locals` (a frame's
/// `f_locals`: a dict, or a proxy of the frame from 3.13); empty when it
/// has none (deleted, or a frame cleared).
PyRef localValue(PyObject* locals, PyObject* name)
{
    PyRef value(PyObject_GetItem(locals, name));
    if (!value)
    {
        PyErr_Clear();
    }
    return value;
}

/// Whether Python called `frame` as the handler of a stop signal: among its
/// arguments, as its locals hold them, the number of a stop signal
/// immediately followed by the frame beneath it, as Python passes them.
/// During a call of fun there is always one, fun's at least: Python passes
/// None only where no Python code runs, and a frame without one beneath is
/// a coroutine's or a generator's (`asyncio.sleep(1)`, whose `result` is
/// None, is no handler of SIGHUP).
bool calledAsStopHandler(PyFrameObject* frame)
{
    const PyRef codeObject(reinterpret_cast<PyObject*>(PyFrame_GetCode(frame)));
    const auto* code = reinterpret_cast<PyCodeObject*>(codeObject.get());
    const bool varargs = 0 != (code->co_flags & CO_VARARGS);
    // A handler takes two arguments, some of which its `*args` may hold.
    if (code->co_argcount + (varargs ? 2 : 0) < 2)
    {
        return false;
    }
    const PyRef names(PyObject_GetAttrString(codeObject.get(), "co_varnames"));
    const PyRef locals(PyObject_GetAttrString(reinterpret_cast<PyObject*>(frame), "f_locals"));
    if (!names || !locals || !PyTuple_Check(names.get()))
    {
        PyErr_Clear();
        return false;
    }
    std::vector<PyRef> arguments;
    const Py_ssize_t positional = code->co_argcount;
    const Py_ssize_t starred = positional + code->co_kwonlyargcount;
    for (Py_ssize_t i = 0; i < positional && i < PyTuple_GET_SIZE(names.get()); ++i)
    {
        arguments.push_back(localValue(locals.get(), PyTuple_GET_ITEM(names.get(), i)));
    }
    if (varargs && starred < PyTuple_GET_SIZE(names.get()))
    {
        const PyRef rest(localValue(locals.get(), PyTuple_GET_ITEM(names.get(), starred)));
        if (rest && PyTuple_Check(rest.get()))
        {
            for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(rest.get()); ++i)
            {
                arguments.push_back(PyRef::borrowed(PyTuple_GET_ITEM(rest.get(), i)));
            }
        }
    }
    const PyRef beneath(reinterpret_cast<PyObject*>(PyFrame_GetBack(frame)));
    for (size_t i = 0; beneath && i + 1 < arguments.size(); ++i)
    {
        if (arguments[i + 1].get() == beneath.get() && isStopSignal(arguments[i].get()))
        {
            return true;
        }
    }
    return false;
}

/// Adds to `errors` those that `error` comes from: its cause, its context
/// and, for an exception group, its members.
void addOrigins(PyObject* error, std::vector<PyRef>& errors)
{
    for (PyObject* origin : {PyException_GetCause(error), PyException_GetContext(error)})
    {
        PyRef held(origin);
        if (held && PyExceptionInstance_Check(held.get()))
        {
            errors.push_back(std::move(held));
        }
    }
#if PY_VERSION_HEX >= 0x030B0000
    if (1 == PyObject_IsInstance(error, PyExc_BaseExceptionGroup))
    {
        // Its own field, which a subclass cannot hide behind code of its own.
        PyObject* members = reinterpret_cast<PyBaseExceptionGroupObject*>(error)->excs;
        const Py_ssize_t count =
            (nullptr != members && PyTuple_Check(members)) ? PyTuple_GET_SIZE(members) : 0;
        for (Py_ssize_t i = 0; i < count; ++i)
        {
            PyObject* member = PyTuple_GET_ITEM(members, i);
            if (PyExceptionInstance_Check(member))
            {
                errors.push_back(PyRef::borrowed(member));
            }
        }
    }
    PyErr_Clear();
#endif
}

} // namespace

bool StopHandlerRaise::raisedPendingError()
{
    // Taken out while it is looked at.
    const PendingErrorLook pending;
    if (nullptr == pending.get() || !PyExceptionInstance_Check(pending.get()))
    {
        return false;
    }
    // A chain or a group that a program made endless, or very large, is
    // looked at so far.
    constexpr size_t MOST_ERRORS = 64;
    std::vector<PyRef> errors;
    errors.push_back(PyRef::borrowed(pending.get()));
    bool raised = false;
    for (size_t at = 0; at < errors.size() && at < MOST_ERRORS && !raised; ++at)
    {
        PyObject* error = errors[at].get();
        const PyRef traceback(PyException_GetTraceback(error));
        for (PyObject* tb = traceback.get(); nullptr != tb && PyTraceBack_Check(tb) && !raised;
             tb = reinterpret_cast<PyObject*>(reinterpret_cast<PyTracebackObject*>(tb)->tb_next))
        {
            PyFrameObject* frame = reinterpret_cast<PyTracebackObject*>(tb)->tb_frame;
            raised = nullptr != frame && calledAsStopHandler(frame);
        }
        addOrigins(error, errors);
    }
    PyErr_Clear();
    return raised;
}

} // namespace PyQarno
