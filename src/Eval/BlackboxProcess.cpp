#include "Eval/BlackboxProcess.hpp"

#include <algorithm>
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
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "Eval/Evaluator.hpp"
#include "Eval/OutputSplitter.hpp"
#include "Util/Clock.hpp"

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
pid_t liveGroupOf(const char* pid)
{
    const std::string path = std::string("/proc/") + pid + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        return 0;
    }
    char line[512];
    const ssize_t length = ::read(fd, line, sizeof(line) - 1);
    ::close(fd);
    if (length <= 0)
    {
        return 0;
    }
    line[length] = '\0';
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
    DIR* const proc = ::opendir("/proc");
    if (nullptr == proc)
    {
        return false;
    }
    bool found = false;
    while (!found)
    {
        const struct dirent* entry = ::readdir(proc);
        if (nullptr == entry)
        {
            break;
        }
        const char* const name = entry->d_name;
        const char* const nameEnd = name + std::strlen(name);
        long pid = 0;
        const auto read = std::from_chars(name, nameEnd, pid);
        if (std::errc() != read.ec || nameEnd != read.ptr || pid == group)
        {
            continue;
        }
        found = (group == liveGroupOf(name));
    }
    ::closedir(proc);
    return found;
}

using SteadyClock = std::chrono::steady_clock;

/// Whether the child `pid`, not reaped, has exited (a child taken by
/// someone else counts as exited: there is nothing to wait for).
bool exitedUnreaped(pid_t pid)
{
    siginfo_t info = {};
    if (0 != ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT))
    {
        return EINTR != errno;
    }
    return 0 != info.si_pid;
}

/// Waits until the group of the program `pid`, sent its ending signal, has
/// gone, at most until `giveUp`; then SIGKILL to what is left of it, and
/// the program's raw wait status.
int endGroup(pid_t pid, SteadyClock::time_point giveUp)
{
    // By the clock: a look at the group takes time of its own.
    while (SteadyClock::now() < giveUp)
    {
        // Not reaped yet: until the shell is taken, neither its number
        // nor that of its group can go to another process. The shell of a
        // command ("$python3 sim.py") dies of the signal at once, while the
        // program it started may take its time to save its state: the
        // grace holds until the whole group has gone.
        if (exitedUnreaped(pid) && !othersLiveInGroup(pid))
        {
            break;
        }
        sleepSeconds(0.01);
    }
    // What the shell started may still be there, in its group.
    ::kill(-pid, SIGKILL);
    int status = -1;
    while (::waitpid(pid, &status, 0) < 0 && EINTR == errno)
    {
    }
    return status;
}

/// A program sent its ending signal, whose grace the run waits for once its
/// files are written.
struct DeferredEnd
{
    pid_t pid;
    SteadyClock::time_point giveUp;
};

/// Only the run's own thread ends programs and waits for them.
bool gracesDeferred = false;
std::vector<DeferredEnd> deferredEnds;

/// The signals of a stop, of the run or of the whole job.
bool isStopSignal(int signalValue)
{
    return SIGINT == signalValue || SIGTERM == signalValue || SIGHUP == signalValue;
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

BlackboxProcess::BlackboxProcess(const std::string& command)
    : _pid(-1), _startError(0), _output(-1), _reaped(false), _status(-1),
      _interruptsAtStart(SignalRecord::getInterrupts()), _interruptsSeen(_interruptsAtStart)
{
    int fds[2];
    if (0 != ::pipe2(fds, O_CLOEXEC))
    {
        _startError = errno;
        return;
    }
    // A process that runs with a standard stream closed gets the pipe
    // there: moved up, the pipe neither takes the place of a stream of
    // the program nor stays open in it.
    for (int& fd : fds)
    {
        if (fd <= STDERR_FILENO)
        {
            const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            _startError = (moved < 0) ? errno : _startError;
            ::close(fd);
            fd = moved;
        }
    }
    if (fds[0] < 0 || fds[1] < 0)
    {
        for (const int fd : fds)
        {
            if (fd >= 0)
            {
                ::close(fd);
            }
        }
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool ready = 0 == posix_spawn_file_actions_init(&actions);
    const bool actionsMade = ready;
    ready = ready && 0 == posix_spawnattr_init(&attributes);
    const bool attributesMade = ready;
    ready = ready && 0 == posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    ready = ready && 0 == posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP) &&
            0 == posix_spawnattr_setpgroup(&attributes, 0);
    if (ready)
    {
        char shell[] = "/bin/sh";
        char option[] = "-c";
        std::string text = command;
        char* argv[] = {shell, option, &text[0], nullptr};
        pid_t pid = -1;
        const int spawnError = ::posix_spawn(&pid, shell, &actions, &attributes, argv, environ);
        if (0 == spawnError)
        {
            _pid = pid;
        }
        _startError = spawnError;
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
    if (_pid > 0)
    {
        _output = fds[0];
    }
    else
    {
        ::close(fds[0]);
    }
}

BlackboxProcess::~BlackboxProcess()
{
    closeOutput();
    while (_pid > 0 && !_reaped && ::waitpid(_pid, &_status, 0) < 0 && EINTR == errno)
    {
    }
}

void BlackboxProcess::closeOutput()
{
    if (_output >= 0)
    {
        ::close(_output);
        _output = -1;
    }
}

bool BlackboxProcess::exited() const
{
    if (_reaped)
    {
        return true;
    }
    siginfo_t info = {};
    if (0 != ::waitid(P_PID, static_cast<id_t>(_pid), &info, WEXITED | WNOHANG | WNOWAIT))
    {
        // Nothing to wait for (the child was taken by someone else).
        return EINTR != errno;
    }
    return 0 != info.si_pid;
}

BlackboxProcess::EarlyEnd BlackboxProcess::earlyEnd(size_t timeLimit)
{
    const auto interrupts = SignalRecord::getInterrupts();
    if (interrupts != _interruptsSeen && !_reaped)
    {
        _interruptsSeen = interrupts;
        ::kill(-_pid, SIGINT);
        ::kill(-_pid, SIGCONT);
    }
    return earlyEndOf(timeLimit);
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
        const pid_t done = ::waitpid(_pid, &_status, WNOHANG);
        if (done == _pid)
        {
            _reaped = true;
            status = _status;
            return EarlyEnd::NONE;
        }
        if (done < 0 && EINTR != errno)
        {
            // Nothing to wait for any more (the child was taken by
            // someone else): the status is unknown.
            _reaped = true;
            status = -1;
            return EarlyEnd::NONE;
        }
        const EarlyEnd early = earlyEnd(timeLimit);
        if (EarlyEnd::NONE != early)
        {
            return early;
        }
        if (0 == done)
        {
            // Most programs end right after their output: short pauses
            // first.
            sleepSeconds(std::min(pauseUs, long(waitMs(timeLimit)) * 1000) * 1e-6);
            pauseUs *= 2;
        }
    }
}

void BlackboxProcess::end(int signalValue)
{
    closeOutput();
    if (_pid <= 0 || _reaped)
    {
        return;
    }
    ::kill(-_pid, signalValue);
    // A stopped program (one that read the terminal from its own group)
    // goes on to take the signal.
    ::kill(-_pid, SIGCONT);
    const auto giveUp = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                                 std::chrono::duration<double>(END_GRACE_SECONDS));
    if (gracesDeferred)
    {
        try
        {
            deferredEnds.push_back({_pid, giveUp});
            // The run's now: no wait here, at the destruction either.
            _reaped = true;
            _status = -1;
            return;
        }
        catch (...)
        {
            // No room to keep it: its grace is waited for here.
        }
    }
    _status = endGroup(_pid, giveUp);
    _reaped = true;
}

bool BlackboxProcess::stopRecordedAfter(int status) const
{
    const auto stopRecorded = [this]
    { return interrupted() || 0 != SignalRecord::getTermination(); };
    if (stopRecorded())
    {
        return true;
    }
    const bool killed = status >= 0 && WIFSIGNALED(status) && isStopSignal(WTERMSIG(status));
    const bool shellSaysKilled = status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) > 128 &&
                                 isStopSignal(WEXITSTATUS(status) - 128);
    if (!killed && !shellSaysKilled)
    {
        return false;
    }
    // Looked at often: the wait ends as soon as the stop is recorded (a
    // signal taken by this thread cuts a pause short too).
    const auto giveUp = SteadyClock::now() + std::chrono::milliseconds(STOP_FOLLOWS_MS);
    while (SteadyClock::now() < giveUp)
    {
        sleepSeconds(0.001);
        if (stopRecorded())
        {
            return true;
        }
    }
    return false;
}

void BlackboxProcess::deferGraces()
{
    gracesDeferred = true;
}

void BlackboxProcess::finishDeferredEnds() noexcept
{
    gracesDeferred = false;
    for (const DeferredEnd& ending : deferredEnds)
    {
        endGroup(ending.pid, ending.giveUp);
    }
    deferredEnds.clear();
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
        ended = ended || exited();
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
