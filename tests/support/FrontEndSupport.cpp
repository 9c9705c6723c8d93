/*
 * Helpers for tests that start a program as a child process and watch it from outside. runProgram
 * runs a command through the shell and collects the exit status and both streams from temporary
 * files. RunningProgram forks a child into its own process group and sends its output to a file, a
 * pipe the test never reads, or a pseudo-terminal that a background thread reads; finish reaps the
 * child within a time cap. Readers of /proc (pending signals, the system call a thread waits in,
 * file offsets) let a test wait until the child reaches a given point before it signals. The rest
 * parse the files a run leaves: cached points, lock files, noted output waits and main statistics.
 */
#include "support/FrontEndSupport.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Math/Point.hpp"
#include "Type/BBOutputType.hpp"
#include "support/CacheSupport.hpp"
#include "support/EvaluatorSupport.hpp"
#include "support/MadsSupport.hpp"
#include "support/TestSupport.hpp"

namespace QarnoTest
{

using namespace QARNO_4_0_0;

// Records the current directory before changing it, so the destructor can go back; a path longer
// than the 4096-byte buffer makes getcwd fail and the constructor throw.
ChangeDir::ChangeDir(const std::string& dir) : _previous()
{
    char buffer[4096];
    if (nullptr == ::getcwd(buffer, sizeof(buffer)))
    {
        throw std::runtime_error("getcwd failed");
    }
    _previous = buffer;
    if (0 != ::chdir(dir.c_str()))
    {
        throw std::runtime_error("chdir failed: " + dir);
    }
}

ChangeDir::~ChangeDir()
{
    if (0 != ::chdir(_previous.c_str()))
    {
        // Nothing better to do in a destructor of a test helper.
        std::abort();
    }
}

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& dir)
{
    TempDir streams;
    // Each word goes through shellWord before it reaches the shell; cd runs first so relative
    // paths resolve in dir, and && keeps the program from running when cd fails.
    std::string command = "cd " + shellWord(dir) + " && " + shellWord(program);
    for (const auto& arg : args)
    {
        command += " " + shellWord(arg);
    }
    // Standard input is /dev/null so the program never waits on the terminal, and both streams go
    // to files in a temporary folder that lives until they are read back.
    command += " < /dev/null > " + shellWord(streams.file("out")) + " 2> " +
               shellWord(streams.file("err"));
    const int status = std::system(command.c_str());
    ProcessResult result;
    // std::system gives -1 when no shell could run, and a shell ended by a signal is not
    // WIFEXITED; both cases become -1. Example: status 0x0300 gives exit status 3.
    result.exitStatus = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    result.out = readTextFile(streams.file("out"));
    result.err = readTextFile(streams.file("err"));
    return result;
}

// Maps the flag to CLOSED_PIPE or FILE and delegates to the main constructor.
RunningProgram::RunningProgram(const std::string& program, const std::vector<std::string>& args,
                               const std::string& dir, bool closedOutput)
    : RunningProgram(program, args, dir,
                     closedOutput ? ProgramOutput::CLOSED_PIPE : ProgramOutput::FILE)
{
}

/// Reads the master end of a pseudo-terminal until it is told to stop:
/// the program on the slave end never waits for a reader.
struct RunningProgram::TerminalReader
{
    // The thread is declared last, so master, the flag, the mutex and the text are all built
    // before it starts reading.
    explicit TerminalReader(int masterEnd) : master(masterEnd), thread([this] { read(); }) {}
    ~TerminalReader()
    {
        // Joins the reader before closing the master end, so the thread never reads a closed or
        // reused descriptor.
        stop();
        ::close(master);
    }
    TerminalReader(const TerminalReader&) = delete;
    TerminalReader& operator=(const TerminalReader&) = delete;

    std::string textSoFar()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return text;
    }
    /// Reads what is there still, and stops.
    void stop()
    {
        // The thread reads the flag once per pass; it then keeps polling with a zero timeout and
        // ends only after a pass that reads nothing.
        stopping = true;
        if (thread.joinable())
        {
            thread.join();
        }
    }

    const int master;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::string text;
    std::thread thread;

private:
    void read()
    {
        char buffer[4096];
        for (bool last = false; !last;)
        {
            // last takes the flag at the top of each pass; a pass that reads data sets it back to
            // false, so a stopping reader keeps going until the master end is empty.
            last = stopping;
            struct pollfd in = {master, POLLIN, 0};
            // No data ready, or a poll error, starts another pass; on a last pass this ends the
            // loop.
            if (::poll(&in, 1, last ? 0 : 50) <= 0 || 0 == (in.revents & POLLIN))
            {
                continue;
            }
            // Fails (EIO) once no process holds the slave end.
            const ssize_t got = ::read(master, buffer, sizeof(buffer));
            if (got > 0)
            {
                const std::lock_guard<std::mutex> lock(mutex);
                text.append(buffer, static_cast<size_t>(got));
                last = false;
            }
            else if (!last)
            {
                ::usleep(10000);
            }
        }
    }
};

RunningProgram::RunningProgram(const std::string& program, const std::vector<std::string>& args,
                               const std::string& dir, ProgramOutput output)
    : _pid(-1), _streams(std::make_unique<TempDir>())
{
    // toPipe is true for CLOSED_PIPE, UNREAD_PIPE and UNREAD_PIPE_FOR_BOTH, errorToPipe for
    // UNREAD_ERROR_PIPE and UNREAD_PIPE_FOR_BOTH. Example: UNREAD_ERROR_PIPE gives toPipe false
    // and errorToPipe true, so standard output goes to the file "out".
    const bool closedOutput = ProgramOutput::CLOSED_PIPE == output;
    const bool bothToPipe = ProgramOutput::UNREAD_PIPE_FOR_BOTH == output;
    const bool errorToPipe = ProgramOutput::UNREAD_ERROR_PIPE == output || bothToPipe;
    const bool terminal = ProgramOutput::STOPPED_TERMINAL == output;
    const bool toPipe =
        ProgramOutput::FILE != output && ProgramOutput::UNREAD_ERROR_PIPE != output && !terminal;
    int master = -1;
    if (terminal)
    {
        // The master is close-on-exec so the child does not keep it; grantpt and unlockpt must
        // succeed before the slave named by ptsname can be opened.
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || 0 != ::grantpt(master) || 0 != ::unlockpt(master) ||
            nullptr == ::ptsname(master))
        {
            throw std::runtime_error("no pseudo-terminal");
        }
        _terminal = ::ptsname(master);
        // The reader starts before the fork, so it is already draining when the child first
        // writes.
        _terminalReader = std::make_unique<TerminalReader>(master);
    }
    const std::string out = _streams->file("out");
    const std::string err = _streams->file("err");
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words)
    {
        // argv points into words, which must stay unchanged until execv; fork gives the child its
        // own copy of both. The trailing null pointer ends the list as execv requires.
        argv.push_back(&word[0]);
    }
    argv.push_back(nullptr);
    int pipeEnds[2] = {-1, -1};
    if (toPipe || errorToPipe)
    {
        // Neither end left open in the program but its standard output (or
        // error).
        if (0 != ::pipe2(pipeEnds, O_CLOEXEC))
        {
            throw std::runtime_error("pipe failed");
        }
        // For CLOSED_PIPE the read end is closed at once, so the child's write end has no reader
        // from the start.
        if (closedOutput)
        {
            ::close(pipeEnds[0]);
        }
        else
        {
            _unreadPipe = pipeEnds[0];
        }
    }

    const pid_t pid = ::fork();
    if (0 == pid)
    {
        ::setpgid(0, 0);
        // An ignored disposition survives fork and execv, so each of these is set back to default
        // whatever the test process has.
        for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGUSR1, SIGUSR2, SIGXCPU})
        {
            std::signal(sig, SIG_DFL);
        }
        const int in = ::open("/dev/null", O_RDONLY);
        const int slave = terminal ? ::open(_terminal.c_str(), O_RDWR | O_NOCTTY) : -1;
        // In the terminal case one descriptor serves both streams; otherwise each stream is the
        // pipe's write end or a file in the temporary folder, created or truncated.
        const int o = terminal ? slave
                      : toPipe ? pipeEnds[1]
                               : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = terminal      ? slave
                      : errorToPipe ? pipeEnds[1]
                                    : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // A failed open, dup2 or chdir exits with 126 before exec, and a failed execv exits with
        // 127, so a setup failure shows apart from the program's own status; _exit skips the
        // atexit handlers and the stdio buffers copied by fork.
        if (in < 0 || o < 0 || e < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 ||
            0 != ::chdir(dir.c_str()))
        {
            _exit(126);
        }
        ::execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent drops its write end so the child's descriptors are the pipe's only writers.
    if (toPipe || errorToPipe)
    {
        ::close(pipeEnds[1]);
    }
    if (pid < 0)
    {
        throw std::runtime_error("fork failed");
    }
    // Set here too: the test may signal the group before the child ran.
    ::setpgid(pid, pid);
    _pid = pid;
}

// Kills the whole group through the negative pid, so processes the program started die too, then
// reaps the child so no zombie stays; after finish, _pid is -1 and this is skipped.
RunningProgram::~RunningProgram()
{
    if (_pid > 0)
    {
        ::kill(static_cast<pid_t>(-_pid), SIGKILL);
        ::waitpid(static_cast<pid_t>(_pid), nullptr, 0);
    }
    if (_unreadPipe >= 0)
    {
        ::close(_unreadPipe);
    }
}

std::string RunningProgram::outputSoFar() const
{
    if (nullptr != _terminalReader)
    {
        return _terminalReader->textSoFar();
    }
    // The file is read anew on each call, so it shows what the program has written up to now.
    return readTextFile(_streams->file("out"));
}

bool RunningProgram::fillOutput() const
{
    if (!_terminal.empty())
    {
        // Held only for the stop: the terminal stays stopped.
        const int terminal = ::open(_terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        // tcflow with TCOOFF suspends output on the terminal, so later writes by the program block
        // until output is resumed.
        const bool stopped = terminal >= 0 && 0 == ::tcflow(terminal, TCOOFF);
        if (terminal >= 0)
        {
            ::close(terminal);
        }
        return stopped;
    }
    // FILE and CLOSED_PIPE keep no read end, so there is nothing to fill.
    if (_unreadPipe < 0)
    {
        return false;
    }
    // A description of the pipe of its own: the program's stays as it was,
    // one that waits.
    const std::string pipe = "/proc/self/fd/" + std::to_string(_unreadPipe);
    const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0)
    {
        return false;
    }
    // Whole pages while a free one is left, then bytes into the last one:
    // then no write takes a byte more.
    const std::string page(4096, '.');
    bool full = false;
    for (const size_t size : {page.size(), size_t(1)})
    {
        ssize_t written = 0;
        while ((written = ::write(writer, page.data(), size)) > 0)
        {
        }
        // Only the byte pass decides: it must end on EAGAIN, so any other error gives false.
        full = written < 0 && EAGAIN == errno;
    }
    ::close(writer);
    return full;
}

void RunningProgram::closeUnreadPipe()
{
    if (_unreadPipe >= 0)
    {
        ::close(_unreadPipe);
        // Set to -1 so the destructor, fillOutput and drainOutput leave the closed, possibly
        // reused, descriptor number alone.
        _unreadPipe = -1;
    }
}

std::string RunningProgram::drainOutput() const
{
    std::string text;
    if (_unreadPipe < 0)
    {
        return text;
    }
    // A description of its own that does not wait.
    const std::string pipe = "/proc/self/fd/" + std::to_string(_unreadPipe);
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader < 0)
    {
        return text;
    }
    char buffer[4096];
    // Stops on end of file or on an error; an empty pipe whose writers are still open fails with
    // EAGAIN, which ends the loop with what was read.
    for (ssize_t got = 0; (got = ::read(reader, buffer, sizeof(buffer))) > 0;)
    {
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(reader);
    return text;
}

ProcessResult RunningProgram::finish(double maxSeconds)
{
    ProcessResult result;
    int status = 0;
    pid_t done = 0;
    // Polls every 10 ms, and waited counts sleep time only, so the real wait can be longer.
    // Example: maxSeconds 2 gives up after about 200 polls. With _pid already -1 the loop is
    // skipped and done stays 0.
    for (double waited = 0; _pid > 0; waited += 0.01)
    {
        done = ::waitpid(static_cast<pid_t>(_pid), &status, WNOHANG);
        // Any nonzero result ends the wait: the pid once reaped, or -1 on an error, which leaves
        // status unused.
        if (0 != done)
        {
            break;
        }
        if (waited >= maxSeconds)
        {
            result.timedOut = true;
            ::kill(static_cast<pid_t>(-_pid), SIGKILL);
            // After killing the group, a blocking waitpid reaps the child so the status shows the
            // kill signal.
            done = ::waitpid(static_cast<pid_t>(_pid), &status, 0);
            break;
        }
        ::usleep(10000);
    }
    // Cleared so the destructor neither kills nor waits again.
    _pid = -1;
    if (done > 0 && WIFEXITED(status))
    {
        result.exitStatus = WEXITSTATUS(status);
    }
    // A failed waitpid leaves exitStatus -1 and termSignal 0; a killed child leaves exitStatus -1
    // and its signal in termSignal.
    if (done > 0 && WIFSIGNALED(status))
    {
        result.termSignal = WTERMSIG(status);
    }
    if (nullptr != _terminalReader)
    {
        // The reader is stopped first, so its last passes collect what the child wrote before it
        // ended.
        _terminalReader->stop();
        result.out = _terminalReader->textSoFar();
    }
    else
    {
        result.out = readTextFile(_streams->file("out"));
    }
    result.err = readTextFile(_streams->file("err"));
    return result;
}

const char* const SETPRIV = "/usr/bin/setpriv";

std::vector<std::string> asNobody(const std::vector<std::string>& args)
{
    // setpriv sets the real and effective user and group ids to 65534 and drops the supplementary
    // groups, then runs the executable with args.
    std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups", qarnoExe()};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

bool nobodyRuns()
{
    // Not being root skips the setpriv run; otherwise a run of the executable with -v as that user
    // must exit with 0.
    return 0 == ::geteuid() && 0 == runProgram(SETPRIV, asNobody({"-v"}), "/").exitStatus;
}

bool waitFor(const std::function<bool()>& sign, double maxSeconds)
{
    // Checks sign before each 10 ms sleep and once more after the time is up, so a condition met
    // at the very end still counts; maxSeconds 0 checks once.
    for (double waited = 0; waited < maxSeconds; waited += 0.01)
    {
        if (sign())
        {
            return true;
        }
        ::usleep(10000);
    }
    return sign();
}

bool waitForFile(const std::string& path, double maxSeconds)
{
    // F_OK tests existence only, not permissions.
    return waitFor([&path] { return 0 == ::access(path.c_str(), F_OK); }, maxSeconds);
}

std::shared_ptr<AllParameters> makeMainStepParameters(const std::string& bbOutputType,
                                                      const std::vector<double>& x0,
                                                      const std::vector<std::string>& lines)
{
    auto params = std::make_shared<AllParameters>();
    params->set_DIMENSION(2);
    if (!x0.empty())
    {
        // An empty x0 leaves X0 unset.
        params->set_X0(Point(makeArray(x0)));
    }
    params->set_BB_OUTPUT_TYPE(stringToBBOutputTypeList(bbOutputType));
    params->set_DISPLAY_DEGREE(2);
    params->set_ADD_SEED_TO_FILE_NAMES(false);
    for (const auto& line : lines)
    {
        // The lines are read last, after the fixed settings above.
        params->readParamLine(line);
    }
    return params;
}

std::string testBBParameterFile(const std::string& more)
{
    // Every line ends in a newline, so more starts on a line of its own.
    return "DIMENSION 2\n"
           "X0 ( 1 2 )\n"
           "BB_EXE " +
           testBBExe() +
           "\n"
           "BB_OUTPUT_TYPE OBJ PB\n"
           "ADD_SEED_TO_FILE_NAMES no\n"
           "OPPORTUNISTIC_EVAL no\n" +
           more;
}

std::vector<std::string> cachedPointsOf(const std::string& cacheFileText)
{
    std::vector<std::string> points;
    for (const auto& line : linesOf(cacheFileText))
    {
        const size_t close = line.find(')');
        // A point line starts with '(' and is cut just after its first ')'; a line without ')' is
        // skipped. Example: "( 1 2 ) 3 4" gives "( 1 2 )".
        if (0 == line.rfind("(", 0) && std::string::npos != close)
        {
            points.push_back(line.substr(0, close + 1));
        }
    }
    return points;
}

std::vector<std::string> lockFilesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
    {
        const std::string name = entry.path().filename().string();
        // Requires at least one character before ".lock", so a name that is only ".lock" is left
        // out.
        if (name.size() > 5 && 0 == name.compare(name.size() - 5, 5, ".lock"))
        {
            names.push_back(name);
        }
    }
    return names;
}

std::vector<OutputWait> outputWaitsIn(const std::string& dir)
{
    std::vector<OutputWait> waits;
    for (const auto& line : linesOf(readTextFile(dir + "/waits.txt")))
    {
        // "descriptor 1 stops 1 locks 0"
        std::istringstream words(line);
        std::string word;
        OutputWait wait;
        // The labels are read into word and dropped, so only the three numbers count; a line that
        // does not parse still adds an entry.
        words >> word >> wait.descriptor >> word >> wait.stops >> word >> wait.lockFiles;
        waits.push_back(wait);
    }
    return waits;
}

void expectOneWaitAtMost(const std::string& dir, bool firstStopEndsRun)
{
    const std::string noted = readTextFile(dir + "/waits.txt");
    const std::vector<OutputWait> waits = outputWaitsIn(dir);
    // Each failure message carries the whole waits.txt, so a failing test shows everything that
    // was noted.
    EXPECT_LE(waits.size(), 1u) << noted;
    for (const OutputWait& wait : waits)
    {
        EXPECT_EQ(1, wait.stops) << noted;
        if (firstStopEndsRun)
        {
            EXPECT_EQ(0u, wait.lockFiles) << noted;
        }
    }
}

namespace
{

/// The signal mask after `label` in a status file of /proc ("SigPnd:").
unsigned long long maskOf(const std::string& statusText, const std::string& label)
{
    for (const auto& line : linesOf(statusText))
    {
        if (0 == line.rfind(label, 0))
        {
            // The mask is hexadecimal and strtoull skips the tab after the label; a missing label
            // gives 0, which is no signal.
            return std::strtoull(line.c_str() + label.size(), nullptr, 16);
        }
    }
    return 0;
}

/// The text of a status file of /proc; empty once the process or thread is
/// gone, also when it goes between the opening of the file and its reading
/// (the read then fails with ESRCH, which a stream would throw).
std::string procStatusText(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        return text;
    }
    char buffer[4096];
    // Reads to end of file; EINTR retries, and any other error empties the text so that a status
    // cut short reads as no process.
    for (ssize_t got = 0; (got = ::read(fd, buffer, sizeof(buffer))) != 0;)
    {
        if (got < 0)
        {
            if (EINTR == errno)
            {
                continue;
            }
            text.clear();
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return text;
}

} // namespace

bool signalPending(long pid, int sig)
{
    // Signal n is bit n-1 of a /proc mask. Example: SIGINT, 2, is bit 1, mask 0x2.
    const unsigned long long bit = 1ULL << (sig - 1);
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string status = procStatusText(proc + "/status");
    // A process that ended takes nothing any more.
    if (status.empty() || contains(status, "\nState:\tZ"))
    {
        return false;
    }
    // ShdPnd holds the signals pending for the whole process; the SigPnd of each task holds those
    // sent to that thread.
    if (0 != (maskOf(status, "ShdPnd:") & bit))
    {
        return true;
    }
    std::error_code error;
    // error keeps a missing task folder from throwing; a thread that is gone mid-scan gives an
    // empty status and mask 0.
    for (const auto& task : std::filesystem::directory_iterator(proc + "/task", error))
    {
        if (0 != (maskOf(procStatusText(task.path().string() + "/status"), "SigPnd:") & bit))
        {
            return true;
        }
    }
    return false;
}

namespace
{

/// The system call that a thread waits in, from its file `syscall` in /proc.
WaitingCall waitingCallIn(const std::string& syscallFile)
{
    // "number arg1 arg2 ...": the system call the thread is in, and its
    // arguments in hexadecimal; "running" while it runs.
    std::istringstream text(procStatusText(syscallFile));
    WaitingCall call;
    long number = -1;
    std::string first;
    // Only a line whose second word starts with 0x counts as a call; "running" or an empty file
    // leaves number -1.
    if (text >> number >> first && 0 == first.rfind("0x", 0))
    {
        call.number = number;
        call.firstArgument = std::strtoull(first.c_str() + 2, nullptr, 16);
    }
    return call;
}

} // namespace

WaitingCall waitingCallOf(long pid)
{
    return waitingCallIn("/proc/" + std::to_string(pid) + "/syscall");
}

bool aThreadWaitsToWrite(long pid, int fd)
{
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
    {
        const WaitingCall call = waitingCallIn(task.path().string() + "/syscall");
        // Compares the raw first argument, which for write(2) is the descriptor.
        if (SYS_write == call.number && static_cast<unsigned long long>(fd) == call.firstArgument)
        {
            return true;
        }
    }
    return false;
}

bool waitsToRead(long pid, const std::string& path)
{
    // The first argument of read(2) is the descriptor.
    const WaitingCall call = waitingCallOf(pid);
    if (SYS_read != call.number)
    {
        return false;
    }
    std::error_code error;
    const auto target = std::filesystem::read_symlink(
        "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(call.firstArgument), error);
    // A descriptor link that cannot be read gives false, as does one naming another file.
    return !error && target == std::filesystem::path(path);
}

bool sendToGroupAndWait(long pid, int sig, double maxSeconds)
{
    ::kill(static_cast<pid_t>(-pid), sig);
    // A process that has ended takes no signal: one sent as it ended stays
    // pending in it until it is reaped.
    return waitFor([pid, sig] { return !signalPending(pid, sig) || 'Z' == processState(pid); },
                   maxSeconds);
}

long long positionInFile(long pid, const std::string& path)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    long long position = -1;
    std::error_code error;
    // Every descriptor whose link is path is checked, and the largest "pos:" in its fdinfo is
    // kept.
    for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd", error))
    {
        std::error_code linkError;
        const auto target = std::filesystem::read_symlink(entry.path(), linkError);
        if (linkError || target != std::filesystem::path(path))
        {
            continue;
        }
        std::ifstream info(proc + "/fdinfo/" + entry.path().filename().string());
        for (std::string word; info >> word;)
        {
            long long value = 0;
            if ("pos:" == word && info >> value)
            {
                position = std::max(position, value);
            }
        }
    }
    return position;
}

std::map<std::string, long> mainStatsOf(const std::string& mainStatsFileText)
{
    std::map<std::string, long> rows;
    for (const auto& line : linesOf(mainStatsFileText))
    {
        const size_t colon = line.rfind(':');
        const size_t start = line.find_first_not_of(' ');
        if (std::string::npos != colon && start < colon)
        {
            // The label runs from the first non-space to the last colon, colon included; atol
            // gives 0 for text that is not a number. Example: "  Blackbox evaluations: 12" gives
            // key "Blackbox evaluations:" and value 12.
            rows[line.substr(start, colon + 1 - start)] = std::atol(line.c_str() + colon + 1);
        }
    }
    return rows;
}

const ProgramEvaluation PROGRAM_EVALUATIONS[4] = {
    {"eval_x, blocks of 1", 1, false},
    {"eval_x, blocks of 4", 4, false},
    {"eval_block, blocks of 1", 1, true},
    {"eval_block, blocks of 4", 4, true},
};

std::vector<std::string> programArguments(const std::string& mode, int at,
                                          const ProgramEvaluation& e)
{
    // Example: mode "stop", at 3 and "eval_block, blocks of 4" give the arguments stop 3 4
    // eval_block.
    std::vector<std::string> args{mode, std::to_string(at), std::to_string(e.blockSize)};
    if (e.ownEvalBlock)
    {
        args.push_back("eval_block");
    }
    return args;
}

int shellStatus(const ProcessResult& result)
{
    // Example: a child killed by SIGKILL, 9, gives 137; one that exited with 3 gives 3.
    return (0 != result.termSignal) ? 128 + result.termSignal : result.exitStatus;
}

} // namespace QarnoTest
