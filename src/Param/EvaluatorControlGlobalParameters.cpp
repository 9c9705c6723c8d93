/*
 * Holds the evaluation-control parameters shared by a whole run (evaluation budgets, block sizes,
 * clearing of the queue, temporary directory and random ordering) in a definition table, and
 * checks them against the checked problem set. The check first turns zero budgets into the
 * unlimited value, then derives MAX_EVAL when every variable is granular and no total budget
 * remains. It then validates the surrogate budget and block size and caps that block size at that
 * budget. The derived MAX_EVAL is remembered in _granularMaxEval, so that granularMaxEvalMessage
 * reports it only while MAX_EVAL still holds that value.
 */
#include "Param/EvaluatorControlGlobalParameters.hpp"

#include <cstddef>
#include <exception>
#include <limits>
#include <vector>

#include "Math/ArrayOfDouble.hpp"
#include "Math/Double.hpp"
#include "Param/PbParameters.hpp"
#include "Util/Exception.hpp"
#include "Util/OutlivesExit.hpp"
#include "Util/Utils.hpp"

namespace QARNO_4_0_0
{

namespace
{

// The largest size_t stands for the unlimited budget: the check writes it in place of a zero
// budget and reads MAX_EVAL at this value as "no total budget given".
constexpr size_t SIZE_T_INF = std::numeric_limits<size_t>::max();

// keyword, type, default, short info, help, help keywords,
// algoCompatibilityCheck, restartAttribute, uniqueEntry
const std::vector<AttributeDefinition>& definitionTable()
{
    // Built on the first call and shared by every later one; init hands it to initFromTable under
    // the type name "EvaluatorControl".
    static const OutlivesExit<std::vector<AttributeDefinition>> table(std::vector<
                                                                      AttributeDefinition>{
        {"MAX_BB_EVAL", "size_t", "INF",
         " Stopping criterion on the number of blackbox evaluations ",
         " \n"
         " . Maximum number of blackbox evaluations\n"
         "  \n"
         " . Argument: one positive integer\n"
         "  \n"
         " . An INF value, or 0, disables this criterion\n"
         "  \n"
         " . Evaluations taken from the cache (cache hits) are not counted\n"
         "  \n"
         " . Never exceeded: a block of BB_MAX_BLOCK_SIZE points is cut to the evaluations "
         "it leaves\n"
         "  \n"
         " . Example: MAX_BB_EVAL 1000\n"
         "  \n"
         " . Default: INF\n\n",
         "  basic stop stops stopping max maximum criterion criterions blackbox blackboxes bb  ",
         "false", "true", "true"},
        {"MAX_EVAL", "size_t", "INF",
         " Stopping criterion on the number of evaluations (blackbox and cache) ",
         " \n"
         " . Maximum number of evaluations, cache hits included\n"
         "  \n"
         " . Argument: one positive integer\n"
         "  \n"
         " . An INF value, or 0, disables this criterion\n"
         "  \n"
         " . Example: MAX_EVAL 1000\n"
         "  \n"
         " . Not given while every variable is granular: 100000 x (n + 1)^2 for n "
         "variables (10 x MAX_BB_EVAL when larger), so that a run circling its best "
         "point on the grid ends\n"
         "  \n"
         " . Default: INF\n\n",
         "  advanced stop stops stopping max maximum criterion criterions blackbox blackboxes bb "
         "eval evals evaluation evaluations cache  ",
         "false", "true", "true"},
        {"BB_MAX_BLOCK_SIZE", "size_t", "1",
         " Size of blocks of points, to be used for parallel evaluations ",
         " \n"
         " . Maximum number of points sent at once to the blackbox executable\n"
         "  \n"
         " . The blackbox executable may evaluate the points of a block in parallel\n"
         "  \n"
         " . Opportunistic strategies may apply after each block of evaluations\n"
         "  \n"
         " . A block is cut to what the budgets leave (MAX_BB_EVAL, MAX_EVAL, "
         "MAX_BB_EVAL_IN_SUBPROBLEM): no count exceeds its budget\n"
         "  \n"
         " . Argument: one integer > 0\n"
         "  \n"
         " . Example: BB_MAX_BLOCK_SIZE 3\n"
         "  \n"
         " . Default: 1\n\n",
         "  advanced block parallel  ", "true", "true", "true"},
        {"SGTE_MAX_BLOCK_SIZE", "size_t", "INF",
         " Size of blocks of points, to be used for parallel evaluations ",
         " \n"
         " . Maximum number of points sent at once to the surrogate library\n"
         "  \n"
         " . The surrogate library may evaluate the points of a block in parallel\n"
         "  \n"
         " . Opportunistic strategies may apply after each block of evaluations\n"
         "  \n"
         " . When above 1, the number of surrogate evaluations may exceed MAX_SGTE_EVAL\n"
         "  \n"
         " . Argument: one integer > 0\n"
         "  \n"
         " . Example: SGTE_MAX_BLOCK_SIZE 100\n"
         "  \n"
         " . Default: INF\n\n",
         "  advanced block parallel  ", "true", "true", "true"},
        {"MAX_BLOCK_EVAL", "size_t", "INF",
         " Stopping criterion on the number of blocks evaluations ",
         " \n"
         " . Maximum number of block evaluations\n"
         "  \n"
         " . Argument: one positive integer\n"
         "  \n"
         " . An INF value, or 0, disables this criterion\n"
         "  \n"
         " . Example: MAX_BLOCK_EVAL 100\n"
         "  \n"
         " . Default: INF\n\n",
         "  advances block stop parallel  ", "true", "true", "true"},
        {"MAX_SGTE_EVAL", "size_t", "1000",
         " Max number of teskora model evaluations for each optimization of the surrogate "
         "problem ",
         " \n"
         " . Maximum number of surrogate model evaluations for each optimization of the "
         "surrogate problem\n"
         "  \n"
         " . Argument: one integer > 0\n"
         "  \n"
         " . May be exceeded when SGTE_MAX_BLOCK_SIZE is above 1\n"
         "  \n"
         " . Note: the earlier default of 10000 gave very long resolution times; 1000 is used "
         "until further study\n"
         "  \n"
         " . Example: MAX_SGTE_EVAL 5000\n"
         "  \n"
         " . Default: 1000\n\n",
         "  advanced teskora search model model_search  ", "true", "true", "true"},
        {"CLEAR_EVAL_QUEUE", "bool", "true",
         " Opportunistic strategy: Flag to clear EvaluatorControl queue between each run ",
         " \n"
         " . Opportunistic strategy: on a success, the evaluation queue is cleared of its "
         "other points (true), or they are kept and may be evaluated later (false)\n"
         "  \n"
         " . No effect when the opportunistic strategy is not used\n"
         "  \n"
         " . Argument: one boolean ('yes' or 'no')\n"
         "  \n"
         " . Example: CLEAR_EVAL_QUEUE false\n"
         "  \n"
         " . Default: true\n\n",
         "  advanced opportunistic oppor eval evals evaluation evaluations clear flush  ", "true",
         "true", "true"},
        {"TMP_DIR", "std::string", "/tmp/", " Directory where to put temporary files ",
         " \n"
         " . Directory where the input files of the blackbox executable are put (its output "
         "is read from its standard output)\n"
         "  \n"
         " . A local directory improves performance\n"
         "  \n"
         " . Argument: one string\n"
         "  \n"
         " . Example: TMP_DIR /tmp\n"
         "  \n"
         " . Default: /tmp/\n\n",
         "  advanced  ", "false", "false", "true"},
        {"RANDOM_EVAL_SORT", "bool", "false", " Mix points randomly before evaluation ",
         " \n"
         " . Trial points are mixed randomly before evaluation, instead of being sorted\n"
         "  \n"
         " . Argument: one boolean ('yes' or 'no')\n"
         "  \n"
         " . Example: RANDOM_EVAL_SORT true\n"
         "  \n"
         " . Default: false\n\n",
         "  advanced  ", "true", "true", "true"},
    });
    return *table;
}

// True when the granularity gives every variable a non-zero step. An
// undefined step counts as a continuous variable, and an empty array makes no
// variable granular.
bool allVariablesGranular(const ArrayOfDouble& granularity)
{
    if (granularity.size() == 0)
    {
        return false;
    }
    for (size_t i = 0; i < granularity.size(); ++i)
    {
        const Double& g = granularity[i];
        // A step whose absolute value is below the epsilon counts as zero, so a granularity of
        // 1e-20 leaves that variable continuous and the problem not all-granular.
        if (!g.isDefined() || g.abs().todouble() < Double::getEpsilon())
        {
            return false;
        }
    }
    return true;
}

// The total budget of an all-granular problem of n variables, where a search
// on the finite grid could circle the best point without end: 10^5 (n + 1)^2,
// far above what a converging run spends (its polls grow with n and its
// iterations with n too), so that it stops only a run that circles. 10 x
// MAX_BB_EVAL, when larger, saturates at INF (no limit) rather than wrapping
// around to a small budget.
size_t granularMaxEval(size_t n, size_t maxBbEval)
{
    // Beyond that n the product leaves the size_t range: the largest finite
    // budget instead.
    constexpr size_t LARGEST_N = 4000000;
    // For n = 2 the base is 100000 x 3 x 3 = 900000; from LARGEST_N on, the base is one below the
    // unlimited value, so it stays a finite budget.
    const size_t base = (n >= LARGEST_N) ? SIZE_T_INF - 1 : 100000 * (n + 1) * (n + 1);

    // With MAX_BB_EVAL unlimited only the base counts: for n = 2, MAX_EVAL becomes 900000.
    if (SIZE_T_INF == maxBbEval)
    {
        return base;
    }
    // Here 10 x maxBbEval would not fit in a size_t, so the result is the unlimited value instead
    // of a wrapped-around small number.
    if (maxBbEval > SIZE_T_INF / 10)
    {
        return SIZE_T_INF;
    }
    const size_t tenTimes = 10 * maxBbEval;
    // For n = 2: MAX_BB_EVAL 100000 gives 1000000, above 900000, so 1000000; MAX_BB_EVAL 1000
    // gives 10000, so the base 900000 wins.
    return (tenTimes > base) ? tenTimes : base;
}

} // namespace

// Empty whenever _granularMaxEval is 0, that is, when the last check did not derive the MAX_EVAL
// value the set now holds.
std::string EvaluatorControlGlobalParameters::granularMaxEvalMessage() const
{
    if (0 == _granularMaxEval)
    {
        return std::string();
    }
    return "All variables are granular. MAX_EVAL is set to " + itos(_granularMaxEval) +
           " to prevent algorithm from circling around best solution indefinitely";
}

void EvaluatorControlGlobalParameters::init()
{
    initFromTable("EvaluatorControl", definitionTable());
}

void EvaluatorControlGlobalParameters::checkAndComply(std::shared_ptr<PbParameters> pb)
{
    // Called before the early return, so it runs on every call, even on a set already checked.
    checkInfo();

    if (!toBeChecked())
    {
        return;
    }

    // A budget of 0 would stop a run before its first evaluation; it means
    // no limit.
    for (const char* budget : {"MAX_BB_EVAL", "MAX_EVAL", "MAX_BLOCK_EVAL"})
    {
        // Done before the granular derivation, so a MAX_EVAL of 0 counts as no budget given and
        // may still receive a derived one.
        if (0 == getSpValue<size_t>(budget, false, false))
        {
            setSpValueDefault<size_t>(budget, SIZE_T_INF);
        }
    }

    // A MAX_EVAL changed since the last derivation (say 900000 derived, then 5000 set and checked
    // again) is the user's: the derivation is forgotten and the message becomes empty. A value
    // still equal to the derived one keeps it, and is not derived again since it is no longer
    // unlimited.
    if (getSpValue<size_t>("MAX_EVAL", false, false) != _granularMaxEval)
    {
        _granularMaxEval = 0;
    }
    // Only a total budget that is still unlimited (default, INF or 0) is derived, and only when a
    // problem set is given.
    if (nullptr != pb && SIZE_T_INF == getSpValue<size_t>("MAX_EVAL", false, false))
    {
        // The size of the granularity array is taken as the number of variables n.
        const auto& granularity = pb->getAttributeValue<ArrayOfDouble>("GRANULARITY");
        if (allVariablesGranular(granularity))
        {
            const size_t maxEval = granularMaxEval(granularity.size(),
                                                   getSpValue<size_t>("MAX_BB_EVAL", false, false));
            setSpValueDefault<size_t>("MAX_EVAL", maxEval);
            // Remembered so that the message and the next check can tell the derived value from
            // one the user sets later.
            _granularMaxEval = maxEval;
        }
    }

    const size_t sgteMaxBlockSize = getSpValue<size_t>("SGTE_MAX_BLOCK_SIZE", false, false);
    // Unlike the budgets, a zero surrogate block size is not read as unlimited: it is refused.
    if (0 == sgteMaxBlockSize)
    {
        QARNO_THROW(Exception, "Parameter SGTE_MAX_BLOCK_SIZE must be positive");
    }

    // A block never holds more points than the surrogate budget allows. A
    // budget of 0 would make the block size 0, which no evaluation loop can
    // take: refuse it here, where the user can tell its cause.
    const size_t maxSgteEval = getSpValue<size_t>("MAX_SGTE_EVAL", false, false);
    if (0 == maxSgteEval)
    {
        QARNO_THROW(Exception, "Parameter MAX_SGTE_EVAL must be positive");
    }
    // The block size is cut to the surrogate budget: with the defaults (block INF, budget 1000),
    // SGTE_MAX_BLOCK_SIZE becomes 1000; a block of 50 with a budget of 1000 stays 50.
    if (maxSgteEval < sgteMaxBlockSize)
    {
        setSpValueDefault<size_t>("SGTE_MAX_BLOCK_SIZE", maxSgteEval);
    }

    // Reached only when no check threw, so a set whose check failed stays to be checked again;
    // values already rewritten above before a throw keep their new values.
    _toBeChecked = false;
}

} // namespace QARNO_4_0_0
