// How a call of the blackbox program ends, and what it counts for and
// leaves, through qarno: a value, "fail", no line, lines cut by a lone CR, a
// status other than 0, the run that ended it (a Ctrl-C during the call), or
// a call that could not start (its TMP_DIR gone). Every call that ran and
// ended by itself counts in every count and budget and leaves its statistics
// line, history line and cache record, in the order of evaluation, whatever
// it printed and whatever the other points of its block gave; a call that
// the run ended or that could not start counts nowhere and leaves nothing.

#include <cstdlib>
#include <filesystem>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <signal.h>

#include "support/CacheSupport.hpp"
#include "support/EvaluatorSupport.hpp"
#include "support/FrontEndSupport.hpp"
#include "support/MadsSupport.hpp"
#include "support/TestSupport.hpp"

namespace
{

using QarnoTest::linesOf;
using QarnoTest::numbersOf;
using QarnoTest::readTextFile;
using QarnoTest::ScopedEnv;
using QarnoTest::TempDir;
using QarnoTest::writeTextFile;

constexpr size_t MAX_BB_EVAL = 12;

/// The count of the final display "Blackbox evaluations:"; -1 when there
/// is none.
long shownEvaluations(const std::string& out)
{
    const std::string label = "Blackbox evaluations:";
    const size_t at = out.rfind(label);
    return (std::string::npos == at) ? -1 : std::atol(out.c_str() + at + label.size());
}

/// How the calls whose number is a multiple of the row's period end.
enum class Faulty
{
    NONE,        // every point gets its value
    EVERY_POINT, // every point of such a call fails
    // The lines run into one: a call of one point gets its value (its lone
    // CR ends the output), every point of a longer call fails.
    ALL_BUT_A_LONE_LINE,
    KILLED,     // the call is ended by the Ctrl-C it sends to the run
    NOT_STARTED // the call takes the TMP_DIR away: the next cannot start
};

TEST(BlackboxCallEnds, EveryCallThatRanCountsAndIsRecordedOnce)
{
    const struct
    {
        const char* label;
        const char* mode; // of the test blackbox
        size_t blockSize;
        size_t period; // the calls that end so: every period-th one, or the
                       // period-th one for a call the run ends
        Faulty faulty;
    } rows[] = {
        {"a value", "normal", 1, 2, Faulty::NONE},
        {"a value", "normal", 3, 2, Faulty::NONE},
        {"fail", "fail", 1, 2, Faulty::EVERY_POINT},
        {"fail", "fail", 3, 2, Faulty::EVERY_POINT},
        {"no line", "silent", 1, 2, Faulty::EVERY_POINT},
        {"no line", "silent", 3, 2, Faulty::EVERY_POINT},
        {"lines cut by a lone CR", "cr", 1, 2, Faulty::ALL_BUT_A_LONE_LINE},
        {"lines cut by a lone CR", "cr", 3, 2, Faulty::ALL_BUT_A_LONE_LINE},
        {"exit status 1", "exit1", 1, 2, Faulty::EVERY_POINT},
        {"exit status 1", "exit1", 3, 2, Faulty::EVERY_POINT},
        {"ended by a Ctrl-C", "interrupted", 1, 2, Faulty::KILLED},
        {"ended by a Ctrl-C", "interrupted", 3, 2, Faulty::KILLED},
        {"not started", "rmtmp", 1, 2, Faulty::NOT_STARTED},
        {"not started", "rmtmp", 3, 2, Faulty::NOT_STARTED},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::string(row.label) + ", blocks of " + std::to_string(row.blockSize));
        TempDir dir;
        writeTextFile(dir.file("param.txt"),
                      QarnoTest::testBBParameterFile("LOWER_BOUND ( -5 -5 )\n"
                                                     "UPPER_BOUND ( 5 5 )\n"
                                                     "MAX_BB_EVAL " +
                                                     std::to_string(MAX_BB_EVAL) +
                                                     "\n"
                                                     "BB_MAX_BLOCK_SIZE " +
                                                     std::to_string(row.blockSize) +
                                                     "\n"
                                                     "TMP_DIR tmp\n"
                                                     "DISPLAY_DEGREE 2\n"
                                                     "DISPLAY_ALL_EVAL yes\n"
                                                     "DISPLAY_STATS EVALUATED BBE ( SOL ) OBJ\n"
                                                     "HISTORY_FILE history.txt\n"
                                                     "CACHE_FILE cache.txt\n"
                                                     "MAIN_STATS_FILE stats.txt\n"));
        const std::string period = std::to_string(row.period);
        ScopedEnv mode("QARNO_TEST_BB_MODE", std::string(row.mode));
        ScopedEnv every("QARNO_TEST_BB_MODE_EVERY", period);
        ScopedEnv at("QARNO_TEST_INTERRUPT_AT", period);
        ScopedEnv calls("QARNO_TEST_BB_LOG", dir.file("calls.txt"));
        ScopedEnv points("QARNO_TEST_BB_POINTS_LOG", dir.file("points.txt"));
        ScopedEnv remove("QARNO_TEST_BB_REMOVE", dir.file("tmp"));
        std::filesystem::create_directory(dir.file("tmp"));
        // The shell hands its process id to qarno by exec: the blackbox
        // sends its Ctrl-C there.
        const auto result = QarnoTest::runProgram(
            "/bin/sh",
            {"-c", "QARNO_TEST_SIGNAL_PID=$$; export QARNO_TEST_SIGNAL_PID; exec \"$0\" param.txt",
             QarnoTest::qarnoExe()},
            dir.path());
        ASSERT_FALSE(result.timedOut) << result.out << result.err;
        const bool killed = Faulty::KILLED == row.faulty;
        const bool notStarted = Faulty::NOT_STARTED == row.faulty;
        const int status = QarnoTest::shellStatus(result);
        EXPECT_EQ(killed ? 128 + SIGINT : (notStarted ? 1 : 0), status) << result.out << result.err;
        if (notStarted)
        {
            // The run ends on the call that could not start, with what it
            // could not do, and claims nothing of the points not evaluated.
            EXPECT_NE(std::string::npos, result.err.find("(TMP_DIR): No such file or directory"))
                << result.err;
            EXPECT_EQ(std::string::npos, result.out.find("Best feasible solution")) << result.out;
            EXPECT_EQ(row.period, linesOf(readTextFile(dir.file("calls.txt"))).size());
        }

        // What the blackbox was given, call by call, and what it gave.
        std::vector<size_t> sizes;
        for (const auto& line : linesOf(readTextFile(dir.file("calls.txt"))))
        {
            sizes.push_back(std::stoul(line));
        }
        size_t handed = 0;
        size_t completed = 0;
        size_t completedCalls = 0;
        size_t failed = 0;
        for (size_t k = 1; k <= sizes.size(); ++k)
        {
            const size_t n = sizes[k - 1];
            handed += n;
            const bool special = killed ? (k == row.period) : (0 == k % row.period);
            if (special && killed)
            {
                continue;
            }
            completed += n;
            ++completedCalls;
            if (special && (Faulty::EVERY_POINT == row.faulty ||
                            (Faulty::ALL_BUT_A_LONE_LINE == row.faulty && n > 1)))
            {
                failed += n;
            }
        }
        ASSERT_GE(sizes.size(), row.period);
        // The budget holds every call that ran, and only those: a run that
        // goes to its end makes exactly its budget of evaluations.
        EXPECT_LE(completed, MAX_BB_EVAL);
        if (notStarted)
        {
            EXPECT_EQ(completed, handed);
            EXPECT_LT(handed, MAX_BB_EVAL);
        }
        else if (!killed)
        {
            EXPECT_EQ(MAX_BB_EVAL, handed);
        }
        else
        {
            EXPECT_LT(completed, handed);
        }

        // A run that ends on an error has no final report: its counts are
        // in its files.
        EXPECT_EQ(notStarted ? -1 : static_cast<long>(completed), shownEvaluations(result.out))
            << result.out;

        const auto counts = QarnoTest::mainStatsOf(readTextFile(dir.file("stats.txt")));
        const long hits = counts.at("Cache hits:");
        EXPECT_EQ(static_cast<long>(completed), counts.at("Blackbox evaluations:"));
        EXPECT_EQ(static_cast<long>(completed) + hits, counts.at("Total number of evaluations:"));
        EXPECT_EQ(0, counts.at("Blackbox evaluations that are not counted:"));
        EXPECT_EQ(static_cast<long>(failed), counts.at("Blackbox evaluations that are not ok:"));
        // Within its bounds every point is feasible (x1 - 10 <= 0).
        EXPECT_EQ(static_cast<long>(completed - failed),
                  counts.at("Blackbox feasible evaluations:"));
        EXPECT_EQ(static_cast<long>(completedCalls), counts.at("Block evaluations:"));
        EXPECT_EQ(0, counts.at("Total surrogate evaluations:"));
        EXPECT_EQ(0, counts.at("PhaseOne success evaluations:"));
        const long successes = counts.at("Blackbox feasible success evaluations:");
        EXPECT_GE(successes, 1);
        EXPECT_LE(successes, static_cast<long>(completed - failed));
        EXPECT_GE(counts.at("Index of the best feasible evaluation:"), 1);
        EXPECT_LE(counts.at("Index of the best feasible evaluation:"),
                  static_cast<long>(completed));
        EXPECT_LE(counts.at("Index of the best infeasible evaluation:"),
                  static_cast<long>(completed));
        EXPECT_LE(counts.at("Index of evaluation block containing the best feasible solution:"),
                  static_cast<long>(completedCalls));

        // One history line and one statistics line per evaluation
        // completed, in the order of evaluation: the points the blackbox
        // logged (a call ended by the run logs none).
        const auto logged = linesOf(readTextFile(dir.file("points.txt")));
        const auto history = linesOf(readTextFile(dir.file("history.txt")));
        std::vector<std::string> shown;
        for (const auto& line : linesOf(result.out))
        {
            const size_t open = line.find('(');
            if (0 == line.rfind("EVALUATED ", 0) && std::string::npos != open &&
                std::string::npos == line.find("SOL"))
            {
                shown.push_back(line.substr(open + 1, line.find(')') - open - 1));
            }
        }
        EXPECT_EQ(completed, logged.size());
        EXPECT_EQ(completed, history.size());
        EXPECT_EQ(completed, shown.size()) << result.out;
        for (size_t i = 0; i < logged.size(); ++i)
        {
            const auto point = numbersOf(logged[i]);
            if (i < history.size())
            {
                const auto line = numbersOf(history[i]);
                ASSERT_GE(line.size(), 2u) << history[i];
                EXPECT_EQ(point, std::vector<double>(line.begin(), line.begin() + 2))
                    << "line " << i << ": " << history[i];
            }
            if (i < shown.size())
            {
                const auto coordinates = numbersOf(shown[i]);
                ASSERT_EQ(2u, coordinates.size()) << shown[i];
                EXPECT_NEAR(point[0], coordinates[0], 1e-6) << "line " << i << ": " << shown[i];
                EXPECT_NEAR(point[1], coordinates[1], 1e-6) << "line " << i << ": " << shown[i];
            }
        }

        // One cache record per evaluation completed, its failure kept.
        const std::string cache = readTextFile(dir.file("cache.txt"));
        EXPECT_EQ(completed, QarnoTest::cachedPointsOf(cache).size()) << cache;
        size_t failedRecords = 0;
        for (const auto& line : linesOf(cache))
        {
            failedRecords += (std::string::npos != line.find(") EVAL_FAILED ") ||
                              std::string::npos != line.find(") EVAL_ERROR "))
                                 ? 1
                                 : 0;
        }
        EXPECT_EQ(failed, failedRecords) << cache;
    }
}

} // namespace
