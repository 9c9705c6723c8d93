#include "Algos/SSDMads/SSDMadsMegaIteration.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "Algos/AlgoStopReasons.hpp"
#include "Algos/EvcInterface.hpp"
#include "Algos/InnerMadsRun.hpp"
#include "Algos/Mads/Mads.hpp"
#include "Algos/Mads/MadsUpdate.hpp"
#include "Algos/MeshBase.hpp"
#include "Algos/SSDMads/SSDMads.hpp"
#include "Algos/SubproblemManager.hpp"
#include "Eval/Barrier.hpp"
#include "Eval/ComputeSuccessType.hpp"
#include "Eval/EvalPoint.hpp"
#include "Eval/EvaluatorControl.hpp"
#include "Math/Point.hpp"
#include "Math/RNG.hpp"
#include "Output/OutputQueue.hpp"
#include "Param/ParameterEntries.hpp"
#include "Param/ParameterEntry.hpp"
#include "Param/PbParameters.hpp"
#include "Param/RunParameters.hpp"
#include "Util/AllStopReasons.hpp"
#include "Util/Exception.hpp"
#include "Util/MemoryLimit.hpp"
#include "Util/Utils.hpp"

namespace QARNO_4_0_0
{

namespace
{

bool shown(OutputLevel level)
{
    return OutputQueue::getInstance()->goodLevel(level);
}

std::string improvementText(const std::string& what, const std::shared_ptr<EvalPoint>& from,
                            const std::shared_ptr<EvalPoint>& to)
{
    std::string text = what;
    if (nullptr != from)
    {
        text += " from\n    " + from->display(ArrayOfDouble()) + "\n";
    }
    text += " to " + (nullptr != to ? to->display(ArrayOfDouble()) : std::string());
    return text;
}

/// The sub-problems a mega-iteration builds: each evaluates a point at
/// least, so those beyond what the budgets left can evaluate would be built
/// and held for nothing. One at least, as a run with nothing left ends at
/// its first test.
size_t nbToBuild(size_t nbSubproblems, size_t evaluationsLeft)
{
    return std::min(nbSubproblems, std::max<size_t>(1, evaluationsLeft));
}

/// The memory one sub-problem holds from its build to the end of the
/// mega-iteration: its copies of the run and problem parameters (every
/// keyword), its algorithm, steps and sub-problem: 146 KiB and 270 bytes
/// a variable as measured, counted a little lower so that no mega-iteration
/// that fits is refused.
double bytesPerSubproblem(size_t n)
{
    return 128.0 * 1024.0 + 32.0 * static_cast<double>(n) * static_cast<double>(sizeof(Double));
}
} // namespace

void SSDMadsMegaIteration::checkFitsInMemory(const RunParameters& run, const PbParameters& pb,
                                             size_t evaluationsLeft, MemoryCheck when)
{
    const size_t nbSubproblems = run.getAttributeValue<size_t>("SSD_MADS_NB_SUBPROBLEM");
    const size_t nbVar = run.getAttributeValue<size_t>("SSD_MADS_NB_VAR_IN_SUBPROBLEM");
    const size_t nbFree = pb.nbFreeVariables();
    const size_t nb = nbToBuild(nbSubproblems, evaluationsLeft);
    const double needed = static_cast<double>(nb) * bytesPerSubproblem(nbFree);
    // The check of the run parameters has put a count in place of INF,
    // which the message names rather than a number the user never gave
    // (unless the parameter line gave that very number).
    const auto entry = run.getEntries().find("SSD_MADS_NB_SUBPROBLEM");
    const bool wroteTheCount = nullptr != entry && 1 == entry->getValues().size() &&
                               std::to_string(nbSubproblems) == entry->getValues()[0];
    const bool givenAsInf =
        !wroteTheCount && nbSubproblems == RunParameters::ssdSubproblemsOfInf(nbFree, nbVar);
    const std::string given =
        givenAsInf ? "INF (one more than the " + std::to_string(nbFree) +
                         " free variables divided by SSD_MADS_NB_VAR_IN_SUBPROBLEM " +
                         std::to_string(nbVar) + ")"
                   : std::to_string(nbSubproblems);
    MemoryLimit::check(needed,
                       "SSD_MADS_NB_SUBPROBLEM " + given + " is too large: a mega-iteration of " +
                           std::to_string(nb) + " sub-problems of dimension " +
                           std::to_string(nbFree),
                       when);
}

SSDMadsMegaIteration::SSDMadsMegaIteration(const Step* parentStep, size_t k,
                                           std::shared_ptr<Barrier> barrier,
                                           std::shared_ptr<MeshBase> mesh, SuccessType success)
    : MadsMegaIteration(parentStep, k, std::move(barrier), std::move(mesh), success), _madsList(),
      _randomPickup(_pbParams->getAttributeValue<size_t>("DIMENSION"))
{
    _randomPickup.reset();
}

SSDMadsMegaIteration::~SSDMadsMegaIteration() = default;

void SSDMadsMegaIteration::startImp()
{
    if (!updateMeshAndGoOn())
    {
        return;
    }

    std::shared_ptr<EvalPoint> best = _barrier->getRefBestFeas();
    if (nullptr == best)
    {
        best = _barrier->getRefBestInf();
    }
    if (nullptr == best)
    {
        QARNO_THROW(Exception, "No best eval point");
    }
    const Point bestPoint(*best);

    const auto& evc = EvcInterface::getEvaluatorControl();
    const size_t nbAsked = _runParams->getAttributeValue<size_t>("SSD_MADS_NB_SUBPROBLEM");
    const size_t evaluationsLeft = EvcInterface::getRemainingEvalBudget();
    // Checked before the run: what the run holds now is no fault of the
    // setting.
    checkFitsInMemory(*_runParams, *_pbParams, evaluationsLeft, MemoryCheck::DURING_RUN);
    const size_t nb = nbToBuild(nbAsked, evaluationsLeft);
    for (size_t i = 0; i < nb; ++i)
    {
        auto stopReasons = std::make_shared<AlgoStopReasons<MadsStopType>>();
        auto pb = InnerMadsRun::pbParameters(*_pbParams);
        auto run = InnerMadsRun::runParameters(*_runParams);

        setupSubproblemParams(pb, run, bestPoint, 0 == i);

        pb->checkAndComply();
        // A check during the run leaves the generator to the run: the draws
        // of a sub-problem are all made by `drawSubproblems`, for those built
        // and those skipped alike.
        run->checkAndComply(evc->getEvcGlobalParams(), pb);

        _madsList.push_back(std::make_shared<Mads>(this, stopReasons, run, pb));
    }
    // The later draws of the run stay those of a run that builds them all.
    drawSubproblems(nbAsked - nb, false, nullptr);

    if (shown(OutputLevel::LEVEL_INFO))
    {
        AddOutputInfo(getName() + " has " + std::to_string(nb) + " subproblem mads.",
                      OutputLevel::LEVEL_INFO);
    }
}

void SSDMadsMegaIteration::setupSubproblemParams(std::shared_ptr<PbParameters>& pbParams,
                                                 std::shared_ptr<RunParameters>& runParams,
                                                 const Point& bestPoint, bool isPollster)
{
    // A sub-problem is a MADS run on part of the decomposition's variables:
    // what the check requires of a decomposition (enough free variables)
    // holds for the whole problem, not for the part.
    runParams->setAttributeValue("SSD_MADS_OPTIMIZATION", false);
    Point fixed(bestPoint);
    drawSubproblems(1, isPollster, &fixed);
    if (isPollster)
    {
        // One iteration, with all the search methods of the run.
        InnerMadsRun::setUpPollster(*pbParams, *_mainMesh);
        runParams->setAttributeValue("MAX_ITERATIONS", size_t(1));
        return;
    }
    InnerMadsRun::setUpWorker(*pbParams, *_mainMesh, fixed, bestPoint);
}

void SSDMadsMegaIteration::drawSubproblems(size_t count, bool isPollster, Point* fixed)
{
    const size_t nbVar = _runParams->getAttributeValue<size_t>("SSD_MADS_NB_VAR_IN_SUBPROBLEM");
    const bool resetPickup =
        _runParams->getAttributeValue<bool>("SSD_MADS_RESET_VAR_PICKUP_SUBPROBLEM");
    const int seed = _runParams->getAttributeValue<int>("SEED");
    for (size_t i = 0; i < count; ++i)
    {
        if (!isPollster)
        {
            if (resetPickup)
            {
                _randomPickup.reset();
            }
            for (size_t v = 0; v < nbVar; ++v)
            {
                const size_t j = _randomPickup.pickup();
                if (nullptr != fixed)
                {
                    (*fixed)[j] = Double();
                }
            }
        }
        // Every sub-problem gives the generator its seed again, which moves
        // it SEED numbers on: the points that runs evaluate stay the same
        // from one version to the next.
        RNG::setSeed(seed);

        // Once the pick-up is empty (or drawn afresh by each), every
        // sub-problem left draws alike: the rest in one jump, however many.
        const size_t left = count - 1 - i;
        if (0 != left && (resetPickup || 0 == _randomPickup.getNbAvailable()))
        {
            const uint64_t perSubproblem = (resetPickup ? nbVar : 0) + static_cast<uint64_t>(seed);
            RNG::advance(left, perSubproblem);
            return;
        }
    }
}

bool SSDMadsMegaIteration::runImp()
{
    if (_stopReasons->checkTerminate())
    {
        if (shown(OutputLevel::LEVEL_DEBUG))
        {
            AddOutputDebug("SSDMadsMegaIteration: stopReason = " +
                           _stopReasons->getStopReasonAsString());
        }
        return false;
    }
    if (_madsList.empty())
    {
        QARNO_THROW(Exception, "No mads on subproblem to run");
    }

    SSDMads* ssdMads = nullptr;
    for (const Step* s = getParentStep(); nullptr != s; s = s->getParentStep())
    {
        if (s->isAnAlgorithm())
        {
            // The termination test of the owning algorithm is not const.
            ssdMads = dynamic_cast<SSDMads*>(const_cast<Step*>(s));
            break;
        }
    }
    if (nullptr == ssdMads)
    {
        QARNO_THROW(Exception, "SSDMads Iteration without SSDMads ancestor");
    }

    const auto& evc = EvcInterface::getEvaluatorControl();
    const bool iterOpportunistic =
        _runParams->getAttributeValue<bool>("SSD_MADS_ITER_OPPORTUNISTIC");
    const Point ownFixed = SubproblemManager::getSubFixedVariable(this);

    SuccessType best = SuccessType::NOT_EVALUATED;
    SuccessType last = SuccessType::NOT_EVALUATED;
    for (size_t i = 0; i < _madsList.size(); ++i)
    {
        // The sub-problem index is what the termination test receives.
        if (_stopReasons->checkTerminate() ||
            evc->testIf(EvalMainThreadStopType::OPPORTUNISTIC_SUCCESS) || ssdMads->terminate(i))
        {
            break;
        }

        const auto& mads = _madsList[i];
        size_t bbEval = 0;
        const bool ok = InnerMadsRun::runOnSubproblem(*mads, bbEval);

        const auto& refFeas = _barrier->getRefBestFeas();
        const auto& refInf = _barrier->getRefBestInf();
        const auto madsBarrier = mads->getMegaIterationBarrier();
        if (ok && (nullptr != refFeas || nullptr != refInf) && nullptr != madsBarrier)
        {
            const auto newFeas = madsBarrier->getFirstXFeas();
            const auto newInf = madsBarrier->getFirstXInf();
            ComputeSuccessType rule;
            rule.setDefaultComputeSuccessTypeFunction(evc->getEvalType(-1));
            last = rule(newFeas, refFeas, Double(INF));
            if (last >= SuccessType::PARTIAL_SUCCESS)
            {
                if (shown(OutputLevel::LEVEL_DEBUG))
                {
                    AddOutputDebug(
                        improvementText("Update: improving feasible point", refFeas, newFeas));
                }
            }
            else
            {
                const SuccessType s = rule(newInf, refInf, Double(INF));
                if (s > last)
                {
                    last = s;
                    if (s >= SuccessType::PARTIAL_SUCCESS && shown(OutputLevel::LEVEL_DEBUG))
                    {
                        AddOutputDebug(
                            improvementText("Update: improving infeasible point", refInf, newInf));
                    }
                }
                if (SuccessType::FAILURE == last && shown(OutputLevel::LEVEL_DEBUG))
                {
                    AddOutputDebug("Update: no success found");
                }
            }
        }
        best = std::max(best, last);

        // Points of the sub-problem's space through the full space into the
        // space of the decomposition, which FIXED_VARIABLE may have reduced
        // already; a run that ended before its first mega-iteration has no
        // barrier and nothing to add.
        if (nullptr != madsBarrier)
        {
            std::vector<EvalPoint> points = madsBarrier->getAllPoints();
            convertPointListToFull(points, SubproblemManager::getSubFixedVariable(mads.get()));
            convertPointListToSub(points, ownFixed);
            _barrier->updateWithPoints(points, EvalType::BB, true);
        }

        if (SuccessType::FULL_SUCCESS == best && iterOpportunistic)
        {
            evc->setStopReason(getThreadNum(), EvalMainThreadStopType::OPPORTUNISTIC_SUCCESS);
        }
        if (_stopReasons->checkTerminate() && shown(OutputLevel::LEVEL_DEBUG))
        {
            AddOutputDebug(getName() +
                           " stop reason set to: " + _stopReasons->getStopReasonAsString());
        }
        Step::handlePendingInterrupts();
        if (Step::_userInterrupt)
        {
            hotRestartOnUserInterrupt();
        }
    }

    _megaIterationSuccess = best;
    return SuccessType::PARTIAL_SUCCESS == best || SuccessType::FULL_SUCCESS == best;
}

} // namespace QARNO_4_0_0
