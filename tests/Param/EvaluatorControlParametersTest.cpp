// The evaluator-control parameter sets: the global budgets and block sizes,
// and the per-main-thread options.

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "Math/ArrayOfDouble.hpp"
#include "Math/ArrayOfPoint.hpp"
#include "Math/Point.hpp"
#include "Param/Attribute.hpp"
#include "Param/EvaluatorControlGlobalParameters.hpp"
#include "Param/EvaluatorControlParameters.hpp"
#include "Param/PbParameters.hpp"
#include "Param/RunParameters.hpp"
#include "support/TestParameters.hpp"
#include "support/TestSupport.hpp"

using namespace QARNO_4_0_0;
using QarnoTest::CerrCapture;
using QarnoTest::outcomeOf;
using QarnoTest::ProcessStateGuard;

namespace
{

constexpr size_t SIZE_INF = std::numeric_limits<size_t>::max();

/// One row of a definition table as the registered attribute shows it.
struct ExpectedAttribute
{
    const char* name;
    std::type_index type;
    const char* valueLine; // `display(out, false)` of the default value
    bool algoCompatibilityCheck;
    bool restartAttribute;
    bool uniqueEntry;
    const char* shortInfo;
    const char* keywords;
    const char* defaultItem; // last item of the help text
};

// Counts the registered attributes first, so an extra or missing registration fails even when
// every listed row matches. ASSERT_NE on a null attribute or type returns from this helper only,
// and the next row is still checked on the following loop pass.
void expectTable(const Parameters& params, const std::vector<ExpectedAttribute>& rows)
{
    EXPECT_EQ(rows.size(), params.getAttributes().size());
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto attribute = params.getAttribute(row.name);
        ASSERT_NE(nullptr, attribute);
        EXPECT_EQ(row.name, attribute->getName());
        // The type comes from the static lookup by name, not from this instance, so the row also
        // proves that the name is registered with that type.
        const std::type_index* type = Parameters::findTypeOfAttribute(row.name);
        ASSERT_NE(nullptr, type);
        EXPECT_EQ(row.type, *type);
        EXPECT_EQ(row.valueLine, QarnoTest::valueLine(*attribute));
        EXPECT_EQ(row.algoCompatibilityCheck, attribute->isForAlgoCompatibilityCheck());
        EXPECT_EQ(row.restartAttribute, attribute->isRestartAttribute());
        EXPECT_EQ(row.uniqueEntry, attribute->getParamFromUniqueEntry());
        EXPECT_EQ(row.shortInfo, attribute->getShortInfo());
        EXPECT_EQ(row.keywords, attribute->getKeywords());
        // Only the last item of the help text is compared, and it must read " . Default: "
        // followed by the row's default, for example " . Default: INF".
        EXPECT_EQ(std::string(" . Default: ") + row.defaultItem,
                  QarnoTest::helpLastItem(attribute->getHelpInfo()));
    }
}

/// A checked problem with one variable per granularity (0 for a continuous
/// variable), starting at 1.
std::shared_ptr<PbParameters> checkedProblem(const std::vector<double>& granularity)
{
    // Sets DIMENSION, a single starting point of n ones, and the granularities, then checks the
    // set. Other sets read GRANULARITY from it, and that read throws while the problem is still to
    // be checked.
    const size_t n = granularity.size();
    auto pb = std::make_shared<PbParameters>();
    pb->setAttributeValue<size_t>("DIMENSION", n);
    pb->setAttributeValue<ArrayOfPoint>("X0", ArrayOfPoint{Point(n, 1.0)});
    pb->setAttributeValue<ArrayOfDouble>("GRANULARITY", QarnoTest::makeArray(granularity));
    pb->checkAndComply();
    return pb;
}

/// A run set checked against a checked problem of `dimension` variables.
std::shared_ptr<RunParameters> checkedRun(bool ssdMads, size_t dimension = 4)
{
    // Checks in the order the sets depend on each other: the problem with all-continuous
    // variables, then the global set against it, then the run set against both.
    auto pb = checkedProblem(std::vector<double>(dimension, 0.0));
    auto evcGlobal = std::make_shared<EvaluatorControlGlobalParameters>();
    evcGlobal->checkAndComply(pb);
    auto run = std::make_shared<RunParameters>();
    // SSD_MADS_OPTIMIZATION decides whether EvaluatorControlParameters keeps a user's
    // MAX_BB_EVAL_IN_SUBPROBLEM.
    run->setAttributeValue<bool>("SSD_MADS_OPTIMIZATION", ssdMads);
    run->checkAndComply(evcGlobal, pb);
    return run;
}

} // namespace

// size_t defaults appear in the value line as the raw largest size_t, but as INF in the help text.
// Booleans appear as 1 or 0 in the value line, and as true or false in the help text.
TEST(EvaluatorControlGlobalParameters, DefinitionTable)
{
    const EvaluatorControlGlobalParameters params;
    EXPECT_EQ("EvaluatorControl", params.getTypeName());
    const std::type_index sizeT(typeid(size_t));
    const std::type_index boolean(typeid(bool));
    const std::type_index text(typeid(std::string));
    expectTable(
        params,
        {
            {"MAX_BB_EVAL", sizeT, "MAX_BB_EVAL 18446744073709551615", false, true, true,
             " Stopping criterion on the number of blackbox evaluations ",
             "  basic stop stops stopping max maximum criterion criterions blackbox blackboxes "
             "bb  ",
             "INF"},
            {"MAX_EVAL", sizeT, "MAX_EVAL 18446744073709551615", false, true, true,
             " Stopping criterion on the number of evaluations (blackbox and cache) ",
             "  advanced stop stops stopping max maximum criterion criterions blackbox "
             "blackboxes bb eval evals evaluation evaluations cache  ",
             "INF"},
            {"BB_MAX_BLOCK_SIZE", sizeT, "BB_MAX_BLOCK_SIZE 1", true, true, true,
             " Size of blocks of points, to be used for parallel evaluations ",
             "  advanced block parallel  ", "1"},
            {"SGTE_MAX_BLOCK_SIZE", sizeT, "SGTE_MAX_BLOCK_SIZE 18446744073709551615", true, true,
             true, " Size of blocks of points, to be used for parallel evaluations ",
             "  advanced block parallel  ", "INF"},
            {"MAX_BLOCK_EVAL", sizeT, "MAX_BLOCK_EVAL 18446744073709551615", true, true, true,
             " Stopping criterion on the number of blocks evaluations ",
             "  advances block stop parallel  ", "INF"},
            {"MAX_SGTE_EVAL", sizeT, "MAX_SGTE_EVAL 1000", true, true, true,
             " Max number of teskora model evaluations for each optimization of the surrogate "
             "problem ",
             "  advanced teskora search model model_search  ", "1000"},
            {"CLEAR_EVAL_QUEUE", boolean, "CLEAR_EVAL_QUEUE 1", true, true, true,
             " Opportunistic strategy: Flag to clear EvaluatorControl queue between each run ",
             "  advanced opportunistic oppor eval evals evaluation evaluations clear flush  ",
             "true"},
            {"TMP_DIR", text, "TMP_DIR /tmp/", false, false, true,
             " Directory where to put temporary files ", "  advanced  ", "/tmp/"},
            {"RANDOM_EVAL_SORT", boolean, "RANDOM_EVAL_SORT 0", true, true, true,
             " Mix points randomly before evaluation ", "  advanced  ", "false"},
        });
}

// The per-main-thread set shares the type name "EvaluatorControl" with the global set but
// registers only its own three attributes.
TEST(EvaluatorControlParameters, DefinitionTable)
{
    const EvaluatorControlParameters params;
    EXPECT_EQ("EvaluatorControl", params.getTypeName());
    expectTable(
        params,
        {
            {"OPPORTUNISTIC_EVAL", typeid(bool), "OPPORTUNISTIC_EVAL 1", true, true, true,
             " Opportunistic strategy: Terminate evaluations as soon as a success is "
             "found ",
             "  advanced opportunistic oppor eval evals evaluation evaluations terminate "
             "list success successes  ",
             "true"},
            {"USE_CACHE", typeid(bool), "USE_CACHE 1", true, false, true,
             " Use cache in algorithms ", "  advanced  ", "true"},
            {"MAX_BB_EVAL_IN_SUBPROBLEM", typeid(size_t),
             "MAX_BB_EVAL_IN_SUBPROBLEM 18446744073709551615", true, false, true,
             " Max number of evaluations for each subproblem ",
             "  advanced psd ssd mads parallel sequential decomposition subproblem  ", "INF"},
        });
}

// With every variable granular and no user MAX_EVAL, n = 2 gives 10^5 x 3^2 = 900000, and
// MAX_BB_EVAL 100000 gives 10 x 100000 = 1000000, which wins. An infinite MAX_BB_EVAL takes no
// part in the rule, but a finite one whose tenfold overflows sets MAX_EVAL to the largest size_t.
TEST(EvaluatorControlGlobalParameters, BudgetsAndGranularity)
{
    ProcessStateGuard guard;
    const std::string granularMessage = "All variables are granular. MAX_EVAL is set to ";
    const std::string granularEnd =
        " to prevent algorithm from circling around best solution indefinitely";
    // Granularity 1 for both variables, so both are granular and n + 1 = 3.
    const std::vector<double> twoIntegers = {1, 1};

    // Derived budgets: 10^5 (n + 1)^2, or 10 x MAX_BB_EVAL when larger.
    const struct
    {
        const char* label;
        // An empty vector leaves pb null, so the check runs with no problem and only turns zero
        // budgets into no limit.
        std::vector<double> granularity; // empty: no problem parameters
        size_t maxBbEval;
        size_t maxEval;
        size_t expectedMaxBbEval;
        size_t expectedMaxEval;
        const char* shownMaxEval; // in the message; nullptr: no message
    } cases[] = {
        {"zero budgets mean no limit", {}, 0, 0, SIZE_INF, SIZE_INF, nullptr},
        {"budgets kept without a problem", {}, 200, 300, 200, 300, nullptr},
        {"one integer variable", {1}, SIZE_INF, SIZE_INF, SIZE_INF, 400000, "400000"},
        {"two integer variables", twoIntegers, SIZE_INF, SIZE_INF, SIZE_INF, 900000, "900000"},
        {"ten times MAX_BB_EVAL", twoIntegers, 100000, SIZE_INF, 100000, 1000000, "1000000"},
        {"base larger than ten times", twoIntegers, 500, SIZE_INF, 500, 900000, "900000"},
        {"zero MAX_BB_EVAL is no limit", twoIntegers, 0, SIZE_INF, SIZE_INF, 900000, "900000"},
        {"zero MAX_EVAL falls under the rule", twoIntegers, SIZE_INF, 0, SIZE_INF, 900000,
         "900000"},
        {"user MAX_EVAL kept", twoIntegers, SIZE_INF, 300, SIZE_INF, 300, nullptr},
        {"six variables", std::vector<double>(6, 1), SIZE_INF, SIZE_INF, SIZE_INF, 4900000,
         "4900000"},
        {"nine variables", std::vector<double>(9, 1), SIZE_INF, SIZE_INF, SIZE_INF, 10000000,
         "10000000"},
        {"a hundred variables", std::vector<double>(100, 1), SIZE_INF, SIZE_INF, SIZE_INF,
         1020100000, "1020100000"},
        {"granular reals", {0.5, 0.01, 0.25}, SIZE_INF, SIZE_INF, SIZE_INF, 1600000, "1600000"},
        {"one continuous variable", {0}, SIZE_INF, SIZE_INF, SIZE_INF, SIZE_INF, nullptr},
        {"one of two continuous", {1, 0}, 500, SIZE_INF, 500, SIZE_INF, nullptr},
        {"step within the tolerance of 0",
         {1, -1e-14},
         SIZE_INF,
         SIZE_INF,
         SIZE_INF,
         SIZE_INF,
         nullptr},
        // 10 x MAX_BB_EVAL that does not fit in a size_t is no limit, not a
        // wrapped-around small budget.
        {"largest ten times that fits", twoIntegers, SIZE_INF / 10, SIZE_INF, SIZE_INF / 10,
         SIZE_INF / 10 * 10, "18446744073709551610"},
        {"ten times overflows", twoIntegers, SIZE_INF / 10 + 1, SIZE_INF, SIZE_INF / 10 + 1,
         SIZE_INF, "18446744073709551615"},
        {"ten times overflows far", twoIntegers, SIZE_INF - 1, SIZE_INF, SIZE_INF - 1, SIZE_INF,
         "18446744073709551615"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::shared_ptr<PbParameters> pb;
        if (!c.granularity.empty())
        {
            pb = checkedProblem(c.granularity);
        }
        // A fresh set for each case, so no derived value or message from an earlier case can leak
        // into this one.
        EvaluatorControlGlobalParameters params;
        params.setAttributeValue<size_t>("MAX_BB_EVAL", c.maxBbEval);
        params.setAttributeValue<size_t>("MAX_EVAL", c.maxEval);
        // The capture covers only the check, so any text on std::cerr while checking fails the
        // empty-text expectation below.
        CerrCapture cerr;
        params.checkAndComply(pb);

        EXPECT_FALSE(params.toBeChecked());
        EXPECT_EQ(c.expectedMaxBbEval, params.getAttributeValue<size_t>("MAX_BB_EVAL"));
        EXPECT_EQ(c.expectedMaxEval, params.getAttributeValue<size_t>("MAX_EVAL"));
        // The check writes nothing: the run shows the message at the level
        // of warnings.
        EXPECT_EQ("", cerr.text());
        // The message is present exactly when the rule fired, and it holds the derived MAX_EVAL in
        // decimal.
        const std::string expectedText =
            (nullptr == c.shownMaxEval) ? "" : granularMessage + c.shownMaxEval + granularEnd;
        EXPECT_EQ(expectedText, params.granularMaxEvalMessage());

        // A MAX_EVAL given afterwards is the user's own: no message.
        params.setAttributeValue<size_t>("MAX_EVAL", 123);
        // 123 is neither 0 nor the largest size_t, so the second check treats it as given and the
        // earlier message must be gone.
        params.checkAndComply(pb);
        EXPECT_EQ("", params.granularMaxEvalMessage());
    }
}

// The check lowers SGTE_MAX_BLOCK_SIZE to MAX_SGTE_EVAL when the budget is smaller: INF with 1000
// gives 1000, while 10 with 50 keeps 10. Zero in either attribute throws.
TEST(EvaluatorControlGlobalParameters, SurrogateBlockSize)
{
    const struct
    {
        size_t sgteMaxBlockSize;
        size_t maxSgteEval;
        const char* outcome;
        size_t expectedBlockSize;
    } cases[] = {
        {SIZE_INF, 1000, "ok", 1000},
        {SIZE_INF, 50, "ok", 50},
        {10, 50, "ok", 10},
        {50, 50, "ok", 50},
        {1, SIZE_INF, "ok", 1},
        {0, 50, "Exception: Parameter SGTE_MAX_BLOCK_SIZE must be positive", 0},
        // A surrogate budget of 0 would lower the block size to 0, a size no
        // evaluation loop can take.
        {SIZE_INF, 0, "Exception: Parameter MAX_SGTE_EVAL must be positive", SIZE_INF},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.sgteMaxBlockSize) + " " + std::to_string(c.maxSgteEval));
        auto params = std::make_shared<EvaluatorControlGlobalParameters>();
        params->setAttributeValue<size_t>("SGTE_MAX_BLOCK_SIZE", c.sgteMaxBlockSize);
        params->setAttributeValue<size_t>("MAX_SGTE_EVAL", c.maxSgteEval);
        // outcomeOf yields "ok" when the call returns, or the exception's name and text, as the
        // expected strings show.
        EXPECT_EQ(c.outcome, outcomeOf([&] { params->checkAndComply(nullptr); }));

        // A failure leaves the set to be checked.
        EXPECT_EQ(std::string("ok") != c.outcome, params->toBeChecked());
        // Read through getSpValue with both flags false, so the same read works whether the check
        // succeeded or left the set to be checked.
        EXPECT_EQ(c.expectedBlockSize,
                  params->getSpValue<size_t>("SGTE_MAX_BLOCK_SIZE", false, false));
    }
}

// The problem set is never checked, so deriving MAX_EVAL throws when it reads GRANULARITY. Zero
// MAX_BB_EVAL has already become the largest size_t by then.
TEST(EvaluatorControlGlobalParameters, ProblemMustBeChecked)
{
    ProcessStateGuard guard;
    auto pb = std::make_shared<PbParameters>();
    pb->setAttributeValue<size_t>("DIMENSION", 2);

    EvaluatorControlGlobalParameters params;
    params.setAttributeValue<size_t>("MAX_BB_EVAL", 0);
    EXPECT_EQ("ParameterToBeChecked: Parameter to be checked. In getAttributeValue<T> the "
              "attribute GRANULARITY has not "
              "been checked",
              outcomeOf([&] { params.checkAndComply(pb); }));
    EXPECT_TRUE(params.toBeChecked());
    // The step before the failure stays done.
    EXPECT_EQ(SIZE_INF, params.getSpValue<size_t>("MAX_BB_EVAL", false, false));

    // A user-given MAX_EVAL does not need the problem at all.
    params.setAttributeValue<size_t>("MAX_EVAL", 100);
    // With MAX_EVAL given, the granular rule is skipped, GRANULARITY is never read, and the same
    // unchecked problem passes.
    EXPECT_EQ("ok", outcomeOf([&] { params.checkAndComply(pb); }));
}

// A set that is already checked returns at once from a later check. It derives nothing and does
// not touch the problem set, so even an unchecked one causes no exception.
TEST(EvaluatorControlGlobalParameters, CheckedSetIsLeftAlone)
{
    ProcessStateGuard guard;
    EvaluatorControlGlobalParameters params;
    params.checkAndComply(nullptr);
    ASSERT_FALSE(params.toBeChecked());

    // Nothing is derived again, not even from an all-granular problem, and
    // its problem set is not read.
    auto unchecked = std::make_shared<PbParameters>();
    unchecked->setAttributeValue<size_t>("DIMENSION", 2);
    CerrCapture cerr;
    EXPECT_EQ("ok", outcomeOf([&] { params.checkAndComply(unchecked); }));
    // MAX_EVAL keeps the value from the first check, which had no problem, instead of the 900000
    // that two granular variables would give.
    EXPECT_EQ(SIZE_INF, params.getAttributeValue<size_t>("MAX_EVAL"));
    EXPECT_EQ("", cerr.text());
}

// Two identical rounds in one process must give the same budget and message, so nothing from the
// first check carries over into the second.
TEST(EvaluatorControlGlobalParameters, SameCheckTwiceInOneProcess)
{
    ProcessStateGuard guard;
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        auto pb = checkedProblem({1, 1});
        EvaluatorControlGlobalParameters params;
        CerrCapture cerr;
        params.checkAndComply(pb);
        // Two granular variables give 10^5 x (2 + 1)^2 = 900000.
        EXPECT_EQ(900000u, params.getAttributeValue<size_t>("MAX_EVAL"));
        EXPECT_NE(std::string::npos,
                  params.granularMaxEvalMessage().find("MAX_EVAL is set to 900000 "));
        EXPECT_EQ("", cerr.text());
    }
}

// MAX_BB_EVAL_IN_SUBPROBLEM survives only under SSD-MADS. Plain MADS resets it to the largest
// size_t, and a null run set leaves the user's value as given.
TEST(EvaluatorControlParameters, SubproblemBudget)
{
    ProcessStateGuard guard;
    const struct
    {
        const char* label;
        bool withRun;
        bool ssdMads;
        size_t budget;
        size_t expected;
    } cases[] = {
        {"plain MADS", true, false, 10, SIZE_INF},
        {"SSD-MADS", true, true, 10, 10},
        {"SSD-MADS, default", true, true, SIZE_INF, SIZE_INF},
        {"no run parameters", false, false, 10, 10},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::shared_ptr<RunParameters> run;
        if (c.withRun)
        {
            // The run check may write warnings to std::cerr; this capture keeps them out of the
            // test output.
            CerrCapture ignoreRunWarnings;
            run = checkedRun(c.ssdMads);
        }
        EvaluatorControlParameters params;
        params.setAttributeValue<size_t>("MAX_BB_EVAL_IN_SUBPROBLEM", c.budget);
        // With a null run set the check does not look for the SSD-MADS flag, which is why the
        // budget of 10 is kept in the last case.
        params.checkAndComply(run);
        EXPECT_FALSE(params.toBeChecked());
        EXPECT_EQ(c.expected, params.getAttributeValue<size_t>("MAX_BB_EVAL_IN_SUBPROBLEM"));
        // The other options are not touched.
        EXPECT_TRUE(params.getAttributeValue<bool>("OPPORTUNISTIC_EVAL"));
        EXPECT_TRUE(params.getAttributeValue<bool>("USE_CACHE"));
    }
}

// The check reads PSD_MADS_OPTIMIZATION from the run set. An unchecked run set makes that read
// throw, and the evaluator set stays to be checked.
TEST(EvaluatorControlParameters, RunMustBeChecked)
{
    ProcessStateGuard guard;
    auto run = std::make_shared<RunParameters>();
    EvaluatorControlParameters params;
    EXPECT_EQ("ParameterToBeChecked: Parameter to be checked. In getAttributeValue<T> the "
              "attribute PSD_MADS_OPTIMIZATION "
              "has not been checked",
              outcomeOf([&] { params.checkAndComply(run); }));
    EXPECT_TRUE(params.toBeChecked());
}

TEST(EvaluatorControlParameters, PerThreadCopyIsCheckedAgain)
{
    ProcessStateGuard guard;
    std::shared_ptr<RunParameters> run;
    {
        CerrCapture ignoreRunWarnings;
        // SSD-MADS is on, so the subproblem budget of 25 survives both the original's check and
        // the copy's.
        run = checkedRun(true);
    }
    EvaluatorControlParameters original;
    original.setAttributeValue<bool>("OPPORTUNISTIC_EVAL", false);
    original.setAttributeValue<size_t>("MAX_BB_EVAL_IN_SUBPROBLEM", 25);
    original.checkAndComply(run);

    EvaluatorControlParameters copy;
    // A copy comes back to be checked and must be checked against a run set before its values are
    // read. The values copied from the checked original must survive that second check.
    copy.copyParameters(original);
    EXPECT_TRUE(copy.toBeChecked());
    copy.checkAndComply(run);
    // OPPORTUNISTIC_EVAL is not changed by the check, so the copy still holds the user's false.
    EXPECT_FALSE(copy.getAttributeValue<bool>("OPPORTUNISTIC_EVAL"));
    EXPECT_EQ(25u, copy.getAttributeValue<size_t>("MAX_BB_EVAL_IN_SUBPROBLEM"));
}
