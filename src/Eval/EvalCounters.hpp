#ifndef QARNO_EVAL_EVALCOUNTERS_HPP
#define QARNO_EVAL_EVALCOUNTERS_HPP

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "Type/EvalStatusType.hpp"
#include "Type/EvalType.hpp"

namespace QARNO_4_0_0
{

class EvalPoint;
class EvalQueuePoint;
class EvaluatorControl;
class EvcMainThreadInfo;

/// What one evaluation counts for and what it leaves behind.
struct EvalAccount
{
    /// It moves every count of evaluations (sent to the evaluator, not ok,
    /// feasible or infeasible, its block, the lap and sub-problem counts of
    /// its thread), so every budget that they hold.
    bool counted = false;
    /// It is one of the "Blackbox evaluations" of MAX_BB_EVAL too.
    bool countsAsBbEval = false;
    /// It leaves its statistics record and its history record (and its
    /// solution record when it is the run's new best feasible point).
    bool recorded = false;
    /// Its outputs are a result, which its statistics record shows. One
    /// that failed (EVAL_FAILED, EVAL_ERROR) has none, whatever its program
    /// printed before it failed: its statistics record shows no objective,
    /// no h and no outputs, as that of an objective that raised, and so
    /// gives no statistics line ("-" where DISPLAY_ALL_EVAL shows it). Its
    /// history record keeps what it printed.
    bool hasResult = false;
};

/// The global counts of what the evaluation queue evaluated, and the records
/// that an evaluated point leaves: its line of statistics, and its record in
/// the history and solution files. The per-thread counts are kept in each
/// thread's `EvcMainThreadInfo`; `countEvaluation` counts there too.
class EvalCounters
{
public:
    /// The one place that decides what an evaluation counts for and leaves,
    /// from the status it ended with (`endedWith`): the evaluators ask it
    /// for the counts they answer, the queue for the counters it moves and
    /// the records it writes, the cache file for the points it keeps. Every
    /// evaluation that took place (EVAL_FAILED, EVAL_ERROR,
    /// EVAL_USER_REJECTED, EVAL_CONS_H_OVER, EVAL_OK) counts everywhere and
    /// is recorded, whatever it gave (an unreadable output, none at all, a
    /// failure of the program), with a result for the statistics unless it
    /// failed (EVAL_FAILED, EVAL_ERROR); `blackboxCounts` false (the blackbox's own
    /// CNT_EVAL) keeps it out of the blackbox evaluations only. One that
    /// could not start, that the run ended, or that waited for another
    /// evaluation of its point (EVAL_NOT_STARTED, EVAL_WAIT) took no place,
    /// and one still under way or of no status (EVAL_IN_PROGRESS,
    /// EVAL_STATUS_UNDEFINED) has not ended: it counts nowhere and leaves
    /// nothing.
    static EvalAccount accountOf(EvalStatusType status, bool blackboxCounts);
    /// The status of an evaluation that the evaluator left with `status`,
    /// true (`evalOk`) or false: EVAL_OK or EVAL_FAILED for one it left under
    /// way (EVAL_IN_PROGRESS), EVAL_NOT_STARTED for one that waited,
    /// EVAL_FAILED for one answered false whose outputs it stored (EVAL_OK,
    /// EVAL_CONS_H_OVER: false fails an evaluation whatever it stored), the
    /// evaluator's own otherwise.
    static EvalStatusType endedWith(EvalStatusType status, bool evalOk);

    EvalCounters() = default;
    EvalCounters(const EvalCounters&) = delete;
    EvalCounters& operator=(const EvalCounters&) = delete;

    size_t getBbEval() const { return _bbEval.load(); }
    /// Hot restart.
    void setBbEval(size_t bbEval) { _bbEval.store(bbEval); }
    size_t getBbEvalNotOk() const { return _bbEvalNotOk.load(); }
    size_t getFeasBBEval() const { return _feasBBEval.load(); }
    size_t getInfBBEval() const { return _infBBEval.load(); }
    size_t getTotalSgteEval() const { return _totalSgteEval.load(); }
    size_t getBlockEval() const { return _blockEval.load(); }
    size_t getIndexSuccBlockEval() const { return _indexSuccBlockEval.load(); }
    size_t getIndexBestFeasEval() const { return _indexBestFeasEval.load(); }
    size_t getIndexBestInfeasEval() const { return _indexBestInfeasEval.load(); }
    size_t getNbRelativeSuccess() const { return _nbRelativeSuccess.load(); }
    size_t getNbPhaseOneSuccess() const { return _nbPhaseOneSuccess.load(); }
    /// Evaluations sent to the evaluators plus cache hits.
    size_t getNbEval() const;
    /// Sets the evaluations sent so that `getNbEval` gives nbEval (hot
    /// restart); a value below the cache hits is refused with a warning.
    void setNbEval(size_t nbEval);

    /// Counts one point that the evaluator had, here and in its thread's
    /// record `info`, as its status says (`accountOf`); returns that account.
    EvalAccount countEvaluation(EvalPoint& evalPoint, EvcMainThreadInfo& info, EvalType evalType,
                                bool evalOk, bool countEval);
    /// Counts one block of blackbox evaluations when one of its points counted.
    void countBlock(const std::vector<EvalAccount>& accounts);
    /// Counts the success of a point of a block that evaluated.
    void countSuccess(const EvalQueuePoint& evalQueuePoint);

    /// One statistics line per recorded blackbox point of the block, from
    /// the point `next` to the point before `end`, with the counters after
    /// the whole block; the per-thread values are those that `evc` gives.
    /// `next` follows the lines made (the statistics file has each as it is
    /// made), so that after a failure (memory that runs out) another call
    /// goes on from the point whose line was not made.
    void addStatsInfo(const std::vector<std::shared_ptr<EvalQueuePoint>>& block,
                      const EvaluatorControl& evc, size_t& next, size_t end) const;
    /// The history record of a recorded blackbox point, and the solution
    /// record of the run's new best feasible point.
    static void addDirectToFileInfo(const EvalQueuePoint& evalQueuePoint);

private:
    std::atomic<size_t> _bbEval{0};
    std::atomic<size_t> _bbEvalNotOk{0};
    std::atomic<size_t> _feasBBEval{0};
    std::atomic<size_t> _infBBEval{0};
    std::atomic<size_t> _totalSgteEval{0};
    std::atomic<size_t> _blockEval{0};
    std::atomic<size_t> _indexSuccBlockEval{0};
    std::atomic<size_t> _indexBestFeasEval{0};
    std::atomic<size_t> _indexBestInfeasEval{0};
    std::atomic<size_t> _nbEvalSentToEvaluator{0};
    std::atomic<size_t> _nbRelativeSuccess{0};
    std::atomic<size_t> _nbPhaseOneSuccess{0};
};

} // namespace QARNO_4_0_0

#endif
