// The per-variable steps of the problem check: granularity, input types,
// variable groups, fixed variables, starting points against bounds and
// granularity, and the minimum and initial mesh and frame sizes.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Param/InvalidParameter.hpp"
#include "Param/PbParameters.hpp"
#include "support/TestParameters.hpp"
#include "support/TestSupport.hpp"

using namespace QARNO_4_0_0;
using QarnoTest::CerrCapture;
using QarnoTest::checkOutcome;
using QarnoTest::ProcessStateGuard;

namespace
{

// NaN marks an undefined coordinate in both directions: inputs built with it come back undefined
// (the default bounds in the input-type cases show it), and expectArray reads it as "must be
// undefined".
const double NaN = std::nan("");
// The minimum mesh and frame size that the expectations show for every coordinate nothing else
// raises; the "within epsilon" cases lie just inside it, for example a granularity of -5e-14.
const double EPS = 1e-13;
// One-letter aliases keep the tables of input types on one line per case, as in {R, I, R}.
const BBInputType R = BBInputType::CONTINUOUS;
const BBInputType I = BBInputType::INTEGER;
const BBInputType B = BBInputType::BINARY;

// Wraps the test support builder so the case tables can give arrays as brace lists with NaN for
// undefined entries.
ArrayOfDouble arr(const std::vector<double>& values)
{
    return QarnoTest::makeArray(values);
}

// The same builder, wrapped in a Point for X0 and FIXED_VARIABLE.
Point pt(const std::vector<double>& values)
{
    return Point(QarnoTest::makeArray(values));
}

/// A point whose coordinates listed in `toBeDefined` carry the
/// to-be-defined mark (an index given without a value).
Point withMarks(Point p, const std::vector<size_t>& toBeDefined)
{
    // The mark goes in after the point is built, so a marked coordinate differs from a plain
    // undefined one; a later test checks that both states survive the check.
    for (const size_t i : toBeDefined)
    {
        // The point is taken by value, so the caller's point is left as it was.
        p[i] = Double::toBeDefinedMark();
    }
    return p;
}

/// Compares two arrays coordinate by coordinate with a relative tolerance,
/// undefined coordinates (NaN in `expected`) included.
void expectArray(const std::vector<double>& expected, const ArrayOfDouble& actual, const char* name)
{
    // The trace names the array and, below, the index, so a failure report points at one
    // coordinate of one parameter.
    SCOPED_TRACE(name);
    // ASSERT rather than EXPECT: a size mismatch returns before the loop can index past the end of
    // the shorter array.
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(i);
        // An expected NaN checks only that the coordinate is undefined; its value is not compared.
        if (std::isnan(expected[i]))
        {
            EXPECT_FALSE(actual[i].isDefined());
        }
        else
        {
            ASSERT_TRUE(actual[i].isDefined());
            // The tolerance is relative: for 2e307 it allows 2e295, and for an expected 0 it
            // allows nothing, so zeros must match exactly.
            EXPECT_NEAR(expected[i], actual[i].todouble(), 1e-12 * std::fabs(expected[i]));
        }
    }
}

using Configure = std::function<void(PbParameters&)>;

// The guard is a member, so it is built before each test body and destroyed after it. Loops that
// need a fresh scope per case declare their own guard inside the loop.
class PbParametersCheckTest : public ::testing::Test
{
protected:
    ProcessStateGuard _guard;
};

} // namespace

// ---------------------------------------------------------------------------
// Granularity and input types
// ---------------------------------------------------------------------------

TEST_F(PbParametersCheckTest, GranularityIsCompletedAndMustNotBeNegative)
{
    // Each row gives the GRANULARITY to set (or none), the expected outcome text, and the
    // completed granularity, which is compared only when the outcome is "ok".
    const struct
    {
        const char* label;
        std::vector<double> given; // empty: not given
        std::string outcome;
        // The expected result after completion: unset coordinates become 0, as in the "one
        // variable" row, {NaN, 0.5, NaN} giving {0, 0.5, 0}.
        std::vector<double> granularity;
    } cases[] = {
        {"not given", {}, "ok", {0, 0, 0}},
        {"one variable", {NaN, 0.5, NaN}, "ok", {0, 0.5, 0}},
        {"undefined of another size", {NaN}, "ok", {0, 0, 0}},
        {"another size",
         {0.1, 0.1},
         "InvalidParameter: Error: Parameter GRANULARITY has dimension 2 which is different "
         "from problem dimension 3",
         {}},
        {"negative",
         {0, -0.01, 0},
         "InvalidParameter: Check: invalid granular variables "
         "(negative values)",
         {}},
        {"negative within epsilon", {-5e-14, 0, 0}, "ok", {-5e-14, 0, 0}},
    };
    // Every case builds its own PbParameters, so no value set by one row leaks into the next.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        PbParameters pb;
        // Dimension 3 is set first, as every size check compares against it; "undefined of another
        // size" shows that an all-undefined array of size 1 is accepted and widened to three
        // zeros, while a defined one of size 2 is refused.
        pb.setAttributeValue("DIMENSION", size_t(3));
        if (!c.given.empty())
        {
            pb.setAttributeValue("GRANULARITY", arr(c.given));
        }
        // checkOutcome yields "ok" or the text of the exception raised by the check; an ASSERT
        // failure here ends the whole test, not just this row.
        ASSERT_EQ(c.outcome, checkOutcome(pb));
        if (c.outcome == "ok")
        {
            expectArray(c.granularity, pb.getAttributeValue<ArrayOfDouble>("GRANULARITY"),
                        "GRANULARITY");
        }
    }
}

TEST_F(PbParametersCheckTest, InputTypesSettleGranularityAndBinaryBounds)
{
    // Each row sets BB_INPUT_TYPE and GRANULARITY (an empty list means not set) and gives the
    // expected types, granularity and bounds after the check.
    const struct
    {
        const char* label;
        BBInputTypeList given; // empty: the default "* R"
        std::vector<double> granularity;
        std::string outcome;
        BBInputTypeList types;
        // Integer variables turn a granularity of 0 into 1 and keep a whole one above 1 (2 and 3
        // stay). Binary variables take 1 whatever was given, as 0.3 becomes 1.
        std::vector<double> finalGranularity;
        // Bounds are given only for variable 0, so the binary rows show undefined bounds replaced
        // by 0 and 1.
        std::vector<double> lb;
        std::vector<double> ub;
    } cases[] = {
        {"default", {}, {}, "ok", {R, R, R}, {0, 0, 0}, {-5, NaN, NaN}, {5, NaN, NaN}},
        {"all integer",
         {BBInputType::ALL_INTEGER},
         {0, 2, 0},
         "ok",
         {I, I, I},
         {1, 2, 1},
         {-5, NaN, NaN},
         {5, NaN, NaN}},
        {"all binary",
         {BBInputType::ALL_BINARY},
         {},
         "ok",
         {B, B, B},
         {1, 1, 1},
         {0, 0, 0},
         {1, 1, 1}},
        {"integer keeps a granularity above 1",
         {I, R, R},
         {3, 0.5, 0},
         "ok",
         {I, R, R},
         {3, 0.5, 0},
         {-5, NaN, NaN},
         {5, NaN, NaN}},
        {"integer with a fractional granularity",
         {R, I, R},
         {0, 0.5, 0},
         "InvalidParameter: Check: Invalid granularity[1] = 0.5 for BB_INPUT_TYPE INTEGER",
         {},
         {},
         {},
         {}},
        {"integer with a granularity off an integer in the 7th digit",
         {R, I, R},
         {0, 1.0000001, 0},
         "InvalidParameter: Check: Invalid granularity[1] = 1.0000001 for BB_INPUT_TYPE INTEGER",
         {},
         {},
         {},
         {}},
        {"binary overrides bounds and granularity",
         {B, R, R},
         {0.3, 0, 0},
         "ok",
         {B, R, R},
         {1, 0, 0},
         {0, NaN, NaN},
         {1, NaN, NaN}},
        {"short list not given by the user",
         {R, I},
         {},
         "ok",
         {R, I, R},
         {0, 1, 0},
         {-5, NaN, NaN},
         {5, NaN, NaN}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        PbParameters pb;
        pb.setAttributeValue("DIMENSION", size_t(3));
        // Variable 0 has bounds -5 and 5 and the others none; the continuous and integer rows
        // expect these untouched.
        pb.setAttributeValue("LOWER_BOUND", arr({-5, NaN, NaN}));
        pb.setAttributeValue("UPPER_BOUND", arr({5, NaN, NaN}));
        if (!c.given.empty())
        {
            // Set without the user flag: the "short list" row shows that such a list of two types
            // is padded with R to the dimension instead of being refused.
            pb.setAttributeValue("BB_INPUT_TYPE", c.given);
        }
        if (!c.granularity.empty())
        {
            pb.setAttributeValue("GRANULARITY", arr(c.granularity));
        }
        // The capture is opened before the check, so it also holds for the refused rows: neither
        // outcome may write to the error stream.
        CerrCapture noMessage;
        ASSERT_EQ(c.outcome, checkOutcome(pb));
        EXPECT_EQ("", noMessage.text());
        if (c.outcome != "ok")
        {
            // Nothing further is set in a refused row, so its remaining fields are left empty.
            continue;
        }
        // Starred forms come back expanded, one entry per variable, as ALL_INTEGER becomes {I, I,
        // I}.
        EXPECT_EQ(c.types, pb.getAttributeValue<BBInputTypeList>("BB_INPUT_TYPE"));
        expectArray(c.finalGranularity, pb.getAttributeValue<ArrayOfDouble>("GRANULARITY"),
                    "GRANULARITY");
        expectArray(c.lb, pb.getAttributeValue<ArrayOfDouble>("LOWER_BOUND"), "LOWER_BOUND");
        expectArray(c.ub, pb.getAttributeValue<ArrayOfDouble>("UPPER_BOUND"), "UPPER_BOUND");
        // The minimum sizes of integer and binary variables are their granularity.
        for (size_t i = 0; i < 3; ++i)
        {
            // Only the non-continuous rows are checked; for the "all integer" row the minimum mesh
            // sizes must come out 1, 2 and 1.
            if (c.types[i] != R)
            {
                EXPECT_EQ(Double(c.finalGranularity[i]),
                          pb.getAttributeValue<ArrayOfDouble>("MIN_MESH_SIZE")[i]);
            }
        }
    }
}

TEST_F(PbParametersCheckTest, InputTypesGivenByTheUserMustMatchTheDimension)
{
    // Read as a parameter-file line with the user flag, unlike the short list in the previous
    // test, which was padded.
    PbParameters pb;
    pb.readParamLine("DIMENSION 3", true);
    pb.readParamLine("BB_INPUT_TYPE ( R I )", true);
    ASSERT_TRUE(pb.isSetByUser("BB_INPUT_TYPE"));
    // The same two types set by the user are refused, and the message shows the list as it was
    // read.
    EXPECT_EQ("InvalidParameter: Error: BB_INPUT_TYPE R I has dimension 2 which is different "
              "from problem dimension 3",
              checkOutcome(pb));

    // A starred form given by the user covers every variable.
    PbParameters all;
    all.readParamLine("DIMENSION 3", true);
    // A starred form read from a line takes no dimension of its own, so it passes where the
    // two-entry list failed.
    all.readParamLine("BB_INPUT_TYPE * B", true);
    ASSERT_EQ("ok", checkOutcome(all));
    EXPECT_EQ((BBInputTypeList{B, B, B}), all.getAttributeValue<BBInputTypeList>("BB_INPUT_TYPE"));
}

// ---------------------------------------------------------------------------
// Variable groups
// ---------------------------------------------------------------------------

TEST_F(PbParametersCheckTest, VariableGroupsCoverEveryVariableOnce)
{
    // The largest size_t, as an index, must get the same range message as 4 in a dimension of 4.
    const size_t huge = std::numeric_limits<size_t>::max();
    const struct
    {
        const char* label;
        // The groups as given: the "two groups, gaps" row expects the index left out (2) to be
        // gathered into a trailing group of its own.
        ListOfVariableGroup given;
        std::string outcome;
        // The "none" row stays empty: without any group given, no group covering all variables is
        // added.
        ListOfVariableGroup groups;
    } cases[] = {
        {"none", {}, "ok", {}},
        {"one group", {{0, 1}}, "ok", {{0, 1}, {2, 3}}},
        {"every variable", {{0, 1, 2, 3}}, "ok", {{0, 1, 2, 3}}},
        {"two groups, gaps", {{3, 1}, {0}}, "ok", {{1, 3}, {0}, {2}}},
        {"repeated index",
         {{0, 1}, {1, 2}},
         "InvalidParameter: Parameters check: VARIABLE_GROUP, each index must be unique.\n",
         {}},
        {"index out of range",
         {{0}, {4}},
         "InvalidParameter: Parameters check: VARIABLE_GROUP, an index must be an integer in "
         "[0;3].\n",
         {}},
        {"largest index",
         {{huge}},
         "InvalidParameter: Parameters check: VARIABLE_GROUP, an index must be an integer in "
         "[0;3].\n",
         {}},
    };
    // Each error message here ends with a newline, unlike the size-mismatch messages of the other
    // tests.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        PbParameters pb;
        pb.setAttributeValue("DIMENSION", size_t(4));
        // Set even when empty, so the "none" row goes through the same path as the others.
        pb.setAttributeValue("VARIABLE_GROUP", c.given);
        ASSERT_EQ(c.outcome, checkOutcome(pb));
        if (c.outcome == "ok")
        {
            EXPECT_EQ(c.groups, pb.getAttributeValue<ListOfVariableGroup>("VARIABLE_GROUP"));
        }
    }
}

// ---------------------------------------------------------------------------
// Fixed variables and starting points
// ---------------------------------------------------------------------------

TEST_F(PbParametersCheckTest, FixedVariablesTakeTheStartingPointAndRespectBounds)
{
    // Each row sets FIXED_VARIABLE, bounds, and optionally X0, for 2 variables. A marked
    // coordinate takes its value from the starting point, and the taken value must then agree with
    // every other starting point and lie within the bounds.
    const struct
    {
        const char* label;
        Point fixed;
        ArrayOfPoint x0s; // empty: not given
        std::vector<double> lb;
        std::vector<double> ub;
        std::string outcome;
        // For the "index without value" row the mark at 0 takes 2 from X0, giving {2, NaN}.
        std::vector<double> finalFixed; // NaN: free or still to be defined
    } cases[] = {
        {"index without value",
         withMarks(pt({NaN, NaN}), {0}),
         {pt({2, 3})},
         {NaN, NaN},
         {NaN, NaN},
         "ok",
         {2, NaN}},
        {"index without value, two starting points",
         withMarks(pt({NaN, NaN}), {0}),
         {pt({2, 3}), pt({5, 3})},
         {NaN, NaN},
         {NaN, NaN},
         "InvalidParameter: Parameters check: fixed variable must be the same as x0 at index "
         "0:\nv[0] = 2 != x0[0] = 5\n",
         {}},
        {"value that differs from x0",
         pt({NaN, 1.5}),
         {pt({0, 2})},
         {NaN, NaN},
         {NaN, NaN},
         "InvalidParameter: Parameters check: fixed variable must be the same as x0 at index "
         "1:\nv[1] = 1.5 != x0[1] = 2\n",
         {}},
        // Both values in full, as the files hold them: not "v[0] = 0.5 !=
        // x0[0] = 0.5".
        {"value that differs from x0 in the 7th digit",
         pt({0.5000001, NaN}),
         {pt({0.5, 2})},
         {NaN, NaN},
         {NaN, NaN},
         "InvalidParameter: Parameters check: fixed variable must be the same as x0 at index "
         "0:\nv[0] = 0.5000001 != x0[0] = 0.5\n",
         {}},
        {"over the upper bound in the 7th digit",
         pt({NaN, 5.0000001}),
         {pt({0, 5.0000001})},
         {NaN, NaN},
         {NaN, 5},
         "InvalidParameter: Parameters check: fixed variable v over upper bound: v[1] = 5.0000001 "
         "> 5\n",
         {}},
        {"under the lower bound in the 7th digit",
         pt({-0.8765432, NaN}),
         {},
         {-0.876543, NaN},
         {NaN, NaN},
         "InvalidParameter: Parameters check: fixed variable v under lower bound: v[0] = "
         "-0.8765432 < -0.876543\n",
         {}},
        {"value of another size",
         pt({1}),
         {},
         {NaN, NaN},
         {NaN, NaN},
         "InvalidParameter: Error: FIXED_VARIABLES has dimension 1 which is different from "
         "problem dimension 2",
         {}},
        {"only marks, another size",
         withMarks(pt({NaN, NaN, NaN}), {2}),
         {pt({1, 1})},
         {NaN, NaN},
         {NaN, NaN},
         "ok",
         {NaN, NaN}},
        {"not given", Point(), {pt({1, 1})}, {NaN, NaN}, {NaN, NaN}, "ok", {NaN, NaN}},
        {"under the lower bound",
         pt({-1, NaN}),
         {},
         {0, 0},
         {NaN, NaN},
         "InvalidParameter: Parameters check: fixed variable v under lower bound: v[0] = -1 < "
         "0\n",
         {}},
        {"over the upper bound",
         withMarks(pt({NaN, NaN}), {1}),
         {pt({0, 7})},
         {NaN, NaN},
         {NaN, 5},
         "InvalidParameter: Parameters check: fixed variable v over upper bound: v[1] = 7 > 5\n",
         {}},
        {"value within bounds", pt({NaN, 4}), {pt({1, 4})}, {0, 0}, {5, 5}, "ok", {NaN, 4}},
    };
    // Rows that expect errors are still checked in order, and any ASSERT failure stops the rest.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        PbParameters pb;
        pb.setAttributeValue("DIMENSION", size_t(2));
        // Always set, even as the empty Point of the "not given" row, which comes back with 2 free
        // coordinates.
        pb.setAttributeValue("FIXED_VARIABLE", c.fixed);
        if (!c.x0s.empty())
        {
            // With two starting points the value taken from the first (2) is compared with the
            // second (5), which yields the message of the second row.
            pb.setAttributeValue("X0", c.x0s);
        }
        // NaN bounds mean no bound. The "over the upper bound" row shows that the bound check runs
        // on the value already taken from X0, 7 against 5.
        pb.setAttributeValue("LOWER_BOUND", arr(c.lb));
        pb.setAttributeValue("UPPER_BOUND", arr(c.ub));
        // Rows with values of more than 6 digits expect the message to show them in full, and a
        // difference in the 7th digit is refused rather than treated as equal.
        ASSERT_EQ(c.outcome, checkOutcome(pb));
        if (c.outcome == "ok")
        {
            // The "only marks, another size" row expects a mark beyond the dimension to be dropped
            // without error, leaving both coordinates free.
            expectArray(c.finalFixed, pb.getAttributeValue<Point>("FIXED_VARIABLE"),
                        "FIXED_VARIABLE");
        }
    }
}

TEST_F(PbParametersCheckTest, AFixedVariableWithoutStartingPointStaysToBeDefined)
{
    // No X0 is set, so the mark at index 1 has nothing to take.
    PbParameters pb;
    pb.setAttributeValue("DIMENSION", size_t(3));
    pb.setAttributeValue("FIXED_VARIABLE", withMarks(pt({NaN, NaN, NaN}), {1}));
    // A to-be-defined coordinate is free for the bound check.
    pb.setAttributeValue("LOWER_BOUND", arr({NaN, 10, NaN}));
    // Passing here shows that the lower bound 10 was not compared with the coordinate that is
    // still to be defined.
    ASSERT_EQ("ok", checkOutcome(pb));
    const Point& fixed = pb.getAttributeValue<Point>("FIXED_VARIABLE");
    ASSERT_EQ(3u, fixed.size());
    EXPECT_TRUE(fixed[1].isToBeDefinedMark());
    // Coordinate 0 stays plainly undefined: the check does not turn a free coordinate into a mark.
    EXPECT_FALSE(fixed[0].isDefined() || fixed[0].isToBeDefinedMark());
}

// The rows share the bounds [0, 1] and [0, 3]. Each gives starting points and input types, and all
// points must lie within the bounds.
TEST_F(PbParametersCheckTest, StartingPointsMustLieWithinTheBounds)
{
    const struct
    {
        const char* label;
        // The "under" row has a first point within bounds, so only the second is reported; the
        // "under" message lists the whole point in parentheses, the "over" message does not.
        ArrayOfPoint x0s;
        // The "over a binary bound" row makes variable 1 binary, so its upper bound 3 becomes 1
        // and 2 is refused.
        BBInputTypeList types;
        std::string outcome;
    } cases[] = {
        {"within", {pt({0, 1}), pt({1, 0})}, {R, R}, "ok"},
        {"undefined coordinate skipped", {pt({NaN, 1})}, {R, R}, "ok"},
        {"under",
         {pt({0.5, 0.5}), pt({1, -1})},
         {R, R},
         "InvalidParameter: Parameters check: x0 under lower bound: x0[1] = -1 < 0 ( 1 -1 )\n"},
        // The point and the coordinate compared as the files hold them.
        {"under, a point of more than 6 digits",
         {pt({0.8765432101, -1.9876543210987})},
         {R, R},
         "InvalidParameter: Parameters check: x0 under lower bound: x0[1] = -1.9876543210987 < 0 "
         "( 0.8765432101 -1.9876543210987 )\n"},
        // Not "2 > 2" (here "1 > 1"), as the display rounds it.
        {"over in the 7th digit",
         {pt({1.0000004, 0})},
         {R, R},
         "InvalidParameter: Parameters check: x0 over upper bound: x0[0] = 1.0000004 > 1\n"},
        {"over",
         {pt({2, 0})},
         {R, R},
         "InvalidParameter: Parameters check: x0 over upper bound: x0[0] = 2 > 1\n"},
        {"over a binary bound",
         {pt({0.5, 2})},
         {R, B},
         "InvalidParameter: Parameters check: x0 over upper bound: x0[1] = 2 > 1\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        PbParameters pb;
        pb.setAttributeValue("DIMENSION", size_t(2));
        pb.setAttributeValue("LOWER_BOUND", arr({0, 0}));
        // Upper bound 3 on variable 1 is above every x0 value of the continuous rows, so only
        // variable 0's bound 1 is reached there.
        pb.setAttributeValue("UPPER_BOUND", arr({1, 3}));
        pb.setAttributeValue("BB_INPUT_TYPE", c.types);
        pb.setAttributeValue("X0", c.x0s);
        // EXPECT rather than ASSERT, so every row runs and reports even after a failure.
        EXPECT_EQ(c.outcome, checkOutcome(pb));
    }
}

// Granularity 0 on variable 0 leaves it unconstrained; every row's test falls on variable 1, whose
// granularity is 0.5.
TEST_F(PbParametersCheckTest, StartingPointsAndSizesMustRespectTheGranularity)
{
    const struct
    {
        const char* label;
        // Runs after the common settings, so a row can add parameters or overwrite them.
        Configure setUp;
        std::string outcome;
    } cases[] = {
        {"x0 on the granularity",
         [](PbParameters& pb) {
             pb.setAttributeValue("X0", ArrayOfPoint{pt({1.5, 2})});
         },
         "ok"},
        {"x0 off the granularity, 16 digits",
         [](PbParameters& pb) {
             // The message shows the value with 16 significant digits, 1.234567890123457, and not
             // the 20 digits written.
             pb.setAttributeValue("X0", ArrayOfPoint{pt({1.5, 1.2345678901234567})});
         },
         "InvalidParameter: Check: Invalid granularity of parameter X0 at index 1: "
         "1.234567890123457 vs granularity value 0.5"},
        {"x0 with a to-be-defined coordinate is not checked",
         [](PbParameters& pb) {
             // Coordinate 1 is to be defined, so 0.5's grid is not applied to it; 0.3 sits on
             // variable 0, which has no grid.
             pb.setAttributeValue("X0", ArrayOfPoint{withMarks(pt({0.3, NaN}), {1})});
         },
         "ok"},
        {"initial mesh size off the granularity",
         [](PbParameters& pb) {
             // 0.75 is 1.5 steps of 0.5, so it is refused; 0.5 on variable 0 is not checked
             // against a zero granularity.
             pb.setAttributeValue("INITIAL_MESH_SIZE", arr({0.5, 0.75}));
         },
         "InvalidParameter: Check: Invalid granularity of parameter INITIAL_MESH_SIZE at index "
         "1: 0.75 vs granularity value 0.5"},
        {"min frame size off the granularity",
         [](PbParameters& pb) {
             // The minimum frame size is held to the grid too: 0.7 is 1.4 steps of 0.5.
             pb.setAttributeValue("MIN_FRAME_SIZE", arr({0.1, 0.7}));
         },
         "InvalidParameter: Check: Invalid granularity of parameter MIN_FRAME_SIZE at index 1: "
         "0.7 vs granularity value 0.5"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        PbParameters pb;
        pb.setAttributeValue("DIMENSION", size_t(2));
        pb.setAttributeValue("GRANULARITY", arr({0, 0.5}));
        c.setUp(pb);
        EXPECT_EQ(c.outcome, checkOutcome(pb));
    }
}

TEST_F(PbParametersCheckTest, ValuesBeyondTheMeshAreNamedAsTooLarge)
{
    // With a granularity of 1e-7, the multiples of the granularity that a
    // double holds end near 1.8e301: a point or a frame size beyond has no
    // place on the mesh. A continuous variable has no such limit.
    const std::string beyond =
        " is too large for the mesh: with a granularity of 1e-07, the mesh holds values up "
        "to 1.797693134862316e+301 in absolute value";
    // Each row's message names the derived or given value that reaches past the limit and how it
    // was derived.
    const struct
    {
        const char* label;
        Configure setUp;
        std::string outcome;
    } cases[] = {
        {"bounds of +-1e308",
         [](PbParameters& pb)
         {
             // A range of 2e308 on variable 1: a tenth of it, 2e307, is the derived frame and lies
             // past the limit of about 1.8e301.
             pb.setAttributeValue("LOWER_BOUND", arr({-1, -1e308}));
             pb.setAttributeValue("UPPER_BOUND", arr({1, 1e308}));
         },
         "InvalidParameter: Check: INITIAL_FRAME_SIZE (a tenth of the distance between the "
         "bounds) at index 1: 2e+307" +
             beyond},
        {"a lower bound far below x0",
         [](PbParameters& pb)
         {
             // With only a lower bound, the frame is a tenth of the distance from X0, here 1e308 /
             // 10 = 1e307.
             pb.setAttributeValue("X0", ArrayOfPoint{pt({0, 0})});
             pb.setAttributeValue("LOWER_BOUND", arr({-1, -1e308}));
         },
         "InvalidParameter: Check: INITIAL_FRAME_SIZE (a tenth of the distance from X0 to the "
         "lower bound) at index 1: 1e+307" +
             beyond},
        {"x0 of 1e308",
         [](PbParameters& pb) {
             pb.setAttributeValue("X0", ArrayOfPoint{pt({0, 1e308})});
         },
         "InvalidParameter: Check: X0 at index 1: 1e+308" + beyond},
        {"x0 of -1e302 among several starting points",
         [](PbParameters& pb) {
             // The first point fits, so the refused coordinate is found in the second starting
             // point, by absolute value.
             pb.setAttributeValue("X0", ArrayOfPoint{pt({0, 1}), pt({0, -1e302})});
         },
         "InvalidParameter: Check: X0 at index 1: -1e+302" + beyond},
        {"an initial mesh size of 1e305",
         [](PbParameters& pb) {
             // The frame derived from a mesh in dimension 2 is the mesh times the square root of
             // 2, 1.414e305 here, and that is the value refused.
             pb.setAttributeValue("INITIAL_MESH_SIZE", arr({1, 1e305}));
         },
         "InvalidParameter: Check: INITIAL_FRAME_SIZE (from INITIAL_MESH_SIZE) at index 1: "
         "1.414213562373095e+305" +
             beyond},
        {"an initial frame size of 2e305",
         [](PbParameters& pb) {
             pb.setAttributeValue("INITIAL_FRAME_SIZE", arr({1, 2e305}));
         },
         "InvalidParameter: Check: INITIAL_FRAME_SIZE at index 1: 2e+305" + beyond},
        {"x0 of 1e300 and its frame fit",
         [](PbParameters& pb) {
             // Without bounds the frame is a tenth of X0's value, 1e299 here, so both the point
             // and its frame lie under the limit.
             pb.setAttributeValue("X0", ArrayOfPoint{pt({0, 1e300})});
         },
         "ok"},
        {"a continuous variable at 1e308",
         [](PbParameters& pb)
         {
             // Variable 0 has a granularity of 0, so values near the largest double are accepted
             // on it.
             pb.setAttributeValue("X0", ArrayOfPoint{pt({1e308, 0})});
             pb.setAttributeValue("LOWER_BOUND", arr({-1e308, -1}));
             pb.setAttributeValue("UPPER_BOUND", arr({1e308, 1}));
         },
         "ok"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        PbParameters pb;
        pb.setAttributeValue("DIMENSION", size_t(2));
        // Only variable 1 is on a grid of 1e-7, so only its values meet the limit.
        pb.setAttributeValue("GRANULARITY", arr({0, 1e-7}));
        c.setUp(pb);
        EXPECT_EQ(c.outcome, checkOutcome(pb));
    }
}

// With many variables and several starting points every step stays linear:
// a quadratic walk (a look-up of each index in the indices seen so far)
// would not end in reasonable time here.
TEST_F(PbParametersCheckTest, ManyVariablesAreCheckedInOnePass)
{
    // 50000 variables with three starting points of that size; the check must finish within the
    // test's time.
    const size_t n = 50000;
    PbParameters pb;
    pb.setAttributeValue("DIMENSION", n);
    VariableGroup evens;
    Point fixed(n);
    // All three points start at 1.0; the third is then set to 2.0 except at the last index.
    ArrayOfPoint x0s(3, Point(n, 1.0));
    for (size_t i = 0; i < n; ++i)
    {
        if (i % 2 == 0)
        {
            // Appending at end builds the group of even indices in order.
            evens.insert(evens.end(), i);
        }
        x0s[2][i] = 2.0;
    }
    // Only the last coordinate is marked as fixed; the others stay plainly free.
    fixed[n - 1] = Double::toBeDefinedMark();
    // The three points agree on 1.0 at the last index, so the mark can take 1.0 without a mismatch
    // error.
    x0s[1][n - 1] = 1.0;
    x0s[2][n - 1] = 1.0;
    pb.setAttributeValue("VARIABLE_GROUP", ListOfVariableGroup{evens});
    pb.setAttributeValue("FIXED_VARIABLE", fixed);
    pb.setAttributeValue("X0", x0s);
    // A lower bound of 0 on every variable; the nearest starting point is 1 on each coordinate
    // except the last, where all are 1.
    pb.setAttributeValue("LOWER_BOUND", ArrayOfDouble(n, 0.0));
    ASSERT_EQ("ok", checkOutcome(pb));

    const ListOfVariableGroup& groups = pb.getAttributeValue<ListOfVariableGroup>("VARIABLE_GROUP");
    // The odd indices left out of the even group form the second group: n / 2 indices starting at
    // 1.
    ASSERT_EQ(2u, groups.size());
    EXPECT_EQ(n / 2, groups.back().size());
    EXPECT_EQ(1u, *groups.back().begin());
    // The mark takes 1.0 from the starting points.
    EXPECT_EQ(Double(1.0), pb.getAttributeValue<Point>("FIXED_VARIABLE")[n - 1]);
    // The frame of a bounded-below variable: the nearest starting point / 10.
    EXPECT_EQ(Double(0.1), pb.getAttributeValue<ArrayOfDouble>("INITIAL_FRAME_SIZE")[0]);
}

// ---------------------------------------------------------------------------
// Minimum and initial mesh and frame sizes
// ---------------------------------------------------------------------------

TEST_F(PbParametersCheckTest, SizesAreDerivedFromBoundsStartingPointsAndEachOther)
{
    // Dimension n enters the mesh size: each row expects the mesh to equal the frame divided by
    // the square root of n, so r2 appears for n = 2, 0.5 for n = 4 and 1 for n = 1.
    const double r2 = std::sqrt(2.0);
    // DBL_MAX as a bound stands for no bound, per the "infinite bounds" row.
    const double big = DBL_MAX;
    const struct
    {
        const char* label;
        // Each row sets its own dimension, so the square root of n differs between rows.
        size_t n;
        Configure setUp;
        std::vector<double> frame;
        std::vector<double> mesh;
        std::vector<double> minFrame;
        std::vector<double> minMesh;
    } cases[] = {
        {"bounds of every variable",
         4,
         [](PbParameters& pb)
         {
             // Both bounds given: the frame is a tenth of the range, 10 / 10 = 1, and the mesh 1 /
             // sqrt(4) = 0.5.
             pb.setAttributeValue("LOWER_BOUND", ArrayOfDouble(4, 0.0));
             pb.setAttributeValue("UPPER_BOUND", ArrayOfDouble(4, 10.0));
         },
         {1, 1, 1, 1},
         {0.5, 0.5, 0.5, 0.5},
         {EPS, EPS, EPS, EPS},
         {EPS, EPS, EPS, EPS}},
        {"no bounds",
         2,
         [](PbParameters& pb) {
             // Without bounds the frame is a tenth of |x0| when the coordinate is nonzero, 5 / 10
             // = 0.5, and 1 when it is 0.
             pb.setAttributeValue("X0", ArrayOfPoint{pt({5, 0})});
         },
         {0.5, 1},
         {0.5 / r2, 1 / r2},
         {EPS, EPS},
         {EPS, EPS}},
        {"no bounds, no starting point", 1, [](PbParameters&) {}, {1}, {1}, {EPS}, {EPS}},
        {"one defined coordinate of a single starting point",
         2,
         [](PbParameters& pb) {
             // An undefined coordinate of a single point is treated like a missing one: frame 1;
             // the other gives |-30| / 10 = 3.
             pb.setAttributeValue("X0", ArrayOfPoint{pt({-30, NaN})});
         },
         {3, 1},
         {3 / r2, 1 / r2},
         {EPS, EPS},
         {EPS, EPS}},
        {"lower bound only",
         1,
         [](PbParameters& pb)
         {
             pb.setAttributeValue("LOWER_BOUND", arr({0}));
             // The distance from X0 to the lower bound is 3, so the frame is 0.3; in dimension 1
             // the mesh equals it.
             pb.setAttributeValue("X0", ArrayOfPoint{pt({3})});
         },
         {0.3},
         {0.3},
         {EPS},
         {EPS}},
        {"upper bound only",
         1,
         [](PbParameters& pb)
         {
             pb.setAttributeValue("UPPER_BOUND", arr({10}));
             // The distance to the upper bound, 10 - 3 = 7, gives 0.7.
             pb.setAttributeValue("X0", ArrayOfPoint{pt({3})});
         },
         {0.7},
         {0.7},
         {EPS},
         {EPS}},
        {"starting point on the lower bound",
         1,
         [](PbParameters& pb)
         {
             pb.setAttributeValue("LOWER_BOUND", arr({3}));
             // A zero distance gives way to the rule without bounds: |3| / 10 = 0.3.
             pb.setAttributeValue("X0", ArrayOfPoint{pt({3})});
         },
         {0.3},
         {0.3},
         {EPS},
         {EPS}},
        {"nearest of several starting points",
         1,
         [](PbParameters& pb)
         {
             pb.setAttributeValue("LOWER_BOUND", arr({0}));
             // The point nearest the bound wins: 1 / 10 = 0.1.
             pb.setAttributeValue("X0", ArrayOfPoint{pt({3}), pt({1}), pt({2})});
         },
         {0.1},
         {0.1},
         {EPS},
         {EPS}},
        {"integer variables",
         2,
         [](PbParameters& pb)
         {
             pb.setAttributeValue("BB_INPUT_TYPE", BBInputTypeList{BBInputType::ALL_INTEGER});
             pb.setAttributeValue("LOWER_BOUND", arr({0, 0}));
             // Derived values 0.3 and 0.3 / sqrt(2) are raised to the granularity 1, as are the
             // minimum sizes.
             pb.setAttributeValue("X0", ArrayOfPoint{pt({3, 3})});
         },
         {1, 1},
         {1, 1},
         {1, 1},
         {1, 1}},
        {"mesh given",
         4,
         [](PbParameters& pb) { pb.setAttributeValue("INITIAL_MESH_SIZE", ArrayOfDouble(4, 1.0)); },
         {2, 2, 2, 2},
         {1, 1, 1, 1},
         {EPS, EPS, EPS, EPS},
         {EPS, EPS, EPS, EPS}},
        {"frame given",
         2,
         [](PbParameters& pb) {
             // Given frames give meshes 2 / sqrt(2) and 4 / sqrt(2).
             pb.setAttributeValue("INITIAL_FRAME_SIZE", arr({2, 4}));
         },
         {2, 4},
         {2 / r2, 4 / r2},
         {EPS, EPS},
         {EPS, EPS}},
        {"minimum sizes given",
         1,
         [](PbParameters& pb)
         {
             // The given minimum mesh 1e-20 lies below EPS and is expected to come out as EPS,
             // while the minimum frame 0.25 is kept.
             pb.setAttributeValue("MIN_MESH_SIZE", arr({1e-20}));
             pb.setAttributeValue("MIN_FRAME_SIZE", arr({0.25}));
             pb.setAttributeValue("INITIAL_FRAME_SIZE", arr({0.5}));
         },
         {0.5},
         {0.5},
         {0.25},
         {EPS}},
        {"minimum sizes raised to the granularity",
         2,
         [](PbParameters& pb)
         {
             // Derived mesh 2 / sqrt(2) = 1.414 is expected on the grid as 1.5. The minimum mesh
             // 0.1 and the unset ones become 0.5, the unset minimum frame 0.5, and 1.5 is kept.
             pb.setAttributeValue("GRANULARITY", arr({0.5, 0.5}));
             pb.setAttributeValue("MIN_MESH_SIZE", arr({0.1, NaN}));
             pb.setAttributeValue("MIN_FRAME_SIZE", arr({1.5, NaN}));
             pb.setAttributeValue("INITIAL_FRAME_SIZE", arr({2, 2}));
         },
         {2, 2},
         {1.5, 1.5},
         {1.5, 0.5},
         {0.5, 0.5}},
        {"derived sizes raised to the minimum",
         1,
         [](PbParameters& pb)
         {
             // The default frame 1 is raised to the minimum frame 3, and the mesh follows it to 3
             // / sqrt(1) = 3, above the minimum mesh 2.
             pb.setAttributeValue("MIN_MESH_SIZE", arr({2}));
             pb.setAttributeValue("MIN_FRAME_SIZE", arr({3}));
         },
         {3},
         {3},
         {3},
         {2}},
        // A bound at INF limits nothing: the frame comes from the other
        // rules rather than from a range of the order of the largest double.
        {"infinite bounds",
         2,
         [big](PbParameters& pb)
         {
             // Variable 0 has no usable bound, so its frame is 20 / 10 = 2; variable 1 uses its
             // upper bound, (10 - 3) / 10 = 0.7.
             pb.setAttributeValue("LOWER_BOUND", arr({-big, -big}));
             pb.setAttributeValue("UPPER_BOUND", arr({big, 10}));
             pb.setAttributeValue("X0", ArrayOfPoint{pt({20, 3})});
         },
         {2, 0.7},
         {2 / r2, 0.7 / r2},
         {EPS, EPS},
         {EPS, EPS}},
        {"huge distance to the lower bound",
         1,
         [](PbParameters& pb)
         {
             // The distance 2e308 is above DBL_MAX, yet the expected frame is its tenth, 2e307, as
             // a finite number.
             pb.setAttributeValue("LOWER_BOUND", arr({-1e308}));
             pb.setAttributeValue("X0", ArrayOfPoint{pt({1e308})});
         },
         {2e307},
         {2e307},
         {EPS},
         {EPS}},
        {"huge finite bounds",
         1,
         [](PbParameters& pb)
         {
             // The same for a range of 2e308 between two finite bounds.
             pb.setAttributeValue("LOWER_BOUND", arr({-1e308}));
             pb.setAttributeValue("UPPER_BOUND", arr({1e308}));
         },
         {2e307},
         {2e307},
         {EPS},
         {EPS}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        PbParameters pb;
        pb.setAttributeValue("DIMENSION", c.n);
        c.setUp(pb);
        // Opened before the check, so no row may write a warning; it covers the "mesh given" row.
        CerrCapture noWarning;
        ASSERT_EQ("ok", checkOutcome(pb));
        EXPECT_EQ("", noWarning.text());
        expectArray(c.frame, pb.getAttributeValue<ArrayOfDouble>("INITIAL_FRAME_SIZE"),
                    "INITIAL_FRAME_SIZE");
        expectArray(c.mesh, pb.getAttributeValue<ArrayOfDouble>("INITIAL_MESH_SIZE"),
                    "INITIAL_MESH_SIZE");
        expectArray(c.minFrame, pb.getAttributeValue<ArrayOfDouble>("MIN_FRAME_SIZE"),
                    "MIN_FRAME_SIZE");
        expectArray(c.minMesh, pb.getAttributeValue<ArrayOfDouble>("MIN_MESH_SIZE"),
                    "MIN_MESH_SIZE");
    }
}

// Each row adds one bad setting to a 2-variable set and gives the expected message.
TEST_F(PbParametersCheckTest, SizeChecksReportBadValues)
{
    const struct
    {
        const char* label;
        Configure setUp;
        std::string outcome;
    } cases[] = {
        {"min mesh size of another size",
         [](PbParameters& pb) {
             pb.setAttributeValue("MIN_MESH_SIZE", arr({1, 1, 1}));
         },
         "InvalidParameter: Error: MIN_MESH_SIZE has dimension 3 which is different from "
         "problem dimension 2"},
        {"min frame size of another size",
         [](PbParameters& pb) { pb.setAttributeValue("MIN_FRAME_SIZE", arr({1})); },
         "InvalidParameter: Error: MIN_FRAME_SIZE has dimension 1 which is different from "
         "problem dimension 2"},
        {"zero min mesh size",
         [](PbParameters& pb) {
             // A zero is refused where NaN is accepted.
             pb.setAttributeValue("MIN_MESH_SIZE", arr({NaN, 0}));
         },
         "InvalidParameter: Check: invalid value for parameter MIN_MESH_SIZE"},
        {"negative min frame size",
         [](PbParameters& pb) {
             pb.setAttributeValue("MIN_FRAME_SIZE", arr({-1, 1}));
         },
         "InvalidParameter: Check: invalid value for parameter MIN_FRAME_SIZE"},
        {"initial mesh size of another size",
         [](PbParameters& pb) { pb.setAttributeValue("INITIAL_MESH_SIZE", arr({1})); },
         "InvalidParameter: Error: INITIAL_MESH_SIZE has dimension 1 which is different from "
         "problem dimension 2"},
        {"initial frame size of another size",
         [](PbParameters& pb) {
             pb.setAttributeValue("INITIAL_FRAME_SIZE", arr({1, 1, NaN}));
         },
         "InvalidParameter: Error: INITIAL_FRAME_SIZE has dimension 3 which is different from "
         "problem dimension 2"},
        {"initial frame below the minimum",
         [](PbParameters& pb)
         {
             pb.setAttributeValue("INITIAL_FRAME_SIZE", arr({0.1, 1}));
             // The message lists both arrays, tab-separated, in the order given.
             pb.setAttributeValue("MIN_FRAME_SIZE", arr({0.5, 0.5}));
         },
         "InvalidParameter: Check: initial frame size is lower than min frame size.\n"
         "INITIAL_FRAME_SIZE\t0.1 1\nMIN_FRAME_SIZE\t\t0.5 0.5"},
        {"initial frame below the minimum within epsilon",
         [](PbParameters& pb)
         {
             pb.setAttributeValue("INITIAL_FRAME_SIZE", arr({0.5 - 5e-14, 1}));
             // 5e-14 under the minimum is accepted, like the granularity tolerance in the first
             // test.
             pb.setAttributeValue("MIN_FRAME_SIZE", arr({0.5, 0.5}));
         },
         "ok"},
        {"initial mesh below the minimum, mesh first",
         [](PbParameters& pb)
         {
             // The derived frame, 0.01 * sqrt(2), also lies under the minimum frame 0.5, but the
             // mesh comparison is reported: the row shows it comes first.
             pb.setAttributeValue("INITIAL_MESH_SIZE", arr({0.01, 0.01}));
             // The message shows the unset minimum completed to 1e-13.
             pb.setAttributeValue("MIN_MESH_SIZE", arr({0.1, NaN}));
             pb.setAttributeValue("MIN_FRAME_SIZE", arr({0.5, 0.5}));
         },
         "InvalidParameter: Check: initial mesh size is lower than min mesh size.\n"
         "INITIAL_MESH_SIZE 0.01 0.01\nMIN_MESH_SIZE 0.1 1e-13"},
        {"negative initial frame size",
         [](PbParameters& pb) {
             // A negative frame is reported as below the default minimum frames 1e-13.
             pb.setAttributeValue("INITIAL_FRAME_SIZE", arr({1, -1}));
         },
         "InvalidParameter: Check: initial frame size is lower than min frame size.\n"
         "INITIAL_FRAME_SIZE\t1 -1\nMIN_FRAME_SIZE\t\t1e-13 1e-13"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        PbParameters pb;
        pb.setAttributeValue("DIMENSION", size_t(2));
        c.setUp(pb);
        EXPECT_EQ(c.outcome, checkOutcome(pb));
    }
}

TEST_F(PbParametersCheckTest, RelativeSizesAreFractionsOfEachBoundRange)
{
    // The lines of a parameter file; the bounds have ranges 16 and 4.
    const std::vector<std::string> bounds = {"LOWER_BOUND ( -8 0 )", "UPPER_BOUND ( 8 4 )"};
    // Prepends the bound lines, so they are read before the size lines of the row.
    const auto with = [&bounds](std::vector<std::string> lines)
    {
        lines.insert(lines.begin(), bounds.begin(), bounds.end());
        return lines;
    };
    const struct
    {
        const char* label;
        // Sizes written as r followed by a fraction are scaled by each variable's bound range:
        // r0.0625 of ranges 16 and 4 gives 1 and 0.25.
        std::vector<std::string> lines;
        const char* name;
        std::vector<double> expected;
    } cases[] = {
        {"one relative value", with({"MIN_FRAME_SIZE r0.0625"}), "MIN_FRAME_SIZE", {1, 0.25}},
        {"one variable", with({"MIN_MESH_SIZE 1 R0.25"}), "MIN_MESH_SIZE", {EPS, 1}},
        {"beside a value",
         with({"INITIAL_FRAME_SIZE ( r0.125 0.5 )"}),
         "INITIAL_FRAME_SIZE",
         {2, 0.5}},
        {"an initial mesh, from which the frame follows",
         with({"INITIAL_MESH_SIZE 0-1 r0.0625"}),
         "INITIAL_FRAME_SIZE",
         {std::sqrt(2.0), 0.25 * std::sqrt(2.0)}},
        // The bounds of a binary variable are those of its type, and its
        // minimum frame its granularity.
        {"a binary variable",
         {"LOWER_BOUND ( -8 - )", "UPPER_BOUND ( 8 - )", "BB_INPUT_TYPE ( R B )",
          "MIN_FRAME_SIZE * r0.25"},
         "MIN_FRAME_SIZE",
         {4, 1}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // The lines of the case alone in the store of parameter lines.
        ProcessStateGuard fresh;
        PbParameters pb;
        pb.setAttributeValue("DIMENSION", size_t(2));
        // X0 lies inside both ranges, so the derived frames pass the bound checks.
        pb.setAttributeValue("X0", ArrayOfPoint{pt({3, 1})});
        for (const auto& line : c.lines)
        {
            // readParamLine returns true when the line is accepted; the streamed line names the
            // refused one.
            ASSERT_TRUE(pb.readParamLine(line, true)) << line;
        }
        ASSERT_EQ("ok", checkOutcome(pb));
        // The name selects the parameter that the row checks, which for the mesh row is the frame
        // derived from it.
        expectArray(c.expected, pb.getAttributeValue<ArrayOfDouble>(c.name), c.name);
    }

    const struct
    {
        const char* label;
        std::vector<std::string> lines;
        Configure after;
        // Each row reads its lines, then runs its after step, then checks the expected outcome.
        std::string outcome;
    } checks[] = {
        {"no bounds",
         {"MIN_MESH_SIZE r1E-5"},
         [](PbParameters&) {},
         "InvalidParameter: Check: invalid value for parameter MIN_MESH_SIZE at index 0: r1e-05 "
         "is relative to the bounds of variable 0, which has no lower bound"},
        {"an infinite upper bound",
         {"LOWER_BOUND * 0", "UPPER_BOUND ( 4 inf )", "MIN_MESH_SIZE 1 r0.5"},
         [](PbParameters&) {},
         "InvalidParameter: Check: invalid value for parameter MIN_MESH_SIZE at index 1: r0.5 is "
         "relative to the bounds of variable 1, which has no upper bound"},
        {"more than the range", with({"INITIAL_FRAME_SIZE * r2"}), [](PbParameters&) {},
         "InvalidParameter: Check: invalid value for parameter INITIAL_FRAME_SIZE at index 0: r2 "
         "is relative to the bounds of variable 0: a fraction of their range, at most 1"},
        {"more than the range in the 7th digit", with({"INITIAL_FRAME_SIZE * r1.0000001"}),
         [](PbParameters&) {},
         "InvalidParameter: Check: invalid value for parameter INITIAL_FRAME_SIZE at index 0: "
         "r1.0000001 is relative to the bounds of variable 0: a fraction of their range, at most "
         "1"},
        {"beside a deprecated size", with({"MIN_FRAME_SIZE r0.0625"}),
         [](PbParameters& pb) {
             // Setting the deprecated keyword next to the new one is refused whatever the value of
             // either.
             pb.setAttributeValue("MIN_POLL_SIZE", arr({1, 1}));
         },
         "InvalidParameter: Check: MIN_POLL_SIZE (deprecated) and MIN_FRAME_SIZE are defined. "
         "Just one must be set."},
        // A value set afterwards replaces the relative one, which needs no
        // bounds any more.
        {"replaced by a value",
         {"MIN_MESH_SIZE r1E-5"},
         [](PbParameters& pb) {
             // Overwrites the relative value read above, so no bound is needed any more.
             pb.setAttributeValue("MIN_MESH_SIZE", arr({0.5, 0.5}));
         },
         "ok"},
    };
    for (const auto& c : checks)
    {
        SCOPED_TRACE(c.label);
        // A fresh guard per row, as above, so the lines read by one row are not seen by the next.
        ProcessStateGuard fresh;
        PbParameters pb;
        pb.setAttributeValue("DIMENSION", size_t(2));
        for (const auto& line : c.lines)
        {
            ASSERT_TRUE(pb.readParamLine(line, true)) << line;
        }
        c.after(pb);
        EXPECT_EQ(c.outcome, checkOutcome(pb));
    }

    // Only the sizes are relative to the bounds.
    ProcessStateGuard fresh;
    PbParameters pb;
    pb.setAttributeValue("DIMENSION", size_t(2));
    // messageOf runs the call and returns the message it raises; the line is refused since
    // GRANULARITY takes plain numbers only.
    EXPECT_EQ("the value of GRANULARITY, \"* r0.5\", cannot be read: Error reading array * r0.5. "
              "Cannot convert string r0.5 to double.",
              QarnoTest::messageOf([&] { pb.readParamLine("GRANULARITY * r0.5", true); }));
    // The refused line leaves GRANULARITY at its default.
    EXPECT_TRUE(pb.isAttributeDefaultValue<ArrayOfDouble>("GRANULARITY"));
}

// A relative size becomes a size on the variable's grid: the nearest
// multiple of its granularity, at least the granularity itself. Before, only
// a fraction whose product with the range fell on the grid was accepted:
// "r1E-5" of a range of 0.1234567 gave "Invalid granularity of parameter
// MIN_FRAME_SIZE at index 0: 1.234567e-06 vs granularity value 1e-07", and
// on integer variables of range 5 "* r0.5" gave "2.5 vs granularity value 1"
// and "* r0.1" "initial frame size is lower than min frame size".
TEST_F(PbParametersCheckTest, RelativeSizesAreSizesOnTheGridOfEachVariable)
{
    // Each case below is run for all four keywords and must give the same size for each.
    const char* const keywords[] = {"INITIAL_MESH_SIZE", "INITIAL_FRAME_SIZE", "MIN_MESH_SIZE",
                                    "MIN_FRAME_SIZE"};
    // Checks one variable in [lb, ub] with granularity g (an integer variable
    // when g is 1 and `integer`); returns the size of the keyword, or NaN
    // with a failure when the check refuses it.
    const auto sizeOf = [](const char* keyword, double lb, double ub, double g, bool integer,
                           const std::string& fraction)
    {
        ProcessStateGuard fresh;
        PbParameters pb;
        pb.setAttributeValue("DIMENSION", size_t(1));
        pb.setAttributeValue("LOWER_BOUND", arr({lb}));
        pb.setAttributeValue("UPPER_BOUND", arr({ub}));
        // The starting point sits on the lower bound, so it lies within bounds and on the grid of
        // any integer or 7-decimal bound.
        pb.setAttributeValue("X0", ArrayOfPoint{pt({lb})});
        pb.setAttributeValue("GRANULARITY", arr({g}));
        if (integer)
        {
            pb.setAttributeValue("BB_INPUT_TYPE", BBInputTypeList{I});
        }
        // One keyword with one fraction, so the fraction applies to the only variable.
        const std::string line = std::string(keyword) + " " + fraction;
        EXPECT_TRUE(pb.readParamLine(line, true)) << line;
        const std::string outcome = checkOutcome(pb);
        EXPECT_EQ("ok", outcome) << line << " on [" << lb << ", " << ub << "], g = " << g;
        if ("ok" != outcome)
        {
            // A refused check returns NaN, which the caller's comparison then also reports.
            return NaN;
        }
        return pb.getAttributeValue<ArrayOfDouble>(keyword)[0].todouble();
    };
    // On the grid means at least one step and within 1e-6 of a whole number of steps.
    const auto onGrid = [](double size, double g)
    {
        const double steps = size / g;
        return size >= g && std::fabs(steps - std::round(steps)) < 1e-6;
    };

    const struct
    {
        const char* label;
        double lb, ub, g;
        bool integer;
        const char* fraction;
        double expected;
    } cases[] = {
        {"a range off the grid of its fraction", 0, 0.1234567, 1e-7, false, "r1E-5", 1.2e-6},
        {"below the granularity", 0, 0.1234567, 1e-7, false, "r1E-20", 1e-7},
        {"an integer variable, half its range", 0, 5, 1, true, "r0.5", 3},
        {"an integer variable, a tenth of its range", 0, 5, 1, true, "r0.1", 1},
        {"an integer variable, its whole range", -2, 3, 1, true, "r1", 5},
        {"a coarse grid", 0, 1, 0.25, false, "r0.3", 0.25},
    };
    for (const char* keyword : keywords)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(keyword) + ", " + c.label);
            const double size = sizeOf(keyword, c.lb, c.ub, c.g, c.integer, c.fraction);
            EXPECT_DOUBLE_EQ(c.expected, size);
        }
    }

    // Random ranges, each bound a decimal with 7 places, and integer
    // variables of random ranges, for fractions across (0, 1].
    std::mt19937 random(63);
    std::uniform_real_distribution<double> where(-1000.0, 1000.0);
    std::uniform_real_distribution<double> width(1e-6, 100.0);
    std::uniform_int_distribution<int> integerWidth(1, 40);
    const char* const fractions[] = {"r1E-5", "r1E-20", "r0.001", "r0.37", "r0.5", "r1"};
    for (int trial = 0; trial < 25; ++trial)
    {
        // Rounding to 1e-7 puts both bounds on the 7-decimal grid the check uses; ub is at least
        // about 1e-6 above lb.
        const double lb = std::round(where(random) * 1e7) / 1e7;
        const double ub = std::round((lb + width(random)) * 1e7) / 1e7;
        // Integer bounds 1 to 40 apart, for the integer half of each trial.
        const double ilb = std::round(where(random));
        const double iub = ilb + integerWidth(random);
        for (const char* keyword : keywords)
        {
            for (const char* fraction : fractions)
            {
                SCOPED_TRACE(std::string(keyword) + " " + fraction + ", trial " +
                             std::to_string(trial));
                // Every trial, keyword and fraction must give a size on the grid; 1200 checks in
                // all, each with its own PbParameters.
                EXPECT_TRUE(onGrid(sizeOf(keyword, lb, ub, 1e-7, false, fraction), 1e-7));
                EXPECT_TRUE(onGrid(sizeOf(keyword, ilb, iub, 1, true, fraction), 1));
            }
        }
    }

    // A fixed variable takes no step: it needs no bounds for a relative size.
    for (const char* keyword : keywords)
    {
        SCOPED_TRACE(keyword);
        ProcessStateGuard fresh;
        PbParameters pb;
        pb.setAttributeValue("DIMENSION", size_t(2));
        // Variable 1 has no bounds, and would be refused for a relative size if it were not fixed.
        pb.setAttributeValue("LOWER_BOUND", arr({0, NaN}));
        pb.setAttributeValue("UPPER_BOUND", arr({4, NaN}));
        pb.setAttributeValue("X0", ArrayOfPoint{pt({1, 7})});
        // Index 1 without a value: it takes 7 from X0.
        ASSERT_TRUE(pb.readParamLine("FIXED_VARIABLE 1", true));
        ASSERT_TRUE(pb.readParamLine(std::string(keyword) + " r0.25", true));
        EXPECT_EQ("ok", checkOutcome(pb));
    }
}

// Several starting points are compared coordinate by coordinate to derive
// the frame; an undefined coordinate among them is a reported error (it
// used to escape as an error of an undefined number, in one order only).
TEST_F(PbParametersCheckTest, SeveralStartingPointsWithAnUndefinedCoordinateAreRefused)
{
    // Each row gives two starting points; the message prints an undefined or marked coordinate as
    // "-" and names the point and the first such index.
    const struct
    {
        const char* label;
        ArrayOfPoint x0s;
        std::string outcome;
    } cases[] = {
        {"undefined after defined",
         {pt({1, 2}), pt({3, NaN})},
         "InvalidParameter: Check: X0 ( 3 - ) has an undefined coordinate at index 1. With more "
         "than one X0 point, every coordinate must be defined"},
        {"undefined before defined",
         {pt({NaN, 2}), pt({3, 4})},
         "InvalidParameter: Check: X0 ( - 2 ) has an undefined coordinate at index 0. With more "
         "than one X0 point, every coordinate must be defined"},
        {"to be defined",
         {pt({1, 2}), withMarks(pt({NaN, NaN}), {0, 1})},
         "InvalidParameter: Check: X0 ( - - ) has an undefined coordinate at index 0. With more "
         "than one X0 point, every coordinate must be defined"},
        {"a point of more than 6 digits",
         {pt({1, 2}), pt({-0.8765432101, NaN})},
         "InvalidParameter: Check: X0 ( -0.8765432101 - ) has an undefined coordinate at index 1. "
         "With more than one X0 point, every coordinate must be defined"},
        {"complete points", {pt({1, 2}), pt({3, 4})}, "ok"},
    };
    // Both orders are covered, so the undefined coordinate is found in the first point as well as
    // in the second.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        PbParameters pb;
        pb.setAttributeValue("DIMENSION", size_t(2));
        pb.setAttributeValue("X0", c.x0s);
        EXPECT_EQ(c.outcome, checkOutcome(pb));
    }
}

TEST_F(PbParametersCheckTest, MeshResetWarningIsWrittenOncePerSet)
{
    // The warning shows values with 6 significant digits: the reset mesh 2 / sqrt(2) prints as
    // 1.41421.
    const std::string warning = "Warning: initial mesh size reset from initial frame size.\n"
                                "INITIAL_MESH_SIZE: 1.41421 1.41421\n"
                                "INITIAL_FRAME_SIZE: 2 2\n";
    // Mesh 1 with frame 2 in dimension 2: the mesh is reset to 2 / sqrt(2), and the warning is
    // written.
    const auto fill = [](PbParameters& pb)
    {
        pb.setAttributeValue("DIMENSION", size_t(2));
        pb.setAttributeValue("INITIAL_MESH_SIZE", arr({1, 1}));
        pb.setAttributeValue("INITIAL_FRAME_SIZE", arr({2, 2}));
    };

    PbParameters pb;
    // A freshly built set warns: the flag is not set by hand here.
    fill(pb);
    {
        CerrCapture err;
        ASSERT_EQ("ok", checkOutcome(pb));
        EXPECT_EQ(warning, err.text());
    }
    // The first warning clears the flag, which is what keeps the second check silent.
    EXPECT_FALSE(pb._showMeshWarning);
    expectArray({std::sqrt(2.0), std::sqrt(2.0)},
                pb.getAttributeValue<ArrayOfDouble>("INITIAL_MESH_SIZE"), "INITIAL_MESH_SIZE");
    {
        // The same set reset again: silent.
        fill(pb);
        // The same values set again on the same object: the cleared flag silences the reset.
        CerrCapture err;
        ASSERT_EQ("ok", checkOutcome(pb));
        EXPECT_EQ("", err.text());
    }

    // A new top-level set warns again; a set cleared as a sub-problem's does not.
    for (const bool topLevel : {true, false})
    {
        SCOPED_TRACE(topLevel);
        PbParameters other;
        // Set by hand before filling, so the warning follows the flag alone.
        other._showMeshWarning = topLevel;
        fill(other);
        CerrCapture err;
        ASSERT_EQ("ok", checkOutcome(other));
        EXPECT_EQ(topLevel ? warning : "", err.text());
    }

    // A mesh given for one variable only is completed from the frame: reset too.
    PbParameters partial;
    partial.setAttributeValue("DIMENSION", size_t(2));
    // The frame comes out 0.5 * sqrt(2) and 1 (the default), and the unset mesh is 1 / sqrt(2), so
    // both appear as 0.707107.
    partial.setAttributeValue("INITIAL_MESH_SIZE", arr({0.5, NaN}));
    CerrCapture err;
    ASSERT_EQ("ok", checkOutcome(partial));
    EXPECT_EQ("Warning: initial mesh size reset from initial frame size.\n"
              "INITIAL_MESH_SIZE: 0.5 0.707107\n"
              "INITIAL_FRAME_SIZE: 0.707107 1\n",
              err.text());
}
