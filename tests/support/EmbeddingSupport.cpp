#include "support/EmbeddingSupport.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "Algos/EvcInterface.hpp"
#include "Cache/CacheBase.hpp"
#include "Eval/EvalPoint.hpp"
#include "Eval/EvaluatorControl.hpp"
#include "Math/Double.hpp"
#include "Math/Point.hpp"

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
    return _opened.wait_for(lock, std::chrono::seconds(60), [this] { return _open; });
}

void readResult(Outcome& outcome)
{
    outcome.bbEval = EvcInterface::getEvaluatorControl()->getBbEval();
    EvalPoint point;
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

} // namespace QarnoTest
