/*
 * Helpers for tests that run the library's main step inside the test process. runOnce drives
 * start, run and end, then readResult copies the evaluator control's blackbox count and the
 * cache's reported point into an Outcome; runAlone first resets the shared components so earlier
 * runs leave nothing behind, and Gate lets threads wait on one another.
 */
#include "support/EmbeddingSupport.hpp"

#include <chrono>
#include <exception>

#include <gtest/gtest.h>

#include "Algos/EvcInterface.hpp"
#include "Algos/MainStep.hpp"
#include "Cache/CacheBase.hpp"
#include "Eval/EvalPoint.hpp"
#include "Eval/Evaluator.hpp"
#include "Eval/EvaluatorControl.hpp"
#include "Math/Double.hpp"
#include "Math/Point.hpp"
#include "Param/AllParameters.hpp"

namespace QarnoTest
{

using namespace QARNO_4_0_0;

void Gate::open()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _open = true;
    }
    _opened.notify_all();
}

bool Gate::wait()
{
    std::unique_lock<std::mutex> lock(_mutex);
    // Gives false after 60 seconds without an open; the predicate also catches an open that came
    // before the wait began.
    return _opened.wait_for(lock, std::chrono::seconds(60), [this] { return _open; });
}

void readResult(Outcome& outcome)
{
    outcome.bbEval = EvcInterface::getEvaluatorControl()->getBbEval();
    EvalPoint point;
    // Without a reported point, best stays empty and f stays 0, while bbEval is still set.
    if (CacheBase::getInstance()->findReportedPoint(point, true, Double(0.0), Point()))
    {
        for (size_t i = 0; i < point.size(); ++i)
        {
            outcome.best.push_back(point[i].todouble());
        }
        outcome.f = point.getF(EvalType::BB).todouble();
    }
}

void expectSameResult(const Outcome& expected, const Outcome& actual)
{
    EXPECT_EQ("", actual.error);
    EXPECT_EQ(expected.best, actual.best);
    EXPECT_EQ(expected.f, actual.f);
    EXPECT_EQ(expected.bbEval, actual.bbEval);
}

Outcome runOnce(const std::shared_ptr<AllParameters>& params,
                const std::shared_ptr<Evaluator>& evaluator)
{
    Outcome outcome;
    try
    {
        MainStep mainStep(params);
        mainStep.setEvaluator(evaluator);
        mainStep.start();
        mainStep.run();
        mainStep.end();
    }
    catch (const std::exception& e)
    {
        outcome.error = e.what();
        // Returns before readResult, so best, f and bbEval keep their defaults beside the error
        // text.
        return outcome;
    }
    readResult(outcome);
    return outcome;
}

Outcome runAlone(const std::shared_ptr<AllParameters>& params,
                 const std::shared_ptr<Evaluator>& evaluator)
{
    MainStep::resetComponentsBetweenOptimization();
    return runOnce(params, evaluator);
}

} // namespace QarnoTest
