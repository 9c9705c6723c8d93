// What a C++ evaluator hands back to the run, as a program that embeds the
// library writes one, through the installed headers: an `eval_x` or
// `eval_block` that changes the points it was given (rounds them, shifts
// them), an `eval_block` whose answers are not one per point of its block,
// or that answers false for a point it stored outputs in, and a parameter
// set that the evaluator checks for its next problem while the run is under
// way.

#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Algos/EvcInterface.hpp"
#include "Algos/MainStep.hpp"
#include "Cache/CacheBase.hpp"
#include "Eval/EvalPoint.hpp"
#include "Eval/Evaluator.hpp"
#include "Eval/EvaluatorControl.hpp"
#include "Math/Double.hpp"
#include "Math/Point.hpp"
#include "Math/RNG.hpp"
#include "Param/AllParameters.hpp"
#include "Type/BBOutputType.hpp"
#include "support/CacheSupport.hpp"
#include "support/EmbeddingSupport.hpp"
#include "support/TestSupport.hpp"

namespace
{

using namespace QARNO_4_0_0;
using QarnoTest::contains;
using QarnoTest::Outcome;
using QarnoTest::ProcessStateGuard;
using QarnoTest::runAlone;
using QarnoTest::TempDir;

/// What the evaluator does to the point it was given before it computes.
enum class Change
{
    NONE,
    /// Every coordinate to the nearest integer, as for integer variables.
    ROUND,
    /// The first coordinate 0.25 further.
    SHIFT
};

std::vector<double> changed(std::vector<double> x, Change change)
{
    for (size_t i = 0; i < x.size(); ++i)
    {
        if (Change::ROUND == change)
        {
            x[i] = std::round(x[i]);
        }
        else if (Change::SHIFT == change && 0 == i)
        {
            x[i] += 0.25;
        }
    }
    return x;
}

/// f = sum (x_i - c_i)^2 of the point as the evaluator changed it: the value
/// the evaluator gives for the point it was asked.
double valueAt(const std::vector<double>& asked, Change change)
{
    static const double c[] = {1, 2, 0};
    const std::vector<double> x = changed(asked, change);
    double f = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        f += (x[i] - c[i]) * (x[i] - c[i]);
    }
    return f;
}

std::vector<double> coordinatesOf(const EvalPoint& x)
{
    std::vector<double> coords;
    for (size_t i = 0; i < x.size(); ++i)
    {
        coords.push_back(x[i].todouble());
    }
    return coords;
}

/// An application's evaluator of an objective alone, which evaluates point
/// by point (`eval_x`) or, with `byBlock`, whole blocks (`eval_block`). It
/// changes each point in place as `change` says before it computes, stores
/// the objective in it and answers false for the points `answersFalse`
/// picks. From the block numbered `wrongFromBlock` (1 for the first) on,
/// its answers have the lengths that `evalOkLength` and `countEvalLength`
/// give for the size of the block.
class AppEvaluator : public Evaluator
{
public:
    explicit AppEvaluator(const std::shared_ptr<AllParameters>& params)
        : Evaluator(params->get_eval_params()),
          _types(params->getAttributeValue<BBOutputTypeList>("BB_OUTPUT_TYPE"))
    {
    }

    bool eval_x(EvalPoint& x, const Double& /*hMax*/, bool& countEval) const override
    {
        countEval = true;
        return evaluate(x);
    }

    std::vector<bool> eval_block(std::vector<std::shared_ptr<EvalPoint>>& block, const Double& hMax,
                                 std::vector<bool>& countEval) const override
    {
        blockSizes.push_back(block.size());
        if (!byBlock)
        {
            return Evaluator::eval_block(block, hMax, countEval);
        }
        std::vector<bool> evalOk;
        countEval.clear();
        for (auto& point : block)
        {
            evalOk.push_back(evaluate(*point));
            countEval.push_back(true);
        }
        if (blockSizes.size() >= wrongFromBlock && evalOkLength)
        {
            evalOk.resize(evalOkLength(block.size()), true);
            countEval.resize(countEvalLength(block.size()), true);
        }
        if (blockSizes.size() >= wrongFromBlock && thenDoes)
        {
            thenDoes(block, evalOk, countEval);
        }
        return evalOk;
    }

    Change change = Change::NONE;
    bool byBlock = false;
    std::function<bool(size_t call)> answersFalse;
    size_t wrongFromBlock = static_cast<size_t>(-1);
    std::function<size_t(size_t)> evalOkLength;
    std::function<size_t(size_t)> countEvalLength;
    /// Called at each evaluation (1 for the first), before it.
    std::function<void(size_t call)> atCall;
    /// From the block numbered `wrongFromBlock` on, what eval_block does to
    /// its block and its answers once it evaluated its points.
    std::function<void(std::vector<std::shared_ptr<EvalPoint>>&, std::vector<bool>&,
                       std::vector<bool>&)>
        thenDoes;

    /// The points asked, in order, as they were given.
    mutable std::vector<std::vector<double>> asked;
    /// The calls answered false (1 for the first).
    mutable std::set<size_t> answeredFalse;
    /// The sizes of the blocks, in order.
    mutable std::vector<size_t> blockSizes;

private:
    bool evaluate(EvalPoint& x) const
    {
        const size_t call = asked.size() + 1;
        if (atCall)
        {
            atCall(call);
        }
        asked.push_back(coordinatesOf(x));
        const std::vector<double> y = changed(asked.back(), change);
        for (size_t i = 0; i < x.size(); ++i)
        {
            x[i] = y[i];
        }
        x.setBBO(std::vector<double>{valueAt(y, Change::NONE)}, _types);
        if (answersFalse && answersFalse(call))
        {
            answeredFalse.insert(call);
            return false;
        }
        return true;
    }

    BBOutputTypeList _types;
};

/// The lines of the problem: dimension 3 from X0 ( 1 1 1 ) within [-3, 3],
/// an objective alone, 100 evaluations, nothing shown, and `more`.
std::vector<std::string> problemLines(const std::vector<std::string>& more = {})
{
    std::vector<std::string> lines{"DIMENSION 3",      "BB_OUTPUT_TYPE OBJ", "X0 ( 1 1 1 )",
                                   "LOWER_BOUND * -3", "UPPER_BOUND * 3",    "MAX_BB_EVAL 100",
                                   "DISPLAY_DEGREE 0"};
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

/// A checked set of those lines, made as a program makes one: while a run
/// is under way too (no reset).
std::shared_ptr<AllParameters> makeParameters(const std::vector<std::string>& lines)
{
    auto params = std::make_shared<AllParameters>();
    for (const auto& line : lines)
    {
        params->readParamLine(line);
    }
    params->checkAndComply();
    return params;
}

/// The run of the tests of a block: blocks of 4 points, the history in
/// `history`, and the program's evaluator over it.
struct BlockRun
{
    explicit BlockRun(const std::string& history)
        : params(makeParameters(problemLines({"HISTORY_FILE " + history, "BB_MAX_BLOCK_SIZE 4"}))),
          evaluator(std::make_shared<AppEvaluator>(params))
    {
    }
    std::shared_ptr<AllParameters> params;
    std::shared_ptr<AppEvaluator> evaluator;
};

/// A line of the history file: the point, then its objective.
struct HistoryLine
{
    std::vector<double> x;
    double f = 0;
};

std::vector<HistoryLine> historyOf(const std::string& file)
{
    std::vector<HistoryLine> lines;
    for (const auto& text : QarnoTest::linesOf(QarnoTest::readTextFile(file)))
    {
        const std::vector<double> numbers = QarnoTest::numbersOf(text);
        EXPECT_EQ(4u, numbers.size()) << text;
        if (4u == numbers.size())
        {
            lines.push_back({{numbers[0], numbers[1], numbers[2]}, numbers[3]});
        }
    }
    return lines;
}

bool near(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
    {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (std::fabs(a[i] - b[i]) > 1e-9 * (1 + std::fabs(b[i])))
        {
            return false;
        }
    }
    return true;
}

/// The blackbox status the cache holds for that point
/// (EVAL_STATUS_UNDEFINED when it holds none).
EvalStatusType cachedStatus(const std::vector<double>& x)
{
    EvalPoint found;
    Point point(x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        point[i] = x[i];
    }
    if (0 == CacheBase::getInstance()->find(point, found))
    {
        return EvalStatusType::EVAL_STATUS_UNDEFINED;
    }
    return found.getEvalStatus(EvalType::BB);
}

// An evaluator that rounds its point in place, as one does for an integer
// variable, or shifts it, point by point or by blocks. The run records the
// point it asked for: each history line, in the order of the calls, is the
// point the evaluator was given with the value it gave for that point, each
// point once, and the cache holds the same; the evaluations are the budget.
TEST(EmbeddedEvaluators, APointTheEvaluatorChangesIsRecordedAsItWasAsked)
{
    struct Case
    {
        const char* name;
        Change change;
        bool byBlock;
    };
    for (const Case& c : {Case{"eval_x rounds", Change::ROUND, false},
                          Case{"eval_x shifts by 0.25", Change::SHIFT, false},
                          Case{"eval_block rounds", Change::ROUND, true},
                          Case{"eval_block shifts by 0.25", Change::SHIFT, true}})
    {
        SCOPED_TRACE(c.name);
        ProcessStateGuard guard;
        TempDir dir;
        const std::string history = dir.file("history.txt");
        const BlockRun blockRun(history);
        const auto& params = blockRun.params;
        const auto& evaluator = blockRun.evaluator;
        evaluator->change = c.change;
        evaluator->byBlock = c.byBlock;

        const Outcome outcome = runAlone(params, evaluator);
        ASSERT_EQ("", outcome.error);
        EXPECT_EQ(100u, outcome.bbEval);
        ASSERT_EQ(100u, evaluator->asked.size());

        const std::vector<HistoryLine> lines = historyOf(history);
        ASSERT_EQ(evaluator->asked.size(), lines.size());
        std::set<std::vector<double>> distinct;
        for (size_t i = 0; i < lines.size(); ++i)
        {
            SCOPED_TRACE("history line " + std::to_string(i + 1));
            EXPECT_TRUE(near(evaluator->asked[i], lines[i].x));
            EXPECT_NEAR(valueAt(lines[i].x, c.change), lines[i].f, 1e-9);
            EXPECT_EQ(EvalStatusType::EVAL_OK, cachedStatus(lines[i].x));
            EXPECT_TRUE(distinct.insert(lines[i].x).second);
        }

        std::vector<EvalPoint> cached;
        CacheBase::getInstance()->getAllPoints(cached);
        size_t evaluated = 0;
        for (const auto& point : cached)
        {
            if (EvalStatusType::EVAL_OK == point.getEvalStatus(EvalType::BB))
            {
                ++evaluated;
                EXPECT_NEAR(valueAt(coordinatesOf(point), c.change),
                            point.getF(EvalType::BB).todouble(), 1e-9)
                    << point.display();
            }
        }
        EXPECT_EQ(100u, evaluated);
        // The reported point is one the run asked for, with its value.
        ASSERT_EQ(3u, outcome.best.size());
        EXPECT_NEAR(valueAt(outcome.best, c.change), outcome.f, 1e-9);
    }
}

// An eval_block whose answers (evalOk, countEval) have another length than
// its block: no answer can be matched with its point. The run ends there
// with an error that names the lengths; the points of the blocks answered
// before are counted and recorded, those of that block are not evaluated:
// no history line, and the cache holds them as never evaluated.
TEST(EmbeddedEvaluators, AnAnswerOfAnotherLengthThanTheBlockEndsTheRun)
{
    using Length = std::function<size_t(size_t)>;
    const Length same = [](size_t n) { return n; };
    const Length shorter = [](size_t n) { return n - 1; };
    const Length empty = [](size_t) { return size_t(0); };
    const Length longer = [](size_t n) { return n + 1; };
    struct Case
    {
        const char* name;
        Length evalOk;
        Length countEval;
    };
    for (const Case& c :
         {Case{"evalOk one short", shorter, same}, Case{"evalOk empty", empty, same},
          Case{"evalOk one more", longer, same}, Case{"countEval one short", same, shorter},
          Case{"countEval empty", same, empty}, Case{"both one more", longer, longer}})
    {
        SCOPED_TRACE(c.name);
        ProcessStateGuard guard;
        TempDir dir;
        const std::string history = dir.file("history.txt");
        const BlockRun blockRun(history);
        const auto& params = blockRun.params;
        const auto& evaluator = blockRun.evaluator;
        evaluator->byBlock = true;
        // The first block holds X0 alone.
        evaluator->wrongFromBlock = 3;
        evaluator->evalOkLength = c.evalOk;
        evaluator->countEvalLength = c.countEval;

        const Outcome outcome = runAlone(params, evaluator);
        ASSERT_EQ(3u, evaluator->blockSizes.size()) << outcome.error;
        const size_t size = evaluator->blockSizes[2];
        EXPECT_TRUE(contains(outcome.error, "eval_block answered " +
                                                std::to_string(c.evalOk(size)) + " evalOk and " +
                                                std::to_string(c.countEval(size)) +
                                                " countEval entries for a block of " +
                                                std::to_string(size) + " points"))
            << outcome.error;

        const size_t answered = evaluator->blockSizes[0] + evaluator->blockSizes[1];
        ASSERT_EQ(answered + size, evaluator->asked.size());
        EXPECT_EQ(answered, EvcInterface::getEvaluatorControl()->getBbEval());
        const std::vector<HistoryLine> lines = historyOf(history);
        ASSERT_EQ(answered, lines.size());
        for (size_t i = 0; i < evaluator->asked.size(); ++i)
        {
            SCOPED_TRACE("call " + std::to_string(i + 1));
            const EvalStatusType status = cachedStatus(evaluator->asked[i]);
            if (i < answered)
            {
                EXPECT_TRUE(near(evaluator->asked[i], lines[i].x));
                EXPECT_EQ(EvalStatusType::EVAL_OK, status);
            }
            else
            {
                EXPECT_TRUE(EvalStatusType::EVAL_NOT_STARTED == status ||
                            EvalStatusType::EVAL_STATUS_UNDEFINED == status)
                    << enumStr(status);
            }
        }
    }
}

// An eval_block that hands back another number of points than it was given
// (it inserted a point, or dropped one) cannot have its answers matched with
// its points, nor can one that throws: the run ends there with an error that
// says so. The points of the blocks answered before are counted and
// recorded; those of that block get back the coordinates the run asked for,
// whatever the evaluator moved them to, and are not evaluated: the cache
// holds each as never evaluated, and nothing of what the evaluator inserted
// or moved.
TEST(EmbeddedEvaluators, ABlockHandedBackWithOtherPointsOrThrownIsNotEvaluated)
{
    using Block = std::vector<std::shared_ptr<EvalPoint>>;
    using Answers = std::vector<bool>;
    /// Moves the points of the block 0.25 further in their first coordinate.
    const auto move = [](Block& block)
    {
        for (auto& point : block)
        {
            (*point)[0] = (*point)[0].todouble() + 0.25;
        }
    };
    /// Inserts a point first, with its answers: the first point 0.5 further.
    const auto insert = [](Block& block, Answers& evalOk, Answers& countEval)
    {
        auto inserted = std::make_shared<EvalPoint>(*block[0]);
        (*inserted)[1] = (*inserted)[1].todouble() + 0.5;
        block.insert(block.begin(), inserted);
        evalOk.insert(evalOk.begin(), true);
        countEval.insert(countEval.begin(), true);
    };
    struct Case
    {
        const char* name;
        std::function<void(Block&, Answers&, Answers&)> thenDoes;
        /// Part of the error, the size of the block for N.
        std::string error;
    };
    const Case cases[] = {
        {"a point inserted", insert, "eval_block handed back N+1 points for a block of N points"},
        {"its last point dropped",
         [](Block& block, Answers& evalOk, Answers& countEval)
         {
             block.pop_back();
             evalOk.pop_back();
             countEval.pop_back();
         },
         "eval_block handed back N-1 points for a block of N points"},
        {"its points moved, then a point inserted",
         [&](Block& block, Answers& evalOk, Answers& countEval)
         {
             move(block);
             insert(block, evalOk, countEval);
         },
         "eval_block handed back N+1 points for a block of N points"},
        {"its points moved, then an exception thrown",
         [&](Block& block, Answers&, Answers&)
         {
             move(block);
             throw std::runtime_error("no licence left");
         },
         "eval_x returned an exception: no licence left"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProcessStateGuard guard;
        TempDir dir;
        const std::string history = dir.file("history.txt");
        const BlockRun blockRun(history);
        const auto& params = blockRun.params;
        const auto& evaluator = blockRun.evaluator;
        evaluator->byBlock = true;
        // The first block holds X0 alone.
        evaluator->wrongFromBlock = 3;
        evaluator->thenDoes = c.thenDoes;

        const Outcome outcome = runAlone(params, evaluator);
        ASSERT_EQ(3u, evaluator->blockSizes.size()) << outcome.error;
        const size_t size = evaluator->blockSizes[2];
        std::string error = c.error;
        for (const auto& [from, to] :
             {std::make_pair(std::string("N+1"), std::to_string(size + 1)),
              std::make_pair(std::string("N-1"), std::to_string(size - 1)),
              std::make_pair(std::string("N "), std::to_string(size) + " ")})
        {
            for (size_t at = error.find(from); std::string::npos != at; at = error.find(from))
            {
                error.replace(at, from.size(), to);
            }
        }
        EXPECT_TRUE(contains(outcome.error, error)) << outcome.error;

        const size_t answered = evaluator->blockSizes[0] + evaluator->blockSizes[1];
        ASSERT_EQ(answered + size, evaluator->asked.size());
        EXPECT_EQ(answered, EvcInterface::getEvaluatorControl()->getBbEval());
        EXPECT_EQ(answered, historyOf(history).size());
        for (size_t i = answered; i < evaluator->asked.size(); ++i)
        {
            SCOPED_TRACE("call " + std::to_string(i + 1));
            EXPECT_EQ(EvalStatusType::EVAL_NOT_STARTED, cachedStatus(evaluator->asked[i]));
        }
        // Only the points asked.
        std::vector<EvalPoint> cached;
        CacheBase::getInstance()->getAllPoints(cached);
        EXPECT_EQ(evaluator->asked.size(), cached.size());
        for (const auto& point : cached)
        {
            bool asked = false;
            for (const auto& x : evaluator->asked)
            {
                asked = asked || near(x, coordinatesOf(point));
            }
            EXPECT_TRUE(asked) << point.display();
        }
    }
}

// false makes an evaluation failed whatever outputs the evaluator stored in
// the point, from eval_x as from eval_block: it counts in the budget, gets
// its history line, is kept failed in the cache and is never the result.
TEST(EmbeddedEvaluators, FalseFailsTheEvaluationWhateverItStored)
{
    for (const bool byBlock : {false, true})
    {
        SCOPED_TRACE(byBlock ? "eval_block" : "eval_x");
        ProcessStateGuard guard;
        TempDir dir;
        const std::string history = dir.file("history.txt");
        const BlockRun blockRun(history);
        const auto& params = blockRun.params;
        const auto& evaluator = blockRun.evaluator;
        evaluator->byBlock = byBlock;
        // Every fifth call (the starting point's is the first).
        evaluator->answersFalse = [](size_t call) { return 0 == call % 5; };

        const Outcome outcome = runAlone(params, evaluator);
        ASSERT_EQ("", outcome.error);
        EXPECT_EQ(100u, outcome.bbEval);
        ASSERT_EQ(100u, evaluator->asked.size());
        ASSERT_EQ(20u, evaluator->answeredFalse.size());
        EXPECT_EQ(20u, EvcInterface::getEvaluatorControl()->getBbEvalNotOk());
        EXPECT_EQ(100u, historyOf(history).size());
        for (size_t call = 1; call <= evaluator->asked.size(); ++call)
        {
            SCOPED_TRACE("call " + std::to_string(call));
            const auto& x = evaluator->asked[call - 1];
            EXPECT_EQ(evaluator->answeredFalse.count(call) ? EvalStatusType::EVAL_FAILED
                                                           : EvalStatusType::EVAL_OK,
                      cachedStatus(x));
            if (evaluator->answeredFalse.count(call))
            {
                EXPECT_FALSE(near(x, outcome.best));
            }
        }
    }
}

/// The settings of the value types that a check of parameters hands over.
struct Settings
{
    double epsilon;
    std::string undefText;
    std::string infText;
    int seed;

    static Settings now()
    {
        return {Double::getEpsilon(), Double::_undefStr, Double::_infStr, RNG::_s};
    }
    bool operator==(const Settings& other) const
    {
        return epsilon == other.epsilon && undefText == other.undefText &&
               infText == other.infText && seed == other.seed;
    }
};

std::ostream& operator<<(std::ostream& out, const Settings& s)
{
    return out << "EPSILON " << s.epsilon << ", UNDEF_STR " << s.undefText << ", INF_STR "
               << s.infText << ", SEED " << s.seed;
}

// The evaluator prepares its next problem: it builds and checks a parameter
// set of other settings (EPSILON, SEED, UNDEF_STR, INF_STR) during the run,
// in the run's own thread or in another one. The run keeps its settings to
// its end, and its points are those it evaluates alone; the next run of that
// set starts with that set's settings, and a run of the first set after it
// with the first set's again.
TEST(EmbeddedEvaluators, ASetCheckedDuringARunAppliesFromTheNextRun)
{
    const std::vector<std::string> otherSettings{"EPSILON 0.01", "SEED 7", "UNDEF_STR Nope",
                                                 "INF_STR Huge"};
    for (const bool inAnotherThread : {false, true})
    {
        SCOPED_TRACE(inAnotherThread ? "checked in another thread" : "checked inside eval_x");
        ProcessStateGuard guard;
        const auto params = makeParameters(problemLines({"SEED 3"}));
        auto alone = std::make_shared<AppEvaluator>(params);
        ASSERT_EQ("", runAlone(params, alone).error);

        std::shared_ptr<AllParameters> next;
        std::vector<Settings> seen;
        const auto prepare = [&] { next = makeParameters(problemLines(otherSettings)); };
        auto evaluator = std::make_shared<AppEvaluator>(params);
        evaluator->atCall = [&](size_t call)
        {
            if (5 == call)
            {
                if (inAnotherThread)
                {
                    std::thread(prepare).join();
                }
                else
                {
                    prepare();
                }
            }
            seen.push_back(Settings::now());
        };
        ASSERT_EQ("", runAlone(params, evaluator).error);
        ASSERT_NE(nullptr, next);
        ASSERT_EQ(100u, seen.size());
        const Settings ofTheRun{1e-13, "NaN", "inf", 3};
        for (size_t i = 0; i < seen.size(); ++i)
        {
            EXPECT_EQ(ofTheRun, seen[i]) << "call " << i + 1;
        }
        EXPECT_EQ(alone->asked, evaluator->asked);

        // The next runs: the prepared set's settings, then the first set's.
        const Settings ofNext{0.01, "Nope", "Huge", 7};
        for (const auto& run : {std::make_pair(next, ofNext), std::make_pair(params, ofTheRun)})
        {
            seen.clear();
            auto again = std::make_shared<AppEvaluator>(run.first);
            again->atCall = [&](size_t) { seen.push_back(Settings::now()); };
            ASSERT_EQ("", runAlone(run.first, again).error);
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ(run.second, seen.front());
            EXPECT_EQ(run.second, seen.back());
        }
    }
}

} // namespace
