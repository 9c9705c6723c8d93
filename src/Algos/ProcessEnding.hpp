#ifndef QARNO_ALGOS_PROCESSENDING_HPP
#define QARNO_ALGOS_PROCESSENDING_HPP

#include <chrono>
#include <functional>

#include <pthread.h>
#include <sys/types.h>

namespace QARNO_4_0_0
{

class MainStep;

/// A run whose process ends, or is forked, while the run's thread is in the
/// program's code (`EvaluationGate`), as the process would end or fork
/// without the library, the run's files written with every evaluation
/// completed and given up:
///
/// - a signal that ends the process (a stop signal, `StopSignals`, but a
///   first Ctrl-C, at its default disposition): the signal handler asks for the end
///   (`SignalRecord::requestEnd`), the thread of the run's
///   `EndRequestWatcher` takes the run (`endRunFromOutside`), then the
///   process ends on the signal;
/// - the exit of the process (`exit`, a return from `main`; the Python
///   interpreter's exit) while a run is under way (`endRunAtExit`);
/// - a fork (`watchForks`): the child gets the signal dispositions from
///   before the run, and one forked by another thread than the run's
///   forgets the run's objects, which it cannot use.
class ProcessEnding
{
public:
    ProcessEnding() = delete;

    /// The run of `mainStep` starts in the calling thread, which holds it
    /// (`RunClaim`): taking it (`EvaluationGate::takeRun`) writes its files
    /// as `MainStep::endWhileEvaluating` does, puts back the signal
    /// dispositions found before the run and leaves its objects to the
    /// process. The handlers of the exit and of a fork are installed first.
    /// False, and nothing else done, once the process exits.
    static bool runStarts(MainStep& mainStep);

    /// Takes the run of this process while its thread is in the program's
    /// code: writes its files and gives them up (`MainStep::endWhileEvaluating`),
    /// puts back the signal dispositions found before the run, and leaves
    /// the run to that thread for good. True when the run is so left (now
    /// or before); false when its thread is in the library, which acts on
    /// signals and on the exit itself.
    static bool endRunFromOutside();

    /// How long an exit waits for a call of the program's code under way in
    /// the run's thread before it takes the run.
    static constexpr std::chrono::seconds EXIT_WAITS_FOR_THE_CALL{5};

    /// The exit of the process while a run is under way in another thread
    /// than the calling one: from now on every stop signal (`StopSignals`)
    /// ends the process once the files are written (no handler of the
    /// program can act any more), and so does a Ctrl-C received during the
    /// call under way before the exit. The run is waited for with
    /// `waitForTheRun` (true once it has ended or was taken: at its next
    /// call of the program's code it ends, or its thread stops there to be
    /// taken), a call under way `EXIT_WAITS_FOR_THE_CALL` at most: the run
    /// is then taken from outside, and its thread stays in that call.
    static void endRunAtExit(const std::function<bool(std::chrono::milliseconds)>& waitForTheRun);

    /// Registered with the exit of the process (`watchExit`), before the
    /// release of the run's objects: a run under way in another thread is
    /// ended as `endRunAtExit` says, its thread never coming back into the
    /// program; an exit from the run's own thread (from `eval_x`) takes the
    /// run there. From then on no run starts. The exit status stays the
    /// program's.
    static void atExit() noexcept;

    /// Registers `atExit` with the exit of the process, once: as the first
    /// run starts, before anything of it (its start may hold files and read
    /// a large cache file), or when a queue is installed before. The exit
    /// runs it before it destroys the static objects made before (the
    /// output queue); those made after, and those that hold what a program
    /// reads after its run (the cache, the evaluation queue), are never
    /// destroyed (`OutlivesExit`).
    static void watchExit();

    /// The fork handlers of the run, installed once per process, after
    /// those of the file holds (`FileLock::watchForks`): a fork waits for
    /// the gate of the run's thread before the lock of the holds.
    static void watchForks();
};

/// The thread that ends the run from outside on a signal that ends the
/// process (`SignalRecord::requestEnd`), for the length of a run whose
/// evaluations run in the process. It takes no signal itself. One that
/// cannot start says so on standard error: such a signal then ends the
/// process at once, without the files that the run writes at its end. It
/// also says the texts of a first Ctrl-C that comes while the run's thread
/// is in the program's code, as the Ctrl-C comes
/// (`SignalRecord::requestInterruptTexts`, `InterruptTexts`): that call may
/// last minutes, or never return. Those texts wait for standard output no
/// longer than a stop allows (`StandardOutput`): the thread goes back to
/// its watch for the end that a second Ctrl-C or a SIGTERM asks.
class EndRequestWatcher
{
public:
    EndRequestWatcher();
    ~EndRequestWatcher();
    EndRequestWatcher(const EndRequestWatcher&) = delete;
    EndRequestWatcher& operator=(const EndRequestWatcher&) = delete;

private:
    static void* watch(void* unused);
    static void sayInterruptTexts();

    pthread_t _thread{};
    bool _started = false;
};

} // namespace QARNO_4_0_0

#endif
