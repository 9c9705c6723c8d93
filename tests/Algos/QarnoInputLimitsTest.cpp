// What the qarno program refuses, and how it says so: parameter files that
// are not text or whose lines never end, values that cannot be read (a
// number with a typo among them), misplaced keywords, sizes that
// cannot fit in memory (refused before anything is allocated), searches
// bounded by the budgets left, a sub-problem's among them, a time limit
// that holds while a Latin-hypercube sample is drawn, a hot-restart
// dialog whose input never ends, and a run under a small stack limit.

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/CacheSupport.hpp"
#include "support/EvaluatorSupport.hpp"
#include "support/FrontEndSupport.hpp"
#include "support/MadsSupport.hpp"
#include "support/TestSupport.hpp"

namespace
{

using QarnoTest::ProcessResult;
using QarnoTest::qarnoExe;
using QarnoTest::ScopedEnv;
using QarnoTest::TempDir;
using QarnoTest::writeTextFile;

bool exists(const std::string& path)
{
    return 0 == ::access(path.c_str(), F_OK);
}

using QarnoTest::contains;

/// How often `part` appears in `text`.
size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t pos = text.find(part); std::string::npos != pos; pos = text.find(part, pos + 1))
    {
        ++count;
    }
    return count;
}

/// qarno on param.txt in `dir`. With `limitMemory`, under an address-space
/// limit of `limitKiB` (2 GiB), so that a size that does fit in the
/// machine's memory fails at once rather than taking it; the sanitizers
/// reserve far more address space than that, so there the limit is left
/// out.
ProcessResult runQarno(const TempDir& dir, bool limitMemory = false,
                       const std::string& limitKiB = "2097152")
{
#ifdef __SANITIZE_ADDRESS__
    limitMemory = false;
#endif
    if (!limitMemory)
    {
        return QarnoTest::runProgram(qarnoExe(), {"param.txt"}, dir.path());
    }
    return QarnoTest::runProgram(
        "/bin/sh", {"-c", "ulimit -v " + limitKiB + " && exec \"$0\" param.txt", qarnoExe()},
        dir.path());
}

/// The lines of a run of the test blackbox in dimension n, from the origin.
std::string problemLines(size_t n)
{
    return "DIMENSION " + std::to_string(n) + "\nX0 * 0\nBB_EXE " + QarnoTest::testBBExe() +
           "\nBB_OUTPUT_TYPE OBJ\n";
}

TEST(QarnoInputLimits, RefusedParameterFilesNameTheFileAndTheLine)
{
    const std::string twoVariables = problemLines(2);
    const struct
    {
        const char* name;
        std::string content;
        std::string message;
    } cases[] = {
        {"a NUL byte: not a text file", twoVariables + std::string("MAX_BB_EVAL 5\nSEED 1\0\n", 22),
         "Parameters file 'param.txt' is not a text file: a NUL byte on line 6"},
        {"binary from the first byte", std::string("\0\1\2\3DIMENSION 2\n", 16),
         "Parameters file 'param.txt' is not a text file: a NUL byte on line 1"},
        {"a line without end", twoVariables + std::string(64 * 1024 * 1024 + 1, 'x'),
         "Parameters file 'param.txt': line 5 is longer than 67108864 bytes"},
        {"DIMENSION 0 before an array", "DIMENSION 0\nX0 ( 0 0 )\nBB_OUTPUT_TYPE OBJ\n",
         "Parameters check: DIMENSION must be positive"},
        {"DIMENSION on lines 1 and 6", twoVariables + "MAX_BB_EVAL 5\nDIMENSION 2\n",
         "Multiple entries of parameter: DIMENSION at line #6! "},
        {"BB_OUTPUT_TYPE on lines 4 and 7",
         twoVariables + "MAX_BB_EVAL 5\nSEED 2\nBB_OUTPUT_TYPE OBJ\n",
         "Multiple entries of parameter: BB_OUTPUT_TYPE at line #7! "},
        // Refused whole: no run without the lines after it.
        {"a value that cannot be read", twoVariables + "HOT_RESTART_FILE a b.txt\nMAX_BB_EVAL 5\n",
         "Parameters file 'param.txt': line 5: the value of HOT_RESTART_FILE, \"a b.txt\", cannot "
         "be read: Invalid format for string parameter: HOT_RESTART_FILE at line 5"},
        // A quote left open, dropped, would leave a budget, a bound, a fixed
        // variable or a file out without a word: refused as a value that
        // cannot be read.
        {"a budget whose double quote is left open", twoVariables + "MAX_BB_EVAL 7 \"\n",
         "Invalid parameter: MAX_BB_EVAL at line 5: a quote (\") is left open"},
        {"a budget whose single quote is left open", twoVariables + "MAX_BB_EVAL 7 '\n",
         "Invalid parameter: MAX_BB_EVAL at line 5: a quote (') is left open"},
        {"a bound whose quote is left open",
         twoVariables + "MAX_BB_EVAL 5\nUPPER_BOUND * 5\nLOWER_BOUND * 2 \"\n",
         "Invalid parameter: LOWER_BOUND at line 7: a quote (\") is left open"},
        {"a fixed variable whose quote is left open",
         twoVariables + "MAX_BB_EVAL 5\nFIXED_VARIABLE 0 \"\n",
         "Invalid parameter: FIXED_VARIABLE at line 6: a quote (\") is left open"},
        {"a history file whose quote is left open",
         twoVariables + "MAX_BB_EVAL 5\nHISTORY_FILE h.txt \"\n",
         "Invalid parameter: HISTORY_FILE at line 6: a quote (\") is left open"},
        {"a statistics file whose quote is left open",
         twoVariables + "MAX_BB_EVAL 5\nSTATS_FILE st.txt \"BBE OBJ\n",
         "Invalid parameter: STATS_FILE at line 6: a quote (\") is left open"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeTextFile(dir.file("param.txt"), c.content);
        ScopedEnv log("QARNO_TEST_BB_LOG", dir.file("bb.log"));
        const ProcessResult result = runQarno(dir);
        EXPECT_EQ(1, result.exitStatus);
        EXPECT_TRUE(contains(result.err, ") " + c.message + "\n")) << result.err;
        EXPECT_FALSE(exists(dir.file("bb.log")));
    }
}

// qarno on the parameter file `text`, whose line 5 is `line`: run from
// `firstPoint` where there is one; otherwise the file refused before any
// evaluation, naming the file, the line, the keyword and the text, then
// `why`.
void expectRunFromOrRefused(const std::string& text, const std::string& line,
                            const char* firstPoint, const std::string& why)
{
    TempDir dir;
    writeTextFile(dir.file("param.txt"), text);
    ScopedEnv mode("QARNO_TEST_BB_MODE", std::string("quad"));
    ScopedEnv points("QARNO_TEST_BB_POINTS_LOG", dir.file("points.txt"));
    const ProcessResult result = runQarno(dir);
    if (nullptr != firstPoint)
    {
        EXPECT_EQ(0, result.exitStatus) << result.err;
        const auto evaluated = QarnoTest::linesOf(QarnoTest::readTextFile(dir.file("points.txt")));
        ASSERT_FALSE(evaluated.empty());
        EXPECT_EQ(firstPoint, evaluated[0]);
        return;
    }
    const std::string keyword = line.substr(0, line.find(' '));
    EXPECT_EQ(1, result.exitStatus);
    EXPECT_TRUE(contains(result.err, "(param.txt, 5) Parameters file 'param.txt': line 5: the "
                                     "value of " +
                                         keyword + ", \"" + line.substr(keyword.size() + 1) +
                                         "\", cannot be read: " + why))
        << result.err;
    EXPECT_FALSE(exists(dir.file("points.txt"))) << "something was evaluated";
}

TEST(QarnoInputLimits, ANumberWithATypoRefusesTheFileAsAnyValueThatCannotBeRead)
{
    // A value of which only the first characters form a number was read as
    // that number without a word: X0 ( 1.2.3 ) started the run from 1.2,
    // UPPER_BOUND ( 2.5.1 ) refused an X0 of 3 as above 2.5, MIN_FRAME_SIZE
    // * 1.2.3 ended the run after its first evaluation. Now such a file is
    // refused before any evaluation, the file, the line, the keyword and the
    // text named; the forms that a number takes still read.
    const std::string head =
        "DIMENSION 1\nBB_EXE " + QarnoTest::testBBExe() + "\nBB_OUTPUT_TYPE OBJ\nMAX_BB_EVAL 5\n";
    const struct
    {
        const char* line;       // line 5 of the file
        const char* more;       // the lines after it
        const char* firstPoint; // the first point evaluated; none if refused
    } cases[] = {
        {"X0 ( 1.2.3 )", "", nullptr},
        {"X0 ( 1e5e3 )", "", nullptr},
        {"UPPER_BOUND ( 2.5.1 )", "X0 ( 2 )\n", nullptr},
        {"GRANULARITY ( 0.5.5 )", "X0 ( 2 )\n", nullptr},
        {"INITIAL_FRAME_SIZE * 2.5.5", "X0 ( 2 )\n", nullptr},
        {"MIN_FRAME_SIZE * 1.2.3", "X0 ( 2 )\n", nullptr},
        {"H_MAX_0 1.2.3", "X0 ( 2 )\n", nullptr},
        {"X0 ( 1e0 )", "", "1"},
        {"X0 ( +2.5E0 )", "", "2.5"},
        {"X0 ( .5 )", "", "0.5"},
        {"X0 ( 3. )", "UPPER_BOUND ( 3e0 )\nLOWER_BOUND ( -inf )\n", "3"},
        {"GRANULARITY ( .5 )", "X0 ( 2. )\n", "2"},
        {"INITIAL_FRAME_SIZE * 2.5e-1", "X0 ( 2 )\n", "2"},
        {"MIN_FRAME_SIZE * 1E-1", "X0 ( 2 )\n", "2"},
        {"UPPER_BOUND * inf", "X0 ( 2 )\n", "2"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        expectRunFromOrRefused(head + c.line + "\n" + c.more, c.line, c.firstPoint, "");
    }
}

TEST(QarnoInputLimits, AnIndexWithoutAValueRefusesTheFileWhereItSetsNothing)
{
    // "LOWER_BOUND 0", meant as "LOWER_BOUND * 0", was read as index 0 with
    // no value: the bound was not set, the run ended with status 0 and
    // evaluated points below it, without a word. Now the file is refused
    // before any evaluation, naming the file, the line, the keyword, the
    // text and what gives a value. FIXED_VARIABLE keeps the index alone: a
    // variable fixed at the starting point. A starting point of one number
    // ("X0 2") failed on a class's index bound; it is refused saying what
    // gives a starting point.
    const auto head = [](int n)
    {
        return "DIMENSION " + std::to_string(n) + "\nBB_EXE " + QarnoTest::testBBExe() +
               "\nBB_OUTPUT_TYPE OBJ\nMAX_BB_EVAL 5\n";
    };
    const std::string three = "X0 ( 1 2 3 )\n";
    const struct
    {
        int n;
        const char* line;       // line 5 of the file
        std::string more;       // the lines after it
        const char* firstPoint; // the first point evaluated; none if refused
        const char* why;        // the reason of the refusal
    } cases[] = {
        {3, "LOWER_BOUND 0", three, nullptr,
         "0 is an index without a value, which only FIXED_VARIABLE takes: LOWER_BOUND * 0 "
         "gives every coordinate the value 0, LOWER_BOUND 0 v gives coordinate 0 the value v"},
        {3, "GRANULARITY 1", three, nullptr,
         "1 is an index without a value, which only FIXED_VARIABLE takes: GRANULARITY * 1 "
         "gives every coordinate the value 1, GRANULARITY 1 v gives coordinate 1 the value v"},
        {3, "MIN_FRAME_SIZE 2", three, nullptr,
         "2 is an index without a value, which only FIXED_VARIABLE takes: MIN_FRAME_SIZE * "
         "2 gives every coordinate the value 2, MIN_FRAME_SIZE 2 v gives coordinate 2 the value "
         "v"},
        {3, "UPPER_BOUND 0-2", three, nullptr,
         "0-2 is an index range without a value, which only FIXED_VARIABLE takes: "
         "UPPER_BOUND 0-2 v gives these coordinates the value v"},
        {1, "LOWER_BOUND 0", "X0 ( 1 )\n", nullptr,
         "0 is an index without a value, which only FIXED_VARIABLE takes: LOWER_BOUND * 0 "
         "gives every coordinate the value 0, LOWER_BOUND 0 v gives coordinate 0 the value v"},
        {1, "LOWER_BOUND 1", "X0 ( 1 )\n", nullptr,
         "1 is a value without the coordinates it is for: LOWER_BOUND * 1 gives every coordinate "
         "the value 1"},
        {1, "X0 2", "", nullptr,
         "2 is a value without the coordinates it is for: X0 * 2 gives every coordinate the "
         "value 2, X0 ( 2 ) gives the point ( 2 )"},
        {1, "X0 0", "", nullptr,
         "0 is a value without the coordinates it is for: X0 * 0 gives every coordinate the "
         "value 0, X0 ( 0 ) gives the point ( 0 )"},
        // Still read.
        {1, "X0 ( 2 )", "", "2", ""},
        {1, "X0 * 2", "", "2", ""},
        {3, "FIXED_VARIABLE 1", three, "1 2 3", ""},
        {3, "FIXED_VARIABLE 0-1", three, "1 2 3", ""},
        {3, "LOWER_BOUND * 0", three, "1 2 3", ""},
        {3, "LOWER_BOUND 0 0", three, "1 2 3", ""},
        {3, "UPPER_BOUND 0-2 5", three, "1 2 3", ""},
        {3, "UPPER_BOUND 1-2 -", three, "1 2 3", ""},
        {1, "LOWER_BOUND ( 0 )", "X0 ( 1 )\n", "1", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        expectRunFromOrRefused(head(c.n) + c.line + "\n" + c.more, c.line, c.firstPoint,
                               c.why + std::string("\n"));
    }
}

TEST(QarnoInputLimits, AByteOrderMarkAtTheStartIsSkipped)
{
    TempDir dir;
    writeTextFile(dir.file("param.txt"), "\xEF\xBB\xBF" + problemLines(2) + "MAX_BB_EVAL 5\n");
    ScopedEnv mode("QARNO_TEST_BB_MODE", std::string("quad"));
    ScopedEnv points("QARNO_TEST_BB_POINTS_LOG", dir.file("points.txt"));
    const ProcessResult result = runQarno(dir);
    EXPECT_EQ(0, result.exitStatus) << result.err;
    EXPECT_EQ(5u, QarnoTest::linesOf(QarnoTest::readTextFile(dir.file("points.txt"))).size());
}

TEST(QarnoInputLimits, SizesThatCannotFitAreRefusedBeforeTheirMemoryIsTaken)
{
    // Both need far more than any machine has; the 2 GiB limit only keeps
    // a build that would try from taking the machine's memory.
    const struct
    {
        const char* name;
        std::string lines;
        std::string message;
    } cases[] = {
        {"the first poll in 100000 variables", problemLines(100000) + "MAX_BB_EVAL 5\n",
         "DIMENSION 100000 is too large: the first poll (ORTHO 2N, 200000 points of 100000 "
         "coordinates) needs 298.8 GiB of memory, more than the "},
        {"a sample of 2e9 points in 2000 variables",
         problemLines(2000) + "LOWER_BOUND * 0\nUPPER_BOUND * 1\nLH_EVAL 2000000000\n",
         "LH_EVAL 2000000000 is too large: a Latin-hypercube sample of 2000000000 points of "
         "dimension 2000 needs 43.7 TiB of memory, more than the "},
        {"a sample of 2e9 points that the budget cuts to 1.5e9",
         problemLines(2000) +
             "LOWER_BOUND * 0\nUPPER_BOUND * 1\nLH_EVAL 2000000000\nMAX_BB_EVAL 1500000000\n",
         "LH_EVAL 2000000000 is too large: a Latin-hypercube sample of 1500000000 points of "
         "dimension 2000 needs 32.7 TiB of memory, more than the "},
        // Without a budget nothing bounds the searches but their settings.
        {"a speculative search without end", problemLines(2) + "SPECULATIVE_SEARCH_MAX INF\n",
         "SPECULATIVE_SEARCH_MAX INF is too large: a speculative search of 18446744073709551615 "
         "points of dimension 2 needs "},
        {"a search sample of 1e9 points", problemLines(2) + "LH_SEARCH 1000000000 0\n",
         "LH_SEARCH 1000000000 0 is too large: a Latin-hypercube search of 1000000000 points of "
         "dimension 2 needs 633.3 GiB of memory, more than the "},
        {"1e9 sub-problems of SSD-MADS",
         problemLines(2) + "SSD_MADS_OPTIMIZATION yes\nSSD_MADS_NB_SUBPROBLEM 1000000000\n",
         "SSD_MADS_NB_SUBPROBLEM 1000000000 is too large: a mega-iteration of 1000000000 "
         "sub-problems of dimension 2 needs 120.1 TiB of memory, more than the "},
        // The count that INF stands for is no value the user gave, left as
        // the default or given.
        {"the sub-problems of SSD-MADS in 100000 variables",
         problemLines(100000) + "SSD_MADS_OPTIMIZATION yes\n",
         "SSD_MADS_NB_SUBPROBLEM INF (one more than the 100000 free variables divided by "
         "SSD_MADS_NB_VAR_IN_SUBPROBLEM 2) is too large: a mega-iteration of 50001 sub-problems "
         "of dimension 100000 needs "},
        {"INF sub-problems of SSD-MADS given, 4 variables in each",
         problemLines(100000) + "SSD_MADS_OPTIMIZATION yes\nSSD_MADS_NB_SUBPROBLEM INF\n"
                                "SSD_MADS_NB_VAR_IN_SUBPROBLEM 4\n",
         "SSD_MADS_NB_SUBPROBLEM INF (one more than the 100000 free variables divided by "
         "SSD_MADS_NB_VAR_IN_SUBPROBLEM 4) is too large: a mega-iteration of 25001 sub-problems "
         "of dimension 100000 needs "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeTextFile(dir.file("param.txt"), c.lines);
        // A starting point that evaluates well: a run that went on would poll.
        ScopedEnv mode("QARNO_TEST_BB_MODE", std::string("quad"));
        ScopedEnv log("QARNO_TEST_BB_LOG", dir.file("bb.log"));
        const ProcessResult result = runQarno(dir, true);
        EXPECT_EQ(1, result.exitStatus);
        EXPECT_TRUE(contains(result.err, ") " + c.message)) << result.err;
        EXPECT_FALSE(contains(result.err, "bad_alloc")) << result.err;
        // Refused before the starting point is evaluated.
        EXPECT_FALSE(exists(dir.file("bb.log")));
    }
}

TEST(QarnoInputLimits, SearchesProposeNoMorePointsThanTheBudgetLeftCanEvaluate)
{
    // Each of these once allocated gigabytes for a run of 30 evaluations.
    // Under 512 MiB they run their 30 evaluations.
    const struct
    {
        const char* name;
        const char* line;
    } cases[] = {
        {"speculative search without end", "SPECULATIVE_SEARCH_MAX INF\n"},
        {"speculative search of 1e7 points", "SPECULATIVE_SEARCH_MAX 10000000\n"},
        {"search samples of 1e8 points", "LH_SEARCH 100000000 100000000\n"},
        {"a first search sample of 1e9 points", "LH_SEARCH 1000000000 0\n"},
        {"SSD-MADS with 1e4 sub-problems",
         "SSD_MADS_OPTIMIZATION yes\nSSD_MADS_NB_SUBPROBLEM 10000\n"},
        {"SSD-MADS with 1e6 sub-problems",
         "SSD_MADS_OPTIMIZATION yes\nSSD_MADS_NB_SUBPROBLEM 1000000\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeTextFile(dir.file("param.txt"), "DIMENSION 2\nX0 ( 3 3 )\nBB_EXE " +
                                                 QarnoTest::testBBExe() +
                                                 "\nBB_OUTPUT_TYPE OBJ\nMAX_BB_EVAL 30\n" + c.line);
        ScopedEnv mode("QARNO_TEST_BB_MODE", std::string("quad"));
        ScopedEnv points("QARNO_TEST_BB_POINTS_LOG", dir.file("points.txt"));
        const ProcessResult result = runQarno(dir, true, "524288");
        EXPECT_EQ(0, result.exitStatus) << result.err;
        EXPECT_FALSE(contains(result.err, "memory")) << result.err;
        EXPECT_EQ(30u, QarnoTest::linesOf(QarnoTest::readTextFile(dir.file("points.txt"))).size());
    }
}

TEST(QarnoInputLimits, APollOnTheFreeVariablesFits)
{
    // 20000 variables of which FIXED_VARIABLE leaves 10 free: the poll has
    // 20 points (of 20000 coordinates once queued), not the 40000 of a poll
    // on all the variables, 12 GB that the check once refused the run for.
    TempDir dir;
    writeTextFile(dir.file("param.txt"),
                  problemLines(20000) + "FIXED_VARIABLE 0-19989\nMAX_BB_EVAL 30\n");
    ScopedEnv mode("QARNO_TEST_BB_MODE", std::string("quad"));
    ScopedEnv points("QARNO_TEST_BB_POINTS_LOG", dir.file("points.txt"));
    const ProcessResult result = runQarno(dir, true, "524288");
    EXPECT_EQ(0, result.exitStatus) << result.err;
    EXPECT_FALSE(contains(result.err, "memory")) << result.err;
    const auto lines = QarnoTest::linesOf(QarnoTest::readTextFile(dir.file("points.txt")));
    EXPECT_EQ(30u, lines.size());
    // The fixed variables stay at X0's 0: only the last ten coordinates move.
    std::string fixedPart;
    for (int i = 0; i < 19990; ++i)
    {
        fixedPart += "0 ";
    }
    for (const auto& line : lines)
    {
        EXPECT_EQ(0u, line.rfind(fixedPart, 0)) << line.substr(0, 80);
    }
}

TEST(QarnoInputLimits, ASearchWithinTheBudgetLeftProposesThePointsAskedFor)
{
    // X0 and then a sample of 10: a budget of 11 allows every point, and
    // the run evaluates the points of a run with a larger budget, in the
    // same order.
    const auto evaluatedPoints = [](const std::string& maxBbEval)
    {
        TempDir dir;
        writeTextFile(dir.file("param.txt"),
                      problemLines(2) +
                          "LOWER_BOUND * -5\nUPPER_BOUND * 5\nLH_SEARCH 10 0\n"
                          "SPECULATIVE_SEARCH_MAX 3\nMAX_BB_EVAL " +
                          maxBbEval + "\n");
        ScopedEnv mode("QARNO_TEST_BB_MODE", std::string("quad"));
        ScopedEnv points("QARNO_TEST_BB_POINTS_LOG", dir.file("points.txt"));
        const ProcessResult result = runQarno(dir);
        EXPECT_EQ(0, result.exitStatus) << result.err;
        return QarnoTest::linesOf(QarnoTest::readTextFile(dir.file("points.txt")));
    };
    const auto within = evaluatedPoints("11");
    auto larger = evaluatedPoints("40");
    ASSERT_EQ(11u, within.size());
    ASSERT_LE(11u, larger.size());
    larger.resize(11);
    EXPECT_EQ(within, larger);
}

TEST(QarnoInputLimits, ASubProblemsBudgetBoundsTheSearchesInsideIt)
{
    // No MAX_BB_EVAL: only MAX_BB_EVAL_IN_SUBPROBLEM bounds the
    // Latin-hypercube search of each sub-problem of SSD-MADS. A larger
    // sample asked for is there the sample of the 5 evaluations a
    // sub-problem may make: the run evaluates the points of a run that asks
    // for 5, and takes none of the memory of a sample of 2e9 points
    // (hundreds of GiB).
    const auto evaluatedPoints = [](const std::string& lhSearch)
    {
        TempDir dir;
        writeTextFile(dir.file("param.txt"),
                      problemLines(4) +
                          "LOWER_BOUND * -5\nUPPER_BOUND * 5\nSSD_MADS_OPTIMIZATION yes\n"
                          "SSD_MADS_NB_VAR_IN_SUBPROBLEM 2\nMAX_BB_EVAL_IN_SUBPROBLEM 5\n"
                          "MAX_ITERATIONS 3\nLH_SEARCH " +
                          lhSearch + " 0\n");
        ScopedEnv mode("QARNO_TEST_BB_MODE", std::string("quad"));
        ScopedEnv points("QARNO_TEST_BB_POINTS_LOG", dir.file("points.txt"));
        const ProcessResult result = runQarno(dir, true, "524288");
        EXPECT_EQ(0, result.exitStatus) << result.err;
        EXPECT_FALSE(contains(result.err, "memory")) << result.err;
        return QarnoTest::linesOf(QarnoTest::readTextFile(dir.file("points.txt")));
    };
    const auto withinBudget = evaluatedPoints("5");
    EXPECT_GT(withinBudget.size(), 10u);
    for (const char* asked : {"100000", "2000000000"})
    {
        SCOPED_TRACE(asked);
        EXPECT_EQ(withinBudget, evaluatedPoints(asked));
    }
}

TEST(QarnoInputLimits, MemoryThatRunsOutDuringTheRunIsSaid)
{
    // The simplex of Nelder-Mead alone in 30000 variables needs 7 GB: not
    // a first poll, so the run starts, evaluates X0 and then runs out of
    // the 2 GiB it is given.
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer's allocator takes no limit of the address space";
#endif
    TempDir dir;
    writeTextFile(dir.file("param.txt"),
                  problemLines(30000) + "MAX_BB_EVAL 5\nNM_OPTIMIZATION yes\n");
    ScopedEnv mode("QARNO_TEST_BB_MODE", std::string("quad"));
    const ProcessResult result = runQarno(dir, true);
    EXPECT_EQ(1, result.exitStatus);
    EXPECT_TRUE(
        contains(result.err, "Error: QARNO ran out of memory during the run (std::bad_alloc)\n"))
        << result.err;
}

TEST(QarnoInputLimits, ARunUnderASmallStackGoesToItsEnd)
{
    // A stack limit of 64 KiB or 32 KiB (ulimit -s), set for qarno alone:
    // the program's output is read in pieces of 64 KiB, which must not
    // take the stack, nor must the keyword tables built at the start.
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer's frames are far larger than the program's own";
#endif
    for (const std::string stackKiB : {"64", "32"})
    {
        SCOPED_TRACE("ulimit -s " + stackKiB);
        TempDir dir;
        writeTextFile(dir.file("param.txt"),
                      problemLines(2) +
                          "MAX_BB_EVAL 20\nTMP_DIR tmp\nADD_SEED_TO_FILE_NAMES no\n"
                          "HISTORY_FILE h.txt\nSOLUTION_FILE sol.txt\nSTATS_FILE st.txt BBE OBJ\n"
                          "CACHE_FILE cache.txt\n");
        ASSERT_EQ(0, ::mkdir(dir.file("tmp").c_str(), 0700));
        ScopedEnv mode("QARNO_TEST_BB_MODE", std::string("quad"));
        ScopedEnv log("QARNO_TEST_BB_LOG", dir.file("bb.log"));
        const ProcessResult result = QarnoTest::runProgram(
            "/bin/sh", {"-c", "ulimit -s " + stackKiB + " && exec \"$0\" param.txt", qarnoExe()},
            dir.path());
        EXPECT_EQ(0, result.termSignal);
        EXPECT_EQ(0, result.exitStatus) << result.err;
        EXPECT_EQ(20u, QarnoTest::linesOf(QarnoTest::readTextFile(dir.file("bb.log"))).size());
        EXPECT_EQ(20u, QarnoTest::linesOf(QarnoTest::readTextFile(dir.file("h.txt"))).size());
        EXPECT_EQ(1u, QarnoTest::linesOf(QarnoTest::readTextFile(dir.file("sol.txt"))).size());
        EXPECT_FALSE(QarnoTest::linesOf(QarnoTest::readTextFile(dir.file("st.txt"))).empty());
        EXPECT_EQ(20u,
                  QarnoTest::cachedPointsOf(QarnoTest::readTextFile(dir.file("cache.txt"))).size());
        // Nothing of the run is left behind: no lock file, no input file
        // of the blackbox.
        for (const char* left : {"h.txt.lock", "sol.txt.lock", "st.txt.lock", "cache.txt.lock"})
        {
            EXPECT_FALSE(exists(dir.file(left))) << left;
        }
        EXPECT_TRUE(std::filesystem::is_empty(dir.file("tmp")));
    }
}

TEST(QarnoInputLimits, MaxTimeHoldsWhileALatinHypercubeSampleIsDrawn)
{
    // MAX_TIME 0 has run out before the first draw: nothing of the sample
    // is drawn, and no blackbox is run or refused for it.
    TempDir dir;
    writeTextFile(dir.file("param.txt"), problemLines(2) + "LOWER_BOUND * -5\n"
                                                           "UPPER_BOUND * 5\n"
                                                           "LH_EVAL 20000\n"
                                                           "MAX_TIME 0\n");
    ScopedEnv log("QARNO_TEST_BB_LOG", dir.file("bb.log"));
    const ProcessResult result = runQarno(dir);
    EXPECT_EQ(0u, countOf(result.err, "Evaluation error")) << result.err.substr(0, 1000);
    EXPECT_FALSE(exists(dir.file("bb.log")));
}

/// What a run of `/bin/sh -c script arg0` in `dir` left, with the peak
/// resident memory (KiB) that any of its processes reached.
struct MeasuredRun
{
    int exitStatus = -1;
    bool timedOut = false;
    long peakKiB = -1;
    std::string out;
    std::string err;
};

/// Runs the script in a child of its own, whose only children are the
/// processes of the run: their peak is theirs alone, whatever the test
/// process ran before. The run is bounded by `maxSeconds`, as
/// `RunningProgram::finish` bounds it.
MeasuredRun runMeasured(const std::string& script, const std::string& arg0, const TempDir& dir,
                        double maxSeconds)
{
    MeasuredRun measured;
    int ends[2] = {-1, -1};
    if (0 != ::pipe(ends))
    {
        return measured;
    }
    const pid_t pid = ::fork();
    if (0 == pid)
    {
        ::close(ends[0]);
        std::string report;
        {
            QarnoTest::RunningProgram program("/bin/sh", {"-c", script, arg0}, dir.path());
            const ProcessResult result = program.finish(maxSeconds);
            writeTextFile(dir.file("run.out"), result.out);
            writeTextFile(dir.file("run.err"), result.err);
            report = std::to_string(result.exitStatus) + " " + (result.timedOut ? "1" : "0");
        }
        struct rusage usage;
        const long peak = (0 == ::getrusage(RUSAGE_CHILDREN, &usage)) ? usage.ru_maxrss : -1;
        report += " " + std::to_string(peak);
        const ssize_t written = ::write(ends[1], report.data(), report.size());
        ::_exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    ::close(ends[1]);
    std::string report;
    char buffer[64];
    for (ssize_t got = ::read(ends[0], buffer, sizeof(buffer)); got > 0;
         got = ::read(ends[0], buffer, sizeof(buffer)))
    {
        report.append(buffer, static_cast<size_t>(got));
    }
    ::close(ends[0]);
    if (pid > 0)
    {
        ::waitpid(pid, nullptr, 0);
    }
    std::istringstream in(report);
    int timedOut = 0;
    in >> measured.exitStatus >> timedOut >> measured.peakKiB;
    measured.timedOut = (0 != timedOut);
    measured.out = QarnoTest::readTextFile(dir.file("run.out"));
    measured.err = QarnoTest::readTextFile(dir.file("run.err"));
    return measured;
}

TEST(QarnoInputLimits, TheHotRestartDialogOnEndlessInputEndsAsAtTheEndOfInput)
{
    // A Ctrl-C during the third evaluation opens the hot-restart dialog,
    // which reads standard input: input without a line end (/dev/zero, all
    // NUL bytes; an endless line of "x") is no parameter line. The dialog
    // ends as at the end of the input, and the run goes on to its budget,
    // having held at most one line of the bound of a parameter line (64
    // MiB). The run may map 2 GiB (the sanitizers reserve more than that:
    // no limit there); a dialog that read the input whole would fill them.
    constexpr double HANG_GUARD_SECONDS = 60;
    constexpr long PEAK_BOUND_KIB = 512 * 1024;
    const struct
    {
        const char* label;
        std::string run; // of qarno, "$0", on param.txt
        const char* why;
    } cases[] = {
        {"/dev/zero", "exec \"$0\" param.txt < /dev/zero", "holds a NUL byte"},
        {"an endless line", "yes x | tr -d '\\n' | \"$0\" param.txt",
         "has a line longer than 67108864 bytes"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        // f = x; the third call sends qarno (its parent) a Ctrl-C, which it
        // ignores itself: its evaluation completes.
        const std::string bb = dir.file("bb.sh");
        writeTextFile(bb, "#!/bin/sh\n"
                          "n=$(( $(cat count 2>/dev/null || echo 0) + 1 ))\n"
                          "echo $n > count\n"
                          "if [ $n -eq 3 ]; then trap '' INT; kill -INT $PPID; fi\n"
                          "read x y < \"$1\"\n"
                          "echo \"$x\"\n");
        ASSERT_EQ(0, ::chmod(bb.c_str(), 0700));
        writeTextFile(dir.file("param.txt"), "DIMENSION 2\nX0 ( 1 2 )\nBB_EXE bb.sh\n"
                                             "BB_OUTPUT_TYPE OBJ\nMAX_BB_EVAL 10\n"
                                             "HOT_RESTART_ON_USER_INTERRUPT yes\n");
#ifdef __SANITIZE_ADDRESS__
        const std::string limit;
#else
        const std::string limit = "ulimit -v 2097152 && ";
#endif
        const MeasuredRun run = runMeasured(limit + c.run, qarnoExe(), dir, HANG_GUARD_SECONDS);

        ASSERT_FALSE(run.timedOut) << run.out << run.err;
        EXPECT_TRUE(contains(run.out, "QARNO caught User interruption.")) << run.out;
        EXPECT_TRUE(contains(run.out, "or enter parameter values, ending with CTRL-D.\n"))
            << run.out;
        EXPECT_TRUE(contains(run.err, std::string("Warning: the hot restart dialog ends: its "
                                                  "input ") +
                                          c.why + "\n"))
            << run.err;
        EXPECT_EQ(0, run.exitStatus) << run.out << run.err;
        EXPECT_EQ("10\n", QarnoTest::readTextFile(dir.file("count")));
        EXPECT_GT(run.peakKiB, 0);
        EXPECT_LT(run.peakKiB, PEAK_BOUND_KIB);
    }
}

} // namespace
