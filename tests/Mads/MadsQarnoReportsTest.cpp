// What a run through the qarno program reports, against its own history
// file: the solution file and the final display hold one point, the first
// evaluated of the lowest value; what the blackbox executable receives: 0,
// never -0; what the help says of the model algorithms of this build, of
// its budgets and settings, and its relative sizes read as it shows them,
// with the frame the mesh makes of them.

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/CacheSupport.hpp"
#include "support/FrontEndSupport.hpp"
#include "support/MadsSupport.hpp"
#include "support/TestSupport.hpp"

namespace
{

using QarnoTest::linesOf;
using QarnoTest::qarnoExe;
using QarnoTest::readTextFile;
using QarnoTest::runProgram;
using QarnoTest::TempDir;
using QarnoTest::writeTextFile;

/// A blackbox bb.sh in `dir` that appends the points it gets to inputs.txt
/// and prints, for each point (x, y), the value of the awk expression `f` at
/// full precision.
void writeBlackbox(const TempDir& dir, const std::string& f)
{
    const std::string path = dir.file("bb.sh");
    writeTextFile(path, "#!/bin/sh\ncat \"$1\" >> inputs.txt\n"
                        "exec awk '{ x = $1; y = $2; printf \"%.17g\\n\", " +
                            f + " }' \"$1\"\n");
    ::chmod(path.c_str(), 0700);
}

/// The numbers of a line, read as doubles; the text between "(" and ")"
/// when there are parentheses.
std::vector<double> numbersOf(std::string line)
{
    const size_t open = line.find('(');
    if (std::string::npos != open)
    {
        line = line.substr(open + 1, line.find(')') - open - 1);
    }
    std::istringstream in(line);
    std::vector<double> numbers;
    std::string word;
    while (in >> word)
    {
        numbers.push_back(std::strtod(word.c_str(), nullptr));
    }
    return numbers;
}

const char* const ROSENBROCK = "100 * (y - x * x) ^ 2 + (1 - x) ^ 2";

TEST(MadsQarnoReports, SolutionFileAndDisplayHoldTheFirstEvaluatedOfTheLowestValue)
{
    const struct
    {
        const char* label;
        const char* f;
        const char* lines;
    } cases[] = {
        // The comparison tolerance (1e-13) finds several points equal to
        // the best one, which the exact values tell apart.
        {"Nelder-Mead alone", ROSENBROCK,
         "X0 ( -1.2 1 )\nLOWER_BOUND * -5\nUPPER_BOUND * 5\nGRANULARITY * 1e-7\n"
         "NM_OPTIMIZATION yes\n"},
        {"MADS", ROSENBROCK,
         "X0 ( -1.5 1 )\nLOWER_BOUND * -2\nUPPER_BOUND * 2\nGRANULARITY * 1e-7\n"
         "MAX_BB_EVAL 1000\n"},
        // An objective of small magnitude: MADS keeps the first point within
        // the tolerance of the later, lower ones (before, the solution file
        // and the display held (0.5, 0.25) at f = 4.25e-14, not (0.33, 0.23)
        // at 5.8e-15).
        {"MADS, objective of small magnitude", "1e-12 * ((x - 0.3) ^ 2 + (y - 0.3) ^ 2)",
         "X0 ( -1 1 )\nLOWER_BOUND * -5\nUPPER_BOUND * 5\nGRANULARITY * 1e-7\n"
         "MAX_BB_EVAL 3000\n"},
        // Integer points of equal values around the lowest ones.
        {"integer variables on a plateau",
         "((x - 1) ^ 2 + (y - 1) ^ 2 > 2) ? (x - 1) ^ 2 + (y - 1) ^ 2 - 2 : 0",
         "X0 ( 0 5 )\nLOWER_BOUND * -5\nUPPER_BOUND * 5\nBB_INPUT_TYPE * I\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeBlackbox(dir, c.f);
        writeTextFile(dir.file("param.txt"), std::string("DIMENSION 2\n"
                                                         "BB_EXE bb.sh\n"
                                                         "BB_OUTPUT_TYPE OBJ\n"
                                                         "ADD_SEED_TO_FILE_NAMES no\n"
                                                         "DISPLAY_DEGREE 2\n"
                                                         "HISTORY_FILE history.txt\n"
                                                         "SOLUTION_FILE solution.txt\n") +
                                                 c.lines);
        const auto run = runProgram(qarnoExe(), {"param.txt"}, dir.path());
        ASSERT_EQ(0, run.exitStatus) << run.out << run.err;

        std::vector<double> first;
        size_t ties = 0;
        for (const auto& line : linesOf(readTextFile(dir.file("history.txt"))))
        {
            const auto numbers = numbersOf(line);
            ASSERT_EQ(3u, numbers.size()) << line;
            if (first.empty() || numbers[2] < first[2])
            {
                first = numbers;
            }
        }
        for (const auto& line : linesOf(readTextFile(dir.file("history.txt"))))
        {
            ties += (numbersOf(line)[2] < first[2] + 1e-13) ? 1 : 0;
        }
        EXPECT_GT(ties, 1u);

        EXPECT_EQ(first, numbersOf(readTextFile(dir.file("solution.txt"))));
        const auto lines = linesOf(run.out);
        auto shown = lines.end();
        for (auto it = lines.begin(); it != lines.end(); ++it)
        {
            if (0 == it->rfind("Best feasible solution", 0))
            {
                shown = it;
            }
        }
        ASSERT_NE(lines.end(), shown) << run.out;
        const auto coordinates = numbersOf(*shown);
        ASSERT_EQ(2u, coordinates.size()) << *shown;
        EXPECT_NEAR(first[0], coordinates[0], 5e-8) << *shown;
        EXPECT_NEAR(first[1], coordinates[1], 5e-8) << *shown;
    }
}

TEST(MadsQarnoReports, BlackboxReceivesZeroNeverMinusZero)
{
    // Integer variables around 0: before, points such as "-0 -0" and
    // "-10 -0" reached the blackbox, and its history.
    TempDir dir;
    writeBlackbox(dir, "$1 * $1 + $2 * $2");
    writeTextFile(dir.file("param.txt"), "DIMENSION 2\n"
                                         "X0 ( 3 -2 )\n"
                                         "BB_INPUT_TYPE * I\n"
                                         "LOWER_BOUND * -10\n"
                                         "UPPER_BOUND * 10\n"
                                         "BB_EXE bb.sh\n"
                                         "BB_OUTPUT_TYPE OBJ\n"
                                         "ADD_SEED_TO_FILE_NAMES no\n"
                                         "HISTORY_FILE history.txt\n"
                                         "DISPLAY_DEGREE 0\n");
    const auto run = runProgram(qarnoExe(), {"param.txt"}, dir.path());
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err;

    for (const char* file : {"inputs.txt", "history.txt"})
    {
        SCOPED_TRACE(file);
        const auto lines = linesOf(readTextFile(dir.file(file)));
        EXPECT_GT(lines.size(), 10u);
        size_t zeros = 0;
        for (const auto& line : lines)
        {
            std::istringstream in(line);
            std::string word;
            while (in >> word)
            {
                EXPECT_NE("-0", word) << line;
                zeros += ("0" == word) ? 1 : 0;
            }
        }
        EXPECT_GT(zeros, 0u);
    }
}

TEST(MadsQarnoReports, HelpOfTheModelAlgorithmsSaysWhatARunDoesInThisBuild)
{
    // Before, the helps of the algorithms said "Replaces the other
    // optimization strategies", those of the searches nothing of this build,
    // and the refusal named a build option that does not exist.
    const struct
    {
        const char* keyword;
        const char* help;
        int exitStatus;
        const char* said;
    } cases[] = {
        {"QUAD_MODEL_OPTIMIZATION",
         "Not in this build: a run with QUAD_MODEL_OPTIMIZATION yes runs MADS without it", 0,
         "Warning: QUAD_MODEL_OPTIMIZATION is set, but this run uses MADS without the "
         "quadratic-model algorithm."},
        {"TESKORA_MODEL_EVAL",
         "Not in this build: the surrogate-model algorithm does not run, and a run with "
         "TESKORA_MODEL_EVAL yes is refused",
         1,
         "Teskora Model sampling cannot be used: the surrogate-model algorithm does not run in "
         "this build. Set parameter TESKORA_MODEL_EVAL to false."},
        {"QUAD_MODEL_SEARCH",
         "Not in this build: a run with QUAD_MODEL_SEARCH yes runs MADS without this search", 0,
         "Warning: QUAD_MODEL_SEARCH is set, but this run uses MADS without the quadratic-model "
         "search."},
        {"TESKORA_SEARCH",
         "Not in this build: a run with TESKORA_SEARCH yes runs MADS without this search", 0,
         "Warning: TESKORA_SEARCH is set, but this run uses MADS without the surrogate-model "
         "search."},
        {"PSD_MADS_OPTIMIZATION",
         "Not in this build: a run with PSD_MADS_OPTIMIZATION yes is refused", 1,
         "Error: PSD_MADS_OPTIMIZATION can only be used when OpenMP is available."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.keyword);
        TempDir dir;
        const auto help = runProgram(qarnoExe(), {"-h", c.keyword}, dir.path());
        EXPECT_EQ(0, help.exitStatus);
        EXPECT_NE(std::string::npos, help.out.find(c.help)) << help.out;
        EXPECT_EQ(std::string::npos, help.out.find("Replaces the other")) << help.out;

        writeBlackbox(dir, "x * x + y * y");
        writeTextFile(dir.file("param.txt"), std::string("DIMENSION 2\n"
                                                         "X0 ( 1 2 )\n"
                                                         "BB_EXE bb.sh\n"
                                                         "BB_OUTPUT_TYPE OBJ\n"
                                                         "MAX_BB_EVAL 10\n") +
                                                 c.keyword + " yes\n");
        const auto run = runProgram(qarnoExe(), {"param.txt"}, dir.path());
        EXPECT_EQ(c.exitStatus, run.exitStatus) << run.out << run.err;
        EXPECT_NE(std::string::npos, run.err.find(c.said)) << run.err;
        EXPECT_EQ(std::string::npos, run.err.find("USE_TESKORA")) << run.err;
    }
}

TEST(MadsQarnoReports, OutputTypesAreTheOnesThisBuildTakes)
{
    // Before, the help promised a bi-objective run and a filter type F, and
    // two OBJ were taken: the run minimised the first and dropped the other.
    TempDir dir;
    const auto help = runProgram(qarnoExe(), {"-h", "BB_OUTPUT_TYPE"}, dir.path());
    EXPECT_EQ(0, help.exitStatus);
    EXPECT_NE(std::string::npos,
              help.out.find("OBJ: objective value to minimize; exactly one OBJ (this build "
                            "minimises one objective)"))
        << help.out;
    for (const char* promise : {"bi-objective", " F: ", "filter"})
    {
        EXPECT_EQ(std::string::npos, help.out.find(promise)) << promise << "\n" << help.out;
    }

    const struct
    {
        const char* types;
        int exitStatus;
        const char* said;
    } cases[] = {
        {"OBJ OBJ", 1,
         "Parameters check: BB_OUTPUT_TYPE \"OBJ OBJ\" has 2 objectives: this build minimises "
         "one objective (one OBJ)"},
        {"OBJ F", 1, "Unrecognized string for QARNO::BBOutputType: F"},
    };
    writeBlackbox(dir, "x * x + y * y");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.types);
        writeTextFile(dir.file("param.txt"), std::string("DIMENSION 2\n"
                                                         "X0 ( 1 2 )\n"
                                                         "BB_EXE bb.sh\n"
                                                         "MAX_BB_EVAL 10\n"
                                                         "BB_OUTPUT_TYPE ") +
                                                 c.types + "\n");
        const auto run = runProgram(qarnoExe(), {"param.txt"}, dir.path());
        EXPECT_EQ(c.exitStatus, run.exitStatus) << run.out << run.err;
        EXPECT_NE(std::string::npos, run.err.find(c.said)) << run.err;
    }
}

TEST(MadsQarnoReports, RealVariablesReachTheBlackboxAsFullDoublesUnlessOnADecimalGrid)
{
    // What the README says: without GRANULARITY a real variable takes any
    // double (0.5700000000000001), with GRANULARITY 0.01 only multiples of
    // 0.01, written as such.
    const struct
    {
        const char* granularity;
        bool fullDoubles;
    } cases[] = {{"", true}, {"GRANULARITY * 0.01\n", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.granularity);
        TempDir dir;
        writeBlackbox(dir, "($1 - 0.42) ^ 2 + ($2 - 0.1) ^ 2");
        writeTextFile(dir.file("param.txt"), std::string("DIMENSION 2\n"
                                                         "X0 ( 1 1 )\n"
                                                         "LOWER_BOUND * -5\n"
                                                         "UPPER_BOUND * 5\n"
                                                         "BB_EXE bb.sh\n"
                                                         "BB_OUTPUT_TYPE OBJ\n"
                                                         "MAX_BB_EVAL 60\n"
                                                         "DISPLAY_DEGREE 0\n") +
                                                 c.granularity);
        const auto run = runProgram(qarnoExe(), {"param.txt"}, dir.path());
        ASSERT_EQ(0, run.exitStatus) << run.out << run.err;
        size_t longest = 0;
        std::istringstream in(readTextFile(dir.file("inputs.txt")));
        std::string word;
        while (in >> word)
        {
            const size_t dot = word.find('.');
            longest = std::max(longest, (std::string::npos == dot) ? 0 : word.size() - dot - 1);
        }
        if (c.fullDoubles)
        {
            EXPECT_GT(longest, 10u);
        }
        else
        {
            EXPECT_EQ(2u, longest);
        }
    }
}

TEST(MadsQarnoReports, RelativeSizesAreReadAsTheHelpShowsThem)
{
    // Before, the help's "MIN_MESH_SIZE r1E-5" was refused ("cannot use
    // r1E-5 as an index"), and so was each relative value. A relative size
    // is that fraction of each variable's range between its bounds, here 16
    // and 4: a run evaluates the points of a run given the sizes themselves.
    for (const char* keyword : {"MIN_MESH_SIZE", "MIN_FRAME_SIZE"})
    {
        SCOPED_TRACE(keyword);
        TempDir dir;
        const auto help = runProgram(qarnoExe(), {"-h", keyword}, dir.path());
        EXPECT_EQ(0, help.exitStatus);
        EXPECT_NE(std::string::npos,
                  help.out.find(" . Example: " + std::string(keyword) + " r1E-5\n"))
            << help.out;
    }

    const auto evaluated =
        [](const std::string& bounds, const std::string& line, int& status, std::string& err)
    {
        TempDir dir;
        writeBlackbox(dir, "($1 - 0.42) ^ 2 + ($2 - 0.1) ^ 2");
        writeTextFile(dir.file("param.txt"), "DIMENSION 2\n"
                                             "X0 ( 3 1 )\n" +
                                                 bounds +
                                                 "BB_EXE bb.sh\n"
                                                 "BB_OUTPUT_TYPE OBJ\n"
                                                 "MAX_BB_EVAL 50\n"
                                                 "DISPLAY_DEGREE 0\n" +
                                                 line + "\n");
        const auto run = runProgram(qarnoExe(), {"param.txt"}, dir.path());
        status = run.exitStatus;
        err = run.err;
        return readTextFile(dir.file("inputs.txt"));
    };
    const std::string bounds = "LOWER_BOUND ( -8 0 )\nUPPER_BOUND ( 8 4 )\n";

    const struct
    {
        const char* relative;
        const char* absolute;
        // Sizes that show in the points: the run evaluates other points
        // than one without them.
        bool shows;
    } cases[] = {
        {"MIN_MESH_SIZE r1E-5", "MIN_MESH_SIZE ( 1.6e-4 4e-5 )", false},
        {"MIN_FRAME_SIZE r1E-5", "MIN_FRAME_SIZE ( 1.6e-4 4e-5 )", false},
        {"MIN_FRAME_SIZE r0.0625", "MIN_FRAME_SIZE ( 1 0.25 )", true},
        {"MIN_FRAME_SIZE * r0.0625", "MIN_FRAME_SIZE ( 1 0.25 )", true},
        {"MIN_MESH_SIZE 1 r0.0625", "MIN_MESH_SIZE 1 0.25", true},
        {"INITIAL_FRAME_SIZE 0-1 R0.25", "INITIAL_FRAME_SIZE ( 4 1 )", true},
        {"INITIAL_MESH_SIZE ( r0.0625 0.1 )", "INITIAL_MESH_SIZE ( 1 0.1 )", true},
    };
    int status = -1;
    std::string err;
    const std::string withoutSizes = evaluated(bounds, "", status, err);
    ASSERT_EQ(0, status) << err;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.relative);
        const std::string relative = evaluated(bounds, c.relative, status, err);
        EXPECT_EQ(0, status) << err;
        const std::string absolute = evaluated(bounds, c.absolute, status, err);
        EXPECT_EQ(0, status) << err;
        EXPECT_FALSE(relative.empty());
        EXPECT_EQ(absolute, relative);
        if (c.shows)
        {
            EXPECT_NE(withoutSizes, relative);
        }
    }

    // Without both bounds of a variable a relative size means nothing.
    const struct
    {
        const char* bounds;
        const char* line;
        const char* said;
    } refused[] = {
        {"LOWER_BOUND ( -8 - )\nUPPER_BOUND ( 8 4 )\n", "MIN_MESH_SIZE r1E-5",
         "Check: invalid value for parameter MIN_MESH_SIZE at index 1: r1e-05 is relative to the "
         "bounds of variable 1, which has no lower bound\n"},
        {"LOWER_BOUND ( -8 0 )\nUPPER_BOUND ( inf 4 )\n", "INITIAL_FRAME_SIZE 0 r0.125",
         "Check: invalid value for parameter INITIAL_FRAME_SIZE at index 0: r0.125 is relative to "
         "the bounds of variable 0, which has no upper bound\n"},
    };
    for (const auto& r : refused)
    {
        SCOPED_TRACE(r.line);
        EXPECT_EQ("", evaluated(r.bounds, r.line, status, err));
        EXPECT_EQ(1, status);
        EXPECT_NE(std::string::npos, err.find(r.said)) << err;
    }
}

/// The help block of `keyword` alone in the output of `qarno -h keyword`,
/// which also shows every keyword whose help names it; empty when absent.
std::string helpBlockOf(const std::string& out, const std::string& keyword)
{
    const std::string start = "\n" + keyword + " {";
    const size_t at = out.find(start);
    if (std::string::npos == at)
    {
        return std::string();
    }
    return out.substr(at + 1, out.find("\n}", at) - at);
}

TEST(MadsQarnoReports, HelpOfBudgetsAndSettingsSaysWhatARunDoes)
{
    // Before, the help spoke of another system: evaluations beyond
    // MAX_BB_EVAL with blocks, a bi-objective mode, a starting point read
    // from a file, a cache size that ends the run, threads, output files of
    // the blackbox in TMP_DIR, a sample evaluated whole whatever the budget.
    const struct
    {
        const char* keyword;
        const char* said;    // empty: nothing new to find
        const char* notSaid; // the text of the other system
    } helps[] = {
        {"MAX_BB_EVAL",
         " . Never exceeded: a block of BB_MAX_BLOCK_SIZE points is cut to the evaluations it "
         "leaves\n",
         "bi-objective"},
        {"BB_MAX_BLOCK_SIZE",
         " . A block is cut to what the budgets leave (MAX_BB_EVAL, MAX_EVAL, "
         "MAX_BB_EVAL_IN_SUBPROBLEM): no count exceeds its budget\n",
         "may exceed"},
        {"X0", " . Arguments: DIMENSION reals\n", "x0.txt"},
        {"MAX_CACHE_SIZE",
         " . Not in this build: the cache keeps every point, and a run does not stop on its "
         "size\n",
         "terminates"},
        {"NB_THREADS_OPENMP",
         " . Not in this build: every run evaluates its points in one thread, whatever the value\n",
         "the parallel runtime decides"},
        {"TMP_DIR",
         " . Directory where the input files of the blackbox executable are put (its output is "
         "read from its standard output)\n",
         "output files"},
        {"LH_EVAL",
         " . No more points than the evaluation budgets allow: with MAX_BB_EVAL 20, a sample of "
         "20 points\n",
         "all of them are evaluated"},
    };
    TempDir dir;
    for (const auto& h : helps)
    {
        SCOPED_TRACE(h.keyword);
        const auto help = runProgram(qarnoExe(), {"-h", h.keyword}, dir.path());
        EXPECT_EQ(0, help.exitStatus);
        const std::string block = helpBlockOf(help.out, h.keyword);
        EXPECT_NE(std::string::npos, block.find(h.said)) << help.out;
        EXPECT_EQ(std::string::npos, block.find(h.notSaid)) << block;
    }

    // What the runs do, as the help now says.
    const struct
    {
        const char* lines;
        int exitStatus;
        size_t calls;
    } runs[] = {
        {"X0 ( 1 2 )\nMAX_BB_EVAL 7\nBB_MAX_BLOCK_SIZE 4\n", 0, 7},
        {"X0 ( 1 2 )\nMAX_BB_EVAL 12\nMAX_CACHE_SIZE 3\n", 0, 12},
        {"LH_EVAL 100\nMAX_BB_EVAL 20\n", 0, 20},
        {"X0 x0.txt\nMAX_BB_EVAL 5\n", 1, 0},
    };
    for (const auto& r : runs)
    {
        SCOPED_TRACE(r.lines);
        TempDir runDir;
        writeBlackbox(runDir, "x * x + y * y");
        writeTextFile(runDir.file("x0.txt"), "1 2\n");
        writeTextFile(runDir.file("param.txt"), std::string("DIMENSION 2\n"
                                                            "LOWER_BOUND * -5\n"
                                                            "UPPER_BOUND * 5\n"
                                                            "BB_EXE bb.sh\n"
                                                            "BB_OUTPUT_TYPE OBJ\n"
                                                            "DISPLAY_DEGREE 0\n") +
                                                    r.lines);
        const auto run = runProgram(qarnoExe(), {"param.txt"}, runDir.path());
        EXPECT_EQ(r.exitStatus, run.exitStatus) << run.out << run.err;
        EXPECT_EQ(r.calls, linesOf(readTextFile(runDir.file("inputs.txt"))).size());
    }
}

TEST(MadsQarnoReports, TheReadmeExampleOfARelativeSizeShowsTheFrameTheMeshTakes)
{
    // The README: INITIAL_FRAME_SIZE * r0.5 on an integer variable of range 5
    // is 3, which MADS keeps as 1, 2 or 5 times a power of ten: the run
    // starts with a frame of 2, as one given an absolute 3 does, and 4 to 9
    // become 5 ("Delta frame size" from DISPLAY_DEGREE 3 on).
    const auto runWith = [](const std::string& frameSize, std::string& out)
    {
        TempDir dir;
        writeBlackbox(dir, "(x - 4) ^ 2 + (y - 1) ^ 2");
        writeTextFile(dir.file("param.txt"), "DIMENSION 2\n"
                                             "X0 ( 1 2 )\n"
                                             "LOWER_BOUND * 0\n"
                                             "UPPER_BOUND * 5\n"
                                             "BB_INPUT_TYPE * I\n"
                                             "BB_EXE bb.sh\n"
                                             "BB_OUTPUT_TYPE OBJ\n"
                                             "MAX_BB_EVAL 20\n"
                                             "DISPLAY_DEGREE 3\n"
                                             "INITIAL_FRAME_SIZE " +
                                                 frameSize + "\n");
        const auto run = runProgram(qarnoExe(), {"param.txt"}, dir.path());
        EXPECT_EQ(0, run.exitStatus) << run.out << run.err;
        out = run.out;
        return readTextFile(dir.file("inputs.txt"));
    };
    std::string out;
    const std::string ofTwo = runWith("* 2", out);
    const struct
    {
        const char* frameSize;
        const char* shown;
        bool likeTwo;
    } cases[] = {
        {"* r0.5", "Delta frame size = 2 2\n", true},
        {"* 3", "Delta frame size = 2 2\n", true},
        {"* 4", "Delta frame size = 5 5\n", false},
        {"* r1", "Delta frame size = 5 5\n", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.frameSize);
        const std::string evaluated = runWith(c.frameSize, out);
        // The first frame shown is the one the run starts with.
        const size_t first = out.find("Delta frame size = ");
        ASSERT_NE(std::string::npos, first) << out;
        EXPECT_EQ(first, out.find(c.shown)) << out;
        EXPECT_EQ(c.likeTwo, ofTwo == evaluated);
    }
}

TEST(MadsQarnoReports, SettingsThatLeaveTheRunNothingToDoAreRefusedByName)
{
    // Before: "QARNO run failed" for MAX_BLOCK_EVAL 0, "No iterations to run"
    // thrown during the run for MAX_ITERATION_PER_MEGAITERATION 0, and
    // "DIMENSION must be positive" for every variable fixed.
    const char* const twoVariables = "DIMENSION 2\nX0 ( 0 0 )\n";
    const struct
    {
        const char* problem;
        const char* line;
        int exitStatus;
        const char* said;
    } cases[] = {
        {twoVariables, "MAX_ITERATION_PER_MEGAITERATION 0", 1,
         "Parameter MAX_ITERATION_PER_MEGAITERATION must be positive\n"},
        {twoVariables, "FIXED_VARIABLE * 0", 1,
         "Parameters check: every variable is fixed (FIXED_VARIABLE ( 0 0 )): nothing to "
         "optimise\n"},
        // The one variable of the problem.
        {"DIMENSION 1\nX0 ( 0 )\n", "FIXED_VARIABLE 0", 1,
         "Parameters check: every variable is fixed (FIXED_VARIABLE ( 0 )): nothing to "
         "optimise\n"},
        {twoVariables, "SSD_MADS_OPTIMIZATION yes\nSSD_MADS_NB_SUBPROBLEM 0", 1,
         "Parameter SSD_MADS_NB_SUBPROBLEM must be positive\n"},
        // Budgets: 0 is no limit.
        {twoVariables, "MAX_BLOCK_EVAL 0", 0, ""},
        {twoVariables, "SSD_MADS_OPTIMIZATION yes\nMAX_BB_EVAL_IN_SUBPROBLEM 0", 0, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.problem) + c.line);
        TempDir dir;
        writeBlackbox(dir, "($1 - 1) ^ 2 + ($2 - 1) ^ 2");
        writeTextFile(dir.file("param.txt"), std::string(c.problem) +
                                                 "BB_EXE bb.sh\n"
                                                 "BB_OUTPUT_TYPE OBJ\n"
                                                 "MAX_BB_EVAL 20\n"
                                                 "DISPLAY_DEGREE 0\n" +
                                                 c.line + "\n");
        const auto run = runProgram(qarnoExe(), {"param.txt"}, dir.path());
        EXPECT_EQ(c.exitStatus, run.exitStatus) << run.out << run.err;
        EXPECT_NE(std::string::npos, run.err.find(c.said)) << run.err;
        const size_t evaluated = linesOf(readTextFile(dir.file("inputs.txt"))).size();
        EXPECT_EQ(0 == c.exitStatus ? 20u : 0u, evaluated);
    }
}

} // namespace
