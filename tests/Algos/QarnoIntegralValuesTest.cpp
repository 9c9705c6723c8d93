// Numbers through the qarno program as Python's repr writes them: an
// integer variable of a million reaches the blackbox executable, the
// history, solution and cache files and the messages in digits ("1000000",
// never "1e+06"), which a program reading an integer (atoi, %d, int(), shell
// arithmetic) takes as written; 0.0003 as "0.0003", which bc reads; a value
// from 1e16 on in exponent notation ("1e+20"), which a reader of numbers
// takes for a number; and the cache and hot-restart files that earlier
// versions wrote, in exponent form or in digits up to 1e21, go on.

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

/// The problem of the runs: x real in [0, 1], n integer in [0, 3 unit],
/// from ( 0.5 unit ), where unit is 1e`exponent` (a million by default);
/// more lines in `more`.
std::string parameterFile(const std::string& more, const std::string& exponent = "6")
{
    return "DIMENSION 2\n"
           "BB_INPUT_TYPE ( R I )\n"
           "X0 ( 0.5 1e" +
           exponent + " )\nLOWER_BOUND ( 0 0 )\nUPPER_BOUND ( 1 3e" + exponent +
           " )\n"
           "BB_EXE bb.sh\n"
           "BB_OUTPUT_TYPE OBJ\n"
           "DISPLAY_DEGREE 2\n"
           "ADD_SEED_TO_FILE_NAMES no\n" +
           more;
}

/// A blackbox bb.sh in `dir` that appends its input file to points.log and
/// computes f = (x - 1)^2 + (n / unit - 2.2)^2 per point, unit as in
/// `parameterFile`. With `integerReader` it reads n as a program reading an
/// integer does: a field that is not all digits fails its block (exit
/// status 3), as int() or shell arithmetic fail on "1e+06".
void writeBlackbox(const TempDir& dir, bool integerReader, const std::string& exponent = "6")
{
    writeTextFile(dir.file("bb.sh"),
                  "#!/bin/sh\ncat \"$1\" >> points.log\nexec awk '" +
                      std::string(integerReader ? "$2 !~ /^-?[0-9]+$/ { exit 3 }\n" : "") +
                      "{ printf \"%.17g\\n\", ($1 - 1) * ($1 - 1) + ($2 / 1e" + exponent +
                      " - 2.2) ^ 2 }' \"$1\"\n");
    ::chmod(dir.file("bb.sh").c_str(), 0700);
}

/// A problem whose starting point holds a coordinate of each form: 0.0003
/// on a grid of 0.0001, integers of 1e6, 2^53 and 2^63; more lines in
/// `more`.
std::string formsParameterFile(const std::string& more)
{
    return "DIMENSION 4\n"
           "BB_INPUT_TYPE ( R I I I )\n"
           "GRANULARITY ( 0.0001 1 1 1 )\n"
           "X0 ( 0.0003 1000000 9007199254740992 9223372036854775808 )\n"
           "LOWER_BOUND ( 0 0 0 0 )\n"
           "UPPER_BOUND ( 0.01 3000000 1e16 1e19 )\n"
           "BB_EXE bb.sh\n"
           "BB_OUTPUT_TYPE OBJ\n"
           "ADD_SEED_TO_FILE_NAMES no\n" +
           more;
}

/// Its starting point as the blackbox's input file holds it.
const char* const FORMS_X0 = "0.0003 1000000 9007199254740992 9.223372036854776e+18";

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
        writeBlackbox(dir, true);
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

/// A problem of two real variables in [-2, 3] from a starting point that
/// the 6 digits of the display would round, ( -0.876543 1.98765 ); more
/// lines in `more`.
std::string longDigitsParameterFile(const std::string& more)
{
    return "DIMENSION 2\n"
           "X0 ( -0.8765432101 1.9876543210987 )\n"
           "LOWER_BOUND ( -2 -2 )\nUPPER_BOUND ( 3 3 )\n"
           "BB_EXE bb.sh\n"
           "DISPLAY_DEGREE 2\n"
           "ADD_SEED_TO_FILE_NAMES no\n" +
           more;
}

/// That starting point as its input file holds it.
const char* const LONG_DIGITS_X0 = "( -0.8765432101 1.9876543210987 )";

/// The messages of a run whose blackbox ends with exit code 1, and prints
/// nothing, at the starting point `point`: the warnings and the error name
/// it as its input file holds it.
std::vector<std::string> exitCodeMessages(const std::string& point)
{
    return {"Warning: the blackbox executable ended with exit code 1 for point: " + point + "\n",
            "the evaluation of the starting point " + point +
                " failed: the blackbox executable ended with exit code 1"};
}

TEST(QarnoIntegralValues, MessagesNameAPointAsItsInputFileHoldsIt)
{
    // Each blackbox fails, or is refused at, its starting point: every
    // warning and error that names it names it as its input file holds it.
    // Before, they named 2^63 as 9223372036854776000, the error 0.0003 as
    // "3e-04", and earlier a million as "1e+06"; the warnings of an
    // evaluation error, the end of the run at its starting point and the
    // refusals of a starting point named ( -0.8765432101 1.9876543210987 )
    // as ( -0.876543 1.98765 ), which no file holds.
    const std::string p = LONG_DIGITS_X0;
    const struct
    {
        std::string parameters;
        /// The text of bb.sh after its first line.
        std::string blackbox;
        /// Texts that standard error holds, and standard output (the
        /// display).
        std::vector<std::string> err;
        std::vector<std::string> out;
    } cases[] = {
        {parameterFile("MAX_BB_EVAL 5\n"),
         "exit 1\n",
         {exitCodeMessages("( 0.5 1000000 )")[0], exitCodeMessages("( 0.5 1000000 )")[1],
          "Warning: Evaluation error with point #1 ( 0.5 1000000 )"},
         {}},
        {formsParameterFile("MAX_BB_EVAL 5\n"),
         "exit 1\n",
         exitCodeMessages(std::string("( ") + FORMS_X0 + " )"),
         {}},
        // Nothing printed, an exit code.
        {longDigitsParameterFile("BB_OUTPUT_TYPE OBJ\nMAX_BB_EVAL 5\n"),
         "exit 1\n",
         {exitCodeMessages(p)[0], exitCodeMessages(p)[1],
          "Warning: Evaluation error with point #1 " + p +
              "\tEvaluation error\t Undefined f\t h = inf: output is empty\n"},
         {"X0 evaluation failed for X0 = " + p + "\n"}},
        // A count that is no boolean word.
        {longDigitsParameterFile("BB_OUTPUT_TYPE OBJ CNT_EVAL\nMAX_BB_EVAL 5\n"),
         "echo 1 MAYBE\n",
         {"Warning: Evaluation error with point #1 " + p +
          "\tEvaluation error\t f = 1\t h = 0: Unrecognized string for bool: MAYBE\n"},
         {"X0 evaluation failed for X0 = " + p + "\n"}},
        // Evaluated, h = 25 beyond H_MAX_0.
        {longDigitsParameterFile("BB_OUTPUT_TYPE OBJ PB\nH_MAX_0 1\nMAX_BB_EVAL 5\n"),
         "echo 0 5\n",
         {"No starting point has h within H_MAX_0 = 1: X0 = " + p + " has h = 25."},
         {}},
        // h and H_MAX_0 compared: both as the files hold them (the
        // display's rounding gave "H_MAX_0 = 1 ... h = 1").
        {longDigitsParameterFile("BB_OUTPUT_TYPE OBJ PB\nH_MAX_0 1\nMAX_BB_EVAL 5\n"),
         "echo 0 1.0000001\n",
         {"No starting point has h within H_MAX_0 = 1: X0 = " + p + " has h = 1.00000020000001."},
         {}},
        // Refused before any evaluation, the values compared in full: not
        // "x0[0] = 2 > 2", nor "v[0] = -0.876543 != x0[0] = -0.876543".
        {"DIMENSION 1\nX0 ( 2.0000004 )\nUPPER_BOUND * 2\nBB_EXE bb.sh\nBB_OUTPUT_TYPE OBJ\n",
         "exit 1\n",
         {"Parameters check: x0 over upper bound: x0[0] = 2.0000004 > 2\n"},
         {}},
        {longDigitsParameterFile("BB_OUTPUT_TYPE OBJ\nFIXED_VARIABLE 0 -0.87654321\n"),
         "exit 1\n",
         {"Parameters check: fixed variable must be the same as x0 at index 0:\nv[0] = "
          "-0.87654321 != x0[0] = -0.8765432101\n"},
         {}},
        {longDigitsParameterFile("BB_OUTPUT_TYPE OBJ\nFIXED_VARIABLE " + p + "\n"),
         "exit 1\n",
         {"every variable is fixed (FIXED_VARIABLE " + p + "): nothing to optimise"},
         {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.parameters);
        TempDir dir;
        writeTextFile(dir.file("bb.sh"), "#!/bin/sh\n" + c.blackbox);
        ::chmod(dir.file("bb.sh").c_str(), 0700);
        writeTextFile(dir.file("param.txt"), c.parameters);
        const ProcessResult run = runQarno(dir);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
        for (const std::string& part : c.err)
        {
            EXPECT_TRUE(contains(run.err, part)) << part << "\n" << run.err;
        }
        for (const std::string& part : c.out)
        {
            EXPECT_TRUE(contains(run.out, part)) << part << "\n" << run.out;
        }
        EXPECT_FALSE(contains(run.err + run.out, "e+06")) << run.out << run.err;
    }
}

TEST(QarnoIntegralValues, NumbersReachTheBlackboxAndTheFilesAsPythonWritesThem)
{
    // Before, the blackbox got "3e-04 1000000 9007199254740992
    // 9223372036854776000": bc cannot read "3e-04", and the last is another
    // integer than 2^63; and the statistics file gave the objective of 1e20
    // as "100000000000000000000", which pandas reads as a text. The
    // blackbox fails (as bc would) a first field in exponent form, or a
    // second or third that is not all digits.
    TempDir dir;
    writeTextFile(dir.file("bb.sh"),
                  "#!/bin/sh\ncat \"$1\" >> points.log\n"
                  "exec awk '$1 ~ /[eE]/ || $2 !~ /^[0-9]+$/ || $3 !~ /^[0-9]+$/ { exit 3 }\n"
                  "{ printf \"%.17g\\n\", ($1 < 0.00035) ? 1e20 : ($1 - 0.0007) ^ 2 + "
                  "($2 / 1e6 - 2) ^ 2 }' \"$1\"\n");
    ::chmod(dir.file("bb.sh").c_str(), 0700);
    writeTextFile(dir.file("param.txt"), formsParameterFile("MAX_BB_EVAL 16\n"
                                                            "HISTORY_FILE history.txt\n"
                                                            "STATS_FILE stats.txt BBE OBJ SOL\n"));
    const ProcessResult run = runQarno(dir);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err;
    EXPECT_FALSE(contains(run.err, "Warning")) << run.err;

    const std::string x0 = FORMS_X0;
    const auto inputs = linesOf(readTextFile(dir.file("points.log")));
    ASSERT_EQ(16u, inputs.size());
    EXPECT_EQ(x0, inputs[0]);
    for (const auto& line : inputs)
    {
        EXPECT_TRUE(std::regex_match(wordsOf(line).at(0), std::regex("0\\.[0-9]*[1-9]|0"))) << line;
    }
    EXPECT_EQ(x0 + " 1e+20", linesOf(readTextFile(dir.file("history.txt"))).at(0));
    EXPECT_EQ("1 1e+20 " + x0, linesOf(readTextFile(dir.file("stats.txt"))).at(0));
}

TEST(QarnoIntegralValues, FilesOfEarlierVersionsGoOn)
{
    // The cache file and hot-restart file of a run of 12 evaluations on the
    // problem of a unit, with the blackbox of f alone (awk reads every
    // form). The run reads them as the same numbers: it goes on from the
    // barrier and evaluates none of them again, with or without the
    // hot-restart file, and writes them back as it writes every number.
    const struct
    {
        const char* folder;
        const char* exponent;
        const char* firstRecord;
        const char* frame;
        /// The form of n written back; the text that no file holds after.
        const char* nForm;
        const char* gone;
    } cases[] = {
        // By the build of d0056d8, which wrote "1e+06", "8e+05", "3e+06",
        // "7e+05"; written back in digits, for the integer reader.
        {"integers-in-exponent-form", "6", "( 0.5 1e+06 ) EVAL_OK", "DELTA_FRAME_SIZE 0.5 1e+06\n",
         "[0-9]+", "e+0"},
        // By the build of db340c3, which wrote every integral value below
        // 1e21 in digits, "100000000000000000000"; written back in
        // exponent notation.
        {"integers-in-digits", "20", "( 0.5 100000000000000000000 ) EVAL_OK",
         "DELTA_FRAME_SIZE 0.5 100000000000000000000\n", "[0-9](\\.[0-9]+)?e\\+[0-9]+",
         "00000000000000000"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.folder);
        const std::string data = std::string(QARNO_TEST_DATA_DIR) + "/" + c.folder + "/";
        const std::string cache = readTextFile(data + "cache.txt");
        const std::string hot = readTextFile(data + "hotrestart.txt");
        ASSERT_TRUE(contains(cache, c.firstRecord)) << cache;
        ASSERT_TRUE(contains(hot, c.frame)) << hot;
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
            writeBlackbox(dir, "6" == std::string(c.exponent), c.exponent);
            writeTextFile(dir.file("cache.txt"), cache);
            if (withHotRestartFile)
            {
                writeTextFile(dir.file("hotrestart.txt"), hot);
            }
            writeTextFile(dir.file("param.txt"), parameterFile("MAX_BB_EVAL 24\n"
                                                               "CACHE_FILE cache.txt\n"
                                                               "HOT_RESTART_FILE hotrestart.txt\n"
                                                               "HOT_RESTART_READ_FILES yes\n"
                                                               "HOT_RESTART_WRITE_FILES yes\n",
                                                               c.exponent));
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

            // Each point once, every n in the form of today.
            const std::string cacheAfter = readTextFile(dir.file("cache.txt"));
            const auto after = QarnoTest::cachedPointsOf(cacheAfter);
            EXPECT_EQ(12 + inputs.size(), after.size());
            std::vector<std::vector<double>> points;
            for (const auto& point : after)
            {
                EXPECT_TRUE(std::regex_match(coordinateWordsOf(point).at(1), std::regex(c.nForm)))
                    << point;
                points.push_back(numbersOf(point.substr(1)));
            }
            std::sort(points.begin(), points.end());
            EXPECT_TRUE(std::adjacent_find(points.begin(), points.end()) == points.end());
            EXPECT_FALSE(contains(cacheAfter, c.gone)) << cacheAfter;
            EXPECT_FALSE(contains(readTextFile(dir.file("hotrestart.txt")), c.gone));
        }
    }
}

} // namespace
