#include "Python/ProgramStops.hpp"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include "Eval/ProgramCall.hpp"
#include "Python/PyQarno.hpp"
#include "Python/SignalHandlersBeforeRun.hpp"
#include "Util/RunClaim.hpp"
#include "Util/StopSignals.hpp"

namespace PyQarno
{

namespace
{

constexpr int SIGNALS = ProgramStops::SIGNALS;

/// The file of the wakeups: Python writes a byte per signal at the
/// descriptor's offset, and the run reads them from memory. Sparse: only
/// what was written takes memory.
constexpr std::size_t WAKEUPS_SIZE = 256 * 1024;
/// Once so much of it is read, a call's start begins it again: a call may
/// take the rest, the bursts of signals of a program's own included.
constexpr std::size_t WAKEUPS_REWIND_AT = 64 * 1024;

constexpr long long NANOSECONDS = 1000000000LL;
/// `signal.alarm` gives the time left in whole seconds: a timeout of fun's
/// own that puts back the program's timer with it may put it back so much
/// earlier.
constexpr long long TIMER_PUT_BACK_EARLIER = NANOSECONDS;
/// A signal of the program's timer whose handler has not run yet as a call
/// ends (it came as fun returned): the timer stays the program's so long
/// after it expired.
constexpr long long TIMER_EXPIRED_LATELY = NANOSECONDS;

/// The kernel counts the processor time of the timers of `ITIMER_VIRTUAL`
/// and `ITIMER_PROF` by samples, which may see them expire a few of its
/// ticks before the process's clock reads as much.
constexpr long long PROCESSOR_TIMER_EARLIER = NANOSECONDS / 10;

/// The timers of a process and their signals, in the order of
/// `ProgramStops::_programsTimers`.
constexpr int TIMERS[] = {ITIMER_REAL, ITIMER_VIRTUAL, ITIMER_PROF};
constexpr int TIMER_SIGNALS[] = {SIGALRM, SIGVTALRM, SIGPROF};

/// The timer whose signal `signalValue` is; -1 for none.
int timerOf(int signalValue) noexcept
{
    for (int kind = 0; kind < 3; ++kind)
    {
        if (TIMER_SIGNALS[kind] == signalValue)
        {
            return kind;
        }
    }
    return -1;
}

long long nanoseconds(const struct timespec& time) noexcept
{
    return static_cast<long long>(time.tv_sec) * NANOSECONDS + time.tv_nsec;
}

long long nanoseconds(const struct timeval& time) noexcept
{
    return static_cast<long long>(time.tv_sec) * NANOSECONDS + time.tv_usec * 1000LL;
}

/// The clock that the timer `kind` counts, in nanoseconds: the steady clock
/// for `ITIMER_REAL` (and -1, any other signal), the process's processor
/// time in user mode for `ITIMER_VIRTUAL`, in both modes for `ITIMER_PROF`.
/// Async-signal-safe.
long long clockOf(int kind) noexcept
{
    if (1 == kind)
    {
        struct rusage usage = {};
        ::getrusage(RUSAGE_SELF, &usage);
        return nanoseconds(usage.ru_utime);
    }
    struct timespec now = {};
    ::clock_gettime(2 == kind ? CLOCK_PROCESS_CPUTIME_ID : CLOCK_MONOTONIC, &now);
    return nanoseconds(now);
}

bool readTimer(int kind, ProgramStops::Timer& timer)
{
    struct itimerval value = {};
    // Read before the timer: the expiry is then never later than the
    // timer's.
    const long long now = clockOf(kind);
    if (0 != ::getitimer(TIMERS[kind], &value))
    {
        return false;
    }
    timer.armed = 0 != value.it_value.tv_sec || 0 != value.it_value.tv_usec;
    timer.expiry = now + nanoseconds(value.it_value);
    timer.interval = nanoseconds(value.it_interval);
    timer.spentUntil = 0;
    return true;
}

/// The first expiry of `timer` at or after `now`, for a timer that fires
/// again and again; its expiry for one that fires once.
long long nextExpiry(const ProgramStops::Timer& timer, long long now)
{
    if (timer.interval <= 0 || timer.expiry >= now)
    {
        return timer.expiry;
    }
    const long long periods = (now - timer.expiry + timer.interval - 1) / timer.interval;
    return timer.expiry + periods * timer.interval;
}

/// The signals whose handlers of the program the run holds in Python's
/// table, and watches: not those in front of which the run's handlers stand
/// (`SignalHandlerGuard`: the stop signals, SIGPIPE), nor the faults, of
/// which a handler of Python's learns nothing it could act on.
bool watched(int signalValue) noexcept
{
    if (signalValue <= 0 || signalValue >= SIGNALS || SIGPIPE == signalValue)
    {
        return false;
    }
    if (QARNO_4_0_0::StopSignals::stopsEveryRun(signalValue))
    {
        return false;
    }
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGKILL, SIGSTOP})
    {
        if (fault == signalValue)
        {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Processes that fun forked
// ---------------------------------------------------------------------------

/// The run's process, the moment it began, in clock ticks since boot (as
/// the starting times of processes are counted, `/proc/PID/stat`), and the
/// children of the process then, with their starting times, for the
/// recorder; their count plus one, 0 where they could not all be listed.
std::atomic<int> gRunProcess{0};
std::atomic<unsigned long long> gStartTicks{0};
constexpr int CHILDREN_MOST = 256;
std::atomic<int> gChildrenKnown{0};
std::atomic<int> gChildPids[CHILDREN_MOST];
std::atomic<unsigned long long> gChildStarts[CHILDREN_MOST];

/// The parent of process `pid` and its starting time, in clock ticks since
/// boot (`/proc/PID/stat`); false where it is gone. Async-signal-safe.
bool parentAndStart(int pid, int& parent, unsigned long long& started) noexcept
{
    char path[64] = "/proc/";
    char* at = path + std::strlen(path);
    at = std::to_chars(at, path + sizeof(path) - 8, pid).ptr;
    std::memcpy(at, "/stat", sizeof("/stat"));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        return false;
    }
    char text[1024];
    const ssize_t size = ::read(fd, text, sizeof(text) - 1);
    ::close(fd);
    if (size <= 0)
    {
        return false;
    }
    text[size] = '\0';
    // After the name, which may hold anything: the state, the parent, ...,
    // the starting time, 20th.
    const char* field = std::strrchr(text, ')');
    const char* const end = text + size;
    for (int count = 0; nullptr != field && count < 20; ++count)
    {
        while (field < end && ' ' != *field)
        {
            ++field;
        }
        while (field < end && ' ' == *field)
        {
            ++field;
        }
        if (1 == count && std::from_chars(field, end, parent).ec != std::errc())
        {
            return false;
        }
        if (19 == count)
        {
            return std::from_chars(field, end, started).ec == std::errc();
        }
    }
    return false;
}

/// Now, in clock ticks since boot.
unsigned long long bootTicksNow()
{
    struct timespec now = {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    const auto ticks = static_cast<unsigned long long>(::sysconf(_SC_CLK_TCK));
    return static_cast<unsigned long long>(now.tv_sec) * ticks +
           static_cast<unsigned long long>(now.tv_nsec) * ticks / NANOSECONDS;
}

/// As the run begins: the children of the process (`/proc`: those of each
/// of its threads).
void noteChildren()
{
    gChildrenKnown = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    if (nullptr == tasks)
    {
        return;
    }
    int count = 0;
    bool known = true;
    while (const struct dirent* task = ::readdir(tasks))
    {
        if ('.' == task->d_name[0])
        {
            continue;
        }
        const std::string path = std::string("/proc/self/task/") + task->d_name + "/children";
        std::FILE* list = std::fopen(path.c_str(), "re");
        known = known && nullptr != list;
        int child = 0;
        while (known && 1 == std::fscanf(list, "%d", &child))
        {
            int parent = 0;
            unsigned long long started = 0;
            known = count < CHILDREN_MOST;
            if (known && parentAndStart(child, parent, started))
            {
                gChildPids[count] = child;
                gChildStarts[count] = started;
                ++count;
            }
        }
        if (nullptr != list)
        {
            std::fclose(list);
        }
    }
    ::closedir(tasks);
    gChildrenKnown = known ? count + 1 : 0;
}

/// The value that the system call at whose return a signal came to the
/// calling thread returned (`context`, the one that the kernel gave the
/// handler); -1 where that is unknown. Async-signal-safe.
long returnedBySystemCall(const void* context) noexcept
{
    if (nullptr == context)
    {
        return -1;
    }
    const auto& machine = static_cast<const ucontext_t*>(context)->uc_mcontext;
#if defined(__x86_64__)
    return static_cast<long>(machine.gregs[REG_RAX]);
#elif defined(__aarch64__)
    return static_cast<long>(machine.regs[0]);
#else
    static_cast<void>(machine);
    return -1;
#endif
}

/// Whether process `pid`, which sent a signal that the calling thread got
/// with `context`, is fun's: one that descends from this process through a
/// child that the process did not have as the run began (a process of
/// fun's, or of its simulator). One that is gone is fun's where it is the
/// child that this thread reaped as the signal came (a simulator that said
/// it failed and ended, which fun waited for: the wait reaps it before the
/// signal is handed to the thread); another's otherwise (a `kill` command
/// that a shell ran). Async-signal-safe.
bool sentByFun(int pid, const void* context) noexcept
{
    const int self = gRunProcess.load();
    int at = pid;
    for (int depth = 0; depth < 64 && at > 1; ++depth)
    {
        int parent = 0;
        unsigned long long started = 0;
        if (!parentAndStart(at, parent, started))
        {
            return at == pid && pid == returnedBySystemCall(context);
        }
        if (self != parent)
        {
            at = parent;
            continue;
        }
        // A child of the program's from before the run (a watchdog) is not
        // fun's. Where the children could not be listed, one forked after
        // the run's first tick is fun's: one that the program forked just
        // before minimize is likelier than one of fun's first calls that
        // signals its process.
        const int known = gChildrenKnown.load();
        if (0 == known)
        {
            return started > gStartTicks.load();
        }
        for (int i = 0; i + 1 < known; ++i)
        {
            if (gChildPids[i].load() == at && gChildStarts[i].load() == started)
            {
                return false;
            }
        }
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// The recorder in front of Python's C handler
// ---------------------------------------------------------------------------

/// Where the signals that reached Python's C handler of a watched signal
/// came from, since its handler last ran: the kernel (a timer, a limit of
/// the process), fun (the run's thread, or a process that fun forked), the
/// program (another thread or process, what the kernel does for other
/// reasons).
struct Arrivals
{
    std::atomic<unsigned> kernel;
    /// The clock of the signal's timer (`clockOf`) as the last came.
    std::atomic<long long> kernelClock;
    std::atomic<unsigned> funs;
    std::atomic<unsigned> programs;
};
Arrivals gArrivals[SIGNALS];
static_assert(std::atomic<unsigned>::is_always_lock_free &&
                  std::atomic<long long>::is_always_lock_free &&
                  std::atomic<unsigned long long>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free &&
                  std::atomic<unsigned long>::is_always_lock_free,
              "written in signal handlers");
/// Python's C handler of each signal, which the recorder hands it on to.
/// Written only where it differs, which it does only before the recorder
/// of that signal was first installed.
struct sigaction gPythons[SIGNALS];
/// The thread of the run under way (Python's main thread); 0 for none.
std::atomic<unsigned long> gRunThread{0};

/// Async-signal-safe.
void noteArrival(int signalValue, const siginfo_t& info, const void* context) noexcept
{
    if (0 == gRunThread.load())
    {
        // No run: the recorder, reached after the run through a chain that
        // the program set in front of it, only hands the signal on.
        return;
    }
    Arrivals& arrivals = gArrivals[signalValue];
    const int code = info.si_code;
    if (SI_KERNEL == code)
    {
        arrivals.kernelClock.store(clockOf(timerOf(signalValue)));
        arrivals.kernel.fetch_add(1);
        return;
    }
    if (SI_USER == code || SI_QUEUE == code || SI_TKILL == code)
    {
        if (info.si_pid != ::getpid())
        {
            (sentByFun(info.si_pid, context) ? arrivals.funs : arrivals.programs).fetch_add(1);
            return;
        }
        // Sent by a thread of this process, which held the interpreter lock
        // if it runs Python code. The run's thread gets a signal that it
        // sends its own process before its call to send it returns, lock
        // held; one that another thread sends (a watchdog's), while that
        // thread holds the lock.
        const bool runs = static_cast<unsigned long>(::pthread_self()) == gRunThread.load() &&
                          1 == PyGILState_Check();
        (runs ? arrivals.funs : arrivals.programs).fetch_add(1);
        return;
    }
    if (SIGCHLD == signalValue && code > 0)
    {
        // A child's change of state.
        (sentByFun(info.si_pid, context) ? arrivals.funs : arrivals.programs).fetch_add(1);
        return;
    }
    arrivals.programs.fetch_add(1);
}

/// The recorder's handler: notes where the signal came from, then hands it
/// on to Python's C handler as the kernel would have: it was installed with
/// that handler's mask and flags.
void recordArrival(int signalValue, siginfo_t* info, void* context)
{
    if (signalValue <= 0 || signalValue >= SIGNALS)
    {
        return;
    }
    const int savedErrno = errno;
    if (nullptr != info)
    {
        noteArrival(signalValue, *info, context);
    }
    errno = savedErrno;
    const struct sigaction& pythons = gPythons[signalValue];
    if (0 != (pythons.sa_flags & SA_SIGINFO))
    {
        pythons.sa_sigaction(signalValue, info, context);
    }
    else if (SIG_DFL != pythons.sa_handler && SIG_IGN != pythons.sa_handler)
    {
        pythons.sa_handler(signalValue);
    }
}

bool isRecorder(const struct sigaction& action) noexcept
{
    return 0 != (action.sa_flags & SA_SIGINFO) && &recordArrival == action.sa_sigaction;
}

/// A handler, not the default disposition nor ignored, nor the recorder.
bool isOtherHandler(const struct sigaction& action) noexcept
{
    if (0 != (action.sa_flags & SA_SIGINFO))
    {
        return &recordArrival != action.sa_sigaction;
    }
    return SIG_DFL != action.sa_handler && SIG_IGN != action.sa_handler;
}

bool sameHandler(const struct sigaction& a, const struct sigaction& b) noexcept
{
    if (0 != ((a.sa_flags ^ b.sa_flags) & SA_SIGINFO))
    {
        return false;
    }
    return (0 != (a.sa_flags & SA_SIGINFO)) ? a.sa_sigaction == b.sa_sigaction
                                            : a.sa_handler == b.sa_handler;
}

/// The recorder of `signalValue` in front of `pythons`, Python's C
/// handler, in place now.
void recordInFrontOf(int signalValue, const struct sigaction& pythons)
{
    if (0 != std::memcmp(&gPythons[signalValue], &pythons, sizeof(pythons)))
    {
        gPythons[signalValue] = pythons;
    }
    struct sigaction recorder = pythons;
    recorder.sa_flags |= SA_SIGINFO;
    recorder.sa_sigaction = &recordArrival;
    ::sigaction(signalValue, &recorder, nullptr);
}

/// What the arrivals of `signalValue` say since the last time: their counts
/// are reset.
struct Taken
{
    unsigned kernel = 0;
    long long kernelClock = 0;
    unsigned funs = 0;
    unsigned programs = 0;
    bool any() const { return 0 != kernel || 0 != funs || 0 != programs; }
};

Taken take(int signalValue)
{
    Arrivals& arrivals = gArrivals[signalValue];
    Taken taken;
    // The count first: a signal notes its clock before it counts itself, so
    // the clock read after is that of the last signal counted, or later.
    taken.kernel = arrivals.kernel.exchange(0);
    taken.kernelClock = arrivals.kernelClock.load();
    taken.funs = arrivals.funs.exchange(0);
    taken.programs = arrivals.programs.exchange(0);
    return taken;
}

// ---------------------------------------------------------------------------
// The wakeup file
// ---------------------------------------------------------------------------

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

void closeDescriptor(int& fd)
{
    if (fd >= 0)
    {
        ::close(fd);
        fd = -1;
    }
}

// ---------------------------------------------------------------------------
// The functions of the signal module
// ---------------------------------------------------------------------------

enum Function
{
    SIGNAL,
    GETSIGNAL,
    SET_WAKEUP_FD,
    FUNCTIONS
};
constexpr const char* FUNCTION_NAMES[FUNCTIONS] = {"signal", "getsignal", "set_wakeup_fd"};
/// The module's own functions, for the run's own moves, taken as the first
/// run began; what the last run found in their place, which the program's
/// calls go on to (and `signal.set_wakeup_fd`, a copy of the module's); the
/// run's stand-ins. For the life of the process (the module is the main
/// interpreter's alone).
PyObject* gOriginal[FUNCTIONS] = {};
PyObject* gFound[FUNCTIONS] = {};
PyObject* gFoundCopy = nullptr;
PyObject* gStandIns[FUNCTIONS] = {};
/// The run's thread, as Python knows it.
unsigned long gRunThreadIdent = 0;
/// The runs of the process, which mark the objects that hold handlers.
unsigned long gRuns = 0;

/// `function(*arguments)`; null, with the error set, when it failed.
PyRef callWith(PyObject* function, PyObject* const* arguments, Py_ssize_t count)
{
    return PyRef(PyObject_Vectorcall(function, arguments, static_cast<size_t>(count), nullptr));
}

/// Python's `set_wakeup_fd(fd, warn_on_full_buffer=warn)`: the descriptor
/// it replaced; -2, with the error set, when it failed.
long setWakeupFdBy(PyObject* function, long fd, bool warn)
{
    const PyRef arguments(Py_BuildValue("(l)", fd));
    const PyRef keywords(
        arguments ? Py_BuildValue("{s:O}", "warn_on_full_buffer", warn ? Py_True : Py_False)
                  : nullptr);
    const PyRef previous(keywords ? PyObject_Call(function, arguments.get(), keywords.get())
                                  : nullptr);
    const long replaced = previous ? PyLong_AsLong(previous.get()) : -2;
    return (nullptr != PyErr_Occurred()) ? -2 : replaced;
}

// ---------------------------------------------------------------------------
// What holds the program's handlers in Python's table
// ---------------------------------------------------------------------------

struct HolderObject
{
    PyObject_HEAD PyObject* handler;
    int signalValue;
    unsigned long run;
};

HolderObject* holder(PyObject* self)
{
    return reinterpret_cast<HolderObject*>(self);
}

PyObject* holderCall(PyObject* self, PyObject* args, PyObject* kwargs)
{
    PyObject* result = PyObject_Call(holder(self)->handler, args, kwargs);
    ProgramStops::handled(self, holder(self)->signalValue, nullptr == result);
    return result;
}

/// A program that kept what Python's own `_signal.signal` returned compares
/// it with its handler: the two are equal, and hash alike.
PyObject* holderCompare(PyObject* self, PyObject* other, int op)
{
    if (Py_EQ != op && Py_NE != op)
    {
        Py_RETURN_NOTIMPLEMENTED;
    }
    PyObject* handler = holder(self)->handler;
    if (Py_TYPE(other) == Py_TYPE(self))
    {
        other = holder(other)->handler;
    }
    if (other == handler)
    {
        return PyBool_FromLong(Py_EQ == op);
    }
    return PyObject_RichCompare(handler, other, op);
}

Py_hash_t holderHash(PyObject* self)
{
    return PyObject_Hash(holder(self)->handler);
}

PyObject* holderRepr(PyObject* self)
{
    return PyObject_Repr(holder(self)->handler);
}

/// Its attributes are the handler's (`__name__`, `__self__`, ...), and
/// `__wrapped__` is the handler.
PyObject* holderGetAttr(PyObject* self, PyObject* name)
{
    if (PyUnicode_Check(name) && 0 == PyUnicode_CompareWithASCIIString(name, "__wrapped__"))
    {
        Py_INCREF(holder(self)->handler);
        return holder(self)->handler;
    }
    return PyObject_GetAttr(holder(self)->handler, name);
}

int holderTraverse(PyObject* self, visitproc visit, void* arg)
{
    Py_VISIT(holder(self)->handler);
#if PY_VERSION_HEX >= 0x03090000
    Py_VISIT(Py_TYPE(self));
#endif
    return 0;
}

int holderClear(PyObject* self)
{
    Py_CLEAR(holder(self)->handler);
    return 0;
}

void holderDealloc(PyObject* self)
{
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    holderClear(self);
    type->tp_free(self);
    Py_DECREF(type);
}

/// Made by the run alone, for the handler it holds.
PyObject* holderNew(PyTypeObject* /*type*/, PyObject* /*args*/, PyObject* /*kwargs*/)
{
    PyErr_SetString(PyExc_TypeError, "cannot create '_SignalHandler' instances");
    return nullptr;
}

PyType_Slot HOLDER_SLOTS[] = {{Py_tp_call, reinterpret_cast<void*>(holderCall)},
                              {Py_tp_richcompare, reinterpret_cast<void*>(holderCompare)},
                              {Py_tp_hash, reinterpret_cast<void*>(holderHash)},
                              {Py_tp_repr, reinterpret_cast<void*>(holderRepr)},
                              {Py_tp_getattro, reinterpret_cast<void*>(holderGetAttr)},
                              {Py_tp_traverse, reinterpret_cast<void*>(holderTraverse)},
                              {Py_tp_clear, reinterpret_cast<void*>(holderClear)},
                              {Py_tp_dealloc, reinterpret_cast<void*>(holderDealloc)},
                              {Py_tp_new, reinterpret_cast<void*>(holderNew)},
                              {0, nullptr}};

PyType_Spec HOLDER_SPEC = {"libpyqarno._SignalHandler", sizeof(HolderObject), 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC, HOLDER_SLOTS};

/// The type, made once for the process; null, with the error set, when it
/// could not be.
PyTypeObject* holderType()
{
    static PyObject* type = nullptr;
    if (nullptr == type)
    {
        type = PyType_FromSpec(&HOLDER_SPEC);
    }
    return reinterpret_cast<PyTypeObject*>(type);
}

PyRef newHolder(PyObject* handler, int signalValue, unsigned long run)
{
    PyTypeObject* type = holderType();
    if (nullptr == type)
    {
        return PyRef();
    }
    auto* object = PyObject_GC_New(HolderObject, type);
    if (nullptr == object)
    {
        return PyRef();
    }
    Py_INCREF(handler);
    object->handler = handler;
    object->signalValue = signalValue;
    object->run = run;
    PyObject_GC_Track(object);
    return PyRef(reinterpret_cast<PyObject*>(object));
}

bool isHolder(PyObject* object)
{
    PyTypeObject* type = holderType();
    return nullptr != object && nullptr != type && Py_TYPE(object) == type;
}

/// The program's handler for what Python's table holds: a new reference.
PyRef programsView(PyObject* held)
{
    return PyRef::borrowed(isHolder(held) ? holder(held)->handler : held);
}

/// A result of Python's, as the program sees it; null stays null.
PyObject* asTheProgramSees(PyRef result)
{
    if (!result || !isHolder(result.get()))
    {
        return result.release();
    }
    return programsView(result.get()).release();
}

} // namespace

ProgramStops* ProgramStops::_current = nullptr;

PyRef ProgramStops::programsHandler(PyObject* held)
{
    return programsView(held);
}

ProgramStops::ProgramStops(bool inPythonsMainThread) : _inMainThread(inPythonsMainThread)
{
    _current = this;
}

// ---------------------------------------------------------------------------
// The run's stand-ins for the functions of the signal module
// ---------------------------------------------------------------------------

ProgramStops* ProgramStops::standingBetween()
{
    ProgramStops* stops = _current;
    if (nullptr == stops || !stops->_interposed || PyThread_get_thread_ident() != gRunThreadIdent ||
        QARNO_4_0_0::RunClaim::inForkedCopy())
    {
        return nullptr;
    }
    return stops;
}

PyObject* ProgramStops::programSetsHandler(PyObject* /*self*/, PyObject* const* args,
                                           Py_ssize_t count)
{
    PyObject* found = gFound[SIGNAL];
    if (2 != count)
    {
        return asTheProgramSees(callWith(found, args, count));
    }
    // A holder that the program got from Python's own function stands for
    // its handler.
    const PyRef handler = programsView(args[1]);
    PyObject* const arguments[2] = {args[0], handler.get()};
    ProgramStops* stops = standingBetween();
    int signalValue = 0;
    if (nullptr != stops)
    {
        const long number = PyLong_AsLong(args[0]);
        if (-1 == number && nullptr != PyErr_Occurred())
        {
            // Python's own error follows.
            PyErr_Clear();
        }
        else if (watched(static_cast<int>(number)) && number == static_cast<int>(number))
        {
            signalValue = static_cast<int>(number);
        }
    }
    if (0 == signalValue)
    {
        return asTheProgramSees(callWith(found, arguments, 2));
    }
    if (!PyCallable_Check(handler.get()))
    {
        // The default disposition, or ignored: nothing to hold.
        PyRef replaced = callWith(found, arguments, 2);
        if (replaced)
        {
            stops->_held[static_cast<size_t>(signalValue)] = false;
        }
        return asTheProgramSees(std::move(replaced));
    }
    const PyRef held = newHolder(handler.get(), signalValue, stops->_run);
    if (!held)
    {
        return nullptr;
    }
    return asTheProgramSees(stops->holdHandler(signalValue, args[0], held.get(), found, false));
}

PyObject* ProgramStops::programGetsHandler(PyObject* /*self*/, PyObject* const* args,
                                           Py_ssize_t count)
{
    return asTheProgramSees(callWith(gFound[GETSIGNAL], args, count));
}

PyObject* ProgramStops::programSetsWakeupFd(PyObject* /*self*/, PyObject* args, PyObject* keywords)
{
    PyObject* found = gFound[SET_WAKEUP_FD];
    ProgramStops* stops = standingBetween();
    if (nullptr == stops || nullptr == stops->_wakeups)
    {
        return PyObject_Call(found, args, keywords);
    }
    PyObject* fdObject = nullptr;
    int warn = 1;
    static const char* names[] = {"", "warn_on_full_buffer", nullptr};
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "O|$p:set_wakeup_fd",
                                     const_cast<char**>(names), &fdObject, &warn))
    {
        return nullptr;
    }
    const long fd = PyLong_AsLong(fdObject);
    if (-1 == fd && nullptr != PyErr_Occurred())
    {
        // Python's own error.
        PyErr_Clear();
        return PyObject_Call(found, args, keywords);
    }
    const long previous = stops->_programsWakeupFd;
    if (-1 == fd)
    {
        // The program has none any more (an event loop closes): the run's
        // file takes its place.
        if (!stops->setPythonsWakeupFd(stops->_wakeupFd, false))
        {
            return nullptr;
        }
    }
    else
    {
        // Python's checks of the descriptor, and its own.
        const PyRef replaced(PyObject_Call(found, args, keywords));
        if (!replaced)
        {
            return nullptr;
        }
        stops->_wakeupFileInPlace = false;
        gWakeupFdInFork.store(-1, std::memory_order_relaxed);
    }
    stops->_programsWakeupFd = fd;
    return PyLong_FromLong(previous);
}

namespace
{

PyMethodDef gStandInDefs[FUNCTIONS] = {
    {"signal",
     reinterpret_cast<PyCFunction>(
         reinterpret_cast<void (*)(void)>(&ProgramStops::programSetsHandler)),
     METH_FASTCALL, nullptr},
    {"getsignal",
     reinterpret_cast<PyCFunction>(
         reinterpret_cast<void (*)(void)>(&ProgramStops::programGetsHandler)),
     METH_FASTCALL, nullptr},
    {"set_wakeup_fd",
     reinterpret_cast<PyCFunction>(
         reinterpret_cast<void (*)(void)>(&ProgramStops::programSetsWakeupFd)),
     METH_VARARGS | METH_KEYWORDS, nullptr}};

/// The documentation of `function` as a C function's definition gives it:
/// its text signature first, which `inspect.signature` reads.
const char* documentationOf(PyObject* function, const char* name)
{
    const PyRef signature(PyObject_GetAttrString(function, "__text_signature__"));
    const PyRef doc(PyObject_GetAttrString(function, "__doc__"));
    PyErr_Clear();
    std::string text;
    if (signature && PyUnicode_Check(signature.get()))
    {
        const char* utf8 = PyUnicode_AsUTF8(signature.get());
        text = std::string(name) + (nullptr != utf8 ? utf8 : "()") + "\n--\n\n";
    }
    if (doc && PyUnicode_Check(doc.get()))
    {
        const char* utf8 = PyUnicode_AsUTF8(doc.get());
        text += (nullptr != utf8) ? utf8 : "";
    }
    PyErr_Clear();
    // Kept for the life of the process, as the definition that points to it.
    return (new std::string(text))->c_str();
}

/// The module's own functions and the run's stand-ins, made as the first
/// run in the main thread begins. False, with the error set, when they
/// could not be.
bool makeStandIns(PyObject* privateModule)
{
    if (nullptr != gStandIns[SET_WAKEUP_FD])
    {
        return true;
    }
    const PyRef moduleName(PyUnicode_FromString("_signal"));
    for (int i = 0; i < FUNCTIONS && moduleName; ++i)
    {
        if (nullptr == gOriginal[i])
        {
            gOriginal[i] = PyObject_GetAttrString(privateModule, FUNCTION_NAMES[i]);
            if (nullptr == gOriginal[i])
            {
                return false;
            }
        }
        gStandInDefs[i].ml_doc = documentationOf(gOriginal[i], FUNCTION_NAMES[i]);
        // Bound to the module, as its own functions are.
        gStandIns[i] = PyCFunction_NewEx(&gStandInDefs[i], privateModule, moduleName.get());
        if (nullptr == gStandIns[i])
        {
            return false;
        }
    }
    return static_cast<bool>(moduleName);
}

/// `module.name`, replaced by `value` where it is `expected` (where it is
/// not, the program put its own there, which stays).
void replaceAttribute(PyObject* module, const char* name, PyObject* expected, PyObject* value)
{
    const PyRef now(PyObject_GetAttrString(module, name));
    if (now && now.get() == expected && 0 != PyObject_SetAttrString(module, name, value))
    {
        PyErr_Clear();
    }
    PyErr_Clear();
}

/// The signal module where it is imported; nothing otherwise (no import).
PyRef signalModuleNow()
{
    const PyRef name(PyUnicode_FromString("signal"));
    PyRef module(name ? PyImport_GetModule(name.get()) : nullptr);
    PyErr_Clear();
    return module;
}

void keep(PyObject*& place, PyObject* value)
{
    Py_XINCREF(value);
    Py_XSETREF(place, value);
}

} // namespace

// ---------------------------------------------------------------------------
// The run's start and end
// ---------------------------------------------------------------------------

bool ProgramStops::setPythonsWakeupFd(long fd, bool warn)
{
    if (setWakeupFdBy(gOriginal[SET_WAKEUP_FD], fd, warn) < -1)
    {
        return false;
    }
    _wakeupFileInPlace = fd == _wakeupFd && fd >= 0;
    // Set while the file is Python's wakeup descriptor: a process forked
    // then writes nothing to it.
    gWakeupFdInFork.store(_wakeupFileInPlace ? _wakeupFd : -1, std::memory_order_relaxed);
    return true;
}

PyRef ProgramStops::holdHandler(int signalValue, PyObject* signalNumber, PyObject* held,
                                PyObject* function, bool ownSwap)
{
    // What stood before, which only the run's own swap asks of: a program's
    // `signal.signal` (a timeout of fun's at each call) costs no look more.
    struct sigaction before = {};
    if (ownSwap)
    {
        ::sigaction(signalValue, nullptr, &before);
    }
    PyObject* const arguments[2] = {signalNumber, held};
    PyRef replaced = callWith(function, arguments, 2);
    if (!replaced)
    {
        return replaced;
    }
    _held[static_cast<size_t>(signalValue)] = true;
    // Python's C handler, which Python installs whatever was there.
    struct sigaction pythons = {};
    if (0 == ::sigaction(signalValue, nullptr, &pythons) && isOtherHandler(pythons))
    {
        if (!ownSwap)
        {
            recordInFrontOf(signalValue, pythons);
        }
        else if (isRecorder(before) || sameHandler(before, pythons))
        {
            // As the program left it (`signal.siginterrupt`).
            recordInFrontOf(signalValue, isRecorder(before) ? gPythons[signalValue] : before);
        }
        else
        {
            // What stood in front of Python's handler (a faulthandler chain)
            // stands there again: the run records nothing of the signals
            // that it takes, which its chain hands on to Python's.
            ::sigaction(signalValue, &before, nullptr);
        }
    }
    watchTimerOf(signalValue, ownSwap);
    return replaced;
}

bool ProgramStops::letGoOf(int signalValue)
{
    const PyRef number(PyLong_FromLong(signalValue));
    PyObject* const argument[1] = {number.get()};
    const PyRef now = number ? callWith(gOriginal[GETSIGNAL], argument, 1) : PyRef();
    if (!now || !isHolder(now.get()))
    {
        PyErr_Clear();
        return true;
    }
    struct sigaction before = {};
    ::sigaction(signalValue, nullptr, &before);
    PyObject* const arguments[2] = {number.get(), holder(now.get())->handler};
    const PyRef set = callWith(gOriginal[SIGNAL], arguments, 2);
    if (!set)
    {
        return false;
    }
    // Python's handler as the recorder stood in front of it, or what the
    // program set in front of it during the run (faulthandler, which then
    // calls the recorder: it goes on to Python's handler).
    ::sigaction(signalValue, isRecorder(before) ? &gPythons[signalValue] : &before, nullptr);
    return true;
}

void ProgramStops::watchTimerOf(int signalValue, bool programs)
{
    const int kind = timerOf(signalValue);
    if (kind < 0 || _timersWatched[static_cast<size_t>(kind)])
    {
        return;
    }
    _timersWatched[static_cast<size_t>(kind)] = true;
    Timer& timer = _programsTimers[static_cast<size_t>(kind)];
    readTimer(kind, timer);
    // Armed once the run began, within a call: fun's.
    timer.armed = timer.armed && programs;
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

    PyErrorHolder pending;
    pending.fetch();
    _privateModule = PyRef(PyImport_ImportModule("_signal"));
    if (!_privateModule || !makeStandIns(_privateModule.get()))
    {
        // The run sees the signals that its own handlers passed on only.
        PyErr_Clear();
        pending.restore();
        return true;
    }
    _run = ++gRuns;
    gRunProcess = ::getpid();
    gStartTicks = bootTicksNow();
    noteChildren();
    // The counts start afresh before the recorder notes anything for this
    // run (it notes nothing while no run thread is set).
    for (auto& arrivals : gArrivals)
    {
        arrivals.kernel = 0;
        arrivals.funs = 0;
        arrivals.programs = 0;
    }
    gRunThreadIdent = PyThread_get_thread_ident();
    gRunThread.store(static_cast<unsigned long>(::pthread_self()));

    _wakeupFd = ::memfd_create("qarno-wakeups", MFD_CLOEXEC);
    _nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    void* mapped = MAP_FAILED;
    if (_wakeupFd >= 0 && _nullFd >= 0 &&
        0 == ::ftruncate(_wakeupFd, static_cast<off_t>(WAKEUPS_SIZE)) &&
        0 == ::fcntl(_wakeupFd, F_SETFL, O_NONBLOCK))
    {
        mapped = ::mmap(nullptr, WAKEUPS_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, _wakeupFd, 0);
    }
    if (MAP_FAILED != mapped)
    {
        _wakeups = static_cast<const volatile unsigned char*>(mapped);
        gNullFdInFork.store(_nullFd, std::memory_order_relaxed);
        // Never full: Python never needs to say that it dropped a byte.
        const long replaced = setWakeupFdBy(gOriginal[SET_WAKEUP_FD], _wakeupFd, false);
        _programsWakeupFd = replaced;
        if (replaced >= 0)
        {
            // The program's own (an event loop's): it stays the program's
            // until it takes it away, and the run sees meanwhile the signals
            // that its handlers passed on only.
            setWakeupFdBy(gOriginal[SET_WAKEUP_FD], replaced, true);
        }
        if (-1 == replaced)
        {
            _wakeupFileInPlace = true;
            gWakeupFdInFork.store(_wakeupFd, std::memory_order_relaxed);
        }
        else if (replaced < -1)
        {
            PyErr_Clear();
            ::munmap(const_cast<unsigned char*>(_wakeups), WAKEUPS_SIZE);
            _wakeups = nullptr;
        }
    }
    if (nullptr == _wakeups)
    {
        closeDescriptor(_wakeupFd);
        closeDescriptor(_nullFd);
        _programsWakeupFd = -1;
    }

    // The stand-ins first: a handler that Python runs as the run takes hold
    // of the handlers, and that sets one, goes through them.
    for (int i = 0; i < FUNCTIONS; ++i)
    {
        const PyRef found(PyObject_GetAttrString(_privateModule.get(), FUNCTION_NAMES[i]));
        keep(gFound[i], found ? found.get() : gOriginal[i]);
    }
    // The signal module, where the program imported it (one that it imports
    // during the run copies the stand-in, which goes back as the run ends).
    const PyRef signalModule = signalModuleNow();
    const PyRef copy(signalModule ? PyObject_GetAttrString(signalModule.get(), "set_wakeup_fd")
                                  : nullptr);
    keep(gFoundCopy, copy ? copy.get() : gFound[SET_WAKEUP_FD]);
    PyErr_Clear();
    for (int i = 0; i < FUNCTIONS; ++i)
    {
        replaceAttribute(_privateModule.get(), FUNCTION_NAMES[i], gFound[i], gStandIns[i]);
    }
    if (signalModule)
    {
        replaceAttribute(signalModule.get(), "set_wakeup_fd", gFoundCopy, gStandIns[SET_WAKEUP_FD]);
    }
    _interposed = true;

    for (int signalValue = 1; signalValue < SIGNALS; ++signalValue)
    {
        if (!watched(signalValue))
        {
            continue;
        }
        const PyRef number(PyLong_FromLong(signalValue));
        PyObject* const argument[1] = {number.get()};
        const PyRef now = number ? callWith(gOriginal[GETSIGNAL], argument, 1) : PyRef();
        // Left in its place by an earlier run that could not take it back:
        // the handler it holds is the program's.
        const PyRef handler = now ? programsView(now.get()) : PyRef();
        // SIG_DFL and SIG_IGN are numbers; None, a handler set from C.
        if (!handler || !PyCallable_Check(handler.get()))
        {
            PyErr_Clear();
            continue;
        }
        const PyRef held = newHolder(handler.get(), signalValue, _run);
        // Python runs the handlers of the signals that came meanwhile as it
        // sets one.
        if (!held || !holdHandler(signalValue, number.get(), held.get(), gOriginal[SIGNAL], true))
        {
            if (!pending.holdsError())
            {
                return false;
            }
            PyErr_Clear();
        }
    }
    pending.restore();
    return true;
}

void ProgramStops::standDown(PyErrorHolder& pending, bool& raised, bool keepRaised)
{
    if (_interposed)
    {
        _interposed = false;
        for (int i = 0; i < FUNCTIONS; ++i)
        {
            replaceAttribute(_privateModule.get(), FUNCTION_NAMES[i], gStandIns[i], gFound[i]);
        }
        if (const PyRef signalModule = signalModuleNow())
        {
            replaceAttribute(signalModule.get(), "set_wakeup_fd", gStandIns[SET_WAKEUP_FD],
                             gFoundCopy);
        }
        for (int signalValue = 1; signalValue < SIGNALS; ++signalValue)
        {
            // A handler that raises as Python sets the handler ran: a second
            // try finds it done.
            for (int attempt = 0; attempt < 3 && watched(signalValue); ++attempt)
            {
                if (letGoOf(signalValue))
                {
                    break;
                }
                if (keepRaised && !pending.holdsError())
                {
                    pending.fetch();
                    raised = true;
                }
                PyErr_Clear();
            }
        }
        _held.fill(false);
        _timersWatched.fill(false);
        gRunThread.store(0);
    }
    if (nullptr != _wakeups)
    {
        const long replaced = setWakeupFdBy(gOriginal[SET_WAKEUP_FD], -1, true);
        if (replaced >= 0 && replaced != _wakeupFd)
        {
            // One that the program set during the run stays.
            setWakeupFdBy(gOriginal[SET_WAKEUP_FD], replaced, true);
        }
        PyErr_Clear();
        gWakeupFdInFork.store(-1, std::memory_order_relaxed);
        ::munmap(const_cast<unsigned char*>(_wakeups), WAKEUPS_SIZE);
        _wakeups = nullptr;
        _wakeupFileInPlace = false;
    }
    closeDescriptor(_wakeupFd);
    closeDescriptor(_nullFd);
}

bool ProgramStops::end()
{
    PyErrorHolder pending;
    pending.fetch();
    bool raised = false;
    standDown(pending, raised, true);
    pending.restore();
    return !raised;
}

ProgramStops::~ProgramStops()
{
    _current = nullptr;
    const bool interpreter = Py_IsInitialized() && !interpreterExiting();
    if (interpreter)
    {
        // The run ended by an exception of its own: nothing that a handler
        // raises here replaces it.
        PyErrorHolder pending;
        pending.fetch();
        bool raised = false;
        standDown(pending, raised, false);
        pending.restore();
    }
    else
    {
        // References of an interpreter that is gone.
        _privateModule.release();
        if (nullptr != _wakeups)
        {
            gWakeupFdInFork.store(-1, std::memory_order_relaxed);
            ::munmap(const_cast<unsigned char*>(_wakeups), WAKEUPS_SIZE);
            _wakeups = nullptr;
        }
        closeDescriptor(_wakeupFd);
        closeDescriptor(_nullFd);
    }
}

// ---------------------------------------------------------------------------
// The calls
// ---------------------------------------------------------------------------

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
            // SIGTERM or SIGHUP. A signal of a batch system, which may stop
            // a run of qarno, is the program's own here (its handler may
            // say where a run stands and raise nothing).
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
    if (nullptr == stops)
    {
        return;
    }
    for (int kind = 0; kind < 3; ++kind)
    {
        const auto place = static_cast<size_t>(kind);
        if (!stops->_timersWatched[place] ||
            !stops->_held[static_cast<size_t>(TIMER_SIGNALS[kind])])
        {
            continue;
        }
        Timer now;
        if (!readTimer(kind, now))
        {
            continue;
        }
        Timer& timer = stops->_programsTimers[place];
        // `now.expiry` is the moment of the look where the timer is not
        // armed.
        const long long at = now.armed ? clockOf(kind) : now.expiry;
        // Fired once, and its signal, whose handler has not run yet (fun
        // returned as it came), may be still to come.
        const bool fired = timer.armed && timer.interval <= 0 && timer.expiry <= at;
        if (fired && at - timer.expiry <= TIMER_EXPIRED_LATELY)
        {
            timer.spentUntil = timer.expiry + TIMER_EXPIRED_LATELY;
            continue;
        }
        if (now.armed && timer.armed && !fired &&
            now.expiry + TIMER_PUT_BACK_EARLIER >= nextExpiry(timer, at))
        {
            // The same, or put back as it was by a timeout of fun's own.
            timer = now;
            continue;
        }
        // Cancelled, long expired, or one that fun armed and left: the
        // program's, where it had one, is gone, as it would be without the
        // library, and a signal to come of the timer is fun's.
        timer.armed = false;
    }
}

bool ProgramStops::programsTimerAt(int kind, long long clock) const
{
    const Timer& timer = _programsTimers[static_cast<size_t>(kind)];
    // The program's timer fired: the signal did not come before its expiry.
    const long long earlier = (0 == kind) ? 0 : PROCESSOR_TIMER_EARLIER;
    return timer.armed && clock >= timer.expiry - earlier &&
           (0 == timer.spentUntil || clock <= timer.spentUntil);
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
    const unsigned long programs = stops->_programsRaises;
    const unsigned long limits = stops->_limitRaises;
    const unsigned long funs = stops->_funsRaises;
    // A signal that came since the last call, whose handler Python would
    // run at the first line of fun: what it raises is no failure of that
    // call, which has not begun, but what fun caused in an earlier one.
    if (0 != PyErr_CheckSignals())
    {
        if (stops->_limitRaises != limits)
        {
            return Before::TIME_LIMIT;
        }
        // What a handler of the stop signals raised (none holds them) is
        // the program's too.
        return stops->_programsRaises == programs && stops->_funsRaises != funs ? Before::FAILED
                                                                                : Before::HANDLER;
    }
    start._programsRaises = stops->_programsRaises;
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
    if (nullptr != stops && stops->_programsRaises != start._programsRaises)
    {
        return Stop::HANDLER;
    }
    return Stop::NONE;
}

void ProgramStops::handled(PyObject* held, int signalValue, bool raised)
{
    ProgramStops* stops = _current;
    if (nullptr == stops || !stops->_inMainThread || !isHolder(held) ||
        holder(held)->run != stops->_run || signalValue <= 0 || signalValue >= SIGNALS ||
        QARNO_4_0_0::RunClaim::inForkedCopy())
    {
        return;
    }
    const int kind = timerOf(signalValue);
    const bool timed = kind >= 0 && stops->_timersWatched[static_cast<size_t>(kind)];
    const Taken taken = take(signalValue);
    bool programs = 0 != taken.programs;
    bool programsTimer = false;
    if (0 != taken.kernel)
    {
        // A timer; otherwise what the kernel does for the process (a
        // CPU-time limit's SIGXCPU), which fun did not ask for.
        programsTimer = timed && stops->programsTimerAt(kind, taken.kernelClock);
        programs = programs || !timed;
    }
    if (!taken.any())
    {
        // Nothing recorded: a chain in front of Python's handler that does
        // not hand on to the recorder, or Python asked to act as if the
        // signal came (`_thread.interrupt_main`). A timer fired where the
        // program's has; another signal is the program's.
        programsTimer = timed && stops->programsTimerAt(kind, clockOf(kind));
        programs = !timed;
    }
    if (programsTimer)
    {
        // What the handler armed again (a ticker's next tick) is the
        // program's; nothing, where it armed nothing.
        readTimer(kind, stops->_programsTimers[static_cast<size_t>(kind)]);
    }
    if (!raised)
    {
        return;
    }
    if (programs || programsTimer)
    {
        ++stops->_programsRaises;
        if (programsTimer)
        {
            ++stops->_limitRaises;
        }
    }
    else
    {
        ++stops->_funsRaises;
    }
}

} // namespace PyQarno
