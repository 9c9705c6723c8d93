#include "Eval/BlackboxProcess.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "Eval/Evaluator.hpp"
#include "Eval/OutputSplitter.hpp"
#include "Util/Clock.hpp"
#include "Util/InterruptTexts.hpp"
#include "Util/ProcFiles.hpp"
#include "Util/StopSignals.hpp"

extern char** environ;

namespace QARNO_4_0_0
{

namespace
{

/// How long an ended program may take to go after SIGTERM (or the signal
/// the run received) before it is killed.
constexpr double END_GRACE_SECONDS = 2.0;

/// The longest sleep of a wait: a signal that arrives just before a wait
/// starts is seen at the latest after it, and so is the end of a program
/// whose output another process holds open.
constexpr int WAKE_UP_MS = 200;

/// What one read of the program's output takes at most.
constexpr size_t READ_CHUNK = 65536;

void sleepSeconds(double seconds)
{
    struct timespec pause;
    pause.tv_sec = static_cast<time_t>(seconds);
    pause.tv_nsec = static_cast<long>((seconds - static_cast<double>(pause.tv_sec)) * 1e9);
    // A signal cuts the sleep short: the caller looks again.
    ::nanosleep(&pause, nullptr);
}

/// The process group of the process `pid`, from its /proc/<pid>/stat line
/// ("pid (name) state ppid pgrp ..."; the name may hold blanks and
/// parentheses, so the fields are read after its last ')'); 0 for a process
/// that is gone or a zombie, which no signal reaches any more.
pid_t liveGroupOf(long pid)
{
    char path[48] = "/proc/";
    const auto written = std::to_chars(path + 6, path + sizeof(path) - 8, pid);
    std::memcpy(written.ptr, "/stat", 6);
    char line[512];
    const ssize_t length = readSmallFile(path, line, sizeof(line));
    if (length <= 0)
    {
        return 0;
    }
    const char* at = std::strrchr(line, ')');
    if (nullptr == at || length - (at - line) < 5 || ' ' != at[1] || 'Z' == at[2])
    {
        return 0;
    }
    at += 3;
    const char* const end = line + length;
    long parent = 0;
    long group = 0;
    for (long* field : {&parent, &group})
    {
        if (at >= end || ' ' != *at)
        {
            return 0;
        }
        const auto read = std::from_chars(at + 1, end, *field);
        if (std::errc() != read.ec)
        {
            return 0;
        }
        at = read.ptr;
    }
    return static_cast<pid_t>(group);
}

/// Whether a process of the group `group` other than its leader still runs:
/// what the shell of a command started (the program itself), which may
/// outlive the shell that a signal ended at once. No where /proc cannot be
/// read.
bool othersLiveInGroup(pid_t group)
{
    bool found = false;
    forEachNumberIn("/proc",
                    [&](long pid, int /*directory*/)
                    {
                        found = pid != group && group == liveGroupOf(pid);
                        return !found;
                    });
    return found;
}

/// Closes every descriptor of the process but `keep`, with system calls
/// alone (see `forEachNumberIn`): close_range where the kernel has it, else
/// the descriptors that /proc/self/fd lists, else, where that list cannot be
/// read whole (a descriptor it did not reach would stay open in the
/// program), every number below the limit on descriptors.
void closeAllDescriptorsBut(int keep)
{
#ifdef SYS_close_range
    if (keep > 0 && 0 == ::syscall(SYS_close_range, 0u, static_cast<unsigned>(keep - 1), 0u) &&
        0 == ::syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0u, 0u))
    {
        return;
    }
#endif
    // The listing goes by descriptor number: one closed meanwhile moves
    // none of those still to come.
    if (forEachNumberIn("/proc/self/fd",
                        [keep](long fd, int directory)
                        {
                            if (fd != keep && fd != directory)
                            {
                                ::close(static_cast<int>(fd));
                            }
                            return true;
                        }))
    {
        return;
    }
    struct rlimit limit = {};
    const rlim_t top = (0 == ::getrlimit(RLIMIT_NOFILE, &limit) && RLIM_INFINITY != limit.rlim_cur)
                           ? limit.rlim_cur
                           : rlim_t(1) << 20;
    for (rlim_t fd = 0; fd < top; ++fd)
    {
        if (static_cast<int>(fd) != keep)
        {
            ::close(static_cast<int>(fd));
        }
    }
}

/// What the helper tells of the program, one record per write (far below
/// PIPE_BUF: never split).
struct Report
{
    int kind;
    int value;
};

/// The program started (value: its process id), or could not (value: minus
/// the errno value).
constexpr int REPORT_STARTED = 0;
/// The program was stopped (value: the signal).
constexpr int REPORT_STOPPED = 1;
/// The program ended (value: its raw wait status).
constexpr int REPORT_ENDED = 2;

/// Whether a stop by `signalValue` is the terminal's: a read or a setting
/// of the terminal from a process group that is not its foreground one.
bool isTerminalStop(int signalValue)
{
    return SIGTTIN == signalValue || SIGTTOU == signalValue;
}

/// Set once another part of the program took the status of a program: from
/// then on every program starts from a helper, whatever SIGCHLD is.
std::atomic<bool> statusTakenOnce{false};

/// Whether the program must start from a helper: where SIGCHLD is not at its
/// default disposition, the system (SIG_IGN, SA_NOCLDWAIT) or the program's
/// handler may take the program's status.
bool startsFromHelper()
{
    if (statusTakenOnce.load(std::memory_order_relaxed))
    {
        return true;
    }
    struct sigaction child = {};
    if (0 != ::sigaction(SIGCHLD, nullptr, &child))
    {
        return true;
    }
    return 0 != (child.sa_flags & (SA_SIGINFO | SA_NOCLDWAIT)) || SIG_DFL != child.sa_handler;
}

/// Moves a pipe's two ends above the standard streams: a process that runs
/// with a standard stream closed would get the pipe there, where it would
/// take the place of a stream of the program or stay open in it. False
/// (both ends closed) when that fails, `error` set.
bool moveAboveStandardStreams(int fds[2], int& error)
{
    for (int i = 0; i < 2; ++i)
    {
        int& fd = fds[i];
        if (fd <= STDERR_FILENO)
        {
            const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            error = (moved < 0) ? errno : error;
            ::close(fd);
            fd = moved;
        }
    }
    if (fds[0] >= 0 && fds[1] >= 0)
    {
        return true;
    }
    for (int i = 0; i < 2; ++i)
    {
        if (fds[i] >= 0)
        {
            ::close(fds[i]);
        }
    }
    return false;
}

void writeReport(int fd, int kind, int value)
{
    const Report report = {kind, value};
    while (::write(fd, &report, sizeof(report)) < 0 && EINTR == errno)
    {
    }
}

/// The helper, in a child forked from a process that may run other threads:
/// only calls that hold no lock of the process (posix_spawn takes none).
/// Every signal is blocked (the run's handlers, inherited, never run here),
/// SIGCHLD goes back to its default disposition, so that the program's
/// status is kept for this wait. The program inherits what it would from
/// the process (the descriptors that the program which runs the library
/// opened without O_CLOEXEC, as with a start of its own); once it started,
/// the helper keeps nothing but its end of the reports: neither the reports
/// of other calls (whose helper waits for their pipe to close), nor what
/// the process holds open. The program's end is reported at once, but
/// the program is reaped only once the run closed its end of the reports:
/// until then its number and that of its group stay its own, and the run
/// may signal what is left of its group.
[[noreturn]] void runHelper(const posix_spawn_file_actions_t* actions,
                            const posix_spawnattr_t* attributes, char* const argv[],
                            const int reports[2])
{
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(SIGCHLD, &standard, nullptr);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, argv[0], actions, attributes, argv, environ);
    closeAllDescriptorsBut(reports[1]);
    writeReport(reports[1], REPORT_STARTED, (0 == error) ? static_cast<int>(pid) : -error);
    if (0 != error)
    {
        ::_exit(0);
    }
    int status = -1;
    for (;;)
    {
        siginfo_t info = {};
        if (0 != ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WSTOPPED | WNOWAIT))
        {
            if (EINTR == errno)
            {
                continue;
            }
            break;
        }
        if (CLD_STOPPED == info.si_code)
        {
            // Taken, so that the next look finds what comes after the stop.
            siginfo_t stop = {};
            ::waitid(P_PID, static_cast<id_t>(pid), &stop, WSTOPPED | WNOHANG);
            writeReport(reports[1], REPORT_STOPPED, info.si_status);
            continue;
        }
        status = (CLD_EXITED == info.si_code)   ? W_EXITCODE(info.si_status & 0xff, 0)
                 : (CLD_DUMPED == info.si_code) ? (info.si_status | WCOREFLAG)
                                                : info.si_status;
        break;
    }
    writeReport(reports[1], REPORT_ENDED, status);
    // A pipe whose reader is gone shows POLLERR to its writer.
    struct pollfd held = {reports[1], 0, 0};
    while (::poll(&held, 1, -1) < 0 && EINTR == errno)
    {
    }
    ::waitpid(pid, nullptr, 0);
    ::_exit(0);
}

/// Waits up to `ms` milliseconds until `recorded()`; whether it came.
template <class Recorded> bool waitUpTo(int ms, Recorded recorded)
{
    // Looked at often: the wait ends as soon as the stop is recorded (a
    // signal taken by this thread cuts a pause short too).
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < giveUp)
    {
        sleepSeconds(0.001);
        if (recorded())
        {
            return true;
        }
    }
    return false;
}

/// The signal that ended a program of wait status `status`, or that its
/// shell reports with an exit code of 128 + n; 0 for none (-1: no status).
int endingSignal(int status)
{
    if (status < 0)
    {
        return 0;
    }
    if (WIFSIGNALED(status))
    {
        return WTERMSIG(status);
    }
    return (WIFEXITED(status) && WEXITSTATUS(status) > 128) ? WEXITSTATUS(status) - 128 : 0;
}

} // namespace

BlackboxProcess::EarlyEnd BlackboxProcess::earlyEndOf(size_t timeLimit)
{
    if (0 != SignalRecord::getTermination())
    {
        return EarlyEnd::SIGNAL;
    }
    if (SignalRecord::interruptsEndRun())
    {
        return EarlyEnd::INTERRUPT;
    }
    if (Evaluator::NO_TIME_LIMIT != timeLimit && Clock::secondsLeft(timeLimit) <= 0)
    {
        return EarlyEnd::TIME_LIMIT;
    }
    return EarlyEnd::NONE;
}

std::string BlackboxProcess::describeEnd(int status)
{
    if (status >= 0 && WIFEXITED(status))
    {
        return "ended with exit code " + std::to_string(WEXITSTATUS(status));
    }
    if (status >= 0 && WIFSIGNALED(status))
    {
        const int signalValue = WTERMSIG(status);
        const std::string name = SignalRecord::signalName(signalValue);
        return "was killed by signal " + std::to_string(signalValue) +
               ((0 == name.rfind("SIG", 0)) ? " (" + name + ")" : std::string());
    }
    return "ended with an unknown status";
}

bool BlackboxProcess::_gracesDeferred = false;
std::vector<BlackboxProcess::Child> BlackboxProcess::_deferredEnds;

BlackboxProcess::BlackboxProcess(const std::string& command)
    : _child(), _startError(0), _output(-1), _interruptsAtStart(SignalRecord::getInterrupts()),
      _interruptsSeen(_interruptsAtStart)
{
    int fds[2];
    if (0 != ::pipe2(fds, O_CLOEXEC))
    {
        _startError = errno;
        return;
    }
    if (!moveAboveStandardStreams(fds, _startError))
    {
        return;
    }
    const bool fromHelper = startsFromHelper();
    int reports[2] = {-1, -1};
    if (fromHelper &&
        (0 != ::pipe2(reports, O_CLOEXEC) || !moveAboveStandardStreams(reports, _startError)))
    {
        _startError = (0 == _startError) ? errno : _startError;
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool ready = 0 == posix_spawn_file_actions_init(&actions);
    const bool actionsMade = ready;
    ready = ready && 0 == posix_spawnattr_init(&attributes);
    const bool attributesMade = ready;
    ready = ready && 0 == posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // Not the terminal, nor the input of the process: the protocol gives
    // the program its input in a file.
    ready = ready &&
            0 == posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // No signal blocked: the signals that the run sends to the program's
    // group, and those of a terminal, reach it whatever the thread of the
    // run blocks.
    sigset_t none;
    sigemptyset(&none);
    ready = ready &&
            0 == posix_spawnattr_setflags(&attributes,
                                          POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK) &&
            0 == posix_spawnattr_setpgroup(&attributes, 0) &&
            0 == posix_spawnattr_setsigmask(&attributes, &none);
    if (ready)
    {
        char shell[] = "/bin/sh";
        char option[] = "-c";
        std::string text = command;
        char* argv[] = {shell, option, &text[0], nullptr};
        if (fromHelper)
        {
            sigset_t all;
            sigset_t previous;
            sigfillset(&all);
            ::pthread_sigmask(SIG_BLOCK, &all, &previous);
            const pid_t helper = ::fork();
            if (0 == helper)
            {
                runHelper(&actions, &attributes, argv, reports);
            }
            _startError = (helper < 0) ? errno : 0;
            ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
            ::close(reports[1]);
            _child.helper = helper;
            _child.reports = reports[0];
            if (helper > 0)
            {
                _child.takeReports(Child::Until::START);
                _startError = _child.spawnError;
            }
        }
        else
        {
            pid_t pid = -1;
            const int spawnError = ::posix_spawn(&pid, shell, &actions, &attributes, argv, environ);
            if (0 == spawnError)
            {
                _child.pid = pid;
            }
            _startError = spawnError;
        }
    }
    if (attributesMade)
    {
        posix_spawnattr_destroy(&attributes);
    }
    if (actionsMade)
    {
        posix_spawn_file_actions_destroy(&actions);
    }
    ::close(fds[1]);
    if (started())
    {
        _output = fds[0];
    }
    else
    {
        ::close(fds[0]);
        if (fromHelper && !ready)
        {
            ::close(reports[0]);
            ::close(reports[1]);
        }
        _child.releaseHelper();
    }
}

BlackboxProcess::~BlackboxProcess()
{
    closeOutput();
    if (started())
    {
        _child.reap();
    }
    _child.releaseHelper();
}

void BlackboxProcess::Child::takeReports(Until until)
{
    const auto arrived = [&]
    { return (Until::START == until) ? (pid > 0 || 0 != spawnError) : reaped; };
    while (reports >= 0 && !reaped && (Until::NOTHING == until || !arrived()))
    {
        struct pollfd ready = {reports, POLLIN, 0};
        const int polled = ::poll(&ready, 1, (Until::NOTHING == until) ? 0 : -1);
        if (polled < 0 && EINTR == errno)
        {
            continue;
        }
        if (polled <= 0)
        {
            return;
        }
        Report report = {REPORT_ENDED, -1};
        const ssize_t n = ::read(reports, &report, sizeof(report));
        if (n < 0 && EINTR == errno)
        {
            continue;
        }
        if (sizeof(report) != static_cast<size_t>(n))
        {
            // The helper is gone without a word (killed): the status is
            // unknown.
            report = {REPORT_ENDED, -1};
        }
        switch (report.kind)
        {
        case REPORT_STARTED:
            pid = (report.value > 0) ? static_cast<pid_t>(report.value) : -1;
            spawnError = (report.value < 0) ? -report.value : 0;
            break;
        case REPORT_STOPPED:
            terminalStop = isTerminalStop(report.value) ? report.value : terminalStop;
            break;
        default:
            status = report.value;
            reaped = true;
            break;
        }
    }
}

bool BlackboxProcess::Child::lookForExit()
{
    if (reaped)
    {
        return true;
    }
    if (helper > 0)
    {
        takeReports(Until::NOTHING);
        return reaped;
    }
    siginfo_t info = {};
    if (0 != ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WSTOPPED | WNOHANG | WNOWAIT))
    {
        if (EINTR == errno)
        {
            return false;
        }
        // Nothing to wait for: another part of the program took the child
        // and its status, which is unknown.
        statusTakenElsewhere = true;
        statusTakenOnce = true;
        reaped = true;
        status = -1;
        return true;
    }
    if (0 != info.si_pid && CLD_STOPPED == info.si_code)
    {
        terminalStop = isTerminalStop(info.si_status) ? info.si_status : terminalStop;
        return false;
    }
    return 0 != info.si_pid;
}

void BlackboxProcess::Child::reap()
{
    if (helper > 0)
    {
        takeReports(Until::END);
        releaseHelper();
        reaped = true;
        return;
    }
    if (pid <= 0 || reaped)
    {
        return;
    }
    pid_t done = -1;
    while ((done = ::waitpid(pid, &status, 0)) < 0 && EINTR == errno)
    {
    }
    if (done < 0)
    {
        statusTakenElsewhere = true;
        statusTakenOnce = true;
        status = -1;
    }
    reaped = true;
}

void BlackboxProcess::Child::releaseHelper()
{
    if (reports >= 0)
    {
        ::close(reports);
        reports = -1;
    }
    // Gone at once, when a handler of the program took it, or once ended
    // where SIGCHLD is ignored.
    while (helper > 0 && ::waitpid(helper, nullptr, 0) < 0 && EINTR == errno)
    {
    }
    helper = -1;
}

void BlackboxProcess::Child::signalGroup(int signalValue)
{
    ::kill(-pid, signalValue);
    // A stopped program (one that read the terminal from its own group)
    // goes on to take the signal.
    ::kill(-pid, SIGCONT);
    graceEnds = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                         std::chrono::duration<double>(END_GRACE_SECONDS));
}

template <class HandOver> bool BlackboxProcess::Child::waitForGrace(HandOver handOver)
{
    // By the clock: a look at the group takes time of its own.
    while (SteadyClock::now() < graceEnds)
    {
        // Not reaped yet: until the shell is taken, neither its number nor
        // that of its group can go to another process. The shell of a
        // command ("$python3 sim.py") dies of the signal at once, while the
        // program it started may take its time to save its state: the
        // grace holds until the whole group has gone.
        if (lookForExit() && !othersLiveInGroup(pid))
        {
            return false;
        }
        if (handOver())
        {
            return true;
        }
        sleepSeconds(0.01);
    }
    return false;
}

void BlackboxProcess::Child::killAndReap()
{
    // What the shell started may still be there, in its group.
    ::kill(-pid, SIGKILL);
    reap();
}

void BlackboxProcess::closeOutput()
{
    if (_output >= 0)
    {
        ::close(_output);
        _output = -1;
    }
}

BlackboxProcess::EarlyEnd BlackboxProcess::earlyEnd(size_t timeLimit)
{
    const auto interrupts = SignalRecord::getInterrupts();
    if (interrupts != _interruptsSeen && !_child.reaped)
    {
        _interruptsSeen = interrupts;
        ::kill(-_child.pid, SIGINT);
        ::kill(-_child.pid, SIGCONT);
        // Said now: a program that outlives the Ctrl-C may run long. After
        // the Ctrl-C went on, which an output that takes nothing delays.
        InterruptTexts::sayFirstAtOnce();
    }
    const EarlyEnd early = earlyEndOf(timeLimit);
    return (EarlyEnd::NONE == early && 0 != _child.terminalStop) ? EarlyEnd::TERMINAL_STOP : early;
}

int BlackboxProcess::waitMs(size_t timeLimit)
{
    if (Evaluator::NO_TIME_LIMIT == timeLimit)
    {
        return WAKE_UP_MS;
    }
    const double left = std::ceil(Clock::secondsLeft(timeLimit) * 1000.0);
    return static_cast<int>(std::max(0.0, std::min(left, double(WAKE_UP_MS))));
}

BlackboxProcess::EarlyEnd BlackboxProcess::wait(size_t timeLimit, int& status)
{
    closeOutput();
    long pauseUs = 500;
    for (;;)
    {
        if (lookForExit())
        {
            _child.reap();
            status = _child.status;
            return EarlyEnd::NONE;
        }
        const EarlyEnd early = earlyEnd(timeLimit);
        if (EarlyEnd::NONE != early)
        {
            return early;
        }
        // Most programs end right after their output: short pauses first.
        sleepSeconds(std::min(pauseUs, long(waitMs(timeLimit)) * 1000) * 1e-6);
        pauseUs *= 2;
    }
}

bool BlackboxProcess::handOverToRunEnd()
{
    if (!_gracesDeferred)
    {
        return false;
    }
    try
    {
        _deferredEnds.push_back(_child);
    }
    catch (...)
    {
        // No room to keep it: its grace is waited for here.
        return false;
    }
    // The run's now, with the helper and its reports: no wait here, at the
    // destruction either.
    _child.helper = -1;
    _child.reports = -1;
    _child.reaped = true;
    _child.status = -1;
    return true;
}

void BlackboxProcess::endAsTheRunStops(int signalValue)
{
    closeOutput();
    if (!started() || _child.reaped)
    {
        return;
    }
    _child.signalGroup(signalValue);
    if (!handOverToRunEnd())
    {
        _child.waitForGrace([] { return false; });
        _child.killAndReap();
    }
}

void BlackboxProcess::endStoppedByTerminal()
{
    closeOutput();
    if (!started() || _child.reaped)
    {
        return;
    }
    // Its evaluation failed, and the run goes on: the grace is waited for
    // here, so that no program of an earlier evaluation is left behind. A
    // stop that ends the run and comes meanwhile has the run write its
    // files first, as for the program that such a stop ends.
    _child.signalGroup(SIGTERM);
    const auto runStops = []
    { return _gracesDeferred && EarlyEnd::NONE != earlyEndOf(Evaluator::NO_TIME_LIMIT); };
    if (_child.waitForGrace(runStops) && handOverToRunEnd())
    {
        return;
    }
    // What is left of the grace, where the run cannot take it.
    _child.waitForGrace([] { return false; });
    _child.killAndReap();
}

BlackboxProcess::StopOfRun BlackboxProcess::waitForStopAfter(int status) const
{
    const auto recorded = [this] { return interrupted() || 0 != SignalRecord::getTermination(); };
    if (recorded())
    {
        return StopOfRun::RECORDED;
    }
    if (!StopSignals::stops(endingSignal(status)))
    {
        return StopOfRun::NOT_WAITED_FOR;
    }
    return waitUpTo(STOP_FOLLOWS_MS, recorded) ? StopOfRun::RECORDED : StopOfRun::NOT_FOLLOWED;
}

bool BlackboxProcess::killedByClosedError(int status)
{
    struct stat error;
    if (SIGPIPE != endingSignal(status) || 0 != ::fstat(STDERR_FILENO, &error) ||
        !(S_ISFIFO(error.st_mode) || S_ISSOCK(error.st_mode)))
    {
        return false;
    }
    // The writer's end of a pipe whose reader is gone shows POLLERR; a
    // socket whose peer is gone, POLLHUP or POLLERR. Asked for nothing:
    // a pipe that is full, or empty, says neither.
    struct pollfd closed = {STDERR_FILENO, 0, 0};
    int polled = -1;
    while ((polled = ::poll(&closed, 1, 0)) < 0 && EINTR == errno)
    {
    }
    return 1 == polled && 0 != (closed.revents & (POLLERR | POLLHUP));
}

void BlackboxProcess::deferGraces()
{
    _gracesDeferred = true;
}

void BlackboxProcess::finishDeferredEnds() noexcept
{
    _gracesDeferred = false;
    for (Child& ending : _deferredEnds)
    {
        ending.waitForGrace([] { return false; });
        ending.killAndReap();
    }
    _deferredEnds.clear();
}

BlackboxProcess::EarlyEnd BlackboxProcess::readOutput(size_t timeLimit, OutputSplitter& splitter)
{
    // On the heap: a run may have a small stack (`ulimit -s 64` leaves
    // 64 KiB for the whole run), and one read per call of the program
    // makes the allocation nothing beside the program's start.
    std::vector<char> buffer(READ_CHUNK);
    int pauseMs = 1;
    bool ended = false;

    for (;;)
    {
        // A program that has ended is taken as it ended, whatever came
        // since.
        ended = ended || lookForExit();
        if (!ended)
        {
            const EarlyEnd early = earlyEnd(timeLimit);
            if (EarlyEnd::NONE != early)
            {
                return early;
            }
        }
        struct pollfd ready = {output(), POLLIN, 0};
        const int timeoutMs = ended ? 0 : std::min(pauseMs, waitMs(timeLimit));
        const int polled = ::poll(&ready, 1, timeoutMs);
        if (polled < 0 && EINTR != errno)
        {
            break;
        }
        if (polled < 0)
        {
            continue;
        }
        if (0 == polled)
        {
            if (ended)
            {
                // All that the program wrote is read.
                break;
            }
            // A program that writes nothing for a while is looked at less
            // and less often.
            pauseMs = std::min(2 * pauseMs, WAKE_UP_MS);
            continue;
        }
        const ssize_t n = ::read(output(), buffer.data(), buffer.size());
        if (n < 0)
        {
            if (EINTR == errno || EAGAIN == errno)
            {
                continue;
            }
            break;
        }
        if (0 == n)
        {
            break;
        }
        pauseMs = 1;
        if (!splitter.take(buffer.data(), static_cast<size_t>(n)))
        {
            return EarlyEnd::NONE;
        }
    }
    splitter.finish();
    return EarlyEnd::NONE;
}

} // namespace QARNO_4_0_0
