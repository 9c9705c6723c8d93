/*
 * Test helpers of several kinds. Some pull the message text out of library exceptions. Others
 * capture a stream into a buffer, split text into lines, words or numbers, build arrays with
 * undefined entries, or put the library's process-wide state, random generator and run clock back
 * to a known point. The rest watch and reap processes through Linux's /proc and waitpid.
 * StreamCapture, ProcessStateGuard and TempDir undo their work in their destructors, so a test
 * gets the cleanup just by letting them go out of scope.
 */
#include "support/TestSupport.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "Algos/ProcessState.hpp"
#include "Math/RNG.hpp"
#include "Util/Clock.hpp"
#include "Util/Exception.hpp"

namespace QarnoTest
{

using namespace QARNO_4_0_0;

std::string messageOf(const std::exception& e)
{
    const std::string text = e.what();
    // The location ends at the first ") "; without one, the whole text is returned.
    // "QARNO::Exception thrown (A.cpp, 12) bad size" gives "bad size".
    const size_t close = text.find(") ");
    return close == std::string::npos ? text : text.substr(close + 2);
}

std::string messageOf(const std::function<void()>& op, std::string* file)
{
    try
    {
        op();
    }
    catch (const Exception& e)
    {
        const std::string text = e.what();
        const std::string prefix = "QARNO::Exception thrown (";
        // The prefix is only skipped by its length, not compared. The file runs from there to the
        // first ", ", and the message starts after the ") " that follows it.
        const size_t comma = text.find(", ", prefix.size());
        const size_t close = text.find(") ", comma);
        if (comma == std::string::npos || close == std::string::npos)
        {
            return text;
        }
        // The file is written only when both separators were found.
        if (file != nullptr)
        {
            *file = text.substr(prefix.size(), comma - prefix.size());
        }
        return text.substr(close + 2);
    }
    // Only the library's Exception type is caught, so any other exception leaves this function.
    return "(no exception)";
}

// The buffer swap happens in the initialiser list and relies on _buffer being declared before
// _previous, so the buffer exists before the stream points at it.
StreamCapture::StreamCapture(std::ostream& stream)
    : _stream(stream), _buffer(), _previous(stream.rdbuf(_buffer.rdbuf()))
{
}

StreamCapture::~StreamCapture()
{
    // The stream must get its old buffer back here, before the member _buffer is destroyed after
    // this body.
    _stream.rdbuf(_previous);
}

bool pathExists(const std::string& path)
{
    struct stat info;
    // lstat does not follow a link, so a dangling symbolic link still counts as existing.
    return 0 == ::lstat(path.c_str(), &info);
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    // getline drops each line end and adds no empty line for a final newline: "a\nb\n" gives {"a",
    // "b"}, and so does "a\nb".
    while (std::getline(in, line))
    {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> wordsOf(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    // Any run of whitespace separates words, and leading or trailing blanks give no empty word.
    for (std::string word; in >> word;)
    {
        words.push_back(word);
    }
    return words;
}

std::vector<double> numbersOf(const std::string& text)
{
    std::istringstream in(text);
    // The classic locale keeps '.' as the decimal point whatever the global locale is.
    in.imbue(std::locale::classic());
    std::vector<double> numbers;
    // Reading stops at the first token that is not a number: "1 2 x 3" gives {1, 2}.
    for (double v = 0; in >> v;)
    {
        numbers.push_back(v);
    }
    return numbers;
}

ArrayOfDouble makeArray(const std::vector<double>& values)
{
    ArrayOfDouble a(values.size());
    for (size_t i = 0; i < values.size(); ++i)
    {
        // NaN is the one value unequal to itself, so those entries are left as the array built
        // them.
        if (values[i] == values[i])
        {
            a[i] = values[i];
        }
    }
    return a;
}

ProcessStateGuard::ProcessStateGuard()
{
    // Resetting on entry as well as exit protects a test from a neighbour that held no guard.
    resetToLoadState();
}

ProcessStateGuard::~ProcessStateGuard()
{
    resetToLoadState();
}

void ProcessStateGuard::resetToLoadState()
{
    resetProcessState();
}

void resetRandomGenerator()
{
    RNG::reset();
}

void ageRunClock(long seconds)
{
    struct RunClock : Clock
    {
        // The local subclass reaches Clock's _steady_t0 through inheritance. Moving the origin
        // earlier makes every later elapsed-time reading larger by that many seconds.
        static void age(long seconds) { _steady_t0 -= std::chrono::seconds(seconds); }
    };
    RunClock::age(seconds);
}

char processState(long pid)
{
    // An unreadable /proc entry leaves text empty, and the process is reported as missing.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
    {
        return '\0';
    }
    // "pid (name) state ...": the name may hold blanks and parentheses.
    const size_t close = text.rfind(')');
    // The letter sits two characters after the last ')': "7 (a) b) S 1" gives 'S'.
    return (std::string::npos != close && close + 2 < text.size()) ? text[close + 2] : '\0';
}

size_t childProcessCount()
{
    size_t count = 0;
    std::error_code error;
    // The error_code overload makes an unreadable task directory end the loop with a count of 0
    // instead of throwing. Each thread's children file lists pids separated by blanks.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error))
    {
        std::ifstream children(task.path() / "children");
        std::string pid;
        while (children >> pid)
        {
            ++count;
        }
    }
    return count;
}

bool processEnded(long pid)
{
    // A signal that ends a process is delivered after kill() returns: on a
    // loaded machine the process may still be running for a moment.
    const auto gone = [pid]()
    {
        const char state = processState(pid);
        // A zombie counts as gone, since no process here will reap it.
        return '\0' == state || 'Z' == state;
    };
    // A minute at most: only a process that does not end waits that long,
    // however loaded the machine.
    for (int attempt = 0; attempt < 6000; ++attempt)
    {
        if (gone())
        {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int reapChild(long pid, double maxSeconds)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;)
    {
        int status = 0;
        // With WNOHANG, a result of 0 means the child is still running.
        const pid_t done = ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
        if (done == static_cast<pid_t>(pid))
        {
            return status;
        }
        if (done < 0)
        {
            return -1;
        }
        // After the deadline the child is killed and then waited for without WNOHANG, so it leaves
        // no zombie.
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >=
            maxSeconds)
        {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            ::waitpid(static_cast<pid_t>(pid), &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TempDir::TempDir()
{
    // mkdtemp writes the generated name over XXXXXX in place, which needs the writable buffer that
    // data() gives.
    std::string tmpl = (std::filesystem::temp_directory_path() / "qarno-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr)
    {
        throw std::runtime_error("cannot create a temporary directory");
    }
    _path = tmpl;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(_path, ec);
}

std::string TempDir::file(const std::string& name) const
{
    return _path + "/" + name;
}

} // namespace QarnoTest
