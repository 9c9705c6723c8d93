/*
 * Builds and drives the search phase of a MADS iteration from one table with a row per search
 * method. Each row gives a factory, a way to switch the method off in the run parameters, the
 * inner runs that keep it, and an optional memory check. The constructor makes one method per row,
 * in table order. runImp runs the enabled methods in that order until one succeeds beyond a
 * partial success, while generateTrialPoints gathers every enabled method's points and evaluates
 * nothing. The static helpers apply the same table outside any Search: one switches off what an
 * inner run does not keep, the other checks sizes before a run.
 */
#include "Algos/Mads/Search.hpp"

#include <algorithm>
#include <string>

#include "Algos/EvcInterface.hpp"
#include "Algos/Mads/LHSearchMethod.hpp"
#include "Algos/Mads/NMSearchMethod.hpp"
#include "Algos/Mads/QuadSearchMethod.hpp"
#include "Algos/Mads/SearchMethodBase.hpp"
#include "Algos/Mads/SpeculativeSearchMethod.hpp"
#include "Algos/Mads/TeskoraSearchMethod.hpp"
#include "Algos/Mads/UserSearchMethod.hpp"
#include "Eval/EvaluatorControl.hpp"
#include "Output/OutputQueue.hpp"
#include "Param/RunParameters.hpp"
#include "Type/LHSearchType.hpp"
#include "Util/AllStopReasons.hpp"
#include "Util/OutlivesExit.hpp"
#include "Util/StopReasonTypes.hpp"
#include "Util/Utils.hpp"

namespace QARNO_4_0_0
{

namespace
{

// One instantiation per method type, each matching the signature of the table's make pointer.
template <class Method> std::shared_ptr<SearchMethodBase> makeMethod(const Search* search)
{
    return std::make_shared<Method>(search);
}

// Each instantiation is a plain function the table can point to. The keyword must be a named array
// with static storage, as the arrays below are, because a string literal cannot be a template
// argument.
template <const char* KEYWORD> void switchOffFlag(RunParameters& runParams)
{
    runParams.setAttributeValue(KEYWORD, false);
}

const char SPECULATIVE_SEARCH[] = "SPECULATIVE_SEARCH";
const char QUAD_MODEL_SEARCH[] = "QUAD_MODEL_SEARCH";
const char TESKORA_SEARCH[] = "TESKORA_SEARCH";
const char NM_SEARCH[] = "NM_SEARCH";

// LH_SEARCH is not a flag: it is switched off by giving it the LHSearchType built from "0 0", not
// false.
void switchOffLatinHypercube(RunParameters& runParams)
{
    runParams.setAttributeValue("LH_SEARCH", LHSearchType("0 0"));
}

void speculativeFitsInMemory(const RunParameters& runParams, size_t evaluationsLeft, size_t n)
{
    // A search that is off allocates nothing, so its size setting is not checked.
    if (runParams.getAttributeValue<bool>(SPECULATIVE_SEARCH))
    {
        SpeculativeSearchMethod::checkFitsInMemory(
            runParams.getAttributeValue<size_t>("SPECULATIVE_SEARCH_MAX"), evaluationsLeft, n);
    }
}

void latinHypercubeFitsInMemory(const RunParameters& runParams, size_t evaluationsLeft, size_t n)
{
    const auto lhSearch = runParams.getAttributeValue<LHSearchType>("LH_SEARCH");
    if (lhSearch.isEnabled())
    {
        // The sample of the first iteration or of a later one, whichever is
        // larger, as far as the budgets let it be.
        const size_t largest = std::max(lhSearch.getNbInitial(), lhSearch.getNbIteration());
        // For example, with 100 initial points, 20 per iteration and 50 evaluations left, the
        // check covers min(100, 50) = 50 points.
        LHSearchMethod::checkFitsInMemory(lhSearch, std::min(largest, evaluationsLeft), n);
    }
}

// Builds one row. The memory check defaults to null, as for the user, quadratic, surrogate and
// Nelder-Mead rows.
SearchMethodEntry entry(const char* keyword,
                        std::shared_ptr<SearchMethodBase> (*make)(const Search*),
                        void (*switchOff)(RunParameters&), bool inQuadModelOptimization,
                        bool inTeskoraModelOptimization, bool inPsdPollster,
                        void (*checkFitsInMemory)(const RunParameters&, size_t, size_t) = nullptr)
{
    SearchMethodEntry e;
    e.keyword = keyword;
    e.make = make;
    e.switchOff = switchOff;
    e.inQuadModelOptimization = inQuadModelOptimization;
    e.inTeskoraModelOptimization = inTeskoraModelOptimization;
    e.inPsdPollster = inPsdPollster;
    e.checkFitsInMemory = checkFitsInMemory;
    return e;
}

} // namespace

bool SearchMethodEntry::runsIn(InnerRun innerRun) const
{
    switch (innerRun)
    {
    case InnerRun::QUAD_MODEL_OPTIMIZATION:
        return inQuadModelOptimization;
    case InnerRun::TESKORA_MODEL_OPTIMIZATION:
        return inTeskoraModelOptimization;
    case InnerRun::PSD_POLLSTER:
        return inPsdPollster;
    }
    // Reached only by a value outside the three enumerators; such a run keeps no method.
    return false;
}

const std::vector<SearchMethodEntry>& Search::methodTable()
{
    // Inside a model optimisation the model searches would model the model,
    // and Nelder-Mead would spend the quadratic model's small budget; the
    // surrogate model's own Latin-hypercube design replaces LH_SEARCH there.
    // The pollster only polls. A method whose size is a setting says what
    // memory that size needs.
    //          keyword, factory, switch, quad, teskora, pollster, memory check
    static const OutlivesExit<std::vector<SearchMethodEntry>> table(std::vector<SearchMethodEntry>{
        entry(SPECULATIVE_SEARCH, makeMethod<SpeculativeSearchMethod>,
              switchOffFlag<SPECULATIVE_SEARCH>, true, true, false, speculativeFitsInMemory),
        entry("", makeMethod<UserSearchMethod>, nullptr, true, true, true),
        entry(QUAD_MODEL_SEARCH, makeMethod<QuadSearchMethod>, switchOffFlag<QUAD_MODEL_SEARCH>,
              false, false, false),
        entry(TESKORA_SEARCH, makeMethod<TeskoraSearchMethod>, switchOffFlag<TESKORA_SEARCH>, false,
              false, false),
        entry("LH_SEARCH", makeMethod<LHSearchMethod>, switchOffLatinHypercube, true, true, false,
              latinHypercubeFitsInMemory),
        entry(NM_SEARCH, makeMethod<NMSearchMethod>, switchOffFlag<NM_SEARCH>, false, true, false),
    });
    // Every call returns the same vector, so the running order is the same for every Search.
    return *table;
}

void Search::switchOffSearchesFor(InnerRun innerRun, RunParameters& runParams,
                                  const std::vector<SearchMethodEntry>& table)
{
    for (const auto& method : table)
    {
        // A row kept in the inner run is left as the user set it. For example,
        // QUAD_MODEL_OPTIMIZATION switches off the quadratic, surrogate and Nelder-Mead searches,
        // and PSD_POLLSTER switches off every method but the user search, whose row has no
        // switch-off.
        if (!method.runsIn(innerRun) && nullptr != method.switchOff)
        {
            method.switchOff(runParams);
        }
    }
}

void Search::checkFitsInMemory(const RunParameters& runParams, size_t evaluationsLeft, size_t n,
                               const std::vector<SearchMethodEntry>& table)
{
    for (const auto& method : table)
    {
        // Each check throws when its setting is too large, so the first refusal stops the loop:
        // speculative is checked before Latin hypercube.
        if (nullptr != method.checkFitsInMemory)
        {
            method.checkFitsInMemory(runParams, evaluationsLeft, n);
        }
    }
}

Search::Search(const Step* parentStep) : Step(parentStep), IterationUtils(this), _searchMethods()
{
    init();
}

Search::~Search()
{
    _searchMethods.clear();
}

void Search::init()
{
    setName("Search");
    // Checked before the methods are made, since each one takes this step as its parent.
    verifyParentNotNull();

    // The running order is that of the table. Each method reads its own
    // parameters and says whether it is enabled.
    for (const auto& method : methodTable())
    {
        _searchMethods.push_back(method.make(this));
    }
}

bool Search::isEnabled() const
{
    // Empty or all disabled gives false.
    return std::any_of(_searchMethods.begin(), _searchMethods.end(),
                       [](const std::shared_ptr<SearchMethodBase>& method)
                       { return method->isEnabled(); });
}

void Search::startImp()
{
    // Normal mode only. generateTrialPoints passes true for gathering mode, so each operation
    // refuses the other mode.
    verifyGenerateAllPointsBeforeEval("virtual void QARNO_4_0_0::Search::startImp()", false);
}

bool Search::runImp()
{
    verifyGenerateAllPointsBeforeEval("virtual bool QARNO_4_0_0::Search::runImp()", false);

    if (!isEnabled())
    {
        AddOutputDebug("Search method is disabled. Early out.");
        // Leaves the success type unset, and reports no full success, so the poll still runs.
        return false;
    }

    const bool showDebug = OutputQueue::getInstance()->goodLevel(OutputLevel::LEVEL_DEBUG);
    if (showDebug)
    {
        AddOutputDebug("Going through all search methods until we get a success");
    }

    // Starting at NOT_EVALUATED lets std::max keep the best result in the enum's order. If no
    // method runs, it stays NOT_EVALUATED.
    SuccessType bestSuccess = SuccessType::NOT_EVALUATED;
    bool fullSuccess = false;
    for (const auto& method : _searchMethods)
    {
        const bool enabled = method->isEnabled();
        if (showDebug)
        {
            AddOutputDebug("Search method " + method->getName() +
                           (enabled ? " is enabled" : " not enabled"));
        }
        if (!enabled)
        {
            continue;
        }

        method->start();
        method->run();
        // Read after run and before end, so the value recorded is the one the run produced.
        const SuccessType methodSuccess = method->getSuccessType();
        bestSuccess = std::max(bestSuccess, methodSuccess);
        method->end();

        // A full success ends the search whatever the opportunism setting;
        // a partial one lets the later methods try to do better.
        if (methodSuccess > SuccessType::PARTIAL_SUCCESS)
        {
            if (OutputQueue::getInstance()->goodLevel(OutputLevel::LEVEL_INFO))
            {
                AddOutputInfo(method->getName() + " is successful. Stop reason: " +
                              (nullptr == _stopReasons ? std::string()
                                                       : _stopReasons->getStopReasonAsString()));
            }
            fullSuccess = true;
            break;
        }
    }

    // The best of the methods run, even when the method that ran last did worse.
    setSuccessType(bestSuccess);
    return fullSuccess;
}

void Search::endImp()
{
    verifyGenerateAllPointsBeforeEval("virtual void QARNO_4_0_0::Search::endImp()", false);

    if (!isEnabled())
    {
        return;
    }
    // A method that ran a sub-algorithm on a budget of its own may leave its
    // lap stop reason behind; the poll and the next iterations must still
    // evaluate.
    const auto& evc = EvcInterface::getEvaluatorControl();
    // Only this lap stop reason is reset to STARTED for this thread. Any other stop reason stays
    // and still stops the run.
    if (nullptr != evc && evc->testIf(EvalMainThreadStopType::LAP_MAX_BB_EVAL_REACHED))
    {
        evc->setStopReason(getThreadNum(), EvalMainThreadStopType::STARTED);
    }
}

void Search::generateTrialPoints()
{
    // Gathering mode only; start, run and end pass false.
    verifyGenerateAllPointsBeforeEval("virtual void QARNO_4_0_0::Search::generateTrialPoints()",
                                      true);

    for (const auto& method : _searchMethods)
    {
        if (!method->isEnabled())
        {
            continue;
        }
        method->generateTrialPoints();
        for (const auto& point : method->getTrialPoints())
        {
            insertTrialPoint(point);
        }
    }

    // Checked once on the merged set. Each method has already projected its own points during its
    // own generateTrialPoints.
    verifyPointsAreOnMesh(getName());
}

} // namespace QARNO_4_0_0
