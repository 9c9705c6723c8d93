/*
 * Defines the evaluator-control parameter set: a table of three keyword definitions (opportunistic
 * evaluation, cache use and a per-subproblem evaluation budget) that init registers, and a check
 * that settles the budget. checkAndComply verifies the help texts and stops early unless the set
 * is flagged. Otherwise it turns a budget of 0 into the largest size_t, and does the same when run
 * parameters are given with neither space decomposition on. Only then is the flag cleared. init
 * must run before checkAndComply.
 */
#include "Param/EvaluatorControlParameters.hpp"

#include <cstddef>
#include <exception>
#include <limits>
#include <vector>

#include "Param/RunParameters.hpp"
#include "Util/Exception.hpp"
#include "Util/OutlivesExit.hpp"

namespace QARNO_4_0_0
{

namespace
{

// keyword, type, default, short info, help, help keywords,
// algoCompatibilityCheck, restartAttribute, uniqueEntry
const std::vector<AttributeDefinition>& definitionTable()
{
    // Built on the first call only. The fields of each row follow the order of the comment above,
    // and the last three texts are read as booleans at registration.
    static const OutlivesExit<std::vector<AttributeDefinition>> table(std::vector<
                                                                      AttributeDefinition>{
        {"OPPORTUNISTIC_EVAL", "bool", "true",
         " Opportunistic strategy: Terminate evaluations as soon as a success is found ",
         " \n"
         " . Opportunistic strategy: terminate the evaluations as soon as a success is found\n"
         "  \n"
         " . This is the default value of the other opportunistic parameters, search steps "
         "included, and the value used by the poll\n"
         "  \n"
         " . Argument: one boolean ('yes' or 'no')\n"
         "  \n"
         " . Type 'qarno -h opportunistic' to see the other opportunistic options\n"
         "  \n"
         " . Example: OPPORTUNISTIC_EVAL no # complete evaluations\n"
         "  \n"
         " . Default: true\n\n",
         "  advanced opportunistic oppor eval evals evaluation evaluations terminate list success "
         "successes  ",
         "true", "true", "true"},
        {"USE_CACHE", "bool", "true", " Use cache in algorithms ",
         " \n"
         " . When false, the cache is not used at all and points may be evaluated more than "
         "once\n"
         "  \n"
         " . Recommended for a large DIMENSION with cheap evaluations\n"
         "  \n"
         " . May be on for the top algorithm and off for a sub-algorithm\n"
         "  \n"
         " . A non-empty CACHE_FILE is still read and written: it keeps the points read "
         "from it and, with HOT_RESTART_WRITE_FILES, the points the next run goes on from\n"
         "  \n"
         " . Argument: one boolean ('yes' or 'no')\n"
         "  \n"
         " . Example: USE_CACHE false\n"
         "  \n"
         " . Default: true\n\n",
         "  advanced  ", "true", "false", "true"},
        {"MAX_BB_EVAL_IN_SUBPROBLEM", "size_t", "INF",
         " Max number of evaluations for each subproblem ",
         " \n"
         " . Sequential and parallel space decomposition (SSD-MADS, PSD-MADS): maximum number "
         "of evaluations in each MADS subproblem\n"
         "  \n"
         " . Argument: one positive integer\n"
         "  \n"
         " . An INF value, or 0, disables this criterion\n"
         "  \n"
         " . Example: MAX_BB_EVAL_IN_SUBPROBLEM 10\n"
         "  \n"
         " . Default: INF\n\n",
         "  advanced psd ssd mads parallel sequential decomposition subproblem  ", "true", "false",
         "true"},
    });
    return *table;
}

} // namespace

void EvaluatorControlParameters::init()
{
    // initFromTable takes the table by value, so each set works on its own copy. Calling init
    // twice on one set throws, because a keyword already in the set is refused.
    initFromTable("EvaluatorControl", definitionTable());
}

void EvaluatorControlParameters::checkAndComply(const std::shared_ptr<RunParameters>& run)
{
    checkInfo();

    // Storing values sets the flag again (markToBeChecked), so a set unchanged since its last
    // check skips the work below.
    if (!toBeChecked())
    {
        return;
    }

    // A budget of 0 would let no sub-problem evaluate anything; it means no
    // limit, as for the other budgets.
    if (0 == getSpValue<size_t>("MAX_BB_EVAL_IN_SUBPROBLEM", false, false))
    {
        // The read above passes flagCheck false: the set is still flagged at this point, and a
        // checked read would throw ParameterToBeChecked.
        setSpValueDefault<size_t>("MAX_BB_EVAL_IN_SUBPROBLEM", std::numeric_limits<size_t>::max());
    }
    if (nullptr != run)
    {
        // The sub-problem budget only holds for the space decompositions.
        const bool psdMads = run->getAttributeValue<bool>("PSD_MADS_OPTIMIZATION");
        // getAttributeValue makes a checked read, so run must have passed its own check first, or
        // ParameterToBeChecked is thrown.
        const bool ssdMads = run->getAttributeValue<bool>("SSD_MADS_OPTIMIZATION");
        if (!psdMads && !ssdMads)
        {
            // Example: a budget of 10 with both decompositions off ends as the largest size_t, so
            // this criterion never stops anything.
            setSpValueDefault<size_t>("MAX_BB_EVAL_IN_SUBPROBLEM",
                                      std::numeric_limits<size_t>::max());
        }
    }

    // Cleared last: if a step above throws, the set stays flagged and the next call runs the whole
    // check again.
    _toBeChecked = false;
}

} // namespace QARNO_4_0_0
