// A C++ program with threads around the library, as it uses it through the
// installed headers: parameter sets made, read, checked and destroyed in
// several threads at once, beside a run under way or not; the reset between
// optimisations asked for while a run is under way; two runs started at
// once, and what the refused one is told.

#include <atomic>
#include <chrono>
#include <csignal>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Algos/EvcInterface.hpp"
#include "Algos/MainStep.hpp"
#include "Cache/CacheBase.hpp"
#include "Eval/EvalPoint.hpp"
#include "Eval/Evaluator.hpp"
#include "Eval/EvaluatorControl.hpp"
#include "Math/Point.hpp"
#include "Param/AllParameters.hpp"
#include "Type/BBOutputType.hpp"
#include "support/EmbeddingSupport.hpp"
#include "support/FrontEndSupport.hpp"
#include "support/TestSupport.hpp"

namespace
{

using namespace QARNO_4_0_0;
using QarnoTest::expectSameResult;
using QarnoTest::Gate;
using QarnoTest::Outcome;
using QarnoTest::ProcessStateGuard;
using QarnoTest::readResult;

constexpr const char* UNDER_WAY = "A run is already under way in this process";
constexpr const char* FORKED = "This process was forked while a run was under way";

/// f = sum (x_i - c)^2 + sum_i i x_i / 10; `atCall` runs before the call of
/// that number (1 for the first).
class HookedEvaluator : public Evaluator
{
public:
    HookedEvaluator(const std::shared_ptr<AllParameters>& params, double c)
        : Evaluator(params->get_eval_params()),
          _types(params->getAttributeValue<BBOutputTypeList>("BB_OUTPUT_TYPE")), _c(c)
    {
    }

    bool eval_x(EvalPoint& x, const Double& /*hMax*/, bool& countEval) const override
    {
        if (++_calls == hookCall && hook)
        {
            hook();
        }
        double f = 0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double d = x[i].todouble() - _c;
            f += d * d + static_cast<double>(i) * x[i].todouble() / 10;
        }
        std::vector<double> outputs{f};
        outputs.resize(_types.size(), 0.0);
        x.setBBO(outputs, _types);
        countEval = true;
        return true;
    }

    size_t hookCall = 0;
    std::function<void()> hook;

private:
    BBOutputTypeList _types;
    double _c;
    mutable size_t _calls = 0;
};

/// The lines of a problem that tells itself from the others by `k`: its
/// dimension, its starting point, its bounds, its budget and its seed.
std::vector<std::string> linesOf(int k, size_t maxBbEval)
{
    const size_t n = 2 + static_cast<size_t>(k % 4);
    std::string x0 = "X0 (";
    for (size_t i = 0; i < n; ++i)
    {
        x0 += " " + std::to_string(k + 1);
    }
    return {"DIMENSION " + std::to_string(n),
            "BB_OUTPUT_TYPE OBJ",
            x0 + " )",
            "LOWER_BOUND * -" + std::to_string(k + 2),
            "UPPER_BOUND * " + std::to_string(k + 3),
            "MAX_BB_EVAL " + std::to_string(maxBbEval),
            "SEED " + std::to_string(k),
            "DISPLAY_DEGREE 0"};
}

/// A set made as a program makes it: line by line, then checked. Its values
/// are compared with its lines; the first difference, or the exception
/// that came, is the answer ("" when it holds its own lines).
std::string makeAndCompare(int k, std::shared_ptr<AllParameters>* made = nullptr,
                           size_t maxBbEval = 100)
{
    try
    {
        auto params = std::make_shared<AllParameters>();
        for (const auto& line : linesOf(k, maxBbEval))
        {
            params->readParamLine(line);
        }
        params->checkAndComply();
        const size_t n = 2 + static_cast<size_t>(k % 4);
        if (params->getAttributeValue<size_t>("DIMENSION") != n)
        {
            return "DIMENSION " + std::to_string(params->getAttributeValue<size_t>("DIMENSION"));
        }
        const auto& x0 = params->get_x0s();
        if (1 != x0.size() || x0[0].size() != n)
        {
            return "X0 of " + std::to_string(x0.size()) + " points";
        }
        for (size_t i = 0; i < n; ++i)
        {
            if (x0[0][i].todouble() != k + 1 || params->get_lb()[i].todouble() != -(k + 2) ||
                params->get_ub()[i].todouble() != k + 3)
            {
                return "X0 " + x0[0].display() + ", LOWER_BOUND " + params->get_lb().display() +
                       ", UPPER_BOUND " + params->get_ub().display();
            }
        }
        if (params->get_max_bb_eval() != static_cast<int>(maxBbEval) ||
            params->getAttributeValue<int>("SEED") != k)
        {
            return "MAX_BB_EVAL " + std::to_string(params->get_max_bb_eval()) + ", SEED " +
                   std::to_string(params->getAttributeValue<int>("SEED"));
        }
        if (nullptr != made)
        {
            *made = params;
        }
        return "";
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
}

/// A run, then the reset between optimisations when it went well.
Outcome runAndReset(const std::shared_ptr<AllParameters>& params,
                    const std::shared_ptr<HookedEvaluator>& evaluator)
{
    Outcome outcome = QarnoTest::runOnce(params, evaluator);
    if (outcome.error.empty())
    {
        try
        {
            MainStep::resetComponentsBetweenOptimization();
        }
        catch (const std::exception& e)
        {
            outcome.error = e.what();
        }
    }
    return outcome;
}

/// Spins until `sign` holds, at most a minute (a guard against a hang);
/// whether it holds.
bool spinUntil(const std::function<bool()>& sign)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!sign())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// Each thread makes, reads, checks and destroys sets of its own problem,
// many times, all of them at once: no set sees the lines of another (a
// DIMENSION of another thread would refuse X0 or the bounds), and the
// process-wide registry of keyword types that each set made or destroyed
// changes stays whole.
TEST(EmbeddedThreads, ParameterSetsMadeInSeveralThreadsAtOnceHoldTheirOwnLines)
{
    ProcessStateGuard guard;
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 150;
    Gate go;
    std::string failure[THREADS];
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
    {
        threads.emplace_back(
            [&go, &failure, t]
            {
                go.wait();
                for (int round = 0; round < ROUNDS && failure[t].empty(); ++round)
                {
                    failure[t] = makeAndCompare(t);
                }
            });
    }
    go.open();
    for (auto& thread : threads)
    {
        thread.join();
    }
    for (int t = 0; t < THREADS; ++t)
    {
        EXPECT_EQ("", failure[t]) << "thread " << t;
    }
}

// The same while another thread runs one optimisation after the other:
// each run's start puts back the process-wide states (the parameter lines
// read, the types of keywords no set holds) and hands its own seed,
// tolerance and value texts to the value types. A set made meanwhile keeps
// the lines read for it, and each run gives the result it gives alone: the
// checks of the other threads leave its random generator alone.
TEST(EmbeddedThreads, ParameterSetsMadeWhileAnotherThreadRunsKeepTheirLinesAndTheRunsGoOn)
{
    ProcessStateGuard guard;
    constexpr int BUILDERS = 3;
    constexpr int RUNS = 8;
    // A seed of its own: a check of another thread that handed its seed to
    // the random generator would move the points of the run.
    std::shared_ptr<AllParameters> runParams;
    ASSERT_EQ("", makeAndCompare(7, &runParams, 40));
    const Outcome alone = runAndReset(runParams, std::make_shared<HookedEvaluator>(runParams, 0.5));
    ASSERT_EQ("", alone.error);
    ASSERT_FALSE(alone.best.empty());

    Gate go;
    std::atomic<bool> runsOver{false};
    std::string failure[BUILDERS];
    size_t rounds[BUILDERS] = {};
    std::vector<std::thread> builders;
    for (int t = 0; t < BUILDERS; ++t)
    {
        builders.emplace_back(
            [&, t]
            {
                go.wait();
                // At least a few sets, whatever the speed of the runs.
                while ((!runsOver.load() || rounds[t] < 20) && failure[t].empty())
                {
                    failure[t] = makeAndCompare(t);
                    ++rounds[t];
                }
            });
    }
    Outcome outcome[RUNS];
    go.open();
    for (int run = 0; run < RUNS; ++run)
    {
        outcome[run] = runAndReset(runParams, std::make_shared<HookedEvaluator>(runParams, 0.5));
    }
    runsOver.store(true);
    for (auto& thread : builders)
    {
        thread.join();
    }
    for (int t = 0; t < BUILDERS; ++t)
    {
        EXPECT_EQ("", failure[t]) << "builder " << t << " after " << rounds[t] << " sets";
    }
    for (int run = 0; run < RUNS; ++run)
    {
        SCOPED_TRACE("run " + std::to_string(run));
        expectSameResult(alone, outcome[run]);
    }
}

// The reset between optimisations, asked for while a run is under way, is
// refused as a second start is, and the run goes on as it goes alone;
// once it has ended, the reset is made.
TEST(EmbeddedThreads, AResetBetweenOptimisationsIsRefusedWhileARunIsUnderWay)
{
    struct Case
    {
        const char* name;
        bool fromAnotherThread;
    };
    for (const Case& c : {Case{"from another thread", true}, Case{"from inside eval_x", false}})
    {
        SCOPED_TRACE(c.name);
        ProcessStateGuard guard;
        std::shared_ptr<AllParameters> params;
        ASSERT_EQ("", makeAndCompare(1, &params, 60));
        const Outcome alone = runAndReset(params, std::make_shared<HookedEvaluator>(params, 0.25));
        ASSERT_EQ("", alone.error);
        ASSERT_FALSE(alone.best.empty());

        auto evaluator = std::make_shared<HookedEvaluator>(params, 0.25);
        Gate midRun;
        Gate resetAsked;
        std::string refusal = "(no exception)";
        const auto askReset = [&refusal]
        { refusal = QarnoTest::messageOf([] { MainStep::resetComponentsBetweenOptimization(); }); };
        std::thread other;
        evaluator->hookCall = 5;
        if (c.fromAnotherThread)
        {
            evaluator->hook = [&]
            {
                midRun.open();
                resetAsked.wait();
            };
            other = std::thread(
                [&]
                {
                    midRun.wait();
                    askReset();
                    resetAsked.open();
                });
        }
        else
        {
            evaluator->hook = askReset;
        }
        // Without the reset at its end, which runAndReset makes.
        Outcome outcome;
        {
            MainStep mainStep(params);
            mainStep.setEvaluator(evaluator);
            outcome.error = QarnoTest::messageOf(
                [&]
                {
                    mainStep.start();
                    mainStep.run();
                    mainStep.end();
                });
        }
        if (other.joinable())
        {
            other.join();
        }
        EXPECT_NE(std::string::npos, refusal.find(UNDER_WAY)) << refusal;
        EXPECT_EQ("(no exception)", outcome.error);
        outcome.error.clear();
        outcome.bbEval = EvcInterface::getEvaluatorControl()->getBbEval();
        EvalPoint point;
        ASSERT_TRUE(CacheBase::getInstance()->findReportedPoint(point, true, Double(0.0), Point()));
        for (size_t i = 0; i < point.size(); ++i)
        {
            outcome.best.push_back(point[i].todouble());
        }
        outcome.f = point.getF(EvalType::BB).todouble();
        expectSameResult(alone, outcome);

        EXPECT_EQ("(no exception)",
                  QarnoTest::messageOf([] { MainStep::resetComponentsBetweenOptimization(); }));
        EXPECT_EQ(0u, CacheBase::getInstance()->size());
    }
}

// In a process forked by the evaluator during a run, the reset is refused
// as a start is there, saying why.
TEST(EmbeddedThreads, AResetInAProcessForkedDuringARunIsRefused)
{
    ProcessStateGuard guard;
    std::shared_ptr<AllParameters> params;
    ASSERT_EQ("", makeAndCompare(0, &params, 20));
    auto evaluator = std::make_shared<HookedEvaluator>(params, 0.0);
    pid_t child = -1;
    evaluator->hookCall = 2;
    evaluator->hook = [&child]
    {
        child = ::fork();
        if (0 != child)
        {
            return;
        }
        const std::string refusal =
            QarnoTest::messageOf([] { MainStep::resetComponentsBetweenOptimization(); });
        ::_exit(std::string::npos != refusal.find(FORKED) ? 0 : 2);
    };
    EXPECT_EQ("", runAndReset(params, evaluator).error);
    ASSERT_GT(child, 0);
    const int status = QarnoTest::reapChild(child, 60);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status)) << "2: not refused, or refused in other words";
}

// Threads start a run each at once: one holds the run and every other is
// refused, told that a run is under way, every time, and told the same
// again by its run() and end(). Each round runs in a child forked for it
// while no run is under way, so that its starts are the first of their
// process, which no claim of an earlier run precedes. The evaluator of the
// run waits at its first call until every other start has returned, so
// that the runs overlap in every round.
TEST(EmbeddedThreads, EveryRefusalOfRunsStartedAtOnceNamesTheRunUnderWay)
{
    ProcessStateGuard guard;
    constexpr int THREADS = 4;
    std::shared_ptr<AllParameters> params[THREADS];
    for (int i = 0; i < THREADS; ++i)
    {
        ASSERT_EQ("", makeAndCompare(i, &params[i], 4));
    }

    // The exit status of a round: 0 when every start but one was refused,
    // in the words of a run under way, and their run() and end() said the
    // same; 1 when a refusal spoke of a forked process; 2 when not one start
    // ran, or a refusal was said otherwise; 3 when a thread waited in vain.
    const auto round = [&params]() -> int
    {
        std::string refusal[THREADS];
        std::string again[THREADS];
        std::atomic<int> ready{0};
        std::atomic<int> returned{0};
        std::atomic<bool> waitedTooLong{false};
        const auto runInThread = [&](int i)
        {
            auto evaluator = std::make_shared<HookedEvaluator>(params[i], 0.5);
            evaluator->hookCall = 1;
            evaluator->hook = [&]
            {
                if (!spinUntil([&returned] { return THREADS == returned.load(); }))
                {
                    waitedTooLong.store(true);
                }
            };
            MainStep mainStep(params[i]);
            mainStep.setEvaluator(evaluator);
            // The starts as close together as the threads can make them.
            ++ready;
            if (!spinUntil([&ready] { return THREADS == ready.load(); }))
            {
                waitedTooLong.store(true);
            }
            refusal[i] = QarnoTest::messageOf([&] { mainStep.start(); });
            ++returned;
            if ("(no exception)" == refusal[i])
            {
                mainStep.run();
                mainStep.end();
                return;
            }
            again[i] = QarnoTest::messageOf([&] { mainStep.run(); }) + "|" +
                       QarnoTest::messageOf([&] { mainStep.end(); });
        };
        std::vector<std::thread> threads;
        for (int i = 0; i < THREADS; ++i)
        {
            threads.emplace_back(runInThread, i);
        }
        for (auto& thread : threads)
        {
            thread.join();
        }
        if (waitedTooLong.load())
        {
            return 3;
        }
        int ran = 0;
        for (int i = 0; i < THREADS; ++i)
        {
            if ("(no exception)" == refusal[i])
            {
                ++ran;
                continue;
            }
            if (std::string::npos != refusal[i].find(FORKED))
            {
                return 1;
            }
            if (std::string::npos == refusal[i].find(UNDER_WAY) ||
                again[i] != refusal[i] + "|" + refusal[i])
            {
                return 2;
            }
        }
        return (1 == ran) ? 0 : 2;
    };

    constexpr int ROUNDS = 100;
    int statusCount[5] = {};
    for (int r = 0; r < ROUNDS; ++r)
    {
        const pid_t child = ::fork();
        ASSERT_NE(-1, child);
        if (0 == child)
        {
            int status = 2;
            try
            {
                status = round();
            }
            catch (...)
            {
            }
            ::_exit(status);
        }
        const int status = QarnoTest::reapChild(child, 60);
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 4;
        ++statusCount[(code >= 0 && code < 4) ? code : 4];
    }
    EXPECT_EQ(ROUNDS, statusCount[0])
        << statusCount[1] << " rounds had a refusal that said the process was forked, "
        << statusCount[2] << " rounds ran none or said a refusal otherwise, " << statusCount[3]
        << " rounds waited in vain, " << statusCount[4] << " rounds ended otherwise";
}

} // namespace
