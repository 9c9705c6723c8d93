// Pairs of runs of the qarno program where the second goes on from the
// hot-restart file of the first: with fixed variables, after a run whose
// every evaluation failed, with a history cut in its last line, among
// equal values, and an ordinary pair; and a hot-restart file of another
// problem, refused before any file changes. For each pair: the blackbox
// calls of both runs against MAX_BB_EVAL, one history line per call, the
// counts shown and carried in the file, and the reported point.

#include <cstdio>
#include <filesystem>
#include <locale>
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
using QarnoTest::readTextFile;
using QarnoTest::TempDir;
using QarnoTest::writeTextFile;

/// Far beyond what any run needs: only a hang reaches it.
constexpr double HANG_GUARD_SECONDS = 120;

/// The numbers of a text, read in the classic locale; words that are none
/// are passed over.
std::vector<double> numbersOf(const std::string& text)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    std::vector<double> numbers;
    std::string word;
    while (in >> word)
    {
        std::istringstream one(word);
        one.imbue(std::locale::classic());
        double value = 0;
        if (one >> value && one.eof())
        {
            numbers.push_back(value);
        }
    }
    return numbers;
}

/// The coordinates of the line "Best feasible solution: ( ... )" of
/// standard output; empty when it says "Undefined.".
std::vector<double> reportedPoint(const std::string& out)
{
    for (const auto& line : linesOf(out))
    {
        if (0 == line.rfind("Best feasible solution", 0))
        {
            const size_t open = line.find('(');
            const size_t close = line.find(')');
            if (std::string::npos == open || std::string::npos == close)
            {
                return {};
            }
            return numbersOf(line.substr(open + 1, close - open - 1));
        }
    }
    return {};
}

/// The number after "Blackbox evaluations:" on standard output, -1 when
/// there is none.
long shownEvaluations(const std::string& out)
{
    const std::string key = "Blackbox evaluations:";
    const size_t at = out.rfind(key);
    if (std::string::npos == at)
    {
        return -1;
    }
    const auto numbers = numbersOf(out.substr(at + key.size(), out.find('\n', at) - at));
    return numbers.empty() ? -1 : static_cast<long>(numbers[0]);
}

/// The point of least f among the history lines of n coordinates and f, the
/// first among equals; empty without a line whose f is a number.
std::vector<double> bestOfHistory(const std::vector<std::string>& history, size_t n)
{
    std::vector<double> best;
    double bestF = 0;
    for (const auto& line : history)
    {
        const auto numbers = numbersOf(line);
        if (numbers.size() != n + 1)
        {
            continue;
        }
        if (best.empty() || numbers[n] < bestF)
        {
            best.assign(numbers.begin(), numbers.begin() + static_cast<std::ptrdiff_t>(n));
            bestF = numbers[n];
        }
    }
    return best;
}

/// One pair of runs.
struct Pair
{
    const char* name;
    size_t n;
    std::string x0;
    /// The awk program that prints the output of a point ($1, $2, ...).
    std::string objective;
    /// More lines of both runs.
    std::string both;
    size_t firstBudget;
    size_t secondBudget;
    /// The second run is of another problem: one more variable, and its
    /// own new cache file when `newCache`.
    bool anotherProblem;
    bool newCache;
    /// The last line of the history and statistics files loses its end
    /// between the runs.
    bool cutLastLine;
    /// The calls of each run.
    size_t firstCalls;
    size_t secondCalls;
    /// What the second run's error names when it is refused ("" when it
    /// goes on).
    std::string refusal;
    /// Every point has the same value.
    bool flat = false;
};

std::ostream& operator<<(std::ostream& os, const Pair& pair)
{
    return os << pair.name;
}

std::string parameters(size_t n, const std::string& x0, const std::string& cache,
                       const std::string& more, size_t budget)
{
    return "DIMENSION " + std::to_string(n) + "\nX0 " + x0 +
           "\n"
           "LOWER_BOUND * -5\n"
           "UPPER_BOUND * 5\n"
           "BB_EXE bb.sh\n"
           "BB_OUTPUT_TYPE OBJ\n"
           "ADD_SEED_TO_FILE_NAMES no\n"
           "CACHE_FILE " +
           cache +
           "\n"
           "HOT_RESTART_FILE hot.txt\n"
           "HOT_RESTART_READ_FILES yes\n"
           "HOT_RESTART_WRITE_FILES yes\n"
           "HISTORY_FILE h.txt\n"
           "STATS_FILE st.txt BBE SOL OBJ\n"
           "SOLUTION_FILE sol.txt\n"
           "DISPLAY_UNSUCCESSFUL yes\n"
           "DISPLAY_INFEASIBLE yes\n"
           "DISPLAY_DEGREE 2\n"
           "MAX_BB_EVAL " +
           std::to_string(budget) + "\n" + more;
}

/// The blackbox: adds a line to calls.log, then prints what `objective`
/// makes of the point.
void writeBlackbox(const TempDir& dir, const std::string& objective)
{
    writeTextFile(dir.file("bb.sh"),
                  "#!/bin/sh\necho x >> calls.log\nexec awk '" + objective + "' \"$1\"\n");
    ::chmod(dir.file("bb.sh").c_str(), 0700);
}

size_t callsIn(const TempDir& dir)
{
    return linesOf(readTextFile(dir.file("calls.log"))).size();
}

QarnoTest::ProcessResult runQarno(const TempDir& dir, const std::string& paramFile)
{
    QarnoTest::RunningProgram run(QarnoTest::qarnoExe(), {paramFile}, dir.path());
    return run.finish(HANG_GUARD_SECONDS);
}

const std::string SPHERE = "{ s = 0; for (i = 1; i <= NF; i++) s += ($i - i) * ($i - i); print s }";

class QarnoHotRestartPair : public ::testing::TestWithParam<Pair>
{
};

TEST_P(QarnoHotRestartPair, GoesOnFromTheFirstRunOrIsRefusedBeforeAFileChanges)
{
    const Pair& p = GetParam();
    TempDir dir;
    writeBlackbox(dir, p.objective);
    writeTextFile(dir.file("first.txt"), parameters(p.n, p.x0, "cache.txt", p.both, p.firstBudget));
    const size_t secondN = p.anotherProblem ? p.n + 1 : p.n;
    const std::string secondX0 = p.anotherProblem ? "* 0" : p.x0;
    writeTextFile(dir.file("second.txt"),
                  parameters(secondN, secondX0, p.newCache ? "cache2.txt" : "cache.txt", p.both,
                             p.secondBudget));

    const auto first = runQarno(dir, "first.txt");
    ASSERT_FALSE(first.timedOut);
    ASSERT_EQ(p.firstCalls, callsIn(dir)) << first.out << first.err;
    ASSERT_EQ(p.firstCalls, linesOf(readTextFile(dir.file("h.txt"))).size());
    ASSERT_TRUE(contains(readTextFile(dir.file("hot.txt")),
                         "NB_BB_EVAL " + std::to_string(p.firstCalls) + "\n"));
    if (p.cutLastLine)
    {
        for (const char* name : {"h.txt", "st.txt"})
        {
            std::string text = readTextFile(dir.file(name));
            ASSERT_GT(text.size(), 4u) << name;
            text.resize(text.size() - 4);
            writeTextFile(dir.file(name), text);
        }
    }
    const char* const kept[] = {"hot.txt", "h.txt", "st.txt", "cache.txt"};
    std::vector<std::string> before;
    for (const char* name : kept)
    {
        before.push_back(readTextFile(dir.file(name)));
    }

    const auto second = runQarno(dir, "second.txt");
    ASSERT_FALSE(second.timedOut);
    const size_t calls = callsIn(dir);
    EXPECT_EQ(p.firstCalls + p.secondCalls, calls) << second.out << second.err;
    EXPECT_LE(calls, p.secondBudget);
    if (!p.refusal.empty())
    {
        EXPECT_EQ(1, second.exitStatus) << second.out << second.err;
        EXPECT_TRUE(contains(second.err, p.refusal)) << second.err;
        // Nothing was evaluated, and every file is as it was; a new cache
        // file is not made.
        for (size_t i = 0; i < before.size(); ++i)
        {
            EXPECT_EQ(before[i], readTextFile(dir.file(kept[i]))) << kept[i];
        }
        EXPECT_FALSE(QarnoTest::pathExists(dir.file("cache2.txt")));
        return;
    }

    // One history line per call of both runs (a cut line is one of them),
    // and every count says both runs.
    const auto history = linesOf(readTextFile(dir.file("h.txt")));
    EXPECT_EQ(calls, history.size());
    EXPECT_EQ(static_cast<long>(calls), shownEvaluations(second.out)) << second.out;
    const std::string hot = readTextFile(dir.file("hot.txt"));
    EXPECT_TRUE(contains(hot, "NB_BB_EVAL " + std::to_string(calls) + "\n")) << hot;
    EXPECT_TRUE(contains(second.out, "Read hot restart file ")) << second.out;

    // A statistics line for every evaluation whose objective is a number
    // (DISPLAY_UNSUCCESSFUL): here all of them, or none.
    const std::vector<double> best = bestOfHistory(history, p.n);
    EXPECT_EQ(best.empty() ? 0 : calls, linesOf(readTextFile(dir.file("st.txt"))).size());

    // The reported point is the best point of the history, the first
    // evaluated among equals; among equal values, that of an uninterrupted
    // run (whose points may differ otherwise: a run that goes on from its
    // file does not carry the state of its searches).
    const std::vector<double> reported = reportedPoint(second.out);
    EXPECT_EQ(best, reported) << second.out;
    if (!p.flat)
    {
        return;
    }
    TempDir once;
    writeBlackbox(once, p.objective);
    writeTextFile(once.file("once.txt"),
                  parameters(p.n, p.x0, "cache.txt", p.both, p.secondBudget));
    const auto uninterrupted = runQarno(once, "once.txt");
    ASSERT_FALSE(uninterrupted.timedOut);
    EXPECT_EQ(reportedPoint(uninterrupted.out), reported) << uninterrupted.out;
    EXPECT_EQ(uninterrupted.exitStatus, second.exitStatus) << second.out << second.err;
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, QarnoHotRestartPair,
    ::testing::Values(
        Pair{"FixedVariables", 3, "( 0 0 0 )", SPHERE, "FIXED_VARIABLE 2\n", 6, 12, false, false,
             false, 6, 6, ""},
        Pair{"FixedVariablesTheBudgetSpent", 3, "( 0 0 0 )", SPHERE, "FIXED_VARIABLE 2\n", 6, 6,
             false, false, false, 6, 0, ""},
        Pair{"EveryEvaluationFailed", 1, "( 0 )", "{ print \"fail\" }", "", 6, 12, false, false,
             false, 1, 0, ""},
        Pair{"AnotherProblemWithTheCacheFile", 3, "( 0 0 0 )", SPHERE, "", 6, 12, true, false,
             false, 6, 0, "/cache.txt belongs to another problem"},
        Pair{"AnotherProblemWithANewCacheFile", 3, "( 0 0 0 )", SPHERE, "", 6, 12, true, true,
             false, 6, 0, "\"): DELTA_MESH_SIZE does not hold 4 values"},
        Pair{"CutLastLine", 2, "( 0 0 )", SPHERE, "", 6, 12, false, false, true, 6, 6, ""},
        Pair{"Ties", 3, "( 0.5 0.5 0.5 )", "{ print 1 }", "", 5, 10, false, false, false, 5, 5, "",
             true},
        Pair{"OrdinaryPair", 2, "( 0 0 )", SPHERE, "", 6, 12, false, false, false, 6, 6, ""}),
    [](const ::testing::TestParamInfo<Pair>& info) { return std::string(info.param.name); });

TEST(QarnoHotRestart, TheLeastViolationAmongEqualOnesIsTheFirstEvaluatedAfterAHotRestart)
{
    // No point is feasible, and every one has h = 1: the run that goes on
    // from its hot-restart file names the first point evaluated, the
    // starting point, as one run without a break does.
    TempDir dir;
    writeBlackbox(dir, "{ print 1, 1 }");
    std::string both = parameters(2, "( 0.5 0.5 )", "cache.txt", "", 5);
    both.replace(both.find("BB_OUTPUT_TYPE OBJ\n"), 19, "BB_OUTPUT_TYPE OBJ PB\n");
    writeTextFile(dir.file("first.txt"), both);
    both.replace(both.find("MAX_BB_EVAL 5\n"), 14, "MAX_BB_EVAL 10\n");
    writeTextFile(dir.file("second.txt"), both);
    const std::string least = "the least constraint violation found is h = 1 (the sum of the "
                              "squared violations), at ( 0.5 0.5 )\n";
    const auto first = runQarno(dir, "first.txt");
    ASSERT_FALSE(first.timedOut);
    ASSERT_TRUE(contains(first.err, "none of the 5 blackbox evaluations")) << first.err;
    ASSERT_TRUE(contains(first.err, least)) << first.err;
    const auto second = runQarno(dir, "second.txt");
    ASSERT_FALSE(second.timedOut);
    EXPECT_EQ(10u, callsIn(dir));
    EXPECT_TRUE(contains(second.err, "none of the 10 blackbox evaluations")) << second.err;
    EXPECT_TRUE(contains(second.err, least)) << second.err;
}

} // namespace
