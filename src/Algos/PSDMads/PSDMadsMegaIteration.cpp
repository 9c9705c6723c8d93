/*
 * Runs one PSD-MADS mega-iteration on one thread by building and running an inner MADS on a
 * sub-problem. Thread 0 is the pollster, set around _x0 and limited to one evaluation per
 * sub-problem. Every other thread is a worker whose sub-problem frees the coordinates left
 * undefined in _fixedVariable and which gets a share of the evaluation budget. startImp sets up
 * the parameters and creates the inner Mads, and runImp then runs it and reports; startImp must
 * come first.
 */
#include "Algos/PSDMads/PSDMadsMegaIteration.hpp"

#include <algorithm>
#include <string>

#include "Algos/AlgoStopReasons.hpp"
#include "Algos/EvcInterface.hpp"
#include "Algos/InnerMadsRun.hpp"
#include "Algos/Mads/Mads.hpp"
#include "Algos/Mads/Search.hpp"
#include "Algos/MeshBase.hpp"
#include "Eval/EvaluatorControl.hpp"
#include "Output/OutputQueue.hpp"
#include "Param/EvaluatorControlGlobalParameters.hpp"
#include "Param/PbParameters.hpp"
#include "Param/RunParameters.hpp"
#include "Util/Utils.hpp"

namespace QARNO_4_0_0
{

namespace
{
bool shown(OutputLevel level)
{
    return OutputQueue::getInstance()->goodLevel(level);
}
} // namespace

PSDMadsMegaIteration::PSDMadsMegaIteration(const Step* parentStep, size_t k,
                                           std::shared_ptr<Barrier> barrier,
                                           std::shared_ptr<MeshBase> mesh, SuccessType success,
                                           const Point& x0, const Point& fixedVariable)
    : MadsMegaIteration(parentStep, k, std::move(barrier), std::move(mesh), success),
      _madsOnSubproblem(), _x0(x0), _fixedVariable(fixedVariable)
{
}

PSDMadsMegaIteration::~PSDMadsMegaIteration() = default;

void PSDMadsMegaIteration::startImp()
{
    auto stopReasons = std::make_shared<AlgoStopReasons<MadsStopType>>();
    // Thread number 0 alone is the pollster, and it alone gets the pollster run parameters.
    const bool isPollster = (0 == getThreadNum());

    // Both parameter sets are built from the main ones and adjusted by setupSubproblemParams
    // before Mads receives them.
    auto pb = InnerMadsRun::pbParameters(*_pbParams);
    auto run = isPollster ? InnerMadsRun::runParameters(*_runParams, InnerRun::PSD_POLLSTER)
                          : InnerMadsRun::runParameters(*_runParams);

    setupSubproblemParams(pb, run, isPollster);

    _madsOnSubproblem = std::make_shared<Mads>(this, stopReasons, run, pb);

    std::string name = "Mads ";
    if (isPollster)
    {
        name += "pollster";
    }
    else if (_fixedVariable.size() <= 10)
    {
        name += "with fixed variable " + _fixedVariable.display(ArrayOfDouble());
    }
    else
    {
        // The count given is that of the free variables.
        name += "with " + std::to_string(_fixedVariable.size() - _fixedVariable.nbDefined()) +
                " fixed variables";
    }
    _madsOnSubproblem->setName(name);
}

void PSDMadsMegaIteration::setupSubproblemParams(std::shared_ptr<PbParameters>& pbParams,
                                                 std::shared_ptr<RunParameters>& runParams,
                                                 bool isPollster)
{
    const auto& evc = EvcInterface::getEvaluatorControl();

    if (isPollster)
    {
        // Its search methods are switched off with its run parameters.
        InnerMadsRun::setUpPollster(*pbParams, *_mainMesh);
        // Around the current frame centre, not the run's first X0: else the
        // pollster would never move from the starting point.
        pbParams->setAttributeValue("X0", ArrayOfPoint{_x0});
        // The pollster may spend one black-box evaluation per sub-problem.
        evc->setMaxBbEvalInSubproblem(1);
    }
    else
    {
        InnerMadsRun::setUpWorker(*pbParams, *_mainMesh, _fixedVariable, _x0);
        // The sub-problem size is the number of undefined coordinates: size 5 with 2 defined gives
        // 3.
        runParams->setAttributeValue("PSD_MADS_NB_VAR_IN_SUBPROBLEM",
                                     _fixedVariable.size() - _fixedVariable.nbDefined());

        const size_t maxBbEval =
            evc->getEvcGlobalParams()->getAttributeValue<size_t>("MAX_BB_EVAL");
        const size_t nbSubproblem = _runParams->getAttributeValue<size_t>("PSD_MADS_NB_SUBPROBLEM");
        // A zero count of sub-problems would divide by zero: no share then.
        const size_t share = (0 == nbSubproblem) ? (maxBbEval - 1) : (maxBbEval - 1) / nbSubproblem;
        // One evaluation is held back from the budget and the rest is split evenly, rounding down:
        // MAX_BB_EVAL 101 with 4 sub-problems gives 25 each. The smaller of the current limit and
        // the share is kept, so this never raises the limit.
        evc->setMaxBbEvalInSubproblem(std::min(evc->getMaxBbEvalInSubproblem(-1), share));
    }

    // Both sets are checked after all the changes above; the run set is checked against the
    // problem set just completed.
    pbParams->checkAndComply();
    runParams->checkAndComply(evc->getEvcGlobalParams(), pbParams);
}

bool PSDMadsMegaIteration::runImp()
{
    const std::string thread = std::to_string(getThreadNum());
    const std::string name = _madsOnSubproblem->getName();
    if (shown(OutputLevel::LEVEL_NORMAL))
    {
        AddOutputInfo("Running " + name + " on thread " + thread, OutputLevel::LEVEL_NORMAL);
    }

    size_t bbEval = 0;
    // bbEval receives the number of evaluations the inner run made, and it is used here only in
    // the report.
    const bool success = InnerMadsRun::runOnSubproblem(*_madsOnSubproblem, bbEval);

    if (shown(OutputLevel::LEVEL_NORMAL))
    {
        AddOutputInfo("Done running " + name + " on thread " + thread + ". " +
                          "Number of evaluations: " + std::to_string(bbEval) + ". " +
                          "Found a new success: " + boolToString(success) + ".",
                      OutputLevel::LEVEL_NORMAL);
    }
    // The mega-iteration's success is that of the inner run.
    return success;
}

} // namespace QARNO_4_0_0
