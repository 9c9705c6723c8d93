// Blocks of four points evaluated by qarno with a blackbox program that does
// not print one line per point: it skips a point it cannot compute, prints
// a blank line or a debug line first, or wraps a long value onto two lines
// (as bc does). No line is given to a point by its place then: every point
// of such a block fails, and the history, the cache file and the solution
// hold for each point its own values or a failure, never the values of
// another point. A program that prints one line per point is read as ever.

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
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
using QarnoTest::readTextFile;
using QarnoTest::TempDir;
using QarnoTest::wordsOf;
using QarnoTest::writeTextFile;

/// Far beyond what any run needs: only a hang reaches it.
constexpr double HANG_GUARD_SECONDS = 60;

constexpr size_t MAX_BB_EVAL = 60;

/// The program's values at (x, y): f = (x - 1)^2 + (y + 2)^2, c = x - 3.
std::pair<double, double> valuesAt(double x, double y)
{
    return {(x - 1) * (x - 1) + (y + 2) * (y + 2), x - 3};
}

/// The word as a number, when it is one whole.
bool readNumber(const std::string& word, double& value)
{
    char* end = nullptr;
    value = std::strtod(word.c_str(), &end);
    return !word.empty() && '\0' == *end;
}

/// Whether the output words (OBJ PB) are numbers, and then whether they are
/// the program's values at (x, y).
bool usable(const std::vector<std::string>& output, double& f, double& c)
{
    return 2 == output.size() && readNumber(output[0], f) && readNumber(output[1], c);
}

bool valuesOfThePoint(double x, double y, double f, double c)
{
    const auto expected = valuesAt(x, y);
    return std::fabs(f - expected.first) <= 1e-9 * (1 + std::fabs(expected.first)) &&
           std::fabs(c - expected.second) <= 1e-9 * (1 + std::fabs(expected.second));
}

/// A status of the cache file of a point evaluated (above hMax or not).
bool evaluated(const std::string& status)
{
    return "EVAL_OK" == status || "EVAL_CONS_H_OVER" == status;
}

TEST(QarnoBlockLines, NoPointTakesTheLineOfAnother)
{
    // The program computes its lines with awk. A blank or debug line first
    // comes with blocks of several points only, so that the start (a block
    // of one point) gets its value and the run goes on to blocks of four.
    const struct
    {
        const char* label;
        const char* mode;
        bool faulty; // some blocks print another number of lines
    } cases[] = {
        {"one line per point", "normal", false},
        {"one line too few: a point it cannot compute is skipped", "fewer", true},
        {"a blank line first", "blank", true},
        {"a debug line first", "debug", true},
        {"a long value wrapped onto two lines", "wrap", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeTextFile(dir.file("bb.sh"),
                      std::string("#!/bin/sh\n"
                                  "n=$(wc -l < \"$1\")\n"
                                  "awk -v mode=") +
                          c.mode +
                          " -v n=\"$n\" '\n"
                          "NR == 1 && n > 1 && mode == \"blank\" { print \"\" }\n"
                          "NR == 1 && n > 1 && mode == \"debug\" { print \"evaluating \" n "
                          "\" points\" }\n"
                          "{\n"
                          "  line = sprintf(\"%.17g %.17g\", ($1 - 1)^2 + ($2 + 2)^2, $1 - 3)\n"
                          "  if (mode == \"fewer\" && $1 + $2 < -3) next\n"
                          "  if (mode == \"wrap\" && length(line) > 5) {\n"
                          "    printf \"%s\\\\\\n%s\\n\", substr(line, 1, 1), substr(line, 2)\n"
                          "    next\n"
                          "  }\n"
                          "  print line\n"
                          "}' \"$1\"\n");
        ASSERT_EQ(0, ::chmod(dir.file("bb.sh").c_str(), 0700));
        writeTextFile(dir.file("param.txt"), "DIMENSION 2\n"
                                             "X0 ( 1 2 )\n"
                                             "BB_EXE bb.sh\n"
                                             "BB_OUTPUT_TYPE OBJ PB\n"
                                             "BB_MAX_BLOCK_SIZE 4\n"
                                             "MAX_BB_EVAL " +
                                                 std::to_string(MAX_BB_EVAL) +
                                                 "\n"
                                                 "LOWER_BOUND ( -5 -5 )\n"
                                                 "UPPER_BOUND ( 5 5 )\n"
                                                 "ADD_SEED_TO_FILE_NAMES no\n"
                                                 "HISTORY_FILE history.txt\n"
                                                 "CACHE_FILE cache.txt\n"
                                                 "SOLUTION_FILE solution.txt\n");
        QarnoTest::RunningProgram run(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
        const auto result = run.finish(HANG_GUARD_SECONDS);
        ASSERT_FALSE(result.timedOut) << result.out << result.err;
        EXPECT_EQ(0, result.exitStatus) << result.out << result.err;

        // The status each point has in the cache file.
        std::map<std::pair<double, double>, std::string> statusOf;
        for (const auto& line : linesOf(readTextFile(dir.file("cache.txt"))))
        {
            const auto words = wordsOf(line);
            double x = 0;
            double y = 0;
            if (words.size() < 7 || "(" != words[0] || !readNumber(words[1], x) ||
                !readNumber(words[2], y))
            {
                continue;
            }
            statusOf[{x, y}] = words[4];
            // "( x y ) STATUS ( output )"
            const std::vector<std::string> output(words.begin() + 6, words.end() - 1);
            double f = 0;
            double v = 0;
            if (evaluated(words[4]))
            {
                EXPECT_TRUE(usable(output, f, v) && valuesOfThePoint(x, y, f, v)) << line;
            }
        }

        // Each history line: the point's own values, or a failure.
        const auto history = linesOf(readTextFile(dir.file("history.txt")));
        EXPECT_EQ(MAX_BB_EVAL, history.size()) << result.err;
        size_t failures = 0;
        for (const auto& line : history)
        {
            SCOPED_TRACE(line);
            const auto words = wordsOf(line);
            double x = 0;
            double y = 0;
            ASSERT_TRUE(words.size() >= 2 && readNumber(words[0], x) && readNumber(words[1], y));
            const std::vector<std::string> output(words.begin() + 2, words.end());
            double f = 0;
            double v = 0;
            if (usable(output, f, v))
            {
                EXPECT_TRUE(valuesOfThePoint(x, y, f, v));
                EXPECT_TRUE(evaluated(statusOf[std::make_pair(x, y)]));
            }
            else
            {
                ++failures;
                const std::string& status = statusOf[std::make_pair(x, y)];
                EXPECT_TRUE("EVAL_ERROR" == status || "EVAL_FAILED" == status) << status;
            }
        }
        if (c.faulty)
        {
            EXPECT_GT(failures, 0u);
            EXPECT_TRUE(contains(result.err, " points of its block (one line per point is "
                                             "needed, in the order of its input file): none "
                                             "is taken"))
                << result.err;
        }
        else
        {
            EXPECT_EQ(0u, failures);
        }
        EXPECT_LT(failures, history.size());

        // The point reported is given its own values.
        const auto solution = wordsOf(readTextFile(dir.file("solution.txt")));
        double x = 0;
        double y = 0;
        double f = 0;
        double v = 0;
        ASSERT_EQ(4u, solution.size());
        ASSERT_TRUE(readNumber(solution[0], x) && readNumber(solution[1], y) &&
                    usable(std::vector<std::string>{solution[2], solution[3]}, f, v));
        EXPECT_TRUE(valuesOfThePoint(x, y, f, v)) << x << " " << y << ": " << f << " " << v;
    }
}

} // namespace
