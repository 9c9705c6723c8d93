#include "Algos/ProcessState.hpp"

#include <cstdlib>
#include <memory>
#include <new>

#include "Algos/EvcInterface.hpp"
#include "Algos/NelderMead/NMSettings.hpp"
#include "Algos/PhaseOne/PhaseOne.hpp"
#include "Algos/Step.hpp"
#include "Algos/Subproblem.hpp"
#include "Algos/SubproblemManager.hpp"
#include "Cache/CacheBase.hpp"
#include "Eval/ComputeSuccessType.hpp"
#include "Eval/Eval.hpp"
#include "Eval/EvalPoint.hpp"
#include "Eval/Evaluator.hpp"
#include "Eval/EvaluatorControl.hpp"
#include "Eval/FirstEvalFailure.hpp"
#include "Math/Double.hpp"
#include "Math/RNG.hpp"
#include "Output/OutputDirectToFile.hpp"
#include "Output/OutputQueue.hpp"
#include "Param/Parameters.hpp"
#include "Param/RunParameters.hpp"
#include "Util/AllStopReasons.hpp"
#include "Util/Clock.hpp"
#include "Util/MemoryLimit.hpp"
#include "Util/TextConstants.hpp"
#include "Util/WriteFailures.hpp"
#include "teskora/Diagnostics.hpp"

namespace QARNO_4_0_0
{

namespace
{

/// Who resets a state.
enum class ResetAt
{
    /// Every run's start, and a whole-process reset.
    RUN_START,
    /// Only a whole-process reset: the embedding program may have set it up
    /// for the run.
    PROCESS
};

struct ProcessStateItem
{
    const char* name;
    ResetAt resetAt;
    void (*reset)();
    /// The reset at a run's start, when it differs from `reset`.
    void (*runStartReset)();
};

void resetNumberTexts()
{
    // Written where they change only: other threads may read them meanwhile.
    Double::setEpsilon(Double::DEFAULT_EPSILON);
    Double::setTexts(UNDEF_TEXT, INF_TEXT);
}

void resetStandardGenerator()
{
    // The surrogate library draws from the standard generator, which a new
    // process starts as if seeded with 1.
    std::srand(1);
}

void resetQueueSuccessRule()
{
    // Phase one installs its own rule; a run that ended inside it (an
    // interrupt, an exception) would leave it to the next run.
    const auto& evc = EvcInterface::getEvaluatorControl();
    if (nullptr != evc && evc->isMainThread(getThreadNum()) && EvalType::BB == evc->getEvalType(-1))
    {
        evc->setComputeSuccessTypeFunction(ComputeSuccessType::defaultComputeSuccessType);
    }
}

// Foundation, parameters, output, evaluation, steps: a state is reset before
// the states of the layers below it that its reset may touch.
const ProcessStateItem ITEMS[] = {
    {"number texts and tolerance", ResetAt::RUN_START, resetNumberTexts, nullptr},
    {"random generator", ResetAt::RUN_START, [] { RNG::reset(); }, nullptr},
    // The program's own too, which another of its threads may be drawing
    // from: a run does not draw from it.
    {"standard random generator", ResetAt::PROCESS, resetStandardGenerator, nullptr},
    {"surrogate diagnostics stream", ResetAt::RUN_START, [] { TESKORA::set_diag_stream(nullptr); },
     nullptr},
    {"shared stop reasons", ResetAt::RUN_START, [] { AllStopReasons::setSharedStarted(); },
     nullptr},
    // MAX_TIME and the reported time count from the run's start.
    {"run clock", ResetAt::RUN_START, [] { Clock::reset(); }, nullptr},
    {"parameter entries", ResetAt::RUN_START, [] { Parameters::_paramEntries.eraseAll(); },
     nullptr},
    // A keyword keeps its value type while a parameter set holds it.
    {"value types of keywords no set holds", ResetAt::RUN_START,
     [] { Parameters::forgetUnheldTypes(); }, nullptr},
    {"unknown-keyword warning", ResetAt::RUN_START,
     [] { RunParameters::_warningUnknownParamShown = false; }, nullptr},
    {"output queue", ResetAt::PROCESS, [] { OutputQueue::resetInstance(); }, nullptr},
    {"history and solution writer", ResetAt::PROCESS, [] { OutputDirectToFile::resetInstance(); },
     nullptr},
    {"solution-file switch", ResetAt::RUN_START,
     [] { OutputDirectToFile::getInstance()->_writeSolutionFile = true; }, nullptr},
    {"files that could not be written", ResetAt::RUN_START, [] { WriteFailures::reset(); },
     nullptr},
    {"evaluation point tags", ResetAt::PROCESS, [] { EvalPoint::resetCurrentTag(); }, nullptr},
    {"evaluation rules", ResetAt::RUN_START, [] { Eval::resetComputeRules(); }, nullptr},
    {"first failed evaluation", ResetAt::RUN_START, [] { FirstEvalFailure::reset(); }, nullptr},
    {"cache", ResetAt::PROCESS, [] { CacheBase::resetInstance(); }, nullptr},
    {"cache hits", ResetAt::RUN_START, [] { CacheBase::_nbCacheHits.store(0); }, nullptr},
    {"blackbox temporary files", ResetAt::PROCESS, [] { Evaluator::removeTmpFiles(); }, nullptr},
    {"blackbox time limit", ResetAt::RUN_START,
     [] { Evaluator::setTimeLimit(Evaluator::NO_TIME_LIMIT); }, nullptr},
    {"success rule of the evaluation queue", ResetAt::RUN_START, resetQueueSuccessRule, nullptr},
    {"evaluation queue", ResetAt::PROCESS, [] { EvcInterface::setEvaluatorControl(nullptr); },
     nullptr},
    {"interrupt flags", ResetAt::RUN_START, [] { Step::resetInterruptState(); }, nullptr},
    {"user callbacks", ResetAt::PROCESS, [] { Step::resetCallbacks(); }, nullptr},
    // At a run's start with the warning that an earlier run left entries.
    {"sub-problem registry", ResetAt::RUN_START, [] { SubproblemManager::clear(); },
     [] { SubproblemManager::reset(); }},
    {"phase-one output types", ResetAt::RUN_START, [] { PhaseOne::_bboutputtypes.clear(); },
     nullptr},
    {"last sub-problem parameters", ResetAt::RUN_START, [] { Subproblem::forgetLastParameters(); },
     nullptr},
    {"kept point placement", ResetAt::RUN_START, [] { EvcInterface::forgetPointPlacement(); },
     nullptr},
    {"kept Nelder-Mead settings", ResetAt::RUN_START, [] { NMSettings::forgetKept(); }, nullptr},
    {"place of the memory cgroup", ResetAt::RUN_START, [] { CgroupMemory::forgetPlace(); },
     nullptr},
};

} // namespace

void resetProcessState()
{
    for (const auto& item : ITEMS)
    {
        item.reset();
    }
}

void resetRunState()
{
    for (const auto& item : ITEMS)
    {
        if (ResetAt::RUN_START == item.resetAt)
        {
            (nullptr != item.runStartReset) ? item.runStartReset() : item.reset();
        }
    }
}

void releaseRunState() noexcept
{
    try
    {
        // The queue first: it gives its unevaluated points back to the cache.
        EvcInterface::setEvaluatorControl(nullptr);
        CacheBase::resetInstance();
    }
    catch (...)
    {
        // A destructor does not throw; what is left goes with the process.
    }
}

namespace
{

/// What `abandonRunState` left to the process, kept where a leak checker
/// at the exit finds it: it outlives the exit on purpose.
const void* volatile gAbandoned[4] = {};

} // namespace

void abandonRunState() noexcept
{
    // A reference more that is never given back: the queue outlives the
    // process's exit.
    gAbandoned[0] =
        new (std::nothrow) std::shared_ptr<EvaluatorControl>(EvcInterface::getEvaluatorControl());
    if (CacheBase::hasInstance())
    {
        gAbandoned[1] = CacheBase::getInstance().get();
    }
    if (OutputQueue::hasInstance())
    {
        gAbandoned[2] = OutputQueue::getInstance().get();
    }
    if (OutputDirectToFile::hasInstance())
    {
        gAbandoned[3] = OutputDirectToFile::getInstance().get();
    }
    CacheBase::abandonInstance();
    OutputQueue::abandonInstance();
    OutputDirectToFile::abandonInstance();
}

std::vector<std::string> processStateNames(bool runStartOnly)
{
    std::vector<std::string> names;
    for (const auto& item : ITEMS)
    {
        if (!runStartOnly || ResetAt::RUN_START == item.resetAt)
        {
            names.emplace_back(item.name);
        }
    }
    return names;
}

} // namespace QARNO_4_0_0
