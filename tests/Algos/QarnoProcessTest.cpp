// The qarno program and the processes around it: a blackbox executable that
// never returns, ended at MAX_TIME with all it started, also when it ignores
// SIGTERM; the termination signals of the system (SIGTERM, SIGHUP), which end
// the run with its reports and leave no temporary file behind; the user's
// interrupts, also one that comes during the last evaluation; closed
// standard streams, and a standard output that cannot be written; how a blackbox ended and how
// qarno ends (its exit status); an evaluation that the run cut short, evaluated again by the next
// run; a parameter file that never ends, or whose writer stalls.

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "support/CacheSupport.hpp"
#include "support/EvaluatorSupport.hpp"
#include "support/FrontEndSupport.hpp"
#include "support/MadsSupport.hpp"
#include "support/TestSupport.hpp"

namespace
{

using QarnoTest::readTextFile;
using QarnoTest::RunningProgram;
using QarnoTest::shellStatus;
using QarnoTest::TempDir;
using QarnoTest::writeTextFile;

/// Far beyond what any case needs: only a hang reaches it.
constexpr double HANG_GUARD_SECONDS = 60;

using QarnoTest::contains;

/// A blackbox executable that never returns: a shell script that writes
/// its process id to bb.pid, starts a child that sleeps (its id in
/// sleep.pid), marks the start with the file "started", and waits. With
/// `ignoreTerm`, both ignore SIGTERM (an ignored signal stays ignored in
/// the programs the shell starts): only SIGKILL ends them.
std::string writeHangingBlackbox(const TempDir& dir, bool ignoreTerm = false)
{
    const std::string path = dir.file("bb.sh");
    writeTextFile(path, std::string("#!/bin/sh\n") + (ignoreTerm ? "trap '' TERM\n" : "") +
                            "echo $$ > bb.pid\n"
                            "sleep 100000 &\n"
                            "echo $! > sleep.pid\n"
                            "touch started\n"
                            "wait\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

void writeParameters(const TempDir& dir, const std::string& more, int maxBbEval = 10)
{
    const bool ownTypes = std::string::npos != more.find("BB_OUTPUT_TYPE");
    const bool ownTmpDir = std::string::npos != more.find("TMP_DIR");
    writeTextFile(dir.file("param.txt"), "DIMENSION 2\n"
                                         "X0 ( 1 2 )\n"
                                         "BB_EXE bb.sh\n" +
                                             std::string(ownTypes ? "" : "BB_OUTPUT_TYPE OBJ\n") +
                                             "MAX_BB_EVAL " + std::to_string(maxBbEval) + "\n" +
                                             (ownTmpDir ? "" : "TMP_DIR .\n") +
                                             "CACHE_FILE cache.txt\n"
                                             "DISPLAY_DEGREE 2\n" +
                                             more);
}

/// The temporary input files left in `dir`.
std::vector<std::string> tmpFilesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
    {
        const std::string name = entry.path().filename().string();
        if (0 == name.rfind("qarnotmp.", 0))
        {
            names.push_back(name);
        }
    }
    return names;
}

/// The process ids listed in a file, one per line.
std::vector<long> pidsIn(const std::string& path)
{
    std::vector<long> pids;
    std::ifstream in(path);
    for (long pid = 0; in >> pid;)
    {
        pids.push_back(pid);
    }
    return pids;
}

/// The blackbox and its child are gone. One that is still there is killed,
/// so that a failed test leaves nothing running.
void expectBlackboxEnded(const TempDir& dir)
{
    for (const char* file : {"bb.pid", "sleep.pid"})
    {
        SCOPED_TRACE(file);
        const long pid = std::atol(readTextFile(dir.file(file)).c_str());
        ASSERT_GT(pid, 0);
        const bool ended = QarnoTest::processEnded(pid);
        EXPECT_TRUE(ended) << pid;
        if (!ended)
        {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
    }
}

/// Whether the process runs (exists and is not a zombie).
bool processRuns(long pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
    {
        return false;
    }
    const size_t close = text.rfind(')');
    return std::string::npos != close && close + 2 < text.size() && 'Z' != text[close + 2];
}

/// Kills the processes listed in a file that a test left running.
void killListed(const std::string& path)
{
    for (const long pid : pidsIn(path))
    {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
}

/// The run left neither its temporary input file nor the lock of its cache
/// file.
void expectNoFilesLeft(const TempDir& dir)
{
    EXPECT_TRUE(tmpFilesIn(dir.path()).empty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("cache.txt.lock")));
}

/// A blackbox executable bb.sh with this shell script body.
void writeBlackbox(const TempDir& dir, const std::string& body)
{
    const std::string path = dir.file("bb.sh");
    writeTextFile(path, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

/// The output of the blackbox executables below: f = the first coordinate.
const char* const PRINT_F = "read x y < \"$1\"\n"
                            "echo \"$x\"\n";

/// Evaluates the points as PRINT_F does, counting its calls in the file
/// "count" (the shell's $n); on a call where `condition` holds it touches
/// "started" and waits until a Ctrl-C came, wherever it found the script,
/// then finishes its evaluation.
std::string waitsForACtrlCWhen(const std::string& condition)
{
    return "n=$(( $(cat count 2>/dev/null || echo 0) + 1 ))\n"
           "echo $n > count\n"
           "if " +
           condition +
           "; then\n"
           "  trap 'touch interrupted' INT\n"
           "  touch started\n"
           "  while [ ! -e interrupted ]; do sleep 1; done\n"
           "fi\n" +
           PRINT_F;
}

/// Evaluates the points as PRINT_F does, logging each to points.txt; while
/// a file "hang" exists it hangs instead, as the hanging blackbox above.
/// While a file "logs" exists, it first runs the shell lines that file
/// holds (a log line on its standard error).
std::string hangingWhileAsked()
{
    return std::string("cat \"$1\" >> points.txt\n"
                       "if [ -e logs ]; then\n"
                       "  . ./logs\n"
                       "fi\n"
                       "if [ -e hang ]; then\n"
                       "  echo $$ > bb.pid\n"
                       "  sleep 100000 &\n"
                       "  echo $! > sleep.pid\n"
                       "  touch started\n"
                       "  wait\n"
                       "fi\n") +
           PRINT_F;
}

/// The number of lines of points.txt that hold this point.
size_t timesEvaluated(const TempDir& dir, const std::string& coordinates)
{
    size_t count = 0;
    std::ifstream in(dir.file("points.txt"));
    for (std::string line; std::getline(in, line);)
    {
        count += (line == coordinates) ? 1 : 0;
    }
    return count;
}

/// The count of the final display "Blackbox evaluations:"; -1 when there
/// is none.
long shownEvaluations(const std::string& out)
{
    const std::string label = "Blackbox evaluations:";
    const size_t at = out.rfind(label);
    return (std::string::npos == at) ? -1 : std::atol(out.c_str() + at + label.size());
}

TEST(QarnoProcess, MaxTimeEndsABlackboxThatNeverReturns)
{
    // Ended by SIGTERM, or, when it ignores SIGTERM, by the SIGKILL that
    // follows: qarno never waits for it, and nothing it started stays.
    for (const bool ignoreTerm : {false, true})
    {
        SCOPED_TRACE(ignoreTerm ? "ignores SIGTERM" : "ends on SIGTERM");
        // MAX_TIME must pass while the blackbox hangs: a machine too busy to
        // start it within 3 s gets another run with 20 s, so that its load
        // never decides.
        for (const int maxTime : {3, 20})
        {
            SCOPED_TRACE(maxTime);
            TempDir dir;
            writeHangingBlackbox(dir, ignoreTerm);
            writeParameters(dir, "MAX_TIME " + std::to_string(maxTime) + "\n");

            RunningProgram qarno(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
            const auto result = qarno.finish(HANG_GUARD_SECONDS);
            if (3 == maxTime && !result.timedOut && !std::filesystem::exists(dir.file("started")))
            {
                continue;
            }

            EXPECT_FALSE(result.timedOut) << result.out << result.err;
            // Not one evaluation completed: the run found nothing.
            EXPECT_EQ(1, result.exitStatus) << result.err;
            EXPECT_TRUE(contains(
                result.out, "A termination criterion is reached: Maximum allowed time reached"))
                << result.out;
            EXPECT_TRUE(contains(result.err, "MAX_TIME (" + std::to_string(maxTime) +
                                                 " s) reached: the blackbox executable was ended"))
                << result.err;
            // Ended by the run, the evaluation is no failure of the blackbox:
            // no point was evaluated.
            EXPECT_TRUE(contains(result.err, "Error: QARNO run failed: no point was evaluated: "
                                             "Maximum allowed time reached\n"))
                << result.err;
            // The run still wrote its cache file, without the point whose
            // evaluation it ended: the next run evaluates it.
            const std::string cache = readTextFile(dir.file("cache.txt"));
            EXPECT_TRUE(contains(cache, "BB_OUTPUT_TYPE OBJ\n")) << cache;
            EXPECT_FALSE(contains(cache, "( 1 2 )")) << cache;
            expectBlackboxEnded(dir);
            expectNoFilesLeft(dir);
            break;
        }
    }
}

/// libfaketime, which sets the clock of the process it is preloaded in;
/// empty where it is not installed.
std::string faketimeLibrary()
{
    // In /usr/lib, or in the folder of the machine's architecture there.
    std::vector<std::string> folders = {"/usr/lib"};
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib", error))
    {
        folders.push_back(entry.path().string());
    }
    for (const auto& folder : folders)
    {
        const std::string path = folder + "/faketime/libfaketimeMT.so.1";
        if (std::filesystem::exists(path, error))
        {
            return path;
        }
    }
    return "";
}

TEST(QarnoProcess, MaxTimeIsNotEndedByAWallClockSetForward)
{
    // The blackbox sets the wall clock of qarno (and its own) forward at its
    // fifth call, as an NTP step or `date -s` would; the monotonic clock
    // goes on. Its calls take no time: only a clock read as having passed
    // MAX_TIME 20 could end the run before its 40 evaluations. The time the
    // statistics report is the one MAX_TIME counts.
    const std::string library = faketimeLibrary();
    if (library.empty())
    {
        GTEST_SKIP() << "libfaketime is not installed";
    }
    for (const int step : {30, 3600})
    {
        SCOPED_TRACE(step);
        TempDir dir;
        writeTextFile(dir.file("stamp"), "+0\n");
        writeBlackbox(dir, "n=$(( $(cat count 2>/dev/null || echo 0) + 1 ))\n"
                           "echo $n > count\n"
                           "if [ $n -eq 5 ]; then echo +" +
                               std::to_string(step) + " > stamp; fi\n" + PRINT_F);
        writeParameters(dir,
                        "MAX_TIME 20\n"
                        "STATS_FILE stats.txt BBE TIME\n"
                        "ADD_SEED_TO_FILE_NAMES no\n"
                        "DISPLAY_ALL_EVAL yes\n",
                        40);

        // A build with AddressSanitizer wants its runtime first: it comes
        // second, which changes nothing it checks.
        const char* const asan = std::getenv("ASAN_OPTIONS");
        RunningProgram qarno("/usr/bin/env",
                             {"LD_PRELOAD=" + library,
                              "FAKETIME_TIMESTAMP_FILE=" + dir.file("stamp"), "FAKETIME_NO_CACHE=1",
                              "FAKETIME_DONT_FAKE_MONOTONIC=1",
                              "ASAN_OPTIONS=" + std::string(nullptr != asan ? asan : "") +
                                  ":verify_asan_link_order=0",
                              QarnoTest::qarnoExe(), "param.txt"},
                             dir.path());
        const auto result = qarno.finish(HANG_GUARD_SECONDS);
        ASSERT_FALSE(result.timedOut) << result.out << result.err;
        EXPECT_EQ(0, result.exitStatus) << result.out << result.err;
        EXPECT_EQ("+" + std::to_string(step) + "\n", readTextFile(dir.file("stamp")));
        EXPECT_EQ("40\n", readTextFile(dir.file("count")));
        EXPECT_EQ(40, shownEvaluations(result.out)) << result.out;
        EXPECT_TRUE(contains(result.out, "Max number of blackbox evaluations")) << result.out;
        std::ifstream stats(dir.file("stats.txt"));
        size_t lines = 0;
        for (long bbe = 0, time = 0; stats >> bbe >> time; ++lines)
        {
            EXPECT_LT(time, step) << bbe;
        }
        EXPECT_EQ(40u, lines);
        expectNoFilesLeft(dir);
    }
}

TEST(QarnoProcess, TerminationSignalsEndTheRunWithItsReports)
{
    const struct
    {
        const char* label;
        int sig;
        // To the whole job, as a terminal or a batch system sends it, or to
        // qarno alone, as kill(1) does: either way qarno ends the blackbox.
        bool toJob;
        const char* more;
    } cases[] = {
        {"SIGTERM to the job", SIGTERM, true, ""},
        {"SIGHUP to the job", SIGHUP, true, ""},
        {"SIGTERM to qarno alone", SIGTERM, false, ""},
        {"SIGHUP to qarno alone", SIGHUP, false, ""},
        {"SIGTERM to qarno alone, with a time limit", SIGTERM, false, "MAX_TIME 600\n"},
        {"SIGHUP to qarno alone, with a time limit", SIGHUP, false, "MAX_TIME 600\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeHangingBlackbox(dir);
        writeParameters(dir, c.more);

        RunningProgram qarno(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
        ASSERT_TRUE(QarnoTest::waitForFile(dir.file("started"), HANG_GUARD_SECONDS));
        ASSERT_EQ(0, ::kill(static_cast<pid_t>(c.toJob ? -qarno.pid() : qarno.pid()), c.sig));
        const auto result = qarno.finish(HANG_GUARD_SECONDS);

        ASSERT_FALSE(result.timedOut) << result.out << result.err;
        // The process still ends on the signal, as its sender asked.
        EXPECT_EQ(c.sig, result.termSignal) << result.out << result.err;
        const std::string name = (SIGTERM == c.sig) ? "SIGTERM" : "SIGHUP";
        EXPECT_TRUE(contains(result.out, "QARNO caught signal " + name + ".\nTerminate QARNO.\n"))
            << result.out;
        EXPECT_TRUE(contains(result.out, "A termination criterion is reached: Ctrl-C"))
            << result.out;
        EXPECT_TRUE(contains(result.err,
                             "the run received " + name + ": the blackbox executable was ended"))
            << result.err;
        // Written, without the point whose evaluation the signal ended.
        const std::string cache = readTextFile(dir.file("cache.txt"));
        EXPECT_TRUE(contains(cache, "BB_OUTPUT_TYPE OBJ\n")) << cache;
        EXPECT_FALSE(contains(cache, "( 1 2 )")) << cache;
        expectNoFilesLeft(dir);
        expectBlackboxEnded(dir);
    }
}

TEST(QarnoProcess, ASigintIgnoredWhenTheRunStartsStaysIgnored)
{
    // A shell without job control starts a background job (`qarno p.txt &`
    // in a script) with SIGINT ignored, so that a Ctrl-C at the terminal
    // spares it: the run leaves it ignored, and so do the blackbox programs
    // it starts; two SIGINT during an evaluation change nothing, and the run
    // goes on to its end.
    TempDir dir;
    writeBlackbox(dir, std::string("n=$(( $(cat count 2>/dev/null || echo 0) + 1 ))\n"
                                   "echo $n > count\n"
                                   "grep SigIgn /proc/$$/status >> ignored.txt\n"
                                   "if [ $n -eq 3 ]; then\n"
                                   "  touch started\n"
                                   "  i=0\n"
                                   "  while [ ! -e go ] && [ $i -lt 600 ]; do\n"
                                   "    sleep 0.1; i=$((i + 1))\n"
                                   "  done\n"
                                   "fi\n") +
                           PRINT_F);
    writeParameters(dir, "");

    RunningProgram job(
        "/bin/sh",
        {"-c", "\"$1\" param.txt & echo $! > qarno.pid; wait $!", "sh", QarnoTest::qarnoExe()},
        dir.path());
    ASSERT_TRUE(QarnoTest::waitForFile(dir.file("started"), HANG_GUARD_SECONDS));
    const auto qarnoPid =
        static_cast<pid_t>(std::atol(readTextFile(dir.file("qarno.pid")).c_str()));
    ASSERT_GT(qarnoPid, 0);
    ASSERT_EQ(0, ::kill(qarnoPid, SIGINT));
    ASSERT_EQ(0, ::kill(qarnoPid, SIGINT));
    writeTextFile(dir.file("go"), "");
    const auto result = job.finish(HANG_GUARD_SECONDS);

    ASSERT_FALSE(result.timedOut) << result.out << result.err;
    // The shell's status is qarno's.
    EXPECT_EQ(0, shellStatus(result)) << result.out << result.err;
    EXPECT_FALSE(contains(result.out, "QARNO caught User interruption.")) << result.out;
    EXPECT_EQ("10\n", readTextFile(dir.file("count")));
    EXPECT_EQ(10u, QarnoTest::cachedPointsOf(readTextFile(dir.file("cache.txt"))).size());
    // SIGINT (bit 1 of the mask) ignored in every blackbox program.
    const auto ignored = QarnoTest::linesOf(readTextFile(dir.file("ignored.txt")));
    EXPECT_EQ(10u, ignored.size());
    for (const auto& line : ignored)
    {
        const unsigned long mask =
            std::stoul(line.substr(line.find_last_of(" \t") + 1), nullptr, 16);
        EXPECT_NE(0u, mask & (1ul << (SIGINT - 1))) << line;
    }
    expectNoFilesLeft(dir);
}

TEST(QarnoProcess, AnEvaluationTheRunCutShortIsEvaluatedByTheNextRun)
{
    const struct
    {
        const char* label;
        const char* more;
        // Sent to the job once the blackbox runs; 0: none.
        int sig;
        // The status of the first run, as a shell reports it.
        int status;
        const char* err;
        // The redirections of qarno's standard streams, its standard output
        // a pipe whose reader is gone; none: both in files.
        const char* streams = "";
        // What the blackbox runs first (file "logs").
        const char* log = "";
    } cases[] = {
        // Ended, or not even started on a machine too busy to start it in
        // time: the point is not recorded either way.
        {"MAX_TIME reached", "MAX_TIME 3\n", 0, 1,
         "MAX_TIME (3 s) reached: the blackbox executable was "},
        {"SIGTERM", "", SIGTERM, 128 + SIGTERM,
         "the run received SIGTERM: the blackbox executable was ended"},
        {"SIGHUP", "", SIGHUP, 128 + SIGHUP,
         "the run received SIGHUP: the blackbox executable was ended"},
        // The terminal's Ctrl-C: qarno passes it on, the blackbox dies of it.
        {"Ctrl-C", "", SIGINT, 128 + SIGINT, "the run received SIGINT"},
        {"TMP_DIR missing", "TMP_DIR no_such_dir\n", 0, 1, "no_such_dir"},
        // `qarno param.txt 2>&1 | head -1` once head has its line: the
        // blackbox that logs to the standard error it shares with the run
        // dies of SIGPIPE, which no later run would fare better with. The
        // run ends as its own SIGPIPE ends it, with nothing more to say
        // that can be read, and evaluates no other point.
        {"a closed standard error", "", 0, 128 + SIGPIPE, "", "2>&1", "echo evaluating >&2\n"},
        {"a closed standard error, the display in a file", "", 0, 128 + SIGPIPE, "",
         "2>&1 > out.txt", "echo evaluating >&2\n"},
        // Its shell reports it: exit code 141.
        {"a closed standard error, a shell that says SIGPIPE", "", 0, 128 + SIGPIPE, "", "2>&1",
         "sh -c 'echo evaluating >&2' || exit $?\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeBlackbox(dir, hangingWhileAsked());
        writeParameters(dir, c.more);
        const bool timeLimit = 0 == std::string(c.more).rfind("MAX_TIME", 0);
        if (0 != c.sig || timeLimit)
        {
            writeTextFile(dir.file("hang"), "");
        }
        const bool closedOutput = '\0' != *c.streams;
        if (closedOutput)
        {
            writeTextFile(dir.file("logs"), c.log);
        }

        RunningProgram first(
            "/bin/sh",
            {"-c", "exec \"$0\" param.txt " + std::string(c.streams), QarnoTest::qarnoExe()},
            dir.path(), closedOutput);
        if (0 != c.sig)
        {
            ASSERT_TRUE(QarnoTest::waitForFile(dir.file("started"), HANG_GUARD_SECONDS));
            ASSERT_EQ(0, ::kill(static_cast<pid_t>(-first.pid()), c.sig));
        }
        const auto firstResult = first.finish(HANG_GUARD_SECONDS);
        // A child of the blackbox that ignores the interrupt outlives it.
        killListed(dir.file("sleep.pid"));
        ASSERT_FALSE(firstResult.timedOut) << firstResult.out << firstResult.err;
        EXPECT_EQ(c.status, shellStatus(firstResult)) << firstResult.out << firstResult.err;
        EXPECT_TRUE(contains(firstResult.err, c.err)) << firstResult.err;
        EXPECT_FALSE(contains(readTextFile(dir.file("cache.txt")), "( 1 2 )"))
            << readTextFile(dir.file("cache.txt"));
        expectNoFilesLeft(dir);
        const size_t before = timesEvaluated(dir, "1 2");
        if (!timeLimit)
        {
            EXPECT_EQ((0 != c.sig || closedOutput) ? 1u : 0u, before);
        }
        if (closedOutput)
        {
            // No other point met the same end.
            EXPECT_EQ(1u, QarnoTest::linesOf(readTextFile(dir.file("points.txt"))).size());
        }

        // The next run, with the blackbox working, evaluates the point.
        std::filesystem::remove(dir.file("hang"));
        writeParameters(dir, "", 3);
        const auto second = QarnoTest::runProgram(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
        EXPECT_EQ(0, second.exitStatus) << second.out << second.err;
        EXPECT_EQ(before + 1, timesEvaluated(dir, "1 2"));
        EXPECT_TRUE(contains(readTextFile(dir.file("cache.txt")), "( 1 2 ) EVAL_OK"))
            << readTextFile(dir.file("cache.txt"));
    }
}

TEST(QarnoProcess, ExitStatusSaysWhetherTheRunFoundAPoint)
{
    const struct
    {
        const char* label;
        std::string blackbox;
        const char* more;
        int status;
        // Parts of standard error.
        std::vector<std::string> err;
    } cases[] = {
        {"evaluations succeed", PRINT_F, "", 0, {}},
        // A log that goes on after the value, well within what is read
        // beyond the lines: the program is not cut off.
        {"the value is followed by 2 MB of log",
         std::string(PRINT_F) + "yes 'a line of the log' | head -c 2000000\n",
         "",
         0,
         {}},
        // Nothing could be evaluated: why, from the evaluation of X0.
        {"every evaluation exits 3",
         "exit 3\n",
         "",
         1,
         {"the blackbox executable ended with exit code 3 for point: ( 1 2 )",
          "Error: QARNO run failed: the evaluation of the starting point ( 1 2 ) failed: the "
          "blackbox executable ended with exit code 3\n"}},
        {"every evaluation is killed by SIGSEGV",
         "ulimit -c 0\nkill -SEGV $$\n",
         "",
         1,
         {"the blackbox executable was killed by signal 11 (SIGSEGV) for point: ( 1 2 )",
          "Error: QARNO run failed: the evaluation of the starting point ( 1 2 ) failed: the "
          "blackbox executable was killed by signal 11 (SIGSEGV)\n"}},
        {"every output is nan",
         "echo nan\n",
         "",
         1,
         {"Error: QARNO run failed: the evaluation of the starting point ( 1 2 ) failed: the "
          "blackbox executable printed an output that cannot be used: output 1 (OBJ) is not a "
          "number: \"nan\" in raw output: nan\n"}},
        // A constraint that is no number fails the evaluation as an
        // objective does: no infeasible point.
        {"every constraint is nan",
         "echo 1 nan\n",
         "BB_OUTPUT_TYPE OBJ PB\n",
         1,
         {"Error: QARNO run failed: the evaluation of the starting point ( 1 2 ) failed: the "
          "blackbox executable printed an output that cannot be used: output 2 (PB) is not a "
          "number: \"nan\" in raw output: 1 nan\n"}},
        {"every constraint is a word",
         "echo 1 low\n",
         "BB_OUTPUT_TYPE OBJ EB\n",
         1,
         {"Error: QARNO run failed: the evaluation of the starting point ( 1 2 ) failed: the "
          "blackbox executable printed an output that cannot be used: output 2 (EB) is not a "
          "number: \"low\" in raw output: 1 low\n"}},
        // The two starting points make one block, whose output has a line
        // more than it has points: both fail, and the reason is the lines.
        {"every output has a line before those of the points",
         "echo evaluating\nwhile read x y; do echo \"$x\"; done < \"$1\"\n",
         "X0 1 ( 3 4 )\nBB_MAX_BLOCK_SIZE 4\n",
         1,
         {"Error: QARNO run failed: the evaluation of the starting point ( 1 2 ) failed: the "
          "blackbox executable printed 3 lines for the 2 points of its block\n"}},
        // Nothing can be evaluated, and nothing was: an error, no failed point.
        {"TMP_DIR missing",
         PRINT_F,
         "TMP_DIR no_such_dir\n",
         1,
         {") The blackbox executable cannot be started: its input file cannot be written in the "
          "folder no_such_dir/ (TMP_DIR): No such file or directory\n"}},
        // Points were evaluated: the same error whatever the constraint type.
        {"no point is feasible, PB",
         "echo 1 1\n",
         "BB_OUTPUT_TYPE OBJ PB\n",
         1,
         {"Error: no feasible point: none of the 10 blackbox evaluations of the run is feasible; "
          "the least constraint violation found is h = 1 (the sum of the squared violations), "
          "at ( 1 2 )\n"}},
        {"no point is feasible, EB",
         "echo 1 1\n",
         "BB_OUTPUT_TYPE OBJ EB\n",
         1,
         {"Error: no feasible point: none of the 10 blackbox evaluations of the run is feasible; "
          "the least constraint violation found is h = 1 (the sum of the squared violations), "
          "at ( 1 2 )\n"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeBlackbox(dir, c.blackbox);
        writeParameters(dir, c.more);
        const auto result = QarnoTest::runProgram(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
        EXPECT_EQ(c.status, result.exitStatus) << result.out << result.err;
        for (const auto& part : c.err)
        {
            EXPECT_TRUE(contains(result.err, part)) << part << "\n" << result.err;
        }
        // No raw wait status.
        EXPECT_FALSE(contains(result.err, "exit status")) << result.err;
    }
}

TEST(QarnoProcess, AFailedPointReadBackIsNotReportedAgain)
{
    TempDir dir;
    writeBlackbox(dir, "exit 3\n");
    writeParameters(dir, "", 2);
    const auto first = QarnoTest::runProgram(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
    ASSERT_TRUE(contains(readTextFile(dir.file("cache.txt")), "( 1 2 ) EVAL_ERROR")) << first.err;

    // The blackbox failed by itself: the point stays failed, quietly.
    const auto second = QarnoTest::runProgram(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
    EXPECT_FALSE(contains(second.err, "BB_OUTPUT_TYPE has")) << second.err;
    EXPECT_TRUE(contains(readTextFile(dir.file("cache.txt")), "( 1 2 ) EVAL_ERROR"));
}

TEST(QarnoProcess, ABackgroundProcessHoldingTheOutputIsNotWaitedFor)
{
    // The blackbox prints its line and exits, leaving a child that holds its
    // standard output: the evaluation ends with the blackbox, and is valid.
    const char* const limits[] = {"", "MAX_TIME 600\n"};
    for (const char* limit : limits)
    {
        SCOPED_TRACE(limit);
        TempDir dir;
        writeBlackbox(dir, std::string("sleep 100000 &\n"
                                       "echo $! >> holders.txt\n") +
                               PRINT_F);
        writeParameters(dir, limit, 2);

        RunningProgram qarno(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
        const auto result = qarno.finish(HANG_GUARD_SECONDS);
        const auto holders = pidsIn(dir.file("holders.txt"));
        ASSERT_EQ(2u, holders.size());
        for (const long holder : holders)
        {
            // qarno ended while they run.
            EXPECT_TRUE(processRuns(holder)) << holder;
        }
        killListed(dir.file("holders.txt"));

        ASSERT_FALSE(result.timedOut) << result.out << result.err;
        EXPECT_EQ(0, result.exitStatus) << result.out << result.err;
        EXPECT_EQ(2u, QarnoTest::cachedPointsOf(readTextFile(dir.file("cache.txt"))).size());
        EXPECT_TRUE(contains(readTextFile(dir.file("cache.txt")), "( 1 2 ) EVAL_OK"));
    }
}

TEST(QarnoProcess, AClosedStandardOutputEndsTheRunWithItsFiles)
{
    // As `qarno param.txt | head -2` once head has its lines: every write
    // to the output fails. The run ends as on SIGTERM, and says why on
    // standard error.
    TempDir dir;
    writeBlackbox(dir, PRINT_F);
    writeParameters(dir, "DISPLAY_ALL_EVAL yes\n");

    RunningProgram qarno(QarnoTest::qarnoExe(), {"param.txt"}, dir.path(), true);
    const auto result = qarno.finish(HANG_GUARD_SECONDS);

    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(SIGPIPE, result.termSignal) << result.err;
    EXPECT_TRUE(contains(result.err, "QARNO caught signal SIGPIPE: a write to a pipe or a socket "
                                     "without a reader.\nTerminate QARNO.\n"))
        << result.err;
    // The signal said it: no second word of the same output.
    EXPECT_FALSE(contains(result.err, "could not write standard output")) << result.err;
    EXPECT_TRUE(contains(readTextFile(dir.file("cache.txt")), "BB_OUTPUT_TYPE OBJ\n"));
    expectNoFilesLeft(dir);
}

TEST(QarnoProcess, AStandardOutputThatCannotBeWrittenIsAFileNotWritten)
{
    // A full disk under the display (/dev/full), or a display larger than
    // the file-size limit: every write to it fails with no signal. The run
    // goes on and writes its files whole, then says once, last, that its
    // display is incomplete, and ends with the status of a file not written.
    const std::string lost = "Error: could not write standard output: the display is incomplete";
    const struct
    {
        const char* label;
        std::string shell; // "$0" is qarno
        bool run;          // a run, with its files
    } cases[] = {
        {"a full device", "exec \"$0\" param.txt > /dev/full", true},
        // Some 50 KB of display; 8 KiB, or 16 KiB where the shell counts in
        // blocks of 1024 bytes: the cache and history files fit.
        {"beyond the file-size limit", "ulimit -f 16; exec \"$0\" param.txt > out.txt", true},
        {"the help", "exec \"$0\" -h > /dev/full", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeBlackbox(dir, PRINT_F);
        writeTextFile(dir.file("param.txt"), "DIMENSION 2\nX0 ( 1 2 )\nBB_EXE bb.sh\n"
                                             "BB_OUTPUT_TYPE OBJ\nMAX_BB_EVAL 30\nTMP_DIR .\n"
                                             "CACHE_FILE cache.txt\nHISTORY_FILE history.txt\n"
                                             "DISPLAY_DEGREE 3\nADD_SEED_TO_FILE_NAMES no\n");

        RunningProgram qarno("/bin/sh", {"-c", c.shell, QarnoTest::qarnoExe()}, dir.path());
        const auto result = qarno.finish(HANG_GUARD_SECONDS);

        ASSERT_FALSE(result.timedOut) << result.err;
        EXPECT_EQ(0, result.termSignal) << result.err;
        EXPECT_EQ(1, result.exitStatus) << result.err;
        const auto errLines = QarnoTest::linesOf(result.err);
        EXPECT_EQ(1, std::count(errLines.begin(), errLines.end(), lost)) << result.err;
        EXPECT_EQ(lost, errLines.empty() ? std::string() : errLines.back());
        if (c.run)
        {
            EXPECT_EQ(30u, QarnoTest::cachedPointsOf(readTextFile(dir.file("cache.txt"))).size());
            EXPECT_EQ(30u, QarnoTest::linesOf(readTextFile(dir.file("history.txt"))).size());
            expectNoFilesLeft(dir);
        }
    }
}

TEST(QarnoProcess, ClosedStandardStreamsLeaveTheFilesOfTheRunAlone)
{
    // Started with a standard stream closed (`qarno p.txt >&-`): the display,
    // and what the blackbox writes on its standard error, must not go into
    // a file that the run opens in its place. The run goes on without them,
    // and so does the blackbox: its writes to the stream succeed, and one
    // that stops at its first failed command (`set -e`) still works.
    const char* const redirections[] = {">&-", "2>&-", ">&- 2>&-", "<&- >&- 2>&-"};
    for (const char* redirection : redirections)
    {
        SCOPED_TRACE(redirection);
        TempDir dir;
        writeBlackbox(dir, std::string("set -e\n"
                                       "echo 'said on standard error' >&2\n") +
                               PRINT_F);
        writeParameters(dir,
                        "ADD_SEED_TO_FILE_NAMES no\n"
                        "STATS_FILE stats.txt BBE OBJ\n"
                        "HISTORY_FILE history.txt\n"
                        "SOLUTION_FILE solution.txt\n",
                        5);
        const auto result = QarnoTest::runProgram(
            "/bin/sh",
            {"-c", "exec \"$0\" param.txt " + std::string(redirection), QarnoTest::qarnoExe()},
            dir.path());
        EXPECT_EQ(0, result.exitStatus) << result.err;
        for (const char* file : {"stats.txt", "history.txt", "solution.txt", "cache.txt"})
        {
            SCOPED_TRACE(file);
            const std::string text = readTextFile(dir.file(file));
            EXPECT_FALSE(contains(text, "BBE OBJ")) << text;
            EXPECT_FALSE(contains(text, "Blackbox evaluations")) << text;
            EXPECT_FALSE(contains(text, "said on standard error")) << text;
        }
        EXPECT_EQ(5u, QarnoTest::linesOf(readTextFile(dir.file("stats.txt"))).size());
        EXPECT_EQ(5u, QarnoTest::cachedPointsOf(readTextFile(dir.file("cache.txt"))).size());
        EXPECT_FALSE(contains(readTextFile(dir.file("cache.txt")), "EVAL_ERROR"))
            << readTextFile(dir.file("cache.txt"));
        expectNoFilesLeft(dir);
    }
}

TEST(QarnoProcess, ATerminationSignalEndsTheReadingOfAnEndlessParameterFile)
{
    // The parameter file is a pipe whose writer stays: the reading would
    // never end by itself. A signal sent while it waits for the next line
    // ends the run when that line comes, on the signal.
    const struct
    {
        int sig;
        const char* name;
    } cases[] = {{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    // A reading that the signal woke up may end the run before the last
    // line: the writes to the pipe then fail, without the SIGPIPE that would
    // end this test.
    struct IgnoreBrokenPipe
    {
        void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
        ~IgnoreBrokenPipe() { std::signal(SIGPIPE, previous); }
    } ignoreBrokenPipe;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeBlackbox(dir, PRINT_F);
        const std::string fifo = dir.file("param.txt");
        ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
        RunningProgram qarno(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
        // Opens once qarno opens it to read.
        std::ofstream writer(fifo);
        writer << "DIMENSION 2\nX0 ( 1 2 )\nBB_EXE bb.sh\n# the writer stays\n" << std::flush;
        ASSERT_TRUE(writer.good());
        ASSERT_EQ(0, ::kill(static_cast<pid_t>(qarno.pid()), c.sig));
        // Whatever qarno was reading then, this line reaches the reader after
        // the signal.
        writer << "# one more line\n" << std::flush;
        const auto result = qarno.finish(HANG_GUARD_SECONDS);

        ASSERT_FALSE(result.timedOut) << result.out << result.err;
        EXPECT_EQ(c.sig, result.termSignal) << result.out << result.err;
        EXPECT_TRUE(
            contains(result.err, "Parameters file 'param.txt': its reading was stopped by " +
                                     std::string(c.name) + " at line "))
            << result.err;
        expectNoFilesLeft(dir);
    }
}

TEST(QarnoProcess, ASigtermEndsTheReadingOfAParameterFileWhoseWriterStalls)
{
    // The parameter file is a named pipe whose writer stalls: before it
    // opened the pipe, once opened, at a line end, within a line. A SIGTERM
    // to the job ends the reading there, no line more coming: nothing is
    // written, nothing held, and the process ends on the signal.
    const struct
    {
        const char* label;
        bool opened;
        std::string written;
        int stoppedAt;
    } cases[] = {{"no writer yet", false, "", 1},
                 {"nothing written", true, "", 1},
                 {"two lines", true, "DIMENSION 2\nX0 ( 1 2 )\n", 3},
                 {"within a line", true, "DIMENSION 2\nX0 ( 1", 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeBlackbox(dir, PRINT_F);
        const std::string fifo = dir.file("param.txt");
        ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
        RunningProgram qarno(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
        const long pid = qarno.pid();
        struct Writer
        {
            int fd = -1;
            ~Writer()
            {
                if (fd >= 0)
                {
                    ::close(fd);
                }
            }
        } writer;
        if (c.opened)
        {
            // Opens once qarno opens the pipe to read.
            writer.fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_LE(0, writer.fd);
            ASSERT_EQ(static_cast<ssize_t>(c.written.size()),
                      ::write(writer.fd, c.written.data(), c.written.size()));
        }
        // Sent once qarno waits for the pipe, not before: once opened, when
        // it took every byte written and sleeps in a read again (a read that
        // the write woke shows as a read until it returns; one that took
        // bytes returns them without sleeping).
        const auto unread = [&]
        {
            int bytes = -1;
            return (0 == ::ioctl(writer.fd, FIONREAD, &bytes)) ? bytes : -1;
        };
        ASSERT_TRUE(QarnoTest::waitFor(
            [&]
            {
                return c.opened ? (0 == unread() && QarnoTest::waitsToRead(pid, fifo) &&
                                   'S' == QarnoTest::processState(pid))
                                : SYS_openat == QarnoTest::waitingCallOf(pid).number;
            },
            HANG_GUARD_SECONDS));
        ASSERT_EQ(0, ::kill(static_cast<pid_t>(-pid), SIGTERM));
        const auto result = qarno.finish(HANG_GUARD_SECONDS);

        ASSERT_FALSE(result.timedOut) << "the reading waited for the writer\n" << result.err;
        EXPECT_EQ(128 + SIGTERM, shellStatus(result)) << result.out << result.err;
        EXPECT_TRUE(contains(result.err,
                             "Parameters file 'param.txt': its reading was stopped by SIGTERM at "
                             "line " +
                                 std::to_string(c.stoppedAt)))
            << result.err;
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ((std::vector<std::string>{"bb.sh", "param.txt"}), names);
    }
}

TEST(QarnoProcess, ASecondInterruptEndsALongEvaluationAndKeepsTheOthers)
{
    // Two evaluations complete; the third runs a blackbox that takes the
    // terminal's Ctrl-C and goes on. The second Ctrl-C ends it and the run at
    // once, with the cache and hot-restart files written.
    TempDir dir;
    writeBlackbox(dir, std::string("n=$(( $(cat count 2>/dev/null || echo 0) + 1 ))\n"
                                   "echo $n > count\n"
                                   "if [ $n -ge 3 ]; then\n"
                                   "  trap 'touch interrupted' INT\n"
                                   "  echo $$ > bb.pid\n"
                                   "  sleep 100000 &\n"
                                   "  echo $! > sleep.pid\n"
                                   "  touch started\n"
                                   "  while :; do wait; done\n"
                                   "fi\n") +
                           PRINT_F);
    writeParameters(dir, "HOT_RESTART_WRITE_FILES yes\n"
                         "HOT_RESTART_FILE hotrestart.txt\n");

    RunningProgram qarno(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
    ASSERT_TRUE(QarnoTest::waitForFile(dir.file("started"), HANG_GUARD_SECONDS));
    ASSERT_EQ(0, ::kill(static_cast<pid_t>(-qarno.pid()), SIGINT));
    // The first one reached the blackbox: the second comes after it.
    ASSERT_TRUE(QarnoTest::waitForFile(dir.file("interrupted"), HANG_GUARD_SECONDS));
    ASSERT_EQ(0, ::kill(static_cast<pid_t>(-qarno.pid()), SIGINT));
    const auto result = qarno.finish(HANG_GUARD_SECONDS);

    ASSERT_FALSE(result.timedOut) << result.out << result.err;
    EXPECT_EQ(SIGINT, result.termSignal) << result.out << result.err;
    EXPECT_TRUE(contains(result.out, "Terminate QARNO.")) << result.out;
    const auto cached = QarnoTest::cachedPointsOf(readTextFile(dir.file("cache.txt")));
    EXPECT_EQ(2u, cached.size()) << readTextFile(dir.file("cache.txt"));
    EXPECT_TRUE(contains(readTextFile(dir.file("cache.txt")), "( 1 2 ) EVAL_OK"));
    EXPECT_TRUE(contains(readTextFile(dir.file("hotrestart.txt")), "NB_BB_EVAL "));
    expectBlackboxEnded(dir);
    expectNoFilesLeft(dir);
}

TEST(QarnoProcess, AStandardOutputThatTakesNothingHoldsNoStop)
{
    // Standard output a pipe full to the brim that nobody reads (a reader
    // that stalled; a terminal stopped with Ctrl-S blocks the same way)
    // while the blackbox of the third evaluation takes the Ctrl-C and goes
    // on: a SIGTERM to the job, or a second Ctrl-C, ends the run at once, its
    // cache and hot-restart files written and its lock files removed, and
    // the process on that signal, whatever the texts that the output cannot
    // take. So does a SIGTERM once that evaluation completed, its display
    // waiting for the output.
    const struct
    {
        const char* label;
        std::vector<int> signals;
        bool completes;
    } cases[] = {
        {"SIGTERM to the job", {SIGTERM}, false},
        {"two Ctrl-Cs", {SIGINT, SIGINT}, false},
        {"SIGTERM to the job, the display waiting", {SIGTERM}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeBlackbox(dir, std::string("n=$(( $(cat count 2>/dev/null || echo 0) + 1 ))\n"
                                       "echo $n > count\n"
                                       "if [ $n -eq 3 ]; then\n"
                                       "  trap 'touch interrupted' INT\n"
                                       "  echo $$ > bb.pid\n"
                                       "  touch started\n"
                                       "  while [ ! -e go ]; do sleep 0.1; done\n"
                                       "fi\n") +
                               PRINT_F);
        writeParameters(dir, "HOT_RESTART_WRITE_FILES yes\n"
                             "HOT_RESTART_FILE hotrestart.txt\n"
                             "DISPLAY_ALL_EVAL yes\n");

        RunningProgram qarno(QarnoTest::qarnoExe(), {"param.txt"}, dir.path(),
                             QarnoTest::ProgramOutput::UNREAD_PIPE);
        ASSERT_TRUE(QarnoTest::waitForFile(dir.file("started"), HANG_GUARD_SECONDS));
        ASSERT_TRUE(qarno.fillOutput());
        if (c.completes)
        {
            writeTextFile(dir.file("go"), "");
            const long blackbox = std::atol(readTextFile(dir.file("bb.pid")).c_str());
            // Ended and reaped: the run has its values.
            ASSERT_TRUE(QarnoTest::waitFor([blackbox] { return QarnoTest::processEnded(blackbox); },
                                           HANG_GUARD_SECONDS));
        }
        for (size_t i = 0; i < c.signals.size(); ++i)
        {
            ASSERT_EQ(0, ::kill(static_cast<pid_t>(-qarno.pid()), c.signals[i]));
            // The first Ctrl-C reached the blackbox: the second comes after
            // it.
            if (i + 1 < c.signals.size())
            {
                ASSERT_TRUE(QarnoTest::waitForFile(dir.file("interrupted"), HANG_GUARD_SECONDS));
            }
        }
        const auto result = qarno.finish(HANG_GUARD_SECONDS);

        ASSERT_FALSE(result.timedOut) << result.err;
        EXPECT_EQ(c.signals.back(), result.termSignal) << result.exitStatus << result.err;
        const size_t evaluated = c.completes ? 3 : 2;
        const std::string cache = readTextFile(dir.file("cache.txt"));
        EXPECT_EQ(evaluated, QarnoTest::cachedPointsOf(cache).size()) << cache;
        EXPECT_TRUE(contains(readTextFile(dir.file("hotrestart.txt")),
                             "NB_BB_EVAL " + std::to_string(evaluated) + "\n"));
        expectNoFilesLeft(dir);
    }
}

TEST(QarnoProcess, AStopWaitsForOutputsThatTakeNothingOnceAfterItsFiles)
{
    // The qarno command line (the test front end, which notes each wait of a
    // stop for an output: QarnoTest::expectOneWaitAtMost) with both outputs
    // one pipe that nobody reads (`qarno p.txt 2>&1 | stalled`) or a
    // terminal stopped with Ctrl-S, its blackbox logging a line per call to
    // standard error, the third call taking the Ctrl-C and going on. A
    // SIGTERM to the job (a batch system's, `timeout -k 1`'s) or two
    // Ctrl-Cs end the run: it writes its files and gives them up before it
    // waits for an output, waits once at most, and not at all once the
    // second Ctrl-C came; the process ends on the signal. Where the output
    // drains during that one wait (the test empties the pipe while the
    // program holds the wait), what the stop kept for the outputs comes
    // whole, each text as it was said.
    const struct
    {
        const char* label;
        QarnoTest::ProgramOutput output;
        std::vector<int> signals;
        bool drains;
    } cases[] = {
        {"both outputs one pipe, SIGTERM to the job",
         QarnoTest::ProgramOutput::UNREAD_PIPE_FOR_BOTH,
         {SIGTERM},
         false},
        {"both outputs one pipe, two Ctrl-Cs",
         QarnoTest::ProgramOutput::UNREAD_PIPE_FOR_BOTH,
         {SIGINT, SIGINT},
         false},
        {"a terminal stopped, SIGTERM to the job",
         QarnoTest::ProgramOutput::STOPPED_TERMINAL,
         {SIGTERM},
         false},
        {"a terminal stopped, two Ctrl-Cs",
         QarnoTest::ProgramOutput::STOPPED_TERMINAL,
         {SIGINT, SIGINT},
         false},
        {"both outputs one pipe that drains during the wait, SIGTERM to the job",
         QarnoTest::ProgramOutput::UNREAD_PIPE_FOR_BOTH,
         {SIGTERM},
         true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeBlackbox(dir, std::string("n=$(( $(cat count 2>/dev/null || echo 0) + 1 ))\n"
                                       "echo $n > count\n"
                                       "echo \"sim: evaluating call $n\" >&2\n"
                                       "if [ $n -eq 3 ]; then\n"
                                       "  trap 'touch interrupted' INT\n"
                                       "  touch started\n"
                                       "  while [ ! -e go ]; do sleep 0.1; done\n"
                                       "fi\n") +
                               PRINT_F);
        writeParameters(dir, "HOT_RESTART_WRITE_FILES yes\n"
                             "HOT_RESTART_FILE hotrestart.txt\n"
                             "DISPLAY_ALL_EVAL yes\n");

        RunningProgram qarno(QarnoTest::testFrontEnd(), {"param.txt"}, dir.path(), c.output);
        ASSERT_TRUE(QarnoTest::waitForFile(dir.file("started"), HANG_GUARD_SECONDS));
        ASSERT_TRUE(qarno.fillOutput());
        if (c.drains)
        {
            writeTextFile(dir.file("hold-waits"), "");
        }
        for (size_t i = 0; i < c.signals.size(); ++i)
        {
            ASSERT_EQ(0, ::kill(static_cast<pid_t>(-qarno.pid()), c.signals[i]));
            // The first Ctrl-C reached the blackbox: the second comes after
            // it.
            if (i + 1 < c.signals.size())
            {
                ASSERT_TRUE(QarnoTest::waitForFile(dir.file("interrupted"), HANG_GUARD_SECONDS));
            }
        }
        std::string kept;
        if (c.drains)
        {
            // The program waits now, and goes on once the pipe is empty.
            ASSERT_TRUE(
                QarnoTest::waitFor([&dir] { return !QarnoTest::outputWaitsIn(dir.path()).empty(); },
                                   HANG_GUARD_SECONDS));
            EXPECT_EQ(std::vector<std::string>{}, QarnoTest::lockFilesIn(dir.path()));
            EXPECT_EQ(2u, QarnoTest::cachedPointsOf(readTextFile(dir.file("cache.txt"))).size());
            qarno.drainOutput();
            writeTextFile(dir.file("drained"), "");
        }
        const auto result = qarno.finish(HANG_GUARD_SECONDS);
        if (c.drains)
        {
            kept = qarno.drainOutput();
        }

        ASSERT_FALSE(result.timedOut) << result.out;
        EXPECT_EQ(c.signals.back(), result.termSignal) << result.exitStatus << result.out;
        const std::string cache = readTextFile(dir.file("cache.txt"));
        EXPECT_EQ(2u, QarnoTest::cachedPointsOf(cache).size()) << cache;
        EXPECT_TRUE(contains(readTextFile(dir.file("hotrestart.txt")), "NB_BB_EVAL 2\n"));
        EXPECT_EQ(std::vector<std::string>{}, QarnoTest::lockFilesIn(dir.path()));
        expectNoFilesLeft(dir);
        QarnoTest::expectOneWaitAtMost(dir.path(), SIGINT != c.signals.front());
        if (c.drains)
        {
            EXPECT_TRUE(contains(kept, "\nQARNO caught signal SIGTERM.\nTerminate QARNO.\n"))
                << kept;
            const auto lines = QarnoTest::linesOf(kept);
            EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(),
                                       [](const std::string& line)
                                       {
                                           return 0 == line.rfind("Warning: Evaluation of point ( ",
                                                                  0) &&
                                                  contains(line, " not completed: the run "
                                                                 "received SIGTERM");
                                       }))
                << kept;
            EXPECT_FALSE(contains(kept, ".......")) << kept;
        }
    }
}

TEST(QarnoProcess, TheTextsOfACtrlCComeWhileABlackboxThatOutlivesItGoesOn)
{
    // A simulation that outlives the Ctrl-C that the run passes on to it
    // (it ignores it, or saves its state first) may run long: the run says
    // the Ctrl-C as it comes, once, and ends as on a Ctrl-C.
    const std::string texts = "\nQARNO caught User interruption.\nPlease wait...\n";
    TempDir dir;
    writeBlackbox(dir, "n=$(( $(cat count 2>/dev/null || echo 0) + 1 ))\n"
                       "echo $n > count\n"
                       "if [ $n -eq 3 ]; then\n"
                       "  trap '' INT\n"
                       "  touch started\n"
                       "  while [ ! -e go ]; do sleep 0.01; done\n"
                       "fi\n" +
                           std::string(PRINT_F));
    writeParameters(dir, "", 10);

    RunningProgram qarno(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
    ASSERT_TRUE(QarnoTest::waitForFile(dir.file("started"), HANG_GUARD_SECONDS));
    ASSERT_TRUE(QarnoTest::sendToGroupAndWait(qarno.pid(), SIGINT, HANG_GUARD_SECONDS));
    EXPECT_TRUE(QarnoTest::waitFor(
        [&qarno, &texts] { return contains(qarno.outputSoFar(), texts); }, HANG_GUARD_SECONDS))
        << qarno.outputSoFar();
    writeTextFile(dir.file("go"), "");
    const auto result = qarno.finish(HANG_GUARD_SECONDS);

    ASSERT_FALSE(result.timedOut) << result.out << result.err;
    EXPECT_EQ(128 + SIGINT, shellStatus(result)) << result.out << result.err;
    const size_t said = result.out.find(texts);
    ASSERT_NE(std::string::npos, said) << result.out;
    EXPECT_EQ(std::string::npos, result.out.find("User interruption", said + texts.size()))
        << result.out;
    expectNoFilesLeft(dir);
}

TEST(QarnoProcess, ACtrlCDuringTheLastEvaluationEndsTheRunAsACtrlC)
{
    // A Latin-hypercube sample runs without a step between its evaluations:
    // a Ctrl-C during the last one, which the blackbox takes and finishes,
    // is first seen once the algorithms are over. The run still ends as on
    // a Ctrl-C: it says so, ends on SIGINT (status 130), and its files are
    // written with every point evaluated.
    TempDir dir;
    writeBlackbox(dir, waitsForACtrlCWhen("[ $n -eq 3 ]"));
    writeParameters(dir,
                    "LOWER_BOUND ( 0 0 )\n"
                    "UPPER_BOUND ( 10 10 )\n"
                    "LH_EVAL 3\n"
                    "ADD_SEED_TO_FILE_NAMES no\n"
                    "STATS_FILE stats.txt BBE OBJ\n"
                    "HISTORY_FILE history.txt\n"
                    "SOLUTION_FILE solution.txt\n",
                    3);

    RunningProgram qarno(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
    ASSERT_TRUE(QarnoTest::waitForFile(dir.file("started"), HANG_GUARD_SECONDS));
    ASSERT_EQ(0, ::kill(static_cast<pid_t>(-qarno.pid()), SIGINT));
    const auto result = qarno.finish(HANG_GUARD_SECONDS);

    ASSERT_FALSE(result.timedOut) << result.out << result.err;
    EXPECT_TRUE(std::filesystem::exists(dir.file("interrupted")));
    EXPECT_EQ(128 + SIGINT, shellStatus(result)) << result.out << result.err;
    EXPECT_TRUE(contains(result.out, "QARNO caught User interruption.\nPlease wait...\n"))
        << result.out;
    // The last evaluation counts, with the two before it.
    EXPECT_EQ("3\n", readTextFile(dir.file("count")));
    EXPECT_EQ(3u, QarnoTest::linesOf(readTextFile(dir.file("stats.txt"))).size());
    EXPECT_EQ(3u, QarnoTest::linesOf(readTextFile(dir.file("history.txt"))).size());
    EXPECT_FALSE(readTextFile(dir.file("solution.txt")).empty());
    expectNoFilesLeft(dir);
}

TEST(QarnoProcess, ALatinHypercubeSampleWritesItsCacheFileAndStopsOnACtrlC)
{
    // A sample of 60 points is evaluated part after part: a Ctrl-C during
    // its first evaluation ends it after the part under way, not after the
    // whole sample. Whole or cut short, the points it paid for are written
    // to its cache file.
    const struct
    {
        const char* label;
        bool interrupt;
    } cases[] = {{"the whole sample", false}, {"a Ctrl-C during the first evaluation", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeBlackbox(dir, waitsForACtrlCWhen("[ $n -eq 1 ] && [ -e interrupt ]"));
        writeParameters(dir,
                        "LOWER_BOUND ( 0 0 )\n"
                        "UPPER_BOUND ( 10 10 )\n"
                        "LH_EVAL 60\n",
                        60);
        if (c.interrupt)
        {
            writeTextFile(dir.file("interrupt"), "");
        }

        RunningProgram qarno(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
        if (c.interrupt)
        {
            ASSERT_TRUE(QarnoTest::waitForFile(dir.file("started"), HANG_GUARD_SECONDS));
            ASSERT_EQ(0, ::kill(static_cast<pid_t>(-qarno.pid()), SIGINT));
        }
        const auto result = qarno.finish(HANG_GUARD_SECONDS);

        ASSERT_FALSE(result.timedOut) << result.out << result.err;
        EXPECT_EQ(c.interrupt ? 128 + SIGINT : 0, shellStatus(result)) << result.out << result.err;
        const size_t calls = std::stoul(readTextFile(dir.file("count")));
        if (c.interrupt)
        {
            EXPECT_LT(calls, 60u);
        }
        else
        {
            EXPECT_EQ(60u, calls);
        }
        ASSERT_TRUE(std::filesystem::exists(dir.file("cache.txt"))) << result.out;
        EXPECT_EQ(calls, QarnoTest::cachedPointsOf(readTextFile(dir.file("cache.txt"))).size());
        expectNoFilesLeft(dir);
    }
}

TEST(QarnoProcess, AHotRestartFileWithAGeneratorStateItCannotLeaveIsRefused)
{
    // The generator draws 0 for ever from the state 0 0 0: a run that went
    // on from it would never end its first random poll. It is refused before
    // the run starts, and its files stay as they were.
    TempDir dir;
    writeBlackbox(dir, "exec awk '{ print ($1 - 3) * ($1 - 3) + ($2 - 3) * ($2 - 3) }' \"$1\"\n");
    const std::string files = "HOT_RESTART_FILE hot.txt\n"
                              "HOT_RESTART_READ_FILES yes\n"
                              "HOT_RESTART_WRITE_FILES yes\n";
    writeParameters(dir, files, 20);
    ASSERT_EQ(0,
              QarnoTest::runProgram(QarnoTest::qarnoExe(), {"param.txt"}, dir.path()).exitStatus);
    std::string hot = readTextFile(dir.file("hot.txt"));
    const size_t rng = hot.find("RNG ");
    ASSERT_NE(std::string::npos, rng) << hot;
    // A run that still polls: its mesh is far from its finest.
    ASSERT_TRUE(contains(hot, "NB_BB_EVAL 20\n")) << hot;
    hot = hot.substr(0, rng) + "RNG 0 0 0\n";
    writeTextFile(dir.file("hot.txt"), hot);
    const std::string cache = readTextFile(dir.file("cache.txt"));

    writeParameters(dir, files, 60);
    RunningProgram second(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
    const auto result = second.finish(HANG_GUARD_SECONDS);
    ASSERT_FALSE(result.timedOut) << result.out << result.err;
    EXPECT_EQ(1, result.exitStatus) << result.out << result.err;
    EXPECT_TRUE(contains(result.err, "/hot.txt does not match this problem: line " +
                                         std::to_string(QarnoTest::linesOf(hot).size()) +
                                         " (\"RNG 0 0 0\"): RNG 0 0 0 is a state the random "
                                         "generator cannot leave\n"))
        << result.err;
    EXPECT_EQ(hot, readTextFile(dir.file("hot.txt")));
    EXPECT_EQ(cache, readTextFile(dir.file("cache.txt")));
    expectNoFilesLeft(dir);
}

TEST(QarnoProcess, AnEvaluationEndedByCtrlCCountsNowhere)
{
    // The sixth call of the blackbox takes the terminal's Ctrl-C and dies of
    // it: five evaluations were completed, and every count says five. The
    // run that goes on from the files makes the budget's evaluations in all.
    TempDir dir;
    writeBlackbox(dir, "n=$(( $(cat count 2>/dev/null || echo 0) + 1 ))\n"
                       "echo $n > count\n"
                       "if [ $n -eq 6 ]; then\n"
                       "  touch started\n"
                       "  exec sleep 100000\n"
                       "fi\n"
                       "read x y < \"$1\"\n"
                       "echo \"$x\"\n"
                       "echo done >> calls.log\n");
    const std::string files = "HOT_RESTART_FILE hot.txt\n"
                              "HOT_RESTART_READ_FILES yes\n"
                              "HOT_RESTART_WRITE_FILES yes\n"
                              "ADD_SEED_TO_FILE_NAMES no\n"
                              "STATS_FILE stats.txt BBE\n"
                              "HISTORY_FILE history.txt\n"
                              "MAIN_STATS_FILE main.txt\n";
    writeParameters(dir, files, 100);
    const auto completed = [&dir]
    { return QarnoTest::linesOf(readTextFile(dir.file("calls.log"))).size(); };

    RunningProgram first(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
    ASSERT_TRUE(QarnoTest::waitForFile(dir.file("started"), HANG_GUARD_SECONDS));
    ASSERT_EQ(0, ::kill(static_cast<pid_t>(-first.pid()), SIGINT));
    const auto firstResult = first.finish(HANG_GUARD_SECONDS);
    ASSERT_FALSE(firstResult.timedOut) << firstResult.out << firstResult.err;
    EXPECT_EQ(128 + SIGINT, shellStatus(firstResult)) << firstResult.out << firstResult.err;
    EXPECT_TRUE(contains(firstResult.err, "the point is not recorded as evaluated"))
        << firstResult.err;
    // The run may finish the iteration under way after the interrupt.
    const size_t firstCalls = completed();
    ASSERT_GE(firstCalls, 5u);
    EXPECT_EQ(static_cast<long>(firstCalls), shownEvaluations(firstResult.out)) << firstResult.out;
    EXPECT_TRUE(contains(readTextFile(dir.file("hot.txt")),
                         "NB_BB_EVAL " + std::to_string(firstCalls) + "\n"))
        << readTextFile(dir.file("hot.txt"));
    EXPECT_EQ(firstCalls, QarnoTest::linesOf(readTextFile(dir.file("stats.txt"))).size());
    EXPECT_EQ(firstCalls, QarnoTest::cachedPointsOf(readTextFile(dir.file("cache.txt"))).size());

    // Every row of the main statistics file counts the completed calls
    // alone: each one its own block, each one ok and feasible (f = x). The
    // successes are the points that beat every point before them.
    const auto history = QarnoTest::linesOf(readTextFile(dir.file("history.txt")));
    ASSERT_EQ(firstCalls, history.size());
    long records = 0;
    long lastRecord = 0;
    for (size_t i = 0; i < history.size(); ++i)
    {
        const double f = std::stod(history[i].substr(history[i].rfind(' ') + 1));
        bool best = true;
        for (size_t j = 0; j < i; ++j)
        {
            best = best && f < std::stod(history[j].substr(history[j].rfind(' ') + 1));
        }
        if (best)
        {
            ++records;
            lastRecord = static_cast<long>(i + 1);
        }
    }
    const auto counts = QarnoTest::mainStatsOf(readTextFile(dir.file("main.txt")));
    const long calls = static_cast<long>(firstCalls);
    const long hits = counts.at("Cache hits:");
    EXPECT_EQ(calls, counts.at("Blackbox evaluations:"));
    EXPECT_EQ(calls + hits, counts.at("Total number of evaluations:"));
    EXPECT_EQ(0, counts.at("Blackbox evaluations that are not counted:"));
    EXPECT_EQ(0, counts.at("Blackbox evaluations that are not ok:"));
    EXPECT_EQ(calls, counts.at("Blackbox feasible evaluations:"));
    EXPECT_EQ(records, counts.at("Blackbox feasible success evaluations:"));
    EXPECT_EQ(calls, counts.at("Block evaluations:"));
    EXPECT_EQ(0, counts.at("Total surrogate evaluations:"));
    EXPECT_EQ(0, counts.at("PhaseOne success evaluations:"));
    EXPECT_EQ(lastRecord, counts.at("Index of the best feasible evaluation:"));
    EXPECT_EQ(0, counts.at("Index of the best infeasible evaluation:"));
    EXPECT_EQ(lastRecord,
              counts.at("Index of evaluation block containing the best feasible solution:"));

    writeParameters(dir, files, 40);
    const auto second = QarnoTest::runProgram(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
    EXPECT_EQ(0, second.exitStatus) << second.out << second.err;
    EXPECT_EQ(40u, completed());
    EXPECT_EQ(40, shownEvaluations(second.out)) << second.out;
    EXPECT_TRUE(contains(readTextFile(dir.file("hot.txt")), "NB_BB_EVAL 40\n"));
}

/// The resident memory of a process (VmRSS), in bytes; `caught` once its
/// run has begun (qarno catches SIGINT and SIGTERM: the child of a fork
/// holds the memory of its parent until it runs its program, and a
/// sanitizer's start takes memory too). Zero once it is gone.
struct Resident
{
    long long now = 0;
    bool caught = false;
};

Resident residentOf(long pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    Resident resident;
    for (std::string word; status >> word;)
    {
        if ("VmRSS:" == word && status >> resident.now)
        {
            resident.now *= 1024;
        }
        else if ("SigCgt:" == word && status >> word)
        {
            const unsigned long long mask = std::stoull(word, nullptr, 16);
            const unsigned long long asked = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
            resident.caught = (mask & asked) == asked;
        }
    }
    return resident;
}

/// Limits the data that the process may map (RLIMIT_DATA) to `more` bytes
/// beyond what it has mapped already (VmData); whether it could.
bool limitData(long pid, long long more)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    long long mapped = -1;
    for (std::string word; status >> word;)
    {
        if ("VmData:" == word && status >> mapped)
        {
            mapped *= 1024;
        }
    }
    struct rlimit limit;
    if (mapped < 0 || 0 != ::prlimit(static_cast<pid_t>(pid), RLIMIT_DATA, nullptr, &limit))
    {
        return false;
    }
    limit.rlim_cur = static_cast<rlim_t>(mapped + more);
    return 0 == ::prlimit(static_cast<pid_t>(pid), RLIMIT_DATA, &limit, nullptr);
}

/// Whether the process is stopped (by SIGSTOP).
bool processStopped(long pid)
{
    return 'T' == QarnoTest::processState(pid);
}

/// Whether the process has ended, reaped or not.
bool processGone(long pid)
{
    const char state = QarnoTest::processState(pid);
    return '\0' == state || 'Z' == state;
}

/// Stops (SIGSTOP) the process `pid` part way through its reading of the
/// file `path` of `size` bytes: true once it is stopped there, so that a
/// signal sent before its SIGCONT reaches the reading. False, the process
/// left to go on, when the test did not see it reading (it was not given
/// the processor meanwhile): the caller runs it again.
bool stopWhileReading(long pid, const std::string& path, long long size)
{
    // The run also holds the file by a descriptor at offset 0: part way is
    // beyond it and before the end.
    const auto partWay = [&]
    {
        const long long at = QarnoTest::positionInFile(pid, path);
        return at > 0 && at < size;
    };
    if (!QarnoTest::waitFor([&] { return partWay() || processGone(pid); }, HANG_GUARD_SECONDS) ||
        processGone(pid) || 0 != ::kill(static_cast<pid_t>(pid), SIGSTOP))
    {
        return false;
    }
    if (QarnoTest::waitFor([&] { return processStopped(pid); }, HANG_GUARD_SECONDS) && partWay())
    {
        return true;
    }
    ::kill(static_cast<pid_t>(pid), SIGCONT);
    return false;
}

TEST(QarnoProcess, SignalsEndEveryPhaseThatCanLast)
{
    // SIGTERM and Ctrl-C reach a run in each phase that may take long: the
    // reading of a large cache file, the drawing of a large sample (a
    // Latin-hypercube run and a Latin-hypercube search of MADS), the
    // insertion of a search's points, the wait for a blackbox. Each is
    // signalled once it is seen in that phase, and ends at once: on the
    // signal, with its message, nothing of the sample evaluated.
    //
    // That it ends at once, and not after the phase, is seen without a
    // clock: the run is stopped (SIGSTOP) while it draws or inserts, the
    // data it may still map is limited to a little more than it has mapped
    // (RLIMIT_DATA of the stopped run), the signal is sent and the run
    // continued (SIGCONT), so that the signal is there before its next draw.
    // A run that went on would map the rest of the sample (its coordinates,
    // its points) and end out of memory, not on the signal.
    const std::string bounds = "LOWER_BOUND * -10\nUPPER_BOUND * 10\n";
    constexpr size_t CACHE_LINES = 2000000;
    // Its permutations are drawn for about a second on a quick machine.
    constexpr long long SAMPLE_POINTS = 10000000;
    constexpr long long SEARCH_POINTS = SAMPLE_POINTS / 4;
    constexpr long long MIB = 1024 * 1024;
    enum class Phase
    {
        READING,
        DRAWING,
        INSERTING,
        WAITING
    };
    const struct
    {
        const char* label;
        Phase phase;
        std::string more;
        int maxBbEval;
        // The same run with a sample of one point: what it holds while a
        // blackbox evaluates that point, or the starting point before it, is
        // what the run holds besides the sample.
        std::string withoutSample;
        // The resident memory, above what the run holds besides the sample,
        // that shows the phase under way, with its end still ahead: more
        // than `phaseBytes`, less than `phaseEndBytes`. Drawing a sample of
        // p points in two variables: its permutations (8 bytes a point) and
        // the draw (8 bytes a point), 18 bytes a point with the shadow
        // memory of a sanitizer; then the coordinates (16 bytes a point) in
        // place of the draw. Inserting a search's points: far more than the
        // drawing.
        long long phaseBytes;
        long long phaseEndBytes;
        // A Ctrl-C ends this run by its reports; the others end by an error.
        const char* intMessage;
    } phases[] = {
        {"reading a large cache file", Phase::READING, "", 10, "", 0, 0,
         "was stopped by SIGINT at line "},
        {"drawing a large LH_EVAL sample", Phase::DRAWING,
         bounds + "LH_EVAL " + std::to_string(SAMPLE_POINTS) + "\n",
         static_cast<int>(SAMPLE_POINTS), bounds + "LH_EVAL 1\n", 12 * SAMPLE_POINTS,
         21 * SAMPLE_POINTS, "QARNO caught User interruption."},
        {"drawing a large LH_SEARCH sample", Phase::DRAWING,
         bounds + "LH_SEARCH " + std::to_string(SEARCH_POINTS) + " 0\n",
         static_cast<int>(SAMPLE_POINTS), bounds + "LH_SEARCH 1 0\n", 12 * SEARCH_POINTS,
         21 * SEARCH_POINTS, "QARNO caught User interruption."},
        {"inserting the points of a large LH_SEARCH sample", Phase::INSERTING,
         bounds + "LH_SEARCH " + std::to_string(SEARCH_POINTS) + " 0\n",
         static_cast<int>(SAMPLE_POINTS), bounds + "LH_SEARCH 1 0\n", 150 * MIB,
         std::numeric_limits<long long>::max(), "QARNO caught User interruption."},
        {"waiting for a blackbox", Phase::WAITING, "", 10, "", 0, 0, "the run received SIGINT"},
    };
    const struct
    {
        int sig;
        const char* name;
    } signals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}};
    // What a run stopped while it draws or inserts may still map: enough
    // for the end of the run, not for the coordinates of the sample beyond
    // the draw that they replace (8 bytes a point: 20 MiB at least), nor
    // for its points.
    constexpr long long MAPPED_BEYOND = 16 * MIB;
    // A run whose phase was not seen while it lasted (the test was not
    // given the processor then) is run again.
    constexpr int ATTEMPTS = 5;

    for (const auto& p : phases)
    {
        const bool sampled = Phase::DRAWING == p.phase || Phase::INSERTING == p.phase;
        long long base = 0;
        if (sampled)
        {
            TempDir dir;
            writeHangingBlackbox(dir);
            writeParameters(dir, p.withoutSample, p.maxBbEval);
            {
                RunningProgram qarno(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
                ASSERT_TRUE(QarnoTest::waitForFile(dir.file("started"), HANG_GUARD_SECONDS));
                base = residentOf(qarno.pid()).now;
            }
            killListed(dir.file("bb.pid"));
            killListed(dir.file("sleep.pid"));
            ASSERT_GT(base, 0);
        }
        for (const auto& sig : signals)
        {
            SCOPED_TRACE(std::string(p.label) + ", " + sig.name);
            for (int attempt = 1; attempt <= ATTEMPTS; ++attempt)
            {
                SCOPED_TRACE("attempt " + std::to_string(attempt));
                TempDir dir;
                std::string cache;
                if (Phase::WAITING == p.phase)
                {
                    writeHangingBlackbox(dir);
                }
                else
                {
                    // Logs every evaluation: none but X0's may take place.
                    writeBlackbox(dir, "cat \"$1\" >> points.txt\n" + std::string(PRINT_F));
                }
                if (Phase::READING == p.phase)
                {
                    cache = "CACHE_HITS 0\nBB_OUTPUT_TYPE OBJ\n";
                    cache.reserve(40 * CACHE_LINES);
                    for (size_t i = 0; i < CACHE_LINES; ++i)
                    {
                        const std::string x = std::to_string(i);
                        cache += "( " + x + " 0.5 ) EVAL_OK ( " + x + " )\n";
                    }
                    writeTextFile(dir.file("cache.txt"), cache);
                }
                writeParameters(dir, p.more, p.maxBbEval);

                RunningProgram qarno(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
                const long pid = qarno.pid();
                bool inPhase = false;
                switch (p.phase)
                {
                case Phase::READING:
                    inPhase = stopWhileReading(pid, dir.file("cache.txt"),
                                               static_cast<long long>(cache.size()));
                    break;
                case Phase::DRAWING:
                case Phase::INSERTING:
                {
                    const bool seen = QarnoTest::waitFor(
                        [&]
                        {
                            const Resident r = residentOf(pid);
                            return r.caught && r.now - base > p.phaseBytes;
                        },
                        HANG_GUARD_SECONDS);
                    ASSERT_TRUE(seen);
                    ASSERT_EQ(0, ::kill(static_cast<pid_t>(pid), SIGSTOP));
                    ASSERT_TRUE(QarnoTest::waitFor([&] { return processStopped(pid); },
                                                   HANG_GUARD_SECONDS));
                    // Still in the phase, not past it.
                    const long long held = residentOf(pid).now - base;
                    inPhase = held > p.phaseBytes && held < p.phaseEndBytes;
                    if (inPhase)
                    {
                        ASSERT_TRUE(limitData(pid, MAPPED_BEYOND));
                    }
                    break;
                }
                case Phase::WAITING:
                    inPhase = QarnoTest::waitForFile(dir.file("started"), HANG_GUARD_SECONDS);
                    break;
                }
                const bool stopped = sampled || Phase::READING == p.phase;
                if (!inPhase && stopped && attempt < ATTEMPTS)
                {
                    continue;
                }
                ASSERT_TRUE(inPhase);
                // As the terminal sends a Ctrl-C, and a batch system its
                // SIGTERM: to the whole job.
                ASSERT_EQ(0, ::kill(static_cast<pid_t>(-pid), sig.sig));
                if (stopped)
                {
                    ASSERT_EQ(0, ::kill(static_cast<pid_t>(pid), SIGCONT));
                }
                const auto result = qarno.finish(HANG_GUARD_SECONDS);
                killListed(dir.file("sleep.pid"));

                ASSERT_FALSE(result.timedOut) << result.out << result.err;
                EXPECT_EQ(128 + sig.sig, shellStatus(result)) << result.out << result.err;
                const std::string text = result.out + result.err;
                if (Phase::READING == p.phase)
                {
                    EXPECT_TRUE(contains(result.err, "The reading of the cache file "))
                        << result.err;
                    EXPECT_TRUE(contains(result.err, "cache.txt was stopped by " +
                                                         std::string(sig.name) + " at line "))
                        << result.err;
                    // Not one point was evaluated, and the file stays whole.
                    EXPECT_FALSE(std::filesystem::exists(dir.file("points.txt")));
                    // Compared whole, without a listing of two texts of 60 MB.
                    EXPECT_TRUE(cache == readTextFile(dir.file("cache.txt")));
                }
                else if (SIGTERM == sig.sig)
                {
                    EXPECT_TRUE(
                        contains(result.out, "QARNO caught signal SIGTERM.\nTerminate QARNO.\n"))
                        << result.out;
                }
                else
                {
                    EXPECT_TRUE(contains(text, p.intMessage)) << text;
                }
                if (sampled)
                {
                    // Nothing of the sample was evaluated: X0 at most.
                    EXPECT_GE(1u, QarnoTest::linesOf(readTextFile(dir.file("points.txt"))).size());
                    EXPECT_FALSE(contains(result.err, "out of memory")) << result.err;
                }
                expectNoFilesLeft(dir);
                break;
            }
        }
    }
}

TEST(QarnoProcess, SigtermWhileTheCacheFileIsReadLeavesEveryFileToTheNextRun)
{
    // SIGTERM ends the run in the reading of its cache file, after it took
    // its history file. Its holds go before the handler that the signal
    // then reaches ends the process: none outlives it, and a next run on
    // the same files starts and writes them.
    constexpr size_t CACHE_LINES = 2000000;
    TempDir dir;
    writeBlackbox(dir, PRINT_F);
    std::string cache = "CACHE_HITS 0\nBB_OUTPUT_TYPE OBJ\n";
    cache.reserve(40 * CACHE_LINES);
    for (size_t i = 0; i < CACHE_LINES; ++i)
    {
        const std::string x = std::to_string(i);
        cache += "( " + x + " 0.5 ) EVAL_OK ( " + x + " )\n";
    }
    writeTextFile(dir.file("cache.txt"), cache);
    writeParameters(dir, "HISTORY_FILE h.txt\nADD_SEED_TO_FILE_NAMES no\n");

    // A run that the test did not see reading (it was not given the
    // processor meanwhile) is run again, after the files it left are gone.
    constexpr int ATTEMPTS = 5;
    QarnoTest::ProcessResult stopped;
    for (int attempt = 1; attempt <= ATTEMPTS; ++attempt)
    {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        for (const char* left : {"h.txt", "cache.txt.lock", "h.txt.lock"})
        {
            std::filesystem::remove(dir.file(left));
        }
        writeTextFile(dir.file("cache.txt"), cache);
        RunningProgram qarno(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
        const long pid = qarno.pid();
        if (!stopWhileReading(pid, dir.file("cache.txt"), static_cast<long long>(cache.size())))
        {
            ASSERT_LT(attempt, ATTEMPTS);
            continue;
        }
        ASSERT_EQ(0, ::kill(static_cast<pid_t>(-pid), SIGTERM));
        ASSERT_EQ(0, ::kill(static_cast<pid_t>(pid), SIGCONT));
        stopped = qarno.finish(HANG_GUARD_SECONDS);
        break;
    }
    ASSERT_FALSE(stopped.timedOut) << stopped.out << stopped.err;
    EXPECT_EQ(128 + SIGTERM, shellStatus(stopped)) << stopped.out << stopped.err;
    EXPECT_TRUE(contains(stopped.err, "cache.txt was stopped by SIGTERM at line ")) << stopped.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("cache.txt.lock")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("h.txt.lock")));

    const auto next = QarnoTest::runProgram(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
    EXPECT_EQ(0, next.exitStatus) << next.out << next.err;
    EXPECT_EQ(10u, QarnoTest::linesOf(readTextFile(dir.file("h.txt"))).size());
    expectNoFilesLeft(dir);
    EXPECT_FALSE(std::filesystem::exists(dir.file("h.txt.lock")));
}

} // namespace
