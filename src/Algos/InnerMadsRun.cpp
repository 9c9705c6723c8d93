#include "Algos/InnerMadsRun.hpp"

#include "Algos/EvaluatorSettingsGuard.hpp"
#include "Algos/EvcInterface.hpp"
#include "Algos/Mads/Mads.hpp"
#include "Algos/MeshBase.hpp"
#include "Eval/ComputeSuccessType.hpp"
#include "Eval/Evaluator.hpp"
#include "Eval/EvaluatorControl.hpp"
#include "Math/ArrayOfDouble.hpp"
#include "Math/ArrayOfPoint.hpp"
#include "Math/Double.hpp"
#include "Math/Point.hpp"
#include "Output/OutputQueue.hpp"
#include "Param/PbParameters.hpp"
#include "Param/RunParameters.hpp"
#include "Type/DirectionType.hpp"

namespace QARNO_4_0_0
{

namespace
{

bool startRunEnd(Mads& mads)
{
    mads.start();
    const bool success = mads.run();
    mads.end();
    return success;
}

} // namespace

std::shared_ptr<RunParameters> InnerMadsRun::runParameters(const RunParameters& from,
                                                           InnerRun innerRun)
{
    auto runParams = std::make_shared<RunParameters>();
    runParams->copyParameters(from);
    Search::switchOffSearchesFor(innerRun, *runParams);
    if (InnerRun::PSD_POLLSTER != innerRun)
    {
        runParams->setAttributeValue("H_MAX_0", Double(INF));
        runParams->setAttributeValue("USER_CALLS_ENABLED", false);
    }
    return runParams;
}

std::shared_ptr<RunParameters> InnerMadsRun::runParameters(const RunParameters& from)
{
    auto runParams = std::make_shared<RunParameters>();
    runParams->copyParameters(from);
    return runParams;
}

std::shared_ptr<PbParameters> InnerMadsRun::pbParameters(const PbParameters& from)
{
    auto pbParams = std::make_shared<PbParameters>();
    pbParams->copyParameters(from);
    pbParams->_showMeshWarning = false;
    return pbParams;
}

void InnerMadsRun::setUpPollster(PbParameters& pb, const MeshBase& mainMesh)
{
    // Only the top-level problem warns about its mesh.
    pb._showMeshWarning = false;
    pb.setAttributeValue("DIRECTION_TYPE", DirectionType::SINGLE);
    const ArrayOfDouble frame = mainMesh.getDeltaFrameSize();
    // The main mesh goes on while one of its frame sizes is still above
    // MIN_FRAME_SIZE, the others may be below theirs: the pollster polls on
    // that very frame, which the minimum must then admit.
    ArrayOfDouble minFrame = mainMesh.getMinFrameSize();
    for (size_t i = 0; i < minFrame.size() && i < frame.size(); ++i)
    {
        if (minFrame[i].isDefined() && frame[i] < minFrame[i])
        {
            minFrame[i] = frame[i];
        }
    }
    pb.setAttributeValue("MIN_FRAME_SIZE", minFrame);
    pb.setAttributeValue("INITIAL_FRAME_SIZE", frame);
}

void InnerMadsRun::setUpWorker(PbParameters& pb, const MeshBase& mainMesh,
                               const Point& fixedVariable, const Point& x0)
{
    pb._showMeshWarning = false;
    const ArrayOfDouble frame = mainMesh.getDeltaFrameSize();
    const ArrayOfDouble coarser = mainMesh.getDeltaFrameSizeCoarser();
    // Compared as the check compares them: `Double` applies the tolerance.
    bool belowFrame = false;
    for (size_t i = 0; i < coarser.size() && !belowFrame; ++i)
    {
        belowFrame = coarser[i] < frame[i];
    }
    if (belowFrame)
    {
        OutputQueue::addIfShown(
            OutputLevel::LEVEL_INFO,
            [] { return std::string("Set initial frame size to main frame size."); });
    }
    pb.setAttributeValue("INITIAL_FRAME_SIZE", belowFrame ? frame : coarser);
    pb.setAttributeValue("FIXED_VARIABLE", fixedVariable);
    pb.setAttributeValue("X0", ArrayOfPoint{x0});
    pb.setAttributeValue("MIN_FRAME_SIZE", frame);
}

bool InnerMadsRun::runOnModel(Mads& mads, const std::shared_ptr<Evaluator>& evaluator,
                              bool restoreDefaultRule)
{
    const auto& evc = EvcInterface::getEvaluatorControl();
    EvaluatorSettingsGuard guard(evc, restoreDefaultRule);
    evc->setOpportunisticEval(false);
    evc->setUseCache(false);
    guard.install(evaluator);
    if (restoreDefaultRule)
    {
        // Said outright rather than left to the evaluator's kind, as the
        // default rule is said outright afterwards.
        evc->setComputeSuccessTypeFunction(ComputeSuccessType::computeSuccessTypeSgte);
    }

    evc->resetSgteEval(-1);
    const bool success = startRunEnd(mads);
    evc->resetSgteEval(-1);
    guard.restore();
    return success;
}

bool InnerMadsRun::runOnSubproblem(Mads& mads, size_t& bbEval)
{
    // What the thread evaluated before (its share of the initialization,
    // for the first sub-problem) is not charged to the sub-problem's budget.
    const auto& evc = EvcInterface::getEvaluatorControl();
    evc->resetBbEvalInSubproblem(-1);
    const bool success = startRunEnd(mads);
    bbEval = evc->getBbEvalInSubproblem(-1);
    evc->resetBbEvalInSubproblem(-1);
    return success;
}

} // namespace QARNO_4_0_0
