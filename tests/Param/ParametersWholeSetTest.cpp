// Operations on a parameter set as a whole: copy, compatibility, display,
// help, resets and the user-given test; the two value inserters.

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "Param/ParameterEntry.hpp"
#include "Param/Parameters.hpp"
#include "Util/Utils.hpp"
#include "support/TestParameters.hpp"
#include "support/TestSupport.hpp"

using namespace QARNO_4_0_0;
using QarnoTest::CerrCapture;
using QarnoTest::EmptyParameters;
using QarnoTest::outcomeOf;
using QarnoTest::ProcessStateGuard;
using QarnoTest::TestParameters;
using QarnoTest::TestParametersNoDimension;

namespace
{

Point makePoint(const std::vector<double>& values)
{
    return Point(QarnoTest::makeArray(values));
}

std::string valueLines(const Parameters& params)
{
    // Swallow the "Parameters are not checked." warning that display writes to cerr for an
    // unchecked set, so callers compare only the value lines that display writes to the stream
    // when its help flag is false.
    CerrCapture ignoreWarning;
    std::ostringstream out;
    params.display(out, false);
    return out.str();
}

/// A representative change of every value type of TestParameters.
void changeEveryType(Parameters& params)
{
    // DIMENSION 2 matches the two entries given below to X0, LOWER_BOUND, FIXED_VARIABLE,
    // VARIABLE_GROUP and BB_INPUT_TYPE; the copy test runs checkAndComply on this set right after
    // the change.
    params.setAttributeValue<size_t>("DIMENSION", 2);
    params.setAttributeValue<Point>("X0", makePoint({1, 2}));
    params.setAttributeValue<ArrayOfDouble>("LOWER_BOUND", QarnoTest::makeArray({-1, -2}));
    params.setAttributeValue<Point>("FIXED_VARIABLE", makePoint({0, 1}));
    params.setAttributeValue<ListOfVariableGroup>("VARIABLE_GROUP", {{0}, {1}});
    params.setAttributeValue<BBInputTypeList>("BB_INPUT_TYPE",
                                              {BBInputType::INTEGER, BBInputType::CONTINUOUS});
    params.setAttributeValue<DirectionType>("DIRECTION_TYPE", DirectionType::NP1_UNI);
    params.setAttributeValue<int>("MAX_BB_EVAL", 100);
    params.setAttributeValue<std::string>("BB_EXE", "bb.exe");
    params.setAttributeValue<BBOutputTypeList>("BB_OUTPUT_TYPE",
                                               {BBOutputType::OBJ, BBOutputType::PB});
    params.setAttributeValue<int>("SEED", 7);
    // A search of 10 and 5, written back by the inserter as "10 5", as the last test shows.
    params.setAttributeValue<LHSearchType>("LH_SEARCH", LHSearchType("10 5"));
    params.setAttributeValue<Double>("H_MAX_0", 3.5);
    params.setAttributeValue<TeskoraModelFormulationType>("TESKORA_MODEL_FORMULATION",
                                                          TeskoraModelFormulationType::EFI);
    params.setAttributeValue<TeskoraModelFeasibilityType>("TESKORA_MODEL_FEASIBILITY",
                                                          TeskoraModelFeasibilityType::M);
    params.setAttributeValue<EvalType>("TEST_EVAL_TYPE", EvalType::SGTE);
    params.setAttributeValue<ArrayOfString>("DISPLAY_STATS", ArrayOfString("BBE SOL OBJ", " "));
    params.setAttributeValue<bool>("OPPORTUNISTIC_EVAL", false);
}

/// The names of the help blocks in a help text, in order.
std::vector<std::string> blockNames(const std::string& text)
{
    // Each name is the part of a block's first line before " {". With no " {" on that line, find
    // gives npos and substr keeps the whole line.
    std::vector<std::string> names;
    std::istringstream in(text);
    std::string line;
    // Starts true so the first non-empty line is taken. After a "}" it is true again, which skips
    // the blank line between blocks: "EPSILON {\n}\n\n" yields just "EPSILON".
    bool atBlockStart = true;
    while (std::getline(in, line))
    {
        if (atBlockStart && !line.empty())
        {
            names.push_back(line.substr(0, line.find(" {")));
            atBlockStart = false;
        }
        else if (line == "}")
        {
            atBlockStart = true;
        }
    }
    return names;
}

} // namespace

// ---------------------------------------------------------------------------
// Copy
// ---------------------------------------------------------------------------

TEST(ParametersCopy, CopiesEveryCurrentValueOfACheckedSet)
{
    // The guard is used wherever a test touches process-wide state; the set-by-user tests rely on
    // it to start and end with an empty entry store.
    ProcessStateGuard guard;
    TestParameters source;
    changeEveryType(source);
    // The source must be checked first: copyParameters reads its values through the checked
    // getter, which throws otherwise, as the next test shows.
    source.checkAndComply();

    TestParameters target;
    target.checkAndComply();
    // Copying into a checked target puts it back to be checked, so it must pass checkAndComply
    // again before its values can be read checked.
    target.copyParameters(source);

    EXPECT_TRUE(target.toBeChecked());
    EXPECT_EQ(valueLines(source), valueLines(target));
    // The defaults stay the target's own.
    EXPECT_EQ(0u, target.getSpValue<size_t>("DIMENSION", false, true));
    EXPECT_TRUE(target.getSpValue<ArrayOfPoint>("X0", false, true).empty());
    EXPECT_EQ(0, target.getSpValue<int>("SEED", false, true));
    // Every copied value away from its default is logged.
    EXPECT_NE(std::string::npos, target.getSetAttributeAsString().find(" [ SEED 7 ] "));
    EXPECT_NE(std::string::npos, target.getSetAttributeAsString().find(" [ X0 ( 1 2 ) ] "));
}

TEST(ParametersCopy, UncheckedSourceFailsAtTheFirstCheckedRead)
{
    TestParameters source;
    source.setAttributeValue<int>("SEED", 3);
    TestParameters target;
    target.checkAndComply();
    // BB_EXE is named because it is the first attribute the copy reads, and the checked read
    // throws on an unchecked source.
    EXPECT_EQ("ParameterToBeChecked: Parameter to be checked. In getAttributeValue<T> the "
              "attribute BB_EXE has not been checked",
              outcomeOf([&] { target.copyParameters(source); }));
    // The target is already marked to be checked even though the copy threw on its first read.
    EXPECT_TRUE(target.toBeChecked());
}

TEST(ParametersCopy, DimensionIsCopiedFromAnUncheckedSet)
{
    EmptyParameters source;
    source.registerAttributes(
        {{"DIMENSION", "size_t", "0", "dimension", "", "", "false", "false", "true"},
         {"SEED", "int", "0", "seed", "", "", "true", "true", "true"}});
    // Only DIMENSION is changed. In the target, the copy keeps DIMENSION at 4 and then throws on
    // SEED, so a failed copy can leave a partly copied target.
    source.setAttributeValue<size_t>("DIMENSION", 4);
    EmptyParameters target;
    target.registerAttributes(
        {{"DIMENSION", "size_t", "0", "dimension", "", "", "false", "false", "true"},
         {"SEED", "int", "0", "seed", "", "", "true", "true", "true"}});
    EXPECT_EQ("ParameterToBeChecked: Parameter to be checked. In getAttributeValue<T> the "
              "attribute SEED has not been checked",
              outcomeOf([&] { target.copyParameters(source); }));
    // What was copied before the failure stays.
    EXPECT_EQ(4u, target.getSpValue<size_t>("DIMENSION", false, false));
}

TEST(ParametersCopy, KeywordMissingInTheTargetFails)
{
    TestParameters source;
    source.checkAndComply();
    TestParametersNoDimension target;
    // The source is checked, so the read succeeds. The failure comes from setSpValueDefault in the
    // target, which has no BB_EXE.
    EXPECT_EQ("Exception: setSpValueDefault: attribute BB_EXE does not exist",
              outcomeOf([&] { target.copyParameters(source); }));
}

// ---------------------------------------------------------------------------
// Compatibility
// ---------------------------------------------------------------------------

TEST(ParametersCompatibility, FlaggedValuesDecide)
{
    ProcessStateGuard guard;
    // Double values count as equal within this epsilon. The cases expect NM_GAMMA at 0.5 + eps/2
    // to be compatible with a fresh set and 0.5 + 2*eps not to be, and H_MAX_0 just under DBL_MAX
    // to be compatible as well.
    const double eps = Double::getEpsilon();
    // Each case changes only b. compatible says whether two sets that differ by that change still
    // pass isAlgoCompatible.
    const struct
    {
        const char* what;
        std::function<void(Parameters&)> change;
        bool compatible;
    } cases[] = {
        {"fresh sets", [](Parameters&) {}, true},
        {"SEED", [](Parameters& p) { p.setAttributeValue<int>("SEED", 1); }, false},
        {"MAX_TIME has no flag", [](Parameters& p) { p.setAttributeValue<int>("MAX_TIME", 10); },
         true},
        {"display has no flag",
         [](Parameters& p) { p.setAttributeValue<int>("DISPLAY_DEGREE", 3); }, true},
        {"H_MAX_0 within epsilon",
         [&](Parameters& p) { p.setAttributeValue<Double>("H_MAX_0", DBL_MAX - eps / 2); }, true},
        {"NM_GAMMA within epsilon",
         [&](Parameters& p) { p.setAttributeValue<Double>("NM_GAMMA", 0.5 + eps / 2); }, true},
        {"NM_GAMMA beyond epsilon",
         [&](Parameters& p) { p.setAttributeValue<Double>("NM_GAMMA", 0.5 + 2 * eps); }, false},
        {"size_t", [](Parameters& p) { p.setAttributeValue<size_t>("MAX_ITERATIONS", 5); }, false},
        {"bool", [](Parameters& p) { p.setAttributeValue<bool>("OPPORTUNISTIC_EVAL", false); },
         false},
        {"DirectionType",
         [](Parameters& p)
         { p.setAttributeValue<DirectionType>("DIRECTION_TYPE", DirectionType::DOUBLE); },
         false},
        {"LHSearchType",
         [](Parameters& p) { p.setAttributeValue<LHSearchType>("LH_SEARCH", LHSearchType("0 0")); },
         true},
        {"LHSearchType counts",
         [](Parameters& p) { p.setAttributeValue<LHSearchType>("LH_SEARCH", LHSearchType("1 0")); },
         false},
        {"variable groups",
         [](Parameters& p) {
             // A single group of both variables, where a fresh set's groups give incompatibility.
             p.setAttributeValue<ListOfVariableGroup>("VARIABLE_GROUP", {{0, 1}});
         },
         false},
        {"EvalType",
         [](Parameters& p) { p.setAttributeValue<EvalType>("TEST_EVAL_TYPE", EvalType::SGTE); },
         false},
        {"formulation",
         [](Parameters& p)
         {
             p.setAttributeValue<TeskoraModelFormulationType>("TESKORA_MODEL_FORMULATION",
                                                              TeskoraModelFormulationType::D);
         },
         false},
        {"feasibility",
         [](Parameters& p)
         {
             p.setAttributeValue<TeskoraModelFeasibilityType>("TESKORA_MODEL_FEASIBILITY",
                                                              TeskoraModelFeasibilityType::B);
         },
         false},
        {"words", [](Parameters& p) { p.setAttributeValue<std::string>("DISABLE", "MODELS"); },
         false},
    };
    // Each case builds two fresh sets, so a change cannot leak into the next case.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestParameters a;
        TestParameters b;
        c.change(b);
        // Both directions are checked, so the result must not depend on which set is asked.
        EXPECT_EQ(c.compatible, a.isAlgoCompatible(&b));
        EXPECT_EQ(c.compatible, b.isAlgoCompatible(&a));
        // Nothing is changed: b stays to be checked, a keeps its values.
        EXPECT_TRUE(b.toBeChecked());
        EXPECT_EQ("", a.getSetAttributeAsString());
    }
}

TEST(ParametersCompatibility, FailsForTypesWithoutComparison)
{
    const struct
    {
        const char* type;
        std::string typeName;
    } cases[] = {
        {"Point", typeid(Point).name()},
        {"ArrayOfPoint", typeid(ArrayOfPoint).name()},
        {"BBInputTypeList", typeid(BBInputTypeList).name()},
        {"BBOutputTypeList", typeid(BBOutputTypeList).name()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        const std::string name = std::string("TEST_COMPAT_") + c.type;
        // Each type gets its own default text: "* R" for input types, "OBJ" for output types and
        // "-" for the point types.
        const std::string defaultText =
            std::string(c.type) == "BBInputTypeList"
                ? "* R"
                : (std::string(c.type) == "BBOutputTypeList" ? "OBJ" : "-");
        const AttributeDefinition def{name, c.type, defaultText, "short", "",
                                      "",   "true", "false",     "false"};
        EmptyParameters a;
        a.registerAttributes({def});
        EmptyParameters b;
        b.registerAttributes({def});
        std::string upperName = name;
        // The message gives the parameter name upper-cased, so a copy is upper-cased in place. For
        // example, TEST_COMPAT_Point becomes TEST_COMPAT_POINT.
        toupper(upperName);
        // The message embeds typeid(T).name(), which is implementation-defined, so the expectation
        // is built from typeid and not written out.
        EXPECT_EQ("Exception: Error: Cannot test the type " + c.typeName +
                      " for compatibility for parameter " + upperName,
                  outcomeOf([&] { a.isAlgoCompatible(&b); }));
    }
}

TEST(ParametersCompatibility, OtherSetLackingAFlaggedKeywordFails)
{
    TestParameters params;
    TestParametersNoDimension other;
    // The test reads each compared value from the other set too. DIRECTION_TYPE is the first one
    // the other set lacks, so the lookup there throws.
    EXPECT_EQ("Exception: getAttributeValue: attribute DIRECTION_TYPE does not exist",
              outcomeOf([&] { params.isAlgoCompatible(&other); }));
}

// ---------------------------------------------------------------------------
// Display and help
// ---------------------------------------------------------------------------

TEST(ParametersDisplay, ValueLinesInNameOrderWithWarningWhenNotChecked)
{
    TestParametersNoDimension params;
    params.setAttributeValue<ArrayOfDouble>("SOL_FORMAT", QarnoTest::makeArray({2, 3}));
    // One line per attribute in name order: the name, the value (an array as space-separated
    // items) and the short text in parentheses.
    const std::string expected = "DISPLAY_DEGREE 2 ( Level of verbose during execution )\n"
                                 "SEED 0 ( The seed for the pseudo-random number generator )\n"
                                 "SOL_FORMAT 2 3 ( Format of the solution )\n";
    {
        CerrCapture cerr;
        std::ostringstream out;
        params.display(out, false);
        EXPECT_EQ(expected, out.str());
        // The warning goes to cerr and never into the output stream, so the lines match with and
        // without it.
        EXPECT_EQ("Warning: Parameters::display(): Parameters are not checked.\n", cerr.text());
    }
    params.checkAndComply();
    {
        CerrCapture cerr;
        std::ostringstream out;
        params.display(out, false);
        // Checking changes only the warning, not the lines.
        EXPECT_EQ(expected, out.str());
        EXPECT_EQ("", cerr.text());
    }
}

TEST(ParametersDisplay, HelpTextsNeverWarn)
{
    TestParametersNoDimension params;
    CerrCapture cerr;
    std::ostringstream out;
    params.display(out, true);
    // With help on, each of the three attributes gives its help text followed by a newline. All
    // three texts are empty, so only the newlines remain.
    EXPECT_EQ("\n\n\n", out.str()); // none of the three has a help text
    EXPECT_EQ("", cerr.text());

    TestParameters full;
    std::ostringstream help;
    full.display(help, true);
    // Help texts carry a space at each end, as the layout test also shows.
    EXPECT_NE(std::string::npos, help.str().find("\n Number of variables of the problem. \n"));
    EXPECT_EQ("", cerr.text());
}

TEST(ParametersHelp, SubjectsSelectAttributesAndClasses)
{
    const struct
    {
        std::string subject;
        bool developer;
        std::vector<std::string> basic;
        std::vector<std::string> advanced;
    } cases[] = {
        // By name (INITIAL_MESH_SIZE) and by help text (the poll "of the mesh").
        {"MESH", false, {"DIRECTION_TYPE"}, {"INITIAL_MESH_SIZE"}},
        // The subject is not upper-cased.
        {"mesh", false, {}, {}},
        // By help keywords.
        {"BUDGET", false, {"MAX_BB_EVAL", "MAX_TIME"}, {}},
        {"NELDER", false, {}, {"NM_GAMMA"}},
        // Developer mode: only the developer attributes, advanced ones apart.
        {"", true, {"EPSILON"}, {"H_MAX_0"}},
        {"BARRIER", true, {}, {"H_MAX_0"}},
        {"BUDGET", true, {}, {}},
    };
    // One set serves every case; displayHelp is called with new streams each time, so the cases do
    // not share output.
    TestParameters params;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.subject + (c.developer ? " (developer)" : ""));
        std::ostringstream basic;
        std::ostringstream advanced;
        params.displayHelp(c.subject, c.developer, basic, advanced);
        EXPECT_EQ(c.basic, blockNames(basic.str()));
        EXPECT_EQ(c.advanced, blockNames(advanced.str()));
    }
}

TEST(ParametersHelp, EmptySubjectCollectsEveryAttributeAndTextsOnlyGrow)
{
    TestParameters params;
    std::ostringstream basic;
    std::ostringstream advanced;
    // The basic stream starts with text that ends in a block close. The later check that this text
    // is still at the start shows that displayHelp appends rather than replacing the stream.
    basic << "before\n}\n";
    params.displayHelp("", false, basic, advanced);
    // The prefix is cut off before reading names, so "before" is not counted as a block.
    const auto basicNames = blockNames(basic.str().substr(std::string("before\n}\n").size()));
    const auto advancedNames = blockNames(advanced.str());
    EXPECT_EQ(0u, basic.str().find("before\n}\n"));
    std::vector<std::string> expectedBasic;
    std::vector<std::string> expectedAdvanced;
    // Expected order is getAttributes order. An attribute goes to the advanced list when its
    // keywords contain ADVANCED in any case.
    for (const auto& attribute : params.getAttributes())
    {
        std::string keywords = attribute->getKeywords();
        toupper(keywords);
        (keywords.find("ADVANCED") == std::string::npos ? expectedBasic : expectedAdvanced)
            .push_back(attribute->getName());
    }
    EXPECT_EQ(expectedBasic, basicNames);
    EXPECT_EQ(expectedAdvanced, advancedNames);
    // Together the two lists hold exactly as many names as TestParameters defines, so an empty
    // subject skips none and repeats none.
    EXPECT_EQ(TestParameters::definitions().size(), basicNames.size() + advancedNames.size());
}

TEST(ParametersHelp, BlockLayout)
{
    TestParameters params;
    std::ostringstream basic;
    std::ostringstream advanced;
    params.displayHelp("", true, basic, advanced);
    // A block is the name, " {", the help text, a newline, "}" and a blank line. EPSILON has no
    // help text, so nothing appears between the braces.
    EXPECT_EQ("EPSILON {\n}\n\n", basic.str());
    EXPECT_EQ("H_MAX_0 { Largest infeasibility accepted at the start. \n}\n\n", advanced.str());
}

// ---------------------------------------------------------------------------
// Resets
// ---------------------------------------------------------------------------

TEST(ParametersReset, OneAttributeByNameInAnyCase)
{
    TestParameters params;
    params.setAttributeValue<size_t>("DIMENSION", 2);
    params.setAttributeValue<ArrayOfDouble>("LOWER_BOUND", QarnoTest::makeArray({0, 0}));
    params.checkAndComply();
    // The name is matched in any case. Resetting puts the set back to be checked and gives
    // LOWER_BOUND its empty default, while DIMENSION keeps 2.
    params.resetToDefaultValue("lower_bound");
    EXPECT_TRUE(params.toBeChecked());
    EXPECT_EQ(0u, params.getSpValue<ArrayOfDouble>("LOWER_BOUND", false, false).size());
    EXPECT_EQ(2u, params.getSpValue<size_t>("DIMENSION", false, false));

    params.checkAndComply();
    // An unknown name throws before the set is marked, so the set stays checked.
    EXPECT_EQ("Exception: resetToDefaultValue: attribute not_a_keyword does not exist",
              outcomeOf([&] { params.resetToDefaultValue("not_a_keyword"); }));
    EXPECT_FALSE(params.toBeChecked());
}

TEST(ParametersReset, AllAttributesKeepTheLog)
{
    ProcessStateGuard guard;
    TestParameters params;
    changeEveryType(params);
    params.checkAndComply();
    // The log is taken after the changes, so it lists every changed value.
    const std::string log = params.getSetAttributeAsString();
    // Every value returns to its default, so the display matches a fresh set. The log of set
    // values is left as it was.
    params.resetToDefaultValues();
    EXPECT_TRUE(params.toBeChecked());
    EXPECT_EQ(valueLines(TestParameters()), valueLines(params));
    EXPECT_EQ(log, params.getSetAttributeAsString());
}

// ---------------------------------------------------------------------------
// Given by the user
// ---------------------------------------------------------------------------

TEST(ParametersSetByUser, AnyEntryOfTheSharedStoreCounts)
{
    ProcessStateGuard guard; // starts and ends with an empty store
    TestParameters params;
    TestParametersNoDimension other;
    EXPECT_FALSE(params.isSetByUser("BB_EXE"));

    // One entry read from a line starting with bb_exe is enough. The store is static on
    // Parameters, so every set sees it.
    Parameters::_paramEntries.insert(std::make_shared<ParameterEntry>("bb_exe x", true));
    for (const std::string name : {"BB_EXE", "bb_exe"})
    {
        SCOPED_TRACE(name);
        EXPECT_TRUE(params.isSetByUser(name));
        // The store is shared: a set without the keyword answers the same.
        EXPECT_TRUE(other.isSetByUser(name));
    }
    // SEED has no entry, so it is not reported.
    EXPECT_FALSE(params.isSetByUser("SEED"));
}

// A run's start empties the store: a value the set took from an entry still
// counts as the user's, in the set and in its copies, and only there.
TEST(ParametersSetByUser, AValueReadFromAnEntryCountsOnceTheStoreIsEmpty)
{
    ProcessStateGuard guard;
    TestParameters params;
    // Reading the line makes an entry in the shared store and sets SEED in this set. The store is
    // then emptied, as at a run's start.
    params.readParamLine("SEED 7", false);
    params.checkAndComply();
    TestParameters copy;
    // The copy takes SEED 7 from a checked source before the store is emptied.
    copy.copyParameters(params);
    TestParameters unrelated;
    Parameters::_paramEntries.eraseAll();

    EXPECT_TRUE(params.isSetByUser("SEED"));
    EXPECT_TRUE(copy.isSetByUser("seed"));
    // A set that never read or copied the value does not report it once the store is empty.
    EXPECT_FALSE(unrelated.isSetByUser("SEED"));
    // Only keywords the set actually took from an entry count; MAX_BB_EVAL was never given.
    EXPECT_FALSE(params.isSetByUser("MAX_BB_EVAL"));
}

// ---------------------------------------------------------------------------
// Inserters
// ---------------------------------------------------------------------------

TEST(ParametersInserters, BBOutputTypeAndLHSearchType)
{
    const struct
    {
        BBOutputType type;
        const char* text;
    } cases[] = {
        {BBOutputType::OBJ, "OBJ"},
        {BBOutputType::EB, "EB"},
        {BBOutputType::PB, "PB"},
        {static_cast<BBOutputType>(3), "CNT_EVAL"},
        {static_cast<BBOutputType>(4), "BBO_UNDEFINED"},
        {static_cast<BBOutputType>(9), "BBO_UNDEFINED"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::ostringstream out;
        out << c.type;
        EXPECT_EQ(c.text, out.str());
    }
    std::ostringstream out;
    // A default LHSearchType writes "0 0", and INF comes out as the number 2147483647 rather than
    // the word.
    out << LHSearchType("10 5") << "|" << LHSearchType() << "|" << LHSearchType("INF 0");
    EXPECT_EQ("10 5|0 0|2147483647 0", out.str());

    // The written form reads back.
    const LHSearchType lh("3 7");
    std::ostringstream written;
    written << lh;
    // The written form of "3 7" parses back to an equal value, so the inserter's output can be
    // stored as parameter text.
    EXPECT_EQ(lh, LHSearchType(written.str()));
}
