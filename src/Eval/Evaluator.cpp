#include "Eval/Evaluator.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "Eval/BBOutput.hpp"
#include "Eval/Eval.hpp"
#include "Eval/FirstEvalFailure.hpp"
#include "Output/OutputQueue.hpp"
#include "Param/EvalParameters.hpp"
#include "Util/AllStopReasons.hpp"
#include "Util/Clock.hpp"
#include "Util/Exception.hpp"
#include "Util/SignalRecord.hpp"
#include "Util/Utils.hpp"

extern char** environ;

namespace QARNO_4_0_0
{

namespace
{

/// The identity of a temporary file this process created: a name found
/// later at the same place is only ours when it is still this file.
struct FileId
{
    dev_t dev;
    ino_t ino;
};

} // namespace

// The definitions below are destroyed in reverse order: the remover goes
// first, while the names it needs still exist.
std::vector<std::string> Evaluator::_tmpFiles;
size_t Evaluator::_timeLimit = Evaluator::NO_TIME_LIMIT;

namespace
{

/// Per thread number: the name `initializeTmpFiles` gave (the created file
/// then gets a unique suffix behind it) and the file created, if any.
std::vector<std::string> tmpFilePrefixes;
std::vector<std::optional<FileId>> createdTmpFiles;

/// Removes the temporary files when the library is unloaded (or the
/// process ends).
struct TmpFilesRemover
{
    TmpFilesRemover() = default;
    TmpFilesRemover(const TmpFilesRemover&) = delete;
    TmpFilesRemover& operator=(const TmpFilesRemover&) = delete;
    ~TmpFilesRemover()
    {
        try
        {
            Evaluator::removeTmpFiles();
        }
        catch (...)
        {
            // Nothing may leave a destructor run at unload.
        }
    }
};

TmpFilesRemover tmpFilesRemover;

bool sameFile(const struct stat& info, const FileId& id)
{
    return info.st_dev == id.dev && info.st_ino == id.ino;
}

/// A text the shell reads as one word, whatever it holds.
std::string shellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
    {
        if ('\'' == c)
        {
            quoted += "'\\''";
        }
        else
        {
            quoted += c;
        }
    }
    quoted += "'";
    return quoted;
}

/// Whether the BB_EXE value is a command of the user (taken as it stands)
/// rather than the path of the executable (to be quoted). The check of the
/// parameters removes the "$" of a command and remembers it; a value that
/// nobody checked still has it.
bool isCommand(std::string& bbExe, const EvalParameters& evalParams)
{
    if (!bbExe.empty() && '$' == bbExe[0])
    {
        bbExe.erase(0, 1);
        return true;
    }
    return evalParams.isBbExeCommand();
}

/// Opens the temporary file of thread t for writing, emptied: the file
/// created for an earlier block when it is still ours, else a new file,
/// created exclusively with mode 0600 (so never through a link someone
/// planted). -1 on failure. Reopening does not wait: a pipe put in place of
/// the file would otherwise block until someone reads it.
int openTmpFile(size_t t, std::string& name)
{
    if (createdTmpFiles[t])
    {
        const int fd =
            ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        struct stat info;
        if (fd >= 0 && 0 == ::fstat(fd, &info) && S_ISREG(info.st_mode) &&
            sameFile(info, *createdTmpFiles[t]) && 0 == ::ftruncate(fd, 0))
        {
            return fd;
        }
        if (fd >= 0)
        {
            ::close(fd);
        }
        // Removed or replaced since: the name is not ours any more.
        createdTmpFiles[t].reset();
    }

    std::string newName = tmpFilePrefixes[t] + ".XXXXXX";
    const int fd = ::mkostemp(&newName[0], O_CLOEXEC);
    if (fd < 0)
    {
        return -1;
    }
    struct stat info;
    if (0 != ::fstat(fd, &info))
    {
        ::close(fd);
        ::unlink(newName.c_str());
        return -1;
    }
    createdTmpFiles[t] = FileId{info.st_dev, info.st_ino};
    name = newName;
    return fd;
}

bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0)
        {
            if (EINTR == errno)
            {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

/// What is read of the output after the lines of the block (a program may
/// write more than it needs to), before the output is taken as endless and
/// the reading stops.
constexpr size_t MAX_EXTRA_OUTPUT = size_t(64) << 20;

/// How long an ended program may take to go after SIGTERM (or the signal
/// the run received) before it is killed.
constexpr double END_GRACE_SECONDS = 2.0;

/// The longest sleep of a wait: a signal that arrives just before a wait
/// starts is seen at the latest after it, and so is the end of a program
/// whose output another process holds open.
constexpr int WAKE_UP_MS = 200;

void sleepSeconds(double seconds)
{
    struct timespec pause;
    pause.tv_sec = static_cast<time_t>(seconds);
    pause.tv_nsec = static_cast<long>((seconds - static_cast<double>(pause.tv_sec)) * 1e9);
    // A signal cuts the sleep short: the caller looks again.
    ::nanosleep(&pause, nullptr);
}

/// Why the evaluation of a block ended early.
enum class EarlyEnd
{
    NONE,
    TIME_LIMIT,
    /// A termination signal received by the run.
    SIGNAL,
    /// The interrupt that ends the run (the second Ctrl-C).
    INTERRUPT
};

/// The time limit passed, a termination signal, or the interrupt that ends
/// the run.
EarlyEnd earlyEndOf(size_t timeLimit)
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

/// How a program ended, from its raw wait status: "ended with exit code 3",
/// "was killed by signal 11 (SIGSEGV)".
std::string describeEnd(int status)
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

/// The program of a block: `/bin/sh -c command`, its standard output on a
/// pipe. Standard input and error are those of the process, as with popen.
/// It runs in a process group of its own, so that all it started can be
/// ended with it when the run ends it (time limit, termination signal,
/// second interrupt), and so that a signal sent to the run alone does not
/// leave it running. The terminal no longer reaches that group: an
/// interrupt that the run receives is passed on to it.
class BlackboxProcess
{
public:
    explicit BlackboxProcess(const std::string& command)
        : _pid(-1), _output(-1), _reaped(false), _status(-1),
          _interruptsAtStart(SignalRecord::getInterrupts()), _interruptsSeen(_interruptsAtStart)
    {
        int fds[2];
        if (0 != ::pipe2(fds, O_CLOEXEC))
        {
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
            if (0 == ::posix_spawn(&pid, shell, &actions, &attributes, argv, environ))
            {
                _pid = pid;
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
        if (_pid > 0)
        {
            _output = fds[0];
        }
        else
        {
            ::close(fds[0]);
        }
    }

    BlackboxProcess(const BlackboxProcess&) = delete;
    BlackboxProcess& operator=(const BlackboxProcess&) = delete;

    /// Waits for the program as pclose does, also when an exception leaves
    /// the evaluation.
    ~BlackboxProcess()
    {
        closeOutput();
        while (_pid > 0 && !_reaped && ::waitpid(_pid, &_status, 0) < 0 && EINTR == errno)
        {
        }
    }

    bool started() const { return _pid > 0; }
    int output() const { return _output; }

    void closeOutput()
    {
        if (_output >= 0)
        {
            ::close(_output);
            _output = -1;
        }
    }

    /// An interrupt reached the run while the program ran.
    bool interrupted() const { return SignalRecord::getInterrupts() != _interruptsAtStart; }

    /// The program has exited (it may not be reaped yet): what it wrote is
    /// in the pipe.
    bool exited() const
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

    /// What ends the wait early: the time limit passed, a termination
    /// signal, or the interrupt that ends the run. An interrupt received
    /// meanwhile is passed on to the program's group first, as the
    /// terminal's Ctrl-C reaches a program of its own group; a program
    /// stopped by a read of the terminal goes on to take it.
    EarlyEnd earlyEnd(size_t timeLimit)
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

    /// Milliseconds to wait at most before looking at the limit again.
    static int waitMs(size_t timeLimit)
    {
        if (Evaluator::NO_TIME_LIMIT == timeLimit)
        {
            return WAKE_UP_MS;
        }
        const double left = std::ceil(Clock::secondsLeft(timeLimit) * 1000.0);
        return static_cast<int>(std::max(0.0, std::min(left, double(WAKE_UP_MS))));
    }

    /// Waits for the end of the program and gives its raw wait status; the
    /// wait ends early on the time limit, a termination signal or the
    /// interrupt that ends the run (the program is then still running). A
    /// program that has ended is taken as it ended, whatever came since.
    EarlyEnd wait(size_t timeLimit, int& status)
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

    /// Ends the program: `signalValue` to its whole group, then SIGKILL to
    /// whatever is left after the grace period, and waits for it.
    void end(int signalValue)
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
        for (double waited = 0; waited < END_GRACE_SECONDS; waited += 0.01)
        {
            // Not reaped yet: until the shell is taken, neither its number
            // nor that of its group can go to another process.
            if (exited())
            {
                break;
            }
            sleepSeconds(0.01);
        }
        // What the shell started may still be there, in its group.
        ::kill(-_pid, SIGKILL);
        while (::waitpid(_pid, &_status, 0) < 0 && EINTR == errno)
        {
        }
        _reaped = true;
    }

private:
    pid_t _pid;
    int _output;
    bool _reaped;
    int _status;
    std::sig_atomic_t _interruptsAtStart;
    std::sig_atomic_t _interruptsSeen;
};

/// One output line per point, as read: its text, or what went wrong.
struct OutputLine
{
    enum class Kind
    {
        MISSING,  // the output ended before
        TEXT,     // the line, without its newline
        TOO_LONG, // longer than Evaluator::MAX_OUTPUT_LINE
        CUT       // not read: the reading stopped before
    };
    Kind kind = Kind::MISSING;
    std::string text;
};

/// Cuts the program's output into the lines of the points. A line longer
/// than the bound is skipped to its end, never held whole; output that goes
/// on beyond the lines and MAX_EXTRA_OUTPUT more is taken as endless.
class OutputSplitter
{
public:
    explicit OutputSplitter(std::vector<OutputLine>& lines)
        : _lines(lines),
          _maxTotal(lines.size() * (Evaluator::MAX_OUTPUT_LINE + 1) + MAX_EXTRA_OUTPUT)
    {
    }

    /// Takes the next piece of output; false once the output is taken as
    /// endless (the lines not read are then CUT).
    bool take(const char* data, size_t size)
    {
        const size_t nbLines = _lines.size();
        _total += size;
        const char* p = data;
        const char* const endOfData = data + size;
        while (p < endOfData && _current < nbLines)
        {
            const char* newline =
                static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(endOfData - p)));
            const char* stop = (nullptr == newline) ? endOfData : newline;
            if (!_skipping)
            {
                const size_t room = Evaluator::MAX_OUTPUT_LINE - _line.size();
                const size_t count = static_cast<size_t>(stop - p);
                if (count > room)
                {
                    _lines[_current].kind = OutputLine::Kind::TOO_LONG;
                    _line.clear();
                    _line.shrink_to_fit();
                    _skipping = true;
                }
                else
                {
                    _line.append(p, count);
                }
            }
            if (nullptr == newline)
            {
                break;
            }
            if (!_skipping)
            {
                _lines[_current].kind = OutputLine::Kind::TEXT;
                _lines[_current].text = std::move(_line);
                _line.clear();
            }
            _skipping = false;
            ++_current;
            p = newline + 1;
        }

        if (_total > _maxTotal)
        {
            // Endless output: what was not read stays unread.
            if (_current < nbLines && OutputLine::Kind::TOO_LONG == _lines[_current].kind)
            {
                ++_current;
            }
            for (size_t i = _current; i < nbLines; ++i)
            {
                _lines[i].kind = OutputLine::Kind::CUT;
            }
            return false;
        }
        return true;
    }

    /// The output ended: a last line without its newline counts.
    void finish()
    {
        if (_current < _lines.size() && !_skipping && !_line.empty())
        {
            _lines[_current].kind = OutputLine::Kind::TEXT;
            _lines[_current].text = std::move(_line);
        }
    }

private:
    std::vector<OutputLine>& _lines;
    const size_t _maxTotal;
    size_t _total = 0;
    size_t _current = 0;
    bool _skipping = false;
    std::string _line;
};

/// Reads the program's output: one line per point, then the rest of the
/// output to its end, so that a program writing more than one line per
/// point is not killed by a closed pipe before it exits. Once the program
/// has exited, what it wrote is read and nothing more is waited for: a
/// process it left behind may hold the output open for as long as it
/// lives. Output taken as endless is not read further (the program then
/// meets a closed pipe).
EarlyEnd readOutput(BlackboxProcess& process, size_t timeLimit, std::vector<OutputLine>& lines)
{
    OutputSplitter splitter(lines);
    char buffer[65536];
    int pauseMs = 1;
    bool exited = false;

    for (;;)
    {
        // A program that has ended is taken as it ended, whatever came
        // since.
        exited = exited || process.exited();
        if (!exited)
        {
            const EarlyEnd early = process.earlyEnd(timeLimit);
            if (EarlyEnd::NONE != early)
            {
                return early;
            }
        }
        struct pollfd ready = {process.output(), POLLIN, 0};
        const int timeoutMs = exited ? 0 : std::min(pauseMs, BlackboxProcess::waitMs(timeLimit));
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
            if (exited)
            {
                // All that the program wrote is read.
                break;
            }
            // A program that writes nothing for a while is looked at less
            // and less often.
            pauseMs = std::min(2 * pauseMs, WAKE_UP_MS);
            continue;
        }
        const ssize_t n = ::read(process.output(), buffer, sizeof(buffer));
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
        if (!splitter.take(buffer, static_cast<size_t>(n)))
        {
            return EarlyEnd::NONE;
        }
    }
    splitter.finish();
    return EarlyEnd::NONE;
}

/// The message of a library exception without its source location.
std::string messagePart(const Exception& e)
{
    const std::string text = e.what();
    const size_t end = text.find(") ");
    return (0 == text.rfind("QARNO::Exception thrown (", 0) && std::string::npos != end)
               ? text.substr(end + 2)
               : text;
}

void writeWarning(const std::string& msg)
{
    std::cerr << msg << std::endl;
}

} // namespace

// ---------------------------------------------------------------------------

Evaluator::Evaluator(const std::shared_ptr<EvalParameters>& evalParams, EvalType evalType,
                     EvalXDefined evalXDefined)
    : _evalParams(evalParams), _evalXDefined(evalXDefined), _evalType(evalType)
{
}

Evaluator::~Evaluator() = default;

bool Evaluator::eval_x(EvalPoint& x, const Double& hMax, bool& countEval) const
{
    // A class without its own eval_x: from now on whole blocks go to the
    // blackbox executable.
    _evalXDefined = EvalXDefined::USE_BB_EXE;

    std::vector<std::shared_ptr<EvalPoint>> block{std::make_shared<EvalPoint>(x)};
    std::vector<bool> countEvalBlock{countEval};
    const std::vector<bool> evalOk = eval_block(block, hMax, countEvalBlock);

    x = *block[0];
    countEval = countEvalBlock[0];
    return evalOk[0];
}

std::vector<bool> Evaluator::eval_block(std::vector<std::shared_ptr<EvalPoint>>& block,
                                        const Double& hMax, std::vector<bool>& countEval) const
{
    std::vector<bool> evalOk(block.size(), false);
    countEval.resize(block.size(), false);

    if (block.empty())
    {
        QARNO_THROW(Exception, "Evaluator: eval_block called with an empty block");
    }
    for (const auto& point : block)
    {
        if (!point || !point->isComplete())
        {
            QARNO_THROW(Exception, "Evaluator: Incomplete point " +
                                       (point ? point->display() : std::string("(  )")));
        }
    }
    for (const auto& point : block)
    {
        if (EvalStatusType::EVAL_IN_PROGRESS != point->getEvalStatus(_evalType))
        {
            writeWarning("Warning: EVAL should already be IN_PROGRESS for point " +
                         point->display());
        }
    }

    switch (_evalXDefined)
    {
    case EvalXDefined::USE_BB_EXE:
        return evalXBBExe(block, hMax, countEval);
    case EvalXDefined::UNDEFINED:
        _evalXDefined = EvalXDefined::EVAL_X_DEFINED;
        [[fallthrough]];
    case EvalXDefined::EVAL_X_DEFINED:
        for (size_t i = 0; i < block.size(); ++i)
        {
            bool countEvalPoint = false;
            evalOk[i] = eval_x(*block[i], hMax, countEvalPoint);
            countEval[i] = countEvalPoint;
        }
        return evalOk;
    }
    QARNO_THROW(Exception, "Error: This value of EvalXDefined is not processed: " +
                               std::to_string(static_cast<int>(_evalXDefined)));
}

std::vector<bool> Evaluator::evalXBBExe(std::vector<std::shared_ptr<EvalPoint>>& block,
                                        const Double& hMax, std::vector<bool>& countEval) const
{
    std::vector<bool> evalOk(block.size(), false);
    countEval.resize(block.size(), false);

    std::string exe = _evalParams->getAttributeValue<std::string>("BB_EXE");
    // A "$" with nothing behind it names no program either.
    const bool isUserCommand = isCommand(exe, *_evalParams);
    if (exe.empty())
    {
        QARNO_THROW(Exception, "Evaluator: No blackbox executable defined.");
    }
    const BBOutputTypeList& bbOutputType =
        _evalParams->getAttributeValue<BBOutputTypeList>("BB_OUTPUT_TYPE");

    const int threadNum = getThreadNum();
    if (threadNum < 0 || static_cast<size_t>(threadNum) >= _tmpFiles.size())
    {
        writeWarning("Error: Evaluator: No temp file available.");
        return evalOk;
    }
    const size_t t = static_cast<size_t>(threadNum);
    // Names that a derived class added itself are used as they are given.
    while (tmpFilePrefixes.size() < _tmpFiles.size())
    {
        tmpFilePrefixes.push_back(_tmpFiles[tmpFilePrefixes.size()]);
        createdTmpFiles.emplace_back();
    }

    // Coordinates at full precision: the program must evaluate exactly the
    // point that is recorded.
    std::string input;
    for (const auto& point : block)
    {
        for (size_t j = 0; j < point->size(); ++j)
        {
            if (j > 0)
            {
                input += ' ';
            }
            input += (*point)[j].roundTripString();
        }
        input += '\n';
    }

    const int fd = openTmpFile(t, _tmpFiles[t]);
    const int openError = (fd < 0) ? errno : 0;
    const bool written = fd >= 0 && writeAll(fd, input);
    const int writeError = (fd >= 0 && !written) ? errno : 0;
    const bool closed = fd >= 0 && 0 == ::close(fd);
    const int closeError = (fd >= 0 && written && !closed) ? errno : 0;
    const std::string tmpFile = _tmpFiles[t];

    // An evaluation that could not start, or that the run ended (time limit,
    // signal, the interrupt that ends the run), is no failure of the
    // blackbox: its points are not evaluated (EVAL_NOT_STARTED), so that no
    // cache file keeps them and the next run evaluates them. A point whose
    // program had started counts: the program ran.
    const auto notEvaluated = [&](const std::string& level, const std::string& what, bool started)
    {
        for (size_t i = 0; i < block.size(); ++i)
        {
            evalOk[i] = false;
            countEval[i] = started;
            block[i]->setEvalStatus(EvalStatusType::EVAL_NOT_STARTED, _evalType);
            writeWarning(level + ": Evaluation of point " + block[i]->Point::display() + " " +
                         what + "; the point is not recorded as evaluated");
            FirstEvalFailure::record(*block[i], what);
        }
        return evalOk;
    };

    if (!written || !closed)
    {
        const int error = (0 != openError)    ? openError
                          : (0 != writeError) ? writeError
                                              : closeError;
        return notEvaluated("Error",
                            "not started: cannot write the temporary file \"" + tmpFile + "\"" +
                                (0 != error ? std::string(": ") + std::strerror(error) : ""),
                            false);
    }

    // The shell hands its place to the executable: the status seen is the
    // executable's own (a shell that waited would turn a fatal signal into
    // an exit code). A command of the user stays a shell command.
    const std::string command =
        (isUserCommand ? exe : "exec " + shellQuote(exe)) + " " + shellQuote(tmpFile);
    OutputQueue::addIfShown(OutputLevel::LEVEL_FULL_DEBUG,
                            [&] { return "System command: " + command; });

    const size_t timeLimit = _timeLimit;
    const auto reasonOf = [&](EarlyEnd why)
    {
        switch (why)
        {
        case EarlyEnd::TIME_LIMIT:
            AllStopReasons::_baseStopReason.set(BaseStopType::MAX_TIME_REACHED);
            return "MAX_TIME (" + std::to_string(timeLimit) + " s) reached";
        case EarlyEnd::INTERRUPT:
            return std::string("the run received a second SIGINT");
        case EarlyEnd::SIGNAL:
        case EarlyEnd::NONE:
            break;
        }
        return "the run received " + SignalRecord::signalName(SignalRecord::getTermination());
    };

    const EarlyEnd beforeStart = earlyEndOf(timeLimit);
    if (EarlyEnd::NONE != beforeStart)
    {
        return notEvaluated("Warning",
                            "not started: " + reasonOf(beforeStart) +
                                ": the blackbox executable was not started",
                            false);
    }

    BlackboxProcess process(command);
    if (!process.started())
    {
        return notEvaluated("Error", "not started: the blackbox executable could not be started",
                            false);
    }

    std::vector<OutputLine> lines(block.size());
    EarlyEnd early = readOutput(process, timeLimit, lines);
    int exitStatus = -1;
    if (EarlyEnd::NONE == early)
    {
        early = process.wait(timeLimit, exitStatus);
    }
    if (EarlyEnd::NONE != early)
    {
        // The signal the run received goes on to the program's group; a
        // closed output of the run, a time limit or an interrupt that the
        // program may ignore end it with SIGTERM.
        const int termination = SignalRecord::getTermination();
        process.end((EarlyEnd::SIGNAL == early && SIGHUP == termination) ? SIGHUP : SIGTERM);
        return notEvaluated(
            "Warning", "not completed: " + reasonOf(early) + ": the blackbox executable was ended",
            true);
    }
    const int termination = SignalRecord::getTermination();
    if (0 != exitStatus && (process.interrupted() || 0 != termination))
    {
        // The interrupt that the run passed on (or that reached the program
        // from the terminal), or a signal sent to the whole job, most likely
        // ended it: not a failure of its own.
        return notEvaluated("Warning",
                            "not completed: the run received " +
                                SignalRecord::signalName(0 != termination ? termination : SIGINT) +
                                " and the blackbox executable " + describeEnd(exitStatus),
                            true);
    }

    // Points whose line was read, matched the output types and gave an
    // objective: only they take their status from h once the program ended
    // well; the others keep the error found here.
    std::vector<bool> usable(block.size(), false);
    for (size_t i = 0; i < block.size(); ++i)
    {
        EvalPoint& point = *block[i];
        OutputLine& line = lines[i];
        if (OutputLine::Kind::TEXT != line.kind)
        {
            point.setEvalStatus(EvalStatusType::EVAL_ERROR, _evalType);
            std::string what = ": output is empty";
            if (OutputLine::Kind::TOO_LONG == line.kind)
            {
                // It ran: it counts.
                countEval[i] = true;
                what = ": output line longer than " + std::to_string(MAX_OUTPUT_LINE) + " bytes";
            }
            else if (OutputLine::Kind::CUT == line.kind)
            {
                countEval[i] = true;
                what = ": output not read, the output of the blackbox executable goes on without "
                       "end";
            }
            writeWarning("Warning: Evaluation error with point " + point.display() + what);
            if (0 == exitStatus)
            {
                FirstEvalFailure::record(point, "the blackbox executable" + what);
            }
            continue;
        }

        // A program that ends its lines with CR LF: the CR belongs to the
        // line end, not to the output.
        if (!line.text.empty() && '\r' == line.text.back())
        {
            line.text.pop_back();
        }
        const BBOutput output(line.text, true);
        if (nullptr == point.getEval(_evalType))
        {
            point.setEvalStatus(EvalStatusType::EVAL_IN_PROGRESS, _evalType);
        }
        Eval& eval = *point.getEval(_evalType);
        eval.setBBOutputAndRecompute(output, bbOutputType);
        evalOk[i] = true;
        try
        {
            countEval[i] = output.getCountEval(bbOutputType);
        }
        catch (const Exception& e)
        {
            // A CNT_EVAL field that is no boolean word: the run took place,
            // so it counts, and the output cannot be trusted.
            countEval[i] = true;
            eval.setEvalStatus(EvalStatusType::EVAL_ERROR);
            writeWarning("Warning: Evaluation error with point " + point.display() + ": " +
                         messagePart(e));
            continue;
        }
        const EvalStatusType status = eval.getEvalStatus();
        usable[i] = EvalStatusType::EVAL_ERROR != status && EvalStatusType::EVAL_FAILED != status;
        if (!usable[i] && 0 == exitStatus)
        {
            FirstEvalFailure::recordUnusableOutput(point, eval, bbOutputType,
                                                   "the blackbox executable printed an output");
        }
    }

    for (size_t i = 0; i < block.size(); ++i)
    {
        EvalPoint& point = *block[i];
        if (0 == exitStatus)
        {
            if (usable[i])
            {
                const double h = point.getEval(_evalType)->getH().todouble();
                const bool hOver = hMax.isDefined() && h > hMax.todouble() + Double::getEpsilon();
                point.setEvalStatus(
                    hOver ? EvalStatusType::EVAL_CONS_H_OVER : EvalStatusType::EVAL_OK, _evalType);
            }
            continue;
        }
        evalOk[i] = false;
        point.setEvalStatus(EvalStatusType::EVAL_ERROR, _evalType);
        const std::string msg = "Warning: the blackbox executable " + describeEnd(exitStatus) +
                                " for point: " + point.Point::display();
        OutputQueue::addIfShown(OutputLevel::LEVEL_WARNING, [&] { return msg; });
        writeWarning(msg);
        FirstEvalFailure::record(point, "the blackbox executable " + describeEnd(exitStatus));
    }
    return evalOk;
}

// ---------------------------------------------------------------------------

void Evaluator::initializeTmpFiles(const std::string& tmpDir)
{
    std::string dir = tmpDir;
    ensureDirPath(dir);

    _tmpFiles.clear();
    tmpFilePrefixes.clear();
    createdTmpFiles.clear();

    const size_t nbThreads = 1;
    for (size_t t = 0; t < nbThreads; ++t)
    {
        const std::string name =
            dir + "qarnotmp." + std::to_string(::getpid()) + "." + std::to_string(t);
        _tmpFiles.push_back(name);
        tmpFilePrefixes.push_back(name);
        createdTmpFiles.emplace_back();
    }
}

void Evaluator::removeTmpFiles()
{
    for (size_t t = 0; t < _tmpFiles.size() && t < createdTmpFiles.size(); ++t)
    {
        // Only the file created here: whatever now holds the name otherwise
        // is someone else's.
        struct stat info;
        if (createdTmpFiles[t] && 0 == ::lstat(_tmpFiles[t].c_str(), &info) &&
            sameFile(info, *createdTmpFiles[t]))
        {
            std::remove(_tmpFiles[t].c_str());
        }
    }
    _tmpFiles.clear();
    tmpFilePrefixes.clear();
    createdTmpFiles.clear();
}

} // namespace QARNO_4_0_0
