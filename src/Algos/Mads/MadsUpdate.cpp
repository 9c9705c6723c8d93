/*
 * Adjusts the frame and mesh sizes at the start of a MADS mega-iteration. It finds the nearest
 * MadsMegaIteration ancestor to get the barrier and the mesh. It saves the barrier's previous
 * reference bests and lets the barrier take new ones. It then compares new against old with the
 * default success rule for the current evaluation type. A full success enlarges the frame along
 * the direction from the point the best was made from, a partial success keeps the frame, and a
 * lower result refines it. The evaluator control also receives that direction. The mesh size is
 * then recomputed on every path.
 */
#include "Algos/Mads/MadsUpdate.hpp"

#include <cfloat>
#include <memory>

#include "Algos/EvcInterface.hpp"
#include "Algos/Mads/MadsMegaIteration.hpp"
#include "Algos/MeshBase.hpp"
#include "Algos/StepException.hpp"
#include "Algos/SubproblemManager.hpp"
#include "Eval/Barrier.hpp"
#include "Eval/ComputeSuccessType.hpp"
#include "Eval/EvalPoint.hpp"
#include "Eval/EvaluatorControl.hpp"
#include "Math/Direction.hpp"
#include "Output/OutputQueue.hpp"
#include "Param/EvaluatorControlGlobalParameters.hpp"
#include "Param/RunParameters.hpp"
#include "Util/Exception.hpp"

namespace QARNO_4_0_0
{

namespace
{

/// The nearest MADS mega-iteration above `step`, not beyond its algorithm.
const MadsMegaIteration* findMadsMegaIteration(const Step* step)
{
    // The search stops at the first algorithm step, so a mega-iteration of an enclosing algorithm
    // is never found.
    for (const Step* s = step->getParentStep(); nullptr != s; s = s->getParentStep())
    {
        if (const auto* mega = dynamic_cast<const MadsMegaIteration*>(s))
        {
            return mega;
        }
        if (s->isAnAlgorithm())
        {
            break;
        }
    }
    return nullptr;
}

bool shown(OutputLevel level)
{
    return OutputQueue::getInstance()->goodLevel(level);
}

/// "Update: improving ... point", with " from" and the reference when there
/// is one, then " to " and the new point.
std::string improvingText(const std::string& what, const std::shared_ptr<EvalPoint>& ref,
                          const std::shared_ptr<EvalPoint>& best)
{
    // The reference part ends in a newline, so " to " and the new point start the following line.
    std::string msg = "Update: improving " + what + " point";
    if (nullptr != ref)
    {
        msg += " from\n    " + ref->display() + "\n";
    }
    msg += " to " + best->display();
    return msg;
}
} // namespace

MadsUpdate::MadsUpdate(const Step* parentStep) : Step(parentStep)
{
    init();
}

MadsUpdate::~MadsUpdate() = default;

// Throws at construction when no MadsMegaIteration is found; runImp relies on this and uses the
// result without a null check.
void MadsUpdate::init()
{
    setName(getAlgoName() + "Update");
    verifyParentNotNull();
    if (nullptr == findMadsMegaIteration(this))
    {
        QARNO_THROW(Exception,
                    "Error: An instance of class MadsUpdate must have a MegaIteration among "
                    "its ancestors");
    }
}

bool MadsUpdate::runImp()
{
    const auto& evc = EvcInterface::getEvaluatorControl();
    if (nullptr == evc)
    {
        QARNO_THROW(StepException, "MadsUpdate: no evaluation queue", this);
    }
    const EvalType evalType = evc->getEvalType(-1);
    if (EvalType::UNDEFINED == evalType)
    {
        // No success rule exists for it: the comparison cannot be made.
        QARNO_THROW(StepException, "MadsUpdate: the evaluation queue has no evaluation type", this);
    }

    const MadsMegaIteration* megaIteration = findMadsMegaIteration(this);
    const auto& barrier = megaIteration->getBarrier();
    const auto& mesh = megaIteration->getMesh();

    if (shown(OutputLevel::LEVEL_DEBUG))
    {
        AddOutputDebug("Running " + getName() + ". Barrier: ");
        AddOutputDebug(barrier->display(4));
    }

    // Captured before updateRefBests replaces them, so the comparison pits the barrier's new first
    // points against the old references.
    const std::shared_ptr<EvalPoint> prevRefFeas = barrier->getRefBestFeas();
    const std::shared_ptr<EvalPoint> prevRefInf = barrier->getRefBestInf();
    barrier->updateRefBests();
    const std::shared_ptr<EvalPoint> newFeas = barrier->getFirstXFeas();
    const std::shared_ptr<EvalPoint> newInf = barrier->getFirstXInf();

    // With no previous reference of either kind, nothing is compared and the frame is untouched;
    // only the mesh size is recomputed below.
    if (nullptr != prevRefFeas || nullptr != prevRefInf)
    {
        ComputeSuccessType computeSuccess;
        computeSuccess.setDefaultComputeSuccessTypeFunction(evalType);
        // The comparison ignores the barrier's own hMax.
        const Double hMax(DBL_MAX);

        std::shared_ptr<EvalPoint> bestPoint;
        std::shared_ptr<EvalPoint> prevRef;
        // A feasible improvement takes precedence, and the infeasible pair is compared only when
        // the feasible result is below PARTIAL_SUCCESS.
        SuccessType success = computeSuccess(newFeas, prevRefFeas, hMax);
        if (success >= SuccessType::PARTIAL_SUCCESS)
        {
            bestPoint = newFeas;
            prevRef = prevRefFeas;
            if (shown(OutputLevel::LEVEL_DEBUG))
            {
                AddOutputDebug(improvingText("feasible", prevRefFeas, newFeas));
            }
        }
        else
        {
            const SuccessType successInf = computeSuccess(newInf, prevRefInf, hMax);
            // The infeasible result replaces the feasible one only when it is higher. For example,
            // a feasible FAILURE with an infeasible PARTIAL_SUCCESS gives PARTIAL_SUCCESS with the
            // infeasible point as the best.
            if (success < successInf)
            {
                success = successInf;
                if (successInf >= SuccessType::PARTIAL_SUCCESS)
                {
                    bestPoint = newInf;
                    prevRef = prevRefInf;
                    if (shown(OutputLevel::LEVEL_DEBUG))
                    {
                        AddOutputDebug(improvingText("infeasible", prevRefInf, newInf));
                    }
                }
            }
            if (SuccessType::FAILURE == success)
            {
                AddOutputDebug("Update: no success found");
            }
        }

        // MadsMegaIteration resets its success only after this step, so this is the value its last
        // run recorded. A mismatch is only reported, and the computed value is the one that drives
        // the mesh.
        const SuccessType megaSuccess = megaIteration->getSuccessType();
        if (SuccessType::NOT_EVALUATED != megaSuccess && megaSuccess != success &&
            shown(OutputLevel::LEVEL_WARNING) &&
            !evc->getEvcGlobalParams()->getAttributeValue<bool>("CLEAR_EVAL_QUEUE"))
        {
            std::string msg = "Warning: MegaIteration success type: " + enumStr(megaSuccess) +
                              ". Is different than computed success type: " + enumStr(success);
            if (nullptr != prevRefFeas)
            {
                msg += "\nRef best feasible:   " + prevRefFeas->displayAll();
            }
            if (nullptr != newFeas)
            {
                msg += "\nNew best feasible:   " + newFeas->displayAll();
            }
            if (nullptr != prevRefInf)
            {
                msg += "\nRef best infeasible: " + prevRefInf->displayAll();
            }
            if (nullptr != newInf)
            {
                msg += "\nNew best infeasible: " + newInf->displayAll();
            }
            AddOutputWarning(msg);
        }

        // A point that no step made from another, as the starting point of
        // a sub-problem evaluated again without the cache (a noisy objective
        // gives it another value), comes from the reference it improves.
        const std::shared_ptr<EvalPoint> origin =
            (nullptr == bestPoint || nullptr != bestPoint->getPointFrom()) ? nullptr : prevRef;
        // bestPoint is non-null here, because success reaches PARTIAL_SUCCESS only in a branch
        // that set it. When the best point has neither a previous point nor an origin, nothing
        // below runs and the frame stays as it is.
        if (success >= SuccessType::PARTIAL_SUCCESS &&
            (nullptr != bestPoint->getPointFrom() || nullptr != origin))
        {
            const Point fixed = SubproblemManager::getSubFixedVariable(this);
            // The point made from, in full space (as a step records it) and
            // in the sub-space of the barrier's points.
            const Point pointFromFull = (nullptr != origin)
                                            ? origin->makeFullSpacePointFromFixed(fixed)
                                            : Point(*bestPoint->getPointFrom());
            const Point pointFromSub = (nullptr != origin)
                                           ? Point(*origin)
                                           : pointFromFull.makeSubSpacePointFromFixed(fixed, true);
            const Direction dirSub = Point::vectorize(pointFromSub, *bestPoint);

            if (shown(OutputLevel::LEVEL_INFO))
            {
                AddOutputInfo("New direction " + dirSub.display(), OutputLevel::LEVEL_INFO);
                AddOutputInfo(SuccessType::PARTIAL_SUCCESS == success
                                  ? "Last Iteration Improving. Delta remains the same."
                                  : "Last Iteration Successful.",
                              OutputLevel::LEVEL_INFO);
            }

            const Point bestFull = bestPoint->makeFullSpacePointFromFixed(fixed);
            // The evaluator control gets the full-space direction, while the mesh gets the
            // sub-space one.
            evc->setLastSuccessfulDir(
                std::make_shared<Direction>(Point::vectorize(pointFromFull, bestFull)));

            // Only FULL_SUCCESS enlarges the frame; PARTIAL_SUCCESS leaves its size unchanged, as
            // the message above says.
            if (SuccessType::FULL_SUCCESS == success)
            {
                const bool enlarged = mesh->enlargeDeltaFrameSize(
                    dirSub, _runParams->getAttributeValue<Double>("ANISOTROPY_FACTOR"),
                    _runParams->getAttributeValue<bool>("ANISOTROPIC_MESH"));
                AddOutputInfo(enlarged ? "Delta is enlarged." : "Delta is not enlarged.",
                              OutputLevel::LEVEL_INFO);
            }
        }
        else if (success < SuccessType::PARTIAL_SUCCESS)
        {
            AddOutputInfo("Last Iteration Unsuccessful. Refine Delta.", OutputLevel::LEVEL_INFO);
            // Any result below PARTIAL_SUCCESS refines the frame.
            mesh->refineDeltaFrameSize();
        }
    }

    // Runs on every path, including a first update with no reference, so the mesh size follows
    // whatever frame size results.
    mesh->updatedeltaMeshSize();
    if (shown(OutputLevel::LEVEL_INFO))
    {
        AddOutputInfo("delta mesh  size = " + mesh->getdeltaMeshSize().display(),
                      OutputLevel::LEVEL_INFO);
        AddOutputInfo("Delta frame size = " + mesh->getDeltaFrameSize().display(),
                      OutputLevel::LEVEL_INFO);
    }
    // The update itself never reports failure; stops come from the caller's mesh check afterwards.
    return true;
}

} // namespace QARNO_4_0_0
