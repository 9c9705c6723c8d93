// Pairs of runs of the qarno program where the second goes on from the
// hot-restart file of the first: with fixed variables, after a run whose
// every evaluation failed, with a history cut in its last line, among
// equal values, and an ordinary pair; and a hot-restart file of another
// problem, refused before any file changes. For each pair: the blackbox
// calls of both runs against MAX_BB_EVAL, one history line per call, the
// counts shown and carried in the file, and the reported point.

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <locale>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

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
    /// The bounds of both runs.
    std::string bounds = "LOWER_BOUND * -5\nUPPER_BOUND * 5\n";
};

std::ostream& operator<<(std::ostream& os, const Pair& pair)
{
    return os << pair.name;
}

std::string parameters(size_t n, const std::string& x0, const std::string& cache,
                       const std::string& more, size_t budget,
                       const std::string& bounds = "LOWER_BOUND * -5\nUPPER_BOUND * 5\n")
{
    return "DIMENSION " + std::to_string(n) + "\nX0 " + x0 + "\n" + bounds +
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
/// Every digit of the value: far from the origin, six would make most
/// points equal.
const std::string FAR_SPHERE =
    "{ s = 0; for (i = 1; i <= NF; i++) s += ($i - i) * ($i - i); printf \"%.17g\\n\", s }";

class QarnoHotRestartPair : public ::testing::TestWithParam<Pair>
{
};

TEST_P(QarnoHotRestartPair, GoesOnFromTheFirstRunOrIsRefusedBeforeAFileChanges)
{
    const Pair& p = GetParam();
    TempDir dir;
    writeBlackbox(dir, p.objective);
    writeTextFile(dir.file("first.txt"),
                  parameters(p.n, p.x0, "cache.txt", p.both, p.firstBudget, p.bounds));
    const size_t secondN = p.anotherProblem ? p.n + 1 : p.n;
    const std::string secondX0 = p.anotherProblem ? "* 0" : p.x0;
    writeTextFile(dir.file("second.txt"),
                  parameters(secondN, secondX0, p.newCache ? "cache2.txt" : "cache.txt", p.both,
                             p.secondBudget, p.bounds));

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
        Pair{"OrdinaryPair", 2, "( 0 0 )", SPHERE, "", 6, 12, false, false, false, 6, 6, ""},
        // The cache file is read and written without the cache: it keeps
        // the points the second run goes on from.
        Pair{"WithoutTheCache", 2, "( 0 0 )", SPHERE, "USE_CACHE no\n", 6, 12, false, false, false,
             6, 6, ""},
        // Every size of the mesh is written to read back as itself: a frame
        // of 1e22 and more, and sizes on a grid of many digits.
        Pair{"AFrameOf1e23", 2, "( 1e23 1e23 )", FAR_SPHERE, "", 6, 12, false, false, false, 6, 6,
             "", false, ""},
        Pair{"AGranularityOfManyDigits", 2, "( 0 0 )", SPHERE, "GRANULARITY * 0.123456789\n", 6, 12,
             false, false, false, 6, 6, ""}),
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

namespace
{

/// The files of a first run, kept to be damaged, each case on a copy.
struct FirstRun
{
    size_t budget;
    /// The budget of both runs.
    size_t both;
    std::string hot;
    std::map<std::string, std::string> files;
};

const char* const RUN_FILES[] = {"hot.txt", "cache.txt", "h.txt", "st.txt", "sol.txt"};

/// The bytes of the run's files, each read in one block (some are of
/// megabytes).
std::map<std::string, std::string> filesIn(const TempDir& dir)
{
    std::map<std::string, std::string> files;
    for (const char* name : RUN_FILES)
    {
        if (QarnoTest::pathExists(dir.file(name)))
        {
            std::string& text = files[name];
            text.resize(std::filesystem::file_size(dir.file(name)));
            std::ifstream in(dir.file(name), std::ios::binary);
            in.read(text.data(), static_cast<std::streamsize>(text.size()));
        }
    }
    return files;
}

/// A first run of `budget` calls of the sphere in dimension 2; with 3 its
/// cache file counts no cache hit, with 15 it counts some.
FirstRun firstRun(size_t budget, size_t both)
{
    TempDir dir;
    writeBlackbox(dir, SPHERE);
    writeTextFile(dir.file("first.txt"), parameters(2, "( 0 0 )", "cache.txt", "", budget));
    const auto first = runQarno(dir, "first.txt");
    EXPECT_EQ(0, first.exitStatus) << first.out << first.err;
    EXPECT_EQ(budget, callsIn(dir));
    FirstRun run{budget, both, readTextFile(dir.file("hot.txt")), filesIn(dir)};
    const std::string hits = linesOf(run.files["cache.txt"]).at(0);
    EXPECT_EQ(budget < 10, "CACHE_HITS 0" == hits) << hits;
    return run;
}

/// A second run on the files of `first` with the hot-restart file `hot`.
struct SecondRun
{
    QarnoTest::ProcessResult result;
    size_t calls;
    std::map<std::string, std::string> before;
    std::map<std::string, std::string> after;
};

SecondRun secondRun(const FirstRun& first, const std::string& hot)
{
    TempDir dir;
    writeBlackbox(dir, SPHERE);
    for (const auto& [name, text] : first.files)
    {
        writeTextFile(dir.file(name), text);
    }
    writeTextFile(dir.file("hot.txt"), hot);
    writeTextFile(dir.file("second.txt"), parameters(2, "( 0 0 )", "cache.txt", "", first.both));
    SecondRun run;
    run.before = filesIn(dir);
    run.result = runQarno(dir, "second.txt");
    run.calls = QarnoTest::pathExists(dir.file("calls.log")) ? callsIn(dir) : 0;
    run.after = filesIn(dir);
    return run;
}

size_t lineOf(const std::string& text, const std::string& keyword)
{
    const auto lines = linesOf(text);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (0 == lines[i].rfind(keyword + " ", 0) || lines[i] == keyword)
        {
            return i + 1;
        }
    }
    return 0;
}

/// The text with line `n` (from 1) replaced.
std::string withLine(const std::string& text, size_t n, const std::string& line)
{
    auto lines = linesOf(text);
    lines.at(n - 1) = line;
    std::string result;
    for (const auto& l : lines)
    {
        result += l + "\n";
    }
    return result;
}

/// A damaged hot-restart file and the message part that refuses it.
struct Damage
{
    std::string text;
    std::string reason;
};

const std::string COUNT = " must be followed by one whole number from 0 to 9223372036854775807";
const std::string WORDS = "RNG must be followed by three whole numbers from 0 to 4294967295";

Damage counter(const std::string& hot, const std::string& keyword, const std::string& value)
{
    const size_t n = lineOf(hot, keyword);
    const std::string line = keyword + " " + value;
    return {withLine(hot, n, line),
            "line " + std::to_string(n) + " (\"" + line + "\"): " + keyword + COUNT};
}

Damage state(const std::string& hot, const std::string& words)
{
    const size_t n = lineOf(hot, "RNG");
    const std::string line = "RNG " + words;
    return {withLine(hot, n, line), "line " + std::to_string(n) + " (\"" + line + "\"): " + WORDS};
}

Damage renamed(const std::string& hot, const std::string& keyword, const std::string& other)
{
    const size_t n = lineOf(hot, keyword);
    std::string line = linesOf(hot).at(n - 1);
    line.replace(0, keyword.size(), other);
    return {withLine(hot, n, line), "line " + std::to_string(n) + " (\"" + line + "\"): \"" +
                                        other + "\" is no keyword of a hot restart file"};
}

Damage without(const std::string& hot, const std::string& keyword)
{
    const size_t n = lineOf(hot, keyword);
    std::string text;
    const auto lines = linesOf(hot);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (i + 1 != n)
        {
            text += lines[i] + "\n";
        }
    }
    return {text, "it ends at line " + std::to_string(lines.size() - 1) + " without its " +
                      keyword + " line"};
}

/// The file cut `kept` bytes into the line of `keyword`.
std::string cutIn(const std::string& hot, const std::string& keyword, size_t kept)
{
    const size_t n = lineOf(hot, keyword);
    size_t at = 0;
    for (size_t i = 1; i < n; ++i)
    {
        at = hot.find('\n', at) + 1;
    }
    return hot.substr(0, at + kept);
}

std::vector<std::pair<std::string, Damage>> damagesOf(const std::string& hot)
{
    const size_t bbLine = lineOf(hot, "NB_BB_EVAL");
    const size_t rngLine = lineOf(hot, "RNG");
    const std::string rng = linesOf(hot).at(rngLine - 1);
    const std::string digits(8 << 20, '7');
    std::string nul = hot;
    nul.insert(cutIn(hot, "NB_BB_EVAL", 4).size(), 1, '\0');
    return {
        {"NB_BB_EVAL a word", counter(hot, "NB_BB_EVAL", "abc")},
        {"NB_BB_EVAL negative", counter(hot, "NB_BB_EVAL", "-5")},
        {"NB_BB_EVAL fractional", counter(hot, "NB_BB_EVAL", "1e3")},
        {"NB_BB_EVAL empty", counter(hot, "NB_BB_EVAL", "")},
        {"NB_BB_EVAL 2^64", counter(hot, "NB_BB_EVAL", "18446744073709551616")},
        {"NB_BB_EVAL 2^63", counter(hot, "NB_BB_EVAL", "9223372036854775808")},
        {"NB_BB_EVAL missing", without(hot, "NB_BB_EVAL")},
        {"NB_BB_EVAL misspelt", renamed(hot, "NB_BB_EVAL", "NB_BB_EWAL")},
        {"NB_BB_EVAL lower case", renamed(hot, "NB_BB_EVAL", "nb_bb_eval")},
        {"NB_BB_EVAL with a NUL byte",
         {nul, "line " + std::to_string(bbLine) + " holds a NUL byte: it is no text"}},
        {"NB_EVAL a word", counter(hot, "NB_EVAL", "abc")},
        {"NB_EVAL negative", counter(hot, "NB_EVAL", "-1")},
        {"NB_EVAL 2^63", counter(hot, "NB_EVAL", "9223372036854775808")},
        {"NB_EVAL missing", without(hot, "NB_EVAL")},
        {"ITERATION_COUNT a word", counter(hot, "ITERATION_COUNT", "x")},
        {"ITERATION_COUNT 2^63", counter(hot, "ITERATION_COUNT", "9223372036854775808")},
        {"cut after NB_EVAL",
         {cutIn(hot, "NB_BB_EVAL", 0), "it ends at line " + std::to_string(bbLine - 1) +
                                           " without its NB_BB_EVAL and RNG lines"}},
        {"cut after the keyword NB_BB_EVAL",
         {cutIn(hot, "NB_BB_EVAL", 11),
          "line " + std::to_string(bbLine) + " (\"NB_BB_EVAL \"): NB_BB_EVAL" + COUNT}},
        {"cut in the RNG words",
         {cutIn(hot, "RNG", 8),
          "line " + std::to_string(rngLine) + " (\"" + rng.substr(0, 8) + "\"): " + WORDS}},
        {"empty", {"", "it holds no state of a run: it is empty"}},
        {"one word",
         {"hotrestart", "line 1 (\"hotrestart\"): \"hotrestart\" is no keyword of a "
                        "hot restart file"}},
        {"binary",
         {std::string("\x7f"
                      "ELF\x02\x01\x01\0\0\0",
                      10),
          "line 1 holds a NUL byte: it is no text"}},
        {"RNG words", state(hot, "a b c")},
        {"RNG two words", state(hot, "1 2")},
        {"RNG negative", state(hot, "-1 0 0")},
        {"RNG 2^32", state(hot, "4294967296 1 1")},
        {"RNG missing", without(hot, "RNG")},
        {"megabytes of digits after the RNG words",
         {withLine(hot, rngLine, rng + " " + digits), "line " + std::to_string(rngLine) + " (\"" +
                                                          (rng + " " + digits).substr(0, 60) +
                                                          "...\"): " + WORDS}},
    };
}

} // namespace

TEST(QarnoHotRestart, ADamagedFileIsRefusedBeforeAnyCallNamingItsLineEveryFileLeftAsItWas)
{
    // After a first run with cache hits and one without: a refusal that
    // rested on NB_EVAL being below the cache hits of the cache file would
    // pass after the second, and the run would spend the budget of both runs
    // again.
    for (const auto& first : {firstRun(3, 6), firstRun(15, 30)})
    {
        for (const auto& [label, damage] : damagesOf(first.hot))
        {
            SCOPED_TRACE(label + " after " + std::to_string(first.budget) + " calls");
            const SecondRun second = secondRun(first, damage.text);
            ASSERT_FALSE(second.result.timedOut);
            EXPECT_EQ(1, second.result.exitStatus) << second.result.out << second.result.err;
            EXPECT_EQ(0u, second.calls);
            EXPECT_TRUE(contains(second.result.err,
                                 "/hot.txt does not match this problem: " + damage.reason + "\n"))
                << second.result.err.substr(0, 600);
            EXPECT_TRUE(second.before == second.after);
        }
    }
}

TEST(QarnoHotRestart, AFileThatKeepsTheStateOfTheRunIsGoneOnFromWithinTheBudgetOfBoth)
{
    for (const auto& first : {firstRun(3, 6), firstRun(15, 30)})
    {
        std::string crlf;
        for (const char c : first.hot)
        {
            crlf += ('\n' == c) ? std::string("\r\n") : std::string(1, c);
        }
        const std::pair<const char*, std::string> kept[] = {
            {"intact", first.hot},
            {"CRLF line ends", crlf},
            {"without its last line end", first.hot.substr(0, first.hot.size() - 1)},
        };
        for (const auto& [label, hot] : kept)
        {
            SCOPED_TRACE(std::string(label) + " after " + std::to_string(first.budget) + " calls");
            const SecondRun second = secondRun(first, hot);
            ASSERT_FALSE(second.result.timedOut);
            EXPECT_EQ(0, second.result.exitStatus) << second.result.out << second.result.err;
            EXPECT_EQ(first.both - first.budget, second.calls);
            EXPECT_TRUE(contains(second.after.at("hot.txt"),
                                 "NB_BB_EVAL " + std::to_string(first.both) + "\n"));
        }
    }
}

TEST(QarnoHotRestart, ALineLongerThanAParameterLineIsRefusedNamingIt)
{
    // 64 MB of digits and more on the line of NB_BB_EVAL: read once, up to
    // the bound of a parameter line, never back byte by byte.
    const FirstRun first = firstRun(15, 30);
    const size_t n = lineOf(first.hot, "NB_BB_EVAL");
    const SecondRun second =
        secondRun(first, withLine(first.hot, n, "NB_BB_EVAL " + std::string(65 << 20, '1')));
    ASSERT_FALSE(second.result.timedOut);
    EXPECT_EQ(1, second.result.exitStatus);
    EXPECT_EQ(0u, second.calls);
    EXPECT_TRUE(contains(second.result.err, "/hot.txt does not match this problem: line " +
                                                std::to_string(n) +
                                                " is longer than 67108864 bytes\n"))
        << second.result.err.substr(0, 600);
    EXPECT_TRUE(second.before == second.after);
}

namespace
{

/// Whether the file at `path` holds `text` exactly, read in one block.
bool holds(const std::string& path, const std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    std::string read(text.size() + 1, '\0');
    in.read(read.data(), static_cast<std::streamsize>(read.size()));
    return static_cast<size_t>(in.gcount()) == text.size() &&
           0 == read.compare(0, text.size(), text);
}

} // namespace

TEST(QarnoHotRestart, ASignalWhileALargeFileIsReadEndsTheRunAtOnceEveryFileLeftAsItWas)
{
    // A file of 40 MB (its lines empty but for those of the run): SIGTERM
    // or Ctrl-C while it is read ends the run there, as while a large cache
    // file is read, before any call and with every file as it was.
    const FirstRun first = firstRun(15, 30);
    const size_t at = first.hot.find("NB_EVAL");
    const std::string hot =
        first.hot.substr(0, at) + std::string(40 << 20, '\n') + first.hot.substr(at);
    const struct
    {
        int sig;
        const char* name;
    } signals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}};
    for (const auto& sig : signals)
    {
        SCOPED_TRACE(sig.name);
        TempDir dir;
        writeBlackbox(dir, SPHERE);
        for (const auto& [name, text] : first.files)
        {
            writeTextFile(dir.file(name), text);
        }
        writeTextFile(dir.file("hot.txt"), hot);
        writeTextFile(dir.file("second.txt"),
                      parameters(2, "( 0 0 )", "cache.txt", "", first.both));
        const std::string path = std::filesystem::canonical(dir.file("hot.txt")).string();

        QarnoTest::RunningProgram qarno(QarnoTest::qarnoExe(), {"second.txt"}, dir.path());
        const long pid = qarno.pid();
        const auto size = static_cast<long long>(hot.size());
        // Begun, and not half read.
        ASSERT_TRUE(QarnoTest::waitFor(
            [&]
            {
                const long long position = QarnoTest::positionInFile(pid, path);
                return position > 0 && position < size / 2;
            },
            HANG_GUARD_SECONDS));
        // As the terminal sends a Ctrl-C, and a batch system its SIGTERM: to
        // the whole job.
        ASSERT_EQ(0, ::kill(static_cast<pid_t>(-pid), sig.sig));
        const auto result = qarno.finish(HANG_GUARD_SECONDS);
        ASSERT_FALSE(result.timedOut);
        const int status = QarnoTest::shellStatus(result);
        EXPECT_EQ(128 + sig.sig, status) << result.out << result.err;
        EXPECT_TRUE(contains(result.err, "The reading of the hot restart file ")) << result.err;
        EXPECT_TRUE(
            contains(result.err, "/hot.txt was stopped by " + std::string(sig.name) + " at line "))
            << result.err;
        EXPECT_TRUE(contains(result.err, ". The file is left as it is.\n")) << result.err;
        EXPECT_FALSE(QarnoTest::pathExists(dir.file("calls.log")));
        // Compared whole, without a listing of two texts of 40 MB.
        EXPECT_TRUE(holds(path, hot));
        for (const auto& [name, text] : first.files)
        {
            if ("hot.txt" != name)
            {
                EXPECT_TRUE(holds(dir.file(name), text)) << name;
            }
        }
    }
}

namespace
{

/// The text with `lines` inserted after line `n` (from 1).
std::string withLinesAfter(const std::string& text, size_t n, const std::string& lines)
{
    size_t at = 0;
    for (size_t i = 0; i < n; ++i)
    {
        at = text.find('\n', at) + 1;
    }
    return text.substr(0, at) + lines + text.substr(at);
}

/// The text with the keyword that begins each line of `from` made `to`, and
/// the reverse.
std::string swapKeywords(const std::string& text, const std::string& from, const std::string& to)
{
    std::string swapped;
    for (const auto& line : linesOf(text))
    {
        if (0 == line.rfind(from + " ", 0))
        {
            swapped += to + line.substr(from.size()) + "\n";
        }
        else if (0 == line.rfind(to + " ", 0))
        {
            swapped += from + line.substr(to.size()) + "\n";
        }
        else
        {
            swapped += line + "\n";
        }
    }
    return swapped;
}

/// The point of the barrier line "keyword ( ... ) status ( ... )".
std::string pointOf(const std::string& hot, const std::string& keyword)
{
    const std::string line = linesOf(hot).at(lineOf(hot, keyword) - 1);
    const size_t open = line.find('(');
    return line.substr(open, line.find(')') - open + 1);
}

} // namespace

TEST(QarnoHotRestart, ABarrierPointInTheOtherListOrABlockGivenTwiceIsRefusedBeforeAnyCall)
{
    // A run with constraints, whose barrier holds a feasible point and an
    // infeasible one. A file that lists either in the other list, or gives
    // its barrier or its mesh twice, was gone on from: the infeasible point
    // reported among the best feasible ones, a threshold of 1000 instead of
    // the run's, the sizes of a second mesh. Each is refused before any
    // call, every file left as it was.
    TempDir first;
    const std::string objective =
        "{ printf \"%.17g %.17g -3\\n\", ($1 - 1) ^ 2 + ($2 - 2) ^ 2, $1 + $2 - 1 }";
    writeBlackbox(first, objective);
    std::string params = parameters(2, "( 3 3 )", "cache.txt", "", 20);
    params.replace(params.find("BB_OUTPUT_TYPE OBJ\n"), 19, "BB_OUTPUT_TYPE OBJ PB EB\n");
    writeTextFile(first.file("first.txt"), params);
    const auto firstRun = runQarno(first, "first.txt");
    ASSERT_FALSE(firstRun.timedOut);
    ASSERT_EQ(0, firstRun.exitStatus) << firstRun.out << firstRun.err;
    const std::string hot = readTextFile(first.file("hot.txt"));
    ASSERT_NE(0u, lineOf(hot, "X_FEAS")) << hot;
    ASSERT_NE(0u, lineOf(hot, "X_INF")) << hot;
    const auto files = filesIn(first);
    const std::string feasible = pointOf(hot, "X_FEAS");
    const std::string infeasible = pointOf(hot, "X_INF");
    const auto lines = linesOf(hot);
    const std::string feasibleLine = lines.at(lineOf(hot, "X_FEAS") - 1);
    const size_t hMaxLine = lineOf(hot, "H_MAX");
    const size_t countLine = lineOf(hot, "ITERATION_COUNT");
    // The mesh block as written, given a second time.
    const std::string meshBlock = "MAIN_MESH \n" + lines.at(lineOf(hot, "DELTA_MESH_SIZE") - 1) +
                                  "\n" + lines.at(lineOf(hot, "DELTA_FRAME_SIZE") - 1) + "\n";

    const struct
    {
        const char* label;
        std::string hot;
        std::string reason;
    } cases[] = {
        {"the two lists swapped", swapKeywords(hot, "X_FEAS", "X_INF"),
         "the point " + infeasible + " of X_FEAS is an infeasible point of the cache file (h = "},
        {"the infeasible point among the feasible ones", renamed(hot, "X_INF", "X_FEAS").text,
         "the point " + infeasible + " of X_FEAS is an infeasible point of the cache file (h = "},
        {"the feasible point among the infeasible ones", renamed(hot, "X_FEAS", "X_INF").text,
         "the point " + feasible + " of X_INF is a feasible point of the cache file\n"},
        {"a second barrier",
         withLinesAfter(hot, hMaxLine, "BARRIER \n" + feasibleLine + "\nH_MAX 1000\n"),
         "line " + std::to_string(hMaxLine + 1) + " (\"BARRIER \"): a second BARRIER line\n"},
        {"a second mesh", withLinesAfter(hot, countLine, meshBlock),
         "line " + std::to_string(countLine + 1) + " (\"MAIN_MESH \"): a second MAIN_MESH line\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeBlackbox(dir, objective);
        for (const auto& [name, text] : files)
        {
            writeTextFile(dir.file(name), text);
        }
        writeTextFile(dir.file("hot.txt"), c.hot);
        std::string second = params;
        second.replace(second.find("MAX_BB_EVAL 20\n"), 15, "MAX_BB_EVAL 40\n");
        writeTextFile(dir.file("second.txt"), second);
        const auto before = filesIn(dir);
        const auto run = runQarno(dir, "second.txt");
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
        EXPECT_FALSE(QarnoTest::pathExists(dir.file("calls.log")));
        EXPECT_TRUE(contains(run.err, "/hot.txt does not match this problem: " + c.reason))
            << run.err;
        EXPECT_TRUE(before == filesIn(dir));
    }
}

namespace
{

/// The points of a text of lines of coordinates, or of cache records
/// ("( x y z ) EVAL_OK ( f )"), each coordinate as its count of hundredths:
/// the points of a grid of 0.01, whatever rounding their text holds.
std::vector<std::vector<long long>> hundredthsOf(const std::string& text)
{
    std::vector<std::vector<long long>> points;
    for (std::string line : linesOf(text))
    {
        const size_t open = line.find('(');
        if (std::string::npos != open)
        {
            line = line.substr(open + 1, line.find(')') - open - 1);
        }
        std::vector<long long> point;
        for (const double v : numbersOf(line))
        {
            point.push_back(std::llround(v * 100));
        }
        // A point has its 3 coordinates; "CACHE_HITS 0" is none.
        if (point.size() > 1)
        {
            points.push_back(std::move(point));
        }
    }
    return points;
}

TEST(QarnoHotRestart, FilesOfAnEarlierVersionWithAFixedVariableARoundingOffItsGridGoOn)
{
    // The cache file and hot-restart file of a run of 12 evaluations by an
    // earlier version, which evaluated the fixed variable as X0 writes it,
    // 0.29000000000000004 (1 - 0.71), where today's run evaluates its grid
    // point 0.29. Each record is that grid point's: the run goes on from
    // the barrier, and evaluates none of them again, with or without the
    // hot-restart file.
    const std::string data = std::string(QARNO_TEST_DATA_DIR) + "/fixed-variable-a-rounding-off/";
    const std::string cache = readTextFile(data + "cache.txt");
    const std::string hot = readTextFile(data + "hotrestart.txt");
    ASSERT_TRUE(contains(cache, "( 1.13 0.43 0.29000000000000004 ) EVAL_OK")) << cache;
    ASSERT_TRUE(contains(hot, "NB_BB_EVAL 12\n")) << hot;
    const auto cached = hundredthsOf(cache);
    ASSERT_EQ(12u, cached.size());
    for (const bool withHotRestartFile : {true, false})
    {
        SCOPED_TRACE(withHotRestartFile ? "with the hot-restart file" : "with the cache file");
        TempDir dir;
        writeTextFile(dir.file("bb.sh"),
                      "#!/bin/sh\necho x >> calls.log\ncat \"$1\" >> points.log\n"
                      "exec awk '{ printf \"%.17g\\n\", ($1 - 1) * ($1 - 1) + "
                      "($2 - 0.5) * ($2 - 0.5) + $3 * $3 }' \"$1\"\n");
        ::chmod(dir.file("bb.sh").c_str(), 0700);
        writeTextFile(dir.file("cache.txt"), cache);
        if (withHotRestartFile)
        {
            writeTextFile(dir.file("hotrestart.txt"), hot);
        }
        writeTextFile(dir.file("param.txt"), "DIMENSION 3\n"
                                             "X0 ( 1.13 0.43 0.29000000000000004 )\n"
                                             "FIXED_VARIABLE 2\n"
                                             "GRANULARITY * 0.01\n"
                                             "LOWER_BOUND * -2\nUPPER_BOUND * 2\n"
                                             "BB_EXE bb.sh\nBB_OUTPUT_TYPE OBJ\n"
                                             "CACHE_FILE cache.txt\n"
                                             "HOT_RESTART_FILE hotrestart.txt\n"
                                             "HOT_RESTART_READ_FILES yes\n"
                                             "HOT_RESTART_WRITE_FILES yes\n"
                                             "MAX_BB_EVAL 24\n");
        const auto run = runQarno(dir, "param.txt");
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(0, run.exitStatus) << run.out << run.err;
        EXPECT_FALSE(contains(run.err, "does not match")) << run.err;
        EXPECT_EQ(withHotRestartFile, contains(run.out, "Read hot restart file ")) << run.out;

        // The budget counts the earlier evaluations after a hot restart.
        const auto evaluated = hundredthsOf(readTextFile(dir.file("points.log")));
        EXPECT_EQ(callsIn(dir), evaluated.size());
        EXPECT_LT(0u, evaluated.size()) << run.out;
        EXPECT_GE(withHotRestartFile ? 12u : 24u, evaluated.size()) << run.out;
        EXPECT_TRUE(contains(readTextFile(dir.file("hotrestart.txt")),
                             "NB_BB_EVAL " +
                                 std::to_string((withHotRestartFile ? 12 : 0) + evaluated.size()) +
                                 "\n"));
        for (const auto& point : evaluated)
        {
            ASSERT_EQ(3u, point.size());
            EXPECT_TRUE(std::find(cached.begin(), cached.end(), point) == cached.end())
                << "evaluated again: " << point[0] << " " << point[1] << " " << point[2];
        }
        // The cache file holds each point once, on its grid.
        const std::string after = readTextFile(dir.file("cache.txt"));
        EXPECT_FALSE(contains(after, "0.29000000000000004")) << after;
        auto points = hundredthsOf(after);
        EXPECT_EQ(12 + evaluated.size(), points.size()) << after;
        std::sort(points.begin(), points.end());
        EXPECT_TRUE(std::adjacent_find(points.begin(), points.end()) == points.end()) << after;
    }
}

} // namespace
