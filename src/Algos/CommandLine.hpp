#ifndef QARNO_ALGOS_COMMANDLINE_HPP
#define QARNO_ALGOS_COMMANDLINE_HPP

namespace QARNO_4_0_0
{

class MainStep;

/// The command line of a QARNO program, on a main step made by the caller
/// (a program may give one whose algorithms or evaluator are its own):
///
///     prog parameters_file     a run from the file
///     prog -i                  the notice text
///     prog -h [keyword]        the help of the parameters (of those that
///                              match the keyword)
///     prog -v                  the version
///     prog -u                  the usage
///
/// Any other call shows the usage. The answer is the exit status: 0 for
/// what went as asked; 1 for a wrong call, a run that ended on an error, a
/// run that ended without a feasible point (none of its evaluations, nor
/// of its cache file, is one) or a run that could not write a file it was
/// asked to write (named on standard error at its end); `interruptedStatus()`
/// for a run that the user interrupted (its files written); 128 + n for a
/// run that the termination signal n ended (its files written). The run
/// stops on the signals of batch jobs and of timers too, which it finds at
/// their default disposition unless the process ignores them
/// (`StopSignals::AT_THE_DEFAULT`), and takes every stop signal whatever
/// mask the process was started with. A termination signal (SIGTERM,
/// SIGHUP, those of batch jobs and timers, SIGPIPE for a write without a
/// reader) ends the process on that signal at the end of the run, before
/// this returns, where the signal can end it.
/// No exception leaves it: a failed run is reported on standard error as
/// "Error: " and the library's message.
int runCommandLine(int argc, char** argv, MainStep& mainStep);

/// The status of a run that the user interrupted (Ctrl-C): 128 + SIGINT,
/// as a shell reports a program that the interrupt ended.
int interruptedStatus();

/// For the program's `main`, once the main step is gone: after the status
/// of a run that a signal stopped (an interrupt, or the termination signal
/// that the run received) the process ends on that signal (its temporary
/// files removed first), as a program that the signal ends, so that a shell
/// script that runs it stops too; where the signal cannot end it (blocked,
/// or the process is the first of a process-id namespace, a container's
/// program without an init), it exits with that status. Any other status is
/// returned.
int passOnStopSignal(int status);

} // namespace QARNO_4_0_0

#endif
