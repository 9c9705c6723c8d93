/*
 * Gathers the Nelder-Mead parameters from a run parameter set and a problem parameter set into an
 * NMSettings object that is shared read-only. read copies each value once. readOrKept keeps its
 * last result for the whole process and returns it again while the same two parameter objects are
 * given and neither change count has moved; forgetKept empties that store. of resolves the
 * settings for a step: from the nearest enclosing algorithm when that is an NM, else by a fresh
 * read from the step's own parameters.
 */
#include "Algos/NelderMead/NMSettings.hpp"

#include "Algos/NelderMead/NM.hpp"
#include "Algos/Step.hpp"
#include "Param/PbParameters.hpp"
#include "Param/RunParameters.hpp"
#include "Util/Exception.hpp"
#include "Util/OutlivesExit.hpp"

namespace QARNO_4_0_0
{

std::shared_ptr<const NMSettings> NMSettings::read(const RunParameters& runParams,
                                                   const PbParameters& pbParams)
{
    auto settings = std::make_shared<NMSettings>();
    settings->optimization = runParams.getAttributeValue<bool>("NM_OPTIMIZATION");
    settings->stopOnSuccess = runParams.getAttributeValue<bool>("NM_SEARCH_STOP_ON_SUCCESS");
    settings->deltaE = runParams.getAttributeValue<Double>("NM_DELTA_E");
    settings->deltaIC = runParams.getAttributeValue<Double>("NM_DELTA_IC");
    settings->deltaOC = runParams.getAttributeValue<Double>("NM_DELTA_OC");
    settings->gamma = runParams.getAttributeValue<Double>("NM_GAMMA");
    settings->searchRankEps = runParams.getAttributeValue<Double>("NM_SEARCH_RANK_EPS");
    settings->includeLength = runParams.getAttributeValue<Double>("NM_SIMPLEX_INCLUDE_LENGTH");
    settings->includeFactor = runParams.getAttributeValue<size_t>("NM_SIMPLEX_INCLUDE_FACTOR");
    settings->maxIterationPerMegaIteration =
        runParams.getAttributeValue<size_t>("MAX_ITERATION_PER_MEGAITERATION");
    // Dimension and bounds come from the problem set; all other values come from the run set.
    settings->dimension = pbParams.getAttributeValue<size_t>("DIMENSION");
    settings->lowerBound = pbParams.getAttributeValue<ArrayOfDouble>("LOWER_BOUND");
    settings->upperBound = pbParams.getAttributeValue<ArrayOfDouble>("UPPER_BOUND");
    return settings;
}

namespace
{

/// The last settings read, with the sets they were read from, held weakly,
/// and the sets' change counts then.
struct KeptSettings
{
    // Held weakly so the store does not keep the parameter sets alive; once they are destroyed,
    // lock() yields null and cannot match a live argument.
    std::weak_ptr<RunParameters> runParams;
    std::weak_ptr<PbParameters> pbParams;
    // Change counts taken at read time; any change that moves a set's count makes the kept
    // settings stale.
    size_t runChanges = 0;
    size_t pbChanges = 0;
    std::shared_ptr<const NMSettings> settings;
};

KeptSettings& keptSettings()
{
    // One instance for the process, created on the first call.
    static OutlivesExit<KeptSettings> kept;
    return *kept;
}

} // namespace

std::shared_ptr<const NMSettings>
NMSettings::readOrKept(const std::shared_ptr<RunParameters>& runParams,
                       const std::shared_ptr<PbParameters>& pbParams)
{
    KeptSettings& kept = keptSettings();
    // A hit needs all of these: kept settings exist, both sets are the very same objects (pointer
    // equality, not equal contents), and both counts are unchanged. After a read with run count 4,
    // one change to the run set makes the count 5, so the next call misses and reads again.
    if (nullptr != kept.settings && kept.runParams.lock() == runParams &&
        kept.pbParams.lock() == pbParams && kept.runChanges == runParams->getChangeCount() &&
        kept.pbChanges == pbParams->getChangeCount())
    {
        return kept.settings;
    }
    // Read before anything is kept: a read that throws keeps nothing.
    auto settings = read(*runParams, *pbParams);
    kept.runParams = runParams;
    kept.pbParams = pbParams;
    kept.runChanges = runParams->getChangeCount();
    kept.pbChanges = pbParams->getChangeCount();
    kept.settings = std::move(settings);
    return kept.settings;
}

void NMSettings::forgetKept()
{
    // Assigning a default value drops the settings and both weak references, so the next
    // readOrKept reads anew.
    keptSettings() = KeptSettings();
}

bool NMSettings::keepsSettings()
{
    return nullptr != keptSettings().settings;
}

std::shared_ptr<const NMSettings> NMSettings::of(const Step& step)
{
    // The walk starts at the parent: the step itself may still be under
    // construction, and its type cannot be asked yet.
    for (const Step* s = step.getParentStep(); nullptr != s; s = s->getParentStep())
    {
        // Only the first algorithm above the step is looked at; if it is not an NM, the walk
        // stops, so an NM further up, beyond another algorithm, is ignored.
        if (s->isAnAlgorithm())
        {
            if (const auto* nm = dynamic_cast<const NM*>(s))
            {
                return nm->getSettings();
            }
            break;
        }
    }
    const auto& runParams = step.getRunParams();
    const auto& pbParams = step.getPbParams();
    if (nullptr == runParams || nullptr == pbParams)
    {
        QARNO_THROW(Exception, "The Nelder-Mead steps need the run and problem parameters");
    }
    // Without an NM ancestor, the settings are read fresh on every call and are not kept.
    return read(*runParams, *pbParams);
}

} // namespace QARNO_4_0_0
