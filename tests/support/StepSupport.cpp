/*
 * Builds checked problem and run parameters for step tests, and mesh and step doubles whose
 * behaviour a test fixes in advance. Each run-parameter maker starts from makeCheckedPbParams and
 * sets its attributes in a callback handed to makeRunParams. RecordingStep logs its start, run and
 * end calls in order. FixedMesh holds per-coordinate mesh and frame sizes that change only through
 * setDeltas; PollMesh and ProjectingMesh add rounding onto that mesh. coarserFrameCases gives
 * frame sizes just around 1, measured in multiples of the number tolerance.
 */
#include "support/StepSupport.hpp"

#include <cmath>
#include <utility>

#include "Util/AllStopReasons.hpp"
#include "support/StepTree.hpp"
#include "support/TestSupport.hpp"

namespace QarnoTest
{

using namespace QARNO_4_0_0;

std::shared_ptr<PbParameters> makeCheckedPbParams(size_t dimension)
{
    // Only the dimension departs from the defaults of StepTreeOptions.
    StepTreeOptions options;
    options.dimension = dimension;
    return makeTreePbParams(options);
}

std::shared_ptr<RunParameters> makeCheckedRunParams(size_t dimension,
                                                    bool generateAllPointsBeforeEval,
                                                    bool hotRestartOnUserInterrupt)
{
    return makeRunParams(makeCheckedPbParams(dimension),
                         [&](RunParameters& run)
                         {
                             run.setAttributeValue<bool>("GENERATE_ALL_POINTS_BEFORE_EVAL",
                                                         generateAllPointsBeforeEval);
                             run.setAttributeValue<bool>("HOT_RESTART_ON_USER_INTERRUPT",
                                                         hotRestartOnUserInterrupt);
                         });
}

std::shared_ptr<RunParameters> makeIterationRunParams(bool userCallsEnabled, size_t maxIterPerMega)
{
    return makeRunParams(makeCheckedPbParams(2),
                         [&](RunParameters& run)
                         {
                             run.setAttributeValue<bool>("USER_CALLS_ENABLED", userCallsEnabled);
                             run.setAttributeValue<size_t>("MAX_ITERATION_PER_MEGAITERATION",
                                                           maxIterPerMega);
                         });
}

std::shared_ptr<RunParameters> makeHotRestartRunParams(size_t dimension, bool readFiles,
                                                       bool writeFiles,
                                                       const std::string& hotRestartFile)
{
    return makeRunParams(makeCheckedPbParams(dimension),
                         [&](RunParameters& run)
                         {
                             run.setAttributeValue<bool>("HOT_RESTART_READ_FILES", readFiles);
                             run.setAttributeValue<bool>("HOT_RESTART_WRITE_FILES", writeFiles);
                             // An empty name leaves HOT_RESTART_FILE untouched, so its default
                             // stands.
                             if (!hotRestartFile.empty())
                             {
                                 run.setAttributeValue<std::string>("HOT_RESTART_FILE",
                                                                    hotRestartFile);
                             }
                         });
}

RecordingStep::RecordingStep(const std::string& name) : Step()
{
    // The name is set after the base is built, because both constructors forward only the parent
    // to Step.
    setName(name);
}

RecordingStep::RecordingStep(const Step* parent, const std::string& name) : Step(parent)
{
    setName(name);
}

void RecordingStep::startImp()
{
    calls.push_back("start");
}

bool RecordingStep::runImp()
{
    calls.push_back("run");
    // A test sets runResult beforehand to choose what run reports; it is true unless changed.
    return runResult;
}

void RecordingStep::endImp()
{
    calls.push_back("end");
}

// Both size arrays start from the initial mesh and frame sizes held by MeshBase, so the sizes are
// defined before any setDeltas call.
FixedMesh::FixedMesh(const std::shared_ptr<PbParameters>& pbParams)
    : MeshBase(pbParams), _delta(_initialMeshSize), _Delta(_initialFrameSize)
{
}

Double FixedMesh::getRho(size_t i) const
{
    // For example, a frame size of 1 over a mesh size of 0.25 gives ρ = 4.
    return _Delta[i] / _delta[i];
}

Double FixedMesh::getDeltaFrameSizeCoarser(size_t i) const
{
    // An empty coarser means the frame size is doubled: Δ = 0.5 gives 1. Once coarser is filled,
    // it answers for every coordinate.
    return (0 != coarser.size()) ? coarser[i] : _Delta[i] * 2.0;
}

void FixedMesh::setDeltas(size_t i, const Double& deltaMeshSize, const Double& deltaFrameSize)
{
    // Counting lets a test check how many coordinates were updated one at a time.
    ++setDeltasCalls;
    _delta[i] = deltaMeshSize;
    _Delta[i] = deltaFrameSize;
}

Double FixedMesh::scaleAndProjectOnMesh(size_t i, const Double& l) const
{
    // Calls the base on purpose, so FixedMesh does not round by ρ; PollMesh overrides this to do
    // so.
    return MeshBase::scaleAndProjectOnMesh(i, l);
}

Double PollMesh::scaleAndProjectOnMesh(size_t i, const Double& l) const
{
    // The ratio ρ times l goes through roundd and is then scaled back by the mesh size of that
    // coordinate.
    return (getRho(i) * l).roundd() * getdeltaMeshSize(i);
}

Point PollMesh::projectOnMesh(const Point& point, const Point& frameCenter) const
{
    Point projected(point);
    for (size_t i = 0; i < point.size(); ++i)
    {
        const Double delta = getdeltaMeshSize(i);
        const double d = delta.todouble();
        const double c = frameCenter[i].todouble();
        // With δ = 0.5 and a centre of 1.5, a multiple of δ, the grid counts from 0, so 1.7 gives
        // round(3.4) × 0.5 = 1.5. With a centre of 1.3 it counts from 1.3, so 1.7 gives 1.3 +
        // round(0.8) × 0.5 = 1.8.
        const double origin = frameCenter[i].isMultipleOf(delta) ? 0.0 : c;
        projected[i] = origin + std::round((point[i].todouble() - origin) / d) * d;
    }
    return projected;
}

Point ProjectingMesh::projectOnMesh(const Point& point, const Point& frameCenter) const
{
    Point projected(point);
    for (size_t i = 0; i < point.size(); ++i)
    {
        const double delta = getdeltaMeshSize(i).todouble();
        const double center = frameCenter[i].todouble();
        // Counts from the centre even when the centre lies on the mesh: with a centre of 1.3 and δ
        // = 0.5, 1.7 goes to 1.8. Halves round away from zero.
        projected[i] = center + std::round((point[i].todouble() - center) / delta) * delta;
    }
    return projected;
}

std::vector<CoarserFrameCase> coarserFrameCases()
{
    // Only shortfalls larger than one tolerance flag the main frame: 1 − 0.5 eps stays within it,
    // while 1 − 1.5 eps and 1 − 2.5 eps fall beyond it.
    const double eps = Double::getEpsilon();
    return {
        {"coarser", 2, false},
        {"below by half the tolerance", 1 - 0.5 * eps, false},
        {"below by one and a half times the tolerance", 1 - 1.5 * eps, true},
        {"below by twice the tolerance and more", 1 - 2.5 * eps, true},
    };
}

} // namespace QarnoTest
