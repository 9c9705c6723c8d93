#define QARNO_IMPORT_NUMPY_API
#include "Python/NumpyApi.hpp"

#include "Python/PyQarno.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include <signal.h>
#include <sys/stat.h>

#include "Algos/EvcInterface.hpp"
#include "Algos/MainStep.hpp"
#include "Algos/ProcessEnding.hpp"
#include "Algos/ProcessState.hpp"
#include "Algos/SignalHandlerGuard.hpp"
#include "Algos/Step.hpp"
#include "Algos/UserTerminateException.hpp"
#include "Cache/CacheBase.hpp"
#include "Eval/EvalPoint.hpp"
#include "Eval/EvaluatorControl.hpp"
#include "Math/ArrayOfDouble.hpp"
#include "Math/Grid.hpp"
#include "Math/Point.hpp"
#include "Output/OutputDirectToFile.hpp"
#include "Param/AllParameters.hpp"
#include "Param/DisplayParameters.hpp"
#include "Param/Parameters.hpp"
#include "Python/ProgramStops.hpp"
#include "Python/PyCallback.hpp"
#include "Python/SignalHandlersBeforeRun.hpp"
#include "Type/BBOutputType.hpp"
#include "Util/EvaluationGate.hpp"
#include "Util/Exception.hpp"
#include "Util/MemoryLimit.hpp"
#include "Util/RunClaim.hpp"
#include "Util/SignalRecord.hpp"
#include "Util/SignalStopException.hpp"
#include "Util/StandardOutput.hpp"
#include "Util/TextConstants.hpp"
#include "Util/Utils.hpp"
#include "Util/WriteFailures.hpp"

using QARNO_4_0_0::AllParameters;
using QARNO_4_0_0::ArrayOfDouble;
using QARNO_4_0_0::CacheBase;
using QARNO_4_0_0::Double;
using QARNO_4_0_0::EvalPoint;
using QARNO_4_0_0::EvalType;
using QARNO_4_0_0::EvcInterface;
using QARNO_4_0_0::Grid;
using QARNO_4_0_0::MainStep;
using QARNO_4_0_0::Point;
using QARNO_4_0_0::PyCallback;
using QARNO_4_0_0::Step;

namespace PyQarno
{

namespace
{

/// The granularity that every run uses: the starting point is placed on it.
/// Its text ("1e-7": the warning of a GRANULARITY option, the help) is made
/// from the same literal, so that what the module says is what it uses.
#define PYQARNO_GRANULARITY 1e-7
#define PYQARNO_TEXT_OF(literal) #literal
#define PYQARNO_TEXT(literal) PYQARNO_TEXT_OF(literal)
#define PYQARNO_GRANULARITY_TEXT PYQARNO_TEXT(PYQARNO_GRANULARITY)
constexpr double GRANULARITY = PYQARNO_GRANULARITY;
constexpr const char* GRANULARITY_TEXT = PYQARNO_GRANULARITY_TEXT;

/// A Python error is set: the call returns none with it.
struct PythonErrorSet
{
};

/// A text of the library as a Python str. The library's messages quote
/// what they refuse, the bytes of a damaged file among them (its first
/// line, a line of a hot-restart file), which need not be UTF-8: such
/// bytes are shown escaped ("\xff"), never a UnicodeDecodeError in the
/// place of the message.
PyRef pythonText(const std::string& text)
{
    return PyRef(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()),
                                      "backslashreplace"));
}

/// Sets the Python error `type` with a text of the library (`pythonText`).
void setError(PyObject* type, const std::string& text)
{
    const PyRef message = pythonText(text);
    if (message)
    {
        PyErr_SetObject(type, message.get());
    }
}

[[noreturn]] void raise(PyObject* type, const std::string& message)
{
    setError(type, message);
    throw PythonErrorSet();
}

/// Python's repr of a float: "1.0", "inf", "-0.5".
std::string reprOf(double value)
{
    char* text = PyOS_double_to_string(value, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
    if (nullptr == text)
    {
        throw PythonErrorSet();
    }
    std::string result(text);
    PyMem_Free(text);
    return result;
}

// ---------------------------------------------------------------------------
// One run at a time
// ---------------------------------------------------------------------------

/// Said when the call under way ends, to an exit of the interpreter that
/// waits for it.
std::mutex gRunEndMutex;
std::condition_variable gRunEnded;
/// Set when the interpreter exits while a run is under way in another
/// thread: the run stops at its next call of the objective, and no run
/// starts any more.
std::atomic<bool> gInterpreterExiting{false};

using QARNO_4_0_0::RunClaim;

/// The cache, the evaluation queue, the output queue and the interrupt
/// flags serve the whole process: a second run while one is under way (from
/// another thread, or from inside the objective) would corrupt them. A call
/// reserves the run of the process (`RunClaim::reserve`) for its whole
/// length, its reset of the process-wide states included, and its main step
/// claims it in the call's thread. The claim of the run says which process
/// and thread hold it: a process forked during a call is refused a run of
/// its own with its reason, and an exit of the interpreter waits for the
/// call of a daemon thread (`endRunAtExit`). The guard of a call rather
/// than a state that a call leaves: it is given back on every way out, and
/// the reset of the process-wide states does not touch it.
class RunReservation
{
public:
    RunReservation() : _answer(RunClaim::reserve()) {}
    ~RunReservation()
    {
        if (RunClaim::Answer::TAKEN != _answer ||
            RunClaim::Holder::CALLING_THREAD != RunClaim::holder())
        {
            // Not this call's, or the copy of the call in a process forked
            // during it: no exit waits for it here, and the lock and the
            // condition are copies, maybe taken by a thread that this
            // process does not have. The copy is never given back: the
            // process cannot run.
            return;
        }
        {
            std::lock_guard<std::mutex> lock(gRunEndMutex);
            RunClaim::endReservation();
        }
        gRunEnded.notify_all();
    }
    RunReservation(const RunReservation&) = delete;
    RunReservation& operator=(const RunReservation&) = delete;

    RunClaim::Answer answer() const { return _answer; }

private:
    RunClaim::Answer _answer;
};

// ---------------------------------------------------------------------------
// The interpreter's exit during a run
// ---------------------------------------------------------------------------

/// Called by the interpreter's exit, before it stops its threads: a run
/// under way in another thread (a daemon thread; the others were waited
/// for) is ended at its next call of the objective, where `PyCallback`
/// raises SystemExit, and waited for, so that the thread is out of the
/// library, its files written and given up, before the interpreter stops
/// the thread wherever it is. A call of the objective under way is waited
/// for a while, and a signal that ends the process ends the wait at once
/// (`ProcessEnding::endRunAtExit`): the run is then ended from outside, and
/// its thread stays in the objective.
PyObject* endRunAtExit(PyObject* /*self*/, PyObject* /*args*/)
{
    if (RunClaim::Holder::ANOTHER_THREAD != RunClaim::holder())
    {
        Py_RETURN_NONE;
    }
    gInterpreterExiting.store(true);
    {
        GilRelease withoutLock;
        QARNO_4_0_0::ProcessEnding::endRunAtExit(
            [](std::chrono::milliseconds wait)
            {
                std::unique_lock<std::mutex> lock(gRunEndMutex);
                return gRunEnded.wait_for(
                    lock, wait, [] { return RunClaim::Holder::NONE == RunClaim::holder(); });
            });
    }
    Py_RETURN_NONE;
}

PyMethodDef gEndRunAtExitDef = {"_end_run_at_exit", endRunAtExit, METH_NOARGS, nullptr};

/// `endRunAtExit` registered with the interpreter's exit, and the fork
/// handlers of the library installed, once per process.
int watchExitAndForks()
{
    static bool watched = false;
    if (watched)
    {
        return 0;
    }
    const PyRef atexit(PyImport_ImportModule("atexit"));
    const PyRef function(atexit ? PyCFunction_New(&gEndRunAtExitDef, nullptr) : nullptr);
    const PyRef registered(
        function ? PyObject_CallMethod(atexit.get(), "register", "O", function.get()) : nullptr);
    if (!registered)
    {
        return -1;
    }
    QARNO_4_0_0::ProcessEnding::watchForks();
    watched = true;
    return 0;
}

/// The evaluation queue of the process outlives the call: it must not keep
/// the objective (and the Python objects it holds) after the run, however
/// the run ended (the queue and the cache themselves go at the end of the
/// call, `releaseRunState`).
class EvaluatorDetachGuard
{
public:
    EvaluatorDetachGuard() = default;
    ~EvaluatorDetachGuard()
    {
        try
        {
            const auto& evc = EvcInterface::getEvaluatorControl();
            if (nullptr != evc)
            {
                evc->setEvaluator(nullptr);
            }
        }
        catch (...)
        {
            // A queue without main thread holds no evaluator for it.
        }
    }
    EvaluatorDetachGuard(const EvaluatorDetachGuard&) = delete;
    EvaluatorDetachGuard& operator=(const EvaluatorDetachGuard&) = delete;
};

// ---------------------------------------------------------------------------
// Arguments
// ---------------------------------------------------------------------------

/// The format of a buffer of native doubles: "d" with an optional native
/// byte-order mark. Any other format (a field named d, swapped bytes) is
/// not read as doubles.
bool isNativeDoubleFormat(const char* format)
{
    if (nullptr == format)
    {
        return false;
    }
    if (0 == std::strcmp(format, "d") || 0 == std::strcmp(format, "@d") ||
        0 == std::strcmp(format, "=d"))
    {
        return true;
    }
#if PY_LITTLE_ENDIAN
    return 0 == std::strcmp(format, "<d");
#else
    return 0 == std::strcmp(format, ">d") || 0 == std::strcmp(format, "!d");
#endif
}

/// What a refused x0 or bound was, for its message: its type, its element
/// type, and why an array of doubles was not read ("numpy.ndarray of dtype
/// float32", "numpy.ndarray of dtype float64 that is not contiguous").
std::string describeRefused(PyObject* object)
{
    // The failed reads may have left an error set.
    PyErr_Clear();
    std::string text = Py_TYPE(object)->tp_name;
    const PyRef dtype(PyObject_GetAttrString(object, "dtype"));
    const PyRef dtypeText(dtype ? PyObject_Str(dtype.get()) : nullptr);
    const char* dtypeName = dtypeText ? PyUnicode_AsUTF8(dtypeText.get()) : nullptr;
    PyErr_Clear();
    if (!PyObject_CheckBuffer(object))
    {
        return text;
    }
    Py_buffer view{};
    if (0 != PyObject_GetBuffer(object, &view, PyBUF_RECORDS_RO))
    {
        PyErr_Clear();
        return text;
    }
    if (nullptr != dtypeName)
    {
        text += std::string(" of dtype ") + dtypeName;
    }
    else if (nullptr != view.format)
    {
        text += std::string(" of format '") + view.format + "'";
    }
    const bool doubles = isNativeDoubleFormat(view.format) &&
                         view.itemsize == static_cast<Py_ssize_t>(sizeof(double));
    if (nullptr != view.format && !doubles && 'd' == view.format[std::strlen(view.format) - 1])
    {
        text += " (doubles in the other byte order)";
    }
    else if (doubles && 0 == PyBuffer_IsContiguous(&view, 'C'))
    {
        text += " that is not contiguous (a strided view such as a[::2])";
    }
    else if (doubles && 0 == view.len)
    {
        text += " that is empty";
    }
    PyBuffer_Release(&view);
    return text;
}

/// The TypeError of an x0 or a bound that is no array of doubles: what is
/// expected, and what was given.
[[noreturn]] void refuseArray(const char* head, const char* what, PyObject* object)
{
    raise(PyExc_TypeError, std::string(head) + ": " + what +
                               " must be a one-dimensional, contiguous buffer of native float64 "
                               "values, not empty (a NumPy array of dtype float64, "
                               "array.array('d')); got " +
                               describeRefused(object));
}

/// The values of a convertible object, copied while the object is held. An
/// array of doubles of another dimension than one is refused with
/// ValueError naming `what`.
bool readDoubles(PyObject* object, const char* what, std::vector<double>& values)
{
    int ndim = -1;
    const Py_ssize_t count = getDoubleBuffer(object, values, &ndim);
    if (ndim >= 0)
    {
        PyErr_Clear();
        raise(PyExc_ValueError, std::string(what) + " must be a one-dimensional array, got " +
                                    std::to_string(ndim) + " dimensions");
    }
    return count > 0;
}

/// A bound array, None or of x0's length; -inf below and +inf above mean
/// no bound, NaN and the other infinities are refused.
bool readBounds(PyObject* object, size_t n, bool lower, std::vector<double>& values)
{
    if (Py_None == object)
    {
        return false;
    }
    const char* which = lower ? "lower" : "upper";
    if (!readDoubles(object, lower ? "the lower bounds" : "the upper bounds", values))
    {
        refuseArray("unable to convert bounds array", lower ? "lb" : "ub", object);
    }
    if (values.size() != n)
    {
        PyErr_Format(PyExc_ValueError, "length of initial (%zd) and %s bounds (%zd) do not match",
                     static_cast<Py_ssize_t>(n), which, static_cast<Py_ssize_t>(values.size()));
        throw PythonErrorSet();
    }
    for (size_t i = 0; i < n; ++i)
    {
        if (std::isnan(values[i]))
        {
            raise(PyExc_ValueError,
                  "element " + std::to_string(i) + " of the " + which + " bounds is NaN");
        }
        if (std::isinf(values[i]) && (values[i] > 0) == lower)
        {
            raise(PyExc_ValueError, "element " + std::to_string(i) + " of the " + which +
                                        " bounds is " + (lower ? "+inf" : "-inf"));
        }
    }
    return true;
}

/// Infinite bounds are no bounds.
ArrayOfDouble boundsArray(const std::vector<double>& values)
{
    ArrayOfDouble bounds(values.size());
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (std::isfinite(values[i]))
        {
            bounds[i] = values[i];
        }
    }
    return bounds;
}

/// The point of the granularity's grid nearest to x; for an x within the
/// bounds, the nearest one within the bounds. An x that no grid point can
/// replace is kept as it is, for the parameter checks to report.
double onGranularity(double x, double lb, double ub)
{
    if (!std::isfinite(x / GRANULARITY))
    {
        return x;
    }
    // The grid's own doubles: the starting point is the same point as the
    // one the run would make for these coordinates.
    const Grid grid{Double(GRANULARITY)};
    double r = grid.nearest(x);
    if (x < lb || x > ub)
    {
        return r;
    }
    if (r < lb)
    {
        r = grid.ceil(lb);
    }
    else if (r > ub)
    {
        r = grid.floor(ub);
    }
    return (r >= lb && r <= ub && std::isfinite(r)) ? r : x;
}

/// The text of an option value; TypeError `message` when it is no str,
/// ValueError when it holds a NUL character: the library reads its texts as
/// C strings, and a file name would end at the NUL.
std::string optionText(PyObject* value, const std::string& name, const std::string& message)
{
    if (!PyUnicode_Check(value))
    {
        raise(PyExc_TypeError, message);
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(value, &size);
    if (nullptr == text)
    {
        throw PythonErrorSet();
    }
    std::string result(text, static_cast<size_t>(size));
    if (std::string::npos != result.find('\0'))
    {
        raise(PyExc_ValueError, "embedded null character in the value of '" + name + "'");
    }
    return result;
}

/// The integer of an option value: every object that operator.index takes
/// (int, bool, NumPy's integer scalars), as an int.
PyRef optionIndex(PyObject* value)
{
    PyRef index(PyNumber_Index(value));
    if (!index)
    {
        throw PythonErrorSet();
    }
    return index;
}

size_t optionSize(PyObject* value)
{
    const PyRef index = optionIndex(value);
    const size_t count = PyLong_AsSize_t(index.get());
    if (static_cast<size_t>(-1) == count && nullptr != PyErr_Occurred())
    {
        throw PythonErrorSet();
    }
    return count;
}

int optionInt(PyObject* value)
{
    const PyRef index = optionIndex(value);
    const long number = PyLong_AsLong(index.get());
    if (-1 == number && nullptr != PyErr_Occurred())
    {
        throw PythonErrorSet();
    }
    // A seed that an int cannot hold is refused, as the interpreter refuses
    // it for any C int, rather than cut to another seed.
    if (number > std::numeric_limits<int>::max())
    {
        raise(PyExc_OverflowError, "signed integer is greater than maximum");
    }
    if (number < std::numeric_limits<int>::min())
    {
        raise(PyExc_OverflowError, "signed integer is less than minimum");
    }
    return static_cast<int>(number);
}

/// How the text of an integer option reads.
enum class IntegerText
{
    READ,
    OUT_OF_RANGE,
    NOT_AN_INTEGER,
};

/// The integer that `text` gives in decimal digits, blanks around it as a
/// parameter line has them, a sign before them ("7", " 42 ", "+12", and
/// "-3" where T has negative values). Any other text ("DIFF", "7.5", "7e1",
/// "-1" for a count) is no integer: read as a parameter line, it would be
/// reported as an unknown parameter or read otherwise, and the run would go
/// on without it.
template <typename T> IntegerText integerOfText(const std::string& text, T& value)
{
    const size_t first = text.find_first_not_of(" \t");
    if (std::string::npos == first)
    {
        return IntegerText::NOT_AN_INTEGER;
    }
    const size_t last = text.find_last_not_of(" \t");
    const char* begin = text.data() + first;
    const char* const end = text.data() + last + 1;
    // from_chars takes a minus sign but no plus: one plus, then digits.
    if ('+' == *begin)
    {
        ++begin;
        if (begin == end || '-' == *begin)
        {
            return IntegerText::NOT_AN_INTEGER;
        }
    }
    T read{};
    const auto [ptr, ec] = std::from_chars(begin, end, read);
    if (ptr != end)
    {
        return IntegerText::NOT_AN_INTEGER;
    }
    if (std::errc::result_out_of_range == ec)
    {
        return IntegerText::OUT_OF_RANGE;
    }
    if (std::errc() != ec)
    {
        return IntegerText::NOT_AN_INTEGER;
    }
    value = read;
    return IntegerText::READ;
}

/// The seed of a SEED given as text (`integerOfText`). A negative one is
/// left for the run's check to refuse, as the integer is.
int seedOfText(const std::string& text)
{
    int seed = 0;
    switch (integerOfText(text, seed))
    {
    case IntegerText::READ:
        return seed;
    case IntegerText::OUT_OF_RANGE:
        raise(PyExc_OverflowError, "SEED '" + text + "' is out of the range of a seed (0 to " +
                                       std::to_string(std::numeric_limits<int>::max()) + ")");
    case IntegerText::NOT_AN_INTEGER:
        break;
    }
    raise(PyExc_ValueError, "SEED must be an integer from 0 to " +
                                std::to_string(std::numeric_limits<int>::max()) +
                                " or its decimal text (\"7\"), got '" + text + "'");
}

/// The count of a budget (MAX_BB_EVAL, MAX_EVAL): an integer that
/// operator.index takes, or its decimal text (`integerOfText`). Another
/// text is refused naming the option and the text, a TypeError as
/// operator.index refuses a str, so that callers catching that keep doing
/// so.
size_t budgetOf(PyObject* value, const std::string& name, const std::string& keyword)
{
    if (!PyUnicode_Check(value))
    {
        return optionSize(value);
    }
    const std::string text = optionText(value, name, "");
    size_t budget = 0;
    if (IntegerText::READ != integerOfText(text, budget))
    {
        raise(PyExc_TypeError, keyword + " must be an integer from 0 to " +
                                   std::to_string(std::numeric_limits<size_t>::max()) +
                                   " or its decimal text (\"50\"), got '" + text + "'");
    }
    return budget;
}

/// TypeError for an option that one of the positional arguments gives: as
/// an option it would silently replace the argument.
void refusePositionalOption(const std::string& name)
{
    static const struct
    {
        const char* keyword;
        const char* given;
    } positional[] = {
        {"X0", "the positional argument x0 gives the starting point"},
        {"LOWER_BOUND", "the positional argument lb gives the lower bounds"},
        {"UPPER_BOUND", "the positional argument ub gives the upper bounds"},
        {"DIMENSION", "the positional argument x0 gives the dimension (its length)"},
    };
    // The library reads keywords in any case.
    const std::string keyword = QARNO_4_0_0::upperCopy(name);
    for (const auto& p : positional)
    {
        if (keyword == p.keyword)
        {
            raise(PyExc_TypeError, "option '" + name + "' is not allowed: " + p.given);
        }
    }
}

/// Whether the options hold `keyword` in any case, as the library reads
/// keywords.
bool hasOption(PyObject* kwargs, const std::string& keyword)
{
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t pos = 0;
    while (PyDict_Next(kwargs, &pos, &key, &value))
    {
        const char* text = PyUnicode_Check(key) ? PyUnicode_AsUTF8(key) : nullptr;
        if (nullptr == text)
        {
            PyErr_Clear();
        }
        else if (keyword == QARNO_4_0_0::upperCopy(text))
        {
            return true;
        }
    }
    return false;
}

/// Whether the option only shapes what the run shows on the screen: the run
/// without it evaluates the same points, returns the same result and writes
/// the same files.
bool showsOnly(const std::string& keyword)
{
    static const char* const screen[] = {
        "DISPLAY_DEGREE", "DISPLAY_STATS",          "DISPLAY_HEADER", "OBJ_WIDTH",
        "SOL_FORMAT",     "MAX_DISPLAY_STEP_LEVEL", "MODEL_DISPLAY",
    };
    for (const char* shown : screen)
    {
        if (keyword == shown)
        {
            return true;
        }
    }
    return false;
}

/// The options given as keywords, in the dictionary's order, then the
/// module's defaults for what was not given.
void readOptions(PyObject* kwargs, AllParameters& params, size_t n)
{
    bool hasBBOutputType = false;
    bool hasDisplayDegree = false;
    bool hasDisplayAllEval = false;

    if (nullptr != kwargs)
    {
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        Py_ssize_t pos = 0;
        while (PyDict_Next(kwargs, &pos, &key, &value))
        {
            Py_ssize_t keySize = 0;
            const char* keyText = PyUnicode_AsUTF8AndSize(key, &keySize);
            if (nullptr == keyText)
            {
                throw PythonErrorSet();
            }
            const std::string name(keyText, static_cast<size_t>(keySize));
            if (std::string::npos != name.find('\0'))
            {
                raise(PyExc_ValueError, "embedded null character in an option name");
            }
            refusePositionalOption(name);
            // The library reads keywords in any case: a name is taken as
            // its upper-case name, for its value type and its errors too
            // (the messages name it as given).
            const std::string keyword = QARNO_4_0_0::upperCopy(name);
            // A budget takes an integer, or its decimal text (as a lower-case
            // name always took it).
            const bool budget = "MAX_BB_EVAL" == keyword || "MAX_EVAL" == keyword;
            const size_t budgetGiven = budget ? budgetOf(value, name, keyword) : 0;
            if ("MAX_BB_EVAL" == keyword)
            {
                const size_t maxBbEval = budgetGiven;
                params.setAttributeValue<size_t>("MAX_BB_EVAL", maxBbEval);
                // A MAX_EVAL given, in any case and whatever comes first,
                // is the user's choice, which this would replace.
                if (!hasOption(kwargs, "MAX_EVAL"))
                {
                    // Beyond what a count holds, no limit: a wrapped product
                    // would be a small limit.
                    constexpr size_t noLimit = std::numeric_limits<size_t>::max();
                    params.setAttributeValue<size_t>(
                        "MAX_EVAL", (maxBbEval > noLimit / 100) ? noLimit : 100 * maxBbEval);
                }
            }
            else if ("MAX_EVAL" == keyword)
            {
                params.setAttributeValue<size_t>("MAX_EVAL", budgetGiven);
            }
            else if ("BB_OUTPUT_TYPE" == keyword)
            {
                const std::string text =
                    optionText(value, name, "BB_OUTPUT_TYPE value field should be string");
                params.set_BB_OUTPUT_TYPE(QARNO_4_0_0::stringToBBOutputTypeList(text));
                hasBBOutputType = true;
            }
            else if ("SEED" == keyword)
            {
                params.set_SEED(PyUnicode_Check(value) ? seedOfText(optionText(value, name, ""))
                                                       : optionInt(value));
            }
            else
            {
                const std::string text =
                    optionText(value, name, "string expected for value of '" + name + "'");
                // What minimize uses instead, whatever the option says: the
                // user learns that the answer lies on another grid than
                // the one asked for, or that no program was run.
                const std::string instead = ("GRANULARITY" == keyword)
                                                ? std::string("minimize uses GRANULARITY ") +
                                                      GRANULARITY_TEXT + " on every variable"
                                            : ("BB_EXE" == keyword) ? "minimize evaluates fun"
                                                                    : "";
                if (!instead.empty())
                {
                    QARNO_4_0_0::StandardError()
                        << "Warning: the value of " << keyword << ", \"" << text
                        << "\", is not used: " << instead << std::endl;
                    continue;
                }
                // A value that cannot be read is refused, naming the option:
                // without it the run would go on without a bound, a budget,
                // a limit or a file it was given. An option of the screen
                // alone is said and left out instead: the module's default
                // then holds, as without the option, and the run is the same.
                try
                {
                    if (!params.readParamLine(name + " " + text))
                    {
                        continue;
                    }
                }
                catch (const QARNO_4_0_0::UnreadableParameterValue& e)
                {
                    if (!showsOnly(keyword))
                    {
                        raise(PyExc_ValueError, e.getMessage());
                    }
                    QARNO_4_0_0::StandardError()
                        << "Warning: the value of " << e.getKeyword() << ", \"" << e.getValue()
                        << "\", cannot be read and is ignored: " << e.getReason() << std::endl;
                    continue;
                }
                // A default must not replace what "display_degree" or
                // "bb_output_type" set.
                hasBBOutputType = hasBBOutputType || "BB_OUTPUT_TYPE" == keyword;
                hasDisplayDegree = hasDisplayDegree || "DISPLAY_DEGREE" == keyword;
                hasDisplayAllEval = hasDisplayAllEval || "DISPLAY_ALL_EVAL" == keyword;
            }
        }
    }

    if (!hasBBOutputType)
    {
        params.set_BB_OUTPUT_TYPE(QARNO_4_0_0::stringToBBOutputTypeList("OBJ"));
    }
    if (!hasDisplayDegree)
    {
        params.set_DISPLAY_DEGREE(0);
    }
    if (!hasDisplayAllEval)
    {
        params.set_DISPLAY_ALL_EVAL(false);
    }
    // Whatever the options said.
    params.set_GRANULARITY(ArrayOfDouble(n, Double(GRANULARITY)));
}

/// The run's parameters from the arguments and options.
std::shared_ptr<AllParameters> makeParameters(PyObject* args, PyObject* kwargs)
{
    auto params = std::make_shared<AllParameters>();

    PyObject* fun = PyTuple_GET_ITEM(args, 0);
    if (!PyCallable_Check(fun))
    {
        raise(PyExc_TypeError, "objective function is not callable");
    }

    std::vector<double> x0;
    if (!readDoubles(PyTuple_GET_ITEM(args, 1), "x0", x0))
    {
        refuseArray("unable to convert parameter array", "x0", PyTuple_GET_ITEM(args, 1));
    }
    const size_t n = x0.size();
    for (size_t i = 0; i < n; ++i)
    {
        if (std::isnan(x0[i]))
        {
            raise(PyExc_ValueError, "element " + std::to_string(i) + " of x0 is NaN");
        }
        if (std::isinf(x0[i]))
        {
            raise(PyExc_ValueError, "element " + std::to_string(i) + " of x0 is infinite");
        }
    }

    std::vector<double> lb;
    std::vector<double> ub;
    const bool hasLb = readBounds(PyTuple_GET_ITEM(args, 2), n, true, lb);
    const bool hasUb = readBounds(PyTuple_GET_ITEM(args, 3), n, false, ub);
    if (hasLb && hasUb)
    {
        for (size_t i = 0; i < n; ++i)
        {
            if (ub[i] <= lb[i])
            {
                raise(PyExc_ValueError, "for element " + std::to_string(i) + ", upper bound (" +
                                            reprOf(ub[i]) +
                                            (ub[i] == lb[i] ? ") is equal to lower bound ("
                                                            : ") is smaller than lower bound (") +
                                            reprOf(lb[i]) + ")");
            }
        }
    }

    // The dimension first: options that are arrays given as text ("X0",
    // "FIXED_VARIABLE", "INITIAL_FRAME_SIZE", ...) are read with it.
    params->set_DIMENSION(n);

    Point start(n);
    const double inf = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < n; ++i)
    {
        start[i] = onGranularity(x0[i], hasLb ? lb[i] : -inf, hasUb ? ub[i] : inf);
    }
    params->set_X0(start);
    if (hasLb)
    {
        params->set_LOWER_BOUND(boundsArray(lb));
    }
    if (hasUb)
    {
        params->set_UPPER_BOUND(boundsArray(ub));
    }

    readOptions(kwargs, *params, n);
    params->checkAndComply();
    return params;
}

/// (f, x) of the best feasible point of the cache, the one the solution file
/// and the final display report (`CacheBase::findReportedPoint`); none, with the error
/// set, when there is none: "no feasible point" when points were evaluated,
/// "QARNO run failed" when none could be, each saying more
/// (`MainStep::noSolutionMessage`).
PyRef bestFeasibleResult(const MainStep& mainStep)
{
    EvalPoint point;
    if (!CacheBase::getInstance()->findReportedPoint(point, true, Double(0.0), Point()))
    {
        setError(PyExc_RuntimeError, mainStep.noSolutionMessage());
        return PyRef();
    }

    // The library holds an infinite objective as the largest double: the
    // caller gets back the infinity the objective returned.
    double fValue = point.getF(EvalType::BB).todouble();
    if (std::fabs(fValue) == std::numeric_limits<double>::max())
    {
        fValue = std::copysign(std::numeric_limits<double>::infinity(), fValue);
    }
    PyRef f(PyFloat_FromDouble(fValue));
    if (!f)
    {
        return PyRef();
    }
    npy_intp n = static_cast<npy_intp>(point.size());
    PyRef x(PyArray_SimpleNew(1, &n, NPY_DOUBLE));
    if (!x)
    {
        return PyRef();
    }
    auto* data = static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(x.get())));
    for (npy_intp i = 0; i < n; ++i)
    {
        // 0 for -0, as the objective saw it.
        const double v = point[static_cast<size_t>(i)].todouble();
        data[i] = (0.0 == v) ? 0.0 : v;
    }
    return PyRef(PyTuple_Pack(2, f.get(), x.get()));
}

/// Throws and catches one exception on the calling thread.
///
/// The C++ runtime keeps each thread's exception state (the list of caught
/// exceptions) in thread-local storage of its library. The interpreter
/// loads that library with this module, at run time, so the block is not
/// made with the thread: it is allocated on the heap at the thread's first
/// throw. Were that first throw the std::bad_alloc of a run that has used
/// up its memory, the allocation would fail too, and the dynamic loader
/// can only end the process ("cannot allocate memory for thread-local
/// data: ABORT", status 127) instead of the MemoryError the caller is
/// owed. One throw while memory is plentiful (at import for the importing
/// thread, at each call for a thread that calls later) makes the block
/// once for good; the exception object itself of a later std::bad_alloc
/// comes from the runtime's emergency pool when the heap is exhausted.
void primeExceptionState() noexcept
{
    try
    {
        throw std::bad_alloc();
    }
    catch (const std::bad_alloc&)
    {
        // Nothing to do: the state exists now.
    }
}

/// Whether the calling thread is Python's main thread, which runs Python's
/// signal handlers; also where that is unknown.
bool inPythonsMainThread()
{
    const PyRef threading(PyImport_ImportModule("threading"));
    const PyRef main(threading ? PyObject_CallMethod(threading.get(), "main_thread", nullptr)
                               : nullptr);
    const PyRef ident(main ? PyObject_GetAttrString(main.get(), "ident") : nullptr);
    const unsigned long mainIdent = ident ? PyLong_AsUnsignedLong(ident.get()) : 0;
    if (nullptr != PyErr_Occurred())
    {
        PyErr_Clear();
        return true;
    }
    return mainIdent == PyThread_get_thread_ident();
}

/// The Ctrl-Cs that the run took itself (the first one during a call of
/// fun, which it only records, every one between calls) go on to the
/// program's own handler of SIGINT once the run is over (its files given
/// up, the program's dispositions back), each once, in the order they came,
/// as Python runs a handler: with the signal's number and the frame of
/// minimize's caller. One that the hot-restart dialog answered does not.
/// True when the handler raised: its error is set, in the place of one that
/// was, and the Ctrl-Cs after that one go no further. Only where that
/// handler is the program's own (`SignalHandlersBeforeRun::
/// programHandlesInterrupts`), and in Python's main thread: with the run in
/// another thread, Python's handler got every Ctrl-C already, as it came.
bool interruptsToProgramsHandler()
{
    int owed = QARNO_4_0_0::SignalHandlerGuard::interruptsLeftToProgram();
    if (0 == owed || !inPythonsMainThread() || !SignalHandlersBeforeRun::programHandlesInterrupts())
    {
        return false;
    }
    // A Ctrl-C that came once the run's handler was gone, which Python's
    // handler took and has not run yet: after those of the run, not merged
    // with the first of them (Python runs a handler once however many
    // signals it took meanwhile).
    if (0 != PyOS_InterruptOccurred())
    {
        ++owed;
    }
    PyErrorHolder before;
    before.fetch();
    for (int i = 0; i < owed; ++i)
    {
        PyErr_SetInterrupt();
        if (0 != PyErr_CheckSignals())
        {
            return true;
        }
    }
    before.restore();
    return false;
}

/// The Python exception for the C++ exception being handled. `ofTheRun`:
/// it ended the run of this call, whose signals it answers (those recorded
/// before the reset of the call are an earlier call's).
void raiseForCurrentException(const PyCallback* callback, bool ofTheRun)
{
    try
    {
        throw;
    }
    catch (const PythonErrorSet&)
    {
        return;
    }
    catch (...)
    {
        // Handled below.
    }

    // What ended the run from inside the objective is raised again as it was.
    if (nullptr != callback && callback->restorePendingError())
    {
        return;
    }
    // A SIGTERM or SIGHUP that ended the run (in the reading of its files
    // too) was raised again as the run gave back the program's handlers:
    // that handler decides first, as after a run that such a signal
    // stopped between two calls. When it raises nothing, the run's error
    // stands.
    const int termination = ofTheRun ? QARNO_4_0_0::SignalRecord::getTermination() : 0;
    if (0 != termination && 0 != PyErr_CheckSignals())
    {
        return;
    }
    // A Ctrl-C ends the call with KeyboardInterrupt at any moment of the
    // run, the reading of its files included, whatever it stopped there.
    // The program's own handler of SIGINT gets it instead, as that of a
    // SIGTERM gets its signal: when it raises nothing, the run's error
    // stands.
    const bool ctrlC =
        ofTheRun && (QARNO_4_0_0::SignalRecord::interruptPending() || Step::_userInterrupt ||
                     (Step::_userTerminate && 0 == termination));
    if (ctrlC && SignalHandlersBeforeRun::programHandlesInterrupts())
    {
        if (interruptsToProgramsHandler())
        {
            return;
        }
    }
    else if (ctrlC)
    {
        try
        {
            throw;
        }
        catch (const QARNO_4_0_0::SignalStopException& e)
        {
            // What it stopped, and where.
            setError(PyExc_KeyboardInterrupt, e.getMessage());
        }
        catch (...)
        {
            // Whatever else it ended the run with: the Ctrl-C says why.
        }
        if (nullptr == PyErr_Occurred())
        {
            PyErr_SetNone(PyExc_KeyboardInterrupt);
        }
        return;
    }
    try
    {
        throw;
    }
    catch (const QARNO_4_0_0::MemoryLimitException& e)
    {
        setError(PyExc_MemoryError, e.what());
    }
    catch (const QARNO_4_0_0::Exception& e)
    {
        setError(PyExc_RuntimeError, e.what());
    }
    catch (const std::bad_alloc& e)
    {
        // Python's own MemoryError takes its place when even the text
        // cannot be made.
        PyErr_Format(PyExc_MemoryError, "QARNO ran out of memory during the run (%s)", e.what());
    }
    catch (const std::exception& e)
    {
        // Its bytes that are no UTF-8 are replaced, not escaped: the text
        // is made without a C++ allocation, which could throw here.
        PyErr_Format(PyExc_RuntimeError, "[C++] %s", e.what());
    }
    catch (...)
    {
        PyErr_SetString(PyExc_RuntimeError, "Unknown C++ exception");
    }
}

// ---------------------------------------------------------------------------
// Files of the calls
// ---------------------------------------------------------------------------

/// The history files of the earlier calls whose runs opened one. Every
/// call starts from a fresh writer, which forgets them: a call on one of
/// them (by its name or through a link) would truncate that run's history,
/// and is refused, unless it goes on from a hot-restart file and adds to it
/// (`MainStep::setEarlierHistoryFiles`).
std::vector<std::string> gEarlierHistoryFiles;

void rememberHistoryFile()
{
    using QARNO_4_0_0::OutputDirectToFile;
    if (OutputDirectToFile::hasInstance() && OutputDirectToFile::hasBeenInitialized())
    {
        const std::string& historyFile = OutputDirectToFile::getInstance()->getHistoryFile();
        if (!historyFile.empty() &&
            std::find(gEarlierHistoryFiles.begin(), gEarlierHistoryFiles.end(), historyFile) ==
                gEarlierHistoryFiles.end())
        {
            gEarlierHistoryFiles.push_back(historyFile);
        }
    }
}

/// A RuntimeWarning for every file the run could not write, and for a lost
/// display. False when a warning was turned into an exception, then set.
bool warnWriteFailures(bool displayLost)
{
    for (const auto& fileName : QARNO_4_0_0::WriteFailures::files())
    {
        const PyRef message = pythonText("QARNO could not write the file " + fileName);
        const char* const text = message ? PyUnicode_AsUTF8(message.get()) : nullptr;
        if (nullptr == text || PyErr_WarnEx(PyExc_RuntimeWarning, text, 1) < 0)
        {
            return false;
        }
    }
    // The library writes to the C++ standard output, file descriptor 1, not
    // to sys.stdout: nothing else would tell.
    return !displayLost ||
           PyErr_WarnEx(PyExc_RuntimeWarning,
                        "QARNO could not write its display to standard output (file "
                        "descriptor 1): the display is incomplete",
                        1) >= 0;
}

/// The run of one call, once the guard is taken.
PyObject* minimizeRun(PyObject* args, PyObject* kwargs)
{
    // Nothing of an earlier call (options, interrupts, rules, cache,
    // evaluation queue, random generator) reaches this one.
    QARNO_4_0_0::resetProcessState();
    // A write to standard output that failed before this call is not its
    // failure.
    QARNO_4_0_0::WriteFailures::forgetStandardOutputLoss();
    // Nor does this call leave its queue and cache to the next one, or to
    // the process's exit, however it ends.
    struct RunStateRelease
    {
        RunStateRelease() = default;
        RunStateRelease(const RunStateRelease&) = delete;
        RunStateRelease& operator=(const RunStateRelease&) = delete;
        ~RunStateRelease() { QARNO_4_0_0::releaseRunState(); }
    } releaseAtTheEnd;

    std::shared_ptr<PyCallback> callback;
    PyRef result;
    bool interruptOwed = false;
    try
    {
        const auto params = makeParameters(args, kwargs);

        MainStep mainStep(params);
        mainStep.setEarlierHistoryFiles(gEarlierHistoryFiles);
        callback =
            std::make_shared<PyCallback>(params->get_eval_params(), PyTuple_GET_ITEM(args, 0));
        mainStep.setEvaluator(callback);
        const SignalHandlersBeforeRun handlersBeforeRun;
        const bool inMainThread = inPythonsMainThread();
        ProgramStops programStops(inMainThread);
        if (!programStops.start())
        {
            throw PythonErrorSet();
        }
        // A Ctrl-C is the main thread's: with the run in another thread,
        // Python's handler gets every one, as without the library, and
        // raises KeyboardInterrupt there (in join(), say); the run stops
        // after the call under way all the same.
        QARNO_4_0_0::SignalHandlerGuard::setInterruptsToProgram(!inMainThread);
        // Those that the run takes itself go on to the program's own
        // handler from here, after the run (`interruptsToProgramsHandler`):
        // raised again at its end, Python's handler would run it once for
        // them all.
        QARNO_4_0_0::SignalHandlerGuard::leaveInterruptsToProgram(true);

        // A second Ctrl-C ends the run with this exception, which the
        // program's own handler of SIGINT, where there is one, answers
        // instead (below); with a SIGTERM or SIGHUP too, whose handler
        // decides first, once the run's handlers are gone, it goes on.
        std::exception_ptr secondCtrlC;
        {
            GilRelease withoutLock;
            EvaluatorDetachGuard detach;
            try
            {
                mainStep.start();
                mainStep.run();
                mainStep.end();
                // An interrupt received after the last test of the loops
                // still interrupts the call.
                Step::handlePendingInterrupts();
            }
            catch (const QARNO_4_0_0::UserTerminateException&)
            {
                secondCtrlC = std::current_exception();
            }
        }
        const bool toProgramsHandler = (Step::_userInterrupt || Step::_userTerminate) &&
                                       SignalHandlersBeforeRun::programHandlesInterrupts();
        if (secondCtrlC && (!toProgramsHandler || 0 != QARNO_4_0_0::SignalRecord::getTermination()))
        {
            std::rethrow_exception(secondCtrlC);
        }

        if (callback->restorePendingError())
        {
            // What fun raised to stop the program stopped the run: it goes
            // on to the caller as it was raised.
        }
        else if (0 != QARNO_4_0_0::SignalRecord::getTermination())
        {
            // The run ended on SIGTERM or SIGHUP, which the end of the run
            // raised again: the program's own handler decides now, then
            // that of SIGINT gets the Ctrl-Cs that the run took. When they
            // raise nothing, the best point found so far is the result.
            if (0 == PyErr_CheckSignals())
            {
                result = bestFeasibleResult(mainStep);
                interruptOwed = true;
            }
        }
        else if (toProgramsHandler)
        {
            // A Ctrl-C stopped the run, and the program's handler decides
            // once the run is over, for each Ctrl-C the run took: when it
            // raises nothing, the best point found so far is the result.
            result = bestFeasibleResult(mainStep);
            interruptOwed = true;
        }
        else if (Step::_userInterrupt || Step::_userTerminate)
        {
            PyErr_SetNone(PyExc_KeyboardInterrupt);
        }
        else
        {
            result = bestFeasibleResult(mainStep);
        }
        if (!programStops.end())
        {
            // A handler of the program raised as the run ended.
            result.reset();
        }
    }
    catch (...)
    {
        result.reset();
        raiseForCurrentException(callback.get(), true);
    }
    if (interruptOwed && interruptsToProgramsHandler())
    {
        result.reset();
    }
    rememberHistoryFile();
    // However the call ends, the next one writes its display again.
    const bool displayLost = QARNO_4_0_0::WriteFailures::standardOutputLost();
    QARNO_4_0_0::WriteFailures::forgetStandardOutputLoss();
    // Also with the result: the files are incomplete, the result stands.
    if (nullptr == PyErr_Occurred())
    {
        if (!warnWriteFailures(displayLost))
        {
            result.reset();
        }
    }
    else if (PyErr_ExceptionMatches(PyExc_Exception))
    {
        // A run that failed (memory that ran out) says the files it could
        // not write too, before its error; a warning turned into an error
        // gives way to the run's own.
        PyErrorHolder runError;
        runError.fetch();
        if (!warnWriteFailures(displayLost))
        {
            PyErr_Clear();
        }
        runError.restore();
    }

    if (!result && nullptr == PyErr_Occurred())
    {
        PyErr_SetString(PyExc_RuntimeError, "QARNO run failed");
    }
    return result.release();
}

// ---------------------------------------------------------------------------
// Module definition
// ---------------------------------------------------------------------------

const char* const MINIMIZE_DOC =
    "minimize(fun, x0, lb, ub, /, **options) -> (f, x)\n"
    "--\n"
    "\n"
    "Minimise fun over the box [lb, ub] without derivatives (MADS on a granular\n"
    "mesh, constraints by the extreme and progressive barriers).\n"
    "\n"
    "fun(x)   called with a new one-dimensional float64 array per point; returns a\n"
    "         number, or a tuple with one number per word of BB_OUTPUT_TYPE. A call\n"
    "         that raises an Exception or returns anything else is a failed\n"
    "         evaluation: the error is printed and the run goes on. A call that\n"
    "         raises KeyboardInterrupt, SystemExit or another exception that is no\n"
    "         Exception ends the run there: fun is not called again, the run's\n"
    "         files are written, and the exception reaches the caller as it was\n"
    "         raised. So does an error that a call raises once the program's own\n"
    "         handler of SIGINT, SIGTERM or SIGHUP took that signal during it, or\n"
    "         once another handler of the program's raised during it on a signal\n"
    "         that fun did not cause (a batch system's SIGUSR1, a watchdog's\n"
    "         SIGALRM, a timer armed before minimize, one-shot or periodic), and\n"
    "         what a handler of the program raises between calls; a timer that fun\n"
    "         arms, a signal that fun or a process it started sends, is the call's\n"
    "         own. inf and -inf are values as any other; a nan fails the\n"
    "         evaluation as a call that raises does.\n"
    "x0       starting point, a one-dimensional float64 buffer (NumPy array,\n"
    "         array.array('d')), not empty; gives the dimension n.\n"
    "lb, ub   one-dimensional float64 buffers of length n, or None; an infinite\n"
    "         bound means no bound; ub[i] > lb[i].\n"
    "options  library parameters by keyword, values as text as on a parameter line\n"
    "         (DISPLAY_DEGREE=\"2\", DIRECTION_TYPE=\"N+1 UNI\"), except MAX_BB_EVAL and\n"
    "         MAX_EVAL (an integer or its decimal text) and SEED (an integer from 0\n"
    "         to 2147483647 or its decimal text); a name in any case is its upper-case name\n"
    "         (max_bb_eval=50 is MAX_BB_EVAL=50); 'qarno -h' lists them.\n"
    "         Defaults: BB_OUTPUT_TYPE \"OBJ\", DISPLAY_DEGREE 0, "
    "GRANULARITY " PYQARNO_GRANULARITY_TEXT " on\n"
    "         every variable (points lie exactly on that grid, within the bounds; a\n"
    "         GRANULARITY given is replaced, with a warning). A BB_EXE given is\n"
    "         not used, with a warning: fun is the objective.\n"
    "         MAX_BB_EVAL bounds the calls of fun (0: no limit); without it a run\n"
    "         ends when its mesh is at its finest.\n"
    "\n"
    "Returns (f, x): the objective value and the coordinates (float64 array) of\n"
    "the best feasible point evaluated; f == fun(x). Every call starts afresh and\n"
    "is reproducible for a given SEED. The interpreter lock is released during\n"
    "the run and taken back for each call of fun.\n"
    "\n"
    "Raises TypeError (wrong arguments, x0 or a bound not a float64 buffer, an\n"
    "option of the wrong type), ValueError (an array not one-dimensional, lengths\n"
    "that differ, ub[i] <= lb[i], NaN in x0 or a bound, an infinite x0, an\n"
    "option's value that the library cannot read: only one of the screen alone,\n"
    "such as DISPLAY_DEGREE, is said on standard error and left out),\n"
    "OverflowError (an integer option out of range), RuntimeError (a parameter the\n"
    "library refuses, no feasible point, a run that could evaluate nothing, a\n"
    "second run while one is under way or in a process forked during one (start\n"
    "such processes with the \"spawn\" start method), a file that another run\n"
    "writes),\n"
    "KeyboardInterrupt (Ctrl-C: the run stops cleanly first; a handler of SIGINT\n"
    "of the program's own then gets each Ctrl-C of the run instead, and\n"
    "minimize raises what it raises, or returns), and what fun raised that ends\n"
    "the run.";

const char* const MODULE_DOC =
    "QARNO: derivative-free minimisation of costly blackbox functions.\n"
    "\n"
    "One function, minimize(fun, x0, lb, ub, **options); see its help. The\n"
    "program 'qarno' runs the same library from a parameter file.";

/// The run takes the interpreter lock for each call of the objective with
/// PyGILState_Ensure, which knows the main interpreter only: in a
/// sub-interpreter the first call would wait for ever. True, with the
/// ImportError that says so set, in a sub-interpreter.
bool refuseSubInterpreter()
{
    if (PyInterpreterState_Get() == PyInterpreterState_Main())
    {
        return false;
    }
    PyErr_SetString(PyExc_ImportError,
                    "libpyqarno cannot be used in a sub-interpreter: import it in the main "
                    "interpreter");
    return true;
}

/// Runs once per module object: adds what the module holds besides its
/// function.
int execModule(PyObject* module)
{
    // Also here: an interpreter may make the module again from the
    // definition it kept, without the entry point.
    if (refuseSubInterpreter())
    {
        return -1;
    }
    primeExceptionState();
    if (watchExitAndForks() < 0)
    {
        return -1;
    }
    return PyModule_AddStringConstant(module, "__version__", QARNO_4_0_0::VERSION_TEXT);
}

PyMethodDef gMethods[] = {
    {"minimize", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(minimize)),
     METH_VARARGS | METH_KEYWORDS, MINIMIZE_DOC},
    {nullptr, nullptr, 0, nullptr}};

PyModuleDef_Slot gSlots[] = {{Py_mod_exec, reinterpret_cast<void*>(execModule)},
#if PY_VERSION_HEX >= 0x030C0000
                             // Said only so that an isolated sub-interpreter runs the exec slot,
                             // which refuses every sub-interpreter with the module's own message,
                             // instead of refusing the module with the interpreter's.
                             {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
#endif
                             {0, nullptr}};

// No module state: every run's state is its own, and the module holds no
// object of its own.
PyModuleDef gModuleDef = {
    PyModuleDef_HEAD_INIT,
    "libpyqarno", // m_name
    MODULE_DOC,   // m_doc
    0,            // m_size
    gMethods,     // m_methods
    gSlots,       // m_slots
    nullptr,      // m_traverse
    nullptr,      // m_clear
    nullptr       // m_free
};

} // namespace

bool interpreterExiting()
{
    return gInterpreterExiting.load();
}

void objectiveUnwound() noexcept
{
    // Nothing of the run may go on in this thread: its frames would run
    // again the code of a run that the exit took from it and let go, and
    // the guards of the interpreter lock would call into an interpreter
    // that ends the threads that call it, from a destructor, which ends
    // the process (std::terminate). A run that the exit did not take is
    // left as it stands: the process is ending. The thread waits for that
    // end instead, as newer interpreters make such threads wait.
    QARNO_4_0_0::SignalRecord::setEvaluating(false);
    QARNO_4_0_0::EvaluationGate::waitForTheEnd();
}

void leaveObjective()
{
    if (!QARNO_4_0_0::EvaluationGate::tryLeave())
    {
        // The run is being taken from this thread, or was: without the
        // interpreter lock, which the exit may need meanwhile, and which a
        // thread that forks holds while it waits for the gate.
        GilRelease withoutLock;
        QARNO_4_0_0::EvaluationGate::leave();
    }
    // What fun put back of the dispositions from before the run (the
    // handler that `signal.signal` returned, asyncio's cleanup) leaves the
    // run its handling of the next signals.
    QARNO_4_0_0::SignalHandlerGuard::reinstateWherePutBack(
        &SignalHandlersBeforeRun::asBeforeTheRun);
}

namespace
{

/// A buffer view of an object, released when it goes out of scope: every
/// read of its memory happens while it is held, since an exporter may free
/// or move that memory once the view is given back.
class BufferView
{
public:
    BufferView(PyObject* object, int flags) : _held(0 == PyObject_GetBuffer(object, &_view, flags))
    {
    }
    ~BufferView()
    {
        if (_held)
        {
            PyBuffer_Release(&_view);
        }
    }
    BufferView(const BufferView&) = delete;
    BufferView& operator=(const BufferView&) = delete;

    bool held() const { return _held; }
    const Py_buffer& get() const { return _view; }

private:
    Py_buffer _view{};
    bool _held;
};

/// `count` doubles from the start of a held view's memory.
Py_ssize_t copyDoubles(const Py_buffer& view, Py_ssize_t count, std::vector<double>& values)
{
    const auto* first = static_cast<const double*>(view.buf);
    values.assign(first, first + count);
    return count;
}

} // namespace

Py_ssize_t getDoubleBuffer(PyObject* object, std::vector<double>& values, int* ndim)
{
    values.clear();
    if (nullptr != ndim)
    {
        *ndim = -1;
    }
    if (PyUnicode_Check(object) || PyBytes_Check(object))
    {
        return 0;
    }

    const Py_ssize_t doubleSize = static_cast<Py_ssize_t>(sizeof(double));
    if (PyObject_CheckBuffer(object))
    {
        // With its shape: without it, a (2, 2) array reads as 4 values and a
        // 0-d array as 1.
        const BufferView shaped(object, PyBUF_ND | PyBUF_FORMAT);
        if (shaped.held())
        {
            const Py_buffer& view = shaped.get();
            if (!isNativeDoubleFormat(view.format) || view.itemsize != doubleSize)
            {
                return 0;
            }
            if (1 != view.ndim)
            {
                if (nullptr != ndim)
                {
                    *ndim = view.ndim;
                }
                return 0;
            }
            if (nullptr == view.buf)
            {
                return 0;
            }
            const Py_ssize_t count =
                (nullptr != view.shape) ? view.shape[0] : view.len / view.itemsize;
            // Never more values than the buffer holds.
            if (count <= 0 || count > view.len / view.itemsize)
            {
                return 0;
            }
            return copyDoubles(view, count, values);
        }
        PyErr_Clear();
    }

    // Plain buffer of a sequence type.
    PyTypeObject* type = Py_TYPE(object);
    if (nullptr == type->tp_as_sequence || nullptr == type->tp_as_buffer ||
        nullptr == type->tp_as_buffer->bf_getbuffer)
    {
        return 0;
    }
    const BufferView plain(object, PyBUF_WRITABLE);
    if (!plain.held())
    {
        return 0;
    }
    const Py_buffer& view = plain.get();
    if (nullptr == view.buf)
    {
        return 0;
    }
    const Py_ssize_t count = view.len / doubleSize;

    PyRef typecode(PyObject_GetAttrString(object, "typecode"));
    if (typecode)
    {
        const char* text =
            PyUnicode_Check(typecode.get()) ? PyUnicode_AsUTF8(typecode.get()) : nullptr;
        if (nullptr != text && 'd' == text[0] && count > 0)
        {
            return copyDoubles(view, count, values);
        }
        return 0;
    }

    const Py_ssize_t length =
        (nullptr != type->tp_as_sequence->sq_length) ? PySequence_Size(object) : -1;
    if ((length > 0 && view.len / length == doubleSize) || (doubleSize == view.len))
    {
        PyErr_Clear();
        return copyDoubles(view, count, values);
    }
    return 0;
}

PyObject* minimize(PyObject* /*self*/, PyObject* args, PyObject* kwargs)
{
    const Py_ssize_t given = PyTuple_GET_SIZE(args);
    if (4 != given)
    {
        PyErr_Format(PyExc_TypeError, "minimize() takes 4 positional arguments but %zd were given",
                     given);
        return nullptr;
    }

    if (gInterpreterExiting.load())
    {
        PyErr_SetString(PyExc_RuntimeError, "minimize cannot run: the interpreter is exiting");
        return nullptr;
    }
    const RunReservation reservation;
    if (RunClaim::Answer::TAKEN != reservation.answer())
    {
        // A process forked during a run, inside the objective, may go back
        // into that run: it cannot make one of its own.
        PyErr_SetString(PyExc_RuntimeError,
                        RunClaim::Answer::FORKED == reservation.answer()
                            ? "minimize cannot run in this process: it was forked while minimize "
                              "was running (os.fork, or a multiprocessing pool with the \"fork\" "
                              "start method, inside the objective function), and may return into "
                              "that run. Start such processes with the \"spawn\" start method "
                              "(multiprocessing.get_context(\"spawn\"))."
                            : "minimize is already running in this process: runs cannot overlap "
                              "(another thread, or a call from inside the objective function)");
        return nullptr;
    }
    primeExceptionState();
    try
    {
        return minimizeRun(args, kwargs);
    }
    catch (...)
    {
        // What the run's own handler could not take (the reset before the
        // run, the bookkeeping after it) must not reach the interpreter,
        // which cannot unwind C++ frames: std::terminate would end it.
        raiseForCurrentException(nullptr, false);
        return nullptr;
    }
}

} // namespace PyQarno

PyMODINIT_FUNC PyInit_libpyqarno(void)
{
    if (!Py_IsInitialized())
    {
        Py_Initialize();
    }

    // Before NumPy, which refuses a sub-interpreter in its own words (a
    // warning, or an error and its traceback) or imports itself there: the
    // user sees the module's message alone.
    if (PyQarno::refuseSubInterpreter())
    {
        return nullptr;
    }

    // NumPy's own import code: "numpy._core._multiarray_umath", else the
    // name of NumPy 1, then the checks of the API and ABI versions.
    if (_import_array() < 0)
    {
        PyErr_Print();
        PyErr_SetString(PyExc_ImportError, "numpy._core.multiarray failed to import");
        return nullptr;
    }

    if (nullptr == PyImport_AddModule("numpy"))
    {
        return nullptr;
    }

    // Multi-phase initialisation: the interpreter creates the module from
    // its definition and runs its exec slot.
    return PyModuleDef_Init(&PyQarno::gModuleDef);
}
