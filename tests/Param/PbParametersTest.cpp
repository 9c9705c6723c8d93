// The problem parameter set: its keywords, the exception of its checks, the
// text of a list of input types, and the first steps of its check
// (dimension, bounds, starting points, deprecated sizes) with its life cycle.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <typeindex>
#include <vector>

#include "Param/InvalidParameter.hpp"
#include "Param/PbParameters.hpp"
#include "support/FrontEndSupport.hpp"
#include "support/MadsSupport.hpp"
#include "support/TestParameters.hpp"
#include "support/TestSupport.hpp"

using namespace QARNO_4_0_0;
using QarnoTest::CerrCapture;
using QarnoTest::checkOutcome;
using QarnoTest::ProcessStateGuard;
using QarnoTest::StreamCapture;

namespace
{

const double NaN = std::nan("");

// NaN marks a coordinate as not given. An array built by arr whose entries are all NaN passes the
// check whatever its size, as the last case of FirstStepsRejectInconsistentValues shows. One
// defined entry among NaNs makes the array count as set, so its size is then checked.
ArrayOfDouble arr(const std::vector<double>& values)
{
    return QarnoTest::makeArray(values);
}

// Builds a Point from the same kind of brace list, for X0 entries and expected error texts.
Point pt(const std::vector<double>& values)
{
    return Point(QarnoTest::makeArray(values));
}

/// The value lines of a checked set, for whole-set comparisons.
std::string valueText(const PbParameters& pb)
{
    // The whole display text is compared as one string, so two sets that print the same lines
    // count as holding the same values.
    std::ostringstream out;
    pb.display(out, false);
    return out.str();
}

// Each TEST_F gets its own guard member, built before the test body runs and destroyed after it.
class PbParametersTest : public ::testing::Test
{
protected:
    ProcessStateGuard _guard;
};

} // namespace

TEST(InvalidParameterTest, CarriesItsTypeTextBetweenLocationAndMessage)
{
    // File and line are given directly, so the full text of what() can be written out exactly: the
    // location in parentheses, then the type text, then the message.
    const InvalidParameter e("src/Param/PbParameters", 42, "Check: something");
    EXPECT_STREQ("QARNO::Exception thrown (src/Param/PbParameters, 42) Invalid Parameter. Check: "
                 "something",
                 e.what());
    // The cast through a base pointer shows that InvalidParameter derives from Exception, so a
    // handler written for Exception also catches these check failures.
    const Exception* base = &e;
    EXPECT_NE(nullptr, dynamic_cast<const InvalidParameter*>(base));
}

TEST(BBInputTypeListTextTest, WritesOneLetterPerType)
{
    // Each row pairs a list of input types with the text that operator<< must write for it.
    const struct
    {
        std::vector<BBInputType> types;
        std::string text;
    } cases[] = {
        {{}, ""},
        {{BBInputType::INTEGER, BBInputType::BINARY, BBInputType::CONTINUOUS}, "I B R"},
        {{BBInputType::ALL_INTEGER}, "R"},
        {{BBInputType::ALL_BINARY, BBInputType::ALL_CONTINUOUS, BBInputType::INTEGER}, "R R I"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::ostringstream out;
        out << c.types;
        EXPECT_EQ(c.text, out.str());
    }
}

TEST_F(PbParametersTest, RegistersTheSixteenProblemKeywords)
{
    const PbParameters pb;
    EXPECT_EQ("Problem", pb.getTypeName());
    // The table below has exactly sixteen rows, so a keyword registered without a row here makes
    // this count fail.
    EXPECT_EQ(16u, pb.getAttributes().size());
    // A newly built set has this flag set before any check.
    EXPECT_TRUE(pb._showMeshWarning);

    // keyword, value type, a, r, u, short info
    const struct
    {
        const char* name;
        // Compared with the type_index that the static lookup returns for the keyword name, which
        // needs no instance.
        std::type_index type;
        bool algoCompatibilityCheck;
        bool uniqueEntry;
        const char* shortInfo;
    } cases[] = {
        {"DIMENSION", typeid(size_t), false, true,
         " Dimension of the optimization problem (required) "},
        {"X0", typeid(ArrayOfPoint), false, false, " The initial point(s) "},
        {"LOWER_BOUND", typeid(ArrayOfDouble), false, true,
         " The optimization problem lower bounds for each variable "},
        {"UPPER_BOUND", typeid(ArrayOfDouble), false, true,
         " The optimization problem upper bounds for each variable "},
        {"BB_INPUT_TYPE", typeid(BBInputTypeList), false, true,
         " The variable blackbox input types "},
        {"INITIAL_MESH_SIZE", typeid(ArrayOfDouble), false, true,
         " The initial mesh size of MADS "},
        {"INITIAL_POLL_SIZE", typeid(ArrayOfDouble), false, true,
         " Deprecated, see INITIAL_FRAME_SIZE "},
        {"INITIAL_FRAME_SIZE", typeid(ArrayOfDouble), false, true,
         " The initial frame size of MADS "},
        {"MIN_POLL_SIZE", typeid(ArrayOfDouble), false, true, " Deprecated, see MIN_FRAME_SIZE "},
        {"MIN_FRAME_SIZE", typeid(ArrayOfDouble), false, true,
         " Termination criterion on minimal frame size of MADS "},
        {"MIN_MESH_SIZE", typeid(ArrayOfDouble), false, true,
         " Termination criterion on minimal mesh size of MADS "},
        {"GRANULARITY", typeid(ArrayOfDouble), false, true, " The granularity of the variables "},
        {"FIXED_VARIABLE", typeid(Point), false, true,
         " Fix some variables to some specific values "},
        {"STOP_IF_FEASIBLE", typeid(bool), false, true,
         " Stop algorithm once a feasible point is obtained "},
        {"DIRECTION_TYPE", typeid(DirectionType), true, true, " Type of direction for Mads poll "},
        {"VARIABLE_GROUP", typeid(ListOfVariableGroup), true, false, " The groups of variables) "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto attribute = pb.getAttribute(c.name);
        ASSERT_NE(nullptr, attribute);
        // The lookup is static on Parameters and goes by keyword name alone, so it must agree with
        // the instance's own registration.
        const std::type_index* type = Parameters::findTypeOfAttribute(c.name);
        ASSERT_NE(nullptr, type);
        EXPECT_EQ(c.type, *type);
        EXPECT_EQ(c.algoCompatibilityCheck, attribute->isForAlgoCompatibilityCheck());
        // None of the sixteen problem keywords is a restart attribute.
        EXPECT_FALSE(attribute->isRestartAttribute());
        EXPECT_EQ(c.uniqueEntry, attribute->getParamFromUniqueEntry());
        // The short info is compared exactly, so its leading and trailing spaces are part of what
        // is checked.
        EXPECT_EQ(c.shortInfo, attribute->getShortInfo());

        // Every help text ends with its default (or its absence).
        EXPECT_NE("", QarnoTest::helpLastItem(attribute->getHelpInfo()));
        const std::string& keywords = attribute->getKeywords();
        // rfind with position 0 is a prefix test. When it passes, the keywords have at least eight
        // characters, so the two-character suffix taken on the next line exists.
        EXPECT_TRUE(keywords.rfind("  basic ", 0) == 0 || keywords.rfind("  advanced ", 0) == 0);
        EXPECT_EQ("  ", keywords.substr(keywords.size() - 2));
    }
}

TEST_F(PbParametersTest, ARegistrationFailureIsWrapped)
{
    // The constructor has already registered the table, which is why calling init again fails.
    PbParameters pb;
    // Registering the table a second time fails on its first keyword.
    const std::string message = QarnoTest::messageOf([&pb] { pb.init(); });
    // Position 0 means the wrapping prefix comes first and the message of the underlying failure
    // follows it.
    EXPECT_EQ(0u, message.find("Attribute registration failed: "));
    EXPECT_NE(std::string::npos,
              message.find("Attribute DIMENSION is already in set of attributes."));
}

TEST_F(PbParametersTest, DefaultsOfTheProblemSet)
{
    const PbParameters pb;
    // The defaults are read straight from an unchecked set, without running the check that would
    // resize or fill them.
    EXPECT_EQ(0u, pb.getSpValue<size_t>("DIMENSION", false, true));
    EXPECT_EQ(BBInputTypeList{BBInputType::ALL_CONTINUOUS},
              pb.getSpValue<BBInputTypeList>("BB_INPUT_TYPE", false, true));
    EXPECT_EQ(DirectionType::ORTHO_2N, pb.getSpValue<DirectionType>("DIRECTION_TYPE", false, true));
    EXPECT_FALSE(pb.getSpValue<bool>("STOP_IF_FEASIBLE", false, true));
    // X0 starts empty. CompletesBoundsStartingPointsAndDeprecatedSizes shows that the check later
    // puts one point there.
    EXPECT_TRUE(pb.getSpValue<ArrayOfPoint>("X0", false, true).empty());
    EXPECT_EQ(0u, pb.getSpValue<Point>("FIXED_VARIABLE", false, true).size());
    EXPECT_TRUE(pb.getSpValue<ListOfVariableGroup>("VARIABLE_GROUP", false, true).empty());
    // All nine array keywords start with size 0. They take the problem dimension only during the
    // check.
    for (const char* name :
         {"LOWER_BOUND", "UPPER_BOUND", "INITIAL_MESH_SIZE", "INITIAL_POLL_SIZE",
          "INITIAL_FRAME_SIZE", "MIN_POLL_SIZE", "MIN_FRAME_SIZE", "MIN_MESH_SIZE", "GRANULARITY"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(0u, pb.getSpValue<ArrayOfDouble>(name, false, true).size());
    }
}

// What a user sees: "qarno -h WORD" shows, under its heading, every
// parameter whose help keywords hold WORD, and nothing else.
TEST(PbParametersHelp, HelpOnAWordShowsTheParametersItNames)
{
    // Each run uses a temporary directory as its working directory.
    const QarnoTest::TempDir dir;
    const struct
    {
        const char* word;
        std::string heading;
        std::vector<std::string> entries;
        // shownText only has to appear somewhere in the output. An empty string is always found,
        // so the "group" case checks only the heading and the entries.
        const char* shownText;
    } cases[] = {
        {"dims", "BASIC PARAMETERS", {"DIMENSION"}, " . Example: DIMENSION 3\n"},
        {"categorical", "BASIC PARAMETERS", {"BB_INPUT_TYPE"}, " . Default: * R\n"},
        // The typo is the keyword's own: users who make it find the entry.
        {"intial", "ADVANCED PARAMETERS", {"INITIAL_FRAME_SIZE"}, "Initial frame size of MADS"},
        {"group", "ADVANCED PARAMETERS", {"VARIABLE_GROUP"}, ""},
        // MAX_CACHE_SIZE, which ends no run, is not among them.
        {"terminate",
         "ADVANCED PARAMETERS",
         {"OPPORTUNISTIC_EVAL", "MIN_FRAME_SIZE", "MIN_MESH_SIZE", "STOP_IF_FEASIBLE"},
         " . Example: STOP_IF_FEASIBLE yes\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.word);
        const QarnoTest::ProcessResult result =
            QarnoTest::runProgram(QarnoTest::qarnoExe(), {"-h", c.word}, dir.path());
        // If the run fails, its error output is attached to the failure message.
        ASSERT_EQ(0, result.exitStatus) << result.err;
        EXPECT_NE(std::string::npos, result.out.find(c.heading));
        std::vector<std::string> shown;
        std::istringstream lines(result.out);
        for (std::string line; std::getline(lines, line);)
        {
            // An entry line starts with a capital letter and has " {" after its first character.
            // The name is the text before it, for example "DIMENSION {" gives "DIMENSION".
            const size_t brace = line.find(" {");
            if (brace != std::string::npos && brace > 0 && line[0] >= 'A' && line[0] <= 'Z')
            {
                shown.push_back(line.substr(0, brace));
            }
        }
        // Vector equality compares order and count, so the entries must appear in this order and
        // no other parameter may be listed.
        EXPECT_EQ(c.entries, shown) << result.out;
        EXPECT_NE(std::string::npos, result.out.find(c.shownText)) << result.out;
    }
}

TEST_F(PbParametersTest, FirstStepsRejectInconsistentValues)
{
    const struct
    {
        const char* label;
        // Every case except "no dimension" receives a set whose DIMENSION is already 3.
        std::function<void(PbParameters&)> setUp;
        std::string outcome;
    } cases[] = {
        {"no dimension", [](PbParameters&) {},
         "InvalidParameter: Parameters check: DIMENSION must be positive"},
        // Arrays of DIMENSION coordinates are built next: an absurd
        // dimension is refused before.
        {"huge dimension",
         [](PbParameters& pb) { pb.setAttributeValue("DIMENSION", size_t(2000000000)); },
         "InvalidParameter: Parameters check: DIMENSION must be at most 1000000"},
        {"lower bound size",
         [](PbParameters& pb) {
             // Size 2 with one defined value counts as set, so its size is compared with the
             // dimension, unlike the all-NaN arrays of the last case.
             pb.setAttributeValue("LOWER_BOUND", arr({0, NaN}));
         },
         "InvalidParameter: Error: Parameter LOWER_BOUND has dimension 2 which is different "
         "from problem dimension 3"},
        {"upper bound size",
         [](PbParameters& pb) {
             pb.setAttributeValue("UPPER_BOUND", arr({1, 2, 3, 4}));
         },
         "InvalidParameter: Error: Parameter UPPER_BOUND has dimension 4 which is different "
         "from problem dimension 3"},
        {"x0 size",
         [](PbParameters& pb) {
             // The first point has size 3 and passes. The message names the second point, printed
             // as ( 1 2 ).
             pb.setAttributeValue("X0", ArrayOfPoint{pt({1, 2, 3}), pt({1, 2})});
         },
         "InvalidParameter: Error: X0 ( 1 2 ) has dimension 2 which is different from problem "
         "dimension 3"},
        {"x0 size, a point of more than 6 digits",
         [](PbParameters& pb) {
             // The point is printed with all its digits, not rounded to six, so the coordinates in
             // the message match the input.
             pb.setAttributeValue("X0", ArrayOfPoint{pt({-0.8765432101, 1.9876543210987})});
         },
         "InvalidParameter: Error: X0 ( -0.8765432101 1.9876543210987 ) has dimension 2 which is "
         "different from problem dimension 3"},
        {"lower above upper",
         [](PbParameters& pb)
         {
             // Index 0 has 0 <= 1. Index 1 has 2.5 > 1 and is reported. Index 2 has an undefined
             // upper bound, so nothing is compared there.
             pb.setAttributeValue("LOWER_BOUND", arr({0, 2.5, 0}));
             pb.setAttributeValue("UPPER_BOUND", arr({1, 1, NaN}));
         },
         "InvalidParameter: Check: LOWER_BOUND is greater than UPPER_BOUND at index 1. Lower "
         "bound = 2.5; Upper bound = 1"},
        {"lower equals upper",
         [](PbParameters& pb)
         {
             // Index 0 is skipped because its lower bound is undefined. Index 1 has 2 < 5. Index 2
             // has 4 == 4, which is refused as equal bounds.
             pb.setAttributeValue("LOWER_BOUND", arr({NaN, 2, 4}));
             pb.setAttributeValue("UPPER_BOUND", arr({0, 5, 4}));
         },
         "InvalidParameter: Check: LOWER_BOUND is equal to UPPER_BOUND at index 2. Value = 4"},
        {"lower above upper within epsilon",
         [](PbParameters& pb)
         {
             // The lower bound exceeds the upper one by only 5e-14. That gap is reported as equal
             // bounds rather than greater, yet both values are still printed in full.
             pb.setAttributeValue("LOWER_BOUND", arr({1 + 5e-14, 0, 0}));
             pb.setAttributeValue("UPPER_BOUND", arr({1, 1, 1}));
         },
         "InvalidParameter: Check: LOWER_BOUND is equal to UPPER_BOUND at index 0. Lower "
         "bound = 1.00000000000005; Upper bound = 1"},
        // Both values in full, as the file holds them, not as the display
        // rounds them ("2 > 2").
        {"lower above upper in the 7th digit",
         [](PbParameters& pb)
         {
             // Here the gap is 4e-7, which is reported as greater. With six-digit display both
             // values would read 2.
             pb.setAttributeValue("LOWER_BOUND", arr({0, 2.0000004, 0}));
             pb.setAttributeValue("UPPER_BOUND", arr({1, 2, 1}));
         },
         "InvalidParameter: Check: LOWER_BOUND is greater than UPPER_BOUND at index 1. Lower "
         "bound = 2.0000004; Upper bound = 2"},
        {"poll and frame size",
         [](PbParameters& pb)
         {
             // One defined entry is enough for INITIAL_FRAME_SIZE to count as set, so together
             // with the poll size both keywords are defined.
             pb.setAttributeValue("INITIAL_POLL_SIZE", arr({1, 1, 1}));
             pb.setAttributeValue("INITIAL_FRAME_SIZE", arr({NaN, 1, NaN}));
         },
         "InvalidParameter: Check: INITIAL_POLL_SIZE (deprecated) and INITIAL_FRAME_SIZE are "
         "defined. Just one must be set"},
        {"min poll and frame size",
         [](PbParameters& pb)
         {
             // MIN_POLL_SIZE has size 1 against a dimension of 3, yet the conflict between the two
             // keywords is what gets reported. Its message ends with a period, unlike the one for
             // the initial sizes.
             pb.setAttributeValue("MIN_POLL_SIZE", arr({0.1}));
             pb.setAttributeValue("MIN_FRAME_SIZE", arr({0.1, 0.1, 0.1}));
         },
         "InvalidParameter: Check: MIN_POLL_SIZE (deprecated) and MIN_FRAME_SIZE are defined. "
         "Just one must be set."},
        {"empty arrays of another size",
         [](PbParameters& pb)
         {
             // All-NaN arrays of sizes 2, 1 and 5 count as not given, so none of them is refused
             // for its size or as a conflict.
             pb.setAttributeValue("LOWER_BOUND", arr({NaN, NaN}));
             pb.setAttributeValue("INITIAL_POLL_SIZE", arr({NaN}));
             pb.setAttributeValue("MIN_FRAME_SIZE", arr({NaN, NaN, NaN, NaN, NaN}));
         },
         "ok"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        PbParameters pb;
        // The label alone selects the one case that leaves DIMENSION unset.
        if (std::string(c.label) != "no dimension")
        {
            pb.setAttributeValue("DIMENSION", size_t(3));
        }
        c.setUp(pb);
        // Both standard streams are captured only around the check, so output from building the
        // set is not counted.
        StreamCapture outCapture(std::cout);
        CerrCapture errCapture;
        EXPECT_EQ(c.outcome, checkOutcome(pb));
        // These steps report only through the exception.
        EXPECT_EQ("", errCapture.text());
        EXPECT_EQ("", outCapture.text());
        // A failed check leaves the set marked to be checked. A passing one clears the mark.
        EXPECT_EQ(c.outcome != "ok", pb.toBeChecked());
    }
}

// Values handed over by a program (not read from text) may be NaN or
// infinite; they are refused before any comparison, bounds excepted, where
// an infinite value means no bound.
TEST_F(PbParametersTest, NonFiniteValuesAreRefused)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        const char* name;
        std::vector<double> values;
        std::string outcome;
    } cases[] = {
        {"LOWER_BOUND", {0, -inf, -inf}, "ok"},
        {"UPPER_BOUND", {inf, 1, 1}, "ok"},
        {"LOWER_BOUND",
         {0, NaN, 0},
         "InvalidParameter: Check: invalid value for parameter LOWER_BOUND at index 1: not a "
         "finite number"},
        {"X0",
         {1, 2, inf},
         "InvalidParameter: Check: invalid value for parameter X0 at index 2: not a finite "
         "number"},
        {"FIXED_VARIABLE",
         {NaN, 1, 1},
         "InvalidParameter: Check: invalid value for parameter FIXED_VARIABLE at index 0: not a "
         "finite number"},
        {"GRANULARITY",
         {-inf, 0, 0},
         "InvalidParameter: Check: invalid value for parameter GRANULARITY at index 0: not a "
         "finite number"},
        {"INITIAL_MESH_SIZE",
         {1, inf, 1},
         "InvalidParameter: Check: invalid value for parameter INITIAL_MESH_SIZE at index 1: "
         "not a finite number"},
        {"MIN_POLL_SIZE",
         {1, 1, inf},
         "InvalidParameter: Check: invalid value for parameter MIN_POLL_SIZE at index 2: not a "
         "finite number"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PbParameters pb;
        pb.setAttributeValue("DIMENSION", size_t(3));
        // Every value defined, NaN included, as a program may hand it over.
        ArrayOfDouble values(c.values.size());
        // The values are copied one by one into an array of the case's size, so a NaN is stored
        // like any other entry instead of being left out.
        for (size_t i = 0; i < c.values.size(); ++i)
        {
            values[i] = c.values[i];
        }
        const std::string name = c.name;
        // The registration table types X0 as ArrayOfPoint and FIXED_VARIABLE as Point, so the same
        // values are wrapped to fit each type. The other keywords take the array itself.
        if (name == "X0")
        {
            pb.setAttributeValue("X0", ArrayOfPoint{Point(values)});
        }
        else if (name == "FIXED_VARIABLE")
        {
            pb.setAttributeValue("FIXED_VARIABLE", Point(values));
        }
        else
        {
            pb.setAttributeValue(name, values);
        }
        // Indexes in the messages start at 0: {0, NaN, 0} is reported at index 1.
        EXPECT_EQ(c.outcome, checkOutcome(pb));
    }
}

TEST_F(PbParametersTest, CompletesBoundsStartingPointsAndDeprecatedSizes)
{
    PbParameters pb;
    pb.setAttributeValue("DIMENSION", size_t(3));
    // Only the deprecated keywords are given. The check must carry their values over to the
    // frame-size keywords.
    pb.setAttributeValue("INITIAL_POLL_SIZE", arr({0.5, 0.5, 0.5}));
    pb.setAttributeValue("MIN_POLL_SIZE", arr({0.01, 0.01, 0.01}));
    ASSERT_EQ("ok", checkOutcome(pb));
    EXPECT_FALSE(pb.toBeChecked());

    for (const char* name : {"LOWER_BOUND", "UPPER_BOUND"})
    {
        SCOPED_TRACE(name);
        // After the check, each bound has the problem size but no defined entry.
        const ArrayOfDouble& bound = pb.getAttributeValue<ArrayOfDouble>(name);
        EXPECT_EQ(3u, bound.size());
        EXPECT_EQ(0u, bound.nbDefined());
    }

    // Without X0, one starting point whose coordinates are all to be defined.
    const ArrayOfPoint& x0s = pb.getAttributeValue<ArrayOfPoint>("X0");
    ASSERT_EQ(1u, x0s.size());
    ASSERT_EQ(3u, x0s[0].size());
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(x0s[0][i].isToBeDefinedMark());
    }

    // The deprecated poll sizes now sit under the frame-size keywords.
    EXPECT_EQ(arr({0.5, 0.5, 0.5}), pb.getAttributeValue<ArrayOfDouble>("INITIAL_FRAME_SIZE"));
    EXPECT_EQ(arr({0.01, 0.01, 0.01}), pb.getAttributeValue<ArrayOfDouble>("MIN_FRAME_SIZE"));

    // Checked again, as a run does at its start, the sizes given under the
    // deprecated keywords alone are not taken for a second value.
    pb.setAttributeValue("X0", ArrayOfPoint{pt({1, 1, 1})});
    ASSERT_EQ("ok", checkOutcome(pb));
    EXPECT_EQ(arr({0.5, 0.5, 0.5}), pb.getAttributeValue<ArrayOfDouble>("INITIAL_FRAME_SIZE"));
    EXPECT_EQ(arr({0.01, 0.01, 0.01}), pb.getAttributeValue<ArrayOfDouble>("MIN_FRAME_SIZE"));
}

TEST_F(PbParametersTest, AFailureKeepsWhatEarlierStepsStoredAndTheSetMarked)
{
    PbParameters pb;
    pb.setAttributeValue("DIMENSION", size_t(2));
    pb.setAttributeValue("X0", ArrayOfPoint{pt({1, 3.5})});
    pb.setAttributeValue("LOWER_BOUND", arr({0, 3}));
    // At index 1 the lower bound 3 is above the upper bound 2, while X0 and DIMENSION are valid.
    pb.setAttributeValue("UPPER_BOUND", arr({5, 2}));
    EXPECT_EQ("InvalidParameter: Check: LOWER_BOUND is greater than UPPER_BOUND at index 1. "
              "Lower bound = 3; Upper bound = 2",
              checkOutcome(pb));
    EXPECT_TRUE(pb.toBeChecked());
    // Reading a value from a set still marked to be checked throws, so every read must come after
    // a passing check.
    EXPECT_THROW(pb.getAttributeValue<ArrayOfDouble>("LOWER_BOUND"), ParameterToBeChecked);

    // Mended, the same set passes.
    pb.setAttributeValue("UPPER_BOUND", arr({5, 4}));
    EXPECT_EQ("ok", checkOutcome(pb));
    EXPECT_EQ(arr({0, 3}), pb.getAttributeValue<ArrayOfDouble>("LOWER_BOUND"));
}

TEST_F(PbParametersTest, ACheckedSetIsNotCheckedAgain)
{
    PbParameters pb;
    pb.setAttributeValue("DIMENSION", size_t(2));
    ASSERT_EQ("ok", checkOutcome(pb));
    // A value stored without marking the set is not looked at.
    pb.setSpValueDefault("DIMENSION", size_t(0));
    // The set is not marked, so the check is skipped and the stored 0 goes unnoticed. The
    // setAttributeValue call below marks it and brings the 0 to light.
    EXPECT_EQ("ok", checkOutcome(pb));
    pb.setAttributeValue("DIMENSION", size_t(0));
    EXPECT_EQ("InvalidParameter: Parameters check: DIMENSION must be positive", checkOutcome(pb));
}

TEST_F(PbParametersTest, TwoFreshSetsAndACopyCheckToTheSameValues)
{
    // The same mix is used for each set: partly defined bounds, two starting points, granularity,
    // per-variable input types and one variable group.
    const auto fill = [](PbParameters& pb)
    {
        pb.setAttributeValue("DIMENSION", size_t(3));
        pb.setAttributeValue("X0", ArrayOfPoint{pt({1, 2, 3}), pt({2, 2, 0})});
        pb.setAttributeValue("LOWER_BOUND", arr({0, NaN, -1}));
        pb.setAttributeValue("UPPER_BOUND", arr({10, 4, NaN}));
        pb.setAttributeValue("GRANULARITY", arr({0, 0.5, 0}));
        pb.setAttributeValue("BB_INPUT_TYPE",
                             BBInputTypeList{BBInputType::INTEGER, BBInputType::CONTINUOUS,
                                             BBInputType::CONTINUOUS});
        pb.setAttributeValue("VARIABLE_GROUP", ListOfVariableGroup{{2}});
    };
    PbParameters first;
    fill(first);
    ASSERT_EQ("ok", checkOutcome(first));
    PbParameters second;
    fill(second);
    ASSERT_EQ("ok", checkOutcome(second));
    // Two independent sets filled the same way must check to identical display text.
    EXPECT_EQ(valueText(first), valueText(second));

    // A copy of a checked set, checked again, keeps every value.
    PbParameters copy;
    copy.copyParameters(first);
    // A copy starts out marked, even when it was taken from a checked set.
    EXPECT_TRUE(copy.toBeChecked());
    // Checking the copy again must write no warning to standard error, even though its X0, bounds
    // and sizes were already completed by the first check.
    CerrCapture noWarning;
    ASSERT_EQ("ok", checkOutcome(copy));
    // The values the original check completed are kept as they are by the second check.
    EXPECT_EQ(valueText(first), valueText(copy));
    EXPECT_EQ("", noWarning.text());
}
