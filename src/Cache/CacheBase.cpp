/*
 * Provides the shared base of the process-wide point cache: its single instance slot, its
 * parameters, the hold on its file, the test of whether a point belongs to the run's problem, and
 * the choice of the point a run reports. getInstance throws until a derived cache fills the slot,
 * and resetInstance empties it. A derived cache calls init to read its size and file name, then
 * lockFile before using the file and unlockFile at the end. setRunProblem builds the
 * per-coordinate grids that inRunProblem and placeRoundingsOnRunGrids read; searchCandidate uses
 * inRunProblem to filter best-point searches, whose results findReportedPoint passes, with the
 * noted uncached point, to reportedAmong.
 */
#include "Cache/CacheBase.hpp"

#include <cmath>
#include <iostream>
#include <limits>
#include <memory>
#include <utility>

#include "Cache/CacheSet.hpp"
#include "Param/CacheParameters.hpp"
#include "Util/Exception.hpp"
#include "Util/FileUtils.hpp"
#include "Util/OutlivesExit.hpp"
#include "Util/StandardOutput.hpp"
#include "Util/Utils.hpp"

namespace QARNO_4_0_0
{

namespace
{
OutlivesExit<std::unique_ptr<CacheBase>> gCache;
} // namespace

// Bound once during static initialization to the pointer inside gCache, which is defined earlier
// in this file and so is constructed first; every use of _single reads and writes that one slot.
std::unique_ptr<CacheBase>& CacheBase::_single = *gCache;
std::atomic<size_t> CacheBase::_nbCacheHits{0};

const std::unique_ptr<CacheBase>& CacheBase::getInstance()
{
    if (!_single)
    {
        QARNO_THROW(Exception,
                    "Cannot get instance. A non-virtual object derived from CacheBase must be "
                    "instantiated first. For example, call CacheSet::setInstance() ONCE before "
                    "calling CacheBase::getInstance()");
    }
    return _single;
}

void CacheBase::resetInstance()
{
    _single.reset();
    // Also empties the blackbox output types that CacheSet keeps statically, so a later instance
    // does not inherit those of the previous one.
    CacheSet::_bbOutputType.clear();
}

CacheBase::CacheBase(const std::shared_ptr<CacheParameters>& cacheParams)
    : _filename(), _maxSize(0), _cacheParams(cacheParams), _pointSize(0)
{
}

CacheBase::~CacheBase() = default;

void CacheBase::init()
{
    // Without given parameters, a default CacheParameters object supplies MAX_CACHE_SIZE and
    // CACHE_FILE.
    if (!_cacheParams)
    {
        _cacheParams = std::make_shared<CacheParameters>();
    }
    _maxSize = _cacheParams->getAttributeValue<size_t>("MAX_CACHE_SIZE");
    _filename = _cacheParams->getAttributeValue<std::string>("CACHE_FILE");
    // An empty name means no cache file. A relative name is only reported; it is kept as it is.
    if (!_filename.empty() && !isAbsolute(_filename))
    {
        StandardError() << "Error: Cache file name should have been converted to full path: "
                        << _filename << std::endl;
    }
}

void CacheBase::lockFile()
{
    // No hold is taken without a file, when this cache already holds one, or when the run holds
    // the same file already, since taking a second hold on a file the run holds is avoided here.
    if (_filename.empty() || _fileLock.held() ||
        (!_runProblem.heldFile.empty() && sameFile(_filename, _runProblem.heldFile)))
    {
        return;
    }
    const FileLock::Result held = _fileLock.acquire(_filename);
    if (FileLock::Result::IN_USE == held || FileLock::Result::BLOCKED == held)
    {
        // The name is copied before it is cleared, so that the message can still name the file;
        // clearing it keeps this cache from later writing over the other run's file.
        const std::string fileName = _filename;
        _filename.clear();
        // IN_USE means another run holds the file. BLOCKED means it cannot be held, and FileLock
        // explains why. Any other result returns normally.
        QARNO_THROW(Exception, (FileLock::Result::IN_USE == held)
                                   ? inUseMessage(fileName, _fileLock)
                                   : "The cache file " + fileName +
                                         " (CACHE_FILE) cannot be held: " +
                                         _fileLock.whyBlocked("CACHE_FILE"));
    }
}

std::string CacheBase::inUseMessage(const std::string& fileName, const FileLock& lock)
{
    return "The cache file " + fileName + " is in use by another run (" + lock.whereInUse() +
           "): two runs sharing one cache file would lose each other's points. Give this run "
           "another CACHE_FILE, or start it when the other one has ended.";
}

void CacheBase::unlockFile() noexcept
{
    _fileLock.release();
}

bool CacheBase::holdsFile(const std::string& fileName) const
{
    // Both conditions are required: a name match alone says nothing when the hold was never taken
    // or has been released.
    return _fileLock.held() && sameFile(_filename, fileName);
}

void CacheBase::setRunProblem(const RunProblem& problem)
{
    const size_t n = problem.dimension;
    // Granularity is padded with zeros up to the dimension, and any extra entries are ignored. For
    // example, with dimension 3 and two granularities, the third coordinate gets 0.
    ArrayOfDouble granularity(n, Double(0.0));
    for (size_t i = 0; i < n && i < problem.granularity.size(); ++i)
    {
        granularity[i] = problem.granularity[i];
    }
    // The grids are built before either member changes, so if building them throws, the problem
    // and the grids keep their previous, matching values.
    std::vector<Grid> grids = Grid::gridsOf(granularity);
    _runProblem = problem;
    _runGrids = std::move(grids);
}

bool CacheBase::inRunProblem(const Point& x) const
{
    const size_t n = _runProblem.dimension;
    // A dimension of 0 stands for no problem, so every point passes.
    if (0 == n)
    {
        return true;
    }
    if (x.size() != n || !x.hasFixed(_runProblem.fixedVariable))
    {
        return false;
    }
    // A default Double is passed as the bound of any coordinate beyond the length of the bound
    // arrays.
    const Double noBound;
    const ArrayOfDouble& lb = _runProblem.lowerBound;
    const ArrayOfDouble& ub = _runProblem.upperBound;
    const double eps = Double::getEpsilon();
    for (size_t i = 0; i < n; ++i)
    {
        if (!x[i].isDefined())
        {
            return false;
        }
        const double v = x[i].todouble();
        double placed = 0.0;
        // Relies on _runGrids holding one grid per coordinate, as setRunProblem sets both
        // together. A coordinate passes only if placing it within bounds succeeds and moves it by
        // less than epsilon.
        if (!_runGrids[i].placeWithinBounds(v, i < lb.size() ? lb[i] : noBound,
                                            i < ub.size() ? ub[i] : noBound, placed) ||
            !(std::fabs(placed - v) < eps))
        {
            return false;
        }
    }
    return true;
}

bool CacheBase::placeRoundingsOnRunGrids(Point& x) const
{
    const size_t n = _runProblem.dimension;
    // Also refuses when the grids do not match the dimension, so the loop never indexes past
    // _runGrids.
    if (0 == n || x.size() != n || _runGrids.size() != n)
    {
        return false;
    }
    bool moved = false;
    for (size_t i = 0; i < n; ++i)
    {
        if (!x[i].isDefined())
        {
            continue;
        }
        const double v = x[i].todouble();
        double placed = v;
        // A coordinate counts as moved only when roundsTo succeeds and actually changes its value.
        if (_runGrids[i].roundsTo(v, placed) && placed != v)
        {
            x[i] = placed;
            moved = true;
        }
    }
    return moved;
}

// Default for caches without this operation: warns, leaves mean as a default Double and reports no
// values.
size_t CacheBase::computeMeanF(Double& mean) const
{
    StandardError() << "Warning: computeMeanF is not implemented for this type of cache."
                    << std::endl;
    mean = Double();
    return 0;
}

void CacheBase::processOnAllPoints(PointVisitor /*func*/)
{
    StandardError() << "Warning: processOnAllPoints is not implemented for this type of cache."
                    << std::endl;
}

void CacheBase::processOnAllPoints(PointVisitor /*func*/, int /*mainThreadNum*/)
{
    StandardError() << "Warning: processOnAllPoints is not implemented for this type of cache."
                    << std::endl;
}

void CacheBase::purge()
{
    StandardError() << "Warning: purge is not implemented for this type of cache." << std::endl;
}

bool CacheBase::offer(const EvalPoint& evalPoint, const EvalPoint* /*queued*/, short maxNumberEval,
                      EvalType evalType, const EvalPoint** cached)
{
    // The caller's pointer is cleared first, so it never keeps a stale value; this base ignores
    // queued and records the point at once.
    if (nullptr != cached)
    {
        *cached = nullptr;
    }
    return smartInsert(evalPoint, maxNumberEval, evalType);
}

bool CacheBase::eraseUnevaluated(const Point& /*x*/)
{
    return false;
}

std::string CacheBase::displayAll() const
{
    return std::string();
}

size_t CacheBase::getAllPoints(std::vector<EvalPoint>& evalPointList) const
{
    // Every point passes isTrue, so the predicate search returns the whole cache.
    return find(isTrue, evalPointList);
}

void CacheBase::noteUncachedEval(const EvalPoint& evalPoint)
{
    const Eval* eval = evalPoint.getEval(EvalType::BB);
    // Only blackbox evaluations that are EVAL_OK, with defined f and h, and feasible are
    // considered.
    if (nullptr == eval || EvalStatusType::EVAL_OK != eval->getEvalStatus() ||
        !eval->getF().isDefined() || !eval->getH().isDefined() || !eval->isFeasible())
    {
        return;
    }
    // A replacement needs a strictly lower f. If f 3 is noted and then another f 3 arrives, the
    // first is kept.
    if (nullptr != _uncachedBestFeas &&
        !(eval->getF().todouble() < _uncachedBestFeas->getF(EvalType::BB).todouble()))
    {
        return;
    }
    _uncachedBestFeas = std::make_unique<EvalPoint>(evalPoint);
    // Among points of equal values, those the cache numbered come first.
    _uncachedBestFeas->setBbEvalOrder(std::numeric_limits<size_t>::max());
}

const Eval* CacheBase::searchCandidate(const EvalPoint& p, bool findFeas, const Double& hMax,
                                       const Point& fixedVariable, EvalType evalType) const
{
    // For blackbox searches, points outside the run's problem are dropped first.
    if (EvalType::BB == evalType && !inRunProblem(p))
    {
        return nullptr;
    }
    const Eval* eval = p.getEval(evalType);
    if (eval == nullptr || eval->getEvalStatus() != EvalStatusType::EVAL_OK)
    {
        return nullptr;
    }
    if (eval->isFeasible() != findFeas)
    {
        return nullptr;
    }
    // h may exceed hMax by up to epsilon. With hMax 0.1, an h of 0.1 plus half of epsilon still
    // passes.
    if (eval->getH().todouble() > hMax.todouble() + Double::getEpsilon())
    {
        return nullptr;
    }
    if (!p.hasFixed(fixedVariable))
    {
        return nullptr;
    }
    return eval;
}

bool CacheBase::findReportedPoint(EvalPoint& point, bool feasible, const Double& hMax,
                                  const Point& fixedVariable) const
{
    std::vector<EvalPoint> ties;
    if (feasible)
    {
        findBestFeas(ties, fixedVariable, EvalType::BB, nullptr);
    }
    else
    {
        findBestInf(ties, hMax, fixedVariable, EvalType::BB, nullptr);
    }
    if (!ties.empty())
    {
        // The search keeps the points equal to its best within the
        // tolerance. Where one unit in the last place of a value exceeds the
        // tolerance (|f| of 512 and more), a value one unit lower is neither
        // better nor equal there, and the search leaves it out: the choice
        // is made among every point that the tolerance does not tell worse
        // than the best, so that no point reported has a higher value than
        // one it does not tell apart. One pass over the cache, when a run
        // reports its result.
        const Eval best = *ties.front().getEval(EvalType::BB);
        find(
            [&](const EvalPoint& p)
            {
                const Eval* eval = p.getEval(EvalType::BB);
                // Keeps every candidate for which compEvalFindBest(best, eval) is false, so it is
                // not ranked below the best; searchCandidate applies the same filters as the first
                // search.
                return nullptr != eval && EvalStatusType::EVAL_OK == eval->getEvalStatus() &&
                       eval->isFeasible() == feasible && !Eval::compEvalFindBest(best, *eval) &&
                       nullptr != searchCandidate(p, feasible, hMax, fixedVariable, EvalType::BB);
            },
            ties);
    }
    // The uncached point joins only feasible reports, and only when it carries the fixed variable
    // and fits the run's problem.
    if (feasible && nullptr != _uncachedBestFeas && _uncachedBestFeas->hasFixed(fixedVariable) &&
        inRunProblem(*_uncachedBestFeas))
    {
        ties.push_back(*_uncachedBestFeas);
    }
    const EvalPoint* chosen = reportedAmong(ties);
    if (nullptr == chosen)
    {
        return false;
    }
    // The point is copied because chosen points into ties, a local vector that goes away on
    // return.
    point = *chosen;
    return true;
}

const EvalPoint* CacheBase::reportedAmong(const std::vector<EvalPoint>& ties)
{
    const EvalPoint* chosen = nullptr;
    std::pair<double, double> chosenValues;
    for (const EvalPoint& p : ties)
    {
        const Eval* eval = p.getEval(EvalType::BB);
        // Points without defined f and h cannot be ranked and are skipped.
        if (nullptr == eval || !eval->getF().isDefined() || !eval->getH().isDefined())
        {
            continue;
        }
        // Exact numbers: f for a feasible point, (h, f) for an infeasible one.
        const std::pair<double, double> pValues(eval->isFeasible() ? 0.0 : eval->getH().todouble(),
                                                eval->getF().todouble());
        // Pairs compare lexicographically. A feasible point's h counts as 0, so only f decides
        // between feasible points. For example, (0.5, 2.0) loses to (0.5, 1.0). Exact ties go to
        // the lower evaluation order, then the lower tag, so the uncached point, ordered at the
        // maximum, loses them.
        if (nullptr == chosen || pValues < chosenValues ||
            (pValues == chosenValues &&
             std::make_pair(p.getBbEvalOrder(), p.getTag()) <
                 std::make_pair(chosen->getBbEvalOrder(), chosen->getTag())))
        {
            chosen = &p;
            chosenValues = pValues;
        }
    }
    return chosen;
}

bool isTrue(const EvalPoint& /*evalPoint*/)
{
    return true;
}

} // namespace QARNO_4_0_0
