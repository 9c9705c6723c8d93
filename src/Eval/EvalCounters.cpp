/*
 * Decides how each finished evaluation is counted and records it in the shared atomic counters,
 * the statistics output and the direct-to-file output. endedWith maps the status a point holds
 * when its evaluation returns to its final status, and accountOf maps that status to an
 * EvalAccount whose flags drive countEvaluation, countBlock, addStatsInfo, addDirectToFileInfo and
 * Eval::goodForCacheFile. Each counter changes by its own atomic operation, so no two counters
 * change together.
 */
#include "Eval/EvalCounters.hpp"

#include <algorithm>
#include <iostream>
#include <utility>

#include "Cache/CacheBase.hpp"
#include "Eval/EvalQueuePoint.hpp"
#include "Eval/EvaluatorControl.hpp"
#include "Eval/EvcMainThreadInfo.hpp"
#include "Output/OutputDirectToFile.hpp"
#include "Output/OutputInfo.hpp"
#include "Output/OutputQueue.hpp"
#include "Output/StatsInfo.hpp"
#include "Util/Clock.hpp"
#include "Util/StandardOutput.hpp"
#include "Util/Utils.hpp"

namespace QARNO_4_0_0
{

// Failed and erroneous evaluations are counted and recorded but carry no result, so statistics for
// them omit f, h and the output; the other three ended statuses also have a result. Any other
// status, such as one still waiting, counts for nothing, and countsAsBbEval only mirrors
// blackboxCounts.
EvalAccount EvalCounters::accountOf(EvalStatusType status, bool blackboxCounts)
{
    EvalAccount account;
    switch (status)
    {
    case EvalStatusType::EVAL_FAILED:
    case EvalStatusType::EVAL_ERROR:
        account.counted = true;
        account.countsAsBbEval = blackboxCounts;
        account.recorded = true;
        return account;
    case EvalStatusType::EVAL_USER_REJECTED:
    case EvalStatusType::EVAL_CONS_H_OVER:
    case EvalStatusType::EVAL_OK:
        account.counted = true;
        account.countsAsBbEval = blackboxCounts;
        account.recorded = true;
        account.hasResult = true;
        return account;
    default:
        return account;
    }
}

// A wait that ends turns into EVAL_NOT_STARTED, which accountOf does not count; an evaluation in
// progress ends as EVAL_OK or EVAL_FAILED by evalOk.
EvalStatusType EvalCounters::endedWith(EvalStatusType status, bool evalOk)
{
    switch (status)
    {
    case EvalStatusType::EVAL_IN_PROGRESS:
        return evalOk ? EvalStatusType::EVAL_OK : EvalStatusType::EVAL_FAILED;
    case EvalStatusType::EVAL_WAIT:
        return EvalStatusType::EVAL_NOT_STARTED;
    case EvalStatusType::EVAL_OK:
    case EvalStatusType::EVAL_CONS_H_OVER:
        // Storing outputs reads them (an objective gives EVAL_OK); the
        // answer is the evaluator's word on the evaluation.
        return evalOk ? status : EvalStatusType::EVAL_FAILED;
    default:
        return status;
    }
}

EvalAccount EvalCounters::countEvaluation(EvalPoint& evalPoint, EvcMainThreadInfo& info,
                                          EvalType evalType, bool evalOk, bool countEval)
{
    // The account comes from the status the evaluation ends with, not the one stored in the point.
    const EvalAccount account =
        accountOf(endedWith(evalPoint.getEvalStatus(evalType), evalOk), countEval);
    if (!account.counted)
    {
        return account;
    }
    // Surrogate evaluations update only the surrogate counters; the blackbox counters and the
    // point's evaluation number are left alone.
    if (evalType == EvalType::SGTE)
    {
        info.incSgteEval();
        _totalSgteEval.fetch_add(1);
        return account;
    }
    info.incBbEvalInSubproblem();
    info.incLapBbEval();
    // With countEval false the evaluation still counts for the subproblem, the lap, feasibility
    // and the evaluations sent, but not in _bbEval.
    if (account.countsAsBbEval)
    {
        _bbEval.fetch_add(1);
    }
    if (!evalOk)
    {
        _bbEvalNotOk.fetch_add(1);
    }
    // A failed evaluation reads h = 0 from its output, which is no
    // feasibility: it counts with the infeasible ones.
    if (evalOk && evalPoint.isFeasible(evalType))
    {
        _feasBBEval.fetch_add(1);
    }
    else
    {
        _infBBEval.fetch_add(1);
    }
    _nbEvalSentToEvaluator.fetch_add(1);
    evalPoint.incNumberEval();
    return account;
}

void EvalCounters::countBlock(const std::vector<EvalAccount>& accounts)
{
    // A block counts once as soon as one of its evaluations is counted; an empty block or one with
    // nothing counted adds nothing.
    if (std::any_of(accounts.begin(), accounts.end(),
                    [](const EvalAccount& account) { return account.counted; }))
    {
        _blockEval.fetch_add(1);
    }
}

void EvalCounters::countSuccess(const EvalQueuePoint& evalQueuePoint)
{
    const bool relativeSuccess = evalQueuePoint.getRelativeSuccess();
    if (evalQueuePoint.getSuccess() == SuccessType::FULL_SUCCESS &&
        evalQueuePoint.getEvalType() == EvalType::BB)
    {
        if (evalQueuePoint.getInPhaseOne())
        {
            _nbPhaseOneSuccess.fetch_add(1);
        }
        // A full blackbox success that is not relative records the current blackbox count in
        // _indexBestInfeasEval; a relative success records it in _indexBestFeasEval along with the
        // block count.
        if (!relativeSuccess)
        {
            _indexBestInfeasEval.store(_bbEval.load());
        }
    }
    if (relativeSuccess)
    {
        _nbRelativeSuccess.fetch_add(1);
        _indexSuccBlockEval.store(_blockEval.load());
        _indexBestFeasEval.store(_bbEval.load());
    }
}

// The evaluations sent plus the cache hits, which CacheBase holds for the whole process.
size_t EvalCounters::getNbEval() const
{
    return _nbEvalSentToEvaluator.load() + CacheBase::_nbCacheHits.load();
}

void EvalCounters::setNbEval(size_t nbEval)
{
    const size_t cacheHits = CacheBase::_nbCacheHits.load();
    // The inverse of getNbEval: nbEval = 10 with 3 cache hits stores 7. A value below the hit
    // count would wrap the unsigned subtraction, so it is refused with a warning and the counter
    // is left unchanged.
    if (nbEval >= cacheHits)
    {
        _nbEvalSentToEvaluator.store(nbEval - cacheHits);
    }
    else
    {
        StandardError() << "Warning: trying to set EvaluatorControl NbEval to negative value: "
                        << itos(nbEval) << " - " << itos(cacheHits) << std::endl;
    }
}

void EvalCounters::addStatsInfo(const std::vector<std::shared_ptr<EvalQueuePoint>>& block,
                                const EvaluatorControl& evc, size_t& next, size_t end) const
{
    // next is a cursor the caller keeps between calls, so each point is reported once; when
    // statistics are not displayed it jumps to end, so the skipped points are not revisited later.
    end = std::min(end, block.size());
    if (!OutputQueue::getInstance()->goodLevel(OutputLevel::LEVEL_STATS))
    {
        next = std::max(next, end);
        return;
    }
    for (; next < end; ++next)
    {
        const auto& point = block[next];
        if (point->getEvalType() != EvalType::BB)
        {
            // The first non-blackbox point ends the walk and moves the cursor to end, so the later
            // points of this range are not reported.
            next = end;
            break;
        }
        const EvalAccount account = accountOf(point->getEvalStatus(EvalType::BB), true);
        // A point that is not recorded is passed over, but the cursor still moves past it.
        if (!account.recorded)
        {
            continue;
        }
        const int threadNum = point->getThreadAlgo();
        auto stats = std::make_unique<StatsInfo>();
        if (account.hasResult)
        {
            stats->setObj(point->getF(EvalType::BB));
            stats->setConsH(point->getH(EvalType::BB));
            stats->setBBO(point->getBBO(EvalType::BB));
        }
        // The counters are read when the record is made, not when this point was evaluated.
        stats->setHMax(evc.getHMax(threadNum));
        stats->setBBE(_bbEval.load());
        stats->setFeasBBE(_feasBBEval.load());
        stats->setInfBBE(_infBBEval.load());
        stats->setRelSucc(_nbRelativeSuccess.load());
        stats->setPhaseOneSucc(_nbPhaseOneSuccess.load());
        stats->setBlkEva(_blockEval.load());
        stats->setBlkSize(block.size());
        stats->setEval(_nbEvalSentToEvaluator.load());
        stats->setCacheHits(CacheBase::_nbCacheHits.load());
        stats->setCacheSize(CacheBase::hasInstance() ? CacheBase::getInstance()->size() : 0);
        stats->setIterNum(point->getK());
        stats->setTime(Clock::getRealTime());
        stats->setMeshIndex(ArrayOfDouble(point->size()));
        stats->setMeshSize(point->getMeshSize());
        stats->setFrameSize(point->getFrameSize());
        stats->setLap(evc.getLapBbEval(threadNum));
        stats->setSgte(evc.getSgteEval(threadNum));
        stats->setTotalSgte(_totalSgteEval.load());
        stats->setSol(*point);
        stats->setThreadAlgo(threadNum);
        stats->setThreadNum(getThreadNum());
        stats->setSuccess(point->getRelativeSuccess());
        stats->setComment(point->getComment());
        stats->setGenStep(point->getGenStep());
        stats->setSuccessType(point->getSuccess());

        // The queue shows a statistics record by its line only: its message
        // is never shown, and is not made of the point.
        OutputInfo info("EvaluatorControl", "Evaluated point", OutputLevel::LEVEL_STATS);
        info.setStatsInfo(std::move(stats));
        OutputQueue::Add(std::move(info));
    }
}

void EvalCounters::addDirectToFileInfo(const EvalQueuePoint& evalQueuePoint)
{
    const auto& writer = OutputDirectToFile::getInstance();
    if (!writer->goodToWrite() || evalQueuePoint.getEvalType() != EvalType::BB ||
        !accountOf(evalQueuePoint.getEvalStatus(EvalType::BB), true).recorded)
    {
        return;
    }
    StatsInfo stats;
    stats.setBBO(evalQueuePoint.getBBO(EvalType::BB));
    stats.setSol(evalQueuePoint);
    // A success against the iteration's references may be worse than a point
    // evaluated since: the file follows the best feasible point of the run.
    const bool writeInSolutionFile =
        evalQueuePoint.getRelativeSuccess() && evalQueuePoint.isFeasible(EvalType::BB);
    writer->write(stats, writeInSolutionFile, true);
}

} // namespace QARNO_4_0_0
