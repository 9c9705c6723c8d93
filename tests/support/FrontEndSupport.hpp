#ifndef QARNO_TESTS_SUPPORT_FRONTENDSUPPORT_HPP
#define QARNO_TESTS_SUPPORT_FRONTENDSUPPORT_HPP

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Param/AllParameters.hpp"
#include "support/TestSupport.hpp"

namespace QarnoTest
{

/// Makes `dir` the working directory for the life of the object.
class ChangeDir
{
public:
    explicit ChangeDir(const std::string& dir);
    ~ChangeDir();
    ChangeDir(const ChangeDir&) = delete;
    ChangeDir& operator=(const ChangeDir&) = delete;

private:
    std::string _previous;
};

/// What a child process left: its exit status (-1 when it did not exit)
/// or the signal that ended it, and its two streams.
struct ProcessResult
{
    int exitStatus = -1;
    int termSignal = 0;
    /// Still running when the wait gave up: it was killed.
    bool timedOut = false;
    std::string out;
    std::string err;
};

/// How a process ended, as a shell reports it: the exit status, or 128 +
/// the number of the signal that ended it.
int shellStatus(const ProcessResult& result);

/// Runs `program` with `args` in `dir` (standard input empty), and waits.
ProcessResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& dir);

/// Where the standard output of a `RunningProgram` goes.
enum class ProgramOutput
{
    /// A file, which `outputSoFar` and `finish` read.
    FILE,
    /// A pipe whose reader is gone (a quit pager, `| head` once it has its
    /// lines): every write to it fails.
    CLOSED_PIPE,
    /// A pipe that the test holds open and never reads (a reader that
    /// stalled), which `fillOutput` fills; nothing of it is read.
    UNREAD_PIPE,
    /// A file, and standard error an `UNREAD_PIPE` (nothing of it is read).
    UNREAD_ERROR_PIPE,
    /// Standard output and error one `UNREAD_PIPE` (`2>&1 | stalled`).
    UNREAD_PIPE_FOR_BOTH,
    /// Standard output and error a pseudo-terminal, which `fillOutput`
    /// stops as a Ctrl-S typed there does; what it showed before is read.
    STOPPED_TERMINAL
};

/// A program started by `startProgram`, in a process group of its own (as
/// a shell starts a job), its standard error in a file (but where its
/// `ProgramOutput` says otherwise).
class RunningProgram
{
public:
    /// Starts `program` with `args` in `dir`, standard input empty, the
    /// signals at their default disposition, its standard output as
    /// `output` says.
    RunningProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& dir, ProgramOutput output);
    /// With `closedOutput`, standard output is a `CLOSED_PIPE`, else a
    /// `FILE`.
    RunningProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& dir, bool closedOutput = false);
    /// Kills what still runs.
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    long pid() const { return _pid; }

    /// What the program has written to its standard output so far.
    std::string outputSoFar() const;

    /// Fills the `UNREAD_PIPE` of standard output (or error) to the brim,
    /// through a description of the pipe of its own that does not wait, or
    /// stops the `STOPPED_TERMINAL`: from then on a write of the program to
    /// it waits (for ever). Whether it is full, or stopped.
    bool fillOutput() const;

    /// What the `UNREAD_PIPE` holds now, read without waiting: from then
    /// on it takes writes again.
    std::string drainOutput() const;

    /// Closes the test's reading end of the `UNREAD_PIPE`, as a job's end
    /// ends its reader (`| sleep` in the job's group): from then on a write
    /// of the program to it fails.
    void closeUnreadPipe();

    /// Waits for the end, at most `maxSeconds` (a guard against a hang, not
    /// a measure): a program still running then is killed, with `timedOut`.
    ProcessResult finish(double maxSeconds);

private:
    long _pid;
    std::unique_ptr<TempDir> _streams;
    /// The reading end of an `UNREAD_PIPE`; -1 for the other outputs.
    int _unreadPipe = -1;
    /// The `STOPPED_TERMINAL`: its slave's name, and what a thread reads
    /// of its master end until `finish`.
    std::string _terminal;
    struct TerminalReader;
    std::unique_ptr<TerminalReader> _terminalReader;
};

/// The program that runs qarno as the user nobody (`asNobody`).
extern const char* const SETPRIV;

/// The arguments of SETPRIV that run qarno with `args` as the user nobody.
std::vector<std::string> asNobody(const std::vector<std::string>& args);

/// Whether this test can run qarno as nobody: as root, where nobody may
/// start the program (a build in a folder closed to other users is left
/// out).
bool nobodyRuns();

/// Waits until `sign` answers true, asking it every 10 ms, at most
/// `maxSeconds`; whether it did.
bool waitFor(const std::function<bool()>& sign, double maxSeconds);

/// Waits until `path` exists, at most `maxSeconds`; whether it does.
bool waitForFile(const std::string& path, double maxSeconds);

/// How far the process `pid` has read the file `path`: the largest offset
/// of its descriptors on it (a run that also holds the file by a lock
/// descriptor keeps that one at 0); -1 while it has none open on it.
long long positionInFile(long pid, const std::string& path);

/// The system call that the main thread of the process `pid` waits in
/// now (its number, `SYS_read`, and its first argument); number -1 while it
/// runs, or once the process is gone.
struct WaitingCall
{
    long number = -1;
    unsigned long long firstArgument = 0;
};
WaitingCall waitingCallOf(long pid);

/// Whether a thread of the process `pid` waits now in a write(2) to its
/// descriptor `fd` (one that an output that takes nothing holds there).
bool aThreadWaitsToWrite(long pid, int fd);

/// Whether the main thread of the process `pid` waits now in a read(2) of
/// the file `path` (its descriptor open on it): a signal sent from then on
/// reaches that read, not the code before it.
bool waitsToRead(long pid, const std::string& path);

/// Whether the signal `sig` waits to be taken by the process `pid`: pending
/// for the process or for one of its threads. A signal sent to a process is
/// taken once a thread that lets it through runs; the handler has then run,
/// or is running.
bool signalPending(long pid, int sig);

/// Sends `sig` to the process group `pid` (as a terminal sends a Ctrl-C to
/// its job) and waits until the process `pid` has taken it, or has ended
/// (it takes no more signals), at most `maxSeconds`; whether it has.
bool sendToGroupAndWait(long pid, int sig, double maxSeconds);

/// Parameters of a problem in dimension 2 with those output types and
/// X0 ( 1 2 ) (none when `x0` is empty), display degree 2, file names
/// without seed; more lines in `lines`. Not checked.
std::shared_ptr<QARNO_4_0_0::AllParameters>
makeMainStepParameters(const std::string& bbOutputType, const std::vector<double>& x0 = {1, 2},
                       const std::vector<std::string>& lines = {});

/// The lines of a parameter file for the test blackbox executable in
/// dimension 2 from X0 ( 1 2 ), outputs "OBJ PB", with `more` appended.
std::string testBBParameterFile(const std::string& more);

/// How the program around the library of the tests (program_during_run)
/// evaluates: its block size (BB_MAX_BLOCK_SIZE), and whether its evaluator
/// has its own eval_block (which the library cannot stop inside: its block
/// is the program's code as one call).
struct ProgramEvaluation
{
    const char* name;
    int blockSize;
    bool ownEvalBlock;
};

/// eval_x and the program's own eval_block, in blocks of 1 and of 4.
extern const ProgramEvaluation PROGRAM_EVALUATIONS[4];

/// The arguments of program_during_run: the mode and the call, as it
/// evaluates.
std::vector<std::string> programArguments(const std::string& mode, int at,
                                          const ProgramEvaluation& e);

/// The evaluation points listed in a cache file, as their text "( x y )".
std::vector<std::string> cachedPointsOf(const std::string& cacheFileText);

/// The names of the lock files left in the folder `dir` (a run that ends
/// gives every hold up).
std::vector<std::string> lockFilesIn(const std::string& dir);

/// A wait of a turn for an output once a stop was under way, as the test
/// programs note it in waits.txt (`QarnoTools::watchOutputWaits`): the
/// descriptor, the stops of the run that the wait saw, and the lock files
/// that the run's folder held.
struct OutputWait
{
    int descriptor = -1;
    int stops = 0;
    size_t lockFiles = 0;
};

/// The waits noted in the folder `dir`, in order.
std::vector<OutputWait> outputWaitsIn(const std::string& dir);

/// What a stop may wait for outputs that take nothing: at most once, never
/// once a second stop came (a second Ctrl-C, a termination signal after a
/// Ctrl-C), and, where the first stop ends the run (a termination signal),
/// only once the run gave its files up.
void expectOneWaitAtMost(const std::string& dir, bool firstStopEndsRun);

/// The rows of a main statistics file (MAIN_STATS_FILE), by their label
/// with its colon ("Blackbox evaluations:").
std::map<std::string, long> mainStatsOf(const std::string& mainStatsFileText);

} // namespace QarnoTest

#endif
