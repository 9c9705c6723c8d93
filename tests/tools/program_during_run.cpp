// A program that embeds the library through its installed headers and, while
// a run of its is under way, does what programs do: gets signals, exits,
// forks. Its run writes c.txt (cache), h.txt (history), sol.txt (solution)
// and main.txt (main statistics) in the working directory; each call of
// eval_x that returns first adds its point to calls.txt.
//
//     program_during_run MODE K [BLOCK [eval_block]]
//
// BLOCK is BB_MAX_BLOCK_SIZE (1 when not given). With "eval_block" the
// evaluator has its own eval_block, which evaluates the points of its block
// one after the other as eval_x evaluates one, and first adds the size of
// its block to blocks.txt; "the K-th call of eval_x" below is then the
// K-th point it evaluates, and calls.txt gets each point whose evaluation
// returns inside the block.
//
// At the K-th call of eval_x:
//   handler-SIG: the program installed its own handler of SIG (SIGTERM,
//       SIGHUP, SIGINT, or one of those that stop a run only at their
//       default disposition: SIGUSR1, SIGUSR2, SIGXCPU, SIGALRM, SIGPROF,
//       SIGVTALRM) before the run, which sets a flag; eval_x makes the file
//       "inside" and waits for the flag (60 s at most), then returns;
//   ignored-SIG: the program ignores SIG (as handler-SIG) before the run;
//       eval_x sends SIG to its process, then returns; main prints "SIG
//       still ignored" after the run where it is;
//   wait: eval_x makes "inside" and waits until the file "go" exists (for
//       ever), then returns;
//   print: each call of eval_x prints a line with std::cout ("call N"), a
//       program's progress; the K-th makes "inside" and waits until the file
//       "full" exists (the test filled standard output, a pipe nobody reads),
//       then prints its line, a write that waits for ever, holding the C
//       stream;
//   print-worker: as wait, and a thread of the program, started before the
//       run, which blocks SIGINT, SIGTERM and SIGHUP (so that the main
//       thread takes them, as a program's workers often do), prints a line
//       with std::cout every 10 ms once "full" exists: its write waits for
//       ever, holding the C stream, while eval_x waits;
//   log-worker: as print-worker, the worker's lines written with std::cerr
//       (the test filled standard error): its write waits for ever, holding
//       the C stream stderr;
//   unsynced: as wait, in a program that calls
//       std::ios::sync_with_stdio(false) first; each call before the K-th
//       writes a line to std::cerr, then one to std::cout, ended by '\n'
//       alone (what std::cout holds stays in the C++ library's buffer);
//   no-thread: as wait, in a process where no thread can start (a filter of
//       the system calls, as a limit on the processes of the user makes the
//       start of a thread fail); exits with 77 at once where the filter
//       cannot be installed;
//   exit: eval_x calls exit(3);
//   main-returns: the run is in a thread of its own; eval_x tells main and
//       waits for ever; main returns 5;
//   main-exits: the run is in a thread of its own; eval_x tells main and
//       returns; main calls exit(6);
//   main-exits-during-call: as main-exits, but eval_x returns only once the
//       exit has begun (the library says that the process is ending: the
//       exit waits for the run), 60 s at most; each call of the program's
//       code by the run (eval_x, or the program's eval_block) that starts
//       after that adds a line to after-exit.txt;
//   fork: eval_x forks; the child tries to execute a program that does not
//       exist and, as that fails, returns false into the run. The child then
//       tries a second run and writes what happened in child.txt: "run:"
//       with the text of the exception that ended its run, or "ended", "calls
//       after the fork:" and their number, "second run:" with the text of
//       the exception that refused it, or "ran".
//   blocked-during, blocked-during-handler-SIG: the run is in a worker
//       thread that blocks SIGINT, SIGTERM, SIGHUP and those that stop a run
//       only at their default disposition (so that the main thread takes
//       them), which main waits for in join(); eval_x does as wait, or with
//       the program's handler of SIG installed before the run, as
//       handler-SIG;
//   blocked-print: as blocked-during, eval_x doing as print;
//   blocked-between, blocked-between-handler-SIG: as blocked-during, but
//       eval_x only evaluates: at the end of the first iteration, between two
//       calls of eval_x, the program's callback makes the file "between" and
//       waits until the run has recorded a termination signal (60 s at most).
//   blocked-between-exit: as blocked-between, with the program's handler of
//       SIGTERM installed before the run, which calls exit(5), as a program
//       does that ends on SIGTERM; once its run returns, the worker reads the
//       result from the cache again and again (60 s at most). So that the
//       exit runs while the worker reads: the handler waits (60 s at most)
//       until it does before it calls exit, and a handler of the exit that
//       the program registered before the run (run after the library's)
//       waits (60 s at most) until the worker has read it twice more.
//   siginfo, siginfo-nodefer, siginfo-resethand: the program installed its own
//       handler of SIGTERM before the run, with SA_SIGINFO, SIGUSR1 in its
//       mask, and SA_NODEFER or SA_RESETHAND; it notes what it was given
//       (the sender, the context of the code that the signal interrupted)
//       and the mask it runs under, and sets a flag. eval_x makes "inside"
//       and waits for the flag (60 s at most); with K 0 main does so before
//       any run, and ends there. Prints the notes ("sender", "code",
//       "interrupted code blocks SIGUSR1", "handler blocks SIGUSR1",
//       "handler blocks SIGTERM") and the disposition of SIGTERM once the
//       handler returned, after the run ("SIGTERM then: handler" or
//       "default");
//   defaults-again: eval_x sets SIGINT, SIGTERM and SIGHUP to their default
//       disposition, theirs before the run, at each call before the K-th;
//       at the K-th call, as wait;
//   chain: eval_x installs at its first call a handler of SIGTERM that calls
//       the handler it found, as a crash reporter does; after the run, main
//       makes "after" and waits 60 s for a signal, then prints "still alive";
//   chain-between: as chain, but the signal comes during the run: at the end
//       of the first iteration after the K-th call, between two calls of
//       eval_x, the program's callback makes the file "between" and waits
//       until the file "go" exists (60 s at most);
//   chain-raise-between: as chain-between, but the handler is installed by
//       the callback, there, after the last call of eval_x, and passes the
//       signal on as faulthandler's chain does: with SA_NODEFER and
//       SA_ONSTACK, on an alternate stack that the callback gives the
//       thread, it puts back the disposition it found, raises the signal
//       again, then installs itself again;
//   twice-HANDLER-WHERE: two signals during the run. HANDLER: SIGHUP, the
//       program's handler of SIGHUP installed before the run, SIGTERM at its
//       default disposition; resethand, the program's handler of SIGTERM
//       installed before the run with SA_RESETHAND. WHERE: call, eval_x makes
//       "inside" at the K-th call and waits for the handler to run (60 s at
//       most), then the callback waits as in chain-between, at the end of
//       the first iteration after the K-th call; between, only the callback
//       waits, there; one-call, eval_x makes "inside" at the K-th call and
//       waits until the handler ran twice (60 s at most);
//   sigint-HANDLER-WHERE: Ctrl-Cs during the run, to the program's own
//       handler of SIGINT installed before the run. HANDLER: flag, with
//       std::signal; siginfo, with SA_SIGINFO, which notes the signal that
//       its information names ("no information" where it has none);
//       resethand, with SA_RESETHAND; exits, which calls exit(7); default,
//       none. WHERE: call, eval_x makes "inside" at the K-th call and waits
//       until the file "go" exists (60 s at most); between, the callback
//       waits as in chain-between, at the end of the first iteration after
//       the K-th call;
//   reraise, handler-exits: the program installed before the run its own
//       handler of SIGTERM, which ends the process: as the C library's manual
//       shows (the default disposition put back, the signal raised again), or
//       by exit(7); eval_x does as wait;
//   segv: the program installed before the run its own handler of SIGSEGV,
//       with SA_SIGINFO, which writes to segv.txt "code" and the si_code it
//       was given, then "address of the fault" where it was given the address
//       that faulted (else "another address"), and ends the process with
//       _exit(3); eval_x reads from an address where nothing is mapped;
//   popen, popen-fails: every call of eval_x first adds its point to
//       asked.txt, then reads f(x) from a simulator that it starts with
//       popen (a shell), and returns false when the simulator printed
//       nothing. At the K-th call the simulator makes "inside" and waits for
//       a signal, which ends it (popen), or prints nothing at once, with no
//       signal (popen-fails). With K 0 no call does either. The run has no
//       Nelder-Mead search: a next run from the cache file polls as the run
//       before it did.
//   popen-fails-signalfd: as popen-fails, but main blocks SIGTERM before any
//       thread starts (every thread blocks it), to read it with signalfd once
//       its run returned, and the K-th call sends SIGTERM to the process
//       before its simulator fails; main prints "read SIGTERM" when it read
//       it there.
//   system, system-raises: every call of eval_x first adds its point to
//       asked.txt and runs a simulator with std::system, which ignores
//       SIGINT in this process while the simulator runs; at the K-th call
//       the simulator makes "inside" and waits for a signal, which ends it,
//       and eval_x returns false. With system-raises, eval_x raises SIGINT
//       first when the status says that the simulator died of it.
//
// Each handler of the program adds the name of its signal to handled.txt at
// each call (the chain modes: "chained").
//
// Prints, when main gets there: "calls N", "handler calls H", "seen during
// the call" when eval_x saw the flag, and "run: ended" or "run:" with the
// text of the exception that ended it. The waits of a stop for an output
// are noted in waits.txt (`QarnoTools::watchOutputWaits`).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <cerrno>
#include <cstddef>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/syscall.h>
#endif

#include "Algos/MainStep.hpp"
#include "Algos/Step.hpp"
#include "Cache/CacheBase.hpp"
#include "Eval/EvalPoint.hpp"
#include "Eval/Evaluator.hpp"
#include "Param/AllParameters.hpp"
#include "Util/SignalRecord.hpp"
#include "tools/ProgramSupport.hpp"

namespace
{

using namespace QARNO_4_0_0;
using QarnoTools::appendLine;
using QarnoTools::makeFile;
using QarnoTools::runOnce;

std::string gMode;
long gAt = 0;
/// BB_MAX_BLOCK_SIZE, and whether the evaluator has its own eval_block.
long gBlockSize = 1;
bool gOwnEvalBlock = false;

volatile std::sig_atomic_t gFlag = 0;
volatile std::sig_atomic_t gHandlerCalls = 0;
std::atomic<bool> gSeenDuringCall{false};

/// Said by eval_x to main (the modes with the run in a thread); never
/// destroyed, as the exit goes on while the run's thread still holds them.
std::mutex& gMutex = *new std::mutex();
std::condition_variable& gReached = *new std::condition_variable();
bool gAtK = false;

/// In the child of the fork mode: the calls of eval_x it made.
pid_t gParent = 0;
std::atomic<long> gChildCalls{0};

/// Adds the line `name` to handled.txt, with system calls alone: from a
/// handler.
void noteHandled(const char* name)
{
    const int fd = ::open("handled.txt", O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0)
    {
        size_t length = 0;
        while ('\0' != name[length])
        {
            ++length;
        }
        const ssize_t written = ::write(fd, name, length);
        const ssize_t end = ::write(fd, "\n", 1);
        static_cast<void>(written);
        static_cast<void>(end);
        ::close(fd);
    }
}

/// The signals that the modes name.
const struct
{
    const char* name;
    int value;
} NAMED_SIGNALS[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP},   {"SIGINT", SIGINT},
                     {"SIGUSR1", SIGUSR1}, {"SIGUSR2", SIGUSR2}, {"SIGXCPU", SIGXCPU},
                     {"SIGALRM", SIGALRM}, {"SIGPROF", SIGPROF}, {"SIGVTALRM", SIGVTALRM}};

const char* nameOf(int signalValue)
{
    for (const auto& named : NAMED_SIGNALS)
    {
        if (named.value == signalValue)
        {
            return named.name;
        }
    }
    return "another signal";
}

/// The signal that `name` names; 0 for none of NAMED_SIGNALS.
int signalNamed(const std::string& name)
{
    for (const auto& named : NAMED_SIGNALS)
    {
        if (name == named.name)
        {
            return named.value;
        }
    }
    return 0;
}

void programHandler(int signalValue)
{
    noteHandled(nameOf(signalValue));
    gFlag = 1;
    gHandlerCalls = gHandlerCalls + 1;
}

/// Waits, 10 ms at a time, until `done` or for `seconds` (< 0: for ever).
template <typename Done> void waitUntil(Done done, double seconds)
{
    for (double waited = 0; !done() && (seconds < 0 || waited < seconds); waited += 0.01)
    {
        ::usleep(10000);
    }
}

// ---------------------------------------------------------------------------
// The modes of the program's own signal handling
// ---------------------------------------------------------------------------

/// What the siginfo handler was given, and the mask it ran under.
volatile std::sig_atomic_t gSender = -1;
volatile std::sig_atomic_t gCode = -1;
volatile std::sig_atomic_t gInterruptedBlocksUsr1 = -1;
volatile std::sig_atomic_t gHandlerBlocksUsr1 = -1;
volatile std::sig_atomic_t gHandlerBlocksItself = -1;

void siginfoHandler(int signalValue, siginfo_t* info, void* context)
{
    gSender = static_cast<std::sig_atomic_t>(info->si_pid);
    gCode = info->si_code;
    // As a crash reporter reads the state of the code that the signal
    // interrupted, from the context; -2 without one.
    gInterruptedBlocksUsr1 =
        (nullptr == context)
            ? -2
            : sigismember(&static_cast<const ucontext_t*>(context)->uc_sigmask, SIGUSR1);
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    gHandlerBlocksUsr1 = sigismember(&mask, SIGUSR1);
    gHandlerBlocksItself = sigismember(&mask, signalValue);
    noteHandled(nameOf(signalValue));
    gFlag = 1;
    gHandlerCalls = gHandlerCalls + 1;
}

/// The handler that the chain mode's handler calls on.
struct sigaction gChained = {};

void chainingHandler(int signalValue, siginfo_t* info, void* context)
{
    noteHandled("chained");
    gHandlerCalls = gHandlerCalls + 1;
    if (0 != (gChained.sa_flags & SA_SIGINFO) && nullptr != gChained.sa_sigaction)
    {
        gChained.sa_sigaction(signalValue, info, context);
    }
}

/// The disposition that the chain-raise-between mode's handler found.
struct sigaction gRaiseChained = {};

void raisingChainHandler(int signalValue)
{
    noteHandled("chained");
    gHandlerCalls = gHandlerCalls + 1;
    struct sigaction own = {};
    sigaction(signalValue, &gRaiseChained, &own);
    ::raise(signalValue);
    sigaction(signalValue, &own, nullptr);
}

/// The chain-raise-between mode's handler of SIGTERM, on an alternate stack
/// of the calling thread.
void installRaisingChain()
{
    static char stackSpace[64 * 1024];
    stack_t alternate = {};
    alternate.ss_sp = stackSpace;
    alternate.ss_size = sizeof(stackSpace);
    sigaltstack(&alternate, nullptr);
    struct sigaction action = {};
    action.sa_handler = raisingChainHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_NODEFER | SA_ONSTACK;
    sigaction(SIGTERM, &action, &gRaiseChained);
}

bool isSiginfoMode()
{
    return 0 == gMode.rfind("siginfo", 0);
}

std::string dispositionOfSigterm()
{
    struct sigaction current = {};
    sigaction(SIGTERM, nullptr, &current);
    // The kernel that resets a handler installed with SA_RESETHAND leaves
    // its flags.
    if (SIG_DFL == current.sa_handler)
    {
        return "default";
    }
    return (0 != (current.sa_flags & SA_SIGINFO) && &siginfoHandler == current.sa_sigaction)
               ? "handler"
               : "other";
}

void printSiginfoNotes()
{
    std::printf("sender %d\ncode %d\ninterrupted code blocks SIGUSR1 %d\nhandler blocks SIGUSR1 "
                "%d\nhandler blocks SIGTERM %d\nSIGTERM then: %s\n",
                static_cast<int>(gSender), static_cast<int>(gCode),
                static_cast<int>(gInterruptedBlocksUsr1), static_cast<int>(gHandlerBlocksUsr1),
                static_cast<int>(gHandlerBlocksItself), dispositionOfSigterm().c_str());
}

/// The handler of the reraise mode: it cleans up (notes its call), then
/// ends the process as the default disposition does.
void reraisingHandler(int signalValue)
{
    noteHandled(nameOf(signalValue));
    std::signal(signalValue, SIG_DFL);
    std::raise(signalValue);
}

/// The handler of the handler-exits mode.
void exitingHandler(int signalValue)
{
    noteHandled(nameOf(signalValue));
    std::exit(7);
}

/// The address that the segv mode reads: in the first page, below what
/// the kernel lets any mapping take (vm.mmap_min_addr), so that nothing is
/// ever mapped there. A page unmapped at the start would not do: a later
/// allocation (a sanitizer's) may map it again.
void* gUnmapped = nullptr;
/// Read at run time, so that no compiler takes the read for a constant one.
volatile std::uintptr_t gLowAddress = 0x100;

/// Writes `text` to segv.txt, from a handler.
void writeSegvNote(const char* text, size_t length)
{
    const int fd = ::open("segv.txt", O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0)
    {
        const ssize_t written = ::write(fd, text, length);
        static_cast<void>(written);
        ::close(fd);
    }
}

void segvHandler(int /*signalValue*/, siginfo_t* info, void* /*context*/)
{
    // "code " and the code, a small number, in decimal: no formatting
    // function is safe in a handler.
    char code[32] = "code ";
    size_t at = 5;
    int value = info->si_code;
    if (value < 0)
    {
        code[at++] = '-';
        value = -value;
    }
    char digits[12];
    size_t count = 0;
    do
    {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (0 != value && count < sizeof(digits));
    while (count > 0)
    {
        code[at++] = digits[--count];
    }
    code[at++] = '\n';
    writeSegvNote(code, at);
    static const char same[] = "address of the fault\n";
    static const char other[] = "another address\n";
    if (gUnmapped == info->si_addr)
    {
        writeSegvNote(same, sizeof(same) - 1);
    }
    else
    {
        writeSegvNote(other, sizeof(other) - 1);
    }
    ::_exit(3);
}

/// The modes PREFIX-HANDLER-WHERE (twice-, sigint-): HANDLER, or WHERE;
/// empty for another mode.
std::string handlerOfMode(const std::string& prefix)
{
    if (0 != gMode.rfind(prefix, 0))
    {
        return "";
    }
    const std::string rest = gMode.substr(prefix.size());
    return rest.substr(0, rest.find('-'));
}

std::string whereOfMode(const std::string& prefix)
{
    const std::string handler = handlerOfMode(prefix);
    return handler.empty() ? "" : gMode.substr(prefix.size() + handler.size() + 1);
}

std::string twiceHandler()
{
    return handlerOfMode("twice-");
}

std::string twiceWhere()
{
    return whereOfMode("twice-");
}

/// The handler of SIGINT of the mode sigint-siginfo-WHERE.
void interruptInfoHandler(int signalValue, siginfo_t* info, void* /*context*/)
{
    noteHandled((nullptr != info && signalValue == info->si_signo) ? nameOf(signalValue)
                                                                   : "no information");
    gFlag = 1;
    gHandlerCalls = gHandlerCalls + 1;
}

/// The program's own handler of SIGINT of the mode sigint-HANDLER-WHERE,
/// installed before the run.
void installInterruptHandler()
{
    const std::string handler = handlerOfMode("sigint-");
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    if ("flag" == handler || "resethand" == handler)
    {
        action.sa_handler = programHandler;
        action.sa_flags = SA_RESTART | (("resethand" == handler) ? SA_RESETHAND : 0);
    }
    else if ("siginfo" == handler)
    {
        action.sa_sigaction = interruptInfoHandler;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
    }
    else if ("exits" == handler)
    {
        action.sa_handler = exitingHandler;
        action.sa_flags = SA_RESTART;
    }
    else
    {
        return;
    }
    sigaction(SIGINT, &action, nullptr);
}

/// The calling thread lets no stop signal through: the program's main
/// thread takes them, as a program whose run or worker is in a thread of
/// its own has it.
void blockStopSignalsInThisThread()
{
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const auto& named : NAMED_SIGNALS)
    {
        sigaddset(&blocked, named.value);
    }
    ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
}

/// The calls of eval_x so far.
std::atomic<long> gCallsSoFar{0};

/// The callback of the modes whose signal comes between two calls: at the
/// end of the first iteration after the K-th call, "between", then a wait
/// for "go".
void waitBetweenCalls()
{
    Step::addCallback(CallbackType::ITERATION_END,
                      [](const Step& /*step*/, bool& stop)
                      {
                          stop = false;
                          static bool made = false;
                          if (!made && gCallsSoFar >= gAt)
                          {
                              made = true;
                              if ("chain-raise-between" == gMode)
                              {
                                  installRaisingChain();
                              }
                              makeFile("between");
                              waitUntil([] { return 0 == ::access("go", F_OK); }, 60);
                          }
                      });
}

/// Before the run: the handlers of the modes that install them with
/// sigaction. With a siginfo mode and K 0, the signal comes now, and main
/// ends here: true.
bool setUpSignalModes()
{
    if ("reraise" == gMode || "handler-exits" == gMode)
    {
        std::signal(SIGTERM, ("reraise" == gMode) ? reraisingHandler : exitingHandler);
    }
    else if ("segv" == gMode)
    {
        gUnmapped = reinterpret_cast<void*>(gLowAddress);
        struct sigaction action = {};
        action.sa_sigaction = segvHandler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO;
        sigaction(SIGSEGV, &action, nullptr);
    }
    else if ("SIGHUP" == twiceHandler())
    {
        std::signal(SIGHUP, programHandler);
    }
    else if ("resethand" == twiceHandler())
    {
        struct sigaction action = {};
        action.sa_handler = programHandler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(SIGTERM, &action, nullptr);
    }
    installInterruptHandler();
    if (("twice-" == gMode.substr(0, 6) && "one-call" != twiceWhere()) ||
        "between" == whereOfMode("sigint-") || "chain-between" == gMode ||
        "chain-raise-between" == gMode)
    {
        waitBetweenCalls();
    }
    if (!isSiginfoMode())
    {
        return false;
    }
    struct sigaction action = {};
    action.sa_sigaction = siginfoHandler;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGUSR1);
    action.sa_flags = SA_SIGINFO | (("siginfo-nodefer" == gMode) ? SA_NODEFER : 0) |
                      (("siginfo-resethand" == gMode) ? SA_RESETHAND : 0);
    sigaction(SIGTERM, &action, nullptr);
    if (0 != gAt)
    {
        return false;
    }
    makeFile("inside");
    waitUntil([] { return 0 != gFlag; }, 60);
    printSiginfoNotes();
    return true;
}

/// At each call of eval_x.
void signalModesAtCall(long call)
{
    if ("defaults-again" == gMode && call < gAt)
    {
        for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        {
            std::signal(sig, SIG_DFL);
        }
    }
    else if ("defaults-again" == gMode && call == gAt)
    {
        makeFile("inside");
        waitUntil([] { return 0 == ::access("go", F_OK); }, -1);
    }
    else if (("chain" == gMode || "chain-between" == gMode) && 1 == call)
    {
        struct sigaction action = {};
        action.sa_sigaction = chainingHandler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO;
        sigaction(SIGTERM, &action, &gChained);
    }
    else if (!twiceHandler().empty() && "between" != twiceWhere() && call == gAt)
    {
        makeFile("inside");
        const int calls = ("one-call" == twiceWhere()) ? 2 : 1;
        waitUntil([calls] { return gHandlerCalls >= calls; }, 60);
    }
    else if ("call" == whereOfMode("sigint-") && call == gAt)
    {
        makeFile("inside");
        waitUntil([] { return 0 == ::access("go", F_OK); }, 60);
    }
    else if ("segv" == gMode && call == gAt)
    {
        const volatile char* unmapped = static_cast<const volatile char*>(gUnmapped);
        static_cast<void>(*unmapped);
    }
    else if (isSiginfoMode() && call == gAt)
    {
        makeFile("inside");
        waitUntil([] { return 0 != gFlag; }, 60);
        gSeenDuringCall = 0 != gFlag;
    }
}

/// After the run.
void signalModesAfterRun()
{
    if (isSiginfoMode())
    {
        printSiginfoNotes();
    }
    else if ("chain" == gMode)
    {
        std::fflush(stdout);
        makeFile("after");
        ::sleep(60);
        std::printf("still alive\n");
    }
}

class ProgramEvaluator : public Evaluator
{
public:
    explicit ProgramEvaluator(const std::shared_ptr<AllParameters>& params)
        : Evaluator(params->get_eval_params())
    {
    }

    bool eval_x(EvalPoint& x, const Double& /*hMax*/, bool& countEval) const override
    {
        calledByTheRun("eval_x");
        return evaluate(x, countEval);
    }

    long calls() const { return _calls; }

protected:
    /// A call of the program's code by the run: counted in the child of a
    /// fork; noted once the exit began, in the mode where the exit begins
    /// during a call.
    static void calledByTheRun(const char* what)
    {
        if (0 != gParent)
        {
            ++gChildCalls;
        }
        if ("main-exits-during-call" == gMode && SignalRecord::processEnding())
        {
            appendLine("after-exit.txt", what);
        }
    }

    /// One point, as the mode says at the K-th.
    bool evaluate(EvalPoint& x, bool& countEval) const
    {
        ++gCallsSoFar;
        if (0 == gParent && ++_calls == gAt)
        {
            if (!atK())
            {
                return false;
            }
        }
        if (0 == gParent)
        {
            signalModesAtCall(_calls);
        }
        if ("print" == gMode)
        {
            std::cout << "call " << _calls << std::endl;
        }
        if ("unsynced" == gMode)
        {
            // In this order: std::cerr, tied to std::cout, flushes it first.
            std::cerr << "log " << _calls << '\n';
            std::cout << "call " << _calls << '\n';
        }
        if (0 == gMode.rfind("popen", 0))
        {
            return askSimulator(x, countEval, _calls == gAt);
        }
        if (0 == gMode.rfind("system", 0))
        {
            appendLine("asked.txt", x.Point::display());
            countEval = true;
            if (_calls == gAt)
            {
                const int status = std::system(": > inside; exec sleep 300");
                if ("system-raises" == gMode && WIFSIGNALED(status) && SIGINT == WTERMSIG(status))
                {
                    // What the simulator died of reaches the run, which the
                    // C library kept from it while the simulator ran.
                    std::raise(SIGINT);
                }
                return false;
            }
            if (0 != std::system("exit 0"))
            {
                return false;
            }
        }
        const double a = x[0].todouble() - 0.5;
        const double b = x[1].todouble() + 0.5;
        x.setBBO(std::to_string(a * a + b * b), "OBJ");
        countEval = true;
        if (0 == gParent)
        {
            appendLine("calls.txt", x.display());
        }
        return true;
    }

private:
    /// The popen modes: f(x) as a simulator started with popen prints it;
    /// false when it printed nothing (`waits`: it waits for a signal that
    /// ends it, or fails alone).
    static bool askSimulator(EvalPoint& x, bool& countEval, bool waits)
    {
        appendLine("asked.txt", x.Point::display());
        const double a = x[0].todouble() - 0.5;
        const double b = x[1].todouble() + 0.5;
        const std::string command = !waits               ? "echo " + std::to_string(a * a + b * b)
                                    : ("popen" == gMode) ? ": > inside; exec sleep 300"
                                                         : "exit 1";
        if (waits && "popen-fails-signalfd" == gMode)
        {
            ::kill(::getpid(), SIGTERM);
        }
        std::string output;
        if (FILE* simulator = ::popen(command.c_str(), "r"))
        {
            char buffer[256];
            size_t read = 0;
            while ((read = std::fread(buffer, 1, sizeof(buffer), simulator)) > 0)
            {
                output.append(buffer, read);
            }
            ::pclose(simulator);
        }
        countEval = true;
        while (!output.empty() && '\n' == output.back())
        {
            output.pop_back();
        }
        if (output.empty())
        {
            return false;
        }
        x.setBBO(output, "OBJ");
        appendLine("calls.txt", x.display());
        return true;
    }

    /// What the K-th call does; false for the child of a fork.
    bool atK() const
    {
        if (0 == gMode.rfind("handler-", 0))
        {
            makeFile("inside");
            waitUntil([] { return 0 != gFlag; }, 60);
            gSeenDuringCall = 0 != gFlag;
        }
        else if ("print" == gMode)
        {
            makeFile("inside");
            waitUntil([] { return 0 == ::access("full", F_OK); }, -1);
        }
        else if ("wait" == gMode || "no-thread" == gMode || "reraise" == gMode ||
                 "handler-exits" == gMode || "print-worker" == gMode || "log-worker" == gMode ||
                 "unsynced" == gMode)
        {
            makeFile("inside");
            waitUntil([] { return 0 == ::access("go", F_OK); }, -1);
        }
        else if (0 == gMode.rfind("ignored-", 0))
        {
            ::kill(::getpid(), signalNamed(gMode.substr(8)));
        }
        else if ("exit" == gMode)
        {
            std::exit(3);
        }
        else if ("main-exits-during-call" == gMode)
        {
            returnOnceTheExitBegan();
        }
        else if ("main-returns" == gMode || "main-exits" == gMode)
        {
            {
                std::lock_guard<std::mutex> lock(gMutex);
                gAtK = true;
            }
            gReached.notify_all();
            if ("main-returns" == gMode)
            {
                waitUntil([] { return false; }, -1);
            }
        }
        else if ("fork" == gMode)
        {
            const pid_t parent = ::getpid();
            const pid_t child = ::fork();
            if (0 == child)
            {
                ::execl("/nonexistent/blackbox", "blackbox", static_cast<char*>(nullptr));
                // The exec failed: the child goes back where it came from.
                gParent = parent;
                return false;
            }
            _child = child;
        }
        return true;
    }

    /// Tells main, then waits until the exit has begun: the library says
    /// so once it waits for the run.
    static void returnOnceTheExitBegan()
    {
        {
            std::lock_guard<std::mutex> lock(gMutex);
            gAtK = true;
        }
        gReached.notify_all();
        waitUntil([] { return SignalRecord::processEnding(); }, 60);
    }

    mutable long _calls = 0;

public:
    mutable pid_t _child = 0;
};

/// An evaluator with its own eval_block: the points of its block one after
/// the other, as eval_x evaluates one. The child of a fork returns into the
/// run at once, the rest of its block not evaluated.
class BlockEvaluator : public ProgramEvaluator
{
public:
    using ProgramEvaluator::ProgramEvaluator;

    std::vector<bool> eval_block(std::vector<std::shared_ptr<EvalPoint>>& block,
                                 const Double& /*hMax*/,
                                 std::vector<bool>& countEval) const override
    {
        calledByTheRun("eval_block");
        if (0 == gParent)
        {
            appendLine("blocks.txt", std::to_string(block.size()));
        }
        std::vector<bool> evalOk(block.size(), false);
        countEval.assign(block.size(), false);
        for (size_t i = 0; i < block.size() && 0 == gParent; ++i)
        {
            bool count = false;
            evalOk[i] = evaluate(*block[i], count);
            countEval[i] = count;
        }
        return evalOk;
    }
};

/// The optional arguments after MODE K: BLOCK and "eval_block".
bool readHowItEvaluates(int argc, char** argv)
{
    if (argc > 3)
    {
        gBlockSize = std::strtol(argv[3], nullptr, 10);
    }
    gOwnEvalBlock = argc > 4 && std::string("eval_block") == argv[4];
    return argc <= 5 && gBlockSize > 0 && (argc <= 4 || gOwnEvalBlock);
}

/// From now on no thread starts in this process, and processes still do:
/// clone3 is said to be missing (the C library then uses clone), and a clone
/// of a thread fails as a limit on the processes makes it fail (EAGAIN).
/// False where the filter cannot be installed.
bool refuseNewThreads()
{
#if defined(__x86_64__) && defined(__NR_clone3)
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])),
                                 filter};
    return 0 == ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) &&
           0 == ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0);
#else
    return false;
#endif
}

std::shared_ptr<AllParameters> parameters()
{
    auto params = QarnoTools::problemParameters(60);
    params->readParamLine("BB_MAX_BLOCK_SIZE " + std::to_string(gBlockSize));
    params->readParamLine("CACHE_FILE c.txt");
    params->readParamLine("HISTORY_FILE h.txt");
    params->readParamLine("SOLUTION_FILE sol.txt");
    params->readParamLine("MAIN_STATS_FILE main.txt");
    if (0 == gMode.rfind("popen", 0) || 0 == gMode.rfind("system", 0))
    {
        // Without the Nelder-Mead search, which the points of the cache
        // would start at once: a next run from the cache file polls as the
        // run before it did.
        params->readParamLine("NM_SEARCH no");
    }
    params->checkAndComply();
    return params;
}

/// The child of the fork mode, back from its run.
int childReport(const std::string& run)
{
    const long callsAfterFork = gChildCalls.load();
    std::string second = "ran";
    try
    {
        MainStep::resetComponentsBetweenOptimization();
        const auto params = parameters();
        second = runOnce(params, std::make_shared<ProgramEvaluator>(params));
    }
    catch (const std::exception& e)
    {
        second = e.what();
    }
    appendLine("child.txt", "run: " + run);
    appendLine("child.txt", "calls after the fork: " + std::to_string(callsAfterFork));
    appendLine("child.txt", "second run: " + second);
    return 0;
}

/// Prints what main prints when it gets there.
void report(const ProgramEvaluator& evaluator, const std::string& run)
{
    std::printf("calls %ld\nhandler calls %d\n%srun: %s\n", evaluator.calls(),
                static_cast<int>(gHandlerCalls), gSeenDuringCall ? "seen during the call\n" : "",
                run.c_str());
}

/// In the mode blocked-between-exit: the worker reads the result, and how
/// many times it has.
std::atomic<bool> gReadingResult{false};
std::atomic<long> gResultReads{0};

/// The handler of the exit of the mode blocked-between-exit.
void waitForReadsDuringExit()
{
    const long reads = gResultReads.load();
    waitUntil([reads] { return gResultReads.load() >= reads + 2; }, 60);
}

/// The handler of SIGTERM of the mode blocked-between-exit.
void exitWhileReadingHandler(int /*signalValue*/)
{
    for (int waited = 0; waited < 6000 && !gReadingResult.load(); ++waited)
    {
        const timespec slice{0, 10000000};
        ::nanosleep(&slice, nullptr);
    }
    std::exit(5);
}

/// Reads the result of the run as a program does once its run returned,
/// again and again, 60 s at most (the exit of the process ends it first).
void readResultAgainAndAgain()
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until)
    {
        EvalPoint best;
        CacheBase::getInstance()->findReportedPoint(best, true, Double(0.0), Point());
        gReadingResult = true;
        ++gResultReads;
    }
}

/// The blocked modes: the run in a worker thread that blocks the signals
/// that end a run, main in join().
int runInBlockingWorker()
{
    const std::string rest = gMode.substr(std::string("blocked-").size());
    const bool between = 0 == rest.rfind("between", 0);
    const bool exits = "between-exit" == rest;
    if (exits)
    {
        std::signal(SIGTERM, exitWhileReadingHandler);
        std::atexit(waitForReadsDuringExit);
    }
    const std::string::size_type handlerAt = rest.find("handler-");
    if (std::string::npos != handlerAt)
    {
        const std::string name = rest.substr(handlerAt + std::string("handler-").size());
        const int handled = signalNamed(name);
        if (0 == handled)
        {
            return 2;
        }
        std::signal(handled, programHandler);
        gMode = "handler-" + name;
    }
    else
    {
        gMode = ("print" == rest) ? "print" : "wait";
    }
    if (between)
    {
        // eval_x only evaluates.
        gMode = "between";
        Step::addCallback(CallbackType::ITERATION_END,
                          [](const Step& /*step*/, bool& stop)
                          {
                              stop = false;
                              static bool made = false;
                              if (!made)
                              {
                                  made = true;
                                  makeFile("between");
                                  waitUntil([] { return 0 != SignalRecord::getTermination(); }, 60);
                              }
                          });
    }

    const auto params = parameters();
    const auto evaluator = std::make_shared<ProgramEvaluator>(params);
    std::string run;
    std::thread worker(
        [&params, &evaluator, &run, exits]
        {
            blockStopSignalsInThisThread();
            run = runOnce(params, evaluator);
            if (exits)
            {
                readResultAgainAndAgain();
            }
        });
    worker.join();
    report(*evaluator, run);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || !readHowItEvaluates(argc, argv))
    {
        std::fprintf(stderr, "usage: program_during_run MODE K [BLOCK [eval_block]]\n");
        return 2;
    }
    gMode = argv[1];
    gAt = std::strtol(argv[2], nullptr, 10);
    QarnoTools::watchOutputWaits();
    if ("unsynced" == gMode)
    {
        std::ios::sync_with_stdio(false);
    }
    if (0 == gMode.rfind("blocked-", 0))
    {
        return runInBlockingWorker();
    }
    const int handled = (0 == gMode.rfind("handler-", 0)) ? signalNamed(gMode.substr(8)) : 0;
    if (0 != handled)
    {
        std::signal(handled, programHandler);
    }
    const int ignored = (0 == gMode.rfind("ignored-", 0)) ? signalNamed(gMode.substr(8)) : 0;
    if (0 != ignored)
    {
        std::signal(ignored, SIG_IGN);
    }
    if (setUpSignalModes())
    {
        return 0;
    }
    if ("no-thread" == gMode && !refuseNewThreads())
    {
        return 77;
    }
    int readsSigterm = -1;
    if ("popen-fails-signalfd" == gMode)
    {
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &only, nullptr);
        readsSigterm = ::signalfd(-1, &only, SFD_NONBLOCK | SFD_CLOEXEC);
    }

    if ("print-worker" == gMode || "log-worker" == gMode)
    {
        std::ostream& out = ("log-worker" == gMode) ? std::cerr : std::cout;
        // Never joined: the process ends on the signal while it waits.
        std::thread(
            [&out]
            {
                blockStopSignalsInThisThread();
                waitUntil([] { return 0 == ::access("full", F_OK); }, -1);
                for (long line = 1;; ++line)
                {
                    out << "progress " << line << std::endl;
                    ::usleep(10000);
                }
            })
            .detach();
    }

    const auto params = parameters();
    const std::shared_ptr<ProgramEvaluator> evaluator =
        gOwnEvalBlock ? std::make_shared<BlockEvaluator>(params)
                      : std::make_shared<ProgramEvaluator>(params);
    const bool mainExits = "main-exits" == gMode || "main-exits-during-call" == gMode;
    if ("main-returns" == gMode || mainExits)
    {
        std::thread run([&params, &evaluator] { runOnce(params, evaluator); });
        run.detach();
        std::unique_lock<std::mutex> lock(gMutex);
        gReached.wait_for(lock, std::chrono::seconds(60), [] { return gAtK; });
        if (mainExits)
        {
            std::exit(6);
        }
        return 5;
    }

    const std::string run = runOnce(params, evaluator);
    if (0 != gParent)
    {
        return childReport(run);
    }
    if (evaluator->_child > 0)
    {
        int status = 0;
        ::waitpid(evaluator->_child, &status, 0);
    }
    std::printf("calls %ld\nhandler calls %d\n%srun: %s\n", evaluator->calls(),
                static_cast<int>(gHandlerCalls), gSeenDuringCall ? "seen during the call\n" : "",
                run.c_str());
    signalfd_siginfo taken = {};
    if (readsSigterm >= 0 &&
        static_cast<ssize_t>(sizeof(taken)) == ::read(readsSigterm, &taken, sizeof(taken)) &&
        SIGTERM == static_cast<int>(taken.ssi_signo))
    {
        std::printf("read SIGTERM\n");
    }
    struct sigaction after = {};
    if (0 != ignored && 0 == ::sigaction(ignored, nullptr, &after) && SIG_IGN == after.sa_handler)
    {
        std::printf("%s still ignored\n", nameOf(ignored));
    }
    signalModesAfterRun();
    return 0;
}
