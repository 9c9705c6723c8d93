// Integral values through the qarno program: an integer variable of a
// million reaches the blackbox executable, the history, solution and cache
// files and the messages in digits ("1000000", never "1e+06"), which a
// program reading an integer (atoi, %d, int(), shell arithmetic) takes as
// written; and the cache and hot-restart files that an earlier version
// wrote in exponent form go on.

#include <algorithm>
#include <regex>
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

using QarnoTest::contains;
using QarnoTest::linesOf;
using QarnoTest::numbersOf;
using QarnoTest::ProcessResult;
using QarnoTest::readTextFile;
using QarnoTest::TempDir;
using QarnoTest::wordsOf;
using QarnoTest::writeTextFile;

/// Far beyond what any run needs: only a hang reaches it.
constexpr double HANG_GUARD_SECONDS = 120;

/// The problem of the runs: x real in [0, 1], n integer in [0, 3000000],
/// from ( 0.5 1000000 ); more lines in `more`.
std::string parameterFile(const std::string& more)
{
    return "DIMENSION 2\n"
           "BB_INPUT_TYPE ( R I )\n"
           "X0 ( 0.5 1000000 )\n"
           "LOWER_BOUND ( 0 0 )\n"
           "UPPER_BOUND ( 1 3000000 )\n"
           "BB_EXE bb.sh\n"
           "BB_OUTPUT_TYPE OBJ\n"
           "DISPLAY_DEGREE 2\n"
           "ADD_SEED_TO_FILE_NAMES no\n" +
           more;
}

/// A blackbox bb.sh in `dir` that appends its input file to points.log and
/// reads n as a program reading an integer does: a field that is not all
/// digits fails its block (exit status 3), as int() or shell arithmetic
/// fail on "1e+06". Else f = (x - 1)^2 + (n / 1000000 - 2.2)^2 per point.
void writeIntegerReadingBlackbox(const TempDir& dir)
{
    writeTextFile(dir.file("bb.sh"), "#!/bin/sh\ncat \"$1\" >> points.log\n"
                                     "exec awk '$2 !~ /^-?[0-9]+$/ { exit 3 }\n"
                                     "{ printf \"%.17g\\n\", ($1 - 1) * ($1 - 1) + "
                                     "($2 / 1000000 - 2.2) ^ 2 }' \"$1\"\n");
    ::chmod(dir.file("bb.sh").c_str(), 0700);
}

ProcessResult runQarno(const TempDir& dir)
{
    QarnoTest::RunningProgram run(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
    return run.finish(HANG_GUARD_SECONDS);
}

/// The coordinates of a line of points.log, of the history or solution
/// file (x, n, then f), or of a cache record ("( x n ) EVAL_OK ( f )"), as
/// written.
std::vector<std::string> coordinateWordsOf(const std::string& line)
{
    std::vector<std::string> words = wordsOf(line);
    if (!words.empty() && "(" == words[0])
    {
        words.erase(words.begin());
    }
    words.resize(std::min<size_t>(words.size(), 2));
    return words;
}

bool isDigits(const std::string& word)
{
    return std::regex_match(word, std::regex("-?[0-9]+"));
}

TEST(QarnoIntegralValues, AnIntegerOfAMillionReachesTheBlackboxAndTheFilesInDigits)
{
    // Before, the blackbox got "0.5 1e+06", "0.4 8e+05", "0 3e+06" and
    // failed them: the run stopped at its starting point.
    for (const int blockSize : {1, 4})
    {
        SCOPED_TRACE("BB_MAX_BLOCK_SIZE " + std::to_string(blockSize));
        TempDir dir;
        writeIntegerReadingBlackbox(dir);
        writeTextFile(dir.file("param.txt"),
                      parameterFile("BB_MAX_BLOCK_SIZE " + std::to_string(blockSize) +
                                    "\nMAX_BB_EVAL 24\n"
                                    "HISTORY_FILE history.txt\n"
                                    "SOLUTION_FILE solution.txt\n"
                                    "CACHE_FILE cache.txt\n"));
        const ProcessResult run = runQarno(dir);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(0, run.exitStatus) << run.out << run.err;
        EXPECT_FALSE(contains(run.err, "Warning")) << run.err;

        const auto inputs = linesOf(readTextFile(dir.file("points.log")));
        const auto history = linesOf(readTextFile(dir.file("history.txt")));
        ASSERT_EQ(24u, inputs.size());
        ASSERT_EQ(inputs.size(), history.size());
        size_t millions = 0;
        for (size_t i = 0; i < inputs.size(); ++i)
        {
            SCOPED_TRACE(inputs[i]);
            const auto coordinates = coordinateWordsOf(inputs[i]);
            ASSERT_EQ(2u, coordinates.size());
            EXPECT_TRUE(isDigits(coordinates[1]));
            millions += (coordinates[1].size() >= 7) ? 1 : 0;
            // The history writes the very text the blackbox read.
            EXPECT_EQ(coordinates, coordinateWordsOf(history[i])) << history[i];
        }
        EXPECT_GT(millions, 10u);

        const auto solution = linesOf(readTextFile(dir.file("solution.txt")));
        ASSERT_EQ(1u, solution.size());
        EXPECT_TRUE(isDigits(coordinateWordsOf(solution[0]).at(1))) << solution[0];
        EXPECT_TRUE(std::find(history.begin(), history.end(), solution[0]) != history.end())
            << solution[0];

        const auto cached = QarnoTest::cachedPointsOf(readTextFile(dir.file("cache.txt")));
        EXPECT_EQ(24u, cached.size());
        for (const auto& point : cached)
        {
            EXPECT_TRUE(isDigits(coordinateWordsOf(point).at(1))) << point;
        }
    }
}

TEST(QarnoIntegralValues, MessagesNameAPointWithItsIntegerInDigits)
{
    // A blackbox that fails every point: the warnings and the error name
    // the starting point as its input file holds it.
    TempDir dir;
    writeTextFile(dir.file("bb.sh"), "#!/bin/sh\nexit 1\n");
    ::chmod(dir.file("bb.sh").c_str(), 0700);
    writeTextFile(dir.file("param.txt"), parameterFile("MAX_BB_EVAL 5\n"));
    const ProcessResult run = runQarno(dir);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
    for (const char* part :
         {"Warning: Evaluation error with point #1 ( 0.5 1000000 )",
          "Warning: the blackbox executable ended with exit code 1 for point: ( 0.5 1000000 )",
          "the evaluation of the starting point ( 0.5 1000000 ) failed: the blackbox executable "
          "ended with exit code 1"})
    {
        EXPECT_TRUE(contains(run.err, part)) << part << "\n" << run.err;
    }
    EXPECT_FALSE(contains(run.err + run.out, "e+06")) << run.out << run.err;
}

TEST(QarnoIntegralValues, FilesOfAnEarlierVersionWithIntegersInExponentFormGoOn)
{
    // The cache file and hot-restart file of a run of 12 evaluations on this
    // problem by the build of d0056d8, with the blackbox of f alone (awk
    // reads "1e+06"): its records hold "1e+06", "8e+05", "3e+06", "7e+05",
    // its mesh "DELTA_FRAME_SIZE 0.5 1e+06". The run reads them as the same
    // numbers: it goes on from the barrier and evaluates none of them
    // again, with or without the hot-restart file, and writes them back in
    // digits.
    const std::string data = std::string(QARNO_TEST_DATA_DIR) + "/integers-in-exponent-form/";
    const std::string cache = readTextFile(data + "cache.txt");
    const std::string hot = readTextFile(data + "hotrestart.txt");
    ASSERT_TRUE(contains(cache, "( 0.5 1e+06 ) EVAL_OK")) << cache;
    ASSERT_TRUE(contains(hot, "DELTA_FRAME_SIZE 0.5 1e+06\n")) << hot;
    const auto cachedBefore = QarnoTest::cachedPointsOf(cache);
    ASSERT_EQ(12u, cachedBefore.size());
    std::vector<std::vector<double>> cached;
    for (const auto& point : cachedBefore)
    {
        cached.push_back(numbersOf(point.substr(1)));
    }
    for (const bool withHotRestartFile : {true, false})
    {
        SCOPED_TRACE(withHotRestartFile ? "with the hot-restart file" : "with the cache file");
        TempDir dir;
        writeIntegerReadingBlackbox(dir);
        writeTextFile(dir.file("cache.txt"), cache);
        if (withHotRestartFile)
        {
            writeTextFile(dir.file("hotrestart.txt"), hot);
        }
        writeTextFile(dir.file("param.txt"), parameterFile("MAX_BB_EVAL 24\n"
                                                           "CACHE_FILE cache.txt\n"
                                                           "HOT_RESTART_FILE hotrestart.txt\n"
                                                           "HOT_RESTART_READ_FILES yes\n"
                                                           "HOT_RESTART_WRITE_FILES yes\n"));
        const ProcessResult run = runQarno(dir);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(0, run.exitStatus) << run.out << run.err;
        EXPECT_FALSE(contains(run.err, "does not match")) << run.err;
        EXPECT_FALSE(contains(run.err, "Warning")) << run.err;
        EXPECT_EQ(withHotRestartFile, contains(run.out, "Read hot restart file ")) << run.out;

        // The budget counts the earlier evaluations after a hot restart.
        const auto inputs = linesOf(readTextFile(dir.file("points.log")));
        EXPECT_LT(0u, inputs.size()) << run.out;
        EXPECT_GE(withHotRestartFile ? 12u : 24u, inputs.size()) << run.out;
        for (const auto& line : inputs)
        {
            const auto point = numbersOf(line);
            EXPECT_TRUE(std::find(cached.begin(), cached.end(), point) == cached.end())
                << "evaluated again: " << line;
        }

        // Each point once, every integer in digits.
        const auto after = QarnoTest::cachedPointsOf(readTextFile(dir.file("cache.txt")));
        EXPECT_EQ(12 + inputs.size(), after.size());
        std::vector<std::vector<double>> points;
        for (const auto& point : after)
        {
            EXPECT_TRUE(isDigits(coordinateWordsOf(point).at(1))) << point;
            points.push_back(numbersOf(point.substr(1)));
        }
        std::sort(points.begin(), points.end());
        EXPECT_TRUE(std::adjacent_find(points.begin(), points.end()) == points.end());
        EXPECT_FALSE(contains(readTextFile(dir.file("hotrestart.txt")), "e+0"));
    }
}

} // namespace
