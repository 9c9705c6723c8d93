#ifndef QARNO_CACHE_CACHEBASE_HPP
#define QARNO_CACHE_CACHEBASE_HPP

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Eval/Eval.hpp"
#include "Eval/EvalPoint.hpp"
#include "Math/ArrayOfDouble.hpp"
#include "Math/Double.hpp"
#include "Math/Grid.hpp"
#include "Math/Point.hpp"
#include "Type/EvalType.hpp"
#include "Util/FileLock.hpp"

namespace QARNO_4_0_0
{

class CacheParameters;

/// The problem of the run that the cache serves, as far as its points go:
/// their dimension, and the bounds, granularity and fixed variables (full
/// space) that every point the run evaluates respects. A dimension of 0
/// stands for no problem: every point is taken as the run's.
struct RunProblem
{
    size_t dimension = 0;
    ArrayOfDouble lowerBound;
    ArrayOfDouble upperBound;
    ArrayOfDouble granularity;
    Point fixedVariable;
    /// The cache file as the run holds it already (a main step takes the
    /// holds of all its files in one order): the cache takes no hold of its
    /// own on that file. Empty when the cache holds its file itself.
    std::string heldFile;
};

/// The one store of evaluated points of the process.
///
/// Every trial point queued for evaluation passes through `offer`, which
/// decides whether it still needs an evaluation and counts cache hits; the
/// evaluation queue records it when its evaluation starts and writes the
/// results back with `update` (other callers record a point at once with
/// `smartInsert`); steps look
/// points up and ask for the best feasible and infeasible points. The
/// contents survive from one run to the next and go to and from the cache
/// file.
///
/// Reached only through `getInstance`; `CacheSet` is the implementation.
class CacheBase
{
public:
    using EvalComparison = std::function<bool(const Eval&, const Eval&)>;
    using PointComparison = std::function<bool(const Point&, const EvalPoint&)>;
    using PointPredicate = std::function<bool(const EvalPoint&)>;
    using PointVisitor = void (*)(EvalPoint&);

    /// Blackbox cache hits of the run: points offered again after their
    /// blackbox evaluation. Each run's start puts it to zero; a hot restart
    /// continues from the hits of the cache file (`getHitsOfFile`).
    static std::atomic<size_t> _nbCacheHits;

    /// The instance; throws when `CacheSet::setInstance` has not run.
    static const std::unique_ptr<CacheBase>& getInstance();
    /// Whether an instance exists.
    static bool hasInstance() { return static_cast<bool>(_single); }
    /// Back to the state at load: no instance.
    static void resetInstance();
    /// Forgets the instance without destroying it: in a process forked
    /// while a run was under way in another thread, it is that run's, caught
    /// half way, and is neither used nor destroyed there.
    static void abandonInstance() noexcept { static_cast<void>(_single.release()); }

    virtual ~CacheBase();
    CacheBase(const CacheBase&) = delete;
    CacheBase& operator=(const CacheBase&) = delete;

    const std::string& getFileName() const { return _filename; }
    size_t getMaxSize() const { return _maxSize; }
    /// Dimension of the points held; 0 for a cache emptied by `clear`.
    size_t getPointSize() const { return _pointSize; }
    /// The cache hits recorded by the cache file read (those of the run that
    /// wrote it), and the points of the file met again while reading it; 0
    /// without a file, and after `clear`.
    size_t getHitsOfFile() const { return _hitsOfFile; }

    /// Mean of the defined blackbox f into `mean`; returns how many there are.
    virtual size_t computeMeanF(Double& mean) const;
    virtual void processOnAllPoints(PointVisitor func);
    /// Only the points created by main thread `mainThreadNum`.
    virtual void processOnAllPoints(PointVisitor func, int mainThreadNum);
    /// Removes the points of that main thread that have no blackbox evaluation.
    virtual void deleteSgteOnly(int mainThreadNum) = 0;

    /// Stores the point unless its coordinates are there; true when it was new.
    virtual bool insert(const EvalPoint& evalPoint) = 0;
    /// Copies the point with the coordinates of `x` into `evalPoint`; 1 when
    /// found, else 0 with `evalPoint` unchanged.
    virtual size_t find(const Point& x, EvalPoint& evalPoint,
                        EvalType evalType = EvalType::UNDEFINED) const = 0;
    /// Records the point and answers whether the caller must evaluate it for
    /// `evalType`; gives the point its tag.
    virtual bool smartInsert(const EvalPoint& evalPoint, short maxNumberEval = 1,
                             EvalType evalType = EvalType::BB) = 0;
    /// The answer and the tag of `smartInsert`, without recording the point:
    /// the evaluation queue records it when its evaluation starts, so that a
    /// trial point that is never evaluated never enters the cache. `queued`,
    /// when not null, is the copy of the point the queue holds, which takes
    /// the place of a cached unevaluated copy. `cached`, when not null,
    /// receives the cached copy of the point, or null when there is none,
    /// which spares the queue a second look-up. This base records the point
    /// and answers null there.
    virtual bool offer(const EvalPoint& evalPoint, const EvalPoint* queued, short maxNumberEval = 1,
                       EvalType evalType = EvalType::BB, const EvalPoint** cached = nullptr);
    /// The point with the coordinates of `x`, in a list (checked for size and
    /// completeness).
    virtual size_t find(const Point& x, std::vector<EvalPoint>& evalPointList) const = 0;
    /// The points whose evaluation of that type compares true with `refeval`.
    virtual size_t find(const Eval& refeval, const EvalComparison& comp,
                        std::vector<EvalPoint>& evalPointList, EvalType evalType) const = 0;
    /// The best points (ties included) of the feasibility asked for, with h
    /// within hMax, carrying the fixed variable, at least as good as
    /// `refeval` when one is given.
    virtual size_t findBest(const EvalComparison& comp, std::vector<EvalPoint>& evalPointList,
                            bool findFeas, const Double& hMax, const Point& fixedVariable,
                            EvalType evalType, const Eval* refeval) const = 0;
    virtual size_t findBestFeas(std::vector<EvalPoint>& evalPointList, const Point& fixedVariable,
                                EvalType evalType, const Eval* refeval) const = 0;
    /// Some point has a feasible EVAL_OK evaluation of that type.
    virtual bool hasFeas(EvalType evalType = EvalType::BB) const = 0;
    virtual size_t findBestInf(std::vector<EvalPoint>& evalPointList, const Double& hMax,
                               const Point& fixedVariable, EvalType evalType,
                               const Eval* refeval) const = 0;
    /// The points p for which comp(x, p) holds, at most `maxEvalPoints` of
    /// them when it is positive.
    virtual size_t find(const Point& x, const PointComparison& comp,
                        std::vector<EvalPoint>& evalPointList, int maxEvalPoints) const = 0;
    virtual size_t find(const PointPredicate& crit,
                        std::vector<EvalPoint>& evalPointList) const = 0;
    virtual size_t find(const PointPredicate& crit1, const PointPredicate& crit2,
                        std::vector<EvalPoint>& evalPointList) const = 0;
    /// Stores the evaluation of that type and the count of `evalPoint` into
    /// the cached point, and numbers a blackbox one in the order of these
    /// records (`EvalPoint::getBbEvalOrder`); false, with a warning, when
    /// there is nothing to do.
    virtual bool update(const EvalPoint& evalPoint, EvalType evalType) = 0;
    virtual size_t size() const = 0;
    /// Removes every point; the cache-hit count and the point size go to 0.
    virtual bool clear() = 0;
    /// Removes the surrogate evaluations of that main thread's points.
    virtual void clearSgte(int mainThreadNum) = 0;
    /// Reduces the cache below MAX_CACHE_SIZE.
    virtual void purge();
    /// Forgets the point at x when it carries no evaluation at all: a point
    /// that was queued and then released unevaluated, which must be offered
    /// for evaluation again rather than be taken as queued for ever. True
    /// when a point was removed.
    virtual bool eraseUnevaluated(const Point& x);
    /// Writes the cache file; false when it could not be written.
    bool write() const { return write(std::vector<EvalPoint>()); }
    /// Writes the cache file with `goneOnFrom` too: the evaluated points
    /// that a run going on from this one starts from (the barrier of its
    /// hot-restart file, in the full space). Each that the cache does not
    /// hold, as a run without the cache (USE_CACHE false) holds none of its
    /// own, follows the cache's points, as evaluated last.
    virtual bool write(const std::vector<EvalPoint>& goneOnFrom) const = 0;
    virtual std::string displayAll() const;
    /// Loads the cache file when there is a readable one.
    virtual bool read() = 0;

    /// Every point.
    size_t getAllPoints(std::vector<EvalPoint>& evalPointList) const;

    /// The evaluation of type `evalType` of `p` when p takes part in a
    /// best-point search: EVAL_OK, of the feasibility asked for, h not
    /// above hMax + epsilon, carrying the fixed variable, and for a blackbox
    /// evaluation a point of the run's problem. Null otherwise.
    const Eval* searchCandidate(const EvalPoint& p, bool findFeas, const Double& hMax,
                                const Point& fixedVariable, EvalType evalType) const;

    /// Notes a blackbox evaluation that the cache does not keep, made by an
    /// evaluation queue that runs without the cache (USE_CACHE false): the
    /// run's result comes from what it evaluated all the same. Only what
    /// the reported feasible point needs is kept, not the point list: the
    /// feasible point of lowest exact f, the first noted among equal ones.
    /// `clear` forgets it.
    void noteUncachedEval(const EvalPoint& evalPoint);

    /// The point a run reports as its result (the point `minimize` returns,
    /// the solution file at the end of the run, the first point of the final
    /// display): `reportedAmong` the blackbox points that the tolerance does
    /// not tell worse than the best point of `findBestFeas` (those it finds
    /// equal, and those one unit in the last place away where that unit
    /// exceeds the tolerance), with the point of `noteUncachedEval` when it
    /// fits, or alike from `findBestInf` under hMax for `feasible` false.
    /// False, `point` unchanged, when there is none.
    bool findReportedPoint(EvalPoint& point, bool feasible, const Double& hMax,
                           const Point& fixedVariable) const;
    /// Among points with a blackbox evaluation that a best-point search found
    /// equal within the comparison tolerance: the one of lowest exact f
    /// (infeasible ones: lowest exact h, then f), then the first evaluated
    /// (`EvalPoint::getBbEvalOrder`, then the tag). The tolerance says which
    /// points are best and steers the algorithms; the exact values only
    /// choose among those, so that the point reported is never worse than
    /// another one found. Null for an empty list.
    static const EvalPoint* reportedAmong(const std::vector<EvalPoint>& ties);

    /// Holds the cache file for the run, so that no other run reads or
    /// replaces it meanwhile: two runs on one file would each write only
    /// their own points at their end. Throws, naming the file, when another
    /// run holds it; the cache then forgets the file name, so that it
    /// cannot replace that run's file. Nothing without a file name, when
    /// the run holds the file already (`RunProblem::heldFile`), or when the
    /// file cannot be held (a device; a place where the run cannot write).
    void lockFile();
    /// Gives the file up, at the end of the run (a hold that the run took
    /// is the run's to give up).
    void unlockFile() noexcept;
    /// Whether the cache holds its file itself and that file is `fileName`
    /// (a cache that the caller installed with its file, kept for a run).
    bool holdsFile(const std::string& fileName) const;
    /// The refusal of a run whose cache file `fileName` another run holds
    /// (`lock` found it in use).
    static std::string inUseMessage(const std::string& fileName, const FileLock& lock);

    /// The problem of the run, set by `CacheSet::bindToRun`.
    const RunProblem& getRunProblem() const { return _runProblem; }
    /// Sets the problem of the run; a cache that ranks its points ranks
    /// them again.
    virtual void setRunProblem(const RunProblem& problem);
    /// Whether `x` is a point of the run's problem: of its dimension,
    /// carrying its fixed variables, within its bounds and on its grid
    /// (placed there as the evaluation queue places a point, it would not
    /// move). A cached point that is not (one of the cache file of another
    /// problem) stays in the cache but is never one of the best points that
    /// the searches give, so never an incumbent, a frame centre or a
    /// solution. Always true when no problem is set.
    bool inRunProblem(const Point& x) const;
    /// Puts each coordinate of `x` that lies within the rounding of a double
    /// of its grid point of the run's problem (`Grid::roundsTo`) on that
    /// grid point; says whether one moved. The points of a cache file or a
    /// hot-restart file written by an earlier version may hold a coordinate
    /// so (a fixed variable taken as written, 0.29000000000000004 on a grid
    /// of 0.01): they are the run's grid points, found by its look-ups, not
    /// evaluated again. Nothing without a problem or for another dimension.
    bool placeRoundingsOnRunGrids(Point& x) const;

protected:
    explicit CacheBase(const std::shared_ptr<CacheParameters>& cacheParams);
    /// Reads MAX_CACHE_SIZE and CACHE_FILE.
    void init();

    /// What a program reads after its run (the result): it outlives the
    /// exit of the process (`OutlivesExit`), which another thread of the
    /// program may meet while it reads.
    static std::unique_ptr<CacheBase>& _single;

    std::string _filename;
    size_t _maxSize;
    std::shared_ptr<CacheParameters> _cacheParams;
    size_t _pointSize;
    size_t _hitsOfFile = 0;
    FileLock _fileLock;
    RunProblem _runProblem;
    /// The grid of each coordinate of the run's problem.
    std::vector<Grid> _runGrids;
    /// The best feasible point of `noteUncachedEval`, when there is one.
    std::unique_ptr<EvalPoint> _uncachedBestFeas;
};

/// Always true: the predicate of `getAllPoints`.
bool isTrue(const EvalPoint& evalPoint);

} // namespace QARNO_4_0_0

#endif
