#include "Algos/Algorithm.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Algos/EvcInterface.hpp"
#include "Algos/Initialization.hpp"
#include "Algos/Mads/SearchMethodBase.hpp"
#include "Algos/MegaIteration.hpp"
#include "Algos/StepException.hpp"
#include "Algos/Subproblem.hpp"
#include "Algos/SubproblemManager.hpp"
#include "Algos/Termination.hpp"
#include "Cache/CacheBase.hpp"
#include "Eval/Barrier.hpp"
#include "Eval/EvaluatorControl.hpp"
#include "Math/ArrayOfPoint.hpp"
#include "Math/RNG.hpp"
#include "Output/OutputQueue.hpp"
#include "Param/PbParameters.hpp"
#include "Param/RunParameters.hpp"
#include "Util/AllStopReasons.hpp"
#include "Util/Exception.hpp"
#include "Util/FileUtils.hpp"
#include "Util/RunFile.hpp"
#include "Util/StandardOutput.hpp"
#include "Util/StreamUtils.hpp"
#include "Util/Utils.hpp"

namespace QARNO_4_0_0
{

namespace
{

/// Headings, their suffixes and the continuation lines of the solution
/// reports share this width, so that every point starts in the same column.
const size_t SOLUTION_COLUMN = 28;
/// At most this many points of a list are shown.
const size_t MAX_SOLUTIONS_SHOWN = 8;

/// Refuses the hot-restart text for the line that `is` is reading.
[[noreturn]] void refuseLine(const std::istream& is, const std::string& reason)
{
    QARNO_THROW(Exception, BoundedLineBuffer::atLine(is, reason));
}

std::string padded(std::string text, size_t width)
{
    if (text.size() < width)
    {
        text.append(width - text.size(), ' ');
    }
    return text;
}

/// The coordinates only, as a plain point: `display` is virtual, and an
/// evaluation point would show its tag and evaluation too.
Point coordinatesOf(const EvalPoint& point)
{
    return Point(point);
}

/// One report block of the solutions of one kind (`heading` is "Best
/// feasible solution" or "Best infeasible solution"; `kind` names them in
/// the total line).
OutputInfo solutionBlock(const std::string& originator, OutputLevel level,
                         const std::string& heading, const std::string& kind,
                         const std::vector<EvalPoint>& points)
{
    OutputInfo info(originator, "", level);
    const size_t n = points.size();
    if (0 == n)
    {
        info.addMsg(padded(heading + ":", SOLUTION_COLUMN) + "Undefined.");
        return info;
    }
    if (1 == n)
    {
        info.addMsgAndSol(padded(heading + ":", SOLUTION_COLUMN), coordinatesOf(points[0]));
        return info;
    }
    info.addMsgAndSol(padded(heading + "s:", SOLUTION_COLUMN), coordinatesOf(points[0]));
    const std::string continuation(SOLUTION_COLUMN, ' ');
    for (size_t i = 1; i < n && i < MAX_SOLUTIONS_SHOWN; ++i)
    {
        info.addMsgAndSol(continuation, coordinatesOf(points[i]));
    }
    if (n >= MAX_SOLUTIONS_SHOWN)
    {
        info.addMsg("... A total of " + itos(n) + " " + kind + " solutions were found.");
    }
    return info;
}

/// The reported point of the cache (`CacheBase::findReportedPoint`) at the
/// head of `points`, which it leaves in their order otherwise.
void putReportedPointFirst(std::vector<EvalPoint>& points, const CacheBase& cache, bool feasible,
                           const Double& hMax, const Point& fixedVariable)
{
    EvalPoint reported;
    if (!cache.findReportedPoint(reported, feasible, hMax, fixedVariable))
    {
        return;
    }
    const auto same = [&reported](const EvalPoint& p)
    { return static_cast<const Point&>(p) == static_cast<const Point&>(reported); };
    points.erase(std::remove_if(points.begin(), points.end(), same), points.end());
    points.insert(points.begin(), std::move(reported));
}

/// The process-wide evaluation queue, which the counters of a run live in.
const std::shared_ptr<EvaluatorControl>& requireEvaluatorControl(const Step* step)
{
    const auto& evc = EvcInterface::getEvaluatorControl();
    if (nullptr == evc)
    {
        QARNO_THROW(StepException,
                    "An EvaluatorControl must exist to run the algorithm " + step->getName(), step);
    }
    return evc;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

Algorithm::Algorithm(const Step* parentStep, std::shared_ptr<AllStopReasons> stopReasons,
                     const std::shared_ptr<RunParameters>& runParams,
                     const std::shared_ptr<PbParameters>& pbParams)
    : Step(parentStep, std::move(stopReasons), runParams, pbParams), _initialization(),
      _termination(), _megaIteration(), _algoComment(), _prevAlgoComment(),
      _forceAlgoComment(false), _endDisplay(true), _algoBestSuccess(SuccessType::NOT_EVALUATED),
      _algoSuccessful(false), _countersTakenAtStart(false), _rngReadFromFile(false)
{
    init();
}

Algorithm::~Algorithm()
{
    // A registry emptied in the meantime (a new run's start, a reset of the
    // process state) no longer holds the entry: nothing to undo then, and a
    // destructor must not throw anyway.
    try
    {
        SubproblemManager::removeSubproblem(this);
    }
    catch (...)
    {
    }
}

void Algorithm::init()
{
    setName("AGenericAlgorithmHasNoName");
    verifyParentNotNull();
    if (nullptr == _runParams)
    {
        QARNO_THROW(StepException,
                    "A valid RunParameters must be provided to an Algorithm constructor.", this);
    }
    if (nullptr == _pbParams)
    {
        QARNO_THROW(StepException,
                    "A valid PbParameters must be provided to the Algorithm constructor.", this);
    }
    _pbParams->checkAndComply();

    _termination = std::make_unique<Termination>(this);

    // A sub-algorithm works inside the sub-space of the algorithm that runs
    // it: its fixed variables add to those already fixed there.
    const Point fixedVariable = isSubAlgo() ? SubproblemManager::getSubFixedVariable(_parentStep)
                                            : _pbParams->getAttributeValue<Point>("FIXED_VARIABLE");
    const Subproblem subproblem(_pbParams, fixedVariable);
    SubproblemManager::addSubproblem(this, subproblem);
    try
    {
        _pbParams = subproblem.getPbParams();
        _pbParams->checkAndComply();
    }
    catch (...)
    {
        // The destructor of a half-built object does not run.
        SubproblemManager::removeSubproblem(this);
        throw;
    }

    // The signal handlers are not installed here: the main step holds a
    // SignalHandlerGuard for the length of the run.
}

// ---------------------------------------------------------------------------
// Tree and termination
// ---------------------------------------------------------------------------

bool Algorithm::isSubAlgo() const
{
    for (const Step* s = _parentStep; nullptr != s; s = s->getParentStep())
    {
        if (s->isAnAlgorithm())
        {
            return true;
        }
    }
    return false;
}

bool Algorithm::terminate(size_t k)
{
    return _termination->terminate(k);
}

// ---------------------------------------------------------------------------
// Run loop
// ---------------------------------------------------------------------------

Algorithm::MegaIterationsOutcome
Algorithm::runMegaIterations(MegaIterationState& state, KAdvance kAdvance,
                             const MegaIterationFactory& makeMegaIteration,
                             const MegaIterationFollowUp& followUp, size_t maxMegaIterations)
{
    MegaIterationsOutcome outcome;
    while (outcome.nbMegaIterations < maxMegaIterations &&
           !(outcome.terminated = terminate(state.k)))
    {
        const std::unique_ptr<MegaIteration> megaIteration = makeMegaIteration(state);
        megaIteration->start();
        const bool runSuccess = megaIteration->run();
        megaIteration->end();
        ++outcome.nbMegaIterations;

        state.k =
            (KAdvance::NEXT_K == kAdvance) ? megaIteration->getNextK() : megaIteration->getK();
        state.barrier = megaIteration->getBarrier();
        state.success = megaIteration->getSuccessType();
        outcome.anyRunSuccess = outcome.anyRunSuccess || runSuccess;
        outcome.anyFullSuccess =
            outcome.anyFullSuccess || SuccessType::FULL_SUCCESS == state.success;
        outcome.bestSuccess = std::max(outcome.bestSuccess, state.success);
        if (followUp)
        {
            followUp(*megaIteration);
        }

        Step::handlePendingInterrupts();
        if (Step::_userInterrupt)
        {
            hotRestartOnUserInterrupt();
        }
    }
    return outcome;
}

std::shared_ptr<Barrier> Algorithm::startingBarrier() const
{
    std::shared_ptr<Barrier> barrier =
        (nullptr == _initialization) ? nullptr : _initialization->getBarrier();
    if (nullptr == barrier)
    {
        const Double hMax0 = _runParams->getAttributeValue<Double>("H_MAX_0");
        barrier = std::make_shared<Barrier>(hMax0, SubproblemManager::getSubFixedVariable(this),
                                            EvalType::BB, std::vector<EvalPoint>());
    }
    return barrier;
}

void Algorithm::runTermination()
{
    _termination->start();
    _termination->run();
    _termination->end();
}

std::shared_ptr<Barrier> Algorithm::ownMegaIterationBarrier() const
{
    if (nullptr != _megaIteration)
    {
        return _megaIteration->getBarrier();
    }
    // Before its first mega-iteration (or without one: a run that stops on
    // STOP_IF_FEASIBLE after phase one, or on a budget spent by its starting
    // points) the algorithm's incumbents are those of its initialization.
    return (nullptr == _initialization) ? nullptr : _initialization->getBarrier();
}

// ---------------------------------------------------------------------------
// Comment stack
// ---------------------------------------------------------------------------

std::string Algorithm::getAlgoComment() const
{
    const Algorithm* root = getRootAlgorithm();
    if (nullptr != root && root != this)
    {
        return root->getAlgoComment();
    }
    return _algoComment;
}

void Algorithm::setAlgoComment(const std::string& comment, bool force) const
{
    const Algorithm* root = getRootAlgorithm();
    if (nullptr != root && root != this)
    {
        root->setAlgoComment(comment, force);
        return;
    }
    if (!_forceAlgoComment)
    {
        // The empty comment of a fresh stack is not worth remembering.
        if (!_prevAlgoComment.empty() || !_algoComment.empty())
        {
            _prevAlgoComment.push_back(_algoComment);
        }
        _algoComment = comment;
    }
    if (force)
    {
        _forceAlgoComment = true;
    }
}

void Algorithm::resetPreviousAlgoComment(bool force) const
{
    const Algorithm* root = getRootAlgorithm();
    if (nullptr != root && root != this)
    {
        root->resetPreviousAlgoComment(force);
        return;
    }
    if (_forceAlgoComment && !force)
    {
        return;
    }
    if (_prevAlgoComment.empty())
    {
        _algoComment.clear();
    }
    else
    {
        _algoComment = _prevAlgoComment.back();
        _prevAlgoComment.pop_back();
    }
    _forceAlgoComment = false;
}

void Algorithm::hotRestartOnUserInterrupt()
{
    hotRestartBeginHelper();
    hotRestartEndHelper();
}

// ---------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------

void Algorithm::startImp()
{
    // Through the virtual slot: a sub-algorithm pushes onto the root's stack.
    setAlgoComment("", false);
    _stopReasons->setStarted();
    _algoBestSuccess = SuccessType::NOT_EVALUATED;
    _algoSuccessful = false;

    const bool topAlgo = !isSubAlgo();
    if (topAlgo)
    {
        readInformationForHotRestart();
        // Throws when no cache was made.
        CacheBase::getInstance();
    }

    const auto& evc = requireEvaluatorControl(this);
    evc->resetLapBbEval();
    evc->setLapMaxBbEval(std::numeric_limits<size_t>::max());
    evc->resetSgteEval(-1);

    if (nullptr != _megaIteration)
    {
        // Continue from the points read back: they replace the starting
        // points, which are not evaluated again.
        const auto& barrier = _megaIteration->getBarrier();
        ArrayOfPoint x0s;
        if (nullptr != barrier)
        {
            for (const EvalPoint& evalPoint : barrier->getAllPoints())
            {
                x0s.push_back(Point(evalPoint));
            }
        }
        _pbParams->setAttributeValue("X0", std::move(x0s));
        _pbParams->checkAndComply();
        return;
    }

    if (nullptr != _initialization)
    {
        _initialization->start();
        _initialization->run();
        _initialization->end();
    }
}

void Algorithm::endImp()
{
    if (_endDisplay)
    {
        displayBestSolutions();
        displayEvalCounts();
    }

    if (_algoSuccessful)
    {
        // An algorithm run as a search method reports its success to MADS
        // through the search method.
        const auto* search = dynamic_cast<const SearchMethodBase*>(_parentStep);
        if (nullptr != search)
        {
            const_cast<SearchMethodBase*>(search)->setSuccessType(_algoBestSuccess);
        }
    }

    const auto& evc = requireEvaluatorControl(this);
    evc->resetLapBbEval();
    evc->setLapMaxBbEval(std::numeric_limits<size_t>::max());

    if (!isSubAlgo())
    {
        saveInformationForHotRestart();
    }

    resetPreviousAlgoComment(false);
}

// ---------------------------------------------------------------------------
// Hot restart
// ---------------------------------------------------------------------------

void Algorithm::saveInformationForHotRestart() const
{
    // A process forked during the run writes none of the run's files, and
    // says nothing of them.
    if (!RunFile::mayWrite())
    {
        return;
    }
    const bool hotRestart = _runParams->getAttributeValue<bool>("HOT_RESTART_WRITE_FILES");
    const auto& cache = CacheBase::getInstance();
    if (!cache->getFileName().empty())
    {
        // The next run goes on from the points of the barrier, which must be
        // evaluated points of the cache file, with the cache or without it.
        std::vector<EvalPoint> goneOnFrom;
        const auto barrier =
            (hotRestart && nullptr != _megaIteration) ? _megaIteration->getBarrier() : nullptr;
        if (nullptr != barrier)
        {
            goneOnFrom = barrier->getAllPoints();
            convertPointListToFull(goneOnFrom, SubproblemManager::getSubFixedVariable(this));
        }
        cache->write(goneOnFrom);
    }

    if (hotRestart)
    {
        // Also as a stop writes it: an output that takes nothing does not
        // hold the file.
        if (const StandardOutput::Turn turn{})
        {
            turn.out() << "Save information for hot restart." << std::endl;
            turn.out() << "Write hot restart file." << std::endl;
        }
        write<Algorithm>(*this, _runParams->getAttributeValue<std::string>("HOT_RESTART_FILE"));
    }
}

void Algorithm::read(std::istream& is)
{
    // Every line of the file is checked before anything of it is used: a
    // count taken as 0, a state of the generator left as it was, or a line
    // passed over would make the run that goes on from the file another
    // run than the one it continues, and break the budgets of both.
    const auto refuse = [&is](const std::string& reason) { refuseLine(is, reason); };
    const auto readCount = [&](const std::string& keyword)
    {
        const auto value = readWholeNumbersOfLine(is, 1, MAX_HOT_RESTART_COUNT);
        if (!value)
        {
            refuse(keyword + " must be followed by one whole number from 0 to " +
                   itos(static_cast<size_t>(MAX_HOT_RESTART_COUNT)));
        }
        return value->front();
    };

    bool megaIterationRead = false;
    std::optional<std::uint64_t> nbEval;
    std::optional<std::uint64_t> nbBbEval;
    std::optional<std::array<uint32_t, 3>> rng;
    std::string token;
    while (readWord(is, token))
    {
        const bool known = ("MEGA_ITERATION" == token && !megaIterationRead) ||
                           ("NB_EVAL" == token && !nbEval) ||
                           ("NB_BB_EVAL" == token && !nbBbEval) || ("RNG" == token && !rng);
        if (!known)
        {
            const bool repeated = ("MEGA_ITERATION" == token || "NB_EVAL" == token ||
                                   "NB_BB_EVAL" == token || "RNG" == token);
            refuse(repeated ? "a second " + token + " line"
                            : "\"" + escapeControlChars(token.substr(0, 40)) +
                                  "\" is no keyword of a hot restart file");
        }
        // Each is a line of its own, as written: not the words that another
        // line left over.
        const BoundedLineBuffer* const lines = BoundedLineBuffer::of(is);
        if (nullptr != lines)
        {
            const std::string_view line = lines->line();
            const size_t first = line.find_first_not_of(" \t\r\v\f");
            if (std::string_view::npos == first || 0 != line.compare(first, token.size(), token))
            {
                refuse(token + " must begin its line");
            }
        }
        if ("MEGA_ITERATION" == token)
        {
            megaIterationRead = true;
            const std::string blockLine =
                (nullptr != lines) ? " of line " + itos(lines->lineNumber()) : std::string();
            if (nullptr == _megaIteration)
            {
                StandardError() << "Error: Reading a MegaIteration onto a NULL pointer"
                                << std::endl;
                continue;
            }
            try
            {
                is >> *_megaIteration;
            }
            catch (const Exception& e)
            {
                refuse(e.getMessage());
            }
            if (is.fail() && !is.eof())
            {
                refuse("a value of the MEGA_ITERATION block cannot be read");
            }
            if (!_megaIteration->iterationCountRead())
            {
                // The block ends at a word it does not take where it is: one
                // of its own keywords there is a line repeated or moved, of
                // which the message speaks rather than of the count after
                // it.
                std::string next;
                if (readWord(is, next) && MegaIteration::isBlockKeyword(next))
                {
                    refuse("a second " + next + " line, or one out of its place");
                }
                QARNO_THROW(Exception, "the MEGA_ITERATION block" + blockLine +
                                           " has no ITERATION_COUNT line");
            }
        }
        else if ("NB_EVAL" == token)
        {
            nbEval = readCount(token);
            // The evaluations counted include the cache hits of the cache
            // file written with the same run: fewer means a file of another
            // run.
            const size_t cacheHits =
                CacheBase::hasInstance() ? CacheBase::getInstance()->getHitsOfFile() : 0;
            if (*nbEval < cacheHits)
            {
                refuse("NB_EVAL " + itos(static_cast<size_t>(*nbEval)) + " is smaller than the " +
                       itos(cacheHits) + " cache hits of the cache file");
            }
        }
        else if ("NB_BB_EVAL" == token)
        {
            nbBbEval = readCount(token);
        }
        else
        {
            const auto words = readWholeNumbersOfLine(is, 3, std::numeric_limits<uint32_t>::max());
            if (!words)
            {
                refuse("RNG must be followed by three whole numbers from 0 to " +
                       itos(static_cast<size_t>(std::numeric_limits<uint32_t>::max())));
            }
            rng = {static_cast<uint32_t>((*words)[0]), static_cast<uint32_t>((*words)[1]),
                   static_cast<uint32_t>((*words)[2])};
            // The all-zero state would draw 0 for ever (and hang every draw
            // that waits for another number).
            if (!RNG::canLeave((*rng)[0], (*rng)[1], (*rng)[2]))
            {
                refuse("RNG 0 0 0 is a state the random generator cannot leave");
            }
        }
    }

    // A file without one of them holds no state of a run to go on from (an
    // empty one, a file cut short): the run would count from 0 again.
    std::vector<std::string> absent;
    for (const auto& [keyword, found] :
         {std::pair<const char*, bool>{"NB_EVAL", nbEval.has_value()},
          {"NB_BB_EVAL", nbBbEval.has_value()},
          {"RNG", rng.has_value()}})
    {
        if (!found)
        {
            absent.emplace_back(keyword);
        }
    }
    if (!absent.empty())
    {
        std::string missing = absent.front();
        for (size_t i = 1; i < absent.size(); ++i)
        {
            missing += (i + 1 == absent.size() ? " and " : ", ") + absent[i];
        }
        const BoundedLineBuffer* const lines = BoundedLineBuffer::of(is);
        const size_t lastLine = (nullptr != lines) ? lines->lineNumber() : 0;
        if (!megaIterationRead && !nbEval && !nbBbEval && !rng)
        {
            QARNO_THROW(Exception, "it holds no state of a run: it is empty");
        }
        const std::string lineWord = (absent.size() > 1) ? " lines" : " line";
        if (0 == lastLine)
        {
            QARNO_THROW(Exception, "it has no " + missing + lineWord);
        }
        QARNO_THROW(Exception,
                    "it ends at line " + itos(lastLine) + " without its " + missing + lineWord);
    }

    if (!_countersTakenAtStart)
    {
        applyHotRestartCounters(*nbEval, *nbBbEval);
    }
    RNG::setState((*rng)[0], (*rng)[1], (*rng)[2]);
    _rngReadFromFile = true;
}

void Algorithm::applyHotRestartCounters(std::uint64_t nbEval, std::uint64_t nbBbEval) const
{
    // The run goes on with the counts of the run that wrote the files.
    requireEvaluatorControl(this);
    const size_t cacheHits =
        CacheBase::hasInstance() ? CacheBase::getInstance()->getHitsOfFile() : 0;
    setHotRestartCounters({cacheHits, static_cast<size_t>(nbEval), static_cast<size_t>(nbBbEval)});
}

Algorithm::HotRestartCounters Algorithm::currentHotRestartCounters()
{
    const auto& evc = EvcInterface::getEvaluatorControl();
    return {CacheBase::_nbCacheHits.load(), (nullptr != evc) ? evc->getNbEval() : 0,
            (nullptr != evc) ? evc->getBbEval() : 0};
}

void Algorithm::setHotRestartCounters(const HotRestartCounters& counters)
{
    CacheBase::_nbCacheHits.store(counters.cacheHits);
    const auto& evc = EvcInterface::getEvaluatorControl();
    if (nullptr != evc)
    {
        evc->setBbEval(counters.bbEval);
        evc->setNbEval(counters.nbEval);
    }
}

void Algorithm::display(std::ostream& os) const
{
    const auto& evc = requireEvaluatorControl(this);
    // A run that ended before its first mega-iteration has none to save.
    if (nullptr != _megaIteration)
    {
        os << "MEGA_ITERATION " << std::endl;
        os << *_megaIteration;
        os << std::endl;
    }
    os << "NB_EVAL " << itos(evc->getNbEval()) << std::endl;
    os << "NB_BB_EVAL " << itos(evc->getBbEval()) << std::endl;
    os << "RNG " << itos(static_cast<size_t>(RNG::_x)) << " " << itos(static_cast<size_t>(RNG::_y))
       << " " << itos(static_cast<size_t>(RNG::_z)) << std::endl;
}

std::ostream& operator<<(std::ostream& os, const Algorithm& algo)
{
    algo.display(os);
    return os;
}

std::istream& operator>>(std::istream& is, Algorithm& algo)
{
    algo.read(is);
    return is;
}

// ---------------------------------------------------------------------------
// Reports
// ---------------------------------------------------------------------------

void Algorithm::displayBestSolutions() const
{
    const OutputLevel level = isSubAlgo() ? OutputLevel::LEVEL_INFO : OutputLevel::LEVEL_VERY_HIGH;
    if (!OutputQueue::getInstance()->goodLevel(level))
    {
        return;
    }
    const Point& fixedVariable = SubproblemManager::getSubFixedVariable(this);
    std::vector<EvalPoint> feasible;
    std::vector<EvalPoint> infeasible;
    const auto barrier = getMegaIterationBarrier();
    if (nullptr != barrier)
    {
        feasible = barrier->getAllXFeas();
        infeasible = barrier->getAllXInf();
    }
    convertPointListToFull(feasible, fixedVariable);
    convertPointListToFull(infeasible, fixedVariable);
    if (!isSubAlgo())
    {
        // The run's result comes first: the point `minimize` returns and the
        // solution file holds, which the barrier may not hold.
        const auto& cache = CacheBase::getInstance();
        const Double hMax = (nullptr != barrier) ? barrier->getHMax() : Double(INF);
        putReportedPointFirst(feasible, *cache, true, hMax, fixedVariable);
        if (!infeasible.empty())
        {
            putReportedPointFirst(infeasible, *cache, false, hMax, fixedVariable);
        }
    }

    AddOutputInfo(solutionBlock(getName(), level, "Best feasible solution", "feasible", feasible));
    AddOutputInfo(
        solutionBlock(getName(), level, "Best infeasible solution", "infeasible", infeasible));
}

void Algorithm::displayEvalCounts() const
{
    const bool subAlgo = isSubAlgo();
    const OutputLevel levelA = subAlgo ? OutputLevel::LEVEL_INFO : OutputLevel::LEVEL_HIGH;
    const OutputLevel levelB = subAlgo ? OutputLevel::LEVEL_INFO : OutputLevel::LEVEL_NORMAL;
    const auto& queue = OutputQueue::getInstance();
    if (!queue->goodLevel(levelA) && !queue->goodLevel(levelB))
    {
        return;
    }

    const auto& evc = requireEvaluatorControl(this);
    const size_t bb = evc->getBbEval();
    const size_t lap = evc->getLapBbEval(-1);
    const size_t nb = evc->getNbEval();
    const size_t sg = evc->getSgteEval(-1);
    const size_t tsg = evc->getTotalSgteEval();
    const size_t hits = CacheBase::_nbCacheHits.load();
    // Signed, and wide enough for any count: more blackbox evaluations and
    // cache hits than evaluations means nothing is left uncounted.
    const long long notCounting =
        static_cast<long long>(nb) - static_cast<long long>(bb) - static_cast<long long>(hits);

    const bool showLap = subAlgo && 0 != lap && lap < bb;
    size_t width = 0;
    if (showLap)
    {
        width = 39;
    }
    else if (notCounting > 0)
    {
        width = 36;
    }
    else if (nb > bb)
    {
        width = 29;
    }

    auto line = [&](OutputLevel level, const std::string& label, const std::string& value)
    {
        if (queue->goodLevel(level))
        {
            AddOutputInfo(padded(label, width) + value, level);
        }
    };

    if (queue->goodLevel(levelA))
    {
        AddOutputInfo("", levelA);
    }
    line(levelA, "Blackbox evaluations: ", itos(bb));
    if (showLap)
    {
        line(levelB, "Sub-optimization blackbox evaluations: ", itos(lap));
    }
    if (notCounting > 0)
    {
        line(levelB,
             "Blackbox evaluation (not counting): ", itos(static_cast<size_t>(notCounting)));
    }
    if (subAlgo && 0 != sg)
    {
        line(levelB, "Sgte evaluations: ", itos(sg));
    }
    if (0 != tsg)
    {
        line(levelB, "Total sgte evaluations: ", itos(tsg));
    }
    if (0 != hits)
    {
        line(levelB, "Cache hits: ", itos(hits));
    }
    if (nb > bb)
    {
        line(levelB, "Total number of evaluations: ", itos(nb));
    }
}

} // namespace QARNO_4_0_0
