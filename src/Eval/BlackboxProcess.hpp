#ifndef QARNO_EVAL_BLACKBOXPROCESS_HPP
#define QARNO_EVAL_BLACKBOXPROCESS_HPP

#include <chrono>
#include <csignal>
#include <cstddef>
#include <string>
#include <vector>

#include <sys/types.h>

#include "Util/SignalRecord.hpp"

namespace QARNO_4_0_0
{

class OutputSplitter;

/// The program of a block of the blackbox executable: `/bin/sh -c command`,
/// its standard output on a pipe, its standard input /dev/null, its standard
/// error that of the process. It runs in a process group of its own, so that
/// all it started can be ended with it when the run ends it (time limit,
/// termination signal, second interrupt), and so that a signal sent to the
/// run alone does not leave it running. The terminal no longer reaches that
/// group: an interrupt that the run receives is passed on to it. From that
/// group a read of the terminal stops it (SIGTTIN), which its standard input
/// keeps from happening; a program that reads /dev/tty, or sets the terminal
/// (SIGTTOU), is stopped all the same, and its evaluation ends there: the
/// program is ended and reaped before the next evaluation starts (what it
/// started is its own to wait for). It starts with no signal blocked,
/// whatever the thread of the run blocks, and with SIGCHLD at its default
/// disposition.
///
/// Where the process has SIGCHLD at its default disposition, the program is
/// the process's own child, waited for as pclose does. Elsewhere (SIGCHLD
/// ignored, SA_NOCLDWAIT, a handler of the program, which may wait for every
/// child) the system or the program's own code would take its exit status:
/// a helper process forked for the call starts it, with SIGCHLD at its
/// default disposition, waits for it and reports its status through a pipe,
/// no disposition of the process changed. Once the program started, the
/// helper keeps no descriptor but its end of that pipe: what the process
/// holds open (the report pipes of other calls among them) is not held open
/// by it.
class BlackboxProcess
{
public:
    /// Why the evaluation of a block ended early.
    enum class EarlyEnd
    {
        NONE,
        TIME_LIMIT,
        /// A termination signal received by the run.
        SIGNAL,
        /// The interrupt that ends the run (the second Ctrl-C).
        INTERRUPT,
        /// The terminal stopped the program (SIGTTIN, SIGTTOU): it read or
        /// set the terminal from its process group, and would wait for
        /// ever.
        TERMINAL_STOP
    };

    /// Starts the program; `started` tells whether it could.
    explicit BlackboxProcess(const std::string& command);
    BlackboxProcess(const BlackboxProcess&) = delete;
    BlackboxProcess& operator=(const BlackboxProcess&) = delete;

    /// Waits for the program as pclose does, also when an exception leaves
    /// the evaluation.
    ~BlackboxProcess();

    bool started() const { return _child.pid > 0; }
    /// Why the program could not be started (an errno value); 0 when it
    /// was, or when the system gave no reason.
    int startError() const { return _startError; }
    int output() const { return _output; }

    void closeOutput();

    /// An interrupt reached the run while the program ran.
    bool interrupted() const { return SignalRecord::getInterrupts() != _interruptsAtStart; }

    /// Looks, without waiting, whether the program has exited (it may not
    /// be reaped yet): what it wrote is then in the pipe. Notes on the way
    /// a stop of the program by the terminal, and a status that another
    /// part of the program took (which counts as an exit).
    bool lookForExit() { return _child.lookForExit(); }

    /// The signal by which the terminal stopped the program (SIGTTIN,
    /// SIGTTOU); 0 while it did not.
    int terminalStop() const { return _child.terminalStop; }

    /// Another part of the program took the program's exit status (a wait
    /// for any child in another thread): whether it succeeded is unknown.
    bool statusTakenElsewhere() const { return _child.statusTakenElsewhere; }

    /// What ends the wait early: the time limit passed, a termination
    /// signal, or the interrupt that ends the run; then the program stopped
    /// by the terminal. An interrupt received meanwhile is passed on to the
    /// program's group first, as the terminal's Ctrl-C reaches a program of
    /// its own group; a stopped program goes on to take it.
    EarlyEnd earlyEnd(size_t timeLimit);

    /// Milliseconds to wait at most before looking at the limit again.
    static int waitMs(size_t timeLimit);

    /// Reads the program's output to its end into `splitter`, which keeps
    /// one line per point and counts them all: a program writing more lines
    /// than points is not killed by a closed pipe before it exits. Once the
    /// program has exited, what it wrote is read and nothing more is waited
    /// for: a process it left behind may hold the output open for as long
    /// as it lives. Output taken as endless is not read further (the
    /// program then meets a closed pipe).
    EarlyEnd readOutput(size_t timeLimit, OutputSplitter& splitter);

    /// Waits for the end of the program, reaps it and gives its raw wait
    /// status; the wait ends early on the time limit, a termination signal
    /// or the interrupt that ends the run (the program is then still
    /// running). A program that has ended is taken as it ended, whatever
    /// came since.
    EarlyEnd wait(size_t timeLimit, int& status);

    /// Ends the program on a stop that ends the run (the time limit, a
    /// termination signal, the interrupt that ends the run): `signalValue`
    /// to its whole group, then SIGKILL to whatever is left after the grace
    /// period. While the run defers the graces (`deferGraces`), the program
    /// is left to its grace here, and the run waits for it once its files
    /// are written; otherwise it is waited for and reaped here.
    void endAsTheRunStops(int signalValue);

    /// Ends the program that the terminal stopped, whose evaluation fails
    /// while the run goes on: SIGTERM to its whole group, SIGKILL to
    /// whatever is left after the grace period, and reaps it here, before
    /// the next evaluation starts. A stop of the run that comes during the
    /// grace leaves what is left of it to the run's end, as
    /// `endAsTheRunStops` does.
    void endStoppedByTerminal();

    /// What the run knows of a stop of its own once its program ended.
    enum class StopOfRun
    {
        /// A stop (a termination signal, an interrupt) is recorded, or
        /// came while the run waited for it.
        RECORDED,
        /// The program's end may be a stop of the job: the run waited for
        /// its own, which did not come.
        NOT_FOLLOWED,
        /// None is recorded, and the program's end is none of a job's stop:
        /// not waited for.
        NOT_WAITED_FOR
    };

    /// Whether a stop of the run is recorded, once the program ended with
    /// the raw wait status `status`. A program that died of a stop signal of
    /// the run (`StopSignals`: SIGINT, SIGTERM, SIGHUP, and those of batch
    /// jobs and timers that the run took at their default disposition; or,
    /// as a shell reports one of its programs that did, with the exit code
    /// 128 + that signal) before the run had a stop recorded may have been
    /// reached first by a stop of the whole job (a batch system's end, a
    /// kill of every process of it), whose signal to the run follows within
    /// a moment: the run waits for it, up to
    /// STOP_FOLLOWS_MS, and no longer than it takes to come. After any other
    /// end it does not wait.
    StopOfRun waitForStopAfter(int status) const;

    /// How long the run waits, after a program died of a stop signal, for
    /// a stop of its own to follow.
    static constexpr int STOP_FOLLOWS_MS = 500;

    /// Whether the program, ended with the raw wait status `status`, was
    /// ended by the run's closed standard error, which it inherits: it died
    /// of SIGPIPE (or its shell says so, with exit code 141) and that
    /// standard error is now a pipe or a socket without a reader (`qarno p.txt 2>&1 | head
    /// -1` once head has its line). A program that died of SIGPIPE while the
    /// run's standard error has its reader (a file, a terminal, a pipe still
    /// read) died of a pipe of its own.
    static bool killedByClosedError(int status);

    /// From now on `endAsTheRunStops` leaves the program to its grace: the
    /// run that ends it writes its files first (a SIGKILL during the grace,
    /// a short kill-after of the job, then costs nothing), then waits for
    /// what is left of the grace with `finishDeferredEnds`.
    static void deferGraces();
    /// Waits for the programs left to their grace, each at most until its
    /// grace is over (counted from its signal), then kills what is left of
    /// their groups and reaps them; the ends wait for the grace themselves
    /// again. Allocates nothing: it runs where memory may have run out.
    static void finishDeferredEnds() noexcept;

    /// The time limit passed, a termination signal, or the interrupt that
    /// ends the run.
    static EarlyEnd earlyEndOf(size_t timeLimit);

    /// How a program ended, from its raw wait status: "ended with exit code
    /// 3", "was killed by signal 11 (SIGSEGV)".
    static std::string describeEnd(int status);

private:
    using SteadyClock = std::chrono::steady_clock;

    /// The program's process and, where it has one, its helper with the
    /// read end of its reports: what is known of its end, and the one place
    /// that learns it, reaps it and waits for its grace.
    struct Child
    {
        pid_t pid = -1;
        /// Why the helper could not start the program (an errno value).
        int spawnError = 0;
        /// The helper and the read end of its reports; -1 without one.
        pid_t helper = -1;
        int reports = -1;
        /// Its end is known (its status, or that it is lost); a helper
        /// holds the ended program until it is released.
        bool reaped = false;
        /// The raw wait status once reaped; -1 while unknown.
        int status = -1;
        int terminalStop = 0;
        bool statusTakenElsewhere = false;
        /// When the grace that its ending signal opened is over.
        SteadyClock::time_point graceEnds;

        /// What `takeReports` waits for.
        enum class Until
        {
            /// Nothing: the reports that came are taken.
            NOTHING,
            /// The report of the program's start.
            START,
            /// The report of the program's end (or the helper gone).
            END
        };

        /// Takes the helper's reports: those that came, or until the one
        /// that `until` names.
        void takeReports(Until until);
        bool lookForExit();
        /// Waits for the program's end (the helper's report of it, then the
        /// helper) and takes its status.
        void reap();
        /// Lets the helper go (it holds the ended program until then, so
        /// that its number and that of its group stay the program's) and
        /// waits for it.
        void releaseHelper();
        /// `signalValue` to the program's whole group, and SIGCONT so that
        /// a stopped program takes it; its grace starts.
        void signalGroup(int signalValue);
        /// Waits until the group, sent its ending signal, has gone, the
        /// grace is over, or `handOver()`; true in the last case, the
        /// program left as it is.
        template <class HandOver> bool waitForGrace(HandOver handOver);
        /// SIGKILL to what is left of the group, and reaps the program.
        void killAndReap();
    };

    /// Hands the program over to the run's end, which waits for its grace,
    /// where the run defers graces (and there is room to keep it); false
    /// otherwise, the program still this object's.
    bool handOverToRunEnd();

    Child _child;
    int _startError;
    int _output;
    std::sig_atomic_t _interruptsAtStart;
    std::sig_atomic_t _interruptsSeen;

    /// Only the run's own thread ends programs and waits for them.
    static bool _gracesDeferred;
    static std::vector<Child> _deferredEnds;
};

} // namespace QARNO_4_0_0

#endif
