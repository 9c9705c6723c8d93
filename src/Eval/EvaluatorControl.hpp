#ifndef QARNO_EVAL_EVALUATORCONTROL_HPP
#define QARNO_EVAL_EVALUATORCONTROL_HPP

#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Eval/ComputeSuccessType.hpp"
#include "Eval/EvalCounters.hpp"
#include "Eval/EvalPoint.hpp"
#include "Eval/EvalQueuePoint.hpp"
#include "Eval/EvcMainThreadInfo.hpp"
#include "Math/Direction.hpp"
#include "Math/Double.hpp"
#include "Type/EvalStatusType.hpp"
#include "Type/EvalType.hpp"
#include "Util/StopReason.hpp"
#include "Util/Utils.hpp"

namespace QARNO_4_0_0
{

class Barrier;
class ComparePriorityMethod;
class EvalParameters;
class Evaluator;
class EvaluatorControlGlobalParameters;
class EvaluatorControlParameters;
class OutputInfo;

/// The evaluation queue of a run.
///
/// Steps queue their trial points here (`addToQueue`, between `lockQueue`
/// and `unlockQueue`, which orders the queue in opportunistic mode), then
/// call `run`, which takes blocks of points that share one evaluator and one
/// hMax, has the evaluator of the main thread that queued them evaluate
/// them, settles their statuses in the points and in the cache, counts
/// them, measures their success against the thread's barrier, and stops at
/// the budgets or, with opportunistic evaluation, after the block that
/// holds the first success. The step then takes the evaluated points back
/// with `retrieveAllEvaluatedPoints`.
///
///     evc.lockQueue();
///     evc.addToQueue(queuePoint);          // once per trial point
///     evc.unlockQueue(true);
///     SuccessType success = evc.run();
///     auto points = evc.retrieveAllEvaluatedPoints(-1);
///
/// What is kept per main thread (evaluator, options, counts, barrier, stop
/// reason...) is an `EvcMainThreadInfo`; the global counts and the records
/// that each evaluated point leaves are an `EvalCounters`. A thread argument of -1 means the
/// calling thread (`getThreadNum()`); any other number must be a registered
/// main thread. Everything runs on the thread that started the run.
///
/// The queue is a deque: new points enter at the front and leave from the
/// back in constant time, so without ordering points are evaluated in the
/// order they were queued. Queued points are also indexed by coordinates
/// (`Point::weakLess`, the order of the cache), which is how a point already
/// queued is found. The global parameters used on every point or loop turn
/// (budgets, block sizes, CLEAR_EVAL_QUEUE, RANDOM_EVAL_SORT) are read at
/// `init` and again at each `run` (a hot restart may change a budget in
/// the middle of an algorithm), and by `reachedMaxEval` when another step
/// asks for it.
class EvaluatorControl
{
public:
    /// A user's ordering method is owned this way.
    using CompMethodPtr = std::shared_ptr<ComparePriorityMethod>;

    explicit EvaluatorControl(
        const std::shared_ptr<EvaluatorControlGlobalParameters>& evalContGlobalParams);
    /// Drops what is left, with a warning on standard error; never throws.
    virtual ~EvaluatorControl();
    EvaluatorControl(const EvaluatorControl&) = delete;
    EvaluatorControl& operator=(const EvaluatorControl&) = delete;

    // ---------------------------------------------------------------------
    // Set-up and life cycle
    // ---------------------------------------------------------------------

    /// Registers the calling thread (and only it) as main thread, reads the
    /// global parameters (which must be checked) and names the temporary
    /// files of the blackbox executable in TMP_DIR.
    void init(std::shared_ptr<Evaluator> evaluator,
              const std::shared_ptr<EvaluatorControlParameters>& evalContParams);

    /// Registers a main thread with its own checked copy of
    /// `evalContParams`; a number already registered changes nothing. The
    /// record starts with its own stop reason: `stopReason` is not kept.
    void addMainThread(int threadNum,
                       std::shared_ptr<StopReason<EvalMainThreadStopType>> stopReason,
                       const std::shared_ptr<Evaluator>& evaluator,
                       const std::shared_ptr<EvaluatorControlParameters>& evalContParams);

    const std::set<int>& getMainThreads() const { return _mainThreads; }
    bool isMainThread(int threadNum) const { return _mainThreads.count(threadNum) > 0; }

    /// The record of a main thread (-1: the calling thread); throws for a
    /// number that is not registered.
    EvcMainThreadInfo& getMainThreadInfo(int threadNum) const;

    const std::shared_ptr<EvaluatorControlGlobalParameters>& getEvcGlobalParams() const
    {
        return _evalContGlobalParams;
    }

    /// Clears every done flag, so that `run` can be entered again.
    void restart();
    /// The calling thread is done; the queue is done once every main thread is.
    void stop();
    bool getDoneWithEvalQueue() const { return _doneWithEvalQueue; }
    /// The queue was made by a main step for its own run (it holds that
    /// run's evaluator, budgets and counters), not installed by a caller.
    void setMadeForOneRun() { _madeForOneRun = true; }
    bool madeForOneRun() const { return _madeForOneRun; }
    /// Drops the queued and the evaluated points, with warnings.
    void destroy();

    /// The calling thread's evaluator; returns the previous one.
    std::shared_ptr<Evaluator> setEvaluator(std::shared_ptr<Evaluator> evaluator);

    // ---------------------------------------------------------------------
    // Queue
    // ---------------------------------------------------------------------

    /// Queues the point; false, without queueing it, when its thread uses
    /// the cache and the point is queued already or its cached copy is being
    /// evaluated. Throws for a point with an undefined coordinate.
    bool addToQueue(const std::shared_ptr<EvalQueuePoint>& evalQueuePoint);
    /// Where `findInQueue` found the place of some coordinates in the queue.
    /// Handed back with a point of the same coordinates, it spares the second
    /// descent into the queue's index as long as the queue has not changed
    /// since; afterwards it is ignored.
    class QueuePlace;
    /// The same, for a point just offered to the cache, which answered with
    /// its copy of the point (`cached`, null when none): no second look-up.
    /// `place`, when given, must come from `findInQueue` of the point's
    /// coordinates.
    bool addOfferedToQueue(const std::shared_ptr<EvalQueuePoint>& evalQueuePoint,
                           const EvalPoint* cached, const QueuePlace* place = nullptr);

    /// The queue takes no lock: one thread fills and empties it.
    void lockQueue() {}
    /// Orders the queue when asked, in opportunistic mode, with at least two
    /// queued points. Throws when the calling thread is not a main thread.
    void unlockQueue(bool doSort);
    /// Orders the whole queue: the user's method when set, else a random
    /// order with RANDOM_EVAL_SORT, else by last successful direction.
    void sort();
    /// A method that takes precedence in `sort`; empty to go back to the
    /// built-in orders.
    void setUserCompMethod(const CompMethodPtr& compMethod) { _userCompMethod = compMethod; }

    /// Takes the point nearest the back that fits `evaluator` and `hMax`
    /// (an empty evaluator and an undefined hMax fit anything, and are then
    /// set from the point taken). False when none fits.
    bool popEvalPoint(std::shared_ptr<EvalQueuePoint>& evalQueuePoint, Evaluator*& evaluator,
                      Double& hMax);
    /// Fills an empty `block` with points of one evaluator and one hMax, at
    /// most the block size of the evaluator's type. False when nothing was
    /// taken (or `block` was not empty). A global parameter set changed and
    /// not checked since makes it throw `ParameterToBeChecked`, taking nothing.
    bool popBlock(std::vector<std::shared_ptr<EvalQueuePoint>>& block);

    /// Removes the points of a main thread (-1: every point) and returns how
    /// many. A removed point that the cache holds without any evaluation is
    /// dropped from the cache too, so that a later offer evaluates it.
    size_t clearQueue(int mainThreadNum = -1, bool showDebug = false);
    /// Points of a main thread in the queue; -1: every queued point.
    size_t getQueueSize(int mainThreadNum = -1) const;
    /// A queued point with the coordinates of x (the first one queued of
    /// them); null when none is queued. `place`, when given, receives where
    /// x goes in the queue, for `addOfferedToQueue`.
    const EvalQueuePoint* findInQueue(const Point& x, QueuePlace* place = nullptr);
    /// The queue on standard output.
    void debugDisplayQueue() const;

    // ---------------------------------------------------------------------
    // References of the calling thread used in evaluation
    // ---------------------------------------------------------------------

    /// The calling thread's points are judged against `barrier` itself (the
    /// step's object, whose points are completed to the full space by
    /// `fixedVariable`; none defined for a full-space barrier).
    void setBarrier(const std::shared_ptr<Barrier>& barrier, const Point& fixedVariable = Point());
    /// Possibly empty.
    const std::shared_ptr<Barrier>& getBarrier(int mainThreadNum = -1) const;
    /// The barrier's points in the full space.
    std::vector<EvalPoint> getBarrierPointsInFullSpace(int mainThreadNum = -1) const;
    /// The barrier's hMax; INF without a barrier.
    Double getHMax(int mainThreadNum = -1) const;
    void setLastSuccessfulDir(const std::shared_ptr<Direction>& dir);
    void setComputeSuccessTypeFunction(const ComputeSuccessType::Function& computeSuccessFunction);

    // ---------------------------------------------------------------------
    // Per-thread state (forwarded to the thread's record)
    // ---------------------------------------------------------------------

    bool getDoneWithEval(int mainThreadNum) const;
    void setDoneWithEval(int mainThreadNum, bool doneWithEval);
    size_t getSgteEval(int mainThreadNum) const;
    void resetSgteEval(int mainThreadNum);
    size_t getBbEvalInSubproblem(int mainThreadNum) const;
    void resetBbEvalInSubproblem(int mainThreadNum);
    size_t getLapBbEval(int mainThreadNum) const;
    void resetLapBbEval();
    size_t getLapMaxBbEval(int mainThreadNum) const;
    void setLapMaxBbEval(size_t maxBbEval);
    const std::shared_ptr<EvalPoint>& getBestIncumbent(int mainThreadNum) const;
    void setBestIncumbent(int mainThreadNum, const std::shared_ptr<EvalPoint>& bestIncumbent);
    const SuccessType& getSuccessType(int mainThreadNum) const;
    void setSuccessType(int mainThreadNum, const SuccessType& successType);
    /// Hands each evaluated point out once, in evaluation order.
    std::vector<EvalPoint> retrieveAllEvaluatedPoints(int mainThreadNum);
    void addEvaluatedPoint(int mainThreadNum, const EvalPoint& evalPoint);
    bool remainsEvaluatedPoints(int mainThreadNum) const;
    void clearEvaluatedPoints(int mainThreadNum);
    std::shared_ptr<EvalParameters> getEvalParams(int mainThreadNum) const;
    EvalType getEvalType(int mainThreadNum) const;
    bool getOpportunisticEval(int mainThreadNum) const;
    void setOpportunisticEval(bool opportunisticEval);
    bool getUseCache(int mainThreadNum) const;
    void setUseCache(bool useCache);
    size_t getMaxBbEvalInSubproblem(int mainThreadNum) const;
    void setMaxBbEvalInSubproblem(size_t maxBbEval);

    // ---------------------------------------------------------------------
    // Run loop and stop criteria
    // ---------------------------------------------------------------------

    /// Evaluates the calling thread's queued points; returns the best
    /// success reached by this call.
    SuccessType run();

    /// Evaluates a block taken from the queue and measures each point's
    /// success; true when at least one point evaluated OK. An exception
    /// leaves the block's unfinished points EVAL_ERROR, in the points and in
    /// the cache. `runEnd`: as `evalBlockOfPoints` gives it.
    bool evalBlock(std::vector<std::shared_ptr<EvalQueuePoint>>& block, std::exception_ptr& runEnd);
    /// Has `evaluator` evaluate the points, then settles their statuses,
    /// counts them and updates the cache; evalOk per point. A block cut
    /// short by a request to stop (`EvalStopRunException`) is settled,
    /// counted and cached as any other; the request is given back in
    /// `runEnd` (null otherwise), for the caller to throw once the block's
    /// records are made.
    std::vector<bool> evalBlockOfPoints(std::vector<std::shared_ptr<EvalPoint>>& block,
                                        const Evaluator& evaluator, const Double& hMax,
                                        std::exception_ptr& runEnd);
    /// For a run whose evaluation never returns (an objective that blocks in
    /// the run's thread) in a process that must end, from another thread
    /// while the run's thread stays in the evaluation and never comes back
    /// to its block: the block under way, as its evaluator gives it between
    /// two of its calls (`Evaluator::settleBlockUnderWay`), is counted,
    /// cached and recorded as a block cut short by a request to stop is,
    /// the calls completed before the one under way kept, the others not
    /// started. False when no block is under way or its evaluator cannot say
    /// where it is.
    bool accountBlockUnderWay();
    /// The records of the evaluations that a failure of `run` left counted
    /// and cached but not recorded (memory that ran out after the block
    /// evaluated): their success, history lines and statistics lines, in
    /// the order of evaluation, now that the way out of the run has given
    /// back what the steps held. When they still cannot be written, a
    /// warning on standard error names the blackbox evaluations that each
    /// file misses, and the file is recorded (`WriteFailures`). Never
    /// throws; nothing to do when no block was left.
    void recordLeftBlock() noexcept;
    /// Evaluates one point outside the queue with the evaluator of that main
    /// thread; the point receives the result. Counted, but no success, no
    /// evaluated-point list, no report.
    bool evalSinglePoint(EvalPoint& evalPoint, int mainThreadNum, const Double& hMax);

    /// Marks the point (and its cached copy, recorded now when the cache does
    /// not hold it yet) EVAL_IN_PROGRESS; false when another evaluation of it
    /// is under way.
    bool updateEvalStatusBeforeEval(EvalPoint& evalPoint);
    /// The status after the evaluator: OK or FAILED from EVAL_IN_PROGRESS,
    /// NOT_STARTED from EVAL_WAIT, the evaluator's own otherwise (NOT_STARTED
    /// for an evaluation it could not start or the run cut short).
    void updateEvalStatusAfterEval(EvalPoint& evalPoint, bool evalOk);
    /// The point's success against its thread's barrier and best incumbent.
    void computeSuccess(const std::shared_ptr<EvalQueuePoint>& evalQueuePoint, bool evalOk,
                        const Double& hMax);

    /// The global budgets MAX_BB_EVAL, MAX_EVAL and MAX_BLOCK_EVAL, read now;
    /// records the global stop reason of the budget reached.
    bool reachedMaxEval() const;
    /// MAX_EVAL, read now, is spent: the evaluations sent and the cache
    /// hits reach it.
    bool maxEvalSpent() const;
    /// How many more evaluations the global budgets allow, read now:
    /// MAX_BB_EVAL and MAX_EVAL less the evaluations counted so far, and
    /// MAX_BLOCK_EVAL less the blocks so far times BB_MAX_BLOCK_SIZE; the
    /// largest size_t when none limits (or the budgets cannot be read yet).
    size_t getRemainingEvalBudget() const;
    /// The budgets of one main thread: surrogate, lap and sub-problem.
    bool reachedMaxStepEval(int mainThreadNum) const;
    /// Whether that main thread must stop evaluating.
    bool stopMainEval(int mainThreadNum) const;
    /// The thread's stop reason ends its evaluations.
    bool checkEvalTerminate(int mainThreadNum) const;
    /// The calling thread's stop reason is `stopType`.
    bool testIf(const EvalMainThreadStopType& stopType) const;
    void setStopReason(int mainThreadNum, const EvalMainThreadStopType& stopType);
    const StopReason<EvalMainThreadStopType>& getStopReason(int mainThreadNum) const;
    std::string getStopReasonAsString(int mainThreadNum) const;

    // ---------------------------------------------------------------------
    // Counters
    // ---------------------------------------------------------------------

    size_t getBbEval() const { return _counters.getBbEval(); }
    /// Hot restart.
    void setBbEval(size_t bbEval) { _counters.setBbEval(bbEval); }
    size_t getBbEvalNotOk() const { return _counters.getBbEvalNotOk(); }
    size_t getFeasBBEval() const { return _counters.getFeasBBEval(); }
    size_t getInfBBEval() const { return _counters.getInfBBEval(); }
    size_t getTotalSgteEval() const { return _counters.getTotalSgteEval(); }
    size_t getBlockEval() const { return _counters.getBlockEval(); }
    size_t getIndexSuccBlockEval() const { return _counters.getIndexSuccBlockEval(); }
    size_t getIndexBestFeasEval() const { return _counters.getIndexBestFeasEval(); }
    size_t getIndexBestInfeasEval() const { return _counters.getIndexBestInfeasEval(); }
    size_t getNbRelativeSuccess() const { return _counters.getNbRelativeSuccess(); }
    size_t getNbPhaseOneSuccess() const { return _counters.getNbPhaseOneSuccess(); }
    /// Evaluations sent to the evaluators plus cache hits.
    size_t getNbEval() const { return _counters.getNbEval(); }
    /// Sets the evaluations sent so that `getNbEval` gives nbEval (hot
    /// restart); a value below the cache hits is refused with a warning.
    void setNbEval(size_t nbEval) { _counters.setNbEval(nbEval); }

    // ---------------------------------------------------------------------
    // Reports
    // ---------------------------------------------------------------------

    /// One statistics line per blackbox point of the block from `next` to
    /// `end`, with the counters after the whole block; `next` follows.
    void AddStatsInfo(const std::vector<std::shared_ptr<EvalQueuePoint>>& block, size_t& next,
                      size_t end) const
    {
        _counters.addStatsInfo(block, *this, next, end);
    }
    /// The history record of a blackbox point, and the solution record of a
    /// feasible full success.
    void AddDirectToFileInfo(std::shared_ptr<EvalQueuePoint> evalQueuePoint) const
    {
        EvalCounters::addDirectToFileInfo(*evalQueuePoint);
    }

private:
    /// The evaluator's `eval_block`, as one call of the program's code
    /// (`ProgramCall`) where the queue opens its window
    /// (`Evaluator::queueOpensBlockWindow`): not called while a Ctrl-C
    /// waits to stop the run, and never returning while the process exits
    /// from another thread or once the run was taken; a process forked
    /// inside it that comes back ends its copy of the run.
    static std::vector<bool> evalBlockInProcess(std::vector<std::shared_ptr<EvalPoint>>& block,
                                                const Evaluator& evaluator, const Double& hMax,
                                                std::vector<bool>& countEval);
    /// `cached` is the cache's answer when `cacheAnswered`, else looked up.
    bool addToQueueImp(const std::shared_ptr<EvalQueuePoint>& evalQueuePoint, bool cacheAnswered,
                       const EvalPoint* cached, const QueuePlace* place);
    /// The most points that one block of this type of the thread `info`
    /// may hold: the block size, cut to what the budgets leave.
    size_t blockRoom(EvalType evalType, const EvcMainThreadInfo& info) const;
    /// See clearQueue.
    void releaseFromCache(const EvalQueuePoint& point) const;
    /// The global parameters read on the hot path.
    struct GlobalSettings
    {
        size_t maxBbEval;
        size_t maxEval;
        size_t maxBlockEval;
        size_t maxSgteEval;
        size_t bbMaxBlockSize;
        size_t sgteMaxBlockSize;
        bool clearEvalQueue;
        bool randomEvalSort;
    };

    /// Strict order of the index of queued points: by coordinates, as the cache.
    struct QueuedCoordinatesLess
    {
        /// A plain point looks the index up too.
        using is_transparent = void;
        bool operator()(const Point* p1, const Point* p2) const
        {
            return Point::weakLess(*p1, *p2);
        }
    };
    using QueueIndex = std::multiset<const EvalQueuePoint*, QueuedCoordinatesLess>;
    using Queue = std::deque<std::shared_ptr<EvalQueuePoint>>;

    /// Reads `_settings`; throws `ParameterToBeChecked` for an unchecked set,
    /// leaving the settings to be read again.
    void readGlobalParameters() const;
    /// Reads them again when the set was found unchecked since the last read.
    void refreshGlobalParametersIfStale() const;
    /// `reachedMaxEval` with the budgets already read.
    bool reachedMaxEvalWithSettings() const;

    /// The index, rebuilt first when epsilon changed since it was built.
    QueueIndex& queueIndex();
    /// The first entry of the index not below x.
    static QueueIndex::iterator lowerBound(QueueIndex& index, const Point& x);
    void indexErase(const EvalQueuePoint* evalQueuePoint);
    /// Removes the entry at `pos` from the queue and the index.
    std::shared_ptr<EvalQueuePoint> takeAt(Queue::iterator pos);

    /// What follows the evaluator's return in `evalBlockOfPoints`: the
    /// points the evaluator handed back copied into those it was `given`,
    /// which get back the coordinates `asked` (when given: what the
    /// evaluator did to a point's coordinates is its own computation), then
    /// the statuses settled, the points counted and the cache updated;
    /// `evalOk` is made false where the output cannot be used.
    void accountEvaluations(std::vector<std::shared_ptr<EvalPoint>>& block,
                            const std::vector<std::shared_ptr<EvalPoint>>& given,
                            const std::vector<Point>* asked, EvalType evalType,
                            std::vector<bool>& evalOk, std::vector<bool>& countEval,
                            OutputInfo* record);
    /// What follows in `evalBlock`: each point goes to its thread's evaluated
    /// points with its success; true when one evaluated ok.
    bool settleQueueBlock(const std::vector<std::shared_ptr<EvalQueuePoint>>& block,
                          const std::vector<bool>& evalOk, const Double& hMax);
    /// What follows in `run`: the successes, the history and statistics
    /// records of the block's points that were accounted for, on from
    /// where `_recordProgress` says they got.
    void recordBlock(const std::vector<std::shared_ptr<EvalQueuePoint>>& block);
    /// After an exception in `run` once points of `block` were accounted
    /// for: the block and its progress are kept for `recordLeftBlock`.
    void leaveBlockUnrecorded(std::vector<std::shared_ptr<EvalQueuePoint>>& block) noexcept;
    /// The warning and the record of the files that miss lines of `block`
    /// for good. Never throws.
    void warnRecordsLost(const std::vector<std::shared_ptr<EvalQueuePoint>>& block,
                         const char* cause) const noexcept;

    /// After an exception: the block's points still in progress or waiting
    /// (every point, `whateverStatus`, once the evaluator had the block: it
    /// threw, or its answers are refused) become EVAL_NOT_STARTED (not evaluated; kept out of the
    /// cache file), in the points and in the cache. Never throws.
    void abandonBlock(std::vector<std::shared_ptr<EvalPoint>>& block, EvalType evalType,
                      bool whateverStatus = false) noexcept;

    std::shared_ptr<EvaluatorControlGlobalParameters> _evalContGlobalParams;
    std::set<int> _mainThreads;
    mutable std::map<int, EvcMainThreadInfo> _mainThreadInfo;
    Queue _evalPointQueue;
    CompMethodPtr _userCompMethod;

    EvalCounters _counters;

    bool _doneWithEvalQueue;
    bool _madeForOneRun = false;

    mutable GlobalSettings _settings;
    /// The settings were never read, or the set was found unchecked since.
    mutable bool _settingsStale;
    /// The change count of the set when the settings were read.
    mutable size_t _settingsChangeCount = 0;

    QueueIndex _queueIndex;
    double _queueIndexEpsilon;
    /// Counts the changes of the index: a `QueuePlace` of another count is
    /// out of date.
    size_t _queueIndexChanges = 0;

    /// The block whose evaluator has it, for `accountBlockUnderWay`: set by
    /// the run's thread before the evaluator gets the block, read by another
    /// one only while the run's thread is held in the evaluation (the
    /// evaluator says when, `Evaluator::settleBlockUnderWay`). The points the
    /// evaluator has (`points`) are copies of the queue's (`given`) where
    /// its block is the program's code: only the queue's are settled.
    struct BlockUnderWay
    {
        /// The queue's block when `run` evaluates it, else none.
        std::vector<std::shared_ptr<EvalQueuePoint>>* queueBlock = nullptr;
        std::vector<std::shared_ptr<EvalPoint>>* points = nullptr;
        const std::vector<std::shared_ptr<EvalPoint>>* given = nullptr;
        /// The coordinates of the points given.
        const std::vector<Point>* asked = nullptr;
        const Evaluator* evaluator = nullptr;
        Double hMax;
    };
    BlockUnderWay _blockUnderWay;

    /// How far the block of `run` got from its accounting to its records,
    /// so that a failure between them (memory that runs out) loses no
    /// record of an evaluation that was counted, nor writes one twice.
    struct RecordProgress
    {
        /// The blackbox evaluations counted before the block.
        size_t bbEvalBefore = 0;
        /// Points accounted for (`accountEvaluations`), from the first.
        size_t accounted = 0;
        /// Points whose history record and success are recorded.
        size_t recorded = 0;
        /// Points whose statistics line is made.
        size_t statsMade = 0;
    };
    RecordProgress _recordProgress;
    /// The block that a failure left accounted for but not recorded, and
    /// how far it got: `recordLeftBlock` finishes it.
    std::vector<std::shared_ptr<EvalQueuePoint>> _leftBlock;
    RecordProgress _leftProgress;

    /// Receives the cached copy of a point looked up on the hot path; kept
    /// so that its coordinates are not allocated again for every look-up.
    EvalPoint _cacheCopy;
};

class EvaluatorControl::QueuePlace
{
public:
    QueuePlace() = default;

private:
    friend class EvaluatorControl;
    const EvaluatorControl* _owner = nullptr;
    QueueIndex::iterator _position{};
    size_t _changes = 0;
    bool _found = false;
};

} // namespace QARNO_4_0_0

#endif
