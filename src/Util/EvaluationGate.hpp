#ifndef QARNO_UTIL_EVALUATIONGATE_HPP
#define QARNO_UTIL_EVALUATIONGATE_HPP

#include <chrono>

namespace QARNO_4_0_0
{

/// Where the thread of the run under way is: in the library, or in code of
/// the program that the library called (an evaluator's own `eval_x` or
/// `eval_block`, a Python objective), which may block for ever and which no
/// one can make return. A process that must end meanwhile (a signal whose
/// disposition ends it, its exit) does not wait for that code: another
/// thread takes the run (`takeRun`), writes its files and gives them up,
/// while the run's thread stays in the program's code and never comes back
/// into the run. Which process and thread hold the run, the claim of the
/// run says (`RunClaim`); the gate says where that thread is: in the window
/// of a call of the program's code (`enter`, `leave`) or not. Which calls
/// of the gate a call of the program's code makes, and in which order, the
/// one place of those calls says (`ProgramCall`, src/Eval/ProgramCall.hpp).
///
/// The run is taken only while its thread is in such a window, under the
/// gate, which also orders what the run's thread published before the call
/// (the block under way) before the reads of the thread that takes it. The
/// main step says how the run is taken (`runStarts`): its files written as
/// an exception ending it writes them, the signal dispositions from before
/// the run put back, its objects left to the process. A thread that forks
/// holds the gate meanwhile (`lockForFork`): no child gets it held by a
/// thread that the child does not have, nor the run half taken.
///
/// When the process exits while the run is under way in another thread,
/// that thread never comes back into the program either: it waits for the
/// end of the process before its next call of the program's code
/// (`beforeCall`), where it may stop on its way in the library
/// (`stopIfExiting`), or at the end of its run (`runEnds`), whichever comes
/// first, and the exit takes the run.
class EvaluationGate
{
public:
    EvaluationGate() = delete;

    /// The run starts in the calling thread, which claimed it (`RunClaim`):
    /// `ending(context)` is what taking it does. False, touching nothing,
    /// once the process exits (`exitStarts`): the exit would not wait for
    /// that run.
    static bool runStarts(void (*ending)(void*), void* context);
    /// The run ends, in its thread, and its claim is given up
    /// (`RunClaim::giveUp`) before a thread that waits for that end hears
    /// of it; nothing in a process forked during the run, whose run and
    /// claim are the parent's. While the process exits from another
    /// thread, never returns.
    static void runEnds() noexcept;

    /// Around each call of the program's code, in the run's thread: while
    /// the code runs, the signals that end the process are passed on
    /// (`SignalRecord::setEvaluating`), and the run may be taken. When it
    /// was, `leave` never returns. Nothing in another thread than the
    /// run's: an evaluation outside the run is no window.
    static void enter() noexcept;
    static void leave() noexcept;
    /// `leave` when it returns at once; false, having done nothing but say
    /// that the code returned, when the run is being taken or was taken:
    /// the caller then lets go of what the taker may need (the interpreter
    /// lock) and calls `leave`.
    static bool tryLeave() noexcept;
    /// The calling thread is in a window (`enter`), not left since.
    static bool inWindow() noexcept;
    /// Before a call of the program's code: while the process exits from
    /// another thread, the run's thread waits there for the end of the
    /// process, in a window (the exit takes the run).
    static void beforeCall() noexcept;
    /// `beforeCall` where the run's thread may stop for good on its way in
    /// the library while the process exits from another thread: at each
    /// line of a large file that its start reads, and where an exception
    /// ends its start, run or end before it reaches the program's code
    /// (which an exception would go back to while the exit destroys what
    /// it uses). The exit takes the run there: it writes nothing more (what
    /// the run wrote on its way out stays) and gives the files up, the file
    /// being read left as it is. Two atomic reads while the process does not
    /// exit (one for `pass`).
    static void stopIfExiting() noexcept;

    /// What the run's thread does once out of the window of a call of a C++
    /// evaluator's code: the run's signal handlers in place again where the
    /// program put back the dispositions found before the run
    /// (`SignalHandlerGuard::reinstateWherePutBack`), set by the layer that
    /// installs them; nothing until it is set. (The Python module asks
    /// Python too, in its own way out of the window.)
    static void setAfterCall(void (*afterCall)() noexcept) noexcept;
    static void afterCall() noexcept;

    /// From another thread: takes the run of this process while its thread
    /// is in the program's code, and leaves it to that thread for good. True
    /// when the run is so taken (now or before); false when no run is under
    /// way here or its thread is in the library, which acts on signals
    /// itself. With `fromItsThread`, the run's own thread, leaving it for
    /// good (the process exits from the program's code that the run
    /// called), takes it wherever it is.
    static bool takeRun(bool fromItsThread = false) noexcept;

    /// The process exits from the calling thread: no run starts any more,
    /// nor in a process forked from then on (this is never undone). Whether
    /// a run of this process is under way and not taken.
    static bool exitStarts() noexcept;
    /// The calling thread is the thread of the run under way in this
    /// process.
    static bool inRunThread() noexcept;
    /// For an exit, at most `wait`: true once the run has ended or was
    /// taken, false when the wait ran out. A run whose thread stopped to
    /// wait to be taken (`beforeCall`) is taken here: that thread never
    /// goes on.
    static bool waitForRunEndOrTake(std::chrono::milliseconds wait) noexcept;

    /// Fork handlers: the prepare step takes the gate, the parent gives it
    /// back; the child gives its copy back and says whether a run was under
    /// way then, and whether the run's thread forked.
    static void lockForFork() noexcept;
    static void unlockAfterFork() noexcept;
    static void afterForkInChild(bool& runUnderWay, bool& forkedByRunThread) noexcept;

    /// The calling thread waits for the end of the process, never to run
    /// again; it takes no signal meanwhile.
    [[noreturn]] static void waitForTheEnd() noexcept;

    /// The places of the run's way through the library where the tests of
    /// an exit from another thread hold it (`holdForTests`), so that the
    /// exit begins there whatever the load of the machine.
    enum class Place
    {
        /// `stopIfExiting`, before it looks whether the process exits: at
        /// each line of a large file that the start reads.
        MAY_STOP,
        /// A file that replaces one of the run's (`RunFile::replace`: the
        /// cache and hot-restart files), written whole and not yet renamed
        /// over it: where the end of the run writes them, among others.
        REPLACING_FILE
    };
    /// For tests alone: `hold` is called at each `Place`, in the thread
    /// that passes it; none by default, or with nullptr.
    static void holdForTests(void (*hold)(Place)) noexcept;
    /// The calling thread passes `place`: one atomic read while no test
    /// holds the run.
    static void pass(Place place) noexcept;
};

} // namespace QARNO_4_0_0

#endif
