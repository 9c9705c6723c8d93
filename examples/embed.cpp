// The library in a C++ program: two problems solved one after the other in
// one process.
//
//   1. min (x1 - 1)^2 + (x2 - 2)^2  subject to  x1 + x2 <= 2
//      (solution x = (0.5, 1.5), f = 0.5)
//   2. min (x1 - 1)^2 + (x2 - 2)^2 + (x3 - 3)^2  over [-5, 5]^3
//      (solution x = (1, 2, 3), f = 0)
//
// Build it against the installed package (examples/CMakeLists.txt):
//   cmake -S examples -B build/embed -DCMAKE_PREFIX_PATH=<install prefix>
//   cmake --build build/embed && build/embed/embed

#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Algos/MainStep.hpp"
#include "Cache/CacheBase.hpp"
#include "Eval/EvalPoint.hpp"
#include "Eval/Evaluator.hpp"
#include "Param/AllParameters.hpp"
#include "Type/BBOutputType.hpp"

using namespace QARNO_4_0_0;

// The blackbox of a run: eval_x gets one point and stores its outputs in it,
// one number per entry of BB_OUTPUT_TYPE (the objective, then each
// constraint, feasible when <= 0).
class FunctionEvaluator : public Evaluator
{
public:
    using Function = std::function<std::vector<double>(const std::vector<double>&)>;

    // The parameters must be checked already: the evaluator reads them.
    FunctionEvaluator(const std::shared_ptr<AllParameters>& params, Function function)
        : Evaluator(params->get_eval_params()),
          _types(params->getAttributeValue<BBOutputTypeList>("BB_OUTPUT_TYPE")),
          _function(std::move(function))
    {
    }

    bool eval_x(EvalPoint& x, const Double& /*hMax*/, bool& countEval) const override
    {
        std::vector<double> point(x.size());
        for (size_t i = 0; i < x.size(); ++i)
        {
            point[i] = x[i].todouble();
        }
        x.setBBO(_function(point), _types);
        countEval = true; // the evaluation counts in MAX_BB_EVAL
        return true;      // the outputs are those of the blackbox
    }

private:
    BBOutputTypeList _types;
    Function _function;
};

// One run: its parameters, its evaluator, the main step's start, run and
// end, then the result read from the cache of the process. False when the
// run found no feasible point.
bool solve(const std::vector<std::string>& parameterLines,
           const FunctionEvaluator::Function& function, std::vector<double>& best, double& f)
{
    // What an earlier run of the process left goes: its points in the
    // cache, its interrupt flags.
    MainStep::resetComponentsBetweenOptimization();

    auto params = std::make_shared<AllParameters>();
    for (const auto& line : parameterLines)
    {
        params->readParamLine(line);
    }
    params->checkAndComply();
    auto evaluator = std::make_shared<FunctionEvaluator>(params, function);

    {
        MainStep mainStep(params);
        mainStep.setEvaluator(evaluator);
        mainStep.start();
        mainStep.run();
        mainStep.end();
    }

    // The point the run reports, as the solution file holds it.
    EvalPoint point;
    if (!CacheBase::getInstance()->findReportedPoint(point, true, Double(0.0), Point()))
    {
        return false;
    }
    best.clear();
    for (size_t i = 0; i < point.size(); ++i)
    {
        best.push_back(point[i].todouble());
    }
    f = point.getF(EvalType::BB).todouble();
    return true;
}

void show(const char* name, const std::vector<double>& x, double f)
{
    std::printf("%s: f = %.4f at (", name, f);
    for (const double xi : x)
    {
        std::printf(" %.4f", xi);
    }
    std::printf(" )\n");
}

int main()
{
    try
    {
        std::vector<double> x;
        double f = 0;

        const bool constrainedSolved = solve(
            {"DIMENSION 2", "BB_OUTPUT_TYPE OBJ PB", "X0 ( 0 0 )", "LOWER_BOUND * -5",
             "UPPER_BOUND * 5", "MAX_BB_EVAL 500", "DISPLAY_DEGREE 0"},
            [](const std::vector<double>& p) -> std::vector<double>
            {
                const double objective = (p[0] - 1) * (p[0] - 1) + (p[1] - 2) * (p[1] - 2);
                return {objective, p[0] + p[1] - 2};
            },
            x, f);
        if (!constrainedSolved)
        {
            std::fprintf(stderr, "constrained: no feasible point\n");
            return 1;
        }
        show("constrained", x, f);

        const bool boxSolved = solve(
            {"DIMENSION 3", "BB_OUTPUT_TYPE OBJ", "X0 ( 0 0 0 )", "LOWER_BOUND * -5",
             "UPPER_BOUND * 5", "MAX_BB_EVAL 500", "DISPLAY_DEGREE 0"},
            [](const std::vector<double>& p) -> std::vector<double>
            {
                double sum = 0;
                for (size_t i = 0; i < p.size(); ++i)
                {
                    const double d = p[i] - static_cast<double>(i + 1);
                    sum += d * d;
                }
                return {sum};
            },
            x, f);
        if (!boxSolved)
        {
            std::fprintf(stderr, "box: no feasible point\n");
            return 1;
        }
        show("box", x, f);
    }
    catch (const std::exception& e)
    {
        // A refused parameter, a run refused at its start, an exception of
        // the evaluator: the run has written its files, and the process
        // may go on or end.
        std::fprintf(stderr, "Error: %s\n", e.what());
        return 1;
    }
    return 0;
}
