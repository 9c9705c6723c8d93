// A program that embeds the library as an application does, through its
// installed headers: a run whose evaluator throws at its K-th call, the
// exception caught from the run, and a return from main without any other
// clean-up. The exit status of the process is that of main only when the
// run left nothing that the process's exit trips on.
//
//     run_ends_on_throw K {error|int} [end]
//
// "error" throws a std::runtime_error, "int" throws 42; with "end" the
// program still calls end() on its main step after the exception. Prints
// "caught" when the run ended on the evaluator's exception, "ended" when it
// ended before the K-th call, then the points still queued for evaluation
// and the points of the cache, as the process holds them on its way out.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "Algos/EvcInterface.hpp"
#include "Algos/MainStep.hpp"
#include "Cache/CacheBase.hpp"
#include "Eval/EvalPoint.hpp"
#include "Eval/Evaluator.hpp"
#include "Eval/EvaluatorControl.hpp"
#include "Param/AllParameters.hpp"

namespace
{

using namespace QARNO_4_0_0;

class ThrowingEvaluator : public Evaluator
{
public:
    ThrowingEvaluator(const std::shared_ptr<EvalParameters>& evalParams, long throwAt,
                      bool throwInt)
        : Evaluator(evalParams), _throwAt(throwAt), _throwInt(throwInt)
    {
    }

    bool eval_x(EvalPoint& x, const Double& /*hMax*/, bool& countEval) const override
    {
        if (++_calls == _throwAt)
        {
            if (_throwInt)
            {
                throw 42;
            }
            throw std::runtime_error("the evaluator fails");
        }
        const double a = x[0].todouble() - 0.5;
        const double b = x[1].todouble() + 0.5;
        const double c = x[0].todouble() + x[1].todouble() - 1.0;
        x.setBBO(std::to_string(a * a + b * b) + " " + std::to_string(c), "OBJ PB");
        countEval = true;
        return true;
    }

private:
    long _throwAt;
    bool _throwInt;
    mutable long _calls = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: run_ends_on_throw K {error|int} [end]\n");
        return 2;
    }
    const long throwAt = std::strtol(argv[1], nullptr, 10);
    const bool throwInt = std::string("int") == argv[2];
    const bool callEnd = argc > 3 && std::string("end") == argv[3];

    auto params = std::make_shared<AllParameters>();
    params->readParamLine("DIMENSION 2");
    params->readParamLine("BB_OUTPUT_TYPE OBJ PB");
    params->readParamLine("X0 ( 0 0 )");
    params->readParamLine("LOWER_BOUND * -2");
    params->readParamLine("UPPER_BOUND * 2");
    params->readParamLine("MAX_BB_EVAL 40");
    params->readParamLine("DISPLAY_DEGREE 0");
    params->checkAndComply();
    auto evaluator =
        std::make_shared<ThrowingEvaluator>(params->get_eval_params(), throwAt, throwInt);

    MainStep mainStep(params);
    mainStep.setEvaluator(evaluator);
    bool caught = false;
    try
    {
        mainStep.start();
        mainStep.run();
        mainStep.end();
    }
    catch (...)
    {
        caught = true;
    }
    if (caught && callEnd)
    {
        mainStep.end();
    }
    std::printf("%s, %zu queued, %zu cached\n", caught ? "caught" : "ended",
                EvcInterface::getEvaluatorControl()->getQueueSize(),
                CacheBase::getInstance()->size());
    return 0;
}
