/*
 * Checks how a parameter set turns keyword lines held in the shared entry store into typed values,
 * and which errors it raises on the way. Lines reach the store through the static
 * Parameters::readParamLine, which storeLines numbers as a file would, or through the member
 * readParamLine; readEntries then interprets them. Results are read back through display,
 * getSpValue and the store's interpreted flags. The store is static and shared by every set, so
 * each case empties it with eraseAll before building a fresh set, and a
 * QarnoTest::ProcessStateGuard is held for each whole test.
 */
#include <climits>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Math/Double.hpp"
#include "Math/Point.hpp"
#include "Param/ParameterEntry.hpp"
#include "Param/Parameters.hpp"
#include "Type/DirectionType.hpp"
#include "Type/ListOfVariableGroup.hpp"
#include "Util/Exception.hpp"
#include "support/TestParameters.hpp"
#include "support/TestSupport.hpp"

using namespace QARNO_4_0_0;
using QarnoTest::CerrCapture;
using QarnoTest::TestParameters;
using QarnoTest::TestParametersNoDimension;

namespace
{

// Stores the lines as lines 1, 2, ... of the file "param.txt", as reading
// that file would.
void storeLines(const std::vector<std::string>& lines)
{
    int lineNumber = 0;
    for (const auto& line : lines)
    {
        Parameters::readParamLine(line, "param.txt", ++lineNumber, false);
    }
}

// The attribute's value line without its short info: "NAME value".
std::string valueLine(const Parameters& params, const std::string& name)
{
    std::ostringstream os;
    // The keyword must be one the set registers, since the result of getAttribute is used
    // directly; keywords are passed in upper case as the display prints them.
    params.getAttribute(name)->display(os, false);
    return os.str();
}

// Returns the starting points held under X0; the helpers below build their text from it.
std::vector<Point> points(const Parameters& params)
{
    return params.getSpValue<ArrayOfPoint>("X0", false, false);
}

// Each point is bracketed and printed through its ArrayOfDouble display, so an empty point shows
// as "[]" and an undefined coordinate as "-"; for example two points (1 2) and (3 4) give "[1 2][3
// 4]".
std::string pointsText(const Parameters& params)
{
    std::ostringstream os;
    for (const auto& p : points(params))
    {
        os << "[" << p.ArrayOfDouble::display() << "]";
    }
    return os.str();
}

// Uses the list's own operator<<, whose spacing the tests match exactly: one group of 0 and 1
// prints as " ( 0 1 ) ", and two groups as " ( 0 1 )   ( 2 3 ) ".
std::string groupsText(const Parameters& params)
{
    std::ostringstream os;
    os << params.getSpValue<ListOfVariableGroup>("VARIABLE_GROUP", false, false);
    return os.str();
}

} // namespace

// Each case stores its lines into an empty store, interprets them with a fresh set and compares
// the displayed value line. The expected text traces each conversion: yes becomes 1, lower-case
// enum words come back upper case, INF for a size_t keyword becomes the largest size_t and for the
// int SEED becomes 2147483647.
TEST(ReadEntriesTest, ConvertsByValueType)
{
    QarnoTest::ProcessStateGuard guard;
    // The last line of each case is the one under test; any earlier line only supplies a DIMENSION
    // so that arrays, points and groups can be sized.
    const struct
    {
        std::vector<std::string> lines;
        std::string keyword;
        std::string value;
    } cases[] = {
        {{"dimension 3"}, "DIMENSION", "DIMENSION 3"},
        {{"MAX_BB_EVAL 100"}, "MAX_BB_EVAL", "MAX_BB_EVAL 100"},
        // INF is no limit, the largest size_t, as for the defaults.
        {{"MAX_BB_EVAL INF"}, "MAX_BB_EVAL", "MAX_BB_EVAL 18446744073709551615"},
        {{"MAX_TIME +inf"}, "MAX_TIME", "MAX_TIME 18446744073709551615"},
        {{"SEED -5"}, "SEED", "SEED -5"},
        {{"SEED INF"}, "SEED", "SEED 2147483647"},
        {{"DISPLAY_ALL_EVAL yes"}, "DISPLAY_ALL_EVAL", "DISPLAY_ALL_EVAL 1"},
        {{"OPPORTUNISTIC_EVAL false"}, "OPPORTUNISTIC_EVAL", "OPPORTUNISTIC_EVAL 0"},
        {{"BB_EXE 'my bb.exe'"}, "BB_EXE", "BB_EXE my bb.exe"},
        {{"TMP_DIR \"\""}, "TMP_DIR", "TMP_DIR "},
        {{"DISPLAY_STATS BBE ( SOL ) OBJ"}, "DISPLAY_STATS", "DISPLAY_STATS BBE ( SOL ) OBJ"},
        // A quoted value is one word of a list, its blanks kept, and shown
        // quoted again; the other words as the line gives them.
        {{"DISABLE 'stats.txt BBE OBJ'"}, "DISABLE", "DISABLE \"stats.txt BBE OBJ\""},
        {{"DISABLE \"a b\" C 'D'"}, "DISABLE", "DISABLE \"a b\" C D"},
        {{"DISABLE 'say \"a\" b'"}, "DISABLE", "DISABLE 'say \"a\" b'"},
        {{"DISABLE ''"}, "DISABLE", "DISABLE  - "},
        {{"BB_INPUT_TYPE ( R I B )"}, "BB_INPUT_TYPE", "BB_INPUT_TYPE R I B"},
        {{"BB_OUTPUT_TYPE obj EB pb"}, "BB_OUTPUT_TYPE", "BB_OUTPUT_TYPE OBJ EB PB"},
        {{"LH_SEARCH 10 5"}, "LH_SEARCH", "LH_SEARCH 10 5"},
        {{"LH_SEARCH INF 0"}, "LH_SEARCH", "LH_SEARCH 2147483647 0"},
        {{"TESKORA_MODEL_FORMULATION EFI"},
         "TESKORA_MODEL_FORMULATION",
         "TESKORA_MODEL_FORMULATION EFI"},
        {{"TESKORA_MODEL_FEASIBILITY h"},
         "TESKORA_MODEL_FEASIBILITY",
         "TESKORA_MODEL_FEASIBILITY H"},
        {{"TEST_EVAL_TYPE SGTE"}, "TEST_EVAL_TYPE", "TEST_EVAL_TYPE SGTE"},
        {{"DIRECTION_TYPE n+1 uni"}, "DIRECTION_TYPE", "DIRECTION_TYPE N+1 UNI"},
        {{"DIRECTION_TYPE ORTHO"}, "DIRECTION_TYPE", "DIRECTION_TYPE ORTHO N+1 QUAD"},
        {{"H_MAX_0 INF"}, "H_MAX_0", "H_MAX_0 inf"},
        {{"NM_GAMMA 0.25"}, "NM_GAMMA", "NM_GAMMA 0.25"},
        // arrays and points are sized by DIMENSION, given before or after
        {{"DIMENSION 3", "LOWER_BOUND ( 0 - 2 )"}, "LOWER_BOUND", "LOWER_BOUND 0 - 2"},
        {{"UPPER_BOUND * 4", "DIMENSION 3"}, "UPPER_BOUND", "UPPER_BOUND 4 4 4"},
        {{"DIMENSION 3", "INITIAL_MESH_SIZE 1-2 0.5"},
         "INITIAL_MESH_SIZE",
         "INITIAL_MESH_SIZE - 0.5 0.5"},
        {{"DIMENSION 3", "FIXED_VARIABLE 1 5"}, "FIXED_VARIABLE", "FIXED_VARIABLE ( - 5 - )"},
        {{"DIMENSION 3", "FIXED_VARIABLE 1"}, "FIXED_VARIABLE", "FIXED_VARIABLE ( - - - )"},
        {{"DIMENSION 3", "X0 ( 1 2 3 )"}, "X0", "X0 ( 1 2 3 )"},
        {{"DIMENSION 3", "VARIABLE_GROUP 0-1"}, "VARIABLE_GROUP", "VARIABLE_GROUP  ( 0 1 ) "},
    };
    for (const auto& c : cases)
    {
        // Failures are labelled with the last line, the one under test.
        SCOPED_TRACE(c.lines.back());
        // Emptying the shared store first keeps a previous case's lines from being interpreted
        // again by this set.
        Parameters::_paramEntries.eraseAll();
        TestParameters params;
        // The set is checked before any line is read, so the later toBeChecked expectation shows
        // that interpreting entries flags the set for a new check.
        params.checkAndComply();
        storeLines(c.lines);
        params.readEntries(false);
        EXPECT_TRUE(params.toBeChecked());
        EXPECT_EQ(c.value, valueLine(params, c.keyword));
        // Every stored line, the DIMENSION line included, must end marked as interpreted, leaving
        // nothing for the check of unknown keywords.
        EXPECT_TRUE(Parameters::_paramEntries.findAllNonInterpreted().empty());
    }
}

TEST(ReadEntriesTest, FormatMessages)
{
    QarnoTest::ProcessStateGuard guard;
    const struct
    {
        std::string line;
        std::string message;
    } cases[] = {
        {"MAX_BB_EVAL -5", "Invalid format for size_t parameter: MAX_BB_EVAL at line 2"},
        {"MAX_BB_EVAL 1 2", "Invalid format for size_t parameter: MAX_BB_EVAL at line 2"},
        {"MAX_BB_EVAL 1.5", "Invalid format for size_t parameter: MAX_BB_EVAL at line 2"},
        {"MAX_BB_EVAL -INF", "Invalid format for size_t parameter: MAX_BB_EVAL at line 2"},
        // beyond the range of int: refused, not wrapped
        {"MAX_BB_EVAL 2147483648", "Invalid format for size_t parameter: MAX_BB_EVAL at line 2"},
        {"MAX_BB_EVAL 99999999999999999999",
         "Invalid format for size_t parameter: MAX_BB_EVAL at line 2"},
        {"SEED 3000000000", "Invalid format for integer parameter: SEED at line 2"},
        {"SEED -3000000000", "Invalid format for integer parameter: SEED at line 2"},
        {"SEED 1.5", "Invalid format for integer parameter: SEED at line 2"},
        {"SEED 1 2", "Invalid format for integer parameter: SEED at line 2"},
        {"DISPLAY_DEGREE x", "Invalid format for integer parameter: DISPLAY_DEGREE at line 2"},
        {"H_MAX_0 abc", "Invalid format for double parameter: H_MAX_0 at line 2"},
        {"H_MAX_0 1 2", "Invalid format for double parameter: H_MAX_0 at line 2"},
        {"DISPLAY_ALL_EVAL yes no",
         "Invalid format for bool parameter: DISPLAY_ALL_EVAL at line 2"},
        {"DISPLAY_ALL_EVAL maybe", "Unrecognized string for bool: MAYBE"},
        {"BB_EXE a b", "Invalid format for string parameter: BB_EXE at line 2"},
        {"LH_SEARCH 10", "Parameter LH_SEARCH expects exactly 2 values, at line 2"},
        {"LH_SEARCH 10 5 1", "Parameter LH_SEARCH expects exactly 2 values, at line 2"},
        {"LH_SEARCH 10 -1", "Invalid format for size_t parameter: LH_SEARCH at line 2"},
        {"LH_SEARCH 10 x", "Invalid format for size_t parameter: LH_SEARCH at line 2"},
        {"BB_OUTPUT_TYPE OBJ FOO", "Unrecognized string for QARNO::BBOutputType: FOO"},
        {"TEST_EVAL_TYPE undefined", "Unrecognized string for QARNO::EvalType: UNDEFINED"},
        {"TESKORA_MODEL_FORMULATION EFI X",
         "Unrecognized string for QARNO::TeskoraModelFormulationType: EFI X"},
        {"DIRECTION_TYPE ORTHO N+1 NEG", "ORTHO N+1 NEG direction type not yet supported"},
        {"VARIABLE_GROUP 3-1", "Invalid format for index range: VARIABLE_GROUP at line 2"},
        {"VARIABLE_GROUP x", "Invalid format for index range: VARIABLE_GROUP at line 2"},
        {"VARIABLE_GROUP 1 x", "Invalid format for index list: VARIABLE_GROUP at line 2"},
        {"VARIABLE_GROUP 1 -2", "Invalid value for size_t. Value must be >0"},
        {"VARIABLE_GROUP 1 1",
         "Invalid index. Duplicate index not allowed: VARIABLE_GROUP at line 2"},
        {"VARIABLE_GROUP 0-4",
         "Number of indices for VARIABLE_GROUP must be smaller than DIMENSION (5)."},
        {"VARIABLE_GROUP 0 1 2 3 4",
         "Number of indices for VARIABLE_GROUP must be smaller than DIMENSION (5)."},
        {"LOWER_BOUND ( 1 2 )",
         "Cannot read values:( 1 2 ), size is not compatible with array size:5"},
        {"X0 ( 1 2 )", "Cannot read values:( 1 2 ), size is not compatible with array size:5"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        Parameters::_paramEntries.eraseAll();
        TestParameters params;
        storeLines({"DIMENSION 5", c.line});
        // messageOf runs the call and returns the text of what it throws, or "(no exception)" when
        // it throws nothing, as the other tests' expectations show.
        EXPECT_EQ(c.message, QarnoTest::messageOf([&] { params.readEntries(false); }));
        // The failing entry stays uninterpreted for the check of unknown
        // parameters, the dimension before it was interpreted.
        const auto left = Parameters::_paramEntries.findAllNonInterpreted();
        ASSERT_EQ(1u, left.size());
        // The line is the number storeLines gave the faulty entry.
        EXPECT_EQ(2, left[0]->getLine());
        // A failed interpretation still leaves the set flagged for checking.
        EXPECT_TRUE(params.toBeChecked());
    }
}

TEST(ReadEntriesTest, FormatChecksOnEntriesWithoutValues)
{
    // Entries of the store always have a value; the checks also refuse an
    // entry that has none.
    QarnoTest::ProcessStateGuard guard;
    TestParameters params;
    // Built directly with only a name, so it carries no value; its line is set by hand to 4 so
    // that the messages can name a position.
    const auto pe = std::make_shared<ParameterEntry>("SEED", true);
    pe->setLine(4);
    // These only receive converted values; no case expects them to change, as every check but the
    // last three throws.
    size_t s = 0;
    int i = 0;
    Double d;
    const struct
    {
        std::function<void()> check;
        std::string message;
    } cases[] = {
        {[&] { params.checkFormat1(pe); }, "Invalid format for parameter: SEED at line 4"},
        {[&] { params.checkFormatNbEntries(pe, 1); },
         "Parameter SEED expects exactly 1 values, at line 4"},
        {[&] { params.checkFormatBool(pe); }, "Invalid format for bool parameter: SEED at line 4"},
        {[&] { params.checkFormatSizeT(pe, s); },
         "Invalid format for size_t parameter: SEED at line 4"},
        {[&] { params.checkFormatInt(pe, i); },
         "Invalid format for integer parameter: SEED at line 4"},
        {[&] { params.checkFormatString(pe); },
         "Invalid format for string parameter: SEED at line 4"},
        {[&] { params.checkFormatDouble(pe, d); },
         "Invalid format for double parameter: SEED at line 4"},
        {[&] { params.checkFormatAllSizeT(pe); }, "(no exception)"},
        {[&] { params.checkFormatArrayOfString(pe); }, "(no exception)"},
        {[&] { params.checkFormatNbEntries(pe, 0); }, "(no exception)"},
    };
    // Seven checks must throw their exact message. The last three must throw nothing: the
    // all-size_t and string-array checks accept an entry without words, and asking for zero values
    // matches an empty entry.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.message, QarnoTest::messageOf(c.check));
    }
}

// A keyword that takes one entry and appears twice is refused, naming the line of the repetition
// in its "#" form. Allowing multiple entries still refuses a second DIMENSION but accepts a
// repeated MAX_BB_EVAL. Lower-case keywords count as the same keyword, and an unknown word between
// the two changes nothing.
TEST(ReadEntriesTest, MultipleEntriesOfUniqueKeywords)
{
    QarnoTest::ProcessStateGuard guard;
    const struct
    {
        std::vector<std::string> lines;
        bool allowMultipleEntries;
        std::string message;
    } cases[] = {
        // The line of the repetition, which is what must be found.
        {{"DIMENSION 3", "SEED 1", "DIMENSION 3"},
         false,
         "Multiple entries of parameter: DIMENSION at line #3! "},
        {{"DIMENSION 3", "SEED 1", "DIMENSION 3"},
         true,
         "Multiple entries of parameter: DIMENSION at line #3! "},
        {{"SEED 1", "MAX_BB_EVAL 100", "x 1", "max_bb_eval 200"},
         false,
         "Multiple entries of parameter: MAX_BB_EVAL at line #4! "},
        {{"SEED 1", "MAX_BB_EVAL 100", "x 1", "max_bb_eval 200", "MAX_BB_EVAL 300"},
         false,
         "Multiple entries of parameter: MAX_BB_EVAL at line #4! "},
        {{"SEED 1", "MAX_BB_EVAL 100", "x 1", "max_bb_eval 200"}, true, "(no exception)"},
        // An array given twice in a file, each line for other coordinates:
        // one line too many all the same.
        {{"DIMENSION 3", "LOWER_BOUND 0 -5", "LOWER_BOUND 1 -5"},
         false,
         "Multiple entries of parameter: LOWER_BOUND at line #3! "},
        {{"DIMENSION 3", "FIXED_VARIABLE 0", "SEED 1", "FIXED_VARIABLE 2"},
         false,
         "Multiple entries of parameter: FIXED_VARIABLE at line #4! "},
        // not a unique-entry keyword: every entry is applied, the last wins
        {{"DISABLE A", "DISABLE B C"}, false, "(no exception)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.lines.back());
        Parameters::_paramEntries.eraseAll();
        TestParameters params;
        storeLines(c.lines);
        // The flag under test is passed straight to readEntries.
        EXPECT_EQ(c.message,
                  QarnoTest::messageOf([&] { params.readEntries(c.allowMultipleEntries); }));
    }

    // With multiple entries allowed, the later of two lines wins for each keyword, as the two
    // value lines below show, and all four lines end interpreted.
    Parameters::_paramEntries.eraseAll();
    TestParameters params;
    storeLines({"MAX_BB_EVAL 100", "DISABLE A", "MAX_BB_EVAL 200", "DISABLE B C"});
    params.readEntries(true);
    EXPECT_EQ("MAX_BB_EVAL 200", valueLine(params, "MAX_BB_EVAL"));
    EXPECT_EQ("DISABLE B C", valueLine(params, "DISABLE"));
    EXPECT_TRUE(Parameters::_paramEntries.findAllNonInterpreted().empty());
}

// The first failure throws and ends the pass. The keyword sorted before the failing one is applied
// and marked, while the one after it keeps its default, 0, and stays unmarked.
TEST(ReadEntriesTest, FailureStopsTheWholeInterpretation)
{
    QarnoTest::ProcessStateGuard guard;
    TestParameters params;
    // Interpreted in name order: BB_EXE, DISPLAY_DEGREE, SEED.
    storeLines({"SEED 3", "DISPLAY_DEGREE 1.5", "BB_EXE x", "UNKNOWN_KEYWORD 1"});
    EXPECT_EQ("Invalid format for integer parameter: DISPLAY_DEGREE at line 2",
              QarnoTest::messageOf([&] { params.readEntries(false); }));
    // BB_EXE, sorted before DISPLAY_DEGREE, is applied although its line comes later in the store.
    EXPECT_EQ("BB_EXE x", valueLine(params, "BB_EXE"));
    EXPECT_EQ("SEED 0", valueLine(params, "SEED"));
    EXPECT_TRUE(Parameters::_paramEntries.find("BB_EXE")->hasBeenInterpreted());
    EXPECT_FALSE(Parameters::_paramEntries.find("DISPLAY_DEGREE")->hasBeenInterpreted());
    EXPECT_FALSE(Parameters::_paramEntries.find("SEED")->hasBeenInterpreted());

    // A keyword no set registers is never interpreted.
    Parameters::_paramEntries.erase(Parameters::_paramEntries.find("DISPLAY_DEGREE"));
    params.readEntries(false);
    const auto left = Parameters::_paramEntries.findAllNonInterpreted();
    ASSERT_EQ(1u, left.size());
    EXPECT_EQ("UNKNOWN_KEYWORD", left[0]->getName());
    EXPECT_EQ("SEED 3", valueLine(params, "SEED"));
}

// Arrays, fixed variables, starting points and groups need a positive DIMENSION, whichever line
// comes first. A DIMENSION of 0 gets its own message rather than "must be set". INF and 1000001
// both exceed the upper limit of 1000000 and are refused with that limit's message.
TEST(ReadEntriesTest, DimensionRule)
{
    QarnoTest::ProcessStateGuard guard;
    const struct
    {
        std::vector<std::string> lines;
        std::string message;
    } cases[] = {
        {{"LOWER_BOUND ( 0 0 )"}, "Dimension must be set!"},
        {{"FIXED_VARIABLE 0 1"}, "Dimension must be set!"},
        {{"X0 ( 0 0 )"}, "Dimension must be set!"},
        {{"VARIABLE_GROUP 0-1"}, "Dimension must be set!"},
        // Given, but not positive: not reported as never given.
        {{"DIMENSION 0", "LOWER_BOUND ( 0 0 )"}, "Parameters check: DIMENSION must be positive"},
        {{"LOWER_BOUND ( 0 0 )", "DIMENSION 0"}, "Parameters check: DIMENSION must be positive"},
        // An absurd dimension (a typo, or INF) is refused before an array of
        // that size is built.
        {{"DIMENSION INF", "LOWER_BOUND * 0"},
         "Parameters check: DIMENSION must be at most 1000000"},
        {{"DIMENSION 1000001", "X0 * 0"}, "Parameters check: DIMENSION must be at most 1000000"},
        {{"LOWER_BOUND ( 0 0 )", "DIMENSION 2"}, "(no exception)"},
        {{"DIMENSION 2", "LOWER_BOUND ( 0 0 )"}, "(no exception)"},
    };
    for (const auto& c : cases)
    {
        // Here the first line labels the case, since it is the one that differs between the
        // dimension cases.
        SCOPED_TRACE(c.lines.front());
        Parameters::_paramEntries.eraseAll();
        TestParameters params;
        storeLines(c.lines);
        EXPECT_EQ(c.message, QarnoTest::messageOf([&] { params.readEntries(false); }));
    }

    // A dimension set directly, without an entry, counts as well.
    Parameters::_paramEntries.eraseAll();
    TestParameters params;
    // With DIMENSION 2 set directly, "LOWER_BOUND * 1" gives both coordinates the value 1, as the
    // display below expects.
    params.setAttributeValue<size_t>("DIMENSION", 2);
    storeLines({"LOWER_BOUND * 1"});
    params.readEntries(false);
    EXPECT_EQ("LOWER_BOUND 1 1", valueLine(params, "LOWER_BOUND"));
}

TEST(ReadEntriesTest, SetWithoutDimensionRefusesArrays)
{
    // The set holds no DIMENSION: its array keyword cannot be sized, even
    // when another set's DIMENSION entry is stored, and is refused cleanly.
    QarnoTest::ProcessStateGuard guard;
    // The first stored line is empty in one pass and a DIMENSION line in the other; the result
    // must be the same refusal in both.
    for (const char* dimensionLine : {"", "DIMENSION 2"})
    {
        SCOPED_TRACE(dimensionLine);
        Parameters::_paramEntries.eraseAll();
        TestParametersNoDimension params;
        storeLines({dimensionLine, "SOL_FORMAT ( 1 2 )", "SEED 4"});
        EXPECT_EQ("Dimension must be set!",
                  QarnoTest::messageOf([&] { params.readEntries(false); }));
        // The refused array keyword must stay unmarked, so nothing of it counts as read.
        EXPECT_FALSE(Parameters::_paramEntries.find("SOL_FORMAT")->hasBeenInterpreted());
        const auto dimension = Parameters::_paramEntries.find("DIMENSION");
        // find can give null here, so the DIMENSION check runs only when the store holds such an
        // entry; a set without that keyword must leave it unmarked.
        if (dimension)
        {
            EXPECT_FALSE(dimension->hasBeenInterpreted());
        }
    }
}

// The steps trace the merge. "( 1 2 )" sets point 0 and "1 ( 3 4 )" sets point 1. "( - 5 )"
// changes only coordinate 1 of point 0. "3 ( 1 1 )" leaves point 2 empty. "1 0 7" sets coordinate
// 0 of point 1 to 7.
TEST(ReadEntriesTest, MergesStartingPointsByIndex)
{
    QarnoTest::ProcessStateGuard guard;
    TestParameters params;
    params.setAttributeValue<size_t>("DIMENSION", 2);
    // Each line is given alone, as the facade does, replacing the stored
    // entry of X0; the points accumulate in the value.
    const struct
    {
        std::string line;
        std::string points;
    } steps[] = {
        {"X0 ( 1 2 )", "[1 2]"},
        {"X0 1 ( 3 4 )", "[1 2][3 4]"},
        {"X0 ( - 5 )", "[1 5][3 4]"},
        {"X0 3 ( 1 1 )", "[1 5][3 4][][1 1]"},
        {"X0 1 0 7", "[1 5][7 4][][1 1]"},
        // the gap left empty is filled by its own line
        {"X0 2 ( 6 6 )", "[1 5][7 4][6 6][1 1]"},
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.line);
        CerrCapture err;
        // The member form with true is how the tests feed one line at a time; each step's expected
        // text is the full list of points after it.
        params.readParamLine(s.line, true);
        // Nothing may be written to standard error at any step.
        EXPECT_EQ("", err.text());
        EXPECT_EQ(s.points, pointsText(params));
        // Interpreting the store again changes nothing.
        params.readEntries(false);
        EXPECT_EQ(s.points, pointsText(params));
    }
}

// X0 lines are read after DIMENSION wherever they stand. "X0 0 1 2" sets coordinate 1 of point 0
// to 2 and leaves the other coordinates undefined, giving "[- 2 -]". An index written 2.0 counts
// as index 2, leaving points 0 and 1 empty.
TEST(ReadEntriesTest, StartingPointsInAFileInAnyOrder)
{
    QarnoTest::ProcessStateGuard guard;
    const struct
    {
        std::vector<std::string> lines;
        std::string points;
    } cases[] = {
        {{"DIMENSION 3", "X0 0 1 2"}, "[- 2 -]"},
        {{"X0 ( 1 2 3 )", "X0 1 ( 4 5 6 )", "DIMENSION 3"}, "[1 2 3][4 5 6]"},
        // a later point first: the one skipped is filled afterwards
        {{"DIMENSION 3", "X0 1 ( 4 5 6 )", "X0 ( 1 2 3 )"}, "[1 2 3][4 5 6]"},
        {{"DIMENSION 3", "X0 2.0 ( 4 5 6 )"}, "[][][4 5 6]"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.lines.back());
        Parameters::_paramEntries.eraseAll();
        TestParameters params;
        storeLines(c.lines);
        params.readEntries(false);
        EXPECT_EQ(c.points, pointsText(params));
    }
}

TEST(ReadEntriesTest, RefusesPointIndicesThatAreNoPosition)
{
    // An integral first word is a point index; one that cannot be a position
    // in the list is refused instead of growing the list to that size.
    QarnoTest::ProcessStateGuard guard;
    const struct
    {
        std::string line;
        std::string message;
    } cases[] = {
        {"X0 -1 ( 1 2 )", "Error: cannot use -1 as an index."},
        {"X0 INF ( 1 2 )", "Error: cannot use INF as an index."},
        {"X0 -INF ( 1 2 )", "Error: cannot use -INF as an index."},
        {"X0 1e300 ( 1 2 )", "Error: cannot use 1e300 as an index."},
        {"X0 18446744073709551616 ( 1 2 )", "Error: cannot use 18446744073709551616 as an index."},
        {"X0 1000000 ( 1 2 )", "Error: cannot use 1000000 as an index."},
        // A first word that is not integral is no index but the first
        // coordinate word; the array reader then refuses it in the index form.
        {"X0 1.5 2", "Error: cannot use 1.5 as an index."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        Parameters::_paramEntries.eraseAll();
        TestParameters params;
        // A valid point is stored first, so each case also shows that a refused index leaves X0 as
        // "[1 2]". 1000000 is refused although it is integral and not negative.
        storeLines({"DIMENSION 2", "X0 ( 1 2 )", c.line});
        EXPECT_EQ(c.message, QarnoTest::messageOf([&] { params.readEntries(false); }));
        EXPECT_EQ("[1 2]", pointsText(params));
    }
}

// X0 already holds one point whose only valid index is 0, as the expected message shows, while
// DIMENSION is 2. Reading "( 1 2 )" into that point reaches index 1, so the ArrayOfDouble bounds
// error is expected instead of a size message.
TEST(ReadEntriesTest, StartingPointOfAnotherSizeFailsOnItsIndex)
{
    QarnoTest::ProcessStateGuard guard;
    TestParameters params;
    params.setAttributeValue<size_t>("DIMENSION", 2);
    params.setAttributeValue<ArrayOfPoint>("X0", ArrayOfPoint{Point(1, 0.0)});
    storeLines({"X0 ( 1 2 )"});
    EXPECT_EQ("ArrayOfDouble: i = 1 is out of bounds [0, 0]",
              QarnoTest::messageOf([&] { params.readEntries(false); }));
}

// Each VARIABLE_GROUP line adds one group, in line order, and groups given before DIMENSION are
// kept. Indices inside a group are shown sorted, so "3 1" gives ( 1 3 ). A range includes both
// ends, so 2-2 is the single index 2.
TEST(ReadEntriesTest, VariableGroups)
{
    QarnoTest::ProcessStateGuard guard;
    const struct
    {
        std::vector<std::string> lines;
        std::string groups;
    } cases[] = {
        {{"DIMENSION 5", "VARIABLE_GROUP 0-1", "VARIABLE_GROUP 2 3"}, " ( 0 1 )   ( 2 3 ) "},
        {{"VARIABLE_GROUP 3 1", "DIMENSION 5", "VARIABLE_GROUP 4"}, " ( 1 3 )   ( 4 ) "},
        {{"DIMENSION 5", "VARIABLE_GROUP 1-4"}, " ( 1 2 3 4 ) "},
        {{"DIMENSION 5", "VARIABLE_GROUP 2-2"}, " ( 2 ) "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.lines.back());
        Parameters::_paramEntries.eraseAll();
        TestParameters params;
        storeLines(c.lines);
        params.readEntries(false);
        EXPECT_EQ(c.groups, groupsText(params));
    }
}

// Both ranges are far wider than DIMENSION 5; the second ends at 2147483647, the largest int. Each
// must give the same count message as 0-4.
TEST(ReadEntriesTest, HugeIndexRangeIsRefusedBeforeItIsBuilt)
{
    QarnoTest::ProcessStateGuard guard;
    const struct
    {
        std::string line;
    } cases[] = {{"VARIABLE_GROUP 0-2000000000"}, {"VARIABLE_GROUP 7-2147483647"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        Parameters::_paramEntries.eraseAll();
        TestParameters params;
        storeLines({"DIMENSION 5", c.line});
        EXPECT_EQ("Number of indices for VARIABLE_GROUP must be smaller than DIMENSION (5).",
                  QarnoTest::messageOf([&] { params.readEntries(false); }));
    }
}

TEST(ReadEntriesTest, ReinterpretingDoesNotRepeatVariableGroups)
{
    QarnoTest::ProcessStateGuard guard;
    TestParameters params;
    storeLines({"DIMENSION 5", "VARIABLE_GROUP 0-1", "VARIABLE_GROUP 2 3"});
    // The first pass gives two groups; the assertion stops the test early if it does not.
    params.readEntries(false);
    ASSERT_EQ(" ( 0 1 )   ( 2 3 ) ", groupsText(params));

    // Interpreting the store again, directly or after a further line for
    // the same set, gives the same groups.
    params.readEntries(false);
    EXPECT_EQ(" ( 0 1 )   ( 2 3 ) ", groupsText(params));
    // A member line for another keyword must leave the groups as they are.
    params.readParamLine("MAX_BB_EVAL 5", true);
    EXPECT_EQ(" ( 0 1 )   ( 2 3 ) ", groupsText(params));

    // A second set reading the same store gets the same groups.
    TestParameters other;
    other.readEntries(false);
    EXPECT_EQ(" ( 0 1 )   ( 2 3 ) ", groupsText(other));

    // A line given alone replaces the stored entries of its keyword, and so
    // their groups, like the value of any other keyword.
    params.readParamLine("VARIABLE_GROUP 4", true);
    EXPECT_EQ(" ( 4 ) ", groupsText(params));
}

// Groups set through setAttributeValue have no store entries, yet neither a pass over the store
// nor a later line may clear them.
TEST(ReadEntriesTest, GroupsSetDirectlyStayWithoutEntries)
{
    QarnoTest::ProcessStateGuard guard;
    TestParameters params;
    params.setAttributeValue<size_t>("DIMENSION", 4);
    params.setAttributeValue<ListOfVariableGroup>("VARIABLE_GROUP", ListOfVariableGroup{{0, 2}});
    params.readEntries(false);
    params.readParamLine("SEED 2", true);
    EXPECT_EQ(" ( 0 2 ) ", groupsText(params));
}

TEST(ReadEntriesTest, MemberReadParamLineRefusesAValueItCannotRead)
{
    // A line that cannot be read, given by a program, was said on standard
    // error and dropped: the run went on without a budget or a bound it
    // was given. It throws, naming the keyword, the value and why, and
    // leaves the set and the store as they were.
    QarnoTest::ProcessStateGuard guard;
    TestParameters params;
    // The set is checked once before the cases, and again after each budget line below.
    params.checkAndComply();
    const struct
    {
        std::string line;
        std::string message; // "" for a line taken
    } cases[] = {
        {"MAX_BB_EVAL -5", "the value of MAX_BB_EVAL, \"-5\", cannot be read: Invalid format for "
                           "size_t parameter: MAX_BB_EVAL"},
        {"MAX_BB_EVAL 10O", "the value of MAX_BB_EVAL, \"10O\", cannot be read: Invalid format "
                            "for size_t parameter: MAX_BB_EVAL"},
        {"LH_SEARCH 10", "the value of LH_SEARCH, \"10\", cannot be read: Parameter LH_SEARCH "
                         "expects exactly 2 values"},
        {"LOWER_BOUND ( 0 0 )",
         "the value of LOWER_BOUND, \"( 0 0 )\", cannot be read: Dimension must be set!"},
        {"DIRECTION_TYPE SIDEWAYS", "the value of DIRECTION_TYPE, \"SIDEWAYS\", cannot be read: "},
        {"MAX_BB_EVAL", "Invalid parameter: MAX_BB_EVAL"},
        {"SEED 7", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        // Each case starts from an empty store holding only the budget line "MAX_BB_EVAL 12",
        // taken and checked, so it can show that a refused line leaves the budget and its entry
        // untouched.
        Parameters::_paramEntries.eraseAll();
        params.readParamLine("MAX_BB_EVAL 12", true);
        params.checkAndComply();
        CerrCapture err;
        bool taken = false;
        const std::string message =
            QarnoTest::messageOf([&] { taken = params.readParamLine(c.line, true); });
        EXPECT_EQ(c.message.empty(), taken);
        // rfind with position 0 returns 0 only when the message starts with the expected text, so
        // any detail after it may vary; for DIRECTION_TYPE only the part up to "cannot be read: "
        // is fixed.
        EXPECT_EQ(0u, message.rfind(c.message.empty() ? "(no exception)" : c.message, 0))
            << message;
        EXPECT_EQ("", err.text());
        // The budget given before is kept, its line with it; what cannot be
        // read is not in the store.
        EXPECT_EQ(12u, params.getSpValue<size_t>("MAX_BB_EVAL", false, false));
        const auto budget = Parameters::_paramEntries.find("MAX_BB_EVAL");
        ASSERT_NE(nullptr, budget);
        // The stored words each carry a trailing blank, giving "12 ". A null next entry shows no
        // second line was chained to the budget.
        EXPECT_EQ("12 ", budget->getAllValues());
        EXPECT_EQ(nullptr, budget->getNext());
        EXPECT_TRUE(budget->isUnique());
        // The lookup uses the whole line. An entry is expected only for the line taken or for a
        // line beginning with MAX_BB_EVAL, whose earlier entry is kept; for every other refused
        // line nothing is found.
        const auto stored = Parameters::_paramEntries.find(c.line);
        EXPECT_EQ(c.message.empty() || 0 == c.line.rfind("MAX_BB_EVAL", 0), nullptr != stored);
        EXPECT_TRUE(Parameters::_paramEntries.findAllNonInterpreted().empty());
    }
}

TEST(ReadEntriesTest, ARefusedLineOfAnArrayLeavesTheLinesBeforeIt)
{
    // The lines of an array before the one refused hold, chained as they
    // were: a line after it adds to them.
    QarnoTest::ProcessStateGuard guard;
    TestParameters params;
    params.setAttributeValue<size_t>("DIMENSION", 3);
    // Each line sets one coordinate by index: coordinate 0 to -5, then coordinate 1 to -4. The
    // refused line after them gives an index with no value.
    params.readParamLine("LOWER_BOUND 0 -5", true);
    params.readParamLine("LOWER_BOUND 1 -4", true);
    EXPECT_EQ("the value of LOWER_BOUND, \"2\", cannot be read: 2 is an index without a value, "
              "which only FIXED_VARIABLE takes: LOWER_BOUND * 2 gives every coordinate the value "
              "2, LOWER_BOUND 2 v gives coordinate 2 the value v",
              QarnoTest::messageOf([&] { params.readParamLine("LOWER_BOUND 2", true); }));
    // The coordinates already set stay, and the third is still undefined.
    EXPECT_EQ("LOWER_BOUND -5 -4 -", valueLine(params, "LOWER_BOUND"));
    EXPECT_TRUE(params.readParamLine("LOWER_BOUND 2 -3", true));
    EXPECT_EQ("LOWER_BOUND -5 -4 -3", valueLine(params, "LOWER_BOUND"));
    // DIMENSION was set directly and has no entry, so the store is expected to count three
    // entries: the three LOWER_BOUND lines taken, not the refused one.
    EXPECT_EQ(3u, Parameters::_paramEntries.size());
}

TEST(ReadEntriesTest, AValueThatCannotBeReadLeavesTheOtherLinesOfItsSet)
{
    // The set reads its keywords in name order at each line: DIRECTION_TYPE
    // comes before LOWER_BOUND, MAX_BB_EVAL and SEED.
    QarnoTest::ProcessStateGuard guard;
    // The bad DIRECTION_TYPE line goes either before the other three lines or after them; in both
    // orders only it may throw, and the other values must arrive intact.
    for (const bool badFirst : {true, false})
    {
        SCOPED_TRACE(badFirst ? "bad line first" : "bad line last");
        Parameters::_paramEntries.eraseAll();
        TestParameters params;
        params.setAttributeValue<size_t>("DIMENSION", 2);
        std::vector<std::string> lines = {"MAX_BB_EVAL 12", "LOWER_BOUND * 3", "SEED 5"};
        lines.insert(badFirst ? lines.begin() : lines.end(), "DIRECTION_TYPE SIDEWAYS");
        CerrCapture err;
        size_t refused = 0;
        for (const auto& line : lines)
        {
            const std::string message =
                QarnoTest::messageOf([&] { params.readParamLine(line, true); });
            if ("(no exception)" != message)
            {
                ++refused;
                // A refused line's message must name the keyword and the quoted value that could
                // not be read.
                EXPECT_NE(std::string::npos, message.find("DIRECTION_TYPE, \"SIDEWAYS\""))
                    << message;
            }
        }
        // Refused once, the bad line only.
        EXPECT_EQ(1u, refused);
        EXPECT_EQ("", err.text());
        EXPECT_EQ(12u, params.getSpValue<size_t>("MAX_BB_EVAL", false, false));
        EXPECT_EQ(5, params.getSpValue<int>("SEED", false, false));
        EXPECT_EQ("LOWER_BOUND 3 3", valueLine(params, "LOWER_BOUND"));
        // The refused direction type leaves DIRECTION_TYPE at its default value.
        EXPECT_TRUE(params.isAttributeDefaultValue<DirectionType>("DIRECTION_TYPE"));
        EXPECT_TRUE(Parameters::_paramEntries.findAllNonInterpreted().empty());
    }
}

TEST(ReadEntriesTest, ALineRefusedForWantOfADimensionIsReadOnceGivenAgain)
{
    // A line that cannot be read is refused, not kept for later: the next
    // lines do not read it once the dimension has arrived, and no keyword is
    // left for the check of unknown parameters.
    QarnoTest::ProcessStateGuard guard;
    TestParameters params;
    // The value line before anything is read, to compare with after DIMENSION arrives.
    const std::string before = valueLine(params, "LOWER_BOUND");
    EXPECT_EQ("the value of LOWER_BOUND, \"( 0 1 )\", cannot be read: Dimension must be set!",
              QarnoTest::messageOf([&] { params.readParamLine("LOWER_BOUND ( 0 1 )", true); }));
    {
        CerrCapture err;
        EXPECT_TRUE(params.readParamLine("DIMENSION 2", true));
        EXPECT_EQ("", err.text());
    }
    // Giving DIMENSION later does not bring back the refused array line, so LOWER_BOUND is
    // unchanged.
    EXPECT_EQ(before, valueLine(params, "LOWER_BOUND"));
    EXPECT_TRUE(Parameters::_paramEntries.findAllNonInterpreted().empty());

    CerrCapture err;
    // Given again once the dimension is set, the same line is taken and sets both coordinates.
    EXPECT_TRUE(params.readParamLine("LOWER_BOUND ( 0 1 )", true));
    EXPECT_EQ("", err.text());
    EXPECT_EQ("LOWER_BOUND 0 1", valueLine(params, "LOWER_BOUND"));
}

// The file is written once and read into the store on each of two runs, each run building a fresh
// set. The second run must give the same text as the first, so reading again doubles neither
// points nor groups.
TEST(ReadEntriesTest, SameFileReadTwiceGivesTheSameValues)
{
    QarnoTest::ProcessStateGuard guard;
    QarnoTest::TempDir dir;
    const std::string path = dir.file("param.txt");
    {
        // Closing this scope flushes and closes the stream before the file is read.
        std::ofstream out(path);
        out << "DIMENSION 3\nX0 ( 1 2 3 )\nVARIABLE_GROUP 0 1\nLH_SEARCH 4 2\nSEED 9\n";
    }
    std::vector<std::string> results;
    for (int run = 0; run < 2; ++run)
    {
        Parameters::readParamFileAndSetEntries(path, false, true);
        TestParameters params;
        params.readEntries(false);
        params.checkAndComply();
        results.push_back(pointsText(params) + groupsText(params) + valueLine(params, "LH_SEARCH") +
                          valueLine(params, "SEED"));
    }
    // The four parts are joined with no separator: the point text, the group text " ( 0 1 ) ",
    // then the LH_SEARCH and SEED value lines.
    EXPECT_EQ("[1 2 3] ( 0 1 ) LH_SEARCH 4 2SEED 9", results[0]);
    EXPECT_EQ(results[0], results[1]);
}
