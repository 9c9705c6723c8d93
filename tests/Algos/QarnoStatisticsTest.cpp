// What the statistics file and the display of a qarno run show. A failed
// evaluation, whatever its program printed before it failed (a simulation
// that prints its values and then fails in its clean-up), gets no
// statistics line, and the display of every evaluation shows it without a
// value, as for an objective of `minimize` that raised; its history line
// keeps what it printed. The display's digits follow the run's EPSILON.

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/CacheSupport.hpp"
#include "support/EvaluatorSupport.hpp"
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
using QarnoTest::ScopedEnv;
using QarnoTest::TempDir;
using QarnoTest::wordsOf;
using QarnoTest::writeTextFile;

/// Far beyond what any run needs: only a hang reaches it.
constexpr double HANG_GUARD_SECONDS = 60;

/// Whether the word is a whole number of digits.
bool isCount(const std::string& word)
{
    return !word.empty() && word.find_first_not_of("0123456789") == std::string::npos;
}

/// The statistics lines of a display or a statistics file: the words that
/// follow the first one, a count (BBE).
std::vector<std::vector<std::string>> statsLinesOf(const std::string& display)
{
    std::vector<std::vector<std::string>> lines;
    for (const auto& line : linesOf(display))
    {
        std::vector<std::string> words = wordsOf(line);
        if (words.empty() || !isCount(words[0]))
        {
            continue;
        }
        words.erase(words.begin());
        lines.push_back(std::move(words));
    }
    return lines;
}

/// One evaluation of the history: its point, the objective it printed and
/// whether it failed.
struct Evaluation
{
    double x;
    double y;
    double f;
    bool failed;
};

/// The evaluation of the history at (x, y), within `tolerance` (the
/// display rounds); null when there is none.
const Evaluation* evaluationAt(const std::vector<Evaluation>& history, const std::string& x,
                               const std::string& y, double tolerance)
{
    const double u = std::strtod(x.c_str(), nullptr);
    const double v = std::strtod(y.c_str(), nullptr);
    for (const Evaluation& e : history)
    {
        if (std::fabs(e.x - u) <= tolerance && std::fabs(e.y - v) <= tolerance)
        {
            return &e;
        }
    }
    return nullptr;
}

TEST(QarnoStatistics, AFailedEvaluationGetsNoStatisticsLineNorItsPrintedValueOnTheDisplay)
{
    // Every third run of the program prints, for each point of its block,
    // its f less 1000 (below any value of the problem, f = x + y in
    // [-2, 2]) and then fails: exit status 3, or SIGSEGV. The statistics
    // show every evaluation that gave a result (infeasible and
    // unsuccessful ones included), and the display every evaluation.
    constexpr size_t MAX_BB_EVAL = 24;
    const struct
    {
        const char* mode;
        int blockSize;
    } cases[] = {{"exit3", 1}, {"exit3", 4}, {"segv", 1}, {"segv", 4}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.mode) + ", blocks of " + std::to_string(c.blockSize));
        TempDir dir;
        writeTextFile(dir.file("param.txt"),
                      "DIMENSION 2\nX0 ( 0.5 0.5 )\nLOWER_BOUND * -1\nUPPER_BOUND * 1\n"
                      "BB_EXE " +
                          QarnoTest::testBBExe() +
                          "\nBB_OUTPUT_TYPE OBJ PB\n"
                          "BB_MAX_BLOCK_SIZE " +
                          std::to_string(c.blockSize) + "\nMAX_BB_EVAL " +
                          std::to_string(MAX_BB_EVAL) +
                          "\nDISPLAY_DEGREE 2\nDISPLAY_ALL_EVAL yes\n"
                          "DISPLAY_INFEASIBLE yes\nDISPLAY_UNSUCCESSFUL yes\n"
                          "DISPLAY_STATS BBE ( SOL ) OBJ\nSTATS_FILE stats.txt BBE SOL OBJ\n"
                          "ADD_SEED_TO_FILE_NAMES no\nHISTORY_FILE history.txt\n");
        ScopedEnv mode("QARNO_TEST_BB_MODE", std::string(c.mode));
        ScopedEnv every("QARNO_TEST_BB_MODE_EVERY", std::string("3"));
        ScopedEnv log("QARNO_TEST_BB_LOG", dir.file("bb.log"));
        QarnoTest::RunningProgram run(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
        const ProcessResult result = run.finish(HANG_GUARD_SECONDS);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(0, result.exitStatus) << result.out << result.err;

        // x y f c on each history line, in the order of the evaluations: a
        // failed one keeps what its program printed.
        std::vector<Evaluation> history;
        size_t failed = 0;
        for (const auto& line : linesOf(readTextFile(dir.file("history.txt"))))
        {
            const std::vector<double> values = numbersOf(line);
            ASSERT_EQ(4u, values.size()) << line;
            history.push_back({values[0], values[1], values[2], values[2] < -900});
            failed += history.back().failed ? 1 : 0;
        }
        ASSERT_EQ(MAX_BB_EVAL, history.size()) << result.out;
        ASSERT_GT(failed, 0u) << "no evaluation failed";

        // The statistics file (BBE x y f): a line for each evaluation with a
        // result, and for no other.
        const std::string statsText = readTextFile(dir.file("stats.txt"));
        const auto fileLines = statsLinesOf(statsText);
        EXPECT_EQ(MAX_BB_EVAL - failed, fileLines.size()) << statsText;
        for (const auto& words : fileLines)
        {
            ASSERT_EQ(3u, words.size()) << statsText;
            SCOPED_TRACE("statistics line of ( " + words[0] + " " + words[1] + " )");
            const Evaluation* e = evaluationAt(history, words[0], words[1], 0.0);
            ASSERT_NE(nullptr, e);
            EXPECT_FALSE(e->failed) << "a line for a failed evaluation: " << words[2];
            EXPECT_EQ(e->f, std::strtod(words[2].c_str(), nullptr));
        }

        // The display (BBE ( x y ) f): every evaluation, a failed one
        // without a value.
        const auto shown = statsLinesOf(result.out);
        EXPECT_EQ(MAX_BB_EVAL, shown.size()) << result.out;
        for (const auto& words : shown)
        {
            ASSERT_GE(words.size(), 5u) << result.out;
            SCOPED_TRACE("display line of ( " + words[1] + " " + words[2] + " )");
            // Shown with the display's digits.
            const Evaluation* e = evaluationAt(history, words[1], words[2], 1e-5);
            ASSERT_NE(nullptr, e);
            if (e->failed)
            {
                EXPECT_EQ("-", words[4]);
            }
            else
            {
                EXPECT_NEAR(e->f, std::strtod(words[4].c_str(), nullptr), 1e-5);
            }
        }
        // Nor is a printed value the run's best.
        const size_t best = result.out.find("Best feasible solution:");
        ASSERT_NE(std::string::npos, best) << result.out;
        EXPECT_FALSE(contains(result.out.substr(best), "-99") ||
                     contains(result.out.substr(best), "-100"))
            << result.out.substr(best);
    }
}

TEST(QarnoStatistics, TheDisplayShowsTheDigitsOfTheRunsEpsilon)
{
    // A grid of 13 decimals (0.0000123456789): its points are shown with
    // the decimals that the run's EPSILON tells apart, 10 within 1e-10 and
    // 12 within the default 1e-13, and so is the objective (quad: f =
    // 0.0368745668381... at the first point).
    const struct
    {
        const char* epsilon;
        std::vector<std::string> point;
        int objDecimals;
    } cases[] = {
        {"EPSILON 1e-10\n", {"0.8642098687", "0.8642222144"}, 10},
        {"", {"0.864209868679", "0.864222214358"}, 12},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.epsilon);
        TempDir dir;
        writeTextFile(dir.file("param.txt"),
                      "DIMENSION 2\nX0 ( 0.8642098686789 0.8642222143578 )\n"
                      "GRANULARITY * 0.0000123456789\nLOWER_BOUND * -1\nUPPER_BOUND * 1\n"
                      "BB_EXE " +
                          QarnoTest::testBBExe() + "\nBB_OUTPUT_TYPE OBJ\n" + c.epsilon +
                          "MAX_BB_EVAL 5\nDISPLAY_DEGREE 2\nDISPLAY_STATS BBE ( SOL ) OBJ\n");
        ScopedEnv mode("QARNO_TEST_BB_MODE", std::string("quad"));
        QarnoTest::RunningProgram run(QarnoTest::qarnoExe(), {"param.txt"}, dir.path());
        const ProcessResult result = run.finish(HANG_GUARD_SECONDS);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(0, result.exitStatus) << result.out << result.err;

        // 1 ( x y ) f *: the starting point first.
        const auto shown = statsLinesOf(result.out);
        ASSERT_FALSE(shown.empty()) << result.out;
        const std::vector<std::string>& first = shown.front();
        ASSERT_GE(first.size(), 5u) << result.out;
        EXPECT_EQ("(", first[0]);
        EXPECT_EQ(c.point[0], first[1]) << result.out;
        EXPECT_EQ(c.point[1], first[2]) << result.out;
        EXPECT_EQ(")", first[3]);
        const std::string& objective = first[4];
        const size_t dot = objective.find('.');
        ASSERT_NE(std::string::npos, dot) << objective;
        EXPECT_EQ(static_cast<size_t>(c.objDecimals), objective.size() - dot - 1) << objective;
    }
}

} // namespace
