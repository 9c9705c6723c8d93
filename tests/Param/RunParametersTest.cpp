// The run parameters: their table, the settings they hand to the value
// types, and the checks that prepare a run.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Math/Double.hpp"
#include "Math/Point.hpp"
#include "Math/RNG.hpp"
#include "Param/EvaluatorControlGlobalParameters.hpp"
#include "Param/InvalidParameter.hpp"
#include "Param/PbParameters.hpp"
#include "Param/RunParameters.hpp"
#include "Util/ArrayOfString.hpp"
#include "support/TestSupport.hpp"

using namespace QARNO_4_0_0;
using QarnoTest::CerrCapture;
using QarnoTest::messageOf;
using QarnoTest::ProcessStateGuard;
using QarnoTest::TempDir;

namespace
{

// The largest size_t. A fresh set holds it as the default of MAX_TIME and SSD_MADS_NB_SUBPROBLEM,
// and a checked set without SSD-MADS keeps it for SSD_MADS_NB_SUBPROBLEM.
constexpr size_t NO_LIMIT = std::numeric_limits<size_t>::max();

/// Gives the tests the definition table the set registered.
class RunParametersTable : public RunParameters
{
public:
    using Parameters::_attributeDefinitions;
};

// Builds a checked problem set of the given dimension whose starting point has every coordinate at
// 1.0. RunParameters::checkAndComply receives it as its problem input in every test here.
std::shared_ptr<PbParameters> checkedPb(size_t dimension)
{
    auto pb = std::make_shared<PbParameters>();
    pb->setAttributeValue<size_t>("DIMENSION", dimension);
    pb->setAttributeValue<Point>("X0", Point(dimension, Double(1.0)));
    // The capture lives until the function returns, so whatever the problem check writes on
    // standard error stays out of the test output and out of any capture the caller opens later.
    CerrCapture ignoreWarnings;
    pb->checkAndComply();
    return pb;
}

// Builds an evaluator-control global set and checks it with no further argument, so a run check
// that receives it does not have to check it again first.
std::shared_ptr<EvaluatorControlGlobalParameters> checkedEvcGlobal()
{
    auto evcGlobal = std::make_shared<EvaluatorControlGlobalParameters>();
    evcGlobal->checkAndComply(nullptr);
    return evcGlobal;
}

// Joins the entries with single blanks and no blank at either end; an empty array gives "". For
// example, the entries EVAL_SORT and MODELS give "EVAL_SORT MODELS", which lets one string
// comparison check both the content and the order.
std::string words(const ArrayOfString& array)
{
    std::string text;
    for (size_t i = 0; i < array.size(); ++i)
    {
        // Only the first entry goes without a leading blank.
        text += (i == 0 ? "" : " ") + array[i];
    }
    return text;
}

/// How a run check ends: "ok", or the kind and message of its failure.
std::string checkOutcome(RunParameters& run,
                         const std::shared_ptr<EvaluatorControlGlobalParameters>& evcGlobal,
                         const std::shared_ptr<PbParameters>& pb)
{
    // The InvalidParameter handler comes before the Exception handler, so the more specific kind
    // is reported whenever it applies. An exception of any other kind is not caught here and fails
    // the calling test.
    try
    {
        run.checkAndComply(evcGlobal, pb);
    }
    catch (const InvalidParameter& e)
    {
        return "InvalidParameter: " + messageOf(e);
    }
    catch (const Exception& e)
    {
        return "Exception: " + messageOf(e);
    }
    // Reached only when checkAndComply returned without throwing.
    return "ok";
}

/// A parameter file of two keywords that no set knows, on lines 2 and 3.
std::string writeUnknownParamFile(const TempDir& dir)
{
    // The file lives in the temporary directory, and its full name appears in every expected
    // message. The expected text is therefore built from this name and is not written out
    // literally.
    const std::string name = dir.file("param.txt");
    std::ofstream out(name);
    out << "# two unknown keywords\n"
        << "UNKNOWN_ONE 1\n"
        << "ANOTHER_UNKNOWN 2 3\n";
    return name;
}

/// What the check reports for that file (entries in keyword order).
std::string unknownParamText(const std::string& fileName)
{
    return "Unrecognized parameters in file " + fileName + ":\n" +
           "line 3: Unrecognized parameter: ANOTHER_UNKNOWN\n" +
           "line 2: Unrecognized parameter: UNKNOWN_ONE\n";
}

/// Builds fresh checked problem and evaluator-control sets and a fresh run
/// set, lets `setup` change the run set, checks it and gives the outcome
/// and what the check wrote on standard error.
struct CheckRun
{
    // A new default set for each CheckRun. It is held by shared_ptr so that tests can read it,
    // copy it or check it again after the constructor has run.
    std::shared_ptr<RunParameters> run = std::make_shared<RunParameters>();
    // The text that checkOutcome gives: "ok", or the kind and message of the failure.
    std::string outcome;
    // Only what the run check itself wrote. The problem set and the evaluator-control set are
    // checked before the capture starts, and so is setup.
    std::string cerr;

    // The order matters. The two input sets are built and checked first, and their warnings are
    // swallowed inside checkedPb. Setup then changes the default run set, and only after that does
    // the capture open around the run check.
    CheckRun(size_t dimension, const std::function<void(RunParameters&)>& setup)
    {
        const auto pb = checkedPb(dimension);
        const auto evcGlobal = checkedEvcGlobal();
        setup(*run);
        // The capture opens after setup, so messages written while the test prepares the set are
        // never compared against the expected standard error.
        CerrCapture capture;
        outcome = checkOutcome(*run, evcGlobal, pb);
        cerr = capture.text();
    }
};

} // namespace

// ---------------------------------------------------------------------------
// The table
// ---------------------------------------------------------------------------

TEST(RunParametersTable, FreshSetHoldsTheValueTypeSettings)
{
    // A fresh set has not been checked yet. The getSpValue calls below pass false twice and read
    // it as it is, whereas getAttributeValue refuses a set that still has to be checked, as
    // KeptFlagsFollowEveryChangeOfTheSet shows.
    const RunParameters run;
    EXPECT_EQ("Run", run.getTypeName());
    // There are 66 attributes in all. They are the 61 table definitions that
    // HelpTextsFollowOneLayout counts, plus the five set one by one: EPSILON, UNDEF_STR,
    // QARNO_VERSION, INF_STR and PROBLEM_DIR.
    EXPECT_EQ(66u, run.getAttributes().size());
    EXPECT_TRUE(run.toBeChecked());

    // These are the default texts as registered. MODEL_DISPLAY defaults to an empty string, which
    // the help texts spell out as "empty".
    const struct
    {
        const char* keyword;
        std::string expected;
    } texts[] = {
        {"PROBLEM_DIR", "./"},
        {"UNDEF_STR", "NaN"},
        {"INF_STR", "inf"},
        {"QARNO_VERSION", "4.0.0"},
        {"MODEL_DISPLAY", ""},
        {"HOT_RESTART_FILE", "hotrestart.txt"},
        {"TESKORA_MODEL_FILTER", "2345"},
    };
    for (const auto& c : texts)
    {
        SCOPED_TRACE(c.keyword);
        EXPECT_EQ(c.expected, run.getSpValue<std::string>(c.keyword, false, false));
    }
    // 1e-13 is also the tolerance that Double holds after a refused setStaticParameters, and it is
    // the value at which the positivity checks of RunParametersCheck start to refuse.
    EXPECT_EQ(1e-13, run.getSpValue<Double>("EPSILON", false, false).todouble());
    EXPECT_EQ(std::numeric_limits<double>::max(),
              run.getSpValue<Double>("H_MAX_0", false, false).todouble());
    EXPECT_EQ(-0.5, run.getSpValue<Double>("NM_DELTA_IC", false, false).todouble());
    // A size_t default of NO_LIMIT can only be compared exactly, never with a tolerance.
    EXPECT_EQ(NO_LIMIT, run.getSpValue<size_t>("MAX_TIME", false, false));
    EXPECT_EQ(NO_LIMIT, run.getSpValue<size_t>("SSD_MADS_NB_SUBPROBLEM", false, false));
    EXPECT_EQ(-1, run.getSpValue<int>("NB_THREADS_OPENMP", false, false));
    EXPECT_FALSE(run.getSpValue<bool>("TESKORA_MODEL_EVAL", false, false));
    // LH_SEARCH is the one keyword whose help ends in "No default value"; here its default value
    // reports itself as not enabled.
    EXPECT_FALSE(run.getSpValue<LHSearchType>("LH_SEARCH", false, false).isEnabled());
    EXPECT_EQ(0u, run.getSpValue<ArrayOfString>("DISABLE", false, false).size());
    EXPECT_EQ(TeskoraModelFormulationType::FS, run.getSpValue<TeskoraModelFormulationType>(
                                                   "TESKORA_MODEL_FORMULATION", false, false));
}

TEST(RunParametersTable, ShortInfosKeywordsAndFlags)
{
    const RunParameters run;
    const struct
    {
        const char* keyword;
        std::string shortInfo;
        std::string keywords;
        bool algo;
        bool restart;
        bool unique;
    } cases[] = {
        {"SEED", " The seed for the pseudo-random number generator ",
         "  advanced seed seeds random number run  ", true, true, true},
        {"NB_THREADS_OPENMP",
         " The number of threads when OpenMP parallel evaluations \n are enabled ",
         "  advanced thread threads openmp parallel eval evals evaluation evaluations  ", true,
         false, true},
        {"HOT_RESTART_FILE", " The name of the hot restart file ",
         "  advanced hot restart file files file interrupt  ", false, false, true},
        {"TESKORA_MODEL_EVAL", " Teskora Model Sampling of points ",
         "  advanced teskora model sampling  ", true, false, true},
        {"H_MAX_0", " Initial value of hMax. ",
         "  advanced hmax h_max constraint constraints pb feasibility progressive barrier  ", true,
         false, true},
        {"USER_CALLS_ENABLED", " Controls the automatic calls to user function ",
         "  advanced user users callback function functions  ", false, true, true},
        {"MAX_TIME", " Maximum wall-clock time in seconds ", "  basic clock stop time  ", false,
         true, true},
        {"NM_SEARCH", " Nelder Mead optimization used as a search step for Mads ",
         "  advanced nelder mead simplex mads search ", true, true, true},
        {"NM_SIMPLEX_INCLUDE_LENGTH", " Construct NM simplex using points in cache.",
         "  advanced nelder mead simplex length ", true, true, true},
        {"DISABLE", "Forcefully disable a feature", "  advanced model  ", true, true, false},
        {"SSD_MADS_ITER_OPPORTUNISTIC",
         " Opportunistic strategy between the Mads subproblems in SSD-MADS ",
         "  advanced sequential space ssd mads decomposition subproblem opportunistic  ", true,
         false, true},
        // The five set one by one: a short info only.
        {"EPSILON", " advanced precision double(s) value(s) number(s) ", "", false, true, true},
        {"UNDEF_STR", " advanced undef(ined) value(s) string(s) ", "", false, true, true},
        {"QARNO_VERSION", " advanced qarno version(s) release(s) revision(s) ", "", true, true,
         true},
        {"INF_STR", " advanced string(s) inf(inite) value(s) ", "", false, true, true},
        {"PROBLEM_DIR", " problem dir(ectory) folder(s) ", "", false, true, true},
    };
    // Each row checks the short info, the keywords and three flags of one attribute against the
    // values as registered.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.keyword);
        const auto attribute = run.getAttribute(c.keyword);
        // ASSERT returns from the whole test, so a keyword that is absent stops the remaining rows
        // instead of letting the next line dereference null.
        ASSERT_NE(nullptr, attribute);
        EXPECT_EQ(c.shortInfo, attribute->getShortInfo());
        EXPECT_EQ(c.keywords, attribute->getKeywords());
        EXPECT_EQ(c.algo, attribute->isForAlgoCompatibilityCheck());
        EXPECT_EQ(c.restart, attribute->isRestartAttribute());
        EXPECT_EQ(c.unique, attribute->getParamFromUniqueEntry());
    }

    // DISABLE is the one keyword that may be given on several lines.
    for (const auto& attribute : run.getAttributes())
    {
        SCOPED_TRACE(attribute->getName());
        // This covers all 66 attributes, including those that have no row above: DISABLE alone
        // gives false, and every other attribute gives true.
        EXPECT_EQ(attribute->getName() != "DISABLE", attribute->getParamFromUniqueEntry());
    }
}

TEST(RunParametersTable, HelpTextsFollowOneLayout)
{
    // The subclass exposes the definition table, which the public interface does not reach.
    const RunParametersTable run;
    // 61 definitions against 66 attributes: the five attributes set one by one have no definition,
    // and their help stays empty, as checked at the end of this test.
    ASSERT_EQ(61u, run._attributeDefinitions.size());
    for (const auto& def : run._attributeDefinitions)
    {
        SCOPED_TRACE(def._name);
        // The help that the attribute returns must be exactly the help of its definition, so
        // everything checked below applies to both.
        const std::string& help = run.getAttribute(def._name)->getHelpInfo();
        ASSERT_EQ(help, def._helpInfo);
        // At least 7 characters, so the prefix of five characters and help[size - 3] below stay
        // within range.
        ASSERT_GT(help.size(), 6u);
        EXPECT_EQ(" \n . ", help.substr(0, 5));
        // The help ends in exactly two newlines. The next check rules out a third newline before
        // them.
        EXPECT_EQ("\n\n", help.substr(help.size() - 2));
        EXPECT_NE('\n', help[help.size() - 3]);

        // Items are separated by a line of two blanks; the last one gives
        // the default as registered.
        const std::string separator = "\n  \n";
        // The last separator starts the last item. A help with no separator fails here, before the
        // substr below can work with npos.
        const size_t lastSeparator = help.rfind(separator);
        ASSERT_NE(std::string::npos, lastSeparator);
        // The item runs from just after the separator to just before the final "\n\n". For " \n .
        // A\n  \n . Default: 1\n\n", whose size is 25, the separator sits at 6, the item starts at
        // 10 and its length is 25 - 2 - 6 - 4 = 13, which gives " . Default: 1".
        const std::string lastItem = help.substr(
            lastSeparator + separator.size(), help.size() - 2 - lastSeparator - separator.size());
        // LH_SEARCH is the only exception to the rule that the last item gives the default.
        if (def._name == "LH_SEARCH")
        {
            EXPECT_EQ(" . No default value", lastItem);
        }
        else
        {
            // An empty registered default, such as that of MODEL_DISPLAY, must be spelled out as
            // "empty".
            EXPECT_EQ(" . Default: " + (def._defaultValue.empty() ? "empty" : def._defaultValue),
                      lastItem);
        }
        // Every item that follows a separator must start with " . ". The search resumes just past
        // each separator it finds.
        size_t pos = 0;
        while ((pos = help.find(separator, pos)) != std::string::npos)
        {
            pos += separator.size();
            EXPECT_EQ(" . ", help.substr(pos, 3));
        }
        // The example must name the keyword followed by a blank, so a keyword that is merely a
        // prefix of another keyword does not satisfy it.
        EXPECT_NE(std::string::npos, help.find(" . Example: " + def._name + " "))
            << "every help gives an example with its keyword";
    }
    // The five attributes registered one by one carry a short info but no help text.
    for (const char* single : {"EPSILON", "UNDEF_STR", "QARNO_VERSION", "INF_STR", "PROBLEM_DIR"})
    {
        SCOPED_TRACE(single);
        EXPECT_EQ("", run.getAttribute(single)->getHelpInfo());
    }
    // checkInfo accepts the whole table as registered, including the five attributes whose help is
    // empty.
    EXPECT_NO_THROW(run.checkInfo());
}

TEST(RunParametersTable, ARegistrationFailureIsReportedAsSuch)
{
    // Registering the table a second time meets SEED again.
    class RegisteredTwice : public RunParameters
    {
    public:
        // init registers the whole table a second time, so its first entry, SEED, is already
        // present.
        void initAgain() { init(); }
    };
    RegisteredTwice run;
    const std::string message = messageOf([&] { run.initAgain(); });
    // 31 is the length of "Attribute registration failed: ", so the message must start with
    // exactly that prefix and then name the keyword that clashed.
    EXPECT_EQ("Attribute registration failed: ", message.substr(0, 31));
    EXPECT_NE(std::string::npos, message.find("SEED")) << message;
}

// ---------------------------------------------------------------------------
// setStaticParameters
// ---------------------------------------------------------------------------

TEST(RunParametersStatic, HandsSeedToleranceAndTextsToTheValueTypes)
{
    ProcessStateGuard guard;
    // Three draws are made and the fourth is kept. After setStaticParameters with SEED 3, the next
    // draw must equal it, which pins down the state that the seed gives.
    for (int i = 0; i < 3; ++i)
    {
        RNG::rand();
    }
    const uint32_t fourthDraw = RNG::rand();
    // Resets the generator, so the draws above do not change what the rest of the test sees.
    QarnoTest::resetRandomGenerator();

    RunParameters run;
    run.setAttributeValue<int>("SEED", 3);
    run.setAttributeValue<Double>("EPSILON", Double(1e-10));
    run.setAttributeValue<std::string>("UNDEF_STR", "undefined");
    run.setAttributeValue<std::string>("INF_STR", "infinity");
    // Hands SEED to RNG, and EPSILON, UNDEF_STR and INF_STR to Double, in a single call.
    run.setStaticParameters();

    EXPECT_EQ(3, RNG::_s);
    EXPECT_EQ(fourthDraw, RNG::rand());
    EXPECT_EQ(1e-10, Double::getEpsilon());
    // With a tolerance of 1e-10, a difference of 5e-11 compares equal and a difference of 2e-10
    // does not.
    EXPECT_TRUE(Double(1.0) == Double(1.0 + 5e-11));
    EXPECT_FALSE(Double(1.0) == Double(1.0 + 2e-10));
    std::ostringstream out;
    // A default-constructed Double prints the undefined text, and the largest double prints the
    // infinity text.
    out << Double() << " " << Double(std::numeric_limits<double>::max());
    EXPECT_EQ("undefined infinity", out.str());

    // What the value types hold is written back, and the set must be
    // checked again.
    EXPECT_EQ(3, run.getSpValue<int>("SEED", false, false));
    EXPECT_EQ(1e-10, run.getSpValue<Double>("EPSILON", false, false).todouble());
    EXPECT_EQ("undefined", run.getSpValue<std::string>("UNDEF_STR", false, false));
    EXPECT_EQ("infinity", run.getSpValue<std::string>("INF_STR", false, false));
    EXPECT_TRUE(run.toBeChecked());
}

// In each case one value is refused by the value type it is handed to, and the refusal must reach
// the caller unchanged.
TEST(RunParametersStatic, PassesOnTheRefusalsOfTheValueTypes)
{
    ProcessStateGuard guard;
    const struct
    {
        const char* name;
        std::function<void(RunParameters&)> setup;
        std::string message;
    } cases[] = {
        {"negative seed", [](RunParameters& r) { r.setAttributeValue<int>("SEED", -2); },
         "QARNO::RNG::setSeed(): invalid seed. Seed should be in [0,INT_MAX]"},
        {"zero tolerance",
         [](RunParameters& r) { r.setAttributeValue<Double>("EPSILON", Double(0.0)); },
         "QARNO::Double::setEpsilon(): invalid epsilon"},
        {"tolerance below the machine precision",
         [](RunParameters& r) { r.setAttributeValue<Double>("EPSILON", Double(1e-20)); },
         "QARNO::Double::setEpsilon(): minimum value for epsilon is std epsilon = 2.22045e-16"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RunParameters run;
        c.setup(run);
        // The message is the value type's own message, prefix included.
        EXPECT_EQ(c.message, messageOf([&] { run.setStaticParameters(); }));
        // The guard lies outside the loop, so these checks also show that a refused call leaves
        // the tolerance and the seed of the value types at 1e-13 and 0 for the next case.
        EXPECT_EQ(1e-13, Double::getEpsilon());
        EXPECT_EQ(0, RNG::_s);
    }
}

// ---------------------------------------------------------------------------
// checkAndComply
// ---------------------------------------------------------------------------

TEST(RunParametersCheck, RulesInputsDerivedValuesAndMessages)
{
    using Setup = std::function<void(RunParameters&)>;
    using Verify = std::function<void(const RunParameters&)>;
    // Used by the failing cases, since the loop calls verify only when the outcome is "ok".
    const Verify nothing = [](const RunParameters&) {};
    // The algorithms that clash are listed between this prefix and the choose suffix in
    // alphabetical order, whatever order setup used. In the "four algorithms" case they are set as
    // SSD, QUAD, NM and LH, and listed as LH_EVAL NM_OPTIMIZATION QUAD_MODEL_OPTIMIZATION
    // SSD_MADS_OPTIMIZATION.
    const std::string exclusive =
        "Exception: Multiple parameters for algorithms are set. These parameters are mutually "
        "exclusive:";
    const std::string choose = ". Please review parameters settings and choose only one algorithm.";

    // The positivity checks of ANISOTROPY_FACTOR and H_MAX_0 compare with the Double tolerance. At
    // the default EPSILON, 1e-13 counts as not positive, while 1e-3 and 3e-13 pass.
    const struct
    {
        const char* name;
        // The dimension of the problem set. Several derived values depend on it: MODELS is added
        // to DISABLE from 50 upward, the bounds of SSD_MADS_NB_VAR_IN_SUBPROBLEM follow it, and so
        // does the derived number of sub-problems.
        size_t dimension;
        Setup setup;
        std::string outcome;
        // Every case here expects an empty standard error, including those with TESKORA_SEARCH or
        // QUAD_MODEL_SEARCH set.
        std::string cerr;
        Verify verify;
    } cases[] = {
        {"defaults", 6, [](RunParameters&) {}, "ok", "",
         [](const RunParameters& r)
         {
             EXPECT_EQ("", words(r.getAttributeValue<ArrayOfString>("DISABLE")));
             // An empty model definition is filled with four entries: TYPE, PRS, DEGREE and 2.
             EXPECT_EQ("TYPE PRS DEGREE 2",
                       words(r.getAttributeValue<ArrayOfString>("TESKORA_MODEL_DEFINITION")));
             EXPECT_EQ(4u, r.getAttributeValue<ArrayOfString>("TESKORA_MODEL_DEFINITION").size());
             // Without SSD-MADS, the number of sub-problems keeps its no-limit default.
             EXPECT_EQ(NO_LIMIT, r.getAttributeValue<size_t>("SSD_MADS_NB_SUBPROBLEM"));
             const std::string file = r.getAttributeValue<std::string>("HOT_RESTART_FILE");
             // The relative default is turned into an absolute path. "/hotrestart.txt" is 15
             // characters long, so the file must end in exactly that name after a directory
             // separator.
             EXPECT_EQ('/', file.front());
             EXPECT_EQ("/hotrestart.txt", file.substr(file.size() - 15));
         }},
        {"negative seed", 6, [](RunParameters& r) { r.setAttributeValue<int>("SEED", -1); },
         "Exception: Parameters check: SEED must be non-negative", "", nothing},
        {"other version", 6,
         [](RunParameters& r) { r.setAttributeValue<std::string>("QARNO_VERSION", "3.9.1"); },
         "Exception: Parameters check: QARNO_VERSION is not compatible with registered version "
         "4.0.0\n",
         "", nothing},
        {"anisotropy zero", 6,
         [](RunParameters& r) { r.setAttributeValue<Double>("ANISOTROPY_FACTOR", Double(0.0)); },
         "Exception: Parameters check: ANISOTROPY_FACTOR must be positive", "", nothing},
        {"anisotropy at the tolerance", 6,
         [](RunParameters& r) { r.setAttributeValue<Double>("ANISOTROPY_FACTOR", Double(1e-13)); },
         "Exception: Parameters check: ANISOTROPY_FACTOR must be positive", "", nothing},
        {"anisotropy small but positive", 6,
         [](RunParameters& r) { r.setAttributeValue<Double>("ANISOTROPY_FACTOR", Double(1e-3)); },
         "ok", "", nothing},
        {"tolerance too small", 6,
         [](RunParameters& r) { r.setAttributeValue<Double>("EPSILON", Double(-1.0)); },
         "Exception: QARNO::Double::setEpsilon(): invalid epsilon", "", nothing},
        {"disable upper-cased", 6,
         [](RunParameters& r)
         { r.setAttributeValue<ArrayOfString>("DISABLE", ArrayOfString("eval_sort Models", " ")); },
         "ok", "",
         [](const RunParameters& r)
         { EXPECT_EQ("EVAL_SORT MODELS", words(r.getAttributeValue<ArrayOfString>("DISABLE"))); }},
        {"dimension 49 keeps models", 49, [](RunParameters&) {}, "ok", "",
         [](const RunParameters& r)
         { EXPECT_EQ("", words(r.getAttributeValue<ArrayOfString>("DISABLE"))); }},
        {"dimension 50 disables models, silently", 50, [](RunParameters&) {}, "ok", "",
         [](const RunParameters& r)
         { EXPECT_EQ("MODELS", words(r.getAttributeValue<ArrayOfString>("DISABLE"))); }},
        {"dimension 50 with models already disabled", 50,
         [](RunParameters& r)
         { r.setAttributeValue<ArrayOfString>("DISABLE", ArrayOfString("eval_sort models", " ")); },
         "ok", "",
         [](const RunParameters& r)
         { EXPECT_EQ("EVAL_SORT MODELS", words(r.getAttributeValue<ArrayOfString>("DISABLE"))); }},
        {"dimension 50 with another word disabled", 50,
         [](RunParameters& r)
         { r.setAttributeValue<ArrayOfString>("DISABLE", ArrayOfString("eval_sort", " ")); },
         "ok", "",
         [](const RunParameters& r)
         { EXPECT_EQ("EVAL_SORT MODELS", words(r.getAttributeValue<ArrayOfString>("DISABLE"))); }},
        {"model definition given", 6,
         [](RunParameters& r)
         {
             // A given definition replaces the default completely, and nothing of "TYPE PRS DEGREE
             // 2" is merged into it.
             r.setAttributeValue<ArrayOfString>("TESKORA_MODEL_DEFINITION",
                                                ArrayOfString("TYPE KRIGING", " "));
         },
         "ok", "",
         [](const RunParameters& r)
         {
             EXPECT_EQ("TYPE KRIGING",
                       words(r.getAttributeValue<ArrayOfString>("TESKORA_MODEL_DEFINITION")));
         }},
        {"model trials zero", 6,
         [](RunParameters& r) { r.setAttributeValue<size_t>("TESKORA_MODEL_TRIALS", 0); },
         "Exception: Parameter TESKORA_MODEL_TRIALS must be positive", "", nothing},
        {"teskora model eval", 6,
         [](RunParameters& r) { r.setAttributeValue<bool>("TESKORA_MODEL_EVAL", true); },
         "Exception: Teskora Model sampling cannot be used: the surrogate-model algorithm does "
         "not run in this build. Set parameter TESKORA_MODEL_EVAL to false.",
         "", nothing},
        // The run says once that MADS goes without them; the checks of the
        // set, repeated on its copies, stay quiet.
        {"teskora search kept quietly", 6,
         [](RunParameters& r) { r.setAttributeValue<bool>("TESKORA_SEARCH", true); }, "ok", "",
         [](const RunParameters& r) { EXPECT_TRUE(r.getAttributeValue<bool>("TESKORA_SEARCH")); }},
        {"quad model search kept quietly", 6,
         [](RunParameters& r) { r.setAttributeValue<bool>("QUAD_MODEL_SEARCH", true); }, "ok", "",
         [](const RunParameters& r)
         { EXPECT_TRUE(r.getAttributeValue<bool>("QUAD_MODEL_SEARCH")); }},
        {"both model searches kept quietly", 6,
         [](RunParameters& r)
         {
             // Setting both searches together is still accepted, and it writes nothing on standard
             // error.
             r.setAttributeValue<bool>("QUAD_MODEL_SEARCH", true);
             r.setAttributeValue<bool>("TESKORA_SEARCH", true);
         },
         "ok", "", nothing},
        {"psd mads", 6,
         [](RunParameters& r) { r.setAttributeValue<bool>("PSD_MADS_OPTIMIZATION", true); },
         "Exception: Error: PSD_MADS_OPTIMIZATION can only be used when OpenMP is available. If "
         "that is not the case, use SSD_MADS_OPTIMIZATION.",
         "", nothing},
        {"ssd mads derives the number of sub-problems", 6,
         [](RunParameters& r) { r.setAttributeValue<bool>("SSD_MADS_OPTIMIZATION", true); }, "ok",
         "",
         [](const RunParameters& r)
         {
             // Dimension 6 gives 4 sub-problems. The results shown in this file fit dimension /
             // SSD_MADS_NB_VAR_IN_SUBPROBLEM + 1: 7 variables in sub-problems of 7 give 2, 50 in
             // sub-problems of 5 give 11.
             EXPECT_EQ(4u, r.getAttributeValue<size_t>("SSD_MADS_NB_SUBPROBLEM"));
             // A derived value counts as a change from the default.
             EXPECT_FALSE(r.isAttributeDefaultValue<size_t>("SSD_MADS_NB_SUBPROBLEM"));
         }},
        {"ssd mads with all variables in one sub-problem", 7,
         [](RunParameters& r)
         {
             r.setAttributeValue<bool>("SSD_MADS_OPTIMIZATION", true);
             // A sub-problem as large as the dimension is allowed, so the upper bound is
             // inclusive.
             r.setAttributeValue<size_t>("SSD_MADS_NB_VAR_IN_SUBPROBLEM", 7);
         },
         "ok", "",
         [](const RunParameters& r)
         { EXPECT_EQ(2u, r.getAttributeValue<size_t>("SSD_MADS_NB_SUBPROBLEM")); }},
        {"ssd mads keeps a given number of sub-problems", 6,
         [](RunParameters& r)
         {
             r.setAttributeValue<bool>("SSD_MADS_OPTIMIZATION", true);
             // A number of sub-problems that the user gives is kept as it is and is not derived.
             r.setAttributeValue<size_t>("SSD_MADS_NB_SUBPROBLEM", 3);
         },
         "ok", "",
         [](const RunParameters& r)
         { EXPECT_EQ(3u, r.getAttributeValue<size_t>("SSD_MADS_NB_SUBPROBLEM")); }},
        {"ssd mads sub-problem of no variable", 6,
         [](RunParameters& r)
         {
             r.setAttributeValue<bool>("SSD_MADS_OPTIMIZATION", true);
             // 0 lies below the range 1 to dimension. The message takes its bounds from the
             // problem set, which here gives 1 and 6.
             r.setAttributeValue<size_t>("SSD_MADS_NB_VAR_IN_SUBPROBLEM", 0);
         },
         "InvalidParameter: Invalid Parameter. Parameter SSD_MADS_NB_VAR_IN_SUBPROBLEM must be "
         "between 1 and 6. Value provided: 0",
         "", nothing},
        {"ssd mads sub-problem larger than the problem", 6,
         [](RunParameters& r)
         {
             r.setAttributeValue<bool>("SSD_MADS_OPTIMIZATION", true);
             // 7 lies one above the dimension of 6.
             r.setAttributeValue<size_t>("SSD_MADS_NB_VAR_IN_SUBPROBLEM", 7);
         },
         "InvalidParameter: Invalid Parameter. Parameter SSD_MADS_NB_VAR_IN_SUBPROBLEM must be "
         "between 1 and 6. Value provided: 7",
         "", nothing},
        {"sub-problem size unchecked without ssd mads", 6,
         [](RunParameters& r) { r.setAttributeValue<size_t>("SSD_MADS_NB_VAR_IN_SUBPROBLEM", 0); },
         "ok", "", nothing},
        {"lh eval alone", 6, [](RunParameters& r) { r.setAttributeValue<size_t>("LH_EVAL", 10); },
         "ok", "", nothing},
        {"lh eval and nelder mead", 6,
         [](RunParameters& r)
         {
             // LH_EVAL is set second but comes first in the message, which follows alphabetical
             // order.
             r.setAttributeValue<bool>("NM_OPTIMIZATION", true);
             r.setAttributeValue<size_t>("LH_EVAL", 10);
         },
         exclusive + " LH_EVAL NM_OPTIMIZATION" + choose, "", nothing},
        {"four algorithms", 6,
         [](RunParameters& r)
         {
             r.setAttributeValue<bool>("SSD_MADS_OPTIMIZATION", true);
             r.setAttributeValue<bool>("QUAD_MODEL_OPTIMIZATION", true);
             r.setAttributeValue<bool>("NM_OPTIMIZATION", true);
             r.setAttributeValue<size_t>("LH_EVAL", 1);
         },
         exclusive + " LH_EVAL NM_OPTIMIZATION QUAD_MODEL_OPTIMIZATION SSD_MADS_OPTIMIZATION" +
             choose,
         "", nothing},
        {"quad model and ssd mads", 6,
         [](RunParameters& r)
         {
             // Any two algorithms clash, not only those that involve LH_EVAL or NM_OPTIMIZATION.
             r.setAttributeValue<bool>("SSD_MADS_OPTIMIZATION", true);
             r.setAttributeValue<bool>("QUAD_MODEL_OPTIMIZATION", true);
         },
         exclusive + " QUAD_MODEL_OPTIMIZATION SSD_MADS_OPTIMIZATION" + choose, "", nothing},
        {"hot restart file under the problem directory", 6,
         [](RunParameters& r)
         {
             // A relative restart file is placed under PROBLEM_DIR.
             r.setAttributeValue<std::string>("PROBLEM_DIR", "/data/problem/");
             r.setAttributeValue<std::string>("HOT_RESTART_FILE", "restart.txt");
         },
         "ok", "",
         [](const RunParameters& r) {
             EXPECT_EQ("/data/problem/restart.txt",
                       r.getAttributeValue<std::string>("HOT_RESTART_FILE"));
         }},
        {"problem directory without its final slash", 6,
         [](RunParameters& r)
         {
             // A slash is added between the directory and the file name.
             r.setAttributeValue<std::string>("PROBLEM_DIR", "/data/problem");
             r.setAttributeValue<std::string>("HOT_RESTART_FILE", "restart.txt");
         },
         "ok", "",
         [](const RunParameters& r)
         {
             EXPECT_EQ("/data/problem/restart.txt",
                       r.getAttributeValue<std::string>("HOT_RESTART_FILE"));
             // The slash is added only in the joined file name, and PROBLEM_DIR itself keeps the
             // value it was given.
             EXPECT_EQ("/data/problem", r.getAttributeValue<std::string>("PROBLEM_DIR"));
         }},
        {"absolute hot restart file", 6,
         [](RunParameters& r)
         {
             r.setAttributeValue<std::string>("PROBLEM_DIR", "/data/problem/");
             // An absolute restart file ignores PROBLEM_DIR.
             r.setAttributeValue<std::string>("HOT_RESTART_FILE", "/elsewhere/restart.txt");
         },
         "ok", "",
         [](const RunParameters& r) {
             EXPECT_EQ("/elsewhere/restart.txt",
                       r.getAttributeValue<std::string>("HOT_RESTART_FILE"));
         }},
        {"empty hot restart file", 6,
         [](RunParameters& r) { r.setAttributeValue<std::string>("HOT_RESTART_FILE", ""); }, "ok",
         "",
         [](const RunParameters& r)
         { EXPECT_EQ("", r.getAttributeValue<std::string>("HOT_RESTART_FILE")); }},
        {"h max at the tolerance", 6,
         [](RunParameters& r) { r.setAttributeValue<Double>("H_MAX_0", Double(1e-13)); },
         "Exception: Parameters check: H_MAX_0 must be positive", "", nothing},
        {"h max negative", 6,
         [](RunParameters& r) { r.setAttributeValue<Double>("H_MAX_0", Double(-4.0)); },
         "Exception: Parameters check: H_MAX_0 must be positive", "", nothing},
        {"h max just above the tolerance", 6,
         [](RunParameters& r) { r.setAttributeValue<Double>("H_MAX_0", Double(3e-13)); }, "ok", "",
         nothing},
        // The first failure wins, in the order of the checks.
        {"seed before version", 6,
         [](RunParameters& r)
         {
             // The version "3" would be refused as well, but the seed is checked first.
             r.setAttributeValue<std::string>("QARNO_VERSION", "3");
             r.setAttributeValue<int>("SEED", -5);
         },
         "Exception: Parameters check: SEED must be non-negative", "", nothing},
        {"teskora eval before psd and exclusion", 6,
         [](RunParameters& r)
         {
             // Three further refusals are set here as well, and the refusal of TESKORA_MODEL_EVAL
             // precedes all of them.
             r.setAttributeValue<bool>("PSD_MADS_OPTIMIZATION", true);
             r.setAttributeValue<bool>("NM_OPTIMIZATION", true);
             r.setAttributeValue<size_t>("LH_EVAL", 3);
             r.setAttributeValue<bool>("TESKORA_MODEL_EVAL", true);
         },
         "Exception: Teskora Model sampling cannot be used: the surrogate-model algorithm does "
         "not run in this build. Set parameter TESKORA_MODEL_EVAL to false.",
         "", nothing},
        {"the psd refusal in dimension 50", 50,
         [](RunParameters& r)
         {
             // In dimension 50, the model search is kept quietly while the PSD refusal still comes
             // out as the outcome.
             r.setAttributeValue<bool>("TESKORA_SEARCH", true);
             r.setAttributeValue<bool>("PSD_MADS_OPTIMIZATION", true);
         },
         "Exception: Error: PSD_MADS_OPTIMIZATION can only be used when OpenMP is available. If "
         "that is not the case, use SSD_MADS_OPTIMIZATION.",
         "", nothing},
        {"sub-problem size before exclusion", 6,
         [](RunParameters& r)
         {
             // The size of 9 is refused before the clash with NM_OPTIMIZATION is looked at, and
             // its kind is InvalidParameter.
             r.setAttributeValue<bool>("SSD_MADS_OPTIMIZATION", true);
             r.setAttributeValue<size_t>("SSD_MADS_NB_VAR_IN_SUBPROBLEM", 9);
             r.setAttributeValue<bool>("NM_OPTIMIZATION", true);
         },
         "InvalidParameter: Invalid Parameter. Parameter SSD_MADS_NB_VAR_IN_SUBPROBLEM must be "
         "between 1 and 6. Value provided: 9",
         "", nothing},
        {"exclusion before h max", 6,
         [](RunParameters& r)
         {
             // An H_MAX_0 of zero would fail, but the clash of algorithms is reported first.
             r.setAttributeValue<Double>("H_MAX_0", Double(0.0));
             r.setAttributeValue<bool>("NM_OPTIMIZATION", true);
             r.setAttributeValue<size_t>("LH_EVAL", 3);
         },
         exclusive + " LH_EVAL NM_OPTIMIZATION" + choose, "", nothing},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets its own guard, because the check hands seed, tolerance and texts to the
        // value types.
        ProcessStateGuard guard;
        CheckRun check(c.dimension, c.setup);
        EXPECT_EQ(c.outcome, check.outcome);
        EXPECT_EQ(c.cerr, check.cerr);
        // A completed check leaves the set checked, a failed one marked.
        EXPECT_EQ(c.outcome != "ok", check.run->toBeChecked());
        // verify reads with getAttributeValue, which needs a checked set, so it runs only for
        // completed checks.
        if (c.outcome == "ok")
        {
            c.verify(*check.run);
        }
    }
}

TEST(RunParametersCheck, BlockSizesOfTheEvaluatorControl)
{
    const struct
    {
        const char* keyword;
        std::string message;
    } cases[] = {
        {"BB_MAX_BLOCK_SIZE", "Parameter BB_MAX_BLOCK_SIZE must be positive"},
        {"SGTE_MAX_BLOCK_SIZE", "Parameter SGTE_MAX_BLOCK_SIZE must be positive"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.keyword);
        ProcessStateGuard guard;
        // Both input sets are built and checked before the zero block size is written.
        const auto pb = checkedPb(4);
        const auto evcGlobal = checkedEvcGlobal();
        // The zero is written after the evaluator-control set has had its own check, yet the run
        // check still ends with that set's refusal.
        evcGlobal->setAttributeValue<size_t>(c.keyword, 0);
        RunParameters run;
        EXPECT_EQ("Exception: " + c.message, checkOutcome(run, evcGlobal, pb));
        // The refusal comes from the other set, and the run set is still left marked to be
        // checked.
        EXPECT_TRUE(run.toBeChecked());
    }
}

TEST(RunParametersCheck, ChecksTheEvaluatorControlFirstWhenNeeded)
{
    ProcessStateGuard guard;
    const auto pb = checkedPb(4);
    // This set has not been checked. The run check has to check it before relying on its values.
    const auto evcGlobal = std::make_shared<EvaluatorControlGlobalParameters>();
    evcGlobal->setAttributeValue<size_t>("BB_MAX_BLOCK_SIZE", 3);
    ASSERT_TRUE(evcGlobal->toBeChecked());

    RunParameters run;
    EXPECT_EQ("ok", checkOutcome(run, evcGlobal, pb));
    // The run check has checked the evaluator-control set and kept the given block size of 3.
    EXPECT_FALSE(evcGlobal->toBeChecked());
    EXPECT_EQ(3u, evcGlobal->getAttributeValue<size_t>("BB_MAX_BLOCK_SIZE"));
}

TEST(RunParametersCheck, MissingSetsAreReportedNotDereferenced)
{
    ProcessStateGuard guard;
    {
        RunParameters run;
        // A null problem set ends in an Exception that names the missing input, and it is not
        // dereferenced.
        EXPECT_EQ("Exception: RunParameters::checkAndComply: the problem parameters are missing",
                  checkOutcome(run, checkedEvcGlobal(), nullptr));
    }
    {
        RunParameters run;
        EXPECT_EQ("Exception: RunParameters::checkAndComply: the evaluator control global "
                  "parameters are missing",
                  checkOutcome(run, nullptr, checkedPb(2)));
    }
}

// The check fails at the PSD step. Everything that earlier steps wrote to the set and to the value
// types stays in place.
TEST(RunParametersCheck, AFailedCheckKeepsWhatEarlierStepsWrote)
{
    ProcessStateGuard guard;
    CheckRun check(50,
                   [](RunParameters& r)
                   {
                       r.setAttributeValue<std::string>("UNDEF_STR", "undef");
                       r.setAttributeValue<int>("SEED", 2);
                       r.setAttributeValue<ArrayOfString>("DISABLE",
                                                          ArrayOfString("eval_sort", " "));
                       r.setAttributeValue<bool>("PSD_MADS_OPTIMIZATION", true);
                   });
    EXPECT_NE("ok", check.outcome);
    EXPECT_TRUE(check.run->toBeChecked());
    // MODELS was added for dimension 50, and the words were upper-cased before the failure.
    EXPECT_EQ("EVAL_SORT MODELS",
              words(check.run->getSpValue<ArrayOfString>("DISABLE", false, false)));
    // The model definition had already been filled with its four default entries.
    EXPECT_EQ(
        4u, check.run->getSpValue<ArrayOfString>("TESKORA_MODEL_DEFINITION", false, false).size());
    // The texts and the seed had already been handed to the value types before the refusal.
    EXPECT_EQ("undef", Double::_undefStr);
    EXPECT_EQ(2, RNG::_s);
    // The check did not complete, so the flag that records a shown warning stays unset.
    EXPECT_FALSE(RunParameters::_warningUnknownParamShown);
}

TEST(RunParametersCheck, ASetNotToBeCheckedReturnsAtOnce)
{
    ProcessStateGuard guard;
    TempDir dir;
    const auto pb = checkedPb(3);
    const auto evcGlobal = checkedEvcGlobal();
    RunParameters run;
    run.setAttributeValue<bool>("REJECT_UNKNOWN_PARAMETERS", true);
    // The first check completes without unknown entries. After it, the set no longer has to be
    // checked.
    ASSERT_EQ("ok", checkOutcome(run, evcGlobal, pb));

    // Unknown entries arrive, and the value types are changed behind the
    // set's back: a set already checked looks at none of it.
    Parameters::readParamFileAndSetEntries(writeUnknownParamFile(dir), false, false);
    Double::setEpsilon(1e-9);
    CerrCapture capture;
    // The second check returns "ok" at once: no rejection although unknown entries are now present
    // and REJECT_UNKNOWN_PARAMETERS is true.
    EXPECT_EQ("ok", checkOutcome(run, evcGlobal, pb));
    EXPECT_EQ("", capture.text());
    // setStaticParameters did not run again, so the 1e-9 set directly is not overwritten by the
    // set's EPSILON of 1e-13.
    EXPECT_EQ(1e-9, Double::getEpsilon());
}

TEST(RunParametersCheck, CheckInfoRunsEvenWhenNothingIsToBeChecked)
{
    // A set whose only attribute has no documentation fails the first step.
    class Undocumented : public RunParameters
    {
    public:
        Undocumented()
        {
            // The added attribute has an empty info, so checkInfo refuses the set.
            registerAttribute<int>("RUN_TEST_UNDOCUMENTED", 1, false, false, true, "");
        }
        // Marks the set as checked, so the rest of the check would be skipped.
        void markChecked() { _toBeChecked = false; }
    };
    ProcessStateGuard guard;
    Undocumented run;
    run.markChecked();
    // The failure comes from checkInfo, which runs before the early return of a set that is
    // already checked.
    EXPECT_EQ("Exception: Check: empty info (Short info and/or Help info) for attribute "
              "RUN_TEST_UNDOCUMENTED!",
              checkOutcome(run, checkedEvcGlobal(), checkedPb(2)));
}

// ---------------------------------------------------------------------------
// Unknown parameters
// ---------------------------------------------------------------------------

TEST(RunParametersUnknown, RejectedWithTheFileAndEachLine)
{
    ProcessStateGuard guard;
    TempDir dir;
    const std::string file = writeUnknownParamFile(dir);
    // The unknown keywords go into the process-wide entry store, where every later run check finds
    // them.
    Parameters::readParamFileAndSetEntries(file, false, false);

    // Rejected whether or not the warning was shown before in the process.
    for (const bool shownBefore : {false, true})
    {
        SCOPED_TRACE(shownBefore);
        // Both values of the flag are tried, so the test shows that the rejection does not depend
        // on an earlier warning.
        RunParameters::_warningUnknownParamShown = shownBefore;
        CheckRun check(3, [](RunParameters& r)
                       { r.setAttributeValue<bool>("REJECT_UNKNOWN_PARAMETERS", true); });
        EXPECT_EQ("Exception: " + unknownParamText(file), check.outcome);
        // The rejection replaces the warning. Nothing is written on standard error, and the file
        // text becomes the exception message.
        EXPECT_EQ("", check.cerr);
        EXPECT_TRUE(check.run->toBeChecked());
        // Rejecting leaves the flag as the test set it.
        EXPECT_EQ(shownBefore, RunParameters::_warningUnknownParamShown);
    }
    // The store is left as it was.
    EXPECT_EQ(2u, Parameters::_paramEntries.findAllNonInterpreted().size());
}

TEST(RunParametersUnknown, WarningShownOncePerProcess)
{
    ProcessStateGuard guard;
    TempDir dir;
    const std::string file = writeUnknownParamFile(dir);
    const std::string warning =
        "Warning: " + unknownParamText(file) + "Ignoring unknown parameters.\n";
    const auto noChange = [](RunParameters&) {};

    Parameters::readParamFileAndSetEntries(file, false, false);
    {
        // The first completed check writes the warning, the file text followed by "Ignoring
        // unknown parameters.", and sets the flag.
        CheckRun first(3, noChange);
        EXPECT_EQ("ok", first.outcome);
        EXPECT_EQ(warning, first.cerr);
        EXPECT_TRUE(RunParameters::_warningUnknownParamShown);
    }
    {
        // The unknown entries are still there, but the flag keeps the second check silent.
        CheckRun second(3, noChange);
        EXPECT_EQ("ok", second.outcome);
        EXPECT_EQ("", second.cerr);
    }

    // A fresh process state shows it again.
    ProcessStateGuard::resetToLoadState();
    EXPECT_FALSE(RunParameters::_warningUnknownParamShown);
    Parameters::readParamFileAndSetEntries(file, false, false);
    CheckRun afterReset(3, noChange);
    EXPECT_EQ(warning, afterReset.cerr);
}

TEST(RunParametersUnknown, OnlyACompletedCheckSilencesTheWarning)
{
    ProcessStateGuard guard;
    TempDir dir;
    const std::string file = writeUnknownParamFile(dir);
    const std::string warning =
        "Warning: " + unknownParamText(file) + "Ignoring unknown parameters.\n";

    // A check that fails after the warning leaves it to be shown again.
    Parameters::readParamFileAndSetEntries(file, false, false);
    // The warning is written before the seed check fails, and it does not count as shown.
    CheckRun failed(3, [](RunParameters& r) { r.setAttributeValue<int>("SEED", -1); });
    EXPECT_EQ(warning, failed.cerr);
    // Only a completed check sets the flag, so the next completed check writes the same warning
    // again.
    EXPECT_FALSE(RunParameters::_warningUnknownParamShown);
    CheckRun completed(3, [](RunParameters&) {});
    EXPECT_EQ(warning, completed.cerr);

    // A completed check without unknown parameters silences later ones.
    ProcessStateGuard::resetToLoadState();
    // A check that completes sets the flag even when there was nothing to warn about.
    CheckRun clean(3, [](RunParameters&) {});
    EXPECT_EQ("", clean.cerr);
    EXPECT_TRUE(RunParameters::_warningUnknownParamShown);
    // Unknown entries that arrive after that flag was set are never reported.
    Parameters::readParamFileAndSetEntries(file, false, false);
    CheckRun later(3, [](RunParameters&) {});
    EXPECT_EQ("ok", later.outcome);
    EXPECT_EQ("", later.cerr);
}

// ---------------------------------------------------------------------------
// Repeated runs and copies
// ---------------------------------------------------------------------------

TEST(RunParametersCheck, TwoFreshSetsGiveTheSameResult)
{
    ProcessStateGuard guard;
    TempDir dir;
    const std::string file = writeUnknownParamFile(dir);

    // Everything a check leaves behind: the values, its messages and the
    // process-wide settings it made.
    const auto runOnce = [&]()
    {
        // Each run starts from the load state, so the first run's flag, seed and tolerance cannot
        // make the second run differ.
        ProcessStateGuard::resetToLoadState();
        Parameters::readParamFileAndSetEntries(file, false, false);
        // In dimension 50, MODELS is added to DISABLE and TESKORA_SEARCH is kept quietly.
        CheckRun check(50,
                       [](RunParameters& r)
                       {
                           r.setAttributeValue<int>("SEED", 11);
                           r.setAttributeValue<Double>("EPSILON", Double(1e-11));
                           r.setAttributeValue<std::string>("INF_STR", "INFINITY");
                           r.setAttributeValue<bool>("TESKORA_SEARCH", true);
                           r.setAttributeValue<bool>("SSD_MADS_OPTIMIZATION", true);
                           // Dimension 50 in sub-problems of 5 gives the 11 sub-problems that the
                           // display must show.
                           r.setAttributeValue<size_t>("SSD_MADS_NB_VAR_IN_SUBPROBLEM", 5);
                       });
        std::ostringstream out;
        check.run->display(out, false);
        out << check.outcome << "\n"
            << check.cerr << "\n"
            << Double::getEpsilon() << " " << Double::_infStr << " " << RNG::_s << " "
            << RNG::rand();
        return out.str();
    };
    const std::string first = runOnce();
    const std::string second = runOnce();
    EXPECT_EQ(first, second);
    EXPECT_NE(std::string::npos, first.find("SSD_MADS_NB_SUBPROBLEM 11"));
    // The warning appears in both runs, because each reset clears the flag.
    EXPECT_NE(std::string::npos, first.find("Ignoring unknown parameters."));
}

TEST(RunParametersCheck, ACopyOfACheckedSetChecksToTheSameValues)
{
    // Sub-problems check copies of the run set again.
    ProcessStateGuard guard;
    // Dimension 60 adds MODELS to DISABLE, and SSD-MADS derives 31 sub-problems.
    CheckRun original(60,
                      [](RunParameters& r)
                      {
                          r.setAttributeValue<ArrayOfString>("DISABLE",
                                                             ArrayOfString("eval_sort", " "));
                          r.setAttributeValue<bool>("SSD_MADS_OPTIMIZATION", true);
                          r.setAttributeValue<std::string>("HOT_RESTART_FILE", "restart.txt");
                      });
    ASSERT_EQ("ok", original.outcome);
    std::ostringstream before;
    original.run->display(before, false);

    RunParameters copy;
    // A copy must be checked again even though its original has been checked.
    copy.copyParameters(*original.run);
    ASSERT_TRUE(copy.toBeChecked());
    CerrCapture capture;
    // The copy is checked against new input sets of the same dimension. Being checked a second
    // time, it writes nothing.
    EXPECT_EQ("ok", checkOutcome(copy, checkedEvcGlobal(), checkedPb(60)));
    EXPECT_EQ("", capture.text());
    std::ostringstream after;
    copy.display(after, false);
    // The display is identical: the restart path that was already made absolute, the DISABLE words
    // and the derived number all stay the same.
    EXPECT_EQ(before.str(), after.str());
    // MODELS appears only once, because a second check does not add it again.
    EXPECT_EQ("EVAL_SORT MODELS", words(copy.getAttributeValue<ArrayOfString>("DISABLE")));
    EXPECT_EQ(31u, copy.getAttributeValue<size_t>("SSD_MADS_NB_SUBPROBLEM"));
}

TEST(RunParametersTable, KeptFlagsFollowEveryChangeOfTheSet)
{
    // The plain read of each flag, and a write of its value: a boolean
    // keyword, or EVAL_SORT in DISABLE.
    const std::string evalSort = "DISABLE EVAL_SORT";
    // The plain read. For the EVAL_SORT case it is true when find reports EVAL_SORT among the
    // words of DISABLE.
    const auto read = [&](const RunParameters& run, const std::string& name)
    {
        return (name == evalSort)
                   ? run.getAttributeValue<ArrayOfString>("DISABLE").find("EVAL_SORT") >= 0
                   : run.getAttributeValue<bool>(name);
    };
    const auto write = [&](RunParameters& run, const std::string& name, bool value)
    {
        if (name == evalSort)
        {
            // For the EVAL_SORT case, true writes DISABLE with an EVAL_SORT entry, and false
            // writes an empty DISABLE.
            run.setAttributeValue("DISABLE", ArrayOfString(value ? 1 : 0, "EVAL_SORT"));
        }
        else
        {
            run.setAttributeValue<bool>(name, value);
        }
    };
    const struct
    {
        const char* name;
        // A const getter of RunParameters that returns the flag the check keeps, called through
        // this member pointer.
        bool (RunParameters::*get)() const;
    } cases[] = {
        {"GENERATE_ALL_POINTS_BEFORE_EVAL", &RunParameters::getGenerateAllPointsBeforeEval},
        {"USER_CALLS_ENABLED", &RunParameters::getUserCallsEnabled},
        {"FRAME_CENTER_USE_CACHE", &RunParameters::getFrameCenterUseCache},
        {"DISABLE EVAL_SORT", &RunParameters::getEvalSortDisabled},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProcessStateGuard guard;
        const auto pb = checkedPb(2);
        const auto evcGlobal = checkedEvcGlobal();
        RunParameters run;
        // Called directly rather than through checkOutcome, so any failure of the check aborts
        // this test.
        run.checkAndComply(evcGlobal, pb);
        const bool initial = (run.*c.get)();
        EXPECT_EQ(read(run, c.name), initial);

        // The value read before the change must not be answered after it: as
        // the plain read, the changed set refuses to be read before its check.
        write(run, c.name, !initial);
        const std::string plain = messageOf([&] { read(run, c.name); });
        // messageOf gives "(no exception)" when nothing was thrown. The plain read of a changed
        // set must throw.
        ASSERT_NE("(no exception)", plain);
        // The getter must fail with the same message and must never return the value kept from
        // before the change.
        EXPECT_EQ(plain, messageOf([&] { (run.*c.get)(); }));
        run.checkAndComply(evcGlobal, pb);
        // After the new check, the getter follows the written value.
        EXPECT_EQ(!initial, (run.*c.get)());

        // Resetting to the defaults brings back the value that the first check gave, once the set
        // has been checked again.
        run.resetToDefaultValues();
        run.checkAndComply(evcGlobal, pb);
        EXPECT_EQ(initial, (run.*c.get)());
    }
}
