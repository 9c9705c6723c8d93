// The hot-restart dialog of qarno, fed on its standard input after a Ctrl-C
// during the third call of the blackbox: a line that the run cannot apply (a
// keyword that cannot change during a run, a value the checks refuse) is
// refused with a message, and the run goes on as it was: the same points
// evaluated as after an empty dialog, every evaluation with the values of
// the problem, and a cache file of this problem only. A line that the run
// applies (a budget) changes the run; the run's own values given again
// change nothing. At a terminal, every dialog of a run reads what is typed
// up to its own Ctrl-D, and a SIGTERM while it waits for its input ends the
// run.

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "support/CacheSupport.hpp"
#include "support/FrontEndSupport.hpp"
#include "support/MadsSupport.hpp"
#include "support/TestSupport.hpp"

namespace
{

using QarnoTest::contains;
using QarnoTest::linesOf;
using QarnoTest::readTextFile;
using QarnoTest::TempDir;
using QarnoTest::writeTextFile;

/// Far beyond what any run needs: only a hang reaches it.
constexpr double HANG_GUARD_SECONDS = 60;

constexpr size_t MAX_BB_EVAL = 40;

/// What a run left: its streams and status, the points the blackbox was
/// given, in order, and its history and cache files.
struct DialogRun
{
    QarnoTest::ProcessResult result;
    std::string points;
    std::vector<std::string> history;
    std::vector<std::string> cache;
};

/// Writes in `dir` the program bb.sh and the run's param.txt, its BB_EXE
/// line `bbExe`. The blackbox gives "f c" = "(x - 1)^2 + (y + 2)^2  x - 3"
/// for each point; the calls listed in `interruptCalls` send the Ctrl-C,
/// which the blackbox ignores itself. The seed and the random order of the
/// queue make the points evaluated depend on the random draws.
void writeProblem(const TempDir& dir, const std::string& bbExe,
                  const std::string& interruptCalls = "3")
{
    writeTextFile(dir.file("bb.sh"),
                  "#!/bin/sh\n"
                  "n=$(( $(cat calls 2>/dev/null || echo 0) + 1 ))\n"
                  "echo $n > calls\n"
                  "for k in " +
                      interruptCalls +
                      "; do\n"
                      "  if [ $n -eq $k ]; then trap '' INT; kill -INT $PPID; fi\n"
                      "done\n"
                      "cat \"$1\" >> points.txt\n"
                      "awk '{ printf \"%.17g %.17g\\n\", ($1 - 1)^2 + ($2 + 2)^2, $1 - 3 }' "
                      "\"$1\"\n");
    EXPECT_EQ(0, ::chmod(dir.file("bb.sh").c_str(), 0700));
    writeTextFile(dir.file("param.txt"), "DIMENSION 2\n"
                                         "X0 ( 1 2 )\n"
                                         "BB_EXE " +
                                             bbExe +
                                             "\n"
                                             "BB_OUTPUT_TYPE OBJ PB\n"
                                             "MAX_BB_EVAL " +
                                             std::to_string(MAX_BB_EVAL) +
                                             "\n"
                                             "LOWER_BOUND ( -5 -5 )\n"
                                             "UPPER_BOUND ( 5 5 )\n"
                                             "SEED 3\n"
                                             "RANDOM_EVAL_SORT yes\n"
                                             "ADD_SEED_TO_FILE_NAMES no\n"
                                             "HISTORY_FILE history.txt\n"
                                             "CACHE_FILE cache.txt\n"
                                             "HOT_RESTART_ON_USER_INTERRUPT yes\n");
}

/// A run of qarno whose dialog reads `dialog`, its BB_EXE line `bbExe`
/// (the program bb.sh, in the run's folder), the third call of the
/// blackbox sending the Ctrl-C.
DialogRun runWithDialog(const std::string& dialog, const std::string& bbExe = "bb.sh")
{
    TempDir dir;
    writeProblem(dir, bbExe);
    writeTextFile(dir.file("dialog.txt"), dialog);
    QarnoTest::RunningProgram run(
        "/bin/sh", {"-c", "exec \"$0\" param.txt < dialog.txt", QarnoTest::qarnoExe()}, dir.path());
    DialogRun done;
    done.result = run.finish(HANG_GUARD_SECONDS);
    done.points = readTextFile(dir.file("points.txt"));
    done.history = linesOf(readTextFile(dir.file("history.txt")));
    done.cache = linesOf(readTextFile(dir.file("cache.txt")));
    return done;
}

/// Every history line holds the problem's two values at its point.
void expectValuesOfTheProblem(const std::vector<std::string>& history)
{
    for (const auto& line : history)
    {
        std::istringstream in(line);
        double x = 0;
        double y = 0;
        double f = 0;
        double c = 0;
        std::string more;
        ASSERT_TRUE(in >> x >> y >> f >> c) << line;
        EXPECT_FALSE(in >> more) << line;
        EXPECT_NEAR((x - 1) * (x - 1) + (y + 2) * (y + 2), f, 1e-9 * (1 + std::fabs(f))) << line;
        EXPECT_NEAR(x - 3, c, 1e-9 * (1 + std::fabs(c))) << line;
    }
}

/// The cache file is of the problem "OBJ PB", each record an evaluation
/// with its two values.
void expectCacheOfTheProblem(const std::vector<std::string>& cache)
{
    ASSERT_GE(cache.size(), 2u);
    EXPECT_EQ("BB_OUTPUT_TYPE OBJ PB", cache[1]);
    for (size_t i = 2; i < cache.size(); ++i)
    {
        std::istringstream in(cache[i]);
        std::vector<std::string> words;
        for (std::string word; in >> word;)
        {
            words.push_back(word);
        }
        // "( x y ) STATUS ( f c )"
        ASSERT_EQ(9u, words.size()) << cache[i];
        EXPECT_TRUE("EVAL_OK" == words[4] || "EVAL_CONS_H_OVER" == words[4]) << cache[i];
    }
}

TEST(QarnoDialog, ALineTheRunCannotApplyIsRefusedAndTheRunGoesOnAsItWas)
{
    const DialogRun reference = runWithDialog("");
    ASSERT_FALSE(reference.result.timedOut) << reference.result.out << reference.result.err;
    ASSERT_EQ(0, reference.result.exitStatus) << reference.result.err;
    ASSERT_TRUE(contains(reference.result.out, "or enter parameter values, ending with CTRL-D."))
        << reference.result.out;
    ASSERT_EQ(MAX_BB_EVAL, reference.history.size());
    expectValuesOfTheProblem(reference.history);
    expectCacheOfTheProblem(reference.cache);

    const std::string goesOn = "is refused, and the run goes on as it was\n";
    const struct
    {
        const char* label;
        std::string dialog;
        std::string warning; // said on standard error; empty: nothing
    } cases[] = {
        {"another output type", "BB_OUTPUT_TYPE OBJ\n",
         "Warning: BB_OUTPUT_TYPE cannot change during a run: the line \"BB_OUTPUT_TYPE OBJ\" " +
             goesOn},
        {"an extreme-barrier constraint", "BB_OUTPUT_TYPE OBJ EB\n",
         "Warning: BB_OUTPUT_TYPE cannot change during a run: the line \"BB_OUTPUT_TYPE OBJ "
         "EB\" " +
             goesOn},
        {"another dimension", "DIMENSION 5\n",
         "Warning: DIMENSION cannot change during a run: the line \"DIMENSION 5\" " + goesOn},
        {"a value the checks refuse", "BB_MAX_BLOCK_SIZE 0\n",
         "Warning: Parameter BB_MAX_BLOCK_SIZE must be positive: the line " + goesOn},
        {"the run's own values", "DIMENSION 2\nBB_OUTPUT_TYPE OBJ PB\nBB_EXE bb.sh\n", ""},
        {"the run's own parameter file", "param.txt\n", ""},
        // A limit the run never reaches: the check of the run parameters
        // hands the seed to the random generator again, which must not move.
        {"a limit that changes nothing", "MAX_ITERATIONS 1000\n", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const DialogRun run = runWithDialog(c.dialog);
        ASSERT_FALSE(run.result.timedOut) << run.result.out << run.result.err;
        EXPECT_EQ(0, run.result.exitStatus) << run.result.err;
        if (c.warning.empty())
        {
            EXPECT_FALSE(contains(run.result.err, "Warning")) << run.result.err;
        }
        else
        {
            EXPECT_TRUE(contains(run.result.err, c.warning)) << run.result.err;
        }
        EXPECT_EQ(reference.points, run.points);
        EXPECT_EQ(reference.history, run.history);
        expectValuesOfTheProblem(run.history);
        expectCacheOfTheProblem(run.cache);
    }

    // A line the run applies changes it, also after a refused line.
    const DialogRun budget = runWithDialog("BB_OUTPUT_TYPE OBJ\nMAX_BB_EVAL 25\n");
    ASSERT_FALSE(budget.result.timedOut) << budget.result.out << budget.result.err;
    EXPECT_EQ(0, budget.result.exitStatus) << budget.result.err;
    EXPECT_EQ(25u, budget.history.size());
    expectValuesOfTheProblem(budget.history);
    expectCacheOfTheProblem(budget.cache);

    // A blackbox given as a command with its arguments: the check of a line
    // takes the run's command for a command still, not for the name of a
    // file that does not exist, and the line applies. The shell hands its
    // place to the program, whose Ctrl-C reaches qarno as before.
    const DialogRun command = runWithDialog("MAX_BB_EVAL 25\n", "\"$exec ./bb.sh\"");
    ASSERT_FALSE(command.result.timedOut) << command.result.out << command.result.err;
    EXPECT_EQ(0, command.result.exitStatus) << command.result.err;
    EXPECT_FALSE(contains(command.result.err, "Warning")) << command.result.err;
    EXPECT_EQ(25u, command.history.size());
    EXPECT_EQ(budget.history, command.history);
}

/// A pseudo-terminal whose slave end a program reads as its standard input,
/// as it reads a terminal: what the test types on the master end reaches it
/// a line at a time, and a Ctrl-D typed at the start of a line ends the
/// input of one read, not of every later one. Nothing is echoed: nobody
/// reads what the terminal would show.
class Terminal
{
public:
    Terminal()
    {
        _master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (_master < 0 || 0 != ::grantpt(_master) || 0 != ::unlockpt(_master) ||
            nullptr == ::ptsname(_master))
        {
            throw std::runtime_error("no pseudo-terminal");
        }
        ::fcntl(_master, F_SETFD, FD_CLOEXEC);
        _slaveName = ::ptsname(_master);
        // Held open by the test too, so that the terminal stays whole
        // between the reads of the program.
        _slave = ::open(_slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios settings{};
        if (_slave < 0 || 0 != ::tcgetattr(_slave, &settings))
        {
            throw std::runtime_error("no terminal at " + _slaveName);
        }
        settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        settings.c_lflag |= ICANON;
        ::tcsetattr(_slave, TCSANOW, &settings);
    }
    ~Terminal()
    {
        ::close(_slave);
        ::close(_master);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    const std::string& slaveName() const { return _slaveName; }

    /// Types `text` (a Ctrl-D is "\x04").
    bool type(const std::string& text) const
    {
        return static_cast<ssize_t>(text.size()) == ::write(_master, text.data(), text.size());
    }

private:
    int _master = -1;
    int _slave = -1;
    std::string _slaveName;
};

/// How many times `part` appears in `text`.
size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); std::string::npos != at; at = text.find(part, at + 1))
    {
        ++count;
    }
    return count;
}

TEST(QarnoDialog, EveryDialogAtATerminalReadsWhatIsTypedUpToItsOwnEnd)
{
    // Two Ctrl-C in one run, at the 3rd and the 8th call of the blackbox,
    // each opening the dialog at the end of its iteration, with standard
    // input a terminal. The first dialog is ended by Ctrl-D alone (nothing
    // to change); the second one reads the budget typed, then its Ctrl-D,
    // and the run ends on that budget.
    const std::string prompt = "or enter parameter values, ending with CTRL-D.";
    constexpr size_t BUDGET = 12;
    TempDir dir;
    writeProblem(dir, "bb.sh", "3 8");
    Terminal terminal;
    QarnoTest::RunningProgram run("/bin/sh",
                                  {"-c", "exec \"$0\" param.txt < \"$1\" > out.txt",
                                   QarnoTest::qarnoExe(), terminal.slaveName()},
                                  dir.path());
    const auto prompts = [&dir, &prompt]
    { return countOf(readTextFile(dir.file("out.txt")), prompt); };
    const bool firstOpened = QarnoTest::waitFor([&] { return prompts() >= 1; }, HANG_GUARD_SECONDS);
    EXPECT_TRUE(firstOpened);
    EXPECT_TRUE(terminal.type("\x04"));
    const bool secondOpened =
        firstOpened && QarnoTest::waitFor([&] { return prompts() >= 2; }, HANG_GUARD_SECONDS);
    EXPECT_TRUE(secondOpened);
    EXPECT_TRUE(terminal.type("MAX_BB_EVAL " + std::to_string(BUDGET) + "\n\x04"));
    const auto result = run.finish(HANG_GUARD_SECONDS);
    const std::string out = readTextFile(dir.file("out.txt"));
    ASSERT_FALSE(result.timedOut) << out << result.err;
    EXPECT_EQ(0, result.exitStatus) << result.err;
    EXPECT_EQ(2u, countOf(out, prompt)) << out;
    const auto history = linesOf(readTextFile(dir.file("history.txt")));
    EXPECT_EQ(BUDGET, history.size()) << out;
    expectValuesOfTheProblem(history);
}

// The dialog opened by the Ctrl-C waits for its input, and none comes:
// nothing is typed at the terminal, or the file typed there is a named pipe
// whose writer stalls. A SIGTERM to the job (a batch system's stop, a closed
// session) ends that wait and the run, which writes its files and ends on
// the signal. Either read would go on after the signal (qarno's disposition
// of SIGTERM before the run is the default one, which lets a call go on;
// std::ifstream reads a pipe again), and hold the run until input comes.
TEST(QarnoDialog, ASigtermWhileTheDialogWaitsForItsInputEndsTheRun)
{
    const struct
    {
        const char* label;
        const char* typed;
    } cases[] = {{"nothing typed at the terminal", ""},
                 {"a named pipe typed there, whose writer stalls", "pipe"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeProblem(dir, "bb.sh");
        const std::string pipe = dir.file("pipe");
        ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
        // Held open by the test and never written: a read of the pipe waits.
        struct Writer
        {
            const int fd;
            ~Writer() { ::close(fd); }
        } writer{::open(pipe.c_str(), O_RDWR | O_CLOEXEC)};
        ASSERT_LE(0, writer.fd);
        Terminal terminal;
        QarnoTest::RunningProgram run("/bin/sh",
                                      {"-c", "exec \"$0\" param.txt < \"$1\" > out.txt",
                                       QarnoTest::qarnoExe(), terminal.slaveName()},
                                      dir.path());
        const long pid = run.pid();
        // Sent once the dialog waits in its read, not before.
        ASSERT_TRUE(QarnoTest::waitFor(
            [&] { return QarnoTest::waitsToRead(pid, terminal.slaveName()); }, HANG_GUARD_SECONDS));
        if ('\0' != c.typed[0])
        {
            ASSERT_TRUE(terminal.type(std::string(c.typed) + "\n"));
            ASSERT_TRUE(QarnoTest::waitFor([&] { return QarnoTest::waitsToRead(pid, pipe); },
                                           HANG_GUARD_SECONDS));
        }
        ASSERT_EQ(0, ::kill(static_cast<pid_t>(-pid), SIGTERM));
        const auto result = run.finish(HANG_GUARD_SECONDS);
        const std::string out = readTextFile(dir.file("out.txt"));
        ASSERT_FALSE(result.timedOut) << "the dialog's read held the run\n" << out << result.err;
        EXPECT_EQ(128 + SIGTERM, QarnoTest::shellStatus(result)) << out << result.err;
        EXPECT_TRUE(contains(out, "or enter parameter values, ending with CTRL-D.")) << out;
        EXPECT_TRUE(contains(out, "QARNO caught signal SIGTERM.")) << out;
        if ('\0' != c.typed[0])
        {
            EXPECT_TRUE(contains(result.err, "Warning: Parameters file 'pipe': its reading was "
                                             "stopped by SIGTERM at line 1"))
                << result.err;
        }
        // The evaluations before the dialog, each in the history and the
        // cache.
        const auto history = linesOf(readTextFile(dir.file("history.txt")));
        EXPECT_LE(3u, history.size()) << out;
        expectValuesOfTheProblem(history);
        const auto cache = linesOf(readTextFile(dir.file("cache.txt")));
        expectCacheOfTheProblem(cache);
        EXPECT_EQ(history.size() + 2, cache.size());
        EXPECT_TRUE(QarnoTest::lockFilesIn(dir.path()).empty());
    }
}

} // namespace
