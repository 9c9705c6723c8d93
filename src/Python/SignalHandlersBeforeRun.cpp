#include "Python/SignalHandlersBeforeRun.hpp"

#include <csignal>
#include <vector>

namespace PyQarno
{

namespace
{

/// The signals whose handlers may stop a script: a terminal's Ctrl-C, a
/// batch system's or a session's end.
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

/// Adds the code that `handler` runs as Python calls it: a function's, that
/// of the function of a bound method or of a `functools.partial`, that of
/// the `__call__` of a callable object. None for SIG_DFL, SIG_IGN and a
/// function of C (`default_int_handler`), which have no frame of their own.
/// Errors of the look-up are cleared.
void addCodeOf(PyObject* handler, PyObject* partialType, std::vector<PyRef>& codes, int depth = 0)
{
    if (nullptr == handler || depth > 4 || PyLong_Check(handler) || PyCFunction_Check(handler))
    {
        return;
    }
    if (PyFunction_Check(handler))
    {
        codes.push_back(PyRef::borrowed(PyFunction_GET_CODE(handler)));
        return;
    }
    if (PyMethod_Check(handler))
    {
        addCodeOf(PyMethod_GET_FUNCTION(handler), partialType, codes, depth + 1);
        return;
    }
    if (nullptr != partialType && PyType_Check(partialType) &&
        1 == PyObject_IsInstance(handler, partialType))
    {
        const PyRef function(PyObject_GetAttrString(handler, "func"));
        addCodeOf(function.get(), partialType, codes, depth + 1);
    }
    else
    {
        const PyRef call(
            PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(handler)), "__call__"));
        if (call && PyFunction_Check(call.get()))
        {
            addCodeOf(call.get(), partialType, codes, depth + 1);
        }
    }
    PyErr_Clear();
}

/// Whether a frame of the traceback of `error`, or of an error it comes from
/// (its cause, its context), runs one of `codes`.
bool passedThrough(PyObject* error, const std::vector<PyRef>& codes)
{
    // A chain that a program made endless, or very long, is looked at so far.
    constexpr size_t MOST_ERRORS = 64;
    std::vector<PyRef> errors;
    errors.push_back(PyRef::borrowed(error));
    for (size_t at = 0; at < errors.size() && at < MOST_ERRORS; ++at)
    {
        PyObject* current = errors[at].get();
        const PyRef traceback(PyException_GetTraceback(current));
        for (PyObject* tb = traceback.get(); nullptr != tb && PyTraceBack_Check(tb);
             tb = reinterpret_cast<PyObject*>(reinterpret_cast<PyTracebackObject*>(tb)->tb_next))
        {
            PyFrameObject* frame = reinterpret_cast<PyTracebackObject*>(tb)->tb_frame;
            const PyRef code(nullptr != frame ? reinterpret_cast<PyObject*>(PyFrame_GetCode(frame))
                                              : nullptr);
            for (const PyRef& handlerCode : codes)
            {
                if (code.get() == handlerCode.get())
                {
                    return true;
                }
            }
        }
        PyObject* const related[] = {PyException_GetCause(current),
                                     PyException_GetContext(current)};
        for (PyObject* next : related)
        {
            PyRef held(next);
            if (held && PyExceptionInstance_Check(held.get()))
            {
                errors.push_back(std::move(held));
            }
        }
    }
    return false;
}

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
        _handlers[i] = PyRef(PyObject_CallFunction(_getsignal.get(), "i", SIGNALS[i]));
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
        const PyRef now(PyObject_CallFunction(record->_getsignal.get(), "i", signalValue));
        const bool same = now && sameHandler(now.get(), record->_handlers[i].get());
        PyErr_Clear();
        pending.restore();
        return same;
    }
    return false;
}

bool SignalHandlersBeforeRun::raisedByStopHandler()
{
    // Taken out while the handlers are looked up.
    const PendingErrorLook error;
    bool raised = false;
    if (nullptr != error.get() && PyExceptionInstance_Check(error.get()))
    {
        const SignalHandlersBeforeRun* record = _current;
        const PyRef module(nullptr == record ? PyImport_ImportModule("_signal") : nullptr);
        const PyRef ownGetsignal(module ? PyObject_GetAttrString(module.get(), "getsignal")
                                        : nullptr);
        PyObject* getsignal = (nullptr != record) ? record->_getsignal.get() : ownGetsignal.get();
        const PyRef functools(PyImport_ImportModule("functools"));
        const PyRef partialType(functools ? PyObject_GetAttrString(functools.get(), "partial")
                                          : nullptr);
        PyErr_Clear();
        std::vector<PyRef> codes;
        for (const int signalValue : STOP_SIGNALS)
        {
            const PyRef now(nullptr != getsignal
                                ? PyObject_CallFunction(getsignal, "i", signalValue)
                                : nullptr);
            addCodeOf(now.get(), partialType.get(), codes);
            for (size_t i = 0; nullptr != record && i < SIGNALS.size(); ++i)
            {
                if (SIGNALS[i] == signalValue && record->_handlers[i].get() != now.get())
                {
                    addCodeOf(record->_handlers[i].get(), partialType.get(), codes);
                }
            }
            PyErr_Clear();
        }
        raised = !codes.empty() && passedThrough(error.get(), codes);
        PyErr_Clear();
    }
    return raised;
}

} // namespace PyQarno
