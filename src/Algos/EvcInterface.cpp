#include "Algos/EvcInterface.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Algos/Mads/MegaSearchPoll.hpp"
#include "Algos/MeshBase.hpp"
#include "Algos/PhaseOne/PhaseOne.hpp"
#include "Algos/ProcessEnding.hpp"
#include "Algos/Step.hpp"
#include "Algos/StepException.hpp"
#include "Algos/SubproblemManager.hpp"
#include "Cache/CacheBase.hpp"
#include "Eval/Barrier.hpp"
#include "Eval/EvalQueuePoint.hpp"
#include "Eval/EvaluatorControl.hpp"
#include "Math/Grid.hpp"
#include "Output/OutputQueue.hpp"
#include "Param/EvaluatorControlGlobalParameters.hpp"
#include "Param/PbParameters.hpp"
#include "Util/AllStopReasons.hpp"
#include "Util/Exception.hpp"
#include "Util/OutlivesExit.hpp"
#include "Util/Utils.hpp"

namespace QARNO_4_0_0
{

namespace
{

bool debugShown()
{
    return OutputQueue::getInstance()->goodLevel(OutputLevel::LEVEL_DEBUG);
}

/// The sizes of a mesh of the step's sub-space, one per variable of the
/// problem as the queued point has: a fixed variable has none (undefined,
/// "-" in a statistics line). The lines of every sub-problem then have the
/// fields of the problem's variables, as those of the full problem have.
std::shared_ptr<const ArrayOfDouble> fullSpaceSizes(const ArrayOfDouble& sizes,
                                                    const Point& fixedVariable)
{
    const size_t n = fixedVariable.size();
    const size_t nbFixed = fixedVariable.nbDefined();
    if (0 == nbFixed || sizes.size() + nbFixed != n)
    {
        return std::make_shared<const ArrayOfDouble>(sizes);
    }
    ArrayOfDouble full(n);
    size_t k = 0;
    for (size_t i = 0; i < n; ++i)
    {
        if (!fixedVariable[i].isDefined())
        {
            full[i] = sizes[k++];
        }
    }
    return std::make_shared<const ArrayOfDouble>(std::move(full));
}

/// Puts the points of a step on the grids of its granular variables and
/// within its bounds, exactly. The steps place their points on the mesh
/// with tolerant comparisons, and some (Nelder-Mead or Latin hypercube
/// alone) have no mesh at all; past this point a coordinate is a blackbox
/// input and a cache key, where a value one ulp off is another point.
class PointPlacement
{
public:
    /// Reads the problem parameters, which must outlive the object and stay
    /// unchanged while it serves.
    explicit PointPlacement(const std::shared_ptr<PbParameters>& pbParams)
        : _grids(), _lb(&_none), _ub(&_none)
    {
        if (nullptr != pbParams)
        {
            _grids = Grid::gridsOf(pbParams->getAttributeValue<ArrayOfDouble>("GRANULARITY"));
            _lb = &pbParams->getAttributeValue<ArrayOfDouble>("LOWER_BOUND");
            _ub = &pbParams->getAttributeValue<ArrayOfDouble>("UPPER_BOUND");
        }
    }

    /// The point placed; as it is, with `ok` false, when its bounds hold no
    /// grid point (the parameter checks make that impossible for a checked
    /// problem) or a coordinate lies beyond the values its grid holds (not
    /// finite, or too large to count in steps of its grid): such a point is
    /// not evaluated.
    EvalPoint placed(const EvalPoint& point, bool& ok) { return placed(EvalPoint(point), ok); }

    EvalPoint placed(EvalPoint&& point, bool& ok)
    {
        ok = false;
        EvalPoint result(std::move(point));
        const size_t n = result.size();
        const bool withGrids = (_grids.size() == n);
        const bool withLb = (_lb->size() == n);
        const bool withUb = (_ub->size() == n);
        if (n != _in.size())
        {
            // Grids and bounds of another size are none: what was placed
            // for the last size does not hold.
            _in.assign(n, 0.0);
            _out.assign(n, 0.0);
            _placed.assign(n, 0.0);
            _known.assign(n, 0);
            _noGrid = !withGrids || std::none_of(_grids.begin(), _grids.end(),
                                                 [](const Grid& g) { return g.isGranular(); });
            // Only a problem without grids reads them; without a bound, the
            // values a point holds are the limits (`Grid::holds`).
            const double largest = _continuous.largest();
            _lo.assign(_noGrid ? n : 0, -largest);
            _hi.assign(_noGrid ? n : 0, largest);
            for (size_t i = 0; _noGrid && i < n; ++i)
            {
                if (withLb && (*_lb)[i].isDefined())
                {
                    _lo[i] = std::max(-largest, (*_lb)[i].todouble());
                }
                if (withUb && (*_ub)[i].isDefined())
                {
                    _hi[i] = std::min(largest, (*_ub)[i].todouble());
                }
            }
        }
        // Without a grid, a coordinate within its bounds is placed where it
        // is: a point whose every coordinate is a number within them stays
        // as it is, as the look at each coordinate below would find.
        if (_noGrid && Double::allBetween(result.data(), _lo.data(), _hi.data(), n))
        {
            ok = true;
            return result;
        }
        // The points of one step share most coordinates with each other: a
        // coordinate holding the very number it held in the point before is
        // placed where that one was, without the grid's divisions.
        Double* const x = result.data();
        double* const in = _in.data();
        double* const out = _out.data();
        char* const known = _known.data();
        double* const placedValue = _placed.data();
        bool undefinedSeen = false;
        bool anyChange = false;
        for (size_t i = 0; i < n; ++i)
        {
            if (!x[i].isDefined())
            {
                undefinedSeen = true;
                continue;
            }
            const double v = x[i].todouble();
            if (!(known[i] && 0 == std::memcmp(&v, &in[i], sizeof v)))
            {
                const Grid& grid = withGrids ? _grids[i] : _continuous;
                double p = 0.0;
                const bool ok = grid.placeWithinBounds(v, withLb ? (*_lb)[i] : _undefined,
                                                       withUb ? (*_ub)[i] : _undefined, p);
                if (!ok)
                {
                    // Not remembered: the next point that holds it fails again.
                    return result;
                }
                in[i] = v;
                out[i] = p;
                known[i] = 1;
            }
            placedValue[i] = out[i];
            anyChange = anyChange || (out[i] != v);
        }
        // Moved by more than the tolerance (or not fully defined, which the
        // tolerant equality of arrays never calls equal): another point,
        // with a tag of its own.
        bool moved = undefinedSeen;
        const double eps = Double::getEpsilon();
        for (size_t i = 0; anyChange && i < n; ++i)
        {
            if (!x[i].isDefined())
            {
                continue;
            }
            const double v = x[i].todouble();
            if (placedValue[i] != v)
            {
                moved = moved || !(std::fabs(placedValue[i] - v) < eps);
                x[i] = placedValue[i];
            }
        }
        if (moved)
        {
            result.setTag(0);
        }
        ok = true;
        return result;
    }

private:
    const ArrayOfDouble _none;
    const Double _undefined;
    const Grid _continuous{Double()};
    std::vector<Grid> _grids;
    const ArrayOfDouble* _lb;
    const ArrayOfDouble* _ub;
    /// Coordinate i of the last point that held a number there (`_in`) and
    /// where it was placed (`_out`), once `_known`.
    std::vector<double> _in;
    std::vector<double> _out;
    std::vector<char> _known;
    /// The placed values of the current point, written once all are found.
    std::vector<double> _placed;
    /// For the size of `_in`: no coordinate on a grid, and the bounds as
    /// numbers (infinite where there is none).
    bool _noGrid = false;
    std::vector<double> _lo;
    std::vector<double> _hi;
};

/// The placement of the last problem's points, kept from step to step: every
/// step queues points, often a single one, and its grids and bounds are the
/// same until the problem's parameters change. The parameters are held weakly
/// with their change count, so that a new or changed set gets a new
/// placement.
struct KeptPlacement
{
    std::weak_ptr<PbParameters> params;
    size_t changes = 0;
    std::unique_ptr<PointPlacement> placement;
};

KeptPlacement& keptPlacement()
{
    static OutlivesExit<KeptPlacement> kept;
    return *kept;
}

PointPlacement& placementFor(const Step& step)
{
    const auto& pbParams = step.getPbParams();
    KeptPlacement& kept = keptPlacement();
    const bool same = (nullptr != kept.placement) && (nullptr != pbParams) &&
                      (kept.params.lock() == pbParams) &&
                      (kept.changes == pbParams->getChangeCount());
    if (!same)
    {
        kept.placement = std::make_unique<PointPlacement>(pbParams);
        kept.params = pbParams;
        kept.changes = (nullptr == pbParams) ? 0 : pbParams->getChangeCount();
    }
    return *kept.placement;
}
} // namespace

void EvcInterface::forgetPointPlacement()
{
    keptPlacement() = KeptPlacement();
}

bool EvcInterface::keepsPointPlacement()
{
    return nullptr != keptPlacement().placement;
}

namespace
{
OutlivesExit<std::shared_ptr<EvaluatorControl>> gEvaluatorControl;
} // namespace

std::shared_ptr<EvaluatorControl>& EvcInterface::_evaluatorControl = *gEvaluatorControl;

EvcInterface::EvcInterface(const Step* step) : _step(step), _fixedVariable()
{
    init();
}

void EvcInterface::setEvaluatorControl(const std::shared_ptr<EvaluatorControl>& evaluatorControl)
{
    if (nullptr != evaluatorControl)
    {
        // As it goes, the queue gives its unevaluated points back to the
        // cache and says what it drops through the output queue: at the
        // process's exit it must go before them, whatever way its run
        // ended. The exit destroys static objects in the reverse order of
        // their construction, which follows how the program was linked; a
        // function registered once they exist runs before any of them goes.
        // A run still under way then is ended first, its files written
        // (`ProcessEnding::atExit`).
        ProcessEnding::watchExit();
    }
    _evaluatorControl = evaluatorControl;
}

size_t EvcInterface::getRemainingEvalBudget()
{
    constexpr size_t NO_LIMIT = std::numeric_limits<size_t>::max();
    if (nullptr == _evaluatorControl)
    {
        return NO_LIMIT;
    }
    const EvaluatorControl& evc = *_evaluatorControl;
    const auto left = [](size_t budget, size_t used)
    { return (NO_LIMIT == budget) ? NO_LIMIT : ((used >= budget) ? 0 : budget - used); };
    const bool mainThread = evc.isMainThread(getThreadNum());
    if (mainThread && EvalType::BB != evc.getEvalType(-1))
    {
        // Surrogate evaluations spend their own budget only.
        const auto& global = evc.getEvcGlobalParams();
        return (nullptr == global)
                   ? NO_LIMIT
                   : left(global->getAttributeValue<size_t>("MAX_SGTE_EVAL"), evc.getSgteEval(-1));
    }
    size_t remaining = evc.getRemainingEvalBudget();
    if (mainThread)
    {
        remaining = std::min(remaining, left(evc.getLapMaxBbEval(-1), evc.getLapBbEval(-1)));
        remaining = std::min(remaining,
                             left(evc.getMaxBbEvalInSubproblem(-1), evc.getBbEvalInSubproblem(-1)));
    }
    return remaining;
}

void EvcInterface::init()
{
    verifyStepNotNull();
    verifyEvaluatorControlNotNull();
    _fixedVariable = SubproblemManager::getSubFixedVariable(_step);
}

void EvcInterface::verifyStepNotNull() const
{
    if (nullptr == _step)
    {
        QARNO_THROW(Exception, "Step for EvcInterface should not be NULL");
    }
}

void EvcInterface::verifyEvaluatorControlNotNull()
{
    if (nullptr == _evaluatorControl)
    {
        QARNO_THROW(Exception, "EvaluatorControl for EvcInterface should not be NULL");
    }
}

void EvcInterface::keepPointsThatNeedEval(const std::set<EvalPoint, EvalPointCompare>& trialPoints,
                                          bool withIteration, const MeshBase* startMesh)
{
    keepPointsThatNeedEval(std::set<EvalPoint, EvalPointCompare>(trialPoints), withIteration,
                           startMesh);
}

void EvcInterface::keepPointsThatNeedEval(std::set<EvalPoint, EvalPointCompare>&& trialPoints,
                                          bool withIteration, const MeshBase* startMesh)
{
    // The queue may have been removed since this object was built.
    if (nullptr == _evaluatorControl)
    {
        QARNO_THROW(StepException, _step->getName() + ": EvaluatorControl not found", _step);
    }
    const EvalType evalType = _evaluatorControl->getEvalType(-1);

    const Step* iteration = nullptr;
    for (const Step* s = _step->getParentStep(); nullptr != s; s = s->getParentStep())
    {
        if (s->isAnIteration())
        {
            iteration = s;
            break;
        }
        if (s->isAnAlgorithm())
        {
            break;
        }
    }
    const auto* megaSearchPoll = dynamic_cast<const MegaSearchPoll*>(_step);
    if (nullptr == iteration && nullptr == megaSearchPoll && withIteration)
    {
        QARNO_THROW(StepException,
                    _step->getName() +
                        ": In keepPointsThatNeedEval: need a parent of type Iteration "
                        "or MegaSearchPoll",
                    _step);
    }

    // The block of messages is built only when it is shown.
    const bool infoShown = OutputQueue::getInstance()->goodLevel(OutputLevel::LEVEL_INFO);
    const std::string blockText =
        infoShown ? "Add points to eval queue for step " + _step->getName() : std::string();
    if (!trialPoints.empty() && infoShown)
    {
        _step->AddOutputInfo(blockText, true, false);
        if (debugShown())
        {
            _step->AddOutputDebug(std::to_string(trialPoints.size()) +
                                  " points to add to eval queue");
        }
    }

    // Once per call: the same for every point.
    const bool useCache = _evaluatorControl->getUseCache(-1);
    bool haveBarrierPoints = false;
    std::vector<EvalPoint> barrierPoints;
    if (!useCache && EvalType::BB == evalType && nullptr != _evaluatorControl->getBarrier(-1))
    {
        haveBarrierPoints = true;
        barrierPoints = _evaluatorControl->getBarrierPointsInFullSpace(-1);
    }
    const auto comment = std::make_shared<const std::string>(_step->getAlgoComment());
    const auto genStep = std::make_shared<const std::string>(_step->getName());
    const bool inPhaseOne = (nullptr != dynamic_cast<const PhaseOne*>(_step->getRootAlgorithm()));
    const bool iterationLookedUp = (nullptr != iteration);
    PointPlacement& placement = placementFor(*_step);
    const bool noFixedVariable = (0 == _fixedVariable.nbDefined());
    const bool showTrialPointCount = !trialPoints.empty() && infoShown;
    // The sizes of the mesh of the last iteration met, shared by its points;
    // outside an iteration, those of the mesh the run starts from.
    const Step* sizesOf = nullptr;
    std::shared_ptr<const ArrayOfDouble> meshSize;
    std::shared_ptr<const ArrayOfDouble> frameSize;
    if (!withIteration && nullptr != startMesh)
    {
        meshSize = fullSpaceSizes(startMesh->getdeltaMeshSize(), _fixedVariable);
        frameSize = fullSpaceSizes(startMesh->getDeltaFrameSize(), _fixedVariable);
    }

    while (!trialPoints.empty())
    {
        // The node is freed at the end of the turn: the queue's copy replaces it.
        auto node = trialPoints.extract(trialPoints.begin());
        const EvalPoint& trialPoint = node.value();
        // The trial point is kept only where the iteration is looked up by
        // its coordinates; otherwise it becomes the queued point.
        const bool keepTrialPoint = withIteration && !iterationLookedUp;
        bool placedOk = false;
        EvalPoint point = keepTrialPoint ? placement.placed(trialPoint, placedOk)
                                         : placement.placed(std::move(node.value()), placedOk);
        if (!placedOk)
        {
            // Beyond the finite numbers (or the values its grid holds): the
            // point is not made, neither evaluated nor recorded.
            if (debugShown())
            {
                _step->AddOutputDebug("Point beyond the finite numbers not evaluated: " +
                                      point.display());
            }
            continue;
        }
        if (!noFixedVariable || point.size() != _fixedVariable.size())
        {
            point = point.makeFullSpacePointFromFixed(_fixedVariable);
        }

        bool needEval = true;
        const EvalPoint* cached = nullptr;
        EvaluatorControl::QueuePlace queuePlace;
        if (useCache)
        {
            // A point the cache knows is a cache hit, which counts in
            // MAX_EVAL: once that budget is spent, no further point is
            // offered (none would be evaluated).
            if (EvalType::BB == evalType && _evaluatorControl->maxEvalSpent())
            {
                break;
            }
            // The point enters the cache when its evaluation starts: one
            // that the queue drops unevaluated costs the cache nothing.
            needEval = CacheBase::getInstance()->offer(
                point, _evaluatorControl->findInQueue(point, &queuePlace), 1, evalType, &cached);
        }
        else
        {
            point.updateTag();
            if (haveBarrierPoints)
            {
                EvalPoint found;
                needEval = !(findInList(point, barrierPoints, found) &&
                             nullptr != found.getEval(evalType));
            }
        }
        if (!needEval)
        {
            if (debugShown())
            {
                _step->AddOutputDebug("Point not re-evaluated: " + point.display());
            }
            continue;
        }

        if (withIteration && !iterationLookedUp)
        {
            // Gathered points come from different iterations (each with its
            // own k and frame centre): asked for every point.
            iteration = megaSearchPoll->getIterForPoint(trialPoint);
            if (nullptr == iteration)
            {
                QARNO_THROW(StepException,
                            _step->getName() +
                                ": In keepPointsThatNeedEval: Could not determine "
                                "iteration for point " +
                                point.displayInFull(),
                            _step);
            }
        }

        auto queuePoint = std::make_shared<EvalQueuePoint>(std::move(point), evalType);
        queuePoint->setComment(comment);
        queuePoint->setGenStep(genStep);
        queuePoint->setInPhaseOne(inPhaseOne);
        if (withIteration)
        {
            const auto mesh = iteration->ownIterationMesh();
            if (nullptr != mesh)
            {
                if (sizesOf != iteration || nullptr == meshSize)
                {
                    meshSize = fullSpaceSizes(mesh->getdeltaMeshSize(), _fixedVariable);
                    frameSize = fullSpaceSizes(mesh->getDeltaFrameSize(), _fixedVariable);
                    sizesOf = iteration;
                }
                queuePoint->setMeshSize(meshSize);
                queuePoint->setFrameSize(frameSize);
                queuePoint->setK(iteration->ownIterationK());
            }
        }
        else if (nullptr != meshSize)
        {
            queuePoint->setMeshSize(meshSize);
            queuePoint->setFrameSize(frameSize);
        }

        // Nothing has changed the cache since the offer.
        const bool added =
            useCache ? _evaluatorControl->addOfferedToQueue(queuePoint, cached, &queuePlace)
                     : _evaluatorControl->addToQueue(queuePoint);
        if (debugShown())
        {
            _step->AddOutputDebug(
                (added ? "New point added to eval queue: " : "Point not added to eval queue: ") +
                queuePoint->display());
        }
    }

    if (debugShown())
    {
        const size_t queueSize = _evaluatorControl->getQueueSize(-1);
        if (0 != queueSize)
        {
            _step->AddOutputDebug("Eval queue now has " + std::to_string(queueSize) + " points.");
        }
    }
    if (showTrialPointCount)
    {
        _step->AddOutputInfo(blockText, false, true);
    }
    OutputQueue::getInstance()->flush();
}

void EvcInterface::setBarrier(const std::shared_ptr<Barrier>& subBarrier)
{
    if (nullptr == subBarrier)
    {
        return;
    }
    verifyEvaluatorControlNotNull();
    // The step's barrier itself: the queue judges each point against its
    // current reference points and hMax, never against a copy that the
    // step's post-processing has left behind.
    _evaluatorControl->setBarrier(subBarrier, _fixedVariable);
}

SuccessType EvcInterface::startEvaluation()
{
    verifyEvaluatorControlNotNull();
    const bool infoShown = OutputQueue::getInstance()->goodLevel(OutputLevel::LEVEL_INFO);
    const std::string blockText =
        infoShown ? "Evaluate points for " + _step->getName() : std::string();
    if (infoShown)
    {
        _step->AddOutputInfo(blockText, true, false);
    }

    // Held for the length of the run, which may end the step's life.
    const std::shared_ptr<AllStopReasons> stopReasons = _step->getAllStopReasons();
    const SuccessType success = _evaluatorControl->run();

    if (debugShown())
    {
        const std::string reasons =
            (nullptr == stopReasons) ? std::string() : stopReasons->getStopReasonAsString();
        _step->AddOutputDebug(_step->getName() + ": " + enumStr(success) +
                              ". Stop reasons: " + reasons);
    }
    OutputQueue::getInstance()->flush();
    if (infoShown)
    {
        _step->AddOutputInfo(blockText, false, true);
    }
    return success;
}

std::vector<EvalPoint> EvcInterface::retrieveAllEvaluatedPoints()
{
    verifyEvaluatorControlNotNull();
    std::vector<EvalPoint> points = _evaluatorControl->retrieveAllEvaluatedPoints(-1);
    for (auto& point : points)
    {
        point = point.makeSubSpacePointFromFixed(_fixedVariable);
    }
    return points;
}

bool EvcInterface::findInBarrier(const Point& x, EvalPoint& evalPoint) const
{
    verifyEvaluatorControlNotNull();
    if (nullptr == _evaluatorControl->getBarrier(-1))
    {
        return false;
    }
    EvalPoint found;
    if (!findInList(x.makeFullSpacePointFromFixed(_fixedVariable),
                    _evaluatorControl->getBarrierPointsInFullSpace(-1), found))
    {
        return false;
    }
    evalPoint = found.makeSubSpacePointFromFixed(_fixedVariable);
    return true;
}

bool EvcInterface::evalSinglePoint(EvalPoint& evalPoint, const Double& hMax)
{
    verifyEvaluatorControlNotNull();
    bool placedOk = false;
    evalPoint = placementFor(*_step).placed(evalPoint, placedOk);
    if (!placedOk)
    {
        // Not finite, or beyond the values its grid holds: not evaluated.
        return false;
    }
    evalPoint = evalPoint.makeFullSpacePointFromFixed(_fixedVariable);
    const bool ok = _evaluatorControl->evalSinglePoint(evalPoint, getThreadNum(), hMax);
    evalPoint = evalPoint.makeSubSpacePointFromFixed(_fixedVariable);
    return ok;
}

} // namespace QARNO_4_0_0
