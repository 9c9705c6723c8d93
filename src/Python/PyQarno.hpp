#ifndef QARNO_PYTHON_PYQARNO_HPP
#define QARNO_PYTHON_PYQARNO_HPP

#include <vector>

#include "Python/PyGuards.hpp"

/// The module's entry point, called by the interpreter at "import
/// libpyqarno": the new module, or none with ImportError set.
PyMODINIT_FUNC PyInit_libpyqarno(void);

namespace PyQarno
{

/// "minimize"(fun, x0, lb, ub, **options): the best objective value and the
/// best point, a new 2-tuple (float, one-dimensional float64 array); none,
/// with a Python exception set, on failure.
PyObject* minimize(PyObject* self, PyObject* args, PyObject* kwargs);

/// The number of doubles of `object`, copied into `values` while its buffer
/// is held (an exporter may free its memory once the buffer is released); 0
/// when the object cannot be read as a one-dimensional array of native
/// doubles (a Python error may then be set, that the caller replaces). When
/// `ndim` is given, it receives the number of dimensions of a buffer of
/// native doubles that is not one-dimensional (a (2, 2) array gives 2, a
/// 0-d array 0), and -1 otherwise.
Py_ssize_t getDoubleBuffer(PyObject* object, std::vector<double>& values, int* ndim = nullptr);

/// Whether the interpreter is exiting while a run is under way in another
/// thread: the run must stop at its next call of the objective.
bool interpreterExiting();

/// How the run's thread leaves the window of a call of the objective
/// (`ProgramCall`), holding the interpreter lock: without the lock while
/// the run is being taken or was taken from outside
/// (`ProcessEnding::endRunFromOutside`), and then never returning (the
/// thread never comes back into the run); else with the run's handlers in
/// place again where the objective put back, as Python reports them, the
/// dispositions found before the run.
void leaveObjective();
/// Instead of `leaveObjective`, where the call of the objective did not
/// return but unwinds (an interpreter that finalizes ends a thread that
/// waits for its lock by unwinding it): never returns.
[[noreturn]] void objectiveUnwound() noexcept;

} // namespace PyQarno

#endif
