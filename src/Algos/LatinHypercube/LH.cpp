#include "Algos/LatinHypercube/LH.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Algos/AlgoStopReasons.hpp"
#include "Algos/EvcInterface.hpp"
#include "Cache/CacheBase.hpp"
#include "Eval/EvalPoint.hpp"
#include "Eval/EvaluatorControl.hpp"
#include "Math/ArrayOfDouble.hpp"
#include "Math/Double.hpp"
#include "Math/LHS.hpp"
#include "Math/Point.hpp"
#include "Output/OutputQueue.hpp"
#include "Param/EvaluatorControlGlobalParameters.hpp"
#include "Param/PbParameters.hpp"
#include "Param/RunParameters.hpp"
#include "Util/AllStopReasons.hpp"
#include "Util/Clock.hpp"
#include "Util/Exception.hpp"
#include "Util/MemoryLimit.hpp"
#include "Util/StopReasonTypes.hpp"

namespace QARNO_4_0_0
{

namespace
{

constexpr size_t NO_TIME_LIMIT = static_cast<size_t>(-1);

/// About the points handed to the queue at a time: few, so that MAX_TIME
/// is looked at after a few evaluations (a pass of the queue costs about
/// as much as two microseconds of its evaluations).
constexpr size_t POINTS_PER_PART = 16;

/// Thrown by the comparison of the sort when the sort must stop.
struct SortStopped
{
};

} // namespace

LH::LH(const Step* parentStep, std::shared_ptr<AllStopReasons> stopReasons,
       const std::shared_ptr<RunParameters>& runParams,
       const std::shared_ptr<PbParameters>& pbParams)
    : Algorithm(parentStep, std::move(stopReasons), runParams, pbParams), IterationUtils(this),
      _n(0), _maxTime(NO_TIME_LIMIT), _partSize(POINTS_PER_PART), _coordinates(), _order(),
      _nextInOrder(0)
{
    init();
}

LH::~LH()
{
    _trialPoints.clear();
}

void LH::init()
{
    setName("Latin Hypercube Sampling");
    verifyParentNotNull();
}

void LH::startImp()
{
    // Replaces the algorithm's generic start: there is no initialization
    // step to run and no hot-restart information to read.
    generateTrialPoints();
}

bool LH::timeIsOut() const
{
    if (NO_TIME_LIMIT == _maxTime || Clock::secondsLeft(_maxTime) > 0)
    {
        return false;
    }
    AllStopReasons::_baseStopReason.set(BaseStopType::MAX_TIME_REACHED);
    return true;
}

void LH::generateTrialPoints()
{
    const std::string blockText = "Generate points for " + getName();
    AddOutputInfo(blockText, true, false);
    _trialPoints.clear();
    _coordinates.clear();
    _order.clear();
    _nextInOrder = 0;

    const auto p = _runParams->getAttributeValue<size_t>("LH_EVAL");
    if (std::numeric_limits<size_t>::max() == p)
    {
        QARNO_THROW(Exception, "The number of evaluations for LH cannot be infinite.");
    }

    const auto n = _pbParams->getAttributeValue<size_t>("DIMENSION");
    const ArrayOfDouble lowerBound = _pbParams->getAttributeValue<ArrayOfDouble>("LOWER_BOUND");
    if (!lowerBound.isComplete())
    {
        QARNO_THROW(Exception, getName() + " requires a complete lower bound vector");
    }
    const ArrayOfDouble upperBound = _pbParams->getAttributeValue<ArrayOfDouble>("UPPER_BOUND");
    if (!upperBound.isComplete())
    {
        QARNO_THROW(Exception, getName() + " requires a complete upper bound vector");
    }
    _n = n;
    _maxTime = _runParams->getAttributeValue<size_t>("MAX_TIME");

    // A sample larger than the budget would be drawn (and held) for nothing,
    // and evaluated only in part, in the order of the trial-point set: a
    // sample of the size of the budget covers the whole box.
    size_t nbPoints = p;
    _partSize = POINTS_PER_PART;
    const auto& evc = EvcInterface::getEvaluatorControl();
    if (nullptr != evc)
    {
        nbPoints = std::min(p, evc->getRemainingEvalBudget());
        if (nbPoints < p && OutputQueue::getInstance()->goodLevel(OutputLevel::LEVEL_INFO))
        {
            AddOutputInfo("LH_EVAL " + std::to_string(p) + " reduced to " +
                          std::to_string(nbPoints) + ", the evaluations the budget allows");
        }
        // Parts of whole blocks: the points that need an evaluation fall into
        // the same blocks as in one batch (unless the cache holds some).
        const auto& global = evc->getEvcGlobalParams();
        const size_t blockSize =
            (nullptr == global)
                ? 1
                : std::max<size_t>(1, global->getAttributeValue<size_t>("BB_MAX_BLOCK_SIZE"));
        _partSize = std::max<size_t>(1, POINTS_PER_PART / blockSize) * blockSize;
    }

    // Drawing takes 12 bytes a coordinate and 4 a point at most; refused
    // before any of it is allocated, naming LH_EVAL as given.
    MemoryLimit::check((12.0 * static_cast<double>(n) + 4.0) * static_cast<double>(nbPoints),
                       "LH_EVAL " + std::to_string(p) +
                           " is too large: a Latin-hypercube sample of " +
                           std::to_string(nbPoints) + " points of dimension " + std::to_string(n));

    // A signal or a Ctrl-C ends the drawing and the sort of a large sample
    // too, at once.
    const auto goOn = [this] { return !timeIsOut() && !stopRequested(); };
    // Stopped: the reason is set, and there is nothing to evaluate.
    const auto giveUp = [&]
    {
        _coordinates = std::vector<double>();
        _order = std::vector<uint32_t>();
        AddOutputInfo(blockText, false, true);
    };
    LHS lhs(n, nbPoints, lowerBound, upperBound);
    _coordinates = lhs.SampleCoordinates(goOn, &_order);
    if (_coordinates.size() != n * nbPoints || _order.size() != nbPoints)
    {
        giveUp();
        return;
    }

    // The trial points are a set ordered by the point comparison, which
    // keeps the first drawn of equal points: the indices in the order of the
    // same comparison, the first drawn first, give the same points in the
    // same order without a heap block per point.
    const double* const x = _coordinates.data();
    const auto pointLess = [x, n](uint32_t a, uint32_t b)
    {
        const double* const xa = x + static_cast<size_t>(a) * n;
        const double* const xb = x + static_cast<size_t>(b) * n;
        for (size_t i = 0; i < n; ++i)
        {
            if (xa[i] == xb[i])
            {
                continue;
            }
            const double ta = Double(xa[i]).trunk();
            const double tb = Double(xb[i]).trunk();
            if (ta < tb)
            {
                return true;
            }
            if (tb < ta)
            {
                return false;
            }
        }
        return false;
    };
    const auto equal = [&pointLess](uint32_t a, uint32_t b)
    { return !pointLess(a, b) && !pointLess(b, a); };
    // MAX_TIME holds during a sort of millions of points too.
    size_t comparisons = 0;
    const auto sortLess = [&](uint32_t a, uint32_t b)
    {
        if (0 == (++comparisons & 0xFFFF) && !goOn())
        {
            throw SortStopped();
        }
        return pointLess(a, b) || (!pointLess(b, a) && a < b);
    };
    // In the order of their slices the first coordinates do not decrease
    // (each operation that makes them keeps the order): only points whose
    // first coordinates share an epsilon cell need sorting and may be equal,
    // among themselves. Each point is looked at once. Bounds upside down
    // make one run of all the points.
    const bool slicesInOrder = (upperBound[0] >= lowerBound[0]);
    const auto firstCell = [x, n, slicesInOrder](uint32_t j)
    { return slicesInOrder ? Double(x[j * n]).trunk() : 0.0; };
    size_t kept = 0;
    size_t nextQuestion = 0;
    double cell = (0 == nbPoints) ? 0.0 : firstCell(_order[0]);
    try
    {
        for (size_t k = 0; k < nbPoints;)
        {
            if (k >= nextQuestion)
            {
                nextQuestion = k + 65536;
                if (!goOn())
                {
                    throw SortStopped();
                }
            }
            size_t end = k + 1;
            double nextCell = cell;
            for (; end < nbPoints; ++end)
            {
                nextCell = firstCell(_order[end]);
                if (cell < nextCell)
                {
                    break;
                }
            }
            const auto first = _order.begin() + static_cast<std::ptrdiff_t>(k);
            auto last = _order.begin() + static_cast<std::ptrdiff_t>(end);
            if (end > k + 1)
            {
                std::sort(first, last, sortLess);
                last = std::unique(first, last, equal);
            }
            for (auto it = first; it != last; ++it)
            {
                _order[kept++] = *it;
            }
            k = end;
            cell = nextCell;
        }
    }
    catch (const SortStopped&)
    {
        giveUp();
        return;
    }
    _order.resize(kept);

    if (OutputQueue::getInstance()->goodLevel(OutputLevel::LEVEL_INFO))
    {
        // In the order of the draws, as they were inserted.
        std::vector<bool> inserted(nbPoints, false);
        for (const uint32_t j : _order)
        {
            inserted[j] = true;
        }
        for (size_t j = 0; j < nbPoints; ++j)
        {
            Point point(n);
            for (size_t i = 0; i < n; ++i)
            {
                point[i] = x[j * n + i];
            }
            AddOutputInfo("Generated point" + std::string(inserted[j] ? ": " : " not inserted: ") +
                          EvalPoint(std::move(point)).display());
        }
        AddOutputInfo("Generated " + std::to_string(_order.size()) + " points");
    }
    takeNextPoints();
    AddOutputInfo(blockText, false, true);
}

bool LH::takeNextPoints()
{
    const size_t end = std::min(_order.size(), _nextInOrder + _partSize);
    if (_nextInOrder >= end)
    {
        return false;
    }
    for (; _nextInOrder < end; ++_nextInOrder)
    {
        const double* const x =
            _coordinates.data() + static_cast<size_t>(_order[_nextInOrder]) * _n;
        Point point(_n);
        for (size_t i = 0; i < _n; ++i)
        {
            point[i] = x[i];
        }
        // In order: each point goes at the end of the set.
        _trialPoints.emplace_hint(_trialPoints.end(), std::move(point));
    }
    if (_nextInOrder == _order.size())
    {
        _coordinates = std::vector<double>();
        _order = std::vector<uint32_t>();
        _nextInOrder = 0;
    }
    return true;
}

bool LH::runImp()
{
    bool foundBetter = false;
    bool sampleDone = false;
    const auto& evc = EvcInterface::getEvaluatorControl();
    // A Ctrl-C or a signal ends the sample after the part under way, as it
    // ends another algorithm after its iteration.
    while (!stopRequested() && !_stopReasons->checkTerminate() && !timeIsOut())
    {
        if (_trialPoints.empty() && !takeNextPoints())
        {
            sampleDone = true;
            break;
        }
        foundBetter = evalTrialPoints(this) || foundBetter;
        // The evaluated points are in the cache.
        _trialPoints.clear();
        // A part stopped by a budget or by an opportunistic success ends
        // the sample, as it ended the one batch of a smaller sample.
        if (0 != _nbEvalPointsThatNeedEval &&
            (nullptr == evc || !evc->testIf(EvalMainThreadStopType::ALL_POINTS_EVALUATED)))
        {
            break;
        }
        if (_order.empty())
        {
            sampleDone = true;
            break;
        }
    }

    auto lhStopReasons = AlgoStopReasons<LHStopType>::get(_stopReasons);
    if (sampleDone && nullptr != evc && evc->testIf(EvalMainThreadStopType::ALL_POINTS_EVALUATED))
    {
        lhStopReasons->_algoStopReason.set(LHStopType::ALL_POINTS_EVALUATED);
    }
    return foundBetter;
}

void LH::endImp()
{
    if (isSubAlgo())
    {
        return;
    }
    const auto& cache = CacheBase::getInstance();
    if (nullptr != cache && !cache->getFileName().empty())
    {
        cache->write();
    }
}

} // namespace QARNO_4_0_0
