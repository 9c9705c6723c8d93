#include "Algos/MainStep.hpp"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "Algos/AlgoStopReasons.hpp"
#include "Algos/Algorithm.hpp"
#include "Algos/EvcInterface.hpp"
#include "Algos/LatinHypercube/LH.hpp"
#include "Algos/Mads/Mads.hpp"
#include "Algos/Mads/Poll.hpp"
#include "Algos/Mads/Search.hpp"
#include "Algos/NelderMead/NM.hpp"
#include "Algos/PhaseOne/PhaseOne.hpp"
#include "Algos/ProcessEnding.hpp"
#include "Algos/ProcessState.hpp"
#include "Algos/SSDMads/SSDMads.hpp"
#include "Algos/SSDMads/SSDMadsMegaIteration.hpp"
#include "Algos/UserTerminateException.hpp"
#include "Cache/CacheBase.hpp"
#include "Cache/CacheSet.hpp"
#include "Eval/BlackboxProcess.hpp"
#include "Eval/ComputeSuccessType.hpp"
#include "Eval/Eval.hpp"
#include "Eval/EvalPoint.hpp"
#include "Eval/Evaluator.hpp"
#include "Eval/EvaluatorControl.hpp"
#include "Eval/FirstEvalFailure.hpp"
#include "Math/ArrayOfPoint.hpp"
#include "Math/RNG.hpp"
#include "Output/OutputDirectToFile.hpp"
#include "Output/OutputQueue.hpp"
#include "Output/StatsInfo.hpp"
#include "Param/AllParameters.hpp"
#include "Param/CacheParameters.hpp"
#include "Param/DisplayParameters.hpp"
#include "Param/EvalParameters.hpp"
#include "Param/EvaluatorControlGlobalParameters.hpp"
#include "Param/EvaluatorControlParameters.hpp"
#include "Param/ParameterEntry.hpp"
#include "Param/PbParameters.hpp"
#include "Param/RunParameters.hpp"
#include "Type/BBOutputType.hpp"
#include "Type/DirectionType.hpp"
#include "Util/AllStopReasons.hpp"
#include "Util/ArrayOfString.hpp"
#include "Util/Clock.hpp"
#include "Util/EvaluationGate.hpp"
#include "Util/Exception.hpp"
#include "Util/FileUtils.hpp"
#include "Util/OutlivesExit.hpp"
#include "Util/RunClaim.hpp"
#include "Util/RunFile.hpp"
#include "Util/SignalRecord.hpp"
#include "Util/StandardOutput.hpp"
#include "Util/StreamUtils.hpp"
#include "Util/TextConstants.hpp"
#include "Util/Utils.hpp"
#include "Util/WriteFailures.hpp"

namespace QARNO_4_0_0
{

namespace
{

/// Runs `action` on a way out that must not throw: what it throws is said on
/// standard error as "Warning: <warning>" with its text, and the ending goes on.
void warnIfThrows(const char* warning, const std::function<void()>& action) noexcept
{
    try
    {
        action();
    }
    catch (const std::exception& e)
    {
        StandardError() << "Warning: " << warning << ": " << e.what() << std::endl;
    }
    catch (...)
    {
        StandardError() << "Warning: " << warning << std::endl;
    }
}

#ifndef QARNO_NOTICE_FILE
#define QARNO_NOTICE_FILE ""
#endif
#ifndef QARNO_SOURCE_NOTICE_FILE
#define QARNO_SOURCE_NOTICE_FILE ""
#endif

/// "a", "a and b", "a, b and c".
std::string enumerate(const std::vector<std::string>& words)
{
    std::string text;
    for (size_t i = 0; i < words.size(); ++i)
    {
        text += (0 == i) ? "" : (i + 1 == words.size() ? " and " : ", ");
        text += words[i];
    }
    return text;
}

/// Why a main step may not start its run (see "One run at a time" below).
std::string runRefusal(RunClaim::Answer claim);

/// The model-based methods exist, but no run of the main step selects them:
/// a user who asks for one is told, once per run, that MADS runs without it.
void warnModelMethodsNotRun(const AllParameters& params)
{
    const std::pair<const char*, const char*> methods[] = {
        {"QUAD_MODEL_OPTIMIZATION", "the quadratic-model algorithm"},
        {"QUAD_MODEL_SEARCH", "the quadratic-model search"},
        {"TESKORA_SEARCH", "the surrogate-model search"},
    };
    std::vector<std::string> asked;
    std::vector<std::string> left;
    for (const auto& method : methods)
    {
        if (params.getAttributeValue<bool>(method.first))
        {
            asked.emplace_back(method.first);
            left.emplace_back(method.second);
        }
    }
    if (!asked.empty())
    {
        StandardError() << "Warning: " << enumerate(asked) << (1 == asked.size() ? " is" : " are")
                        << " set, but this run uses MADS without " << enumerate(left) << "."
                        << std::endl;
    }
}
} // namespace

std::string algoKindToString(AlgoKind kind)
{
    switch (kind)
    {
    case AlgoKind::LH:
        return "LH";
    case AlgoKind::NM:
        return "NM";
    case AlgoKind::SSD_MADS:
        return "SSD-MADS";
    case AlgoKind::PHASE_ONE:
        return "PhaseOne";
    case AlgoKind::MADS:
        return "MADS";
    }
    return "Unknown algorithm";
}

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

MainStep::MainStep()
    : Step(), _paramFileName(), _allParams(), _evaluator(), _algos(), _signalHandlers(),
      _endRequests(), _queueOpportunisticEval()
{
    init(std::make_shared<AllParameters>());
}

MainStep::MainStep(const std::shared_ptr<AllParameters>& allParams)
    : Step(), _paramFileName(), _allParams(), _evaluator(), _algos(), _signalHandlers(),
      _endRequests(), _queueOpportunisticEval()
{
    init(allParams);
}

MainStep::~MainStep()
{
    // A step that holds no run (refused, ended, never started) leaves the
    // process-wide objects alone: they may be another run's.
    if (!_holdsRun)
    {
        return;
    }
    // The algorithms go first: their destruction unregisters their
    // sub-problems and may still write output.
    _algos.clear();
    restoreQueueOpportunisticEval();
    // A run that ended on an exception gives its files up here, before the
    // handlers go: a signal recorded meanwhile is raised again then.
    if (CacheBase::hasInstance())
    {
        CacheBase::getInstance()->unlockFile();
    }
    releaseOutputFiles();
    StandardOutput::filesGivenUp();
    BlackboxProcess::finishDeferredEnds();
    _endRequests.reset();
    _signalHandlers.reset();
    // What the run queued is shown while it still holds the run.
    warnIfThrows("output lost at the end of the run", [] { OutputQueue::getInstance()->flush(); });
    _flushAtDestruction = false;
    giveUpRun();
}

void MainStep::init(const std::shared_ptr<AllParameters>& allParams)
{
    setAllParameters(allParams);
    setName("Main");
}

void MainStep::setAllParameters(const std::shared_ptr<AllParameters>& allParams)
{
    _allParams = allParams;
    _runParams = (nullptr == allParams) ? nullptr : allParams->get_run_params();
    _pbParams = (nullptr == allParams) ? nullptr : allParams->get_pb_params();
}

// ---------------------------------------------------------------------------
// Start
// ---------------------------------------------------------------------------

void MainStep::startImp()
{
    // The handlers of the embedding program come back at the end of the run,
    // or with the destruction of this step after a failure. A step started
    // again first puts back the handlers it found the first time.
    _endRequests.reset();
    _signalHandlers.reset();
    // Nothing an earlier run of the process left behind (an interrupt, an
    // exception in the middle of phase one) reaches this one; what the
    // caller set up for it (cache, queue, callbacks) stays.
    resetRunState();
    // Until its end gives them up, a stop that ends the run writes its
    // files before it waits for an output.
    StandardOutput::runHoldsFiles();
    _signalHandlers = std::make_unique<SignalHandlerGuard>();
    // A blackbox program that a stop ends gets its grace to save its state
    // once the run's files are written: a kill that comes during the grace
    // costs none of them.
    BlackboxProcess::deferGraces();

    if (nullptr == _allParams)
    {
        QARNO_THROW(Exception,
                    "Using Library mode. Parameters must be set prior to running MainStep "
                    "step.");
    }

    const size_t lastSlash = _paramFileName.find_last_of('/');
    if (std::string::npos != lastSlash)
    {
        _allParams->setAttributeValue("PROBLEM_DIR", _paramFileName.substr(0, lastSlash + 1));
    }

    if (!_paramFileName.empty())
    {
        AddOutputInfo("Parameters file: " + _paramFileName);
        // A named pipe whose writer stalls does not hold the read past a
        // signal.
        const SignalHandlerGuard::WakingWait wakes;
        _allParams->read(_paramFileName, false, false);
    }

    {
        // The run's own checks compare with its EPSILON: they hand it over
        // (with SEED and the value texts) though the run is claimed.
        const RunClaim::OwnStart ownStart;
        _allParams->checkAndComply();
    }
    // The checks hand SEED, EPSILON and the value texts to the value types,
    // but parameters checked before the start are not checked again: the
    // run's values are handed over here in any case.
    _allParams->get_run_params()->applyStaticParameters();
    Evaluator::setTimeLimit(_allParams->getAttributeValue<size_t>("MAX_TIME"));

    if (_allParams->getAttributeValue<int>("DISPLAY_DEGREE") > 8)
    {
        _allParams->display(std::cout, false);
    }

    // Before the statistics file is truncated by the output queue: a run
    // refused here leaves the other run's files as they are. What it
    // queued until then is shown at its display degree.
    OutputQueue::getInstance()->setDisplayDegree(
        _allParams->getAttributeValue<int>("DISPLAY_DEGREE"));
    holdOutputFiles();
    // A run refused for its files, its cache file or its algorithms leaves
    // every file as it was: the statistics and history files are opened
    // once they are accepted, and once the run knows whether it goes on
    // from a hot-restart file (`openStatsAndHistoryFiles`).
    OutputQueue::getInstance()->initParameters(_allParams->get_display_params(), false);
    checkOutputFilesWritable();
    // Said once the display degree is known, as other warnings are.
    if (OutputQueue::getInstance()->goodLevel(OutputLevel::LEVEL_WARNING))
    {
        const std::string message = _allParams->get_evc_global_params()->granularMaxEvalMessage();
        if (!message.empty())
        {
            OutputQueue::getInstance()->add(message, OutputLevel::LEVEL_WARNING);
        }
    }
    createCache();
    updateX0sFromCache();
    setNumThreads();

    if (nullptr == _evaluator)
    {
        _evaluator = std::make_shared<Evaluator>(_allParams->get_eval_params(), EvalType::BB,
                                                 EvalXDefined::USE_BB_EXE);
    }
    // The evaluations that run in the process may never return: a signal
    // that ends the process during one is taken by another thread. The
    // blackbox executable acts on signals itself.
    if (EvalXDefined::USE_BB_EXE != _evaluator->getEvalXDefined())
    {
        _endRequests = std::make_unique<EndRequestWatcher>();
    }

    // A queue that an earlier main step made for its run holds that run's
    // evaluator, budgets and counters: this run makes its own, as a fresh
    // process would. A queue that the caller installed stays.
    const auto& present = EvcInterface::getEvaluatorControl();
    if (nullptr == present || present->madeForOneRun())
    {
        auto evcParams = std::make_shared<EvaluatorControlParameters>();
        evcParams->copyParameters(*_allParams->get_evc_params());
        evcParams->checkAndComply(nullptr);
        auto evc = std::make_shared<EvaluatorControl>(_allParams->get_evc_global_params());
        evc->init(_evaluator, evcParams);
        evc->setMadeForOneRun();
        EvcInterface::setEvaluatorControl(evc);
    }

    _algos.clear();
    chooseAlgorithms();

    // A MADS that goes on from a hot-restart file counts on from the
    // evaluations of the earlier run from this run's first evaluation on,
    // a phase one run before it included; a file it refuses ends the run
    // here, before any file of the run changes.
    bool goesOn = false;
    for (const auto& algo : _algos)
    {
        if (auto* mads = dynamic_cast<Mads*>(algo.get()))
        {
            goesOn = mads->readHotRestartFileAtStart() || goesOn;
        }
    }
    openStatsAndHistoryFiles(goesOn);
}

void MainStep::openStatsAndHistoryFiles(bool goesOn)
{
    const auto& displayParams = _allParams->get_display_params();
    const std::string& historyFile = displayParams->getAttributeValue<std::string>("HISTORY_FILE");
    // A device keeps no history to lose.
    struct stat info;
    if (!goesOn && 0 == ::stat(historyFile.c_str(), &info) && S_ISREG(info.st_mode))
    {
        for (const auto& earlier : _earlierHistoryFiles)
        {
            if (sameFile(historyFile, earlier))
            {
                OutputDirectToFile::checkHistoryFileFree(historyFile, historyFile);
            }
        }
    }
    // The run that goes on from a hot-restart file adds to the files of the
    // run it continues, so that they hold every evaluation of both; a run
    // that starts afresh starts them anew.
    OutputQueue::getInstance()->initStatsFile(goesOn);
    OutputDirectToFile::getInstance()->init(displayParams, goesOn);
}

void MainStep::checkOutputFilesWritable() const
{
    for (const auto& file : _allParams->outputFiles())
    {
        if (file.readOnly)
        {
            continue;
        }
        const std::string problem = whyNotWritable(file.name, file.replaced);
        if (!problem.empty())
        {
            QARNO_THROW(Exception,
                        "The run cannot write " + file.keyword + " " + file.name + ": " + problem);
        }
    }
}

void MainStep::holdOutputFiles()
{
    releaseOutputFiles();
    const auto describe = [](const std::string& keyword) -> std::string
    {
        if ("HISTORY_FILE" == keyword)
        {
            return "history file";
        }
        if ("STATS_FILE" == keyword)
        {
            return "statistics file";
        }
        if ("MAIN_STATS_FILE" == keyword)
        {
            return "main statistics file";
        }
        if ("SOLUTION_FILE" == keyword)
        {
            return "solution file";
        }
        if ("CACHE_FILE" == keyword)
        {
            return "cache file";
        }
        return "hot-restart file";
    };
    std::vector<AllParameters::OutputFile> files;
    for (const auto& file : _allParams->outputFiles())
    {
        // A cache that the caller installed with its file holds it already.
        const bool heldByCache = "CACHE_FILE" == file.keyword && CacheBase::hasInstance() &&
                                 CacheBase::getInstance()->holdsFile(file.name);
        if (!file.readOnly && !heldByCache)
        {
            files.push_back(file);
        }
    }
    std::vector<std::string> names;
    for (const auto& file : files)
    {
        names.push_back(file.name);
    }
    // In the order of what the files are, not of their keywords: two runs
    // that share two files under other names or keywords never take one
    // each and refuse each other.
    for (const size_t i : FileLock::holdingOrder(names))
    {
        const auto& file = files[i];
        auto hold = std::make_unique<FileLock>();
        // A folder where the run can hold a file neither by a lock file nor
        // by the file itself is one where it cannot write the file either:
        // the check of the files says so.
        const FileLock::Result held = hold->acquire(file.name);
        if (FileLock::Result::BLOCKED == held)
        {
            // Nothing of the run is made yet, and the holds taken give back
            // what they made: the refused run leaves every file as it was.
            releaseOutputFiles();
            QARNO_THROW(Exception, "The " + describe(file.keyword) + " " + file.name + " (" +
                                       file.keyword +
                                       ") cannot be held: " + hold->whyBlocked(file.keyword));
        }
        if (FileLock::Result::IN_USE == held)
        {
            releaseOutputFiles();
            if ("CACHE_FILE" == file.keyword)
            {
                QARNO_THROW(Exception, CacheBase::inUseMessage(file.name, *hold));
            }
            QARNO_THROW(Exception,
                        "The " + describe(file.keyword) + " " + file.name + " (" + file.keyword +
                            ") is in use by another run (" + hold->whereInUse() +
                            "): two runs writing one file would mix or destroy what "
                            "each writes. Give this run another " +
                            file.keyword + ", or start it when the other one has ended.");
        }
        if ("CACHE_FILE" == file.keyword && hold->held())
        {
            _heldCacheFile = file.name;
        }
        _outputFileHolds.push_back(std::move(hold));
    }
}

void MainStep::releaseOutputFiles() noexcept
{
    for (auto& hold : _outputFileHolds)
    {
        hold->release();
    }
    _outputFileHolds.clear();
    _heldCacheFile.clear();
}

void MainStep::createCache() const
{
    RunProblem problem;
    problem.dimension = _pbParams->getAttributeValue<size_t>("DIMENSION");
    problem.lowerBound = _pbParams->getAttributeValue<ArrayOfDouble>("LOWER_BOUND");
    problem.upperBound = _pbParams->getAttributeValue<ArrayOfDouble>("UPPER_BOUND");
    problem.granularity = _pbParams->getAttributeValue<ArrayOfDouble>("GRANULARITY");
    problem.fixedVariable = _pbParams->getAttributeValue<Point>("FIXED_VARIABLE");
    problem.heldFile = _heldCacheFile;
    CacheSet::bindToRun(_allParams->get_cache_params(),
                        _allParams->getAttributeValue<BBOutputTypeList>("BB_OUTPUT_TYPE"), problem);
}

bool MainStep::detectPhaseOne() const
{
    if (CacheBase::getInstance()->hasFeas(EvalType::BB))
    {
        return false;
    }
    const auto& bbOutputType =
        _allParams->get_eval_params()->getAttributeValue<BBOutputTypeList>("BB_OUTPUT_TYPE");
    for (const auto& type : bbOutputType)
    {
        if (BBOutputType::EB == type)
        {
            return true;
        }
    }
    return false;
}

void MainStep::updateX0sFromCache() const
{
    const auto& pbParams = _allParams->get_pb_params();
    const ArrayOfPoint& x0s = pbParams->getAttributeValue<ArrayOfPoint>("X0");
    const auto& cache = CacheBase::getInstance();
    if ((!x0s.empty() && !x0s[0].toBeDefined()) || 0 == cache->size())
    {
        return;
    }

    const Point& fixedVariable = pbParams->getAttributeValue<Point>("FIXED_VARIABLE");
    std::vector<EvalPoint> found;
    cache->findBestFeas(found, fixedVariable, EvalType::BB, nullptr);
    if (found.empty())
    {
        const Double hMax0 = _allParams->getAttributeValue<Double>("H_MAX_0");
        cache->findBestInf(found, hMax0, fixedVariable, EvalType::BB, nullptr);
    }
    if (found.empty())
    {
        QARNO_THROW(Exception, "Cache did not find a best point to initialize X0");
    }

    ArrayOfPoint newX0s;
    newX0s.reserve(found.size());
    for (const auto& evalPoint : found)
    {
        newX0s.push_back(static_cast<const Point&>(evalPoint));
    }
    // Stored as a current value and checked again, as a value given by the
    // user would be.
    pbParams->setAttributeValue("X0", std::move(newX0s));
    pbParams->checkAndComply();
}

std::shared_ptr<PbParameters> MainStep::copyOfPbParams() const
{
    auto copy = std::make_shared<PbParameters>();
    // The run's own set has warned already.
    copy->_showMeshWarning = false;
    copy->copyParameters(*_pbParams);
    return copy;
}

void MainStep::disableOpportunisticEval(const std::string& algoName)
{
    if (_allParams->getAttributeValue<bool>("OPPORTUNISTIC_EVAL"))
    {
        AddOutputInfo("Opportunistic evaluation is disabled for " + algoName +
                      " when ran as a single algorithm.");
    }
    _allParams->setAttributeValue("OPPORTUNISTIC_EVAL", false);
    _allParams->checkAndComply();

    // The queue evaluates with its own copy of the evaluator-control
    // parameters, taken before this change: switch it off there too, or the
    // algorithm would stop at the first success of every block. The flag is
    // put back at the end, the queue serving the later runs of the process.
    const auto& evc = EvcInterface::getEvaluatorControl();
    if (nullptr != evc && evc->isMainThread(getThreadNum()))
    {
        const bool previous = evc->getOpportunisticEval(-1);
        if (previous)
        {
            if (!_queueOpportunisticEval.has_value())
            {
                _queueOpportunisticEval = previous;
            }
            evc->setOpportunisticEval(false);
        }
    }
}

void MainStep::restoreQueueOpportunisticEval() noexcept
{
    if (!_queueOpportunisticEval.has_value())
    {
        return;
    }
    const bool previous = *_queueOpportunisticEval;
    _queueOpportunisticEval.reset();
    warnIfThrows("could not restore the opportunistic evaluation of the queue",
                 [previous]
                 {
                     const auto& evc = EvcInterface::getEvaluatorControl();
                     if (nullptr != evc && evc->isMainThread(getThreadNum()))
                     {
                         evc->setOpportunisticEval(previous);
                     }
                 });
}

void MainStep::chooseAlgorithms()
{
    const auto lhEval = _allParams->getAttributeValue<size_t>("LH_EVAL");
    const bool nmOptimization = _allParams->getAttributeValue<bool>("NM_OPTIMIZATION");
    const bool ssdMadsOptimization = _allParams->getAttributeValue<bool>("SSD_MADS_OPTIMIZATION");

    if (lhEval > 0)
    {
        disableOpportunisticEval("LH");
        _algos.push_back(createAlgorithm(
            AlgoKind::LH, std::make_shared<AlgoStopReasons<LHStopType>>(), _pbParams));
    }
    else if (nmOptimization)
    {
        disableOpportunisticEval("NM");
        _algos.push_back(createAlgorithm(
            AlgoKind::NM, std::make_shared<AlgoStopReasons<NMStopType>>(), _pbParams));
    }
    else if (ssdMadsOptimization)
    {
        warnModelMethodsNotRun(*_allParams);
        checkSearchesFitInMemory();
        SSDMadsMegaIteration::checkFitsInMemory(*_runParams, *_pbParams,
                                                EvcInterface::getRemainingEvalBudget());
        _algos.push_back(createAlgorithm(AlgoKind::SSD_MADS,
                                         std::make_shared<AlgoStopReasons<MadsStopType>>(),
                                         copyOfPbParams()));
    }
    else
    {
        warnModelMethodsNotRun(*_allParams);
        // Before anything of the run is allocated or evaluated.
        Poll::checkFitsInMemory(
            *_pbParams, EvcInterface::getRemainingEvalBudget(),
            _allParams->get_evc_global_params()->getAttributeValue<size_t>("BB_MAX_BLOCK_SIZE"));
        checkSearchesFitInMemory();
        if (detectPhaseOne())
        {
            // Phase one recomputes h of the cache's points with the run's
            // output types; set before it is built.
            PhaseOne::_bboutputtypes =
                _allParams->get_eval_params()->getAttributeValue<BBOutputTypeList>(
                    "BB_OUTPUT_TYPE");
            auto phaseOne = createAlgorithm(AlgoKind::PHASE_ONE,
                                            std::make_shared<AlgoStopReasons<PhaseOneStopType>>(),
                                            copyOfPbParams());
            phaseOne->setEndDisplay(false);
            _algos.push_back(std::move(phaseOne));
        }
        _algos.push_back(createAlgorithm(
            AlgoKind::MADS, std::make_shared<AlgoStopReasons<MadsStopType>>(), _pbParams));
    }
}

void MainStep::checkSearchesFitInMemory() const
{
    Search::checkFitsInMemory(*_runParams, EvcInterface::getRemainingEvalBudget(),
                              _pbParams->getAttributeValue<size_t>("DIMENSION"));
}

std::shared_ptr<Algorithm> MainStep::createAlgorithm(AlgoKind kind,
                                                     std::shared_ptr<AllStopReasons> stopReasons,
                                                     const std::shared_ptr<PbParameters>& pbParams)
{
    if (AlgoKind::LH == kind)
    {
        // The constructor builds the IterationUtils part before running
        // LH::init (name); the sample is drawn at start.
        return std::make_shared<LH>(this, std::move(stopReasons), _runParams, pbParams);
    }
    if (AlgoKind::MADS == kind)
    {
        // The constructor runs Mads::init (name, initialization step).
        return std::make_shared<Mads>(this, std::move(stopReasons), _runParams, pbParams);
    }
    if (AlgoKind::PHASE_ONE == kind)
    {
        // The constructor runs PhaseOne::init ("Phase One"); its child MADS
        // is made at its start.
        return std::make_shared<PhaseOne>(this, std::move(stopReasons), _runParams, pbParams);
    }
    if (AlgoKind::NM == kind)
    {
        // The constructor runs NM::init ("NM" or "NM One Iteration", its
        // initialization step).
        return std::make_shared<NM>(this, std::move(stopReasons), _runParams, pbParams);
    }
    if (AlgoKind::SSD_MADS == kind)
    {
        // The constructor runs SSDMads::init (name, initialization step).
        return std::make_shared<SSDMads>(this, std::move(stopReasons), _runParams, pbParams);
    }
    QARNO_THROW(Exception, "The algorithm " + algoKindToString(kind) +
                               " is not available in this build of QARNO");
}

// ---------------------------------------------------------------------------
// Run and end
// ---------------------------------------------------------------------------

bool MainStep::runImp()
{
    if (!_refusal.empty())
    {
        QARNO_THROW(Exception, _refusal);
    }
    bool success = false;
    const auto& evc = EvcInterface::getEvaluatorControl();
    if (nullptr == evc)
    {
        QARNO_THROW(Exception, "MainStep: no evaluation queue. start() must run before run().");
    }
    evc->restart();
    // A queue that the caller installed may have evaluated for earlier runs.
    const size_t blocksBefore = evc->getBlockEval();
    _blocksBefore = blocksBefore;

    for (const auto& algo : _algos)
    {
        _algoUnderWay = algo.get();
        try
        {
            algo->start();
            printNumThreads();
            evc->run();
            if (evc->isMainThread(getThreadNum()))
            {
                success = algo->run();
                evc->stop();
            }
            algo->end();
        }
        catch (...)
        {
            endOnTheWayOut(*algo, evc->getBlockEval() > blocksBefore);
            _algoUnderWay = nullptr;
            EvaluationGate::stopIfExiting();
            throw;
        }

        if (algo->getAllStopReasons()->checkTerminate())
        {
            break;
        }
    }
    _algoUnderWay = nullptr;
    return success;
}

void MainStep::endOnTheWayOut(const Algorithm& algo, bool evaluated) noexcept
{
    // A copy of the run in a process forked during it writes none of the
    // run's files, nor looks for what they would hold (the run may have
    // been ended from outside, and its objects left, before the fork).
    if (!RunFile::mayWrite())
    {
        return;
    }
    // A run that evaluated nothing (refused at the start of an algorithm:
    // a hot-restart file of another problem) leaves the files of the run
    // that wrote them as they are; one that was asked to stop writes them
    // as at its end.
    if (!evaluated && !AllStopReasons::_baseStopReason.checkTerminate())
    {
        return;
    }
    // The points still queued, never to be evaluated, give their memory (a
    // whole poll in a large dimension) back to the records and the files.
    // The evaluations that the failure left counted but not recorded (the
    // memory ran out after their block) get their history and statistics
    // lines then, now that the steps gave their memory back, or a warning
    // says which the files miss.
    const auto& evc = EvcInterface::getEvaluatorControl();
    if (nullptr != evc)
    {
        warnIfThrows("the evaluation queue could not be emptied", [&evc] { evc->clearQueue(); });
        evc->recordLeftBlock();
    }
    // Each file on its own: one that cannot be written does not cost the
    // others.
    warnIfThrows("the cache and hot-restart files of the run could not be written",
                 [&algo] { algo.saveInformationForHotRestart(); });
    warnIfThrows("the solution file of the run could not be written",
                 [this] { writeSolutionFile(); });
    warnIfThrows("the main statistics file of the run could not be written",
                 [this] { displayDetailedStats(); });
    // The statistics lines still queued reach their file while it is held.
    warnIfThrows("the statistics file of the run could not be written",
                 [] { OutputQueue::getInstance()->flush(); });
}

void MainStep::endWhileEvaluating() noexcept
{
    const auto& evc = EvcInterface::getEvaluatorControl();
    if (nullptr != evc)
    {
        // The calls of the block under way completed before the one that
        // does not return are kept, as any ending keeps them.
        warnIfThrows("the evaluations of the block under way could not be kept",
                     [&evc] { evc->accountBlockUnderWay(); });
    }
    if (nullptr != _algoUnderWay && nullptr != evc)
    {
        endOnTheWayOut(*_algoUnderWay, evc->getBlockEval() > _blocksBefore);
    }
    if (CacheBase::hasInstance())
    {
        CacheBase::getInstance()->unlockFile();
    }
    releaseOutputFiles();
    StandardOutput::filesGivenUp();
}

void MainStep::endImp()
{
    _algos.clear();
    restoreQueueOpportunisticEval();
    // A failure that a step caught and went on from may have left the
    // records of a block behind: they are written before the counts.
    if (const auto& evc = EvcInterface::getEvaluatorControl())
    {
        evc->recordLeftBlock();
    }
    writeSolutionFile();
    displayDetailedStats();
    // The statistics lines still queued reach their file while it is held.
    OutputQueue::getInstance()->flush();
    // The files are written: another run may take them. Before the handlers
    // go, which may end the process on a signal it received.
    if (CacheBase::hasInstance())
    {
        CacheBase::getInstance()->unlockFile();
    }
    releaseOutputFiles();
    // What a stop kept for the outputs, now that no wait for them can come
    // before the files.
    StandardOutput::filesGivenUp();
    // Only now the blackbox program that a stop ended has what is left of
    // its grace, which a kill of the run may cut short.
    BlackboxProcess::finishDeferredEnds();
    _endRequests.reset();
    _signalHandlers.reset();
}

void MainStep::writeSolutionFile() const
{
    if (nullptr == _allParams || !CacheBase::hasInstance() ||
        _allParams->getAttributeValue<std::string>("SOLUTION_FILE").empty())
    {
        return;
    }
    EvalPoint point;
    if (!CacheBase::getInstance()->findReportedPoint(
            point, true, Double(0.0), _allParams->getAttributeValue<Point>("FIXED_VARIABLE")))
    {
        return;
    }
    StatsInfo stats;
    stats.setBBO(point.getBBO(EvalType::BB));
    stats.setSol(point);
    OutputDirectToFile::getInstance()->write(stats, true, false);
}

namespace
{
/// The sum of the squares of the constraint values of `eval` above EPSILON,
/// each constraint counted as PB: its h before a sum below EPSILON is
/// raised to EPSILON.
double sumOfSquaredViolations(const Eval& eval, const BBOutputTypeList& bbOutputType)
{
    const BBOutput& output = eval.getBBOutput();
    double sum = 0.0;
    for (size_t i = 0; i < bbOutputType.size() && i < output.getNbFields(); ++i)
    {
        const Double value = output.getFieldValue(i);
        if (isConstraint(bbOutputType[i]) && value.isDefined() &&
            value.todouble() > Double::getEpsilon())
        {
            sum += value.todouble() * value.todouble();
        }
    }
    return sum;
}

} // namespace

std::string MainStep::noSolutionMessage() const
{
    const auto& evc = EvcInterface::getEvaluatorControl();
    const size_t bbEval = (nullptr == evc) ? 0 : evc->getBbEval();

    // The usable evaluations of the run's problem, and among them the least
    // violation, counted as phase one counts it: the lowest value, then the
    // first evaluated, as the reported point is chosen (where one unit in
    // the last place exceeds the tolerance, a value one unit lower is
    // neither less nor equal under it).
    bool evaluated = false;
    Double leastH;
    EvalPoint leastAt;
    if (nullptr != _allParams && CacheBase::hasInstance())
    {
        const auto& cache = CacheBase::getInstance();
        const auto& bbOutputType =
            _allParams->getAttributeValue<BBOutputTypeList>("BB_OUTPUT_TYPE");
        std::vector<EvalPoint> noneKept;
        cache->find(
            [&](const EvalPoint& point)
            {
                const Eval* eval = point.getEval(EvalType::BB);
                if (nullptr == eval ||
                    (EvalStatusType::EVAL_OK != eval->getEvalStatus() &&
                     EvalStatusType::EVAL_CONS_H_OVER != eval->getEvalStatus()) ||
                    !cache->inRunProblem(point))
                {
                    return false;
                }
                const Double h = Eval::computeHPB(*eval, bbOutputType);
                if (h.isDefined() && (!leastH.isDefined() || h.todouble() < leastH.todouble() ||
                                      (h.todouble() == leastH.todouble() &&
                                       point.getBbEvalOrder() < leastAt.getBbEvalOrder())))
                {
                    leastH = h;
                    leastAt = point;
                }
                evaluated = true;
                return false;
            },
            noneKept);
    }
    // A queue that runs without the cache keeps no infeasible point: its
    // counters tell whether any evaluation was usable, not how far it was.
    // With the cache, they would count the evaluations of a run gone on
    // from (carried by a hot-restart file) against this run's failures.
    bool withoutCache = true;
    try
    {
        withoutCache = nullptr != evc && !evc->getUseCache(-1);
    }
    catch (const Exception&)
    {
    }
    evaluated = evaluated || (nullptr != evc && withoutCache && bbEval > evc->getBbEvalNotOk());
    if (evaluated)
    {
        std::string message = "no feasible point: none of the " + itos(bbEval) +
                              " blackbox evaluations of the run is feasible";
        if (leastH.isDefined())
        {
            // A constraint above EPSILON is violated however little: a sum
            // of squares below EPSILON counts as EPSILON, so that the point
            // is no feasible one.
            const Eval* eval = leastAt.getEval(EvalType::BB);
            const double sum =
                (nullptr == eval)
                    ? leastH.todouble()
                    : sumOfSquaredViolations(
                          *eval, _allParams->getAttributeValue<BBOutputTypeList>("BB_OUTPUT_TYPE"));
            const std::string what =
                (sum < Double::getEpsilon())
                    ? "the sum of the squared violations, " + Double(sum).tostring() +
                          ", raised to EPSILON: a constraint above EPSILON is violated"
                    : std::string("the sum of the squared violations");
            message += "; the least constraint violation found is h = " + leastH.tostring() + " (" +
                       what + "), at " + leastAt.roundTripDisplay();
        }
        return message;
    }

    std::string why;
    if (FirstEvalFailure::has())
    {
        const Point& failed = FirstEvalFailure::point();
        bool isX0 = false;
        if (nullptr != _allParams)
        {
            for (const auto& x0 : _allParams->getAttributeValue<ArrayOfPoint>("X0"))
            {
                isX0 = isX0 || (x0.size() == failed.size() && x0 == failed);
            }
        }
        why = (isX0 ? "the evaluation of the starting point " + failed.roundTripDisplay() +
                          " failed: "
                    : "no evaluation gave a usable value; the first to fail was that of " +
                          failed.roundTripDisplay() + ": ") +
              FirstEvalFailure::reason();
    }
    // No evaluation of this run failed: a count of evaluations is that of
    // the run it goes on from (its hot-restart file), whose failed starting
    // point this one did not evaluate again. That record is what the user
    // can act on, as in a run that starts afresh on the same cache file.
    else if (std::string earlier = earlierFailureOfStartingPoint(); !earlier.empty())
    {
        why = std::move(earlier);
    }
    else if (bbEval > 0)
    {
        why = "none of the " + itos(bbEval) + " blackbox evaluations gave a usable value";
    }
    else
    {
        why = "no point was evaluated";
        if (AllStopReasons::_baseStopReason.checkTerminate())
        {
            why += ": " + AllStopReasons::_baseStopReason.getStopReasonAsString();
        }
        else if (AllStopReasons::_evalGlobalStopReason.checkTerminate())
        {
            why += ": " + AllStopReasons::_evalGlobalStopReason.getStopReasonAsString();
        }
    }
    return "QARNO run failed: " + why;
}

std::string MainStep::earlierFailureOfStartingPoint() const
{
    if (nullptr == _allParams || !CacheBase::hasInstance())
    {
        return std::string();
    }
    const auto& cache = CacheBase::getInstance();
    const auto& bbOutputType = _allParams->getAttributeValue<BBOutputTypeList>("BB_OUTPUT_TYPE");
    for (const auto& x0 : _allParams->getAttributeValue<ArrayOfPoint>("X0"))
    {
        EvalPoint cached;
        const Eval* eval = (x0.isComplete() && 0 != cache->find(x0, cached))
                               ? cached.getEval(EvalType::BB)
                               : nullptr;
        if (nullptr == eval || (EvalStatusType::EVAL_FAILED != eval->getEvalStatus() &&
                                EvalStatusType::EVAL_ERROR != eval->getEvalStatus()))
        {
            continue;
        }
        const std::string& file = cache->getFileName();
        std::string why = "the evaluation of the starting point " + x0.roundTripDisplay() +
                          " failed in an earlier run, as " +
                          (file.empty() ? std::string("the cache") : "the cache file " + file) +
                          " records";
        if (eval->getBBO().empty())
        {
            return why + ", without an output";
        }
        std::string unusable = eval->unreadableField(bbOutputType);
        const size_t fields = eval->getBBOutput().getNbFields();
        if (unusable.empty() && fields != bbOutputType.size())
        {
            unusable = itos(fields) + (1 == fields ? " output" : " outputs") + " for the " +
                       itos(bbOutputType.size()) + " of BB_OUTPUT_TYPE";
        }
        if (unusable.empty())
        {
            try
            {
                static_cast<void>(eval->getBBOutput().getCountEval(bbOutputType));
            }
            catch (const Exception& e)
            {
                unusable = e.getMessage();
            }
        }
        if (!unusable.empty())
        {
            return why + ": its output cannot be used: " + unusable;
        }
        // Every output is there and can be read: what failed is how the
        // evaluation ended, which the record keeps as its status only.
        const std::string output =
            "its output \"" + escapeControlChars(eval->getBBO()) + "\" is whole";
        return why + ": " + output +
               (EvalStatusType::EVAL_ERROR == eval->getEvalStatus()
                    ? ", but the program that evaluated it ended with a status other than 0 "
                      "(EVAL_ERROR)"
                    : ", but its evaluator said that it failed (EVAL_FAILED)");
    }
    return std::string();
}

void MainStep::displayDetailedStats() const
{
    if (nullptr == _allParams)
    {
        return;
    }
    const std::string& fileName =
        _allParams->get_display_params()->getAttributeValue<std::string>("MAIN_STATS_FILE");
    if (fileName.empty() || "-" == fileName)
    {
        return;
    }

    const auto& evc = EvcInterface::getEvaluatorControl();
    const auto counter = [&evc](size_t (EvaluatorControl::*get)() const) -> size_t
    { return (nullptr == evc) ? 0 : ((*evc).*get)(); };

    const size_t bbEval = counter(&EvaluatorControl::getBbEval);
    const size_t nbEval = counter(&EvaluatorControl::getNbEval);
    const size_t cacheHits = CacheBase::_nbCacheHits.load();
    // Written as a signed 32-bit value: a total below the sum shows as a
    // negative number.
    const auto notCounted =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(nbEval - bbEval - cacheHits));

    ArrayOfString labels;
    ArrayOfString values;
    const auto row = [&labels, &values](const std::string& label, const std::string& value)
    {
        labels.add(label);
        values.add(value);
    };
    row("Total real time (s):", itos(Clock::getRealTime()));
    row("Blackbox evaluations:", itos(bbEval));
    row("Cache hits:", itos(cacheHits));
    row("Total number of evaluations:", itos(nbEval));
    row("Blackbox evaluations that are not counted:", itos(static_cast<int>(notCounted)));
    row("Blackbox evaluations that are not ok:", itos(counter(&EvaluatorControl::getBbEvalNotOk)));
    row("Blackbox feasible evaluations:", itos(counter(&EvaluatorControl::getFeasBBEval)));
    row("Blackbox feasible success evaluations:",
        itos(counter(&EvaluatorControl::getNbRelativeSuccess)));
    row("Block evaluations:", itos(counter(&EvaluatorControl::getBlockEval)));
    row("Total surrogate evaluations:", itos(counter(&EvaluatorControl::getTotalSgteEval)));
    row("PhaseOne success evaluations:", itos(counter(&EvaluatorControl::getNbPhaseOneSuccess)));
    row("Index of the best feasible evaluation:",
        itos(counter(&EvaluatorControl::getIndexBestFeasEval)));
    row("Index of the best infeasible evaluation:",
        itos(counter(&EvaluatorControl::getIndexBestInfeasEval)));
    row("Index of evaluation block containing the best feasible solution:",
        itos(counter(&EvaluatorControl::getIndexSuccBlockEval)));

    const ArrayOfString combined = ArrayOfString::combineAndAddPadding(labels, values);
    RunFile::writeWhole("main stats file", fileName, combined.display() + '\n');
}

// ---------------------------------------------------------------------------
// Hot restart
// ---------------------------------------------------------------------------

namespace
{

/// The keywords that a run under way reads again as it goes, and so takes
/// from the hot-restart dialog: its budgets and stop criteria (the queue
/// and the termination read them anew at each change), how the queue forms
/// its blocks, the searches and mesh of MADS (read at each iteration), the
/// display of the evaluations on standard output, and the dialog itself.
/// Any other value was taken once, at the start: the problem (its output
/// types, its program, its variables), the files the run holds, the seed
/// and the algorithms chosen. Changed later, it would not apply, or apply
/// to one part of the run only (evaluations of another problem kept in the
/// cache and its file as this one's).
bool changesDuringRun(const std::string& name)
{
    static const OutlivesExit<std::set<std::string>> keywords(
        std::set<std::string>{"MAX_BB_EVAL",
                              "MAX_EVAL",
                              "MAX_BLOCK_EVAL",
                              "MAX_ITERATIONS",
                              "MAX_TIME",
                              "STOP_IF_FEASIBLE",
                              "BB_MAX_BLOCK_SIZE",
                              "CLEAR_EVAL_QUEUE",
                              "RANDOM_EVAL_SORT",
                              "SPECULATIVE_SEARCH",
                              "SPECULATIVE_SEARCH_MAX",
                              "NM_SEARCH",
                              "LH_SEARCH",
                              "ANISOTROPIC_MESH",
                              "ANISOTROPY_FACTOR",
                              "DISPLAY_ALL_EVAL",
                              "DISPLAY_INFEASIBLE",
                              "DISPLAY_UNSUCCESSFUL",
                              "DISPLAY_HEADER",
                              "DISPLAY_STATS",
                              "HOT_RESTART_ON_USER_INTERRUPT"});
    return keywords->count(name) > 0;
}

/// What a stream receives is dropped for the life of the object.
class Silenced
{
public:
    explicit Silenced(std::ostream& stream) : _stream(stream), _kept(stream.rdbuf(_sink.rdbuf())) {}
    ~Silenced() { _stream.rdbuf(_kept); }
    Silenced(const Silenced&) = delete;
    Silenced& operator=(const Silenced&) = delete;

private:
    std::ostream& _stream;
    std::ostringstream _sink;
    std::streambuf* _kept;
};

/// The lines of a parameter file named in the dialog, up to one that is no
/// parameter line (a NUL byte, longer than a parameter line may be), which
/// is said, as in the dialog's own input.
std::vector<std::string> parameterFileLines(const std::string& file)
{
    std::vector<std::string> lines;
    // A named pipe whose writer stalls gives way, as the dialog's own input
    // does, to a termination signal or an interrupt (a second one, which
    // ends the run), and says where it stopped.
    const std::sig_atomic_t interruptsBefore = SignalRecord::getInterrupts();
    StoppableFileBuffer buffer(
        [interruptsBefore]
        {
            return 0 != SignalRecord::getTermination() ||
                   SignalRecord::getInterrupts() != interruptsBefore;
        });
    // One that cannot be opened (gone since the check) has no line.
    buffer.open(file);
    std::istream in(&buffer);
    try
    {
        Parameters::readParamFileLines(in, file,
                                       [&lines](const std::string& line, int /*number*/)
                                       {
                                           lines.push_back(line);
                                           // A file that never ends (a pipe) gives way
                                           // to the interrupt that ends the run.
                                           Step::handlePendingInterrupts();
                                       });
    }
    catch (const UserTerminateException&)
    {
        throw;
    }
    catch (const Exception& e)
    {
        StandardError() << "Warning: " << e.getMessage() << ": the lines before it are read"
                        << std::endl;
    }
    // The signal that stopped the reading acts at once, as between two
    // lines.
    Step::handlePendingInterrupts();
    return lines;
}

/// One line of the dialog (typed, of a file named there, or given by the
/// HOT_RESTART callback). It is read into a copy of the run's parameters
/// and checked there as at a start: the run's parameters take it only when
/// the run can apply it, a keyword that it reads again with a value that
/// the checks accept. Any other line is said and refused, the parameters
/// left as they were: a value the checks refuse, a keyword that cannot
/// change during a run (unless it is given the value it has). A line whose
/// keyword is unknown is said by its reading and changes nothing either. A
/// value that cannot be read, or a quote left open, throws.
void updateDuringRun(AllParameters& params, const std::string& line)
{
    const std::string name = ParameterEntry(line, true).getName();
    if (name.empty())
    {
        // A comment: no keyword.
        return;
    }
    const auto trial = params.copy();
    if (!trial->readParamLine(line))
    {
        return;
    }
    std::string refusal;
    {
        // What the check says of the copy (a value it completes, a default
        // it sets) is no news of the run.
        const Silenced quiet(std::cerr);
        try
        {
            trial->checkAndComply();
        }
        catch (const Exception& e)
        {
            refusal = e.getMessage();
        }
    }
    if (!changesDuringRun(name))
    {
        if (refusal.empty() && params.holdsSameValue(*trial, name))
        {
            return;
        }
        const size_t first = line.find_first_not_of(" \t\r");
        const size_t last = line.find_last_not_of(" \t\r");
        StandardError() << "Warning: " << name << " cannot change during a run: the line \""
                        << line.substr(first, last - first + 1)
                        << "\" is refused, and the run goes on as it was" << std::endl;
        return;
    }
    if (!refusal.empty())
    {
        StandardError() << "Warning: " << refusal
                        << ": the line is refused, and the run goes on as it was" << std::endl;
        return;
    }
    params.readParamLine(line);
    params.checkAndComply();
}

} // namespace

void MainStep::hotRestartOnUserInterrupt()
{
    hotRestartBeginHelper();

    if (!Step::_userTerminate && nullptr != _allParams)
    {
        // The dialog writes directly: what the queue holds comes first.
        OutputQueue::getInstance()->flush();
        std::cout << "Hot restart";
        std::vector<std::string> paramLines;
        Step::runCallback(CallbackType::HOT_RESTART, paramLines);
        // A line whose quote is left open, or whose value cannot be read,
        // is reported and ignored in this update: the run goes on.
        // A blank line holds no keyword: nothing to read.
        const auto readUpdate = [this](const std::string& text)
        {
            if (std::string::npos == text.find_first_not_of(" \t\r"))
            {
                return;
            }
            try
            {
                updateDuringRun(*_allParams, text);
            }
            catch (const Exception& e)
            {
                StandardError() << "Warning: " << e.getMessage() << "; the line is ignored"
                                << std::endl;
            }
        };

        if (paramLines.empty())
        {
            std::cout << std::endl;
            std::cout << "Enter a parameter file name," << std::endl;
            std::cout << "or enter parameter values, ending with CTRL-D." << std::endl;

            // An interrupt while the dialog waits is a second one: it ends
            // the run, as anywhere else. A line is read up to the bound of a
            // parameter line: input that goes on without a line end
            // (/dev/zero, an endless pipe) or holds a NUL byte is no
            // parameter line, and ends the dialog as the end of input does,
            // instead of being read into memory without end. Whatever
            // state an earlier read of the program left std::cin in, the
            // dialog reads what its input holds. At a terminal the end of
            // one dialog's input (Ctrl-D) is no end of the next one's: the
            // C stream under std::cin keeps its end-of-file state once it
            // met it, and would end every later dialog of the run at once.
            std::clearerr(stdin);
            std::istream input(std::cin.rdbuf());
            // Also where the dispositions from before the run would let a
            // read go on after the signal.
            const SignalHandlerGuard::WakingWait wakes;
            const auto readLine = [&input](std::string& text)
            {
                const LineRead read = readTextLine(input, text, Parameters::MAX_LINE_LENGTH);
                if (LineRead::NUL == read || LineRead::TOO_LONG == read)
                {
                    StandardError() << "Warning: the hot restart dialog ends: its input "
                                    << (LineRead::NUL == read
                                            ? "holds a NUL byte"
                                            : "has a line longer than " +
                                                  itos(Parameters::MAX_LINE_LENGTH) + " bytes")
                                    << std::endl;
                }
                Step::handlePendingInterrupts();
                return LineRead::LINE == read;
            };
            std::string line;
            if (readLine(line))
            {
                if (checkReadFile(line))
                {
                    std::cout << "Reading parameter file: " << line << std::endl;
                    // Each line of the file as if typed: a file that gives
                    // the run's own values again changes what it changes.
                    for (const auto& fileLine : parameterFileLines(line))
                    {
                        readUpdate(fileLine);
                    }
                }
                else
                {
                    do
                    {
                        readUpdate(line);
                    } while (!Step::_userTerminate && readLine(line));
                }
            }
        }
        else
        {
            std::cout << ": read parameters update" << std::endl;
            for (const auto& line : paramLines)
            {
                readUpdate(line);
            }
        }

        _allParams->checkAndComply();
        Evaluator::setTimeLimit(_allParams->getAttributeValue<size_t>("MAX_TIME"));
        std::cin.clear();
    }

    hotRestartEndHelper();
}

// ---------------------------------------------------------------------------
// Texts for a command-line front end
// ---------------------------------------------------------------------------

void MainStep::displayHelp(const std::string& helpSubject, bool devHelp)
{
    _allParams->displayHelp(helpSubject, devHelp, std::cout);
}

void MainStep::displayUsage(const char* exeName) const
{
    std::string name = (nullptr == exeName) ? std::string() : std::string(exeName);
    size_t separator = name.find_last_of('\\');
    if (std::string::npos == separator)
    {
        separator = name.find_last_of('/');
    }
    if (std::string::npos != separator)
    {
        name = name.substr(separator + 1);
    }
    const std::string text = "Run QARNO      : " + name + " parameters_file\n" +
                             "Info           : " + name + " -i\n" + "Help           : " + name +
                             " -h [keyword]\n" + "Version        : " + name + " -v\n" +
                             "Usage          : " + name + " -u\n\n";
    OutputQueue::getInstance()->add(text, OutputLevel::LEVEL_ERROR);
}

void MainStep::displayVersion() const
{
    OutputQueue::getInstance()->add(std::string("Version ") + VERSION_TEXT + " Beta 2" +
                                        " Release." + " Not using OpenMP." + " Not using TESKORA.",
                                    OutputLevel::LEVEL_VERY_HIGH);
}

std::string MainStep::noticeFileName()
{
    // The installed copy first; a build that is not installed reads the
    // copy of its source tree.
    const std::string installed = QARNO_NOTICE_FILE;
    if (!installed.empty() && checkReadFile(installed))
    {
        return installed;
    }
    // A program installed elsewhere than the configured prefix (pip puts it
    // in the scripts folder of an environment) finds the copy installed
    // beside it.
    char exe[4096];
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length > 0)
    {
        const std::string program(exe, static_cast<size_t>(length));
        const size_t slash = program.find_last_of('/');
        if (std::string::npos != slash)
        {
            const std::string besideProgram = program.substr(0, slash) + "/../share/qarno/NOTICE";
            if (checkReadFile(besideProgram))
            {
                return besideProgram;
            }
        }
    }
    return QARNO_SOURCE_NOTICE_FILE;
}

void MainStep::displayInfo() const
{
    std::string text;
    if (readAllFile(text, noticeFileName()))
    {
        OutputQueue::getInstance()->add(text, OutputLevel::LEVEL_ERROR);
    }
}

// ---------------------------------------------------------------------------
// Between two optimisations
// ---------------------------------------------------------------------------

void MainStep::resetComponentsBetweenOptimization()
{
    // Held while it resets: refused, as a start is, while a run is under
    // way (in another thread, from inside its evaluator, or in a process
    // forked during it), whose cache and queue it would empty under it.
    const RunClaim::Answer claim = RunClaim::claim();
    if (RunClaim::Answer::TAKEN != claim)
    {
        QARNO_THROW(Exception, runRefusal(claim));
    }
    struct GiveUp
    {
        ~GiveUp() { RunClaim::giveUp(); }
    } giveUp;
    resetRunState();
    // The points of the earlier optimisation go; the cache, its file and the
    // evaluation queue set up by the caller stay.
    if (CacheBase::hasInstance())
    {
        CacheBase::getInstance()->clear();
    }
    EvalPoint::resetCurrentTag();
}

// ---------------------------------------------------------------------------
// One run at a time
// ---------------------------------------------------------------------------

namespace
{

/// Why the run of the process could not be claimed (`RunClaim`).
std::string runRefusal(RunClaim::Answer claim)
{
    if (RunClaim::Answer::FORKED == claim)
    {
        return "This process was forked while a run was under way (in another thread, or inside "
               "its evaluator): it holds a copy of that run and cannot start one of its own. "
               "Start such processes before or after a run, or have them execute a program.";
    }
    return "A run is already under way in this process: runs cannot overlap (another thread, or "
           "a run started from inside the evaluator of the run under way). Start this run once "
           "the other one has ended.";
}

} // namespace

void MainStep::start()
{
    claimRun();
    // The run's parameter file is read into an empty store: the values that
    // the lines given before gave stay, and a keyword of both is not taken
    // for a repetition.
    if (nullptr != _allParams)
    {
        _allParams->forgetParamLines();
    }
    try
    {
        Step::start();
    }
    catch (...)
    {
        EvaluationGate::stopIfExiting();
        throw;
    }
}

void MainStep::end()
{
    if (!_refusal.empty())
    {
        QARNO_THROW(Exception, _refusal);
    }
    // A step whose run ended has nothing left to end: a program that ends
    // it again (a guard of the run that ends it in its destructor, which
    // may not throw) goes on. What the process holds now (the graces
    // deferred, the cache file's lock) is another run's, or nobody's.
    if (_runEnded)
    {
        return;
    }
    // A step that never held a run has none to end: it is misused.
    if (!_holdsRun)
    {
        QARNO_THROW(Exception, "MainStep: no run to end. start() must run before end().");
    }
    try
    {
        Step::end();
    }
    catch (...)
    {
        EvaluationGate::stopIfExiting();
        throw;
    }
    giveUpRun();
    _runEnded = true;
}

void MainStep::claimRun()
{
    if (_holdsRun)
    {
        return;
    }
    // The reason is the one found where the claim was refused: a run()
    // or end() later says it again, whatever happened meanwhile.
    const RunClaim::Answer claim = RunClaim::claim();
    if (RunClaim::Answer::TAKEN != claim)
    {
        _refusal = runRefusal(claim);
        _flushAtDestruction = false;
        QARNO_THROW(Exception, _refusal);
    }
    // A process that exits starts no run: its exit ends the run under way,
    // and would not wait for this one.
    if (!ProcessEnding::runStarts(*this))
    {
        RunClaim::giveUp();
        _refusal = "The process is exiting: no run starts any more.";
        _flushAtDestruction = false;
        QARNO_THROW(Exception, _refusal);
    }
    _holdsRun = true;
    _runEnded = false;
    _refusal.clear();
    _flushAtDestruction = true;
}

void MainStep::giveUpRun() noexcept
{
    if (_holdsRun)
    {
        _holdsRun = false;
        // With the claim of the run. While the process exits from another
        // thread, this thread stays here.
        EvaluationGate::runEnds();
    }
}

} // namespace QARNO_4_0_0
