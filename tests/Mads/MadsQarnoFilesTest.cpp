// The files of a run through the qarno program, against hostile blackbox
// outputs and damaged or shared files: the cache file read back by the next
// run, two runs on one cache file, files that cannot be written, a cache
// file reached through a link, hot-restart files of another problem.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <locale>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "Util/FileLock.hpp"
#include "support/CacheSupport.hpp"
#include "support/FrontEndSupport.hpp"
#include "support/MadsSupport.hpp"
#include "support/TestSupport.hpp"

namespace
{

using QarnoTest::asNobody;
using QarnoTest::linesOf;
using QarnoTest::nobodyRuns;
using QarnoTest::numbersOf;
using QarnoTest::qarnoExe;
using QarnoTest::readTextFile;
using QarnoTest::runProgram;
using QarnoTest::SETPRIV;
using QarnoTest::TempDir;
using QarnoTest::writeTextFile;

using QarnoTest::contains;

/// A blackbox in `dir` that prints, for each point (x, y), the awk format
/// `format` applied to f = (x - 1)^2 + (y - 1)^2 and c = x - 3.
std::string writeBlackbox(const TempDir& dir, const std::string& format)
{
    const std::string path = dir.file("bb.sh");
    writeTextFile(path, "#!/bin/sh\nexec awk '{ printf \"" + format +
                            "\", ($1 - 1) * ($1 - 1) + ($2 - 1) * ($2 - 1), $1 - 3 }' \"$1\"\n");
    ::chmod(path.c_str(), 0700);
    return path;
}

/// The blackbox of `writeBlackbox`, which also adds a line to calls.log in
/// its folder for every point it evaluates.
std::string writeLoggingBlackbox(const TempDir& dir, const std::string& format)
{
    const std::string path = dir.file("bb.sh");
    writeTextFile(path, "#!/bin/sh\nexec awk '{ print \"x\" >> \"" + dir.file("calls.log") +
                            "\"; printf \"" + format +
                            "\", ($1 - 1) * ($1 - 1) + ($2 - 1) * ($2 - 1), $1 - 3 }' \"$1\"\n");
    ::chmod(path.c_str(), 0700);
    return path;
}

/// How many points the blackbox of `writeLoggingBlackbox` evaluated.
size_t blackboxCalls(const TempDir& dir)
{
    return linesOf(readTextFile(dir.file("calls.log"))).size();
}

/// The coordinates of the point "( x y ... )" shown after `label` in `out`;
/// empty when there is none.
std::vector<double> pointShown(const std::string& out, const std::string& label)
{
    const size_t at = out.find(label);
    const size_t open = (std::string::npos == at) ? at : out.find('(', at);
    const size_t close = (std::string::npos == open) ? open : out.find(')', open);
    if (std::string::npos == close)
    {
        return {};
    }
    return numbersOf(out.substr(open + 1, close - open - 1));
}

/// `text` with each "D/" replaced by the folder `dir` of the run, as the
/// run names the files of that folder.
std::string inRunFolder(std::string text, const TempDir& dir)
{
    const std::string folder = dir.file("./");
    for (size_t at = text.find("D/"); std::string::npos != at; at = text.find("D/", at))
    {
        text.replace(at, 2, folder);
        at += folder.size();
    }
    return text;
}

/// A parameter file for the blackbox of `writeBlackbox` in dimension 2,
/// with the lines `more` (a BB_EXE, CACHE_FILE or MAX_BB_EVAL among them
/// replaces the default one).
std::string parameters(const std::string& bbOutputType, const std::string& more = "")
{
    std::string text = "DIMENSION 2\n"
                       "X0 ( 0 0 )\n"
                       "LOWER_BOUND * -5\n"
                       "UPPER_BOUND * 5\n"
                       "BB_OUTPUT_TYPE " +
                       bbOutputType +
                       "\n"
                       "DISPLAY_DEGREE 2\n" +
                       more;
    if (!contains(more, "BB_EXE "))
    {
        text += "BB_EXE bb.sh\n";
    }
    if (!contains(more, "ADD_SEED_TO_FILE_NAMES "))
    {
        text += "ADD_SEED_TO_FILE_NAMES no\n";
    }
    if (!contains(more, "MAX_BB_EVAL "))
    {
        text += "MAX_BB_EVAL 12\n";
    }
    if (!contains(more, "CACHE_FILE "))
    {
        text += "CACHE_FILE cache.txt\n";
    }
    return text;
}

TEST(MadsQarnoFiles, CacheFileOfAnyOutputIsReadBackByTheNextRun)
{
    // Whatever the blackbox prints, the next run reads the cache file whole
    // and keeps every point with its status and its output.
    const struct
    {
        const char* label;
        const char* format;
        const char* types;
        bool anyOk; // some evaluation succeeds
    } cases[] = {
        {"a word \")\"", "10.58 )\\n", "OBJ", false},
        {"a word \")\" after the values", "%.6g %.6g )\\n", "OBJ PB BBO_UNDEFINED", true},
        {"tab separated", "%.6g\\t%.6g\\n", "OBJ PB", true},
        {"CR LF line ends", "%.6g %.6g\\r\\n", "OBJ PB", true},
        {"vertical tab and form feed", "%.6g\\v%.6g\\f\\n", "OBJ PB", true},
        {"a field starting with a backslash", "%.6g %.6g \\\\x41\\n", "OBJ PB BBO_UNDEFINED", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeBlackbox(dir, c.format);
        writeTextFile(dir.file("param.txt"), parameters(c.types));

        // A run without a feasible point ends with status 1.
        const int status = c.anyOk ? 0 : 1;
        const auto first = runProgram(qarnoExe(), {"param.txt"}, dir.path());
        ASSERT_EQ(status, first.exitStatus) << first.out << first.err;
        const std::string firstCache = readTextFile(dir.file("cache.txt"));
        EXPECT_EQ(c.anyOk, contains(firstCache, " EVAL_OK ")) << firstCache;

        const auto second = runProgram(qarnoExe(), {"param.txt"}, dir.path());
        EXPECT_EQ(status, second.exitStatus) << second.out << second.err;
        // Read back without a word about the file; a starting point that
        // failed in the first run is said to have failed there.
        const std::string earlierFailure =
            "Error: QARNO run failed: the evaluation of the starting point ( 0 0 ) failed in an "
            "earlier run, as the cache file ";
        EXPECT_EQ(!c.anyOk, contains(second.err, earlierFailure)) << second.err;
        for (const auto& line : linesOf(second.err))
        {
            EXPECT_TRUE(!contains(line, "cache file") || 0 == line.rfind(earlierFailure, 0))
                << second.err;
        }
        EXPECT_FALSE(contains(second.err, "Expecting")) << second.err;
        const auto secondLines = linesOf(readTextFile(dir.file("cache.txt")));
        const auto firstLines = linesOf(firstCache);
        ASSERT_GE(firstLines.size(), 3u) << firstCache;
        for (size_t i = 2; i < firstLines.size(); ++i)
        {
            EXPECT_NE(secondLines.end(),
                      std::find(secondLines.begin(), secondLines.end(), firstLines[i]))
                << firstLines[i];
        }
    }
}

TEST(MadsQarnoFiles, DamagedCacheFileCostsOnlyItsDamagedLines)
{
    // A hand-edited line and a file cut short: the run names them and goes
    // on with the other points, which it does not evaluate again.
    TempDir dir;
    writeBlackbox(dir, "%.6g %.6g\\n");
    writeTextFile(dir.file("param.txt"), parameters("OBJ PB"));
    writeTextFile(dir.file("cache.txt"), "CACHE_HITS 0\n"
                                         "BB_OUTPUT_TYPE OBJ PB\n"
                                         "( 0 0 ) EVAL_OK ( 2 -3 )\n"
                                         "( 1 0 ) EVAL_BOGUS ( 1 -2 )\n"
                                         "( 1 1 ) EVAL_OK ( 0 -2 )\n"
                                         "( 2 2 ) EVAL_OK ( 2");
    const auto run = runProgram(qarnoExe(), {"param.txt"}, dir.path());
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err;
    const std::string file = dir.file("./cache.txt");
    EXPECT_TRUE(contains(run.err, "Warning: cache file " + file +
                                      ", line 4 cannot be read and is skipped: expecting an "
                                      "evaluation status after the point, got \"EVAL_BOGUS\"\n"))
        << run.err;
    EXPECT_TRUE(contains(run.err, "Warning: cache file " + file +
                                      ", line 6 cannot be read and is skipped: Expecting \")\", "
                                      "got \"\"\n"))
        << run.err;
    const std::string cache = readTextFile(dir.file("cache.txt"));
    EXPECT_TRUE(contains(cache, "( 0 0 ) EVAL_OK ( 2 -3 )\n")) << cache;
    EXPECT_TRUE(contains(cache, "( 1 1 ) EVAL_OK ( 0 -2 )\n")) << cache;
    // The optimum was known from the file: the run started from it.
    EXPECT_TRUE(contains(run.out, "Best feasible solution:     (   1          1        )"))
        << run.out;
}

TEST(MadsQarnoFiles, CacheFileOfAnotherProblemIsRefusedBeforeAnyEvaluation)
{
    // Read as this problem's, its points would be wrong (outputs of other
    // types) or unusable (another dimension), and the run would replace the
    // file with its own points at its end; a file that is no cache file at
    // all would be destroyed. The run is refused, naming the file and the
    // difference, and the file stays as it was.
    const struct
    {
        const char* label;
        std::string types; // of the run
        std::string cache;
        std::string reason; // F stands for the cache file
    } cases[] = {
        {"output types OBJ for a run of OBJ PB", "OBJ PB",
         "CACHE_HITS 3\nBB_OUTPUT_TYPE OBJ\n( -2 0 ) EVAL_OK ( 1 )\n( 0 0 ) EVAL_OK ( 2 )\n",
         "The cache file F belongs to another problem: its BB_OUTPUT_TYPE is \"OBJ\", this "
         "run's is \"OBJ PB\""},
        {"output types OBJ PB for a run of OBJ EB", "OBJ EB",
         "CACHE_HITS 0\nBB_OUTPUT_TYPE OBJ PB\n( -2 0 ) EVAL_OK ( 1 5 )\n",
         "The cache file F belongs to another problem: its BB_OUTPUT_TYPE is \"OBJ PB\", this "
         "run's is \"OBJ EB\""},
        {"points of dimension 3", "OBJ PB",
         "CACHE_HITS 0\nBB_OUTPUT_TYPE OBJ PB\n( 0 0 0 ) EVAL_OK ( 2 -3 )\n"
         "( 1 1 1 ) EVAL_OK ( 0 -2 )\n",
         "The cache file F belongs to another problem: 2 of its 2 records have 3 coordinates, "
         "this problem has DIMENSION 2"},
        {"more points of dimension 1 than of dimension 2", "OBJ PB",
         "CACHE_HITS 0\nBB_OUTPUT_TYPE OBJ PB\n( 0 ) EVAL_OK ( 2 -3 )\n( 1 1 ) EVAL_OK ( 0 -2 )\n"
         "( 1 ) EVAL_OK ( 0 -2 )\n",
         "The cache file F belongs to another problem: 2 of its 3 records have 1 coordinate, "
         "this problem has DIMENSION 2"},
        {"a text", "OBJ PB", "DIMENSION 2\nX0 ( 0 0 )\n",
         "The file F is not a cache file: a cache file begins with the line \"CACHE_HITS\", this "
         "one with \"DIMENSION 2\""},
        {"records without the header", "OBJ PB", "( 1 1 ) EVAL_OK ( 0 -2 )\n",
         "The file F is not a cache file: a cache file begins with the line \"CACHE_HITS\", this "
         "one with \"( 1 1 ) EVAL_OK ( 0 -2 )\""},
        {"a program", "OBJ PB",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0\n\x03\0",
                     13),
         "The file F is not a cache file: a cache file begins with the line \"CACHE_HITS\", this "
         "one with \"\\x7fELF\\x02\\x01\\x01"},
        // Bytes that are no UTF-8 are quoted escaped.
        {"a text of another encoding", "OBJ PB", "CACHE\xff\xfe_HITS 0\nBB_OUTPUT_TYPE OBJ PB\n",
         "The file F is not a cache file: a cache file begins with the line \"CACHE_HITS\", this "
         "one with \"CACHE\\xff\\xfe_HITS 0\""},
        {"no record that can be read", "OBJ PB",
         "CACHE_HITS 0\nBB_OUTPUT_TYPE OBJ PB\ngarbage\n( 1 1 ) EVAL_OK ( 0\n",
         "None of the 2 records of the cache file F can be read (see the warnings above)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeLoggingBlackbox(dir, "%.6g %.6g\\n");
        writeTextFile(dir.file("param.txt"), parameters(c.types));
        writeTextFile(dir.file("cache.txt"), c.cache);
        const auto run = runProgram(qarnoExe(), {"param.txt"}, dir.path());
        EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
        std::string reason = c.reason;
        reason.replace(reason.find('F'), 1, dir.file("./cache.txt"));
        EXPECT_TRUE(contains(run.err, reason)) << run.err;
        EXPECT_EQ(0u, blackboxCalls(dir));
        EXPECT_EQ(c.cache, readTextFile(dir.file("cache.txt")));
        EXPECT_EQ("", readTextFile(dir.file("cache.txt.lock")));
    }
}

TEST(MadsQarnoFiles, RecordOfAnotherDimensionIsSkippedWhereverItStands)
{
    // A hand-edited line of another dimension costs that line, as any
    // damaged one: the first line of the file included.
    const std::string good1 = "( 0 0 ) EVAL_OK ( 2 -3 )\n";
    const std::string good2 = "( 1 1 ) EVAL_OK ( 0 -2 )\n";
    const std::string odd = "( 1 ) EVAL_OK ( 5 -2 )\n";
    const struct
    {
        const char* label;
        std::string records;
        size_t line;
    } cases[] = {
        {"first", odd + good1 + good2, 3},
        {"in the middle", good1 + odd + good2, 4},
        {"last", good1 + good2 + odd, 5},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeLoggingBlackbox(dir, "%.6g %.6g\\n");
        writeTextFile(dir.file("param.txt"), parameters("OBJ PB"));
        writeTextFile(dir.file("cache.txt"), "CACHE_HITS 0\nBB_OUTPUT_TYPE OBJ PB\n" + c.records);
        const auto run = runProgram(qarnoExe(), {"param.txt"}, dir.path());
        EXPECT_EQ(0, run.exitStatus) << run.out << run.err;
        EXPECT_TRUE(contains(run.err, "Warning: cache file " + dir.file("./cache.txt") + ", line " +
                                          std::to_string(c.line) +
                                          " cannot be read and is skipped: the point has 1 "
                                          "coordinate, this problem has 2\n"))
            << run.err;
        // The run went on from the best point of the file, which it did
        // not evaluate again.
        EXPECT_TRUE(contains(run.out, "Best feasible solution:     (   1          1        )"))
            << run.out;
        const std::string cache = readTextFile(dir.file("cache.txt"));
        EXPECT_TRUE(contains(cache, good1)) << cache;
        EXPECT_TRUE(contains(cache, good2)) << cache;
        EXPECT_EQ(12u, blackboxCalls(dir));
    }
}

TEST(MadsQarnoFiles, CachedPointOutsideTheProblemIsNeverTheSolution)
{
    // The cache file of a run on a wider problem holds a point far better
    // than any of this problem's, outside its bounds, off its fixed
    // variable or off its grid. It stays in the cache, but the run never
    // starts from it, never polls around it and never gives it as its
    // solution, on the screen or in the solution file.
    const struct
    {
        const char* label;
        std::string lines;
        std::string text;
        std::vector<double> point;
    } cases[] = {
        {"outside the bounds", "LOWER_BOUND * -2\nX0 ( 0 0 )\n", "( -4 -4 )", {-4, -4}},
        {"outside the bounds, without X0", "LOWER_BOUND * -2\n", "( -4 -4 )", {-4, -4}},
        {"off the fixed variable", "FIXED_VARIABLE ( - 0 )\nX0 ( 0 0 )\n", "( 2 2 )", {2, 2}},
        {"off the grid", "GRANULARITY * 0.5\nX0 ( 0 0 )\n", "( 0.3 0.3 )", {0.3, 0.3}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeLoggingBlackbox(dir, "%.6g %.6g\\n");
        writeTextFile(dir.file("param.txt"), "DIMENSION 2\n"
                                             "UPPER_BOUND * 5\n"
                                             "BB_EXE bb.sh\n"
                                             "BB_OUTPUT_TYPE OBJ PB\n"
                                             "ADD_SEED_TO_FILE_NAMES no\n"
                                             "DISPLAY_DEGREE 2\n"
                                             "MAX_BB_EVAL 20\n"
                                             "CACHE_FILE cache.txt\n"
                                             "SOLUTION_FILE solution.txt\n" +
                                                 c.lines);
        const std::string record = c.text + " EVAL_OK ( -100 -1 )\n";
        writeTextFile(dir.file("cache.txt"), "CACHE_HITS 0\nBB_OUTPUT_TYPE OBJ PB\n" + record +
                                                 "( 0 0 ) EVAL_OK ( 2 -3 )\n");
        const auto run = runProgram(qarnoExe(), {"param.txt"}, dir.path());
        EXPECT_EQ(0, run.exitStatus) << run.out << run.err;
        const std::vector<double> best = pointShown(run.out, "Best feasible solution:");
        ASSERT_EQ(2u, best.size()) << run.out;
        EXPECT_NE(c.point, best) << run.out;
        // The solution file follows the run's own best point.
        const std::vector<double> solution = numbersOf(readTextFile(dir.file("solution.txt")));
        ASSERT_GE(solution.size(), 2u);
        EXPECT_EQ(best, std::vector<double>(solution.begin(), solution.begin() + 2));
        EXPECT_GT(blackboxCalls(dir), 0u);
        EXPECT_TRUE(contains(readTextFile(dir.file("cache.txt")), record));
    }
}

TEST(MadsQarnoFiles, RunOnACacheFileInUseIsRefused)
{
    TempDir dir;
    writeBlackbox(dir, "%.6g %.6g\\n");
    writeTextFile(dir.file("param.txt"), parameters("OBJ PB"));
    const std::string cacheFile = dir.file("cache.txt");

    {
        // Another run holds the file.
        QARNO_4_0_0::FileLock otherRun;
        ASSERT_EQ(QARNO_4_0_0::FileLock::Result::ACQUIRED, otherRun.acquire(cacheFile));
        const auto refused = runProgram(qarnoExe(), {"param.txt"}, dir.path());
        EXPECT_NE(0, refused.exitStatus) << refused.out << refused.err;
        EXPECT_TRUE(contains(refused.err, "/cache.txt is in use by another run")) << refused.err;
        EXPECT_EQ("", readTextFile(cacheFile));
    }

    // Alone on the file, the run takes it and gives it up at its end.
    const auto alone = runProgram(qarnoExe(), {"param.txt"}, dir.path());
    EXPECT_EQ(0, alone.exitStatus) << alone.out << alone.err;
    EXPECT_TRUE(contains(readTextFile(cacheFile), " EVAL_OK "));
    EXPECT_EQ("", readTextFile(cacheFile + ".lock"));
    QARNO_4_0_0::FileLock next;
    EXPECT_EQ(QARNO_4_0_0::FileLock::Result::ACQUIRED, next.acquire(cacheFile));
}

/// Far beyond what any case needs: only a hang reaches it.
constexpr double HANG_GUARD_SECONDS = 120;

/// A blackbox `name` in `dir` that prints f = x^2 + y^2 for each point (x,
/// y) and adds a line to `name`.calls for each. With `holdAtFirstCall`, its
/// first call makes the file "holding" and waits until a file "go" exists
/// (two minutes at most, a guard against a test that died).
void writeRunBlackbox(const TempDir& dir, const std::string& name, bool holdAtFirstCall)
{
    const std::string path = dir.file(name);
    writeTextFile(path,
                  "#!/bin/sh\n" +
                      std::string(holdAtFirstCall ? "if [ ! -e holding ]; then\n"
                                                    "  touch holding\n"
                                                    "  i=0\n"
                                                    "  while [ ! -e go ] && [ $i -lt 2400 ]; do\n"
                                                    "    sleep 0.05; i=$((i + 1))\n"
                                                    "  done\n"
                                                    "fi\n"
                                                  : "") +
                      "exec awk '{ print \"x\" >> \"" + name +
                      ".calls\"; printf \"%.17g\\n\", $1 * $1 + $2 * $2 }' \"$1\"\n");
    ::chmod(path.c_str(), 0700);
}

/// The two runs of a pair in `dir`: first.txt with first.sh, which waits
/// at its first call until the file "go" appears, and second.txt with
/// second.sh; each parameter file names its blackbox, then its own lines.
void writeRunPair(const TempDir& dir, const std::string& firstLines, const std::string& secondLines)
{
    writeRunBlackbox(dir, "first.sh", true);
    writeRunBlackbox(dir, "second.sh", false);
    writeTextFile(dir.file("first.txt"), parameters("OBJ", "BB_EXE first.sh\n" + firstLines));
    writeTextFile(dir.file("second.txt"), parameters("OBJ", "BB_EXE second.sh\n" + secondLines));
}

/// One line per evaluation, each a point and its value, none garbled.
void expectWholeHistory(const std::string& history, size_t evaluations)
{
    const auto lines = linesOf(readTextFile(history));
    EXPECT_EQ(evaluations, lines.size());
    for (const auto& line : lines)
    {
        const std::vector<double> numbers = numbersOf(line);
        ASSERT_EQ(3u, numbers.size()) << line;
        EXPECT_EQ(numbers[0] * numbers[0] + numbers[1] * numbers[1], numbers[2]) << line;
    }
}

TEST(MadsQarnoFiles, SecondRunOnAFileHeldByARunningOneIsRefused)
{
    // Two runs in one folder, each with its own cache file, sharing the
    // file of the case. The second starts once the first has shown that it
    // holds its files (its blackbox runs), and ends before the first goes on.
    const struct
    {
        const char* shared;
        const char* keyword;
        const char* file;
    } cases[] = {
        {"HISTORY_FILE h.txt\n", "HISTORY_FILE", "h.txt"},
        {"STATS_FILE s.txt BBE SOL OBJ\n", "STATS_FILE", "s.txt"},
        {"SOLUTION_FILE sol.txt\n", "SOLUTION_FILE", "sol.txt"},
        {"MAIN_STATS_FILE m.txt\n", "MAIN_STATS_FILE", "m.txt"},
        {"HOT_RESTART_WRITE_FILES yes\nHOT_RESTART_FILE hr.txt\n", "HOT_RESTART_FILE", "hr.txt"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.keyword);
        TempDir dir;
        // Each run writes a history file, the first one h.txt.
        const bool historyShared = std::string("HISTORY_FILE") == c.keyword;
        writeRunPair(dir,
                     std::string("CACHE_FILE first.cache\nMAX_BB_EVAL 20\n") + c.shared +
                         (historyShared ? "" : "HISTORY_FILE h.txt\n"),
                     std::string("CACHE_FILE second.cache\nMAX_BB_EVAL 20\n") + c.shared +
                         (historyShared ? "" : "HISTORY_FILE other.txt\n"));

        QarnoTest::RunningProgram first(qarnoExe(), {"first.txt"}, dir.path());
        ASSERT_TRUE(QarnoTest::waitForFile(dir.file("holding"), HANG_GUARD_SECONDS));
        const auto second = runProgram(qarnoExe(), {"second.txt"}, dir.path());
        writeTextFile(dir.file("go"), "");
        const auto firstResult = first.finish(HANG_GUARD_SECONDS);

        EXPECT_EQ(1, second.exitStatus) << second.out << second.err;
        const std::string named = inRunFolder(std::string("D/") + c.file, dir);
        EXPECT_TRUE(contains(second.err, named + " (" + c.keyword +
                                             ") is in use by another run (lock file " + named +
                                             ".lock)"))
            << second.err;
        EXPECT_EQ("", readTextFile(dir.file("second.sh.calls")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("other.txt")));

        ASSERT_FALSE(firstResult.timedOut);
        EXPECT_EQ(0, firstResult.exitStatus) << firstResult.out << firstResult.err;
        const size_t evaluations = linesOf(readTextFile(dir.file("first.sh.calls"))).size();
        EXPECT_EQ(20u, evaluations);
        expectWholeHistory(dir.file("h.txt"), evaluations);
        EXPECT_NE("", readTextFile(dir.file(c.file)));
        EXPECT_EQ(std::vector<std::string>(), QarnoTest::lockFilesIn(dir.path()));
    }
}

TEST(MadsQarnoFiles, RunGivesItsFilesUpOnEveryWayOut)
{
    // After each way out of a run, another run takes all its files.
    const std::string files = "HISTORY_FILE h.txt\nSTATS_FILE s.txt BBE OBJ\n"
                              "SOLUTION_FILE sol.txt\nMAIN_STATS_FILE m.txt\n"
                              "HOT_RESTART_WRITE_FILES yes\nHOT_RESTART_FILE hr.txt\n";
    const struct
    {
        const char* label;
        const char* outputs;
        std::string more;
        int signal; // sent once the blackbox runs; 0 for none
        int status; // of the first run
    } cases[] = {
        {"normal end", "OBJ", "", 0, 0},
        {"no feasible point", "OBJ PB", "BB_EXE violated.sh\n", 0, 1},
        {"Ctrl-C", "OBJ", "BB_EXE first.sh\n", SIGINT, 128 + SIGINT},
        {"SIGTERM", "OBJ", "BB_EXE first.sh\n", SIGTERM, 128 + SIGTERM},
        {"refused for its cache file", "OBJ", "CACHE_FILE held.cache\n", 0, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeRunBlackbox(dir, "first.sh", true);
        writeRunBlackbox(dir, "bb.sh", false);
        writeRunBlackbox(dir, "again.sh", false);
        writeTextFile(dir.file("violated.sh"), "#!/bin/sh\necho 1 1\n");
        ::chmod(dir.file("violated.sh").c_str(), 0700);
        writeTextFile(dir.file("param.txt"), parameters(c.outputs, files + c.more));

        QARNO_4_0_0::FileLock otherRun;
        if (contains(c.more, "held.cache"))
        {
            ASSERT_EQ(QARNO_4_0_0::FileLock::Result::ACQUIRED,
                      otherRun.acquire(dir.file("held.cache")));
        }
        QarnoTest::RunningProgram run(qarnoExe(), {"param.txt"}, dir.path());
        if (0 != c.signal)
        {
            ASSERT_TRUE(QarnoTest::waitForFile(dir.file("holding"), HANG_GUARD_SECONDS));
            ASSERT_EQ(0, ::kill(static_cast<pid_t>(-run.pid()), c.signal));
            writeTextFile(dir.file("go"), "");
        }
        const auto result = run.finish(HANG_GUARD_SECONDS);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(c.status, QarnoTest::shellStatus(result)) << result.out << result.err;
        otherRun.release();
        EXPECT_EQ(std::vector<std::string>(), QarnoTest::lockFilesIn(dir.path()));

        writeTextFile(dir.file("param.txt"),
                      parameters("OBJ", files + "BB_EXE again.sh\nCACHE_FILE again.cache\n"));
        const auto again = runProgram(qarnoExe(), {"param.txt"}, dir.path());
        EXPECT_EQ(0, again.exitStatus) << again.out << again.err;
        expectWholeHistory(dir.file("h.txt"),
                           linesOf(readTextFile(dir.file("again.sh.calls"))).size());
    }
}

TEST(MadsQarnoFiles, FileThatCannotBeWrittenFailsTheRun)
{
    // The run goes on to its result, names the file where the write
    // failed, and ends with a failure status.
    const struct
    {
        const char* label;
        std::string lines;
        std::string file;  // as named in the messages
        std::string where; // the warning where the write failed
    } cases[] = {
        {"history on a full disk", "HISTORY_FILE /dev/full\n", "/dev/full",
         "Warning: could not write history file /dev/full: the history is incomplete"},
        {"solution on a full disk", "SOLUTION_FILE /dev/full\n", "/dev/full",
         "Warning: could not write solution file /dev/full"},
        {"statistics on a full disk", "STATS_FILE /dev/full BBE OBJ\n", "/dev/full",
         "Warning: could not write stats file /dev/full: the statistics are incomplete"},
        {"main statistics on a full disk", "MAIN_STATS_FILE /dev/full\n", "/dev/full",
         "Warning: could not write main stats file /dev/full"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeBlackbox(dir, "%.6g %.6g\\n");
        writeTextFile(dir.file("param.txt"), parameters("OBJ PB", c.lines));
        const auto run = runProgram(qarnoExe(), {"param.txt"}, dir.path());
        EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
        EXPECT_TRUE(contains(run.out, "Best feasible solution:     ( ")) << run.out;
        const auto errLines = linesOf(run.err);
        EXPECT_EQ(1, std::count(errLines.begin(), errLines.end(), c.where)) << run.err;
        ASSERT_FALSE(errLines.empty());
        EXPECT_EQ("Error: the run could not write " + c.file, errLines.back()) << run.err;
    }
}

TEST(MadsQarnoFiles, OutputFileThatIsAnotherFileOfTheRunIsRefused)
{
    // Each output file is truncated or replaced: one that is another file
    // of the run (another output file, the parameter file, the blackbox
    // program), by its name, through a link or once the seed is added to
    // its name, would destroy that file. The run is refused before it
    // evaluates anything, naming both, and every file stays as it was.
    const std::string cacheText = "CACHE_HITS 0\nBB_OUTPUT_TYPE OBJ PB\n( 0 0 ) EVAL_OK ( 2 -3 )\n";
    const struct
    {
        const char* label;
        std::string lines;
        std::string reason; // D stands for the folder of the run
    } cases[] = {
        {"history on the cache file", "HISTORY_FILE cache.txt\n",
         "CACHE_FILE D/cache.txt and HISTORY_FILE D/cache.txt are the same file"},
        {"history on the parameter file", "HISTORY_FILE param.txt\n",
         "HISTORY_FILE D/param.txt is the parameter file param.txt"},
        {"history on the blackbox", "HISTORY_FILE bb.sh\n",
         "HISTORY_FILE D/bb.sh is the blackbox program BB_EXE D/bb.sh"},
        {"cache on the parameter file", "CACHE_FILE param.txt\n",
         "CACHE_FILE D/param.txt is the parameter file param.txt"},
        {"cache on the blackbox", "CACHE_FILE bb.sh\n",
         "CACHE_FILE D/bb.sh is the blackbox program BB_EXE D/bb.sh"},
        {"history on the script of a blackbox command",
         "BB_EXE \"$sh bb.sh\"\nHISTORY_FILE bb.sh\n",
         "HISTORY_FILE D/bb.sh is bb.sh, a file of the blackbox command BB_EXE \"sh bb.sh\""},
        {"solution on a quoted script of a blackbox command",
         "BB_EXE \"$sh 'D/bb.sh'\"\nSOLUTION_FILE bb.sh\n",
         "SOLUTION_FILE D/bb.sh is D/bb.sh, a file of the blackbox command BB_EXE \"sh "
         "'D/bb.sh'\""},
        {"solution through a link to the history", "HISTORY_FILE h.txt\nSOLUTION_FILE link.txt\n",
         "HISTORY_FILE D/h.txt and SOLUTION_FILE D/link.txt are the same file"},
        {"statistics on a hard link of the cache file", "STATS_FILE hard.txt BBE OBJ\n",
         "CACHE_FILE D/cache.txt and STATS_FILE D/hard.txt are the same file"},
        {"hot restart on the cache file",
         "HOT_RESTART_WRITE_FILES yes\nHOT_RESTART_FILE cache.txt\n",
         "CACHE_FILE D/cache.txt and HOT_RESTART_FILE D/cache.txt are the same file"},
        {"history named with the seed",
         "ADD_SEED_TO_FILE_NAMES yes\nSEED 3\nHISTORY_FILE h.txt\nCACHE_FILE h.3.txt\n",
         "CACHE_FILE D/h.3.txt and HISTORY_FILE D/h.3.txt are the same file"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string bb = writeLoggingBlackbox(dir, "%.6g %.6g\\n");
        const std::string param = inRunFolder(parameters("OBJ PB", c.lines), dir);
        writeTextFile(dir.file("param.txt"), param);
        writeTextFile(dir.file("cache.txt"), cacheText);
        ASSERT_EQ(0, ::symlink("h.txt", dir.file("link.txt").c_str()));
        ASSERT_EQ(0, ::link(dir.file("cache.txt").c_str(), dir.file("hard.txt").c_str()));
        const std::string bbText = readTextFile(bb);

        const auto run = runProgram(qarnoExe(), {"param.txt"}, dir.path());
        EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
        EXPECT_TRUE(contains(run.err, "Parameters check: " + inRunFolder(c.reason, dir)))
            << run.err;
        EXPECT_EQ(0u, blackboxCalls(dir));
        EXPECT_EQ(param, readTextFile(dir.file("param.txt")));
        EXPECT_EQ(bbText, readTextFile(bb));
        EXPECT_EQ(cacheText, readTextFile(dir.file("cache.txt")));
        EXPECT_EQ("", readTextFile(dir.file("h.txt")));
    }
}

/// Makes a Unix socket named `path` (its process keeps no end of it);
/// whether it could.
bool makeSocket(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
    {
        return false;
    }
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const bool fits = path.size() < sizeof(address.sun_path);
    if (fits)
    {
        path.copy(address.sun_path, path.size());
    }
    const bool made = fits && 0 == ::bind(fd, reinterpret_cast<const struct sockaddr*>(&address),
                                          sizeof(address));
    ::close(fd);
    return made;
}

/// Gives the folder `dir` and what it holds to nobody; whether it could.
bool giveToNobody(const TempDir& dir)
{
    bool given = (0 == ::lchown(dir.path().c_str(), 65534, 65534));
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    {
        given = given && 0 == ::lchown(entry.path().c_str(), 65534, 65534);
    }
    return given;
}

TEST(MadsQarnoFiles, OutputFileThatCannotBeWrittenIsRefusedBeforeAnyEvaluation)
{
    // Found at the end, the file would cost the whole budget: the run is
    // refused before its first evaluation, naming the file or the folder,
    // and the file stays as it was.
    const std::string cacheText = "CACHE_HITS 0\nBB_OUTPUT_TYPE OBJ PB\n( 0 0 ) EVAL_OK ( 2 -3 )\n";
    const std::string longName = std::string(300, 'x') + ".txt";
    const std::string tooLong = "a name in it has 304 bytes, more than the 255 that a file name "
                                "may have";
    const struct
    {
        const char* label;
        std::string lines;
        std::string file;   // D stands for the folder of the run
        std::string reason; // idem
        mode_t cacheMode;   // of cache.txt
        bool rootWrites;    // root may write it all the same: shown as another user
    } cases[] = {
        {"cache file that is a folder", "CACHE_FILE folder\n", "CACHE_FILE D/folder",
         "it is a folder", 0600, false},
        {"history file that is a folder", "HISTORY_FILE folder\n", "HISTORY_FILE D/folder",
         "it is a folder", 0600, false},
        {"cache file on a pipe", "CACHE_FILE pipe\n", "CACHE_FILE D/pipe", "it is no regular file",
         0, false},
        {"cache file under a regular file", "CACHE_FILE param.txt/cache.txt\n",
         "CACHE_FILE D/param.txt/cache.txt", "D/param.txt is no folder", 0600, false},
        {"history in a missing folder", "HISTORY_FILE /no/such/folder/history.txt\n",
         "HISTORY_FILE /no/such/folder/history.txt", "the folder /no/such/folder does not exist",
         0600, false},
        {"statistics in a missing folder", "STATS_FILE missing/stats.txt BBE OBJ\n",
         "STATS_FILE D/missing/stats.txt", "the folder D/missing does not exist", 0600, false},
        {"hot restart in a missing folder",
         "HOT_RESTART_WRITE_FILES yes\nHOT_RESTART_FILE /no/such/folder/hot.txt\n",
         "HOT_RESTART_FILE /no/such/folder/hot.txt", "the folder /no/such/folder does not exist",
         0600, false},
        {"cache file of mode 444", "", "CACHE_FILE D/cache.txt", "it may not be written", 0444,
         true},
        {"cache file of mode 000", "", "CACHE_FILE D/cache.txt", "it may not be written", 0000,
         true},
        {"solution file of mode 444", "SOLUTION_FILE cache.txt\nCACHE_FILE other.txt\n",
         "SOLUTION_FILE D/cache.txt", "it may not be written", 0444, true},
        {"cache file in a folder that may not be written", "CACHE_FILE locked/cache.txt\n",
         "CACHE_FILE D/locked/cache.txt", "the folder D/locked may not be written", 0600, true},
        // The root folder is a folder like another: judged as "/".
        {"history file in the root folder", "HISTORY_FILE /qarno-test-history.txt\n",
         "HISTORY_FILE /qarno-test-history.txt", "the folder / may not be written", 0600, true},
        {"history file that is a socket", "HISTORY_FILE socket\n", "HISTORY_FILE D/socket",
         "it is a socket, which cannot be opened as a file", 0600, false},
        {"history name longer than 255 bytes", "HISTORY_FILE " + longName + "\n",
         "HISTORY_FILE D/" + longName, tooLong, 0600, false},
        {"statistics name longer than 255 bytes", "STATS_FILE " + longName + " BBE OBJ\n",
         "STATS_FILE D/" + longName, tooLong, 0600, false},
        {"solution name longer than 255 bytes", "SOLUTION_FILE " + longName + "\n",
         "SOLUTION_FILE D/" + longName, tooLong, 0600, false},
        {"cache name longer than 255 bytes", "CACHE_FILE " + longName + "\n",
         "CACHE_FILE D/" + longName, tooLong, 0600, false},
        {"history through a loop of links", "HISTORY_FILE loop1\n", "HISTORY_FILE D/loop1",
         "its symbolic links lead round in a loop", 0600, false},
        {"cache file through a loop of links", "CACHE_FILE loop1\n", "CACHE_FILE D/loop1",
         "its symbolic links lead round in a loop", 0600, false},
        // Root may open it to write, and every write fails.
        {"history through a link to /proc/version", "HISTORY_FILE version\n",
         "HISTORY_FILE D/version", "it is a file of /proc, which keeps nothing written to it", 0600,
         false},
        {"statistics through a link to /proc/version", "STATS_FILE version BBE OBJ\n",
         "STATS_FILE D/version", "it is a file of /proc, which keeps nothing written to it", 0600,
         false},
    };
    // Root writes any file and any folder: as root, the cases of a mode run
    // the program as the user nobody, to whom the folder of the run is
    // given. They are left out only where nobody cannot start the program
    // (a build in a folder closed to other users).
    const bool root = (0 == ::geteuid());
    const bool asNobodyToo = nobodyRuns();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const bool asOther = root && c.rootWrites;
        if (asOther && !asNobodyToo)
        {
            continue;
        }
        TempDir dir;
        writeLoggingBlackbox(dir, "%.6g %.6g\\n");
        writeTextFile(dir.file("param.txt"), parameters("OBJ PB", c.lines));
        ASSERT_EQ(0, ::mkdir(dir.file("folder").c_str(), 0700));
        ASSERT_EQ(0, ::mkdir(dir.file("locked").c_str(), 0500));
        ASSERT_EQ(0, ::mkfifo(dir.file("pipe").c_str(), 0600));
        ASSERT_TRUE(makeSocket(dir.file("socket")));
        ASSERT_EQ(0, ::symlink("loop2", dir.file("loop1").c_str()));
        ASSERT_EQ(0, ::symlink("loop1", dir.file("loop2").c_str()));
        ASSERT_EQ(0, ::symlink("/proc/version", dir.file("version").c_str()));
        writeTextFile(dir.file("cache.txt"), cacheText);
        ASSERT_EQ(0, ::chmod(dir.file("cache.txt").c_str(), c.cacheMode));
        if (asOther)
        {
            ASSERT_TRUE(giveToNobody(dir));
        }

        const auto run = asOther ? runProgram(SETPRIV, asNobody({"param.txt"}), dir.path())
                                 : runProgram(qarnoExe(), {"param.txt"}, dir.path());
        ::chmod(dir.file("cache.txt").c_str(), 0600);
        ::chmod(dir.file("locked").c_str(), 0700);
        EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
        EXPECT_TRUE(contains(run.err, "The run cannot write " + inRunFolder(c.file, dir) + ": " +
                                          inRunFolder(c.reason, dir) + "\n"))
            << run.err;
        EXPECT_EQ(0u, blackboxCalls(dir));
        EXPECT_EQ(cacheText, readTextFile(dir.file("cache.txt")));
        struct stat st;
        ASSERT_EQ(0, ::lstat(dir.file("pipe").c_str(), &st));
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        ASSERT_EQ(0, ::lstat(dir.file("folder").c_str(), &st));
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        ASSERT_EQ(0, ::lstat(dir.file("socket").c_str(), &st));
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        ASSERT_EQ(0, ::lstat(dir.file("loop1").c_str(), &st));
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_FALSE(QarnoTest::pathExists(dir.file(longName.substr(0, 200))));
    }
}

TEST(MadsQarnoFiles, ANewFileWhereNoFileCanBeMadeIsRefusedBeforeAnyEvaluation)
{
    // A folder of /proc or /sys takes no new file, though root may write it
    // by its permissions: every output file there is refused before the
    // first evaluation, as the cache file is, and not after the budget is
    // paid. The names do not exist: no file of the kernel is written.
    const std::string name = "qarno-test-output.txt";
    const struct
    {
        std::string keyword;
        std::string folder;
        std::string more; // further lines
    } cases[] = {
        {"HISTORY_FILE", "/sys", ""},
        {"SOLUTION_FILE", "/sys/kernel", ""},
        {"STATS_FILE", "/proc", ""},
        {"SOLUTION_FILE", "/proc", ""},
        {"MAIN_STATS_FILE", "/sys", ""},
        {"CACHE_FILE", "/sys", ""},
        {"HOT_RESTART_FILE", "/proc", "HOT_RESTART_WRITE_FILES yes\n"},
    };
    for (const auto& c : cases)
    {
        const std::string path = c.folder + "/" + name;
        SCOPED_TRACE(c.keyword + " " + path);
        if (!std::filesystem::is_directory(c.folder))
        {
            continue; // a system without that folder mounted
        }
        ASSERT_FALSE(QarnoTest::pathExists(path));
        TempDir dir;
        writeLoggingBlackbox(dir, "%.6g %.6g\n");
        const std::string value = ("STATS_FILE" == c.keyword) ? path + " BBE OBJ" : path;
        writeTextFile(dir.file("param.txt"),
                      parameters("OBJ PB", c.keyword + " " + value + "\n" + c.more));
        const auto run = runProgram(qarnoExe(), {"param.txt"}, dir.path());
        EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
        // Root may write the folder by its permissions; another user may not.
        const std::string reason = (0 == ::access(c.folder.c_str(), W_OK))
                                       ? "no file can be made in the folder " + c.folder
                                       : "the folder " + c.folder + " may not be written";
        EXPECT_TRUE(contains(run.err, "The run cannot write " + c.keyword + " " + path + ": " +
                                          reason + "\n"))
            << run.err;
        EXPECT_EQ(0u, blackboxCalls(dir));
        // Nothing is left there: neither the file, its lock file, nor a
        // file that the check made beside it.
        for (const auto& entry : std::filesystem::directory_iterator(c.folder))
        {
            EXPECT_NE(0u, entry.path().filename().string().rfind(name, 0)) << entry.path();
        }
    }
}

TEST(MadsQarnoFiles, AnotherUsersFileInAStickyFolderIsRefusedBeforeAnyEvaluation)
{
    // In a sticky folder such as /tmp, only the owner of a file (or of the
    // folder) may unlink it, and so replace it by a rename, whoever may
    // write it: the cache and hot-restart files of another user (mode 666)
    // could be read but never written. The run is refused before its first
    // evaluation, and the file stays as it was. Run as the user nobody
    // where this test runs as root; the file is root's.
    if (!nobodyRuns())
    {
        GTEST_SKIP() << "needs root, and the user nobody able to run qarno";
    }
    const std::string text = "CACHE_HITS 0\nBB_OUTPUT_TYPE OBJ PB\n";
    const struct
    {
        const char* label;
        std::string lines;
        std::string file; // D stands for the folder of the run
    } cases[] = {
        {"cache file", "CACHE_FILE sticky/theirs.txt\n", "CACHE_FILE D/sticky/theirs.txt"},
        {"hot-restart file",
         "CACHE_FILE sticky/mine.txt\nHOT_RESTART_WRITE_FILES yes\n"
         "HOT_RESTART_FILE sticky/theirs.txt\n",
         "HOT_RESTART_FILE D/sticky/theirs.txt"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeLoggingBlackbox(dir, "%.6g %.6g\\n");
        writeTextFile(dir.file("param.txt"), parameters("OBJ PB", c.lines));
        ASSERT_TRUE(giveToNobody(dir));
        // Root's folder, open to all, sticky, with root's file open to all.
        ASSERT_EQ(0, ::mkdir(dir.file("sticky").c_str(), 0755));
        ASSERT_EQ(0, ::chmod(dir.file("sticky").c_str(), 01777));
        writeTextFile(dir.file("sticky/theirs.txt"), text);
        ASSERT_EQ(0, ::chmod(dir.file("sticky/theirs.txt").c_str(), 0666));

        const auto run = runProgram(SETPRIV, asNobody({"param.txt"}), dir.path());
        EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
        EXPECT_TRUE(contains(run.err, "The run cannot write " + inRunFolder(c.file, dir) +
                                          ": it is another user's file in the sticky folder " +
                                          inRunFolder("D/sticky", dir) +
                                          ", where only its owner may replace it\n"))
            << run.err;
        EXPECT_EQ(0u, blackboxCalls(dir));
        EXPECT_EQ(text, readTextFile(dir.file("sticky/theirs.txt")));
        EXPECT_EQ(std::vector<std::string>(), QarnoTest::lockFilesIn(dir.path()));
        EXPECT_FALSE(QarnoTest::pathExists(dir.file("sticky/theirs.txt.lock")));
    }
}

/// The parts of a pair of runs on shared files: the first holds its files
/// and waits in its first evaluation until the second has ended.
struct RunPair
{
    QarnoTest::ProcessResult second;
    QarnoTest::ProcessResult first;
    size_t firstEvaluations = 0;
};

/// Runs first.txt with the blackbox first.sh, which waits, then, once it
/// holds its files, `whileHeld` and second.txt with second.sh; `program`
/// and `args` run qarno (with the parameter file last).
RunPair runPair(
    const TempDir& dir, const std::function<void()>& whileHeld,
    const std::string& program = qarnoExe(),
    const std::function<std::vector<std::string>(const std::string&)>& args =
        [](const std::string& paramFile) { return std::vector<std::string>{paramFile}; })
{
    RunPair pair;
    QarnoTest::RunningProgram first(program, args("first.txt"), dir.path());
    if (!QarnoTest::waitForFile(dir.file("holding"), HANG_GUARD_SECONDS))
    {
        ADD_FAILURE() << "the first run never evaluated";
        return pair;
    }
    whileHeld();
    pair.second = runProgram(program, args("second.txt"), dir.path());
    writeTextFile(dir.file("go"), "");
    pair.first = first.finish(HANG_GUARD_SECONDS);
    EXPECT_FALSE(pair.first.timedOut);
    pair.firstEvaluations = linesOf(readTextFile(dir.file("first.sh.calls"))).size();
    return pair;
}

TEST(MadsQarnoFiles, SecondRunOnAnotherNameOfAHeldFileIsRefused)
{
    // A file is held as what it is: a hard link is another name of the one
    // file, whether it was made before the first run or to the file that
    // run made, and a run on it would write into the first run's file.
    const struct
    {
        const char* label;
        std::string first;  // the files of the first run
        std::string second; // of the second
        std::string target; // the file that the link names
        const char* text;   // its text before the first run; none: made by that run
        bool linkedBefore;  // the link is made before the first run, else while it runs
        std::string refusal;
    } cases[] = {
        {"history file linked before", "HISTORY_FILE h.txt\nCACHE_FILE first.cache\n",
         "HISTORY_FILE g.txt\nCACHE_FILE second.cache\n", "h.txt", "", true,
         "The history file D/g.txt (HISTORY_FILE) is in use by another run"},
        {"history file made by the first run, linked while it runs",
         "HISTORY_FILE h.txt\nCACHE_FILE first.cache\n",
         "HISTORY_FILE g.txt\nCACHE_FILE second.cache\n", "h.txt", nullptr, false,
         "The history file D/g.txt (HISTORY_FILE) is in use by another run"},
        {"cache file linked before", "HISTORY_FILE h.txt\nCACHE_FILE c.txt\n",
         "HISTORY_FILE other.txt\nCACHE_FILE g.txt\n", "c.txt",
         "CACHE_HITS 0\nBB_OUTPUT_TYPE OBJ\n", true,
         "The cache file D/g.txt is in use by another run"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeRunPair(dir, "MAX_BB_EVAL 20\n" + c.first, "MAX_BB_EVAL 20\n" + c.second);
        if (nullptr != c.text)
        {
            writeTextFile(dir.file(c.target), c.text);
        }
        const auto makeLink = [&]
        { ASSERT_EQ(0, ::link(dir.file(c.target).c_str(), dir.file("g.txt").c_str())); };
        if (c.linkedBefore)
        {
            makeLink();
        }
        const RunPair pair = runPair(dir, c.linkedBefore ? std::function<void()>([] {}) : makeLink);

        EXPECT_EQ(1, pair.second.exitStatus) << pair.second.out << pair.second.err;
        EXPECT_TRUE(contains(pair.second.err, inRunFolder(c.refusal, dir))) << pair.second.err;
        EXPECT_EQ("", readTextFile(dir.file("second.sh.calls")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("other.txt")));
        EXPECT_EQ(0, pair.first.exitStatus) << pair.first.out << pair.first.err;
        EXPECT_EQ(20u, pair.firstEvaluations);
        expectWholeHistory(dir.file("h.txt"), pair.firstEvaluations);
        EXPECT_EQ(std::vector<std::string>(), QarnoTest::lockFilesIn(dir.path()));
    }
}

TEST(MadsQarnoFiles, FileBesideWhichNoLockFileCanBeMadeIsHeldAllTheSame)
{
    // Where no lock file can be made beside a file (in a folder the user
    // may not write, under a name too long for the ".lock" it needs), the
    // run holds the file itself: a run alone writes it as it should, and a
    // second run on it is refused. (A link or a folder under the lock
    // file's name is in the way: MadsQarnoFiles.ALockFileThatCannotBeTaken...)
    enum class Place
    {
        FOLDER_CLOSED_TO_THE_USER,
        NAME_TOO_LONG_FOR_A_LOCK_FILE
    };
    const struct
    {
        const char* label;
        Place place;
        bool historyExists;
    } cases[] = {
        {"folder the user may not write", Place::FOLDER_CLOSED_TO_THE_USER, true},
        {"name too long for a lock file", Place::NAME_TOO_LONG_FOR_A_LOCK_FILE, true},
        {"name too long for a lock file, history made by the run",
         Place::NAME_TOO_LONG_FOR_A_LOCK_FILE, false},
    };
    const bool asNobodyToo = nobodyRuns();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const bool asNobodyCase = (Place::FOLDER_CLOSED_TO_THE_USER == c.place);
        if (asNobodyCase && !asNobodyToo)
        {
            continue;
        }
        TempDir dir;
        // The folder closed to the user is root's, as its history file; the
        // rest of the run's folder is the user's. A name of 252 bytes leaves
        // no room for the ".lock" of its lock file.
        const std::string history = asNobodyCase ? "out/h.txt" : std::string(248, 'h') + ".txt";
        writeRunPair(dir, "CACHE_FILE first.cache\nMAX_BB_EVAL 20\nHISTORY_FILE " + history + "\n",
                     "CACHE_FILE second.cache\nMAX_BB_EVAL 20\nHISTORY_FILE " + history + "\n");
        if (asNobodyCase)
        {
            ASSERT_TRUE(giveToNobody(dir));
            ASSERT_EQ(0, ::mkdir(dir.file("out").c_str(), 0755));
        }
        if (c.historyExists)
        {
            writeTextFile(dir.file(history), "");
            ASSERT_EQ(0, ::chmod(dir.file(history).c_str(), 0666));
        }

        const RunPair pair =
            asNobodyCase ? runPair(
                               dir, [] {}, SETPRIV,
                               [](const std::string& paramFile) { return asNobody({paramFile}); })
                         : runPair(dir, [] {});

        EXPECT_EQ(1, pair.second.exitStatus) << pair.second.out << pair.second.err;
        EXPECT_TRUE(contains(pair.second.err,
                             "The history file " + inRunFolder("D/" + history, dir) +
                                 " (HISTORY_FILE) is in use by another run (lock on the file "
                                 "itself)"))
            << pair.second.err;
        EXPECT_EQ("", readTextFile(dir.file("second.sh.calls")));
        EXPECT_EQ(0, pair.first.exitStatus) << pair.first.out << pair.first.err;
        EXPECT_EQ(20u, pair.firstEvaluations);
        expectWholeHistory(dir.file(history), pair.firstEvaluations);
        EXPECT_FALSE(QarnoTest::pathExists(dir.file("out/h.txt.lock")));
    }
}

/// The names in the folder `dir`.
std::set<std::string> namesIn(const TempDir& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(MadsQarnoFiles, ALockFileThatCannotBeTakenRefusesTheRunWhichMakesNoFile)
{
    // A run as root killed by SIGKILL leaves its lock files behind, and the
    // job started again under another user (a container with --user, a
    // requeue on another account) cannot open one of mode 0600; nor is a
    // folder or a symbolic link under the name of a lock file one. The run
    // is refused before any evaluation, naming the lock file and what to do
    // about it, and leaves no file it made (an empty hot-restart file would
    // refuse every later run). Once the lock file is gone, the next run
    // runs. A lock file of root's that the user may read (mode 0644, as a
    // run as root makes it) is taken over as any that a run left behind.
    enum class Obstacle
    {
        ROOTS_0600,
        ROOTS_0644,
        FOLDER,
        LINK
    };
    const struct
    {
        const char* label;
        const char* file;
        const char* keyword;
        const char* what; // as the refusal names the file; empty: no refusal
        Obstacle obstacle;
    } cases[] = {
        {"root's lock file of the cache file", "cache.txt", "CACHE_FILE", "cache file",
         Obstacle::ROOTS_0600},
        {"root's lock file of the hot-restart file", "hot.txt", "HOT_RESTART_FILE",
         "hot-restart file", Obstacle::ROOTS_0600},
        {"root's lock file of the history file", "h.txt", "HISTORY_FILE", "history file",
         Obstacle::ROOTS_0600},
        {"root's lock file of the statistics file", "st.txt", "STATS_FILE", "statistics file",
         Obstacle::ROOTS_0600},
        {"root's lock file of the solution file", "sol.txt", "SOLUTION_FILE", "solution file",
         Obstacle::ROOTS_0600},
        {"root's lock file of the main statistics file", "main.txt", "MAIN_STATS_FILE",
         "main statistics file", Obstacle::ROOTS_0600},
        {"a folder under the lock file's name of the hot-restart file", "hot.txt",
         "HOT_RESTART_FILE", "hot-restart file", Obstacle::FOLDER},
        {"a folder under the lock file's name of the cache file", "cache.txt", "CACHE_FILE",
         "cache file", Obstacle::FOLDER},
        {"a link under the lock file's name of the history file", "h.txt", "HISTORY_FILE",
         "history file", Obstacle::LINK},
        {"root's lock file of the hot-restart file, of mode 0644", "hot.txt", "HOT_RESTART_FILE",
         "", Obstacle::ROOTS_0644},
    };
    const bool asNobodyToo = nobodyRuns();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const bool otherUser =
            Obstacle::ROOTS_0600 == c.obstacle || Obstacle::ROOTS_0644 == c.obstacle;
        if (otherUser && !asNobodyToo)
        {
            continue;
        }
        TempDir dir;
        writeLoggingBlackbox(dir, "%.6g %.6g\\n");
        writeTextFile(dir.file("param.txt"), parameters("OBJ PB", "HOT_RESTART_FILE hot.txt\n"
                                                                  "HOT_RESTART_READ_FILES yes\n"
                                                                  "HOT_RESTART_WRITE_FILES yes\n"
                                                                  "HISTORY_FILE h.txt\n"
                                                                  "STATS_FILE st.txt BBE OBJ\n"
                                                                  "SOLUTION_FILE sol.txt\n"
                                                                  "MAIN_STATS_FILE main.txt\n"));
        if (otherUser)
        {
            ASSERT_TRUE(giveToNobody(dir));
        }
        const std::string lockFile = dir.file(std::string(c.file) + ".lock");
        switch (c.obstacle)
        {
        case Obstacle::ROOTS_0600:
        case Obstacle::ROOTS_0644:
            writeTextFile(lockFile, "");
            ASSERT_EQ(0,
                      ::chmod(lockFile.c_str(), Obstacle::ROOTS_0600 == c.obstacle ? 0600 : 0644));
            break;
        case Obstacle::FOLDER:
            ASSERT_EQ(0, ::mkdir(lockFile.c_str(), 0700));
            break;
        case Obstacle::LINK:
            ASSERT_EQ(0, ::symlink(dir.file("elsewhere").c_str(), lockFile.c_str()));
            break;
        }
        const std::set<std::string> before = namesIn(dir);
        const auto runQarno = [&]
        {
            return otherUser ? runProgram(SETPRIV, asNobody({"param.txt"}), dir.path())
                             : runProgram(qarnoExe(), {"param.txt"}, dir.path());
        };

        const auto refused = runQarno();
        if (0 == *c.what)
        {
            EXPECT_EQ(0, refused.exitStatus) << refused.out << refused.err;
            EXPECT_LT(0u, blackboxCalls(dir));
            EXPECT_EQ(std::vector<std::string>(), QarnoTest::lockFilesIn(dir.path()));
            continue;
        }
        EXPECT_EQ(1, refused.exitStatus) << refused.out << refused.err;
        const std::string reason = (Obstacle::ROOTS_0600 == c.obstacle)
                                       ? "cannot be opened by this user: it is root's, of mode 0600"
                                   : (Obstacle::FOLDER == c.obstacle)
                                       ? "is a folder"
                                       : "is a symbolic link, which a run does not follow";
        EXPECT_TRUE(contains(refused.err, "The " + std::string(c.what) + " " +
                                              inRunFolder(std::string("D/") + c.file, dir) + " (" +
                                              c.keyword + ") cannot be held: its lock file " +
                                              inRunFolder(std::string("D/") + c.file, dir) +
                                              ".lock " + reason))
            << refused.err;
        EXPECT_TRUE(contains(refused.err,
                             "remove " + inRunFolder(std::string("D/") + c.file, dir) + ".lock"))
            << refused.err;
        EXPECT_TRUE(contains(refused.err, std::string("give this run another ") + c.keyword))
            << refused.err;
        EXPECT_EQ(0u, blackboxCalls(dir));
        EXPECT_EQ(before, namesIn(dir));
        EXPECT_FALSE(QarnoTest::pathExists(dir.file("elsewhere")));

        // The lock file removed, the run runs.
        std::filesystem::remove(lockFile);
        const auto next = runQarno();
        EXPECT_EQ(0, next.exitStatus) << next.out << next.err;
        EXPECT_LT(0u, blackboxCalls(dir));
        EXPECT_TRUE(contains(readTextFile(dir.file("hot.txt")), "NB_BB_EVAL"));
        EXPECT_EQ(std::vector<std::string>(), QarnoTest::lockFilesIn(dir.path()));
    }
}

TEST(MadsQarnoFiles, HoldsAreTakenInOneOrderWhateverTheKeywords)
{
    // Two runs that share two files under other keywords take them in the
    // same order: otherwise each could take one and both be refused. A run
    // refused by one that holds both names the first it tried: the file
    // that comes first by what it is (its inode), whatever keyword names it.
    // Each case makes its files afresh, and which of them gets the lower
    // inode is the file system's choice.
    const struct
    {
        const char* label;
        const char* files;
    } cases[] = {
        {"history a, statistics b", "HISTORY_FILE a.txt\nSTATS_FILE b.txt BBE OBJ\n"},
        {"history b, statistics a", "HISTORY_FILE b.txt\nSTATS_FILE a.txt BBE OBJ\n"},
        {"solution a, main statistics b", "SOLUTION_FILE a.txt\nMAIN_STATS_FILE b.txt\n"},
        {"solution b, main statistics a", "SOLUTION_FILE b.txt\nMAIN_STATS_FILE a.txt\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeRunPair(dir, "CACHE_FILE first.cache\nHISTORY_FILE a.txt\nSTATS_FILE b.txt BBE OBJ\n",
                     std::string("CACHE_FILE second.cache\n") + c.files);
        std::string firstByInode;
        const RunPair pair = runPair(dir,
                                     [&dir, &firstByInode]
                                     {
                                         struct stat a, b;
                                         ASSERT_EQ(0, ::stat(dir.file("a.txt").c_str(), &a));
                                         ASSERT_EQ(0, ::stat(dir.file("b.txt").c_str(), &b));
                                         firstByInode = a.st_ino < b.st_ino ? "a.txt" : "b.txt";
                                     });
        EXPECT_EQ(0, pair.first.exitStatus) << pair.first.out << pair.first.err;
        EXPECT_EQ(1, pair.second.exitStatus) << pair.second.out << pair.second.err;
        EXPECT_TRUE(contains(pair.second.err, dir.file("./" + firstByInode) + " (") &&
                    contains(pair.second.err, ") is in use by another run"))
            << firstByInode << " first\n"
            << pair.second.err;
    }
}

TEST(MadsQarnoFiles, OutputsOnOneDeviceAreNoSameFile)
{
    // A device keeps nothing that one of two writers could destroy for the
    // other: several outputs written to /dev/null make a run like another.
    TempDir dir;
    writeBlackbox(dir, "%.6g %.6g\\n");
    writeTextFile(dir.file("param.txt"),
                  parameters("OBJ PB", "STATS_FILE /dev/null BBE OBJ\nSOLUTION_FILE /dev/null\n"
                                       "HISTORY_FILE /dev/null\nMAIN_STATS_FILE /dev/null\n"));
    const auto run = runProgram(qarnoExe(), {"param.txt"}, dir.path());
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "Best feasible solution:     ( ")) << run.out;
}

TEST(MadsQarnoFiles, HistoryCutByAFullDiskFailsTheRun)
{
    // The disk fills up during the run (a file size limit stands for it):
    // the history keeps what was written and the run says it lost the rest.
    TempDir dir;
    writeBlackbox(dir, "%.6g %.6g\\n");
    writeTextFile(dir.file("param.txt"),
                  parameters("OBJ PB", "HISTORY_FILE history.txt\nMAX_BB_EVAL 400\n"));
    // The shell's limit is in blocks of 512 bytes; the signal that the limit
    // raises stays ignored in the program, whose writes then fail.
    const auto run = runProgram(
        "/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 8; exec " + qarnoExe() + " param.txt"},
        dir.path());
    EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
    const std::string history = dir.file("./history.txt");
    EXPECT_TRUE(contains(run.err, "Warning: could not write history file " + history +
                                      ": the history is incomplete"))
        << run.err;
    EXPECT_TRUE(contains(run.err, "Error: the run could not write " + history)) << run.err;
    // What was written before the limit stays (the shell's blocks are of
    // 512 or 1024 bytes).
    const size_t kept = readTextFile(history).size();
    EXPECT_GT(kept, 0u);
    EXPECT_LE(kept, 8192u);
}

/// The names in `folder`, sorted.
std::set<std::string> namesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(MadsQarnoFiles, FileSizeLimitIsAWriteThatFails)
{
    // A user's shell sets a file-size limit and leaves SIGXFSZ as it is: the
    // write beyond the limit fails, as on a full disk, instead of ending the
    // process on the signal. The run names each file it could not write and
    // ends with status 1, its lock files and temporary files removed (the
    // cache file's replacement, the input file of the blackbox); the files
    // within the limit are written.
    const struct
    {
        const char* label;
        std::string lines;
        // The lines that end so, once each, the last one last (D stands
        // for the folder of the run).
        std::vector<std::string> said;
        std::set<std::string> left;
    } cases[] = {
        {"history, cache and hot-restart files",
         "HISTORY_FILE history.txt\nHOT_RESTART_WRITE_FILES yes\nHOT_RESTART_FILE hot.txt\n"
         "MAX_BB_EVAL 200\n",
         {"Warning: could not write history file D/history.txt: the history is incomplete",
          "Warning: N11QARNO_4_0_08CacheSetE: Cannot write to file D/cache.txt",
          "Error: the run could not write D/history.txt, D/cache.txt"},
         {"bb.sh", "param.txt", "tmp", "history.txt", "hot.txt"}},
        // A block of 200 points makes an input file of some 7 KB.
        {"the input file of the blackbox",
         "LH_EVAL 200\nBB_MAX_BLOCK_SIZE 200\nMAX_BB_EVAL 200\n",
         {"The blackbox executable cannot be started: its input file cannot be written in the "
          "folder tmp/ (TMP_DIR): File too large"},
         {"bb.sh", "param.txt", "tmp"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeBlackbox(dir, "%.6g %.6g\\n");
        std::filesystem::create_directory(dir.file("tmp"));
        writeTextFile(dir.file("param.txt"), parameters("OBJ PB", c.lines + "TMP_DIR tmp\n"));
        // 2 KiB (or 4 KiB where the shell counts in blocks of 1024 bytes),
        // for this process only. The display, a file of the test that the
        // limit would cut too, goes where no limit applies.
        const auto run = runProgram(
            "/bin/sh", {"-c", "ulimit -f 4; exec \"$0\" param.txt > /dev/null", qarnoExe()},
            dir.path());
        EXPECT_EQ(0, run.termSignal) << run.err;
        EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
        const auto errLines = linesOf(run.err);
        const auto endsWith = [](const std::string& line, const std::string& end)
        {
            return line.size() >= end.size() &&
                   0 == line.compare(line.size() - end.size(), end.size(), end);
        };
        for (const auto& said : c.said)
        {
            const std::string end = inRunFolder(said, dir);
            EXPECT_EQ(1,
                      std::count_if(errLines.begin(), errLines.end(),
                                    [&](const std::string& line) { return endsWith(line, end); }))
                << said << "\n"
                << run.err;
        }
        ASSERT_FALSE(errLines.empty());
        EXPECT_TRUE(endsWith(errLines.back(), inRunFolder(c.said.back(), dir))) << run.err;
        EXPECT_EQ(c.left, namesIn(dir.path()));
        EXPECT_EQ(std::set<std::string>(), namesIn(dir.file("tmp")));
    }
}

TEST(MadsQarnoFiles, BlackboxGetsTheFileSizeSignalAsTheRunFoundIt)
{
    // The run catches SIGXFSZ for itself only: the blackbox executable
    // starts with the disposition that qarno was started with (the default,
    // or ignored), as it would without the run.
    const struct
    {
        const char* label;
        std::string shell; // run before qarno
        bool ignored;
    } cases[] = {
        {"default", "", false},
        {"ignored by the caller", "trap '' XFSZ; ", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string path = dir.file("bb.sh");
        writeTextFile(path, "#!/bin/sh\ngrep '^SigIgn:' /proc/self/status > ignored.txt\n"
                            "exec awk '{ printf \"%.6g %.6g\\n\", ($1 - 1) * ($1 - 1) + "
                            "($2 - 1) * ($2 - 1), $1 - 3 }' \"$1\"\n");
        ::chmod(path.c_str(), 0700);
        writeTextFile(dir.file("param.txt"), parameters("OBJ PB", "MAX_BB_EVAL 2\n"));
        const auto run = runProgram(
            "/bin/sh", {"-c", c.shell + "exec \"$0\" param.txt", qarnoExe()}, dir.path());
        EXPECT_EQ(0, run.exitStatus) << run.out << run.err;
        const auto words = linesOf(readTextFile(dir.file("ignored.txt")));
        ASSERT_EQ(1u, words.size());
        const unsigned long long mask =
            std::stoull(words[0].substr(words[0].find(':') + 1), nullptr, 16);
        EXPECT_EQ(c.ignored, 0 != (mask & (1ULL << (SIGXFSZ - 1)))) << words[0];
    }
}

/// A MADS run of dimension n from the origin that writes and reads its
/// hot-restart file beside its cache file.
std::string hotRestartParameters(size_t n)
{
    std::string x0 = "X0 (";
    for (size_t i = 0; i < n; ++i)
    {
        x0 += " 0";
    }
    return "DIMENSION " + std::to_string(n) + "\n" + x0 +
           " )\n"
           "LOWER_BOUND * -5\n"
           "UPPER_BOUND * 5\n"
           "BB_EXE bb.sh\n"
           "BB_OUTPUT_TYPE OBJ PB\n"
           "ADD_SEED_TO_FILE_NAMES no\n"
           "MAX_BB_EVAL 15\n"
           "CACHE_FILE cache.txt\n"
           "HOT_RESTART_FILE hot.txt\n"
           "HOT_RESTART_READ_FILES yes\n"
           "HOT_RESTART_WRITE_FILES yes\n"
           "DISPLAY_DEGREE 2\n";
}

/// The BBE column of the lines of standard output that show one
/// evaluation ("BBE OBJ" lines).
std::vector<double> bbeColumn(const std::string& out)
{
    std::vector<double> bbe;
    for (const auto& line : linesOf(out))
    {
        const std::vector<double> numbers = numbersOf(line);
        if (numbers.size() >= 2)
        {
            bbe.push_back(numbers[0]);
        }
    }
    return bbe;
}

TEST(MadsQarnoFiles, HotRestartAfterARunEndedInPhaseOneCountsBothRuns)
{
    // The first run ends in phase one (no feasible point yet), by its
    // budget or by Ctrl-C; the second one, which goes on from its files,
    // runs phase one again first. Every evaluation of the second run counts
    // on from the first run's, and MAX_BB_EVAL holds for both together.
    const struct
    {
        const char* label;
        std::string firstRun; // more lines of the first run
        bool interrupted;     // by Ctrl-C after the 4th evaluation
    } cases[] = {
        {"first run ended by its budget", "MAX_BB_EVAL 5\n", false},
        {"first run ended by Ctrl-C", "MAX_BB_EVAL 100\n", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        // f = (x - 1)^2 + (y - 1)^2 under x + y >= 3: X0 = ( 0 0 ) is
        // infeasible. With a file "interrupt", the blackbox sends SIGINT to
        // the run (whose process id is in qarno.pid) once it has made that
        // many evaluations. It takes no Ctrl-C itself: the one that the
        // run passes on to it must not end the evaluation that it logged,
        // which would then count nowhere.
        writeTextFile(dir.file("bb.sh"),
                      "#!/bin/sh\n"
                      "trap '' INT\n"
                      "awk '{ print \"x\" >> \"calls.log\"; printf \"%.6g %.6g\\n\", ($1 - 1) * "
                      "($1 - 1) + ($2 - 1) * ($2 - 1), 3 - $1 - $2 }' \"$1\"\n"
                      "if [ -f interrupt ] && [ \"$(wc -l < calls.log)\" -ge \"$(cat interrupt)\" "
                      "]; then\n"
                      "  rm -f interrupt\n"
                      "  while [ ! -f qarno.pid ]; do sleep 0.01; done\n"
                      "  kill -INT \"$(cat qarno.pid)\"\n"
                      "fi\n");
        ::chmod(dir.file("bb.sh").c_str(), 0700);
        const std::string base = "DIMENSION 2\n"
                                 "X0 ( 0 0 )\n"
                                 "LOWER_BOUND * -5\n"
                                 "UPPER_BOUND * 5\n"
                                 "BB_EXE bb.sh\n"
                                 "BB_OUTPUT_TYPE OBJ EB\n"
                                 "ADD_SEED_TO_FILE_NAMES no\n"
                                 "CACHE_FILE cache.txt\n"
                                 "HOT_RESTART_FILE hot.txt\n"
                                 "HOT_RESTART_READ_FILES yes\n"
                                 "HOT_RESTART_WRITE_FILES yes\n"
                                 "DISPLAY_DEGREE 2\n"
                                 "DISPLAY_ALL_EVAL yes\n"
                                 "DISPLAY_STATS BBE OBJ\n";
        writeTextFile(dir.file("param1.txt"), base + c.firstRun);
        writeTextFile(dir.file("param2.txt"), base + "MAX_BB_EVAL 30\n");

        if (c.interrupted)
        {
            writeTextFile(dir.file("interrupt"), "4\n");
        }
        QarnoTest::RunningProgram first(qarnoExe(), {"param1.txt"}, dir.path());
        writeTextFile(dir.file("qarno.tmp"), std::to_string(first.pid()) + "\n");
        ASSERT_EQ(0, std::rename(dir.file("qarno.tmp").c_str(), dir.file("qarno.pid").c_str()));
        const auto firstResult = first.finish(60);
        ASSERT_FALSE(firstResult.timedOut);
        // How an interrupted run ends is not the point here: what it left is.
        // A run that ends in phase one has no feasible point: status 1.
        if (!c.interrupted)
        {
            ASSERT_EQ(1, firstResult.exitStatus) << firstResult.out << firstResult.err;
        }
        ASSERT_TRUE(contains(firstResult.out, "(Phase One)")) << firstResult.out;
        ASSERT_FALSE(contains(firstResult.out, "Best feasible solution:     (")) << firstResult.out;
        const size_t firstCalls = blackboxCalls(dir);
        ASSERT_TRUE(contains(readTextFile(dir.file("hot.txt")),
                             "NB_BB_EVAL " + std::to_string(firstCalls) + "\n"));

        std::remove(dir.file("calls.log").c_str());
        const auto second = runProgram(qarnoExe(), {"param2.txt"}, dir.path());
        EXPECT_EQ(0, second.exitStatus) << second.out << second.err;
        EXPECT_EQ(30 - firstCalls, blackboxCalls(dir));
        EXPECT_TRUE(contains(second.out, "Blackbox evaluations:        30\n")) << second.out;
        // One line per evaluation, numbered on from the first run's.
        std::vector<double> expected;
        for (size_t i = firstCalls + 1; i <= 30; ++i)
        {
            expected.push_back(static_cast<double>(i));
        }
        EXPECT_EQ(expected, bbeColumn(second.out)) << second.out;
    }
}

TEST(MadsQarnoFiles, HotRestartFileOfAnotherGranularityIsRefusedOnLinesOfTheirOwn)
{
    // Before, the mesh's message lacked its line end and the run's error was
    // glued to it: "... not a multiple of granularity 0.1Error: ...".
    TempDir dir;
    writeTextFile(dir.file("bb.sh"), "#!/bin/sh\nexec awk '{ printf \"%.6g %.6g\\n\", "
                                     "($1 - 1) * ($1 - 1) + $2 * $2, $1 - 3 }' \"$1\"\n");
    ::chmod(dir.file("bb.sh").c_str(), 0700);
    writeTextFile(dir.file("quarter.txt"), hotRestartParameters(2) + "GRANULARITY * 0.25\n");
    writeTextFile(dir.file("tenth.txt"), hotRestartParameters(2) + "GRANULARITY * 0.1\n");
    ASSERT_EQ(0, runProgram(qarnoExe(), {"quarter.txt"}, dir.path()).exitStatus);

    const auto run = runProgram(qarnoExe(), {"tenth.txt"}, dir.path());
    EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
    const std::string mesh =
        "Error: setDeltas: deltaMeshSize at index 0 is not a multiple of granularity 0.1";
    EXPECT_TRUE(contains(run.err, mesh + "\n")) << run.err;
    // Named with the line where the mesh is complete, its DELTA_FRAME_SIZE.
    EXPECT_TRUE(contains(run.err, "/hot.txt does not match this problem: line 4 "
                                  "(\"DELTA_FRAME_SIZE "))
        << run.err;
    EXPECT_TRUE(contains(run.err, "\"): " + mesh + "\n")) << run.err;
    // Wherever it is said, the line ends after it.
    for (size_t at = run.err.find(mesh); std::string::npos != at; at = run.err.find(mesh, at + 1))
    {
        EXPECT_EQ("\n", run.err.substr(at + mesh.size(), 1)) << run.err;
    }
}

TEST(MadsQarnoFiles, HotRestartFileOfAnotherProblemIsRefused)
{
    // The files of a run in dimension 3, and the hot-restart file of a run
    // in dimension 2.
    TempDir dir;
    const std::string bb =
        "#!/bin/sh\nexec awk '{ s = 0; for (i = 1; i <= NF; i++) s += ($i - 1) * ($i - 1); "
        "printf \"%.6g %.6g\\n\", s, $1 - 3 }' \"$1\"\n";
    writeTextFile(dir.file("bb.sh"), bb);
    ::chmod(dir.file("bb.sh").c_str(), 0700);
    writeTextFile(dir.file("param2.txt"), hotRestartParameters(2));
    writeTextFile(dir.file("param3.txt"), hotRestartParameters(3));
    ASSERT_EQ(0, runProgram(qarnoExe(), {"param2.txt"}, dir.path()).exitStatus);
    const std::string hot2 = readTextFile(dir.file("hot.txt"));
    std::remove(dir.file("cache.txt").c_str());
    std::remove(dir.file("hot.txt").c_str());
    ASSERT_EQ(0, runProgram(qarnoExe(), {"param3.txt"}, dir.path()).exitStatus);
    const std::string hot3 = readTextFile(dir.file("hot.txt"));
    const std::string cache3 = readTextFile(dir.file("cache.txt"));
    ASSERT_TRUE(contains(hot3, "X_FEAS ( ")) << hot3;
    ASSERT_TRUE(contains(hot3, "DELTA_MESH_SIZE ")) << hot3;

    // The counters of the file without what comes after NB_EVAL.
    const std::string hot3NoCounters = hot3.substr(0, hot3.find("NB_EVAL"));
    const std::string cacheWithHits = "CACHE_HITS 12" + cache3.substr(cache3.find('\n'));
    const struct
    {
        const char* label;
        std::string hot;
        std::string cache;
        std::string reason;
    } cases[] = {
        {"a run of another dimension", hot2, cache3,
         "line 3 (\"" + linesOf(hot2)[2] +
             "\"): DELTA_MESH_SIZE does not hold 3 values, one per variable"},
        {"a barrier point of another dimension",
         "MEGA_ITERATION\nITERATION_COUNT 2\nBARRIER\nX_FEAS ( 1 1 )\nH_MAX inf\n", cache3,
         "line 4 (\"X_FEAS ( 1 1 )\"): the point ( 1 1 ) of X_FEAS has 2 coordinates, not 3"},
        // A point is named with every digit of its coordinates, as the files
        // write it: not "( 0.3 1e+20 )".
        {"a barrier point of another dimension, to the last digit",
         "MEGA_ITERATION\nITERATION_COUNT 2\nBARRIER\nX_FEAS ( 0.30000000000000004 1e20 )\nH_MAX "
         "inf\n",
         cache3,
         "line 4 (\"X_FEAS ( 0.30000000000000004 1e20 )\"): the point ( 0.30000000000000004 "
         "1e+20 ) of X_FEAS has 2 coordinates, not 3"},
        {"a centre without outputs",
         "MEGA_ITERATION\nITERATION_COUNT 2\nBARRIER\nX_FEAS ( 1 1 1 )\nH_MAX inf\nNB_EVAL "
         "30\nNB_BB_EVAL 15\nRNG 1 2 3\n",
         cache3, "the point ( 1 1 1 ) of its barrier is not an evaluated point of the cache file"},
        {"a centre without outputs, to the last digit",
         "MEGA_ITERATION\nITERATION_COUNT 2\nBARRIER\nX_FEAS ( 1 1 1.0000001234567 )\nH_MAX "
         "inf\nNB_EVAL 30\nNB_BB_EVAL 15\nRNG 1 2 3\n",
         cache3,
         "the point ( 1 1 1.0000001234567 ) of its barrier is not an evaluated point of the cache "
         "file"},
        {"a centre outside the bounds",
         "MEGA_ITERATION\nITERATION_COUNT 2\nBARRIER\nX_FEAS ( 7 7 7 )\nH_MAX inf\nNB_EVAL "
         "30\nNB_BB_EVAL 15\nRNG 1 2 3\n",
         cache3 + "( 7 7 7 ) EVAL_OK ( 1 -1 )\n",
         "the point ( 7 7 7 ) of its barrier lies outside the bounds, the grid or the fixed "
         "variables of this problem"},
        {"fewer evaluations than cache hits", hot3NoCounters + "NB_EVAL 0\nNB_BB_EVAL 15\n",
         cacheWithHits,
         "line " + std::to_string(linesOf(hot3NoCounters).size() + 1) +
             " (\"NB_EVAL 0\"): NB_EVAL 0 is smaller than the 12 cache hits of the cache file"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        writeTextFile(dir.file("hot.txt"), c.hot);
        writeTextFile(dir.file("cache.txt"), c.cache);
        const auto run = runProgram(qarnoExe(), {"param3.txt"}, dir.path());
        EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
        EXPECT_TRUE(contains(run.err, "/hot.txt does not match this problem: " + c.reason + "\n"))
            << run.err;
        EXPECT_TRUE(contains(run.err, "Error: QARNO::Exception thrown")) << run.err;
        // Nothing was evaluated, and the files stay as they were.
        EXPECT_EQ(c.hot, readTextFile(dir.file("hot.txt")));
        EXPECT_EQ(c.cache, readTextFile(dir.file("cache.txt")));
    }

    // The run's own files: it goes on from them.
    writeTextFile(dir.file("hot.txt"), hot3);
    writeTextFile(dir.file("cache.txt"), cache3);
    const auto own = runProgram(qarnoExe(), {"param3.txt"}, dir.path());
    EXPECT_EQ(0, own.exitStatus) << own.out << own.err;
    EXPECT_TRUE(contains(own.out, "Read hot restart file ")) << own.out;
}

TEST(MadsQarnoFiles, LinesAddedAfterACutLastLineStartOnALineOfTheirOwn)
{
    // A run killed while it wrote a line, or a hand edit, leaves a history
    // or statistics file whose last line lost its end. The run that goes on
    // from the hot-restart file adds its lines from the next line on; the
    // cut line stays as it is.
    TempDir dir;
    writeLoggingBlackbox(dir, "%.17g %.17g\\n");
    std::string base = hotRestartParameters(2) + "HISTORY_FILE h.txt\n"
                                                 "STATS_FILE st.txt BBE SOL OBJ CONS_H\n"
                                                 "DISPLAY_UNSUCCESSFUL yes\n"
                                                 "DISPLAY_INFEASIBLE yes\n";
    base.erase(base.find("MAX_BB_EVAL 15\n"), std::string("MAX_BB_EVAL 15\n").size());
    writeTextFile(dir.file("first.txt"), base + "MAX_BB_EVAL 6\n");
    writeTextFile(dir.file("second.txt"), base + "MAX_BB_EVAL 12\n");
    const auto first = runProgram(qarnoExe(), {"first.txt"}, dir.path());
    ASSERT_EQ(0, first.exitStatus) << first.out << first.err;
    ASSERT_EQ(6u, blackboxCalls(dir));

    for (const char* name : {"h.txt", "st.txt"})
    {
        SCOPED_TRACE(name);
        const std::string file = dir.file(name);
        const std::vector<std::string> before = linesOf(readTextFile(file));
        ASSERT_GE(before.size(), 2u);
        // The last line loses its end and its last characters.
        std::string text = readTextFile(file);
        text.resize(text.size() - 4);
        writeTextFile(file, text);
    }
    const std::vector<std::string> history = linesOf(readTextFile(dir.file("h.txt")));
    const std::vector<std::string> stats = linesOf(readTextFile(dir.file("st.txt")));

    const auto second = runProgram(qarnoExe(), {"second.txt"}, dir.path());
    ASSERT_EQ(0, second.exitStatus) << second.out << second.err;
    ASSERT_EQ(12u, blackboxCalls(dir));
    const struct
    {
        const char* name;
        std::vector<std::string> before; // the last one cut
        size_t words;                    // of a whole line
    } files[] = {
        {"h.txt", history, 4}, // x y f c
        {"st.txt", stats, 5},  // BBE x y OBJ CONS_H
    };
    for (const auto& f : files)
    {
        SCOPED_TRACE(f.name);
        const std::string text = readTextFile(dir.file(f.name));
        EXPECT_EQ('\n', text.back());
        const std::vector<std::string> after = linesOf(text);
        ASSERT_GT(after.size(), f.before.size());
        // What was there, the cut line included, stays as it was.
        EXPECT_EQ(f.before,
                  std::vector<std::string>(
                      after.begin(), after.begin() + static_cast<std::ptrdiff_t>(f.before.size())));
        // Each line added is whole.
        for (size_t i = f.before.size(); i < after.size(); ++i)
        {
            EXPECT_EQ(f.words, numbersOf(after[i]).size()) << after[i];
        }
    }
    // One history line for every call of both runs.
    EXPECT_EQ(12u, linesOf(readTextFile(dir.file("h.txt"))).size());
}

} // namespace
