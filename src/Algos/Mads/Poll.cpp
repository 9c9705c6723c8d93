#include "Algos/Mads/Poll.hpp"

#include <algorithm>
#include <string>

#include "Algos/EvcInterface.hpp"
#include "Algos/Mads/DoublePollMethod.hpp"
#include "Algos/Mads/NP1UniPollMethod.hpp"
#include "Algos/Mads/Ortho2NPollMethod.hpp"
#include "Algos/Mads/PollMethodBase.hpp"
#include "Algos/Mads/SinglePollMethod.hpp"
#include "Eval/EvalQueuePoint.hpp"
#include "Eval/EvaluatorControl.hpp"
#include "Math/Double.hpp"
#include "Output/OutputQueue.hpp"
#include "Output/StatsInfo.hpp"
#include "Param/PbParameters.hpp"
#include "Type/DirectionType.hpp"
#include "Util/AllStopReasons.hpp"
#include "Util/Exception.hpp"
#include "Util/MemoryLimit.hpp"
#include "Util/Utils.hpp"

namespace QARNO_4_0_0
{

Poll::Poll(const Step* parentStep) : Step(parentStep), IterationUtils(parentStep), _pollMethod()
{
    init();
}

Poll::~Poll()
{
    _pollMethod.reset();
    _trialPoints.clear();
}

void Poll::init()
{
    setName("Poll");
    verifyParentNotNull();

    _pollMethod.reset();
    const auto directionType = getPbParams()->getAttributeValue<DirectionType>("DIRECTION_TYPE");
    switch (directionType)
    {
    case DirectionType::ORTHO_2N:
        _pollMethod = std::make_shared<Ortho2NPollMethod>(this);
        break;
    case DirectionType::NP1_UNI:
        _pollMethod = std::make_shared<NP1UniPollMethod>(this);
        break;
    case DirectionType::SINGLE:
        _pollMethod = std::make_shared<SinglePollMethod>(this);
        break;
    case DirectionType::DOUBLE:
        _pollMethod = std::make_shared<DoublePollMethod>(this);
        break;
    default:
        // The text conversion throws first for a value outside the
        // enumeration.
        QARNO_THROW(Exception,
                    "Poll method" + directionTypeToString(directionType) + "not available.");
    }
}

namespace
{

/// The memory that the first poll takes at its peak, as a memory cgroup
/// counts it, beyond what the process holds at the check: `points` points of
/// `n` coordinates queued, and `evaluated` of them evaluated (its first
/// block). Measured with `qarno` in a memory cgroup of its own (its
/// memory.max_usage_in_bytes against its usage at the check, n = 100 to
/// 6500) and a heap profile at n = 3000; the terms are the allocations seen
/// there.
double firstPollBytes(double n, double points, double evaluated)
{
    // The allocator's bookkeeping of each block of the heap.
    constexpr double HEAP_BLOCK = 16;
    const double coordinates = n * static_cast<double>(sizeof(Double)) + HEAP_BLOCK;
    // A queued point: its coordinates, its entry (a shared block), a node of
    // the queue's index and its place in the queue's vector, which grows by
    // doubling.
    const double queued =
        coordinates + static_cast<double>(sizeof(EvalQueuePoint)) + 16 + HEAP_BLOCK + 48 + 32;
    // The run's own vectors of n coordinates besides the poll's points: the
    // starting point and its cache record, the bounds, the frame center, the
    // mesh and frame sizes and their copies, the granularities, the
    // direction being made: 69 held at the peak of the profile, counted all
    // though a few of them are held already at the check.
    constexpr double RUN_VECTORS = 69;
    // Each point evaluated keeps until the poll ends: its cache record, the
    // copy that the evaluation hands back to the poll, the display's record
    // (the point, its mesh index, mesh and frame sizes); and its text for
    // the blackbox (at most 25 characters a coordinate), once in memory and
    // once in the cache of the input file, which the cgroup counts too.
    constexpr double RECORDS = 6;
    const double perEvaluation =
        RECORDS * coordinates + static_cast<double>(sizeof(StatsInfo)) + 2 * 25 * n;
    const double heap = points * queued + RUN_VECTORS * coordinates + evaluated * perEvaluation;
    // The kernel's page tables for it: 8 bytes a page of 4 KiB.
    const double pageTables = heap / 512;
    // What does not grow with n: the shell that starts the blackbox and the
    // kernel's memory of the processes (1.8 MiB at n = 100). The memory of
    // the blackbox's own program is its own.
    constexpr double FIXED = 2 * 1024 * 1024;
    return heap + pageTables + FIXED;
}

} // namespace

void Poll::checkFitsInMemory(const PbParameters& pb, size_t evaluationsLeft, size_t blockSize)
{
    const size_t n = pb.getAttributeValue<size_t>("DIMENSION");
    const auto directionType = pb.getAttributeValue<DirectionType>("DIRECTION_TYPE");
    const double free = static_cast<double>(pb.nbFreeVariables());
    double points = 0;
    switch (directionType)
    {
    case DirectionType::ORTHO_2N:
        points = 2 * free;
        break;
    case DirectionType::NP1_UNI:
        points = free + 1;
        break;
    case DirectionType::DOUBLE:
        points = 2;
        break;
    default:
        points = 1;
        break;
    }
    const double evaluated = static_cast<double>(
        std::min({static_cast<size_t>(points), std::max<size_t>(1, blockSize), evaluationsLeft}));
    MemoryLimit::check(firstPollBytes(static_cast<double>(n), points, evaluated),
                       "DIMENSION " + std::to_string(n) + " is too large: the first poll (" +
                           directionTypeToString(directionType) + ", " +
                           std::to_string(static_cast<size_t>(points)) + " points of " +
                           std::to_string(n) + " coordinates)");
}

void Poll::startImp()
{
    verifyGenerateAllPointsBeforeEval("virtual void QARNO_4_0_0::Poll::startImp()", false);
}

bool Poll::runImp()
{
    verifyGenerateAllPointsBeforeEval("virtual bool QARNO_4_0_0::Poll::runImp()", false);

    if (OutputQueue::getInstance()->goodLevel(OutputLevel::LEVEL_DEBUG))
    {
        AddOutputDebug("Poll method " + _pollMethod->getName() + " is enabled");
    }

    _pollMethod->start();
    _pollMethod->run();
    const SuccessType success = _pollMethod->getSuccessType();
    _pollMethod->end();

    if (OutputQueue::getInstance()->goodLevel(OutputLevel::LEVEL_INFO))
    {
        std::string msg = _pollMethod->getName();
        msg += (SuccessType::FULL_SUCCESS == success) ? " is successful" : " is not successful";
        msg += ". Stop reason: ";
        if (nullptr != _stopReasons)
        {
            msg += _stopReasons->getStopReasonAsString();
        }
        AddOutputInfo(msg);
    }

    _success = (success < SuccessType::NOT_EVALUATED) ? SuccessType::NOT_EVALUATED : success;
    return SuccessType::FULL_SUCCESS == success;
}

void Poll::endImp()
{
    verifyGenerateAllPointsBeforeEval("virtual void QARNO_4_0_0::Poll::endImp()", false);
    postProcessing(EvcInterface::getEvaluatorControl()->getEvalType(-1));
}

void Poll::generateTrialPoints()
{
    verifyGenerateAllPointsBeforeEval("virtual void QARNO_4_0_0::Poll::generateTrialPoints()",
                                      true);

    const bool showInfo = OutputQueue::getInstance()->goodLevel(OutputLevel::LEVEL_INFO);
    if (showInfo)
    {
        AddOutputInfo("Generate points for " + getName(), true, false);
    }

    _pollMethod->generateTrialPoints();
    for (const auto& point : _pollMethod->getTrialPoints())
    {
        insertTrialPoint(point);
    }
    verifyPointsAreOnMesh(getName());

    if (showInfo)
    {
        AddOutputInfo("Generated " + itos(_trialPoints.size()) + " points");
        AddOutputInfo("Generate points for " + getName(), false, true);
    }
}

} // namespace QARNO_4_0_0
