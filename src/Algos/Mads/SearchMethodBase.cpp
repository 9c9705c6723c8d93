/*
 * Holds what every search method shares. Construction starts enabled and requires a parent, and
 * subclasses may switch the method off in their own init. There are helpers for reading the run
 * parameters and sizing memory, and an end that post-processes with the queue's eval type.
 * generateTrialPoints wraps the subclass's raw points: it snaps and projects each one, drops those
 * that fail, rebuilds the set, then records the frame centre.
 */
#include "Algos/Mads/SearchMethodBase.hpp"

#include <vector>

#include "Algos/EvcInterface.hpp"
#include "Algos/StepException.hpp"
#include "Eval/EvaluatorControl.hpp"
#include "Math/ArrayOfDouble.hpp"
#include "Output/OutputQueue.hpp"
#include "Param/PbParameters.hpp"
#include "Param/RunParameters.hpp"
#include "Util/MemoryLimit.hpp"

namespace QARNO_4_0_0
{

SearchMethodBase::SearchMethodBase(const Step* parentStep)
    : Step(parentStep), IterationUtils(this), _enabled(true)
{
    init();
}

SearchMethodBase::~SearchMethodBase() = default;

void SearchMethodBase::init()
{
    verifyParentNotNull();
}

const RunParameters& SearchMethodBase::requireRunParams() const
{
    if (nullptr == _runParams)
    {
        QARNO_THROW(StepException, "The run parameters are needed to set up " + getName(), this);
    }
    return *_runParams;
}

double SearchMethodBase::bytesPerTrialPoint(size_t n)
{
    // A point with its coordinates and one heap block's bookkeeping, once
    // in a node of the set and once in the vector of placed points.
    constexpr double BLOCK = 16;
    // For n coordinates the total is 2 × (sizeof(EvalPoint) + 16 + n × sizeof(Double)) + 48 bytes.
    constexpr double SET_NODE = 32 + BLOCK;
    const double point = static_cast<double>(sizeof(EvalPoint)) + BLOCK +
                         static_cast<double>(n) * static_cast<double>(sizeof(Double));
    return 2 * point + SET_NODE;
}

void SearchMethodBase::checkPointsFitInMemory(size_t nbPoints, size_t n, double bytesPerPoint,
                                              const std::string& setting, const std::string& what,
                                              MemoryCheck when)
{
    // Multiplied in double, so a huge point count cannot wrap as a size_t product would.
    MemoryLimit::check(static_cast<double>(nbPoints) * bytesPerPoint,
                       setting + " is too large: " + what + " of " + std::to_string(nbPoints) +
                           " points of dimension " + std::to_string(n),
                       when);
}

void SearchMethodBase::endImp()
{
    const auto& evc = EvcInterface::getEvaluatorControl();
    // Without a queue there is no eval type to post-process with.
    if (nullptr == evc)
    {
        QARNO_THROW(StepException,
                    "An EvaluatorControl must exist to post-process the points of " + getName(),
                    this);
    }
    postProcessing(evc->getEvalType(-1));
}

void SearchMethodBase::generateTrialPoints()
{
    // Read once here: the block's lines are built only where they are shown.
    const bool showInfo = OutputQueue::getInstance()->goodLevel(OutputLevel::LEVEL_INFO);
    if (showInfo)
    {
        AddOutputInfo("Generate points for " + getName(), true, false);
    }

    generateTrialPointsImp();

    // Checked only after the subclass proposed its points; those points are lost with the throw.
    if (nullptr == _pbParams)
    {
        QARNO_THROW(StepException,
                    "The problem parameters are needed to place the points of " + getName(), this);
    }
    const auto& lowerBound = _pbParams->getAttributeValue<ArrayOfDouble>("LOWER_BOUND");
    const auto& upperBound = _pbParams->getAttributeValue<ArrayOfDouble>("UPPER_BOUND");

    // The projection may move a point onto another one: the set is rebuilt
    // from the placed points so that such points are held once.
    std::vector<EvalPoint> kept;
    kept.reserve(_trialPoints.size());
    for (const auto& trialPoint : _trialPoints)
    {
        // A copy is placed, so a point that cannot be placed leaves the set untouched until it is
        // rebuilt.
        EvalPoint point(trialPoint);
        if (snapPointToBoundsAndProjectOnMesh(point, lowerBound, upperBound))
        {
            if (showInfo)
            {
                AddOutputInfo("Snap point " + point.display());
            }
            kept.push_back(std::move(point));
        }
    }
    // Rebuilt by insertion, so two raw points that land on the same placed point are held once.
    _trialPoints.clear();
    for (const auto& point : kept)
    {
        insertTrialPoint(point);
    }

    if (showInfo)
    {
        AddOutputInfo("Generated " + std::to_string(_trialPoints.size()) + " points");
        AddOutputInfo("Generate points for " + getName(), false, true);
    }

    // Done last, so that only the kept points get the frame centre as their origin.
    updatePointsWithFrameCenter();
}

} // namespace QARNO_4_0_0
