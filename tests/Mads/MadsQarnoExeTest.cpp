// MADS through the qarno program and the blackbox executable: the final
// solution, the cache file written at the end, a second process that goes on
// from that cache without evaluating a point twice, the solution file and
// the marked successes that follow the best point, a run shown at every
// display degree, granular variables that reach the blackbox on their grid,
// the folder a blackbox command runs in, the "$" that marks a command,
// read only where the user wrote it, an objective without a bottom and a
// space decomposition without the cache on a noisy objective.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/CacheSupport.hpp"
#include "support/EvaluatorSupport.hpp"
#include "support/FrontEndSupport.hpp"
#include "support/MadsSupport.hpp"
#include "support/TestSupport.hpp"

namespace
{

using QarnoTest::linesOf;
using QarnoTest::nobodyRuns;
using QarnoTest::qarnoExe;
using QarnoTest::readTextFile;
using QarnoTest::RunningProgram;
using QarnoTest::runProgram;
using QarnoTest::ScopedEnv;
using QarnoTest::shellWord;
using QarnoTest::TempDir;
using QarnoTest::writeTextFile;

using QarnoTest::contains;

/// The numbers of each line of a text, read in the classic locale.
std::vector<std::vector<double>> numberLines(const std::string& text)
{
    std::vector<std::vector<double>> lines;
    for (const auto& line : linesOf(text))
    {
        std::istringstream in(line);
        in.imbue(std::locale::classic());
        std::vector<double> numbers;
        double x = 0;
        while (in >> x)
        {
            numbers.push_back(x);
        }
        if (!numbers.empty())
        {
            lines.push_back(numbers);
        }
    }
    return lines;
}

/// The OBJ column of the lines of standard output marked as successes
/// ("BBE OBJ" lines ending in "*").
std::vector<double> markedObjectives(const std::string& out)
{
    std::vector<double> marked;
    for (const auto& line : linesOf(out))
    {
        const size_t star = line.find_last_not_of(' ');
        if (std::string::npos == star || '*' != line[star])
        {
            continue;
        }
        std::istringstream in(line);
        in.imbue(std::locale::classic());
        double bbe = 0;
        double f = 0;
        if (in >> bbe >> f)
        {
            marked.push_back(f);
        }
    }
    return marked;
}

TEST(MadsQarnoExe, RunsThenGoesOnFromTheCacheFile)
{
    TempDir dir;
    writeTextFile(dir.file("param.txt"), "DIMENSION 3\n"
                                         "X0 ( 3 -2 0 )\n"
                                         "BB_EXE " +
                                             QarnoTest::testBBExe() +
                                             "\n"
                                             "BB_OUTPUT_TYPE OBJ\n"
                                             "ADD_SEED_TO_FILE_NAMES no\n"
                                             "MAX_BB_EVAL 120\n"
                                             "CACHE_FILE cache.txt\n"
                                             "SOLUTION_FILE sol.txt\n"
                                             "DISPLAY_DEGREE 2\n");
    ScopedEnv mode("QARNO_TEST_BB_MODE", std::string("quad"));

    ScopedEnv firstLog("QARNO_TEST_BB_POINTS_LOG", dir.file("points1.txt"));
    const auto first = runProgram(qarnoExe(), {"param.txt"}, dir.path());
    ASSERT_EQ(0, first.exitStatus) << first.out << first.err;
    EXPECT_TRUE(contains(first.out, "Best feasible solution")) << first.out;

    // f = sum (x_i - 1)^2: the solution is near ( 1 1 1 ).
    const auto solution = linesOf(readTextFile(dir.file("sol.txt")));
    ASSERT_FALSE(solution.empty()) << first.out;
    std::istringstream words(solution[0]);
    std::vector<double> x(3);
    words >> x[0] >> x[1] >> x[2];
    ASSERT_TRUE(words) << solution[0];
    for (double xi : x)
    {
        EXPECT_NEAR(1, xi, 0.1) << solution[0];
    }

    // The cache file holds every point evaluated, the starting point among
    // them.
    const auto firstPoints = linesOf(readTextFile(dir.file("points1.txt")));
    EXPECT_EQ(120u, firstPoints.size());
    const auto cached = QarnoTest::cachedPointsOf(readTextFile(dir.file("cache.txt")));
    EXPECT_EQ(firstPoints.size(), cached.size());
    ASSERT_FALSE(cached.empty());
    EXPECT_EQ(1, std::count(cached.begin(), cached.end(), "( 3 -2 0 )"));
    const std::set<std::string> firstSet(firstPoints.begin(), firstPoints.end());
    EXPECT_EQ(firstPoints.size(), firstSet.size());

    // A second process reads the cache file: the path of the first run
    // costs nothing, the budget goes to new points.
    ScopedEnv secondLog("QARNO_TEST_BB_POINTS_LOG", dir.file("points2.txt"));
    const auto second = runProgram(qarnoExe(), {"param.txt"}, dir.path());
    ASSERT_EQ(0, second.exitStatus) << second.out << second.err;
    const auto secondPoints = linesOf(readTextFile(dir.file("points2.txt")));
    EXPECT_FALSE(secondPoints.empty());
    const std::set<std::string> secondSet(secondPoints.begin(), secondPoints.end());
    EXPECT_EQ(secondPoints.size(), secondSet.size());
    for (const auto& point : secondPoints)
    {
        EXPECT_EQ(0u, firstSet.count(point)) << point;
    }
    EXPECT_EQ(firstPoints.size() + secondPoints.size(),
              QarnoTest::cachedPointsOf(readTextFile(dir.file("cache.txt"))).size());
}

TEST(MadsQarnoExe, SolutionFileAndMarkedSuccessesFollowTheBestPoint)
{
    // Several points of one iteration beat the references of its start; the
    // last of them was written as the solution although an earlier one was
    // better. From an infeasible X0, no feasible point was marked at all.
    const struct
    {
        const char* label;
        std::string problem;
        std::string mode;
        size_t nbOutputs;
    } cases[] = {
        {"objective only",
         "DIMENSION 3\nX0 ( 2.2 -1.3 0.7 )\nBB_OUTPUT_TYPE OBJ\nDIRECTION_TYPE ORTHO 2N\n", "quad",
         1},
        {"infeasible X0",
         "DIMENSION 2\nX0 ( 15.3 0.2 )\nBB_OUTPUT_TYPE OBJ PB\n"
         "LOWER_BOUND * -20\nUPPER_BOUND * 20\n",
         "normal", 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeTextFile(dir.file("param.txt"), c.problem + "BB_EXE " + QarnoTest::testBBExe() +
                                                 "\n"
                                                 "MAX_BB_EVAL 40\n"
                                                 "ADD_SEED_TO_FILE_NAMES no\n"
                                                 "SOLUTION_FILE sol.txt\n"
                                                 "HISTORY_FILE history.txt\n"
                                                 "DISPLAY_DEGREE 2\n"
                                                 "DISPLAY_STATS BBE OBJ\n");
        ScopedEnv mode("QARNO_TEST_BB_MODE", c.mode);
        const auto result = runProgram(qarnoExe(), {"param.txt"}, dir.path());
        ASSERT_EQ(0, result.exitStatus) << result.out << result.err;

        // History lines: coordinates, then f (and c, feasible when c <= 0).
        std::vector<double> best;
        for (const auto& line : numberLines(readTextFile(dir.file("history.txt"))))
        {
            const double f = line[line.size() - c.nbOutputs];
            const bool feasible = 1 == c.nbOutputs || line.back() <= 0;
            if (feasible && (best.empty() || f < best[best.size() - c.nbOutputs]))
            {
                best = line;
            }
        }
        ASSERT_FALSE(best.empty()) << readTextFile(dir.file("history.txt"));
        const auto solution = numberLines(readTextFile(dir.file("sol.txt")));
        ASSERT_EQ(1u, solution.size());
        EXPECT_EQ(best, solution[0]);

        const std::vector<double> marked = markedObjectives(result.out);
        ASSERT_FALSE(marked.empty()) << result.out;
        // Shown rounded.
        const double bestF = best[best.size() - c.nbOutputs];
        EXPECT_NEAR(bestF, marked.back(), 1e-6 * std::max(1.0, std::fabs(bestF))) << result.out;
    }
}

TEST(MadsQarnoExe, ASuccessfulRunEndsWithStatusZeroAtEveryDisplayDegree)
{
    // The degree used to be set before the run, which dropped the run's
    // first block start and failed on its last block end.
    for (int degree = 0; degree <= 5; ++degree)
    {
        SCOPED_TRACE("DISPLAY_DEGREE " + std::to_string(degree));
        TempDir dir;
        writeTextFile(dir.file("param.txt"), "DIMENSION 2\n"
                                             "X0 ( 3 -2 )\n"
                                             "BB_EXE " +
                                                 QarnoTest::testBBExe() +
                                                 "\n"
                                                 "BB_OUTPUT_TYPE OBJ\n"
                                                 "MAX_BB_EVAL 4\n"
                                                 "DISPLAY_DEGREE " +
                                                 std::to_string(degree) + "\n");
        ScopedEnv mode("QARNO_TEST_BB_MODE", std::string("quad"));
        const auto result = runProgram(qarnoExe(), {"param.txt"}, dir.path());
        EXPECT_EQ(0, result.exitStatus) << result.err;
        EXPECT_EQ("", result.err);
        if (degree >= 3)
        {
            EXPECT_TRUE(contains(result.out, "Start step Main {\n")) << result.out;
            EXPECT_TRUE(contains(result.out, "} End step Main\n")) << result.out;
        }
    }
}

// f = -sum(x) without bounds: the run climbs to the largest values a point
// may hold and ends there with its best point, said to be ended by the
// precision of the numbers. Before, the blackbox read the line
// "inf 188889.7" (n = 2 on a grid of 1e-7), or the run ended after about 900
// evaluations in "setDeltas: deltaFrameSize at index 1 is not a multiple of
// granularity 1e-07".
TEST(MadsQarnoExe, AnObjectiveWithoutABottomEndsWithItsResultOnFinitePoints)
{
    const struct
    {
        size_t n;
        const char* direction;
        int block;
        double granularity; // 0: continuous
    } cases[] = {
        {1, "SINGLE", 1, 1e-7}, {2, "ORTHO 2N", 3, 1e-7}, {2, "N+1 UNI", 1, 1e-7},
        {3, "DOUBLE", 3, 0},    {5, "ORTHO 2N", 3, 1e-7},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "n = " << c.n << ", " << c.direction << ", block "
                                          << c.block << ", granularity " << c.granularity);
        TempDir dir;
        std::string x0 = "X0 (";
        for (size_t i = 0; i < c.n; ++i)
        {
            x0 += " 0";
        }
        std::ostringstream granularity;
        granularity.imbue(std::locale::classic());
        granularity << c.granularity;
        writeTextFile(dir.file("param.txt"),
                      "DIMENSION " + std::to_string(c.n) + "\n" + x0 + " )\nBB_EXE " +
                          QarnoTest::testBBExe() +
                          "\nBB_OUTPUT_TYPE OBJ\nMAX_BB_EVAL 20000\nDIRECTION_TYPE " + c.direction +
                          "\nBB_MAX_BLOCK_SIZE " + std::to_string(c.block) + "\nGRANULARITY * " +
                          granularity.str() +
                          "\nSOLUTION_FILE sol.txt\nADD_SEED_TO_FILE_NAMES no\nDISPLAY_DEGREE 2\n");
        ScopedEnv mode("QARNO_TEST_BB_MODE", std::string("negsum"));
        ScopedEnv log("QARNO_TEST_BB_POINTS_LOG", dir.file("points.txt"));
        const auto run = runProgram(qarnoExe(), {"param.txt"}, dir.path());
        ASSERT_EQ(0, run.exitStatus) << run.out << run.err;
        EXPECT_FALSE(contains(run.out + run.err, "setDeltas")) << run.err;
        EXPECT_TRUE(contains(run.out, "A termination criterion is reached: No termination (all). "
                                      "The precision of the numbers ended the run: no trial "
                                      "point could be told apart from the frame centre (Algo)"))
            << run.out.substr(run.out.size() > 3000 ? run.out.size() - 3000 : 0);

        // Every point the blackbox read is finite and on its grid; the
        // solution is the best of them.
        const auto points = numberLines(readTextFile(dir.file("points.txt")));
        ASSERT_GT(points.size(), 100u);
        EXPECT_LT(points.size(), 20000u);
        double best = std::numeric_limits<double>::infinity();
        size_t bad = 0;
        for (const auto& x : points)
        {
            ASSERT_EQ(c.n, x.size());
            double f = 0;
            for (double v : x)
            {
                const double steps = (c.granularity > 0) ? v / c.granularity : 0;
                const bool onGrid =
                    std::isfinite(steps) && std::fabs(steps - std::round(steps)) <=
                                                1e-6 + std::fabs(steps) * 8 * DBL_EPSILON;
                bad += (std::fabs(v) < DBL_MAX && onGrid) ? 0 : 1;
                f -= v;
            }
            best = std::min(best, f);
        }
        EXPECT_EQ(0u, bad);
        const auto solution = numberLines(readTextFile(dir.file("sol.txt")));
        ASSERT_FALSE(solution.empty());
        // The coordinates, then the objective.
        ASSERT_EQ(c.n + 1, solution[0].size());
        double f = 0;
        for (size_t i = 0; i < c.n; ++i)
        {
            EXPECT_LT(std::fabs(solution[0][i]), DBL_MAX);
            f -= solution[0][i];
        }
        EXPECT_EQ(f, solution[0][c.n]);
        EXPECT_EQ(best, f);
        EXPECT_LT(f, -1e300);
    }
}

// SSD-MADS without the cache on a noisy objective: the starting point of a
// sub-problem, evaluated again, may come back better through the noise.
// Before, the run ended in "Update cannot compute new direction for
// successful point: pointFromPtr is NULL" with a "Call stack:" on standard
// output (11 of 20 runs), without its result.
TEST(MadsQarnoExe, SpaceDecompositionWithoutTheCacheEndsWithItsResultOnANoisyObjective)
{
    for (int run = 0; run < 12; ++run)
    {
        SCOPED_TRACE(run);
        TempDir dir;
        writeTextFile(dir.file("param.txt"), "DIMENSION 2\nX0 ( 1 1 )\nBB_EXE " +
                                                 QarnoTest::testBBExe() +
                                                 "\nBB_OUTPUT_TYPE OBJ\n"
                                                 "LOWER_BOUND * -5\nUPPER_BOUND * 5\n"
                                                 "SSD_MADS_OPTIMIZATION yes\nUSE_CACHE no\n"
                                                 "MAX_BB_EVAL_IN_SUBPROBLEM 2\nMAX_BB_EVAL 60\n"
                                                 "SEED " +
                                                 std::to_string(run) +
                                                 "\nSOLUTION_FILE sol.txt\n"
                                                 "ADD_SEED_TO_FILE_NAMES no\nDISPLAY_DEGREE 1\n");
        ScopedEnv mode("QARNO_TEST_BB_MODE", std::string("noisy"));
        const auto result = runProgram(qarnoExe(), {"param.txt"}, dir.path());
        EXPECT_EQ(0, result.exitStatus) << result.out << result.err;
        EXPECT_FALSE(contains(result.out, "Call stack:")) << result.out;
        EXPECT_FALSE(contains(result.out + result.err, "pointFromPtr")) << result.err;
        const auto solution = numberLines(readTextFile(dir.file("sol.txt")));
        ASSERT_FALSE(solution.empty()) << result.out << result.err;
        EXPECT_EQ(3u, solution[0].size());
    }
}

TEST(MadsQarnoExe, GranularVariablesReachTheBlackboxOnTheirGridWithinTheirBounds)
{
    // Variables 0, 1 and 3 are integers, variable 2 has the granularity
    // 0.1: every coordinate the blackbox reads is written in full
    // precision, so 3.9999999999999996 or 0.30000000000000004 would show.
    struct Case
    {
        const char* name;
        const char* lines;
    };
    const std::vector<Case> cases = {
        {"MADS", ""},
        {"Nelder-Mead alone", "NM_OPTIMIZATION yes\n"},
        {"Latin hypercube alone", "LH_EVAL 60\n"},
        {"Latin-hypercube search", "LH_SEARCH 6 3\n"},
        {"space decomposition", "SSD_MADS_OPTIMIZATION yes\n"},
        {"gathered search and poll", "GENERATE_ALL_POINTS_BEFORE_EVAL yes\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeTextFile(dir.file("param.txt"), "DIMENSION 4\n"
                                             "X0 ( 3 -2 0.7 7 )\n"
                                             "BB_EXE " +
                                                 QarnoTest::testBBExe() +
                                                 "\n"
                                                 "BB_OUTPUT_TYPE OBJ\n"
                                                 "BB_INPUT_TYPE ( I I R I )\n"
                                                 "GRANULARITY ( 1 1 0.1 1 )\n"
                                                 "LOWER_BOUND ( -3 -10 -2.3 0 )\n"
                                                 "UPPER_BOUND ( 6 10 0.7 8 )\n"
                                                 "MAX_BB_EVAL 200\n"
                                                 "DISPLAY_DEGREE 0\n" +
                                                 std::string(c.lines));
        ScopedEnv mode("QARNO_TEST_BB_MODE", std::string("quad"));
        ScopedEnv log("QARNO_TEST_BB_POINTS_LOG", dir.file("points.txt"));
        const auto run = runProgram(qarnoExe(), {"param.txt"}, dir.path());
        ASSERT_EQ(0, run.exitStatus) << run.out << run.err;

        const auto points = linesOf(readTextFile(dir.file("points.txt")));
        ASSERT_FALSE(points.empty());
        const double lower[] = {-3, -10, -2.3, 0};
        const double upper[] = {6, 10, 0.7, 8};
        std::vector<std::string> offGrid;
        std::vector<std::string> outOfBounds;
        for (const auto& line : points)
        {
            std::istringstream words(line);
            for (size_t i = 0; i < 4; ++i)
            {
                std::string word;
                ASSERT_TRUE(static_cast<bool>(words >> word)) << line;
                const double x = std::strtod(word.c_str(), nullptr);
                // An integer is written without a point; a multiple of 0.1
                // is the double that its one-decimal text reads as.
                char text[32];
                std::snprintf(text, sizeof(text), "%.1f", x);
                const bool onGrid = (2 == i) ? std::strtod(text, nullptr) == x
                                             : std::string::npos == word.find_first_of(".eE");
                if (!onGrid)
                {
                    offGrid.push_back(line);
                }
                if (!(x >= lower[i] && x <= upper[i]))
                {
                    outOfBounds.push_back(line);
                }
            }
        }
        EXPECT_TRUE(offGrid.empty())
            << offGrid.size() << " coordinates off their grid, as in " << offGrid.front();
        EXPECT_TRUE(outOfBounds.empty())
            << outOfBounds.size() << " coordinates outside their bounds, as in "
            << outOfBounds.front();
        // One grid point is one evaluation.
        const std::set<std::string> distinct(points.begin(), points.end());
        EXPECT_EQ(points.size(), distinct.size());
    }
}

TEST(MadsQarnoExe, ACommandWithDollarRunsInTheFolderQarnoIsStartedFrom)
{
    // A program name is taken in the parameter file's folder; a command
    // given with "$" is run as it stands, from the folder qarno is started
    // in, so that its script is found only there.
    const struct
    {
        const char* label;
        const char* bbExe;
        bool fromParameterFolder;
        bool evaluated;
    } cases[] = {
        {"program name, from another folder", "bb.sh", false, true},
        {"command, from the parameter file's folder", "$sh bb.sh", true, true},
        {"command, from another folder", "$sh bb.sh", false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string sub = dir.file("sub");
        ASSERT_EQ(0, ::mkdir(sub.c_str(), 0700));
        const std::string bb = sub + "/bb.sh";
        writeTextFile(bb, "#!/bin/sh\nexec awk '{ print $1 * $1 + $2 * $2 }' \"$1\"\n");
        ::chmod(bb.c_str(), 0700);
        writeTextFile(sub + "/param.txt", std::string("DIMENSION 2\n"
                                                      "X0 ( 1 2 )\n"
                                                      "BB_EXE \"") +
                                              c.bbExe +
                                              "\"\n"
                                              "BB_OUTPUT_TYPE OBJ\n"
                                              "MAX_BB_EVAL 5\n"
                                              "ADD_SEED_TO_FILE_NAMES no\n"
                                              "SOLUTION_FILE sol.txt\n");
        const auto result = c.fromParameterFolder
                                ? runProgram(qarnoExe(), {"param.txt"}, sub)
                                : runProgram(qarnoExe(), {"sub/param.txt"}, dir.path());
        // A run whose blackbox never ran ends without a feasible point.
        EXPECT_EQ(c.evaluated ? 0 : 1, result.exitStatus) << result.out << result.err;
        // The solution file, in the parameter file's folder, holds the
        // starting point (f = 5) or better when the blackbox ran.
        const auto solution = numberLines(readTextFile(sub + "/sol.txt"));
        EXPECT_EQ(c.evaluated, 1u == solution.size()) << result.err;
        if (c.evaluated && 1u == solution.size())
        {
            EXPECT_LE(solution[0].back(), 5) << result.err;
        }
    }
}

TEST(MadsQarnoExe, TheDollarOfACommandIsTakenOffOnce)
{
    // "$" marks a command where the user wrote it at the start of BB_EXE,
    // and is taken off once: what follows is the command as the shell reads
    // it, "$" and all. The shell's $BBDIR holds bb.sh; a folder BBDIR in the
    // run's folder holds another, which only the command "BBDIR/bb.sh" and
    // the path BBDIR/bb.sh name.
    const struct
    {
        const char* bbExe;
        const char* ran;
    } cases[] = {
        {"$$BBDIR/bb.sh", "the shell's"},
        {"$BBDIR/bb.sh", "the run folder's"},
        {"BBDIR/bb.sh", "the run folder's"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bbExe);
        TempDir dir;
        TempDir shellDir;
        const std::string calls = dir.file("calls.log");
        const auto writeBlackbox = [&calls](const std::string& path, const std::string& name)
        {
            writeTextFile(path, "#!/bin/sh\necho \"" + name + "\" >> " + shellWord(calls) +
                                    "\nexec awk '{ print $1 * $1 + $2 * $2 }' \"$1\"\n");
            ::chmod(path.c_str(), 0700);
        };
        writeBlackbox(shellDir.file("bb.sh"), "the shell's");
        ASSERT_EQ(0, ::mkdir(dir.file("BBDIR").c_str(), 0700));
        writeBlackbox(dir.file("BBDIR/bb.sh"), "the run folder's");
        writeTextFile(dir.file("param.txt"), std::string("DIMENSION 2\n"
                                                         "X0 ( 1 2 )\n"
                                                         "BB_EXE \"") +
                                                 c.bbExe +
                                                 "\"\n"
                                                 "BB_OUTPUT_TYPE OBJ\n"
                                                 "MAX_BB_EVAL 5\n");
        ScopedEnv bbDir("BBDIR", shellDir.path());

        const auto result = runProgram(qarnoExe(), {"param.txt"}, dir.path());
        EXPECT_EQ(0, result.exitStatus) << result.out << result.err;
        const auto ran = linesOf(readTextFile(calls));
        EXPECT_FALSE(ran.empty()) << result.err;
        for (const auto& name : ran)
        {
            EXPECT_EQ(c.ran, name);
        }
    }
}

/// Removes the folder `name` of the folder open as `parent`, with all it
/// holds, through descriptors: the paths of the tree may be longer than a
/// system call takes.
void removeTree(int parent, const std::string& name)
{
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fchmod(fd, 0700);
        std::vector<std::string> entries;
        if (DIR* listing = ::fdopendir(::dup(fd)))
        {
            while (const dirent* entry = ::readdir(listing))
            {
                const std::string entryName = entry->d_name;
                if ("." != entryName && ".." != entryName)
                {
                    entries.push_back(entryName);
                }
            }
            ::closedir(listing);
        }
        for (const auto& entry : entries)
        {
            struct stat info;
            if (0 == ::fstatat(fd, entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) &&
                S_ISDIR(info.st_mode))
            {
                removeTree(fd, entry);
            }
            else
            {
                ::unlinkat(fd, entry.c_str(), 0);
            }
        }
        ::close(fd);
    }
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

/// Writes `text` to the file `name` of the folder open as `dirFd`.
void writeFileAt(int dirFd, const std::string& name, const std::string& text, mode_t mode)
{
    const int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(static_cast<ssize_t>(text.size()), ::write(fd, text.data(), text.size()));
    ::close(fd);
}

/// The text of the file `name` of the folder open as `dirFd`; empty when
/// there is none.
std::string readFileAt(int dirFd, const std::string& name)
{
    std::string text;
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
    {
        char buffer[4096];
        for (ssize_t got = ::read(fd, buffer, sizeof(buffer)); got > 0;
             got = ::read(fd, buffer, sizeof(buffer)))
        {
            text.append(buffer, static_cast<size_t>(got));
        }
        ::close(fd);
    }
    return text;
}

TEST(MadsQarnoExe, AProgramPathThatTheRunCompletesIsNeverReadAsACommand)
{
    // The parameter file lies in a folder named as a shell command
    // ("$x;touch MARKER;#"), below a working folder that the run cannot
    // name: its path is longer than PATH_MAX, below a folder the user may
    // cross but not read. The program path that the run completes then
    // stays relative and begins with that "$": it is the program to run,
    // quoted, never a command. Root reads every folder and names any
    // working folder: as root the run is the user nobody's.
    const bool root = (0 == ::geteuid());
    if (root && !nobodyRuns())
    {
        GTEST_SKIP() << "qarno cannot run as the user nobody here (a build in a folder closed "
                        "to other users, or no setpriv)";
    }
    constexpr double HANG_GUARD_SECONDS = 60;
    const std::string problem = "$x;touch MARKER;#";
    // 18 folders of 240 bytes: a path of more than 4,096 bytes below them.
    const std::string step(240, 'd');
    constexpr int DEPTH = 18;

    TempDir top;
    ASSERT_EQ(0, ::chmod(top.path().c_str(), 0755));
    const int topFd = ::open(top.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(topFd, 0);
    struct Cleanup
    {
        int topFd;
        ~Cleanup()
        {
            removeTree(topFd, "locked");
            ::close(topFd);
        }
    } cleanup{topFd};
    ASSERT_EQ(0, ::mkdirat(topFd, "locked", 0755));
    int deepFd = ::openat(topFd, "locked", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(deepFd, 0);
    std::string script;
    for (int i = 0; i < DEPTH; ++i)
    {
        ASSERT_EQ(0, ::mkdirat(deepFd, step.c_str(), 0755));
        const int next = ::openat(deepFd, step.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(deepFd);
        deepFd = next;
        ASSERT_GE(deepFd, 0);
        // One step at a time, each path short: "cd -P" makes no long one.
        script += "cd -P " + step + " && ";
    }
    struct CloseFd
    {
        int fd;
        ~CloseFd() { ::close(fd); }
    } closeDeep{deepFd};
    ASSERT_EQ(0, ::mkdirat(deepFd, problem.c_str(), 0755));
    const int problemFd = ::openat(deepFd, problem.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(problemFd, 0);
    CloseFd closeProblem{problemFd};
    writeFileAt(problemFd, "param.txt",
                "DIMENSION 2\nX0 ( 1 2 )\nBB_EXE bb.sh\nBB_OUTPUT_TYPE OBJ\nMAX_BB_EVAL 5\n", 0644);
    // It runs in the working folder, which the user may write.
    writeFileAt(problemFd, "bb.sh",
                "#!/bin/sh\necho ran >> bb.log\nexec awk '{ print $1 * $1 + $2 * $2 }' \"$1\"\n",
                0755);
    if (root)
    {
        ASSERT_EQ(0, ::fchown(deepFd, 65534, 65534));
    }
    // Crossed, not read: by the others for root's folder, by the owner too
    // for the user's own.
    ASSERT_EQ(0, ::fchmodat(topFd, "locked", root ? 0711 : 0311, 0));

    std::string run = "exec ";
    if (root)
    {
        run += shellWord(QarnoTest::SETPRIV) + " ";
        for (const auto& word : QarnoTest::asNobody({}))
        {
            run += shellWord(word) + " ";
        }
    }
    else
    {
        run += shellWord(qarnoExe()) + " ";
    }
    script += run + shellWord(problem + "/param.txt");
    RunningProgram qarno("/bin/sh", {"-c", script}, top.file("locked"));
    const auto result = qarno.finish(HANG_GUARD_SECONDS);

    ASSERT_FALSE(result.timedOut) << result.out << result.err;
    // The run could not name its working folder: the case holds.
    EXPECT_TRUE(contains(result.err, "Could not get current directory")) << result.err;
    EXPECT_EQ(0, result.exitStatus) << result.out << result.err;
    EXPECT_NE(0, ::faccessat(deepFd, "MARKER", F_OK, 0));
    EXPECT_EQ(5u, linesOf(readFileAt(deepFd, "bb.log")).size());
}

} // namespace
