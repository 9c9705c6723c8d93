#ifndef QARNO_EVAL_EVALCOUNTERS_HPP
#define QARNO_EVAL_EVALCOUNTERS_HPP

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "Type/EvalType.hpp"

namespace QARNO_4_0_0
{

class EvalPoint;
class EvalQueuePoint;
class EvaluatorControl;
class EvcMainThreadInfo;

/// The global counts of what the evaluation queue evaluated, and the records
/// that an evaluated point leaves: its line of statistics, and its record in
/// the history and solution files. The per-thread counts are kept in each
/// thread's `EvcMainThreadInfo`; `countEvaluation` counts there too.
class EvalCounters
{
public:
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
    /// record `info`.
    void countEvaluation(EvalPoint& evalPoint, EvcMainThreadInfo& info, EvalType evalType,
                         bool evalOk, bool countEval);
    /// Counts one block of blackbox evaluations.
    void countBlock() { _blockEval.fetch_add(1); }
    /// Counts the success of a point of a block that evaluated.
    void countSuccess(const EvalQueuePoint& evalQueuePoint);

    /// One statistics line per blackbox point of the block, with the
    /// counters after the whole block; the per-thread values are those that
    /// `evc` gives.
    void addStatsInfo(const std::vector<std::shared_ptr<EvalQueuePoint>>& block,
                      const EvaluatorControl& evc) const;
    /// The history record of a blackbox point, and the solution record of a
    /// feasible full success.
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
