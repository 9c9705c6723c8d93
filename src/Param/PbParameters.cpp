/*
 * Defines, checks and completes the problem parameters of an optimization run: dimension, bounds,
 * starting points, blackbox input types, granularity, fixed variables, variable groups and the
 * mesh and frame sizes of MADS. The constructor loads the attribute table built below.
 * checkAndComply then runs its steps in a fixed order, each reading through getSpValue what
 * earlier steps stored with setAttributeValue or setSpValueDefault. In this way sizes are matched
 * to the dimension, defaults filled in, deprecated keywords moved, relative sizes turned into
 * absolute ones and starting points placed on their grids. Every refused value throws
 * InvalidParameter through fail, and only a run that passes every step clears _toBeChecked.
 */
#include "Param/PbParameters.hpp"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <iostream>
#include <iterator>
#include <locale>
#include <sstream>

#include "Math/ArrayOfDouble.hpp"
#include "Math/ArrayOfPoint.hpp"
#include "Math/Double.hpp"
#include "Math/Grid.hpp"
#include "Math/Point.hpp"
#include "Param/InvalidParameter.hpp"
#include "Param/TypeAttribute.hpp"
#include "Type/ListOfVariableGroup.hpp"
#include "Util/OutlivesExit.hpp"
#include "Util/StandardOutput.hpp"
#include "Util/Utils.hpp"

namespace QARNO_4_0_0
{

namespace
{

// keyword, type, default, short info, help, help keywords,
// algoCompatibilityCheck, restartAttribute, uniqueEntry
const std::vector<AttributeDefinition>& pbAttributeDefinitions()
{
    // Built in place, then copied: a vector initialised from the list
    // would first build the whole table on the stack (some 20 KiB), more
    // than a run under a small stack limit (ulimit -s) has to spare.
    static const AttributeDefinition entries[] = {
        {"DIMENSION", "size_t", "0", " Dimension of the optimization problem (required) ",
         " \n"
         " . Number of variables\n"
         "  \n"
         " . Argument: one positive integer\n"
         "  \n"
         " . Example: DIMENSION 3\n"
         "  \n"
         " . Default: 0\n\n",
         "  basic dimension dimensions dim dims problem problems prob pb pbs optimization size  ",
         "false", "false", "true"},
        {"X0", "QARNO::ArrayOfPoint", "-", " The initial point(s) ",
         " \n"
         " . Vector of starting point(s)\n"
         "  \n"
         " . Arguments: DIMENSION reals\n"
         "  \n"
         " . More than one starting point can be defined: all points are evaluated\n"
         "  \n"
         " . The evaluation of the X0 points is not opportunistic\n"
         "  \n"
         " . Initial points may be infeasible\n"
         "  \n"
         " . Initial points may not lie outside the bounds\n"
         "  \n"
         " . Initial points must respect FIXED_VARIABLE\n"
         "  \n"
         " . Example: X0   * 0.0 (first starting point) and X0 1 * 1.0 (second starting point)\n"
         "  \n"
         " . Example: X0 ( 0 1 2 ) (if DIMENSION = 3)\n"
         "  \n"
         " . No default value\n\n",
         "  basic initial variable variables var vars init point points bound bounds lower upper "
         "cache start starting  ",
         "false", "false", "false"},
        {"LOWER_BOUND", "QARNO::ArrayOfDouble", "-",
         " The optimization problem lower bounds for each variable ",
         " \n"
         " . Lower bounds of the variables\n"
         "  \n"
         " . Arguments: DIMENSION reals\n"
         "  \n"
         " . Example: LOWER_BOUND * 0.0 (all variables are nonnegative)\n"
         "  \n"
         " . Example: LOWER_BOUND 0-2 0.0 (the first three variables are nonnegative)\n"
         "  \n"
         " . Example: LOWER_BOUND 0 0.0 (the first variable is nonnegative)\n"
         "  \n"
         " . No default value\n\n",
         "  basic bound bounds lower variable variables constraint constraints  ", "false", "false",
         "true"},
        {"UPPER_BOUND", "QARNO::ArrayOfDouble", "-",
         " The optimization problem upper bounds for each variable ",
         " \n"
         " . Upper bounds of the variables\n"
         "  \n"
         " . Arguments: DIMENSION reals\n"
         "  \n"
         " . Example: UPPER_BOUND * 10.0 (all variables are at most 10.0)\n"
         "  \n"
         " . Example: UPPER_BOUND 0-2 10.0 (the first three variables are at most 10.0)\n"
         "  \n"
         " . Example: UPPER_BOUND 0 10.0 (the first variable is at most 10.0)\n"
         "  \n"
         " . No default value\n\n",
         "  basic bound bounds upper variable variables constraint constraints  ", "false", "false",
         "true"},
        {"BB_INPUT_TYPE", "QARNO::BBInputTypeList", "* R", " The variable blackbox input types ",
         " \n"
         " . Blackbox input types, one per variable\n"
         "  \n"
         " . Arguments: DIMENSION types: B (binary), I (integer) or R (continuous)\n"
         "  \n"
         " . Example: BB_INPUT_TYPE * I (all variables are integer)\n"
         "  \n"
         " . Example: BB_INPUT_TYPE ( R I B ) (for DIMENSION 3)\n"
         "  \n"
         " . Example: BB_INPUT_TYPE 1-3 B (NOT YET SUPPORTED)\n"
         "  \n"
         " . Example: BB_INPUT_TYPE 0 I (NOT YET SUPPORTED)\n"
         "  \n"
         " . Default: * R\n\n",
         "  basic blackbox blackboxes input inputs type types int integer integers binary bin "
         "continuous \n categorical  ",
         "false", "false", "true"},
        {"INITIAL_MESH_SIZE", "QARNO::ArrayOfDouble", "-", " The initial mesh size of MADS ",
         " \n"
         " . Initial mesh size of MADS\n"
         "  \n"
         " . Arguments: one or DIMENSION positive reals (one mesh size per variable)\n"
         "  \n"
         " . A value may be relative (prefix r): that fraction of the variable's range "
         "between its bounds, which must both be given unless the variable is fixed, made a "
         "multiple of its granularity (at least the granularity)\n"
         "  \n"
         " . When it is given, the initial frame size is derived from it\n"
         "  \n"
         " . Example: INITIAL_MESH_SIZE * 1.0 (for all variables)\n"
         "  \n"
         " . Example: INITIAL_MESH_SIZE 1 0.5 (for variable 1 only)\n"
         "  \n"
         " . Example: INITIAL_MESH_SIZE 2-4 0.5 (for variables 2 to 4)\n"
         "  \n"
         " . No default value\n\n",
         "  advanced initial mesh size mads gmesh  ", "false", "false", "true"},
        {"INITIAL_POLL_SIZE", "QARNO::ArrayOfDouble", "-", " Deprecated, see INITIAL_FRAME_SIZE ",
         " \n"
         " . Deprecated parameter, replaced by INITIAL_FRAME_SIZE\n"
         "  \n"
         " . No default value\n\n",
         "  advanced  ", "false", "false", "true"},
        {"INITIAL_FRAME_SIZE", "QARNO::ArrayOfDouble", "-", " The initial frame size of MADS ",
         " \n"
         " . Initial frame size of MADS\n"
         "  \n"
         " . Arguments: one or DIMENSION positive reals (one frame size per variable, to "
         "achieve scaling)\n"
         "  \n"
         " . An empty default is reinterpreted as 10% of the range when the bounds are "
         "defined, as |x0|/10 otherwise\n"
         "  \n"
         " . A value may be relative (prefix r): that fraction of the variable's range "
         "between its bounds, which must both be given unless the variable is fixed, made a "
         "multiple of its granularity (at least the granularity)\n"
         "  \n"
         " . When it is given, the initial mesh size is derived from it\n"
         "  \n"
         " . Giving both INITIAL_MESH_SIZE and INITIAL_FRAME_SIZE is not allowed\n"
         "  \n"
         " . Example: INITIAL_FRAME_SIZE * 1.0 (for all variables)\n"
         "  \n"
         " . Example: INITIAL_FRAME_SIZE 1 0.5 (for variable 1 only)\n"
         "  \n"
         " . No default value\n\n",
         "  advanced intial poll frame mesh size mads gmesh  ", "false", "false", "true"},
        {"MIN_POLL_SIZE", "QARNO::ArrayOfDouble", "-", " Deprecated, see MIN_FRAME_SIZE ",
         " \n"
         " . Deprecated parameter, replaced by MIN_FRAME_SIZE\n"
         "  \n"
         " . No default value\n\n",
         "  advanced  ", "false", "false", "true"},
        {"MIN_FRAME_SIZE", "QARNO::ArrayOfDouble", "-",
         " Termination criterion on minimal frame size of MADS ",
         " \n"
         " . Termination criterion on the minimal frame size of MADS\n"
         "  \n"
         " . Set explicitly, or automatically to 1 for the integer and binary variables during "
         "the check\n"
         "  \n"
         " . Arguments: same syntax as INITIAL_FRAME_SIZE; a value may be relative (prefix r): "
         "that fraction of the variable's range between its bounds, which must both be given "
         "unless the variable is fixed, made a multiple of its granularity (at least the "
         "granularity)\n"
         "  \n"
         " . Example: MIN_FRAME_SIZE r1E-5\n"
         "  \n"
         " . No default value\n\n",
         "  advanced min minimum poll frame size stop stopping terminate terminates \n "
         "termination terminations mads  ",
         "false", "false", "true"},
        {"MIN_MESH_SIZE", "QARNO::ArrayOfDouble", "-",
         " Termination criterion on minimal mesh size of MADS ",
         " \n"
         " . Termination criterion on the minimal mesh size of MADS\n"
         "  \n"
         " . Arguments: same syntax as INITIAL_MESH_SIZE; a value may be relative (prefix r): "
         "that fraction of the variable's range between its bounds, which must both be given "
         "unless the variable is fixed, made a multiple of its granularity (at least the "
         "granularity)\n"
         "  \n"
         " . Example: MIN_MESH_SIZE r1E-5\n"
         "  \n"
         " . No default value\n\n",
         "  advanced min minimum frame mesh size stop stopping terminate terminates termination "
         "terminations \n mads  ",
         "false", "false", "true"},
        {"GRANULARITY", "QARNO::ArrayOfDouble", "-", " The granularity of the variables ",
         " \n"
         " . Granularity of the variables, by index\n"
         "  \n"
         " . Arguments: positive reals, 0 for a real variable\n"
         "  \n"
         " . Example: GRANULARITY ( 0.01 0.0 0.01 )\n"
         "  \n"
         " . Example: GRANULARITY 0-1 0.01\n"
         "  \n"
         " . Example: GRANULARITY * 0.01\n"
         "  \n"
         " . No default value\n\n",
         "  advanced granular integer integers variable variables step  ", "false", "false",
         "true"},
        {"FIXED_VARIABLE", "QARNO::Point", "-", " Fix some variables to some specific values ",
         " \n"
         " . Fix some variables to some specific values\n"
         "  \n"
         " . Arguments: variable indices and values; the values are optional: the X0 values "
         "are used instead\n"
         "  \n"
         " . Example: FIXED_VARIABLE ( 0.0 - 0.0 ) (variables 0 and 2 are fixed to 0.0, "
         "variable 1 is free)\n"
         "  \n"
         " . Example: FIXED_VARIABLE 0 (variable 0 is fixed to its X0 value)\n"
         "  \n"
         " . Example: FIXED_VARIABLE 2-4 (variables 2 to 4 are fixed to their X0 values)\n"
         "  \n"
         " . No default value\n\n",
         "  advanced fixed variable variables  ", "false", "false", "true"},
        {"STOP_IF_FEASIBLE", "bool", "false", " Stop algorithm once a feasible point is obtained ",
         " \n"
         " . Stopping criterion on feasibility\n"
         "  \n"
         " . Can be used directly; the phase-one strategy also uses it to reach a feasible "
         "point when EB constraints are set and the starting point is infeasible\n"
         "  \n"
         " . Argument: one boolean (yes or no)\n"
         "  \n"
         " . Example: STOP_IF_FEASIBLE yes\n"
         "  \n"
         " . Default: false\n\n",
         "  advanced stopping terminate terminates termination terminations phase one   ", "false",
         "false", "true"},
        {"DIRECTION_TYPE", "QARNO::DirectionType", "ORTHO 2N", " Type of direction for Mads poll ",
         " \n"
         " . Direction type of the MADS poll\n"
         "  \n"
         " . May be given only once\n"
         "  \n"
         " . Argument: one of ORTHO 2N, N+1 UNI, SINGLE, DOUBLE\n"
         "  \n"
         " . Example: DIRECTION_TYPE N+1 UNI\n"
         "  \n"
         " . Default: ORTHO 2N\n\n",
         "  advanced poll direction ortho  ", "true", "false", "true"},
        {"VARIABLE_GROUP", "QARNO::ListOfVariableGroup", "-", " The groups of variables) ",
         " \n"
         " . The MADS poll generates trial points in a separate subspace for each group of "
         "variables\n"
         "  \n"
         " . Arguments: a list of variable indices or a range of indices\n"
         "  \n"
         " . Several groups may be defined\n"
         "  \n"
         " . With a single group, the remaining indices are put into another group\n"
         "  \n"
         " . The indices must be unique\n"
         "  \n"
         " . Example: VARIABLE_GROUP 0 1 2 6\n"
         "  \n"
         " . Example: VARIABLE_GROUP 2-6\n"
         "  \n"
         " . No default value\n\n",
         "  advanced group groups variable variables var vars poll  ", "true", "false", "false"},
    };
    // The rows are read once, to make the table: only the table is kept
    // through the exit (`OutlivesExit`).
    static const OutlivesExit<std::vector<AttributeDefinition>> table(std::begin(entries),
                                                                      std::end(entries));
    // A function-local static: the rows and the table are built on the first call only, and every
    // caller gets a reference to the same table, which stays valid through the program's exit.
    return *table;
}

// Every refusal of the checks below goes through here: the exception carries this source file and
// the caller's __LINE__, so each message can be traced to the check that raised it; being
// noreturn, callers need no value after the call.
[[noreturn]] void fail(int line, const std::string& msg)
{
    throw InvalidParameter(QARNO_SOURCE_FILE, line, msg);
}

/// The stream form of a value ("inf", "NaN", "0.5", ...).
std::string str(const Double& d)
{
    std::ostringstream oss;
    // The classic locale keeps the decimal point a '.' and adds no digit grouping, whatever locale
    // the program has installed globally.
    oss.imbue(std::locale::classic());
    oss << d;
    return oss.str();
}

/// A value with 16 significant digits, so that a value that is almost a
/// multiple of the granularity shows how far it is off.
std::string str16(const Double& d)
{
    // Undefined values, values of magnitude DBL_MAX (the largest double, which the bounds use as
    // infinity) and non-finite ones have no digits worth showing and keep their stream form.
    if (!d.isDefined() || std::fabs(d.todouble()) == DBL_MAX || !std::isfinite(d.todouble()))
    {
        return str(d);
    }
    char buf[64];
    // std::to_chars writes no terminating null, so the string is cut at res.ptr, the end it
    // reports; 64 bytes hold any 16-digit general form, sign and exponent included.
    const std::to_chars_result res =
        std::to_chars(buf, buf + sizeof(buf), d.todouble(), std::chars_format::general, 16);
    return std::string(buf, res.ptr);
}

/// Whether `value` lies beyond every multiple of the granularity `g` that a
/// double can hold: its quotient by g overflows, so that no point of the
/// mesh can be placed there. A continuous variable (g about 0) has no such
/// limit.
bool tooLargeForMesh(const Double& value, const Double& g)
{
    // An undefined value or granularity, or a granularity at or below epsilon (a continuous
    // variable), never makes a value too large.
    if (!value.isDefined() || !g.isDefined() || g.todouble() <= Double::getEpsilon())
    {
        return false;
    }
    // Example: value 1e308 with granularity 0.001 gives a quotient of 1e311, which overflows to
    // infinity and is refused; the same value with granularity 2 gives 5e307, finite, and passes.
    return !std::isfinite(value.todouble() / g.todouble());
}

/// "Check: " + what + " at index i: " + the value + " is too large for the
/// mesh" and the range the granularity allows.
std::string tooLargeForMeshMessage(const std::string& what, size_t i, const Double& value,
                                   const Double& g)
{
    // For g >= 1 every finite value has a finite quotient, so the limit is DBL_MAX itself; for g <
    // 1 the quotient stays finite up to about DBL_MAX times g, e.g. g = 0.5 allows values up to
    // about 8.99e307.
    const double largest = (g.todouble() >= 1.0) ? DBL_MAX : DBL_MAX * g.todouble();
    return "Check: " + what + " at index " + itos(i) + ": " + str16(value) +
           " is too large for the mesh: with a granularity of " + str16(g) +
           ", the mesh holds values up to " + str16(largest) + " in absolute value";
}

std::string dimensionMismatch(size_t size, size_t n)
{
    // The tail of a size error, appended after the parameter name: LOWER_BOUND given with 2 values
    // for DIMENSION 3 reads "Error: Parameter LOWER_BOUND has dimension 2 which is different from
    // problem dimension 3".
    return " has dimension " + itos(size) + " which is different from " + "problem dimension " +
           itos(n);
}

/// A bound that limits the variable: defined and finite. A bound at INF
/// (the largest double) is no limit, and a range computed from it would be
/// of the order of the largest double.
bool isLimiting(const Double& bound)
{
    // Undefined bounds and bounds at plus or minus DBL_MAX both count as absent; the relative
    // sizes and the default frame size use this to decide whether a range can be taken between the
    // bounds.
    return bound.isDefined() && std::fabs(bound.todouble()) < DBL_MAX;
}

/// A tenth of the distance a - b (a >= b); a distance between values of
/// opposite signs near the largest double overflows, its tenth does not.
Double tenthOfDistance(const Double& a, const Double& b)
{
    const double distance = a.todouble() - b.todouble();
    // Example: a = DBL_MAX and b = -DBL_MAX give an infinite difference, so each is divided by 10
    // first and the result, about 3.6e307, is finite. A finite difference is divided as a Double.
    if (std::isfinite(distance))
    {
        return Double(distance) / 10.0;
    }
    return Double(a.todouble() / 10.0 - b.todouble() / 10.0);
}

/// The keywords whose values may be relative to the bounds.
const char* const RELATIVE_SIZES[] = {"INITIAL_MESH_SIZE", "INITIAL_FRAME_SIZE", "MIN_MESH_SIZE",
                                      "MIN_FRAME_SIZE"};

/// Values given through the library interface may be NaN or infinite, which
/// no comparison orders; refused before they reach a comparison.
void checkFinite(const std::string& name, const ArrayOfDouble& values, bool infinityAllowed)
{
    // Undefined entries, values that were not given, are skipped; only defined entries are tested.
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (!values[i].isDefined())
        {
            continue;
        }
        const double v = values[i].todouble();
        // NaN is refused in every case; infinity only when infinityAllowed is false, which in this
        // file holds for every parameter but the two bounds.
        if (std::isnan(v) || (!infinityAllowed && std::isinf(v)))
        {
            fail(__LINE__, "Check: invalid value for parameter " + name + " at index " + itos(i) +
                               ": not a finite number");
        }
    }
}

} // namespace

// Streams a list of input types in the form writeAttributeValue gives it.
std::ostream& operator<<(std::ostream& out, const std::vector<BBInputType>& bbInputTypes)
{
    writeAttributeValue(out, bbInputTypes);
    return out;
}

// The mesh warning stays off while init loads the table and is switched on once init has returned;
// setInitialMeshParameters switches it off after its first warning, so later checks of the same
// object do not repeat it.
PbParameters::PbParameters() : Parameters(), _showMeshWarning(false)
{
    init();
    _showMeshWarning = true;
}

PbParameters::~PbParameters() = default;

void PbParameters::init()
{
    // Loads the attribute rows of pbAttributeDefinitions under the category name "Problem".
    initFromTable("Problem", pbAttributeDefinitions());
}

void PbParameters::checkAndComply()
{
    // The tolerance passed on is Double's epsilon; it only reaches placeX0sOnGrids, where it
    // decides how far a starting point may lie from its grid and still be taken.
    checkAndComply(Double::getEpsilon());
}

void PbParameters::checkAndComply(double epsilon)
{
    checkInfo();
    // Nothing is done when toBeChecked() reports nothing pending; _toBeChecked is cleared only at
    // the very end, so a call that throws leaves it set and the next call runs every step again.
    if (!toBeChecked())
    {
        return;
    }

    // DIMENSION defaults to 0 in the table, so 0 means it was never given and is refused, as is a
    // value above MAX_DIMENSION. Every later step indexes its arrays from 0 to n - 1.
    const size_t n = getSpValue<size_t>("DIMENSION", false, false);
    if (0 == n)
    {
        fail(__LINE__, "Parameters check: DIMENSION must be positive");
    }
    if (n > MAX_DIMENSION)
    {
        fail(__LINE__, "Parameters check: DIMENSION must be at most " + itos(MAX_DIMENSION));
    }

    // A bound of the wrong size that reports itself defined is refused; otherwise it is resized to
    // n and stored, so every later step can index both bounds by variable without a size test.
    for (const char* boundName : {"LOWER_BOUND", "UPPER_BOUND"})
    {
        ArrayOfDouble bound = getSpValue<ArrayOfDouble>(boundName, false, false);
        if (bound.size() != n)
        {
            if (bound.isDefined())
            {
                fail(__LINE__, std::string("Error: Parameter ") + boundName +
                                   dimensionMismatch(bound.size(), n));
            }
            bound.resize(n);
            setAttributeValue(boundName, std::move(bound));
        }
    }

    // Without X0, a single point of n to-be-defined marks is stored in its place, so that
    // setFixedVariables, the bound check and the frame sizes all find one point; each given point
    // must have exactly n coordinates.
    ArrayOfPoint x0s = getSpValue<ArrayOfPoint>("X0", false, false);
    if (x0s.empty())
    {
        Point x0(n);
        for (size_t i = 0; i < n; ++i)
        {
            x0[i] = Double::toBeDefinedMark();
        }
        x0s.push_back(std::move(x0));
    }
    else
    {
        for (const Point& x0 : x0s)
        {
            if (x0.size() != n)
            {
                fail(__LINE__, "Error: X0 " + x0.displayInFull() + dimensionMismatch(x0.size(), n));
            }
        }
    }
    setSpValueDefault("X0", std::move(x0s));

    // A bound may be infinite: it then limits nothing.
    checkFinite("LOWER_BOUND", getSpValue<ArrayOfDouble>("LOWER_BOUND", false, false), true);
    checkFinite("UPPER_BOUND", getSpValue<ArrayOfDouble>("UPPER_BOUND", false, false), true);
    // Starting points and fixed values must be finite numbers, and so must the granularity and
    // every size, the deprecated keywords included, before any of them is compared.
    for (const Point& x0 : getSpValue<ArrayOfPoint>("X0", false, false))
    {
        checkFinite("X0", x0, false);
    }
    checkFinite("FIXED_VARIABLE", getSpValue<Point>("FIXED_VARIABLE", false, false), false);
    for (const char* name :
         {"GRANULARITY", "INITIAL_MESH_SIZE", "INITIAL_POLL_SIZE", "INITIAL_FRAME_SIZE",
          "MIN_POLL_SIZE", "MIN_FRAME_SIZE", "MIN_MESH_SIZE"})
    {
        checkFinite(name, getSpValue<ArrayOfDouble>(name, false, false), false);
    }

    {
        const ArrayOfDouble& lb = getSpValue<ArrayOfDouble>("LOWER_BOUND", false, false);
        const ArrayOfDouble& ub = getSpValue<ArrayOfDouble>("UPPER_BOUND", false, false);
        for (size_t i = 0; i < n; ++i)
        {
            if (!lb[i].isDefined() || !ub[i].isDefined())
            {
                continue;
            }
            // Both bounds as the file gives them: rounded for the display,
            // 2.0000004 above 2 read "2; Upper bound = 2". Bounds equal
            // within epsilon but not the same double are both named.
            const std::string bounds = ". Lower bound = " + lb[i].roundTripString() +
                                       "; Upper bound = " + ub[i].roundTripString();
            // Refused here, before any later step takes the range ub - lb, which would otherwise
            // be negative.
            if (lb[i] > ub[i])
            {
                fail(__LINE__,
                     "Check: LOWER_BOUND is greater than UPPER_BOUND at index " + itos(i) + bounds);
            }
            if (lb[i] == ub[i])
            {
                // When the two bounds are the very same double a single value is shown; bounds
                // that only compare equal within epsilon show both, as prepared above.
                fail(__LINE__, "Check: LOWER_BOUND is equal to UPPER_BOUND at index " + itos(i) +
                                   (lb[i].todouble() == ub[i].todouble()
                                        ? ". Value = " + lb[i].roundTripString()
                                        : bounds));
            }
        }
    }

    {
        // INITIAL_POLL_SIZE is the deprecated name of INITIAL_FRAME_SIZE: both at once are
        // refused, isGiven also counting relative values of the new keyword as given; the old one
        // alone is moved to the new keyword.
        const ArrayOfDouble& pollSize =
            getSpValue<ArrayOfDouble>("INITIAL_POLL_SIZE", false, false);
        if (pollSize.isDefined() && isGiven("INITIAL_FRAME_SIZE"))
        {
            fail(__LINE__, "Check: INITIAL_POLL_SIZE (deprecated) and INITIAL_FRAME_SIZE are "
                           "defined. Just one must be set");
        }
        if (pollSize.isDefined())
        {
            // The value moves to its new keyword: left behind, it would
            // meet its own copy at the next check of the set (a run checks
            // its parameters again at its start) and be refused as both.
            setAttributeValue("INITIAL_FRAME_SIZE", ArrayOfDouble(pollSize));
            setAttributeValue("INITIAL_POLL_SIZE", ArrayOfDouble());
        }
    }
    {
        // The same move from MIN_POLL_SIZE to MIN_FRAME_SIZE, under the same rule.
        const ArrayOfDouble& pollSize = getSpValue<ArrayOfDouble>("MIN_POLL_SIZE", false, false);
        if (pollSize.isDefined() && isGiven("MIN_FRAME_SIZE"))
        {
            fail(__LINE__, "Check: MIN_POLL_SIZE (deprecated) and MIN_FRAME_SIZE are defined. "
                           "Just one must be set.");
        }
        if (pollSize.isDefined())
        {
            setAttributeValue("MIN_FRAME_SIZE", ArrayOfDouble(pollSize));
            setAttributeValue("MIN_POLL_SIZE", ArrayOfDouble());
        }
    }

    // The order matters. Granularity and input types come first, since binary variables rewrite
    // the bounds and every later size goes on the grid. Groups and fixed variables follow, since
    // fixed variables take X0 values and relative sizes skip them. Relative sizes precede the
    // minimum sizes, which need absolute values, and minimum sizes precede the initial ones, which
    // are raised to them. X0 is placed and granularity checked only once every size is known.
    setGranularityAndBBInputType();
    setVariableGroups();
    setFixedVariables();
    checkX0AgainstBounds();

    setRelativeSizes();
    setMinMeshParameters("MIN_MESH_SIZE");
    setMinMeshParameters("MIN_FRAME_SIZE");
    setInitialMeshParameters();

    placeX0sOnGrids(epsilon);
    checkForGranularity("MIN_MESH_SIZE");
    checkForGranularity("MIN_FRAME_SIZE");
    checkForGranularity("INITIAL_MESH_SIZE");
    checkForGranularity("INITIAL_FRAME_SIZE");

    // Reached only when no step has thrown.
    _toBeChecked = false;
}

// Completes GRANULARITY and BB_INPUT_TYPE to one entry per variable and makes them agree:
// undefined granularity means continuous (0), starred types expand to every variable, integer
// variables get an integral granularity of at least 1, and binary variables get granularity 1 and
// bounds 0 and 1, replacing any given bounds.
void PbParameters::setGranularityAndBBInputType()
{
    const size_t n = getSpValue<size_t>("DIMENSION", false, false);
    ArrayOfDouble granularity = getSpValue<ArrayOfDouble>("GRANULARITY", false, false);
    BBInputTypeList bbInputTypes = getSpValue<BBInputTypeList>("BB_INPUT_TYPE", false, false);
    ArrayOfDouble lb = getSpValue<ArrayOfDouble>("LOWER_BOUND", false, false);
    ArrayOfDouble ub = getSpValue<ArrayOfDouble>("UPPER_BOUND", false, false);

    // Same rule as the bounds: a defined GRANULARITY of the wrong size is refused, otherwise it is
    // resized to n and stored.
    if (granularity.size() != n)
    {
        if (granularity.isDefined())
        {
            fail(__LINE__,
                 "Error: Parameter GRANULARITY" + dimensionMismatch(granularity.size(), n));
        }
        granularity.resize(n);
        setAttributeValue("GRANULARITY", granularity);
    }
    // When isDefined still reports the array undefined, it becomes n zeros: every variable
    // continuous.
    if (!granularity.isDefined())
    {
        granularity.reset(n, 0.0);
        setAttributeValue("GRANULARITY", granularity);
    }
    const Double zero(0.0);
    for (size_t i = 0; i < n; ++i)
    {
        // An undefined entry left in a partly given array also means continuous; a negative one is
        // refused, so every granularity is 0 or positive from here on.
        if (!granularity[i].isDefined())
        {
            granularity[i] = 0.0;
        }
        else if (granularity[i] < zero)
        {
            fail(__LINE__, "Check: invalid granular variables (negative values)");
        }
    }
    setAttributeValue("GRANULARITY", granularity);

    // No type given at all: every variable continuous.
    if (bbInputTypes.empty())
    {
        bbInputTypes.assign(n, BBInputType::CONTINUOUS);
        setAttributeValue("BB_INPUT_TYPE", bbInputTypes);
    }
    // A starred type stands for every variable; only the first element is
    // looked at, as the reader makes it a one-element list.
    const BBInputType first = bbInputTypes.front();
    if (BBInputType::ALL_INTEGER == first || BBInputType::ALL_BINARY == first ||
        BBInputType::ALL_CONTINUOUS == first)
    {
        const BBInputType each = (BBInputType::ALL_INTEGER == first)  ? BBInputType::INTEGER
                                 : (BBInputType::ALL_BINARY == first) ? BBInputType::BINARY
                                                                      : BBInputType::CONTINUOUS;
        bbInputTypes.assign(n, each);
        setAttributeValue("BB_INPUT_TYPE", bbInputTypes);
    }
    // A list the user did not set is padded with continuous types up to n; a user list is left as
    // given, so that its size can be checked next.
    if (!isSetByUser("BB_INPUT_TYPE"))
    {
        bbInputTypes.resize(n, BBInputType::CONTINUOUS);
        setAttributeValue("BB_INPUT_TYPE", bbInputTypes);
    }
    // Example: DIMENSION 3 with BB_INPUT_TYPE ( R I ) keeps 2 types and is refused here, the
    // message showing the list through the stream operator above.
    if (bbInputTypes.size() != n)
    {
        std::ostringstream oss;
        oss << bbInputTypes;
        fail(__LINE__,
             "Error: BB_INPUT_TYPE " + oss.str() + dimensionMismatch(bbInputTypes.size(), n));
    }

    const Double one(1.0);
    for (size_t i = 0; i < n; ++i)
    {
        // An integer variable needs an integral granularity: 0 becomes 1, 2 stays 2 and 0.5 is
        // refused. The test "not above 1" can only catch 0 and 1 here, since negative values were
        // refused above.
        if (BBInputType::INTEGER == bbInputTypes[i])
        {
            if (!granularity[i].isInteger())
            {
                fail(__LINE__, "Check: Invalid granularity[" + itos(i) + "] = " +
                                   granularity[i].roundTripString() + " for BB_INPUT_TYPE INTEGER");
            }
            if (!(granularity[i] > one))
            {
                granularity[i] = 1.0;
            }
        }
        else if (BBInputType::BINARY == bbInputTypes[i])
        {
            // A binary variable always gets granularity 1 and bounds 0 and 1, whatever was given;
            // the bound order check has already passed, and X0 is checked against these bounds
            // later.
            granularity[i] = 1.0;
            lb[i] = 0.0;
            ub[i] = 1.0;
        }
    }

    // lb and ub are copies of the size-n arrays stored by checkAndComply, so indexing them by i
    // above stays in range.
    setAttributeValue("GRANULARITY", std::move(granularity));
    setAttributeValue("LOWER_BOUND", std::move(lb));
    setAttributeValue("UPPER_BOUND", std::move(ub));
}

// Checks the variable groups and, when they leave indices out, appends one more group holding
// every remaining index.
void PbParameters::setVariableGroups()
{
    ListOfVariableGroup groups = getSpValue<ListOfVariableGroup>("VARIABLE_GROUP", false, false);
    // No group given: nothing to check or store.
    if (groups.empty())
    {
        return;
    }
    const size_t n = getSpValue<size_t>("DIMENSION", false, false);

    // One flag per variable: the walk stays linear in the number of indices.
    std::vector<bool> seen(n, false);
    size_t nbSeen = 0;
    for (const VariableGroup& group : groups)
    {
        for (const size_t index : group)
        {
            // Each index must name a variable; an index met twice, within one group or across
            // groups, is refused.
            if (index >= n)
            {
                fail(__LINE__, "Parameters check: VARIABLE_GROUP, an index must be an integer in "
                               "[0;" +
                                   itos(n - 1) + "].\n");
            }
            if (seen[index])
            {
                fail(__LINE__, "Parameters check: VARIABLE_GROUP, each index must be unique.\n");
            }
            seen[index] = true;
            ++nbSeen;
        }
    }

    // Example: DIMENSION 5 with VARIABLE_GROUP 0 1 gives the groups {0, 1} and {2, 3, 4}. Since
    // indices are in range and unique, nbSeen == n means every index is covered, and the groups
    // are left as given.
    if (nbSeen < n)
    {
        VariableGroup others;
        for (size_t i = 0; i < n; ++i)
        {
            if (!seen[i])
            {
                others.insert(others.end(), i);
            }
        }
        groups.push_back(std::move(others));
        setSpValueDefault("VARIABLE_GROUP", std::move(groups));
    }
}

// Completes FIXED_VARIABLE to n entries, takes the X0 value for each index given without a value,
// and refuses fixed values that disagree with X0 or lie outside the bounds, or that fix every
// variable.
void PbParameters::setFixedVariables()
{
    const size_t n = getSpValue<size_t>("DIMENSION", false, false);
    const ArrayOfDouble& lb = getSpValue<ArrayOfDouble>("LOWER_BOUND", false, false);
    const ArrayOfDouble& ub = getSpValue<ArrayOfDouble>("UPPER_BOUND", false, false);
    const ArrayOfPoint& x0s = getSpValue<ArrayOfPoint>("X0", false, false);
    Point fixed = getSpValue<Point>("FIXED_VARIABLE", false, false);

    if (!fixed.isDefined())
    {
        // Empty, or only indices without values: keeps the to-be-defined marks.
        fixed.resize(n);
    }
    else if (fixed.size() != n)
    {
        fail(__LINE__, "Error: FIXED_VARIABLES" + dimensionMismatch(fixed.size(), n));
    }

    // Example: FIXED_VARIABLE 0 with X0 ( 1 2 3 ) fixes variable 0 to 1; a second X0 ( 5 2 3 ) is
    // then refused, since its coordinate 0 differs from the value the first point gave.
    for (const Point& x0 : x0s)
    {
        for (size_t i = 0; i < n; ++i)
        {
            if (fixed[i].isToBeDefinedMark() && x0[i].isDefined())
            {
                fixed[i] = x0[i];
            }
            else if (fixed[i].isDefined() && x0[i].isDefined() && fixed[i] != x0[i])
            {
                // The values compared as the files hold them: rounded for
                // the display, 0.5000001 and 0.5 read "0.5 != 0.5".
                fail(__LINE__, "Parameters check: fixed variable must be the same as x0 at index " +
                                   itos(i) + ":\n" + "v[" + itos(i) +
                                   "] = " + fixed[i].roundTripString() + " != x0[" + itos(i) +
                                   "] = " + x0[i].roundTripString() + "\n");
            }
            // Checked against both bounds once per starting point, using the bounds that binary
            // variables may have received.
            if (fixed[i].isDefined())
            {
                if (lb[i].isDefined() && fixed[i] < lb[i])
                {
                    fail(__LINE__, "Parameters check: fixed variable v under lower bound: v[" +
                                       itos(i) + "] = " + fixed[i].roundTripString() + " < " +
                                       lb[i].roundTripString() + "\n");
                }
                if (ub[i].isDefined() && fixed[i] > ub[i])
                {
                    fail(__LINE__, "Parameters check: fixed variable v over upper bound: v[" +
                                       itos(i) + "] = " + fixed[i].roundTripString() + " > " +
                                       ub[i].roundTripString() + "\n");
                }
            }
        }
    }

    // A variable counts as fixed once its value is defined; an index still holding a to-be-defined
    // mark, as when X0 is itself undefined there, does not count.
    size_t nbFixed = 0;
    for (size_t i = 0; i < n; ++i)
    {
        nbFixed += fixed[i].isDefined() ? 1 : 0;
    }
    if (n > 0 && nbFixed == n)
    {
        fail(__LINE__, "Parameters check: every variable is fixed (FIXED_VARIABLE " +
                           fixed.displayInFull() + "): nothing to optimise");
    }

    // Stored so that setRelativeSizes and placeX0sOnGrids read the completed array.
    setSpValueDefault("FIXED_VARIABLE", std::move(fixed));
}

// Refuses any defined coordinate of any starting point that lies strictly outside a defined bound;
// undefined coordinates and undefined bounds impose nothing.
void PbParameters::checkX0AgainstBounds() const
{
    const size_t n = getSpValue<size_t>("DIMENSION", false, false);
    const ArrayOfDouble& lb = getSpValue<ArrayOfDouble>("LOWER_BOUND", false, false);
    const ArrayOfDouble& ub = getSpValue<ArrayOfDouble>("UPPER_BOUND", false, false);
    for (const Point& x0 : getSpValue<ArrayOfPoint>("X0", false, false))
    {
        for (size_t i = 0; i < n; ++i)
        {
            if (!x0[i].isDefined())
            {
                continue;
            }
            // The coordinate and its bound as the files hold them, as the
            // point is: rounded, 2.0000004 over 2 read "2 > 2".
            if (lb[i].isDefined() && x0[i] < lb[i])
            {
                fail(__LINE__, "Parameters check: x0 under lower bound: x0[" + itos(i) +
                                   "] = " + x0[i].roundTripString() + " < " +
                                   lb[i].roundTripString() + " " + x0.displayInFull() + "\n");
            }
            if (ub[i].isDefined() && x0[i] > ub[i])
            {
                fail(__LINE__, "Parameters check: x0 over upper bound: x0[" + itos(i) +
                                   "] = " + x0[i].roundTripString() + " > " +
                                   ub[i].roundTripString() + "\n");
            }
        }
    }
}

void PbParameters::placeX0sOnGrids(double epsilon)
{
    const size_t n = getSpValue<size_t>("DIMENSION", false, false);
    const ArrayOfDouble& granularity = getSpValue<ArrayOfDouble>("GRANULARITY", false, false);
    const ArrayOfDouble& lb = getSpValue<ArrayOfDouble>("LOWER_BOUND", false, false);
    const ArrayOfDouble& ub = getSpValue<ArrayOfDouble>("UPPER_BOUND", false, false);
    // One grid per variable, from its granularity; the loop below skips every point when the
    // number of grids differs from n.
    const std::vector<Grid> grids = Grid::gridsOf(granularity);
    const Double none;

    // The evaluation places every point it evaluates on its grids within its
    // bounds (`Grid::placeWithinBounds`), and the initialization then finds
    // each starting point among the points evaluated. A starting point is
    // taken as the granularity check takes a multiple (within 1e-13 per
    // step, within EPSILON, or within the rounding of its text), so that a
    // point that a run shows or writes starts the next one; one farther
    // from its grid is refused here. Each one taken is made the very double
    // evaluated, its grid point, and so is a fixed variable taken from it.
    ArrayOfPoint x0s = getSpValue<ArrayOfPoint>("X0", false, false);
    Point fixed = getSpValue<Point>("FIXED_VARIABLE", false, false);
    bool changed = false;
    bool fixedChanged = false;
    for (Point& x0 : x0s)
    {
        // Points still wholly to be defined, or not of size n, are left alone.
        if (x0.toBeDefined() || x0.size() != n || grids.size() != n)
        {
            continue;
        }
        for (size_t i = 0; i < n; ++i)
        {
            if (!x0[i].isDefined())
            {
                continue;
            }
            const double x = x0[i].todouble();
            // A bound array not of size n counts as no bound at all.
            const Double& bLow = (lb.size() == n) ? lb[i] : none;
            const Double& bUp = (ub.size() == n) ? ub[i] : none;
            double placed = x;
            if (grids[i].isGranular())
            {
                // Tested before takes, so that a coordinate whose quotient by the granularity
                // overflows gets its own message instead of a granularity error.
                if (tooLargeForMesh(x0[i], granularity[i]))
                {
                    fail(__LINE__, tooLargeForMeshMessage("X0", i, x0[i], granularity[i]));
                }
                // takes both decides whether x is close enough to a multiple and writes into
                // placed the grid point it is taken as; a refusal shows 16 significant digits, so
                // the distance from the multiple can be seen.
                if (!grids[i].takes(x, bLow, bUp, epsilon, placed))
                {
                    fail(__LINE__, "Check: Invalid granularity of parameter X0 at index " +
                                       itos(i) + ": " + str16(x0[i]) + " vs granularity value " +
                                       str16(granularity[i]));
                }
            }
            else if (!grids[i].placeWithinBounds(x, bLow, bUp, placed))
            {
                // Beyond the values a point holds: refused by its evaluation.
                continue;
            }
            // Only a coordinate whose double actually changed is written back, and the points are
            // stored only when one did.
            if (placed != x)
            {
                x0[i] = placed;
                changed = true;
            }
            // A fixed value, which setFixedVariables made equal to the X0 coordinate, follows that
            // coordinate to its placed double.
            if (fixed.size() == n && fixed[i].isDefined() && fixed[i].todouble() != placed)
            {
                fixed[i] = placed;
                fixedChanged = true;
            }
        }
    }
    if (changed)
    {
        setSpValueDefault("X0", std::move(x0s));
    }
    if (fixedChanged)
    {
        setSpValueDefault("FIXED_VARIABLE", std::move(fixed));
    }
}

void PbParameters::checkForGranularity(const std::string& paramName) const
{
    checkForGranularity(paramName, getSpValue<ArrayOfDouble>(paramName, false, false));
}

// Refuses any entry of values that, for a granular variable, overflows the mesh or is not a
// multiple of its granularity; entries beyond the shorter of the two arrays are not looked at.
void PbParameters::checkForGranularity(const std::string& paramName,
                                       const ArrayOfDouble& values) const
{
    const ArrayOfDouble& granularity = getSpValue<ArrayOfDouble>("GRANULARITY", false, false);
    const double eps = Double::getEpsilon();
    for (size_t i = 0; i < values.size() && i < granularity.size(); ++i)
    {
        // A continuous variable (granularity 0 within epsilon) takes any
        // value, an undefined coordinate of a starting point included.
        const Double& g = granularity[i];
        if (!g.isDefined() || std::fabs(g.todouble()) < eps)
        {
            continue;
        }
        if (tooLargeForMesh(values[i], g))
        {
            fail(__LINE__, tooLargeForMeshMessage(paramName, i, values[i], g));
        }
        // Example: granularity 0.5 takes 1.5 but refuses 1.25, the message showing both with 16
        // significant digits.
        if (!values[i].isMultipleOf(g))
        {
            fail(__LINE__, "Check: Invalid granularity of parameter " + paramName + " at index " +
                               itos(i) + ": " + str16(values[i]) + " vs granularity value " +
                               str16(g));
        }
    }
}

// Counts the variables that FIXED_VARIABLE leaves free; the result is held at 0 rather than
// wrapping round, since size_t cannot go negative. Example: DIMENSION 5 with two fixed values
// gives 3.
size_t PbParameters::nbFreeVariables() const
{
    const size_t n = getAttributeValue<size_t>("DIMENSION");
    const size_t nbFixed = getAttributeValue<Point>("FIXED_VARIABLE").nbDefined();
    return (nbFixed < n) ? n - nbFixed : 0;
}

// Linear search of the four keywords of RELATIVE_SIZES; a name matches only when exactly equal to
// one of them.
bool PbParameters::acceptsRelativeValues(const std::string& name) const
{
    for (const char* size : RELATIVE_SIZES)
    {
        if (name == size)
        {
            return true;
        }
    }
    return false;
}

// A size counts as given when its absolute values are defined or relativeValues holds an
// r-prefixed entry for it; the deprecated-keyword checks run before setRelativeSizes, while
// relative values are not yet sizes.
bool PbParameters::isGiven(const std::string& paramName) const
{
    return getSpValue<ArrayOfDouble>(paramName, false, false).isDefined() ||
           nullptr != relativeValues(paramName);
}

// Turns the relative values (prefix r) of the four size keywords into absolute sizes, each a
// fraction of its variable's range between the bounds put on the grid, and stores them, which
// drops the relative form.
void PbParameters::setRelativeSizes()
{
    const size_t n = getSpValue<size_t>("DIMENSION", false, false);
    const ArrayOfDouble lb = getSpValue<ArrayOfDouble>("LOWER_BOUND", false, false);
    const ArrayOfDouble ub = getSpValue<ArrayOfDouble>("UPPER_BOUND", false, false);
    const ArrayOfDouble granularity = getSpValue<ArrayOfDouble>("GRANULARITY", false, false);
    const Point fixed = getSpValue<Point>("FIXED_VARIABLE", false, false);
    for (const char* name : RELATIVE_SIZES)
    {
        const ArrayOfDouble* relative = relativeValues(name);
        // A keyword with no relative entry keeps its absolute values untouched.
        if (nullptr == relative)
        {
            continue;
        }
        ArrayOfDouble sizes = getSpValue<ArrayOfDouble>(name, false, false);
        // Both the stored sizes and the relative array must have n entries, since a relative and
        // an absolute entry share one array index.
        if (sizes.size() != n || relative->size() != n)
        {
            fail(__LINE__, "Error: " + std::string(name) + dimensionMismatch(sizes.size(), n));
        }
        for (size_t i = 0; i < n; ++i)
        {
            const Double& fraction = (*relative)[i];
            // An index without a relative value keeps whatever absolute size was given for it.
            if (!fraction.isDefined())
            {
                continue;
            }
            if (fixed.size() == n && fixed[i].isDefined())
            {
                // A fixed variable takes no step: its size is never used,
                // and it needs no bounds for it.
                sizes[i] = Double();
                continue;
            }
            const std::string given = std::string("Check: invalid value for parameter ") + name +
                                      " at index " + itos(i) + ": r" + fraction.roundTripString() +
                                      " is relative to the bounds of variable " + itos(i);
            // Both bounds must be finite. The message names the upper bound as missing only when
            // the lower one limits, so a variable with neither is reported as having no lower
            // bound.
            if (!isLimiting(lb[i]) || !isLimiting(ub[i]))
            {
                fail(__LINE__, given + ", which has no " + (isLimiting(lb[i]) ? "upper" : "lower") +
                                   " bound");
            }
            // The fraction must lie in [0, 1]: r1 is the whole range, r1.5 is refused.
            if (fraction < Double(0.0) || fraction > Double(1.0))
            {
                fail(__LINE__, given + ": a fraction of their range, at most 1");
            }
            // The range of bounds of opposite signs near the largest double
            // overflows; its fraction may not.
            const double f = fraction.todouble();
            const double range = ub[i].todouble() - lb[i].todouble();
            double size =
                std::isfinite(range) ? f * range : f * ub[i].todouble() - f * lb[i].todouble();
            // A size on the variable's grid, as the sizes derived from the
            // bounds are: the nearest multiple of the granularity, and at
            // least the granularity itself.
            const Grid grid(granularity.size() == n ? granularity[i] : Double());
            // Example: bounds 0 and 10 with granularity 1: r0.27 gives 2.7 and then 3; r0.02 gives
            // 0.2, whose nearest multiple 0 is raised to the granularity 1. A continuous variable
            // keeps 0.2.
            if (grid.isGranular() && std::isfinite(size) && size > 0.0)
            {
                size = std::max(grid.nearest(size), granularity[i].todouble());
            }
            sizes[i] = size;
        }
        // Sizes computed from finite bounds must themselves be finite before they replace the
        // relative values.
        checkFinite(name, sizes, false);
        // Stored as sizes, the relative values are dropped.
        setAttributeValue(name, std::move(sizes));
    }
}

// Completes a minimum size parameter (MIN_MESH_SIZE or MIN_FRAME_SIZE) to n positive entries, none
// below epsilon and, for a granular variable, none below its granularity.
void PbParameters::setMinMeshParameters(const std::string& paramName)
{
    const size_t n = getSpValue<size_t>("DIMENSION", false, false);
    const ArrayOfDouble& granularity = getSpValue<ArrayOfDouble>("GRANULARITY", false, false);
    ArrayOfDouble minSize = getSpValue<ArrayOfDouble>(paramName, false, false);
    const double eps = Double::getEpsilon();
    const Double zero(0.0);

    // Not given: epsilon for continuous variables and the granularity for granular ones; e.g.
    // granularity ( 0 0.5 ) gives ( epsilon 0.5 ).
    if (!minSize.isDefined())
    {
        minSize.reset(n, eps);
        for (size_t i = 0; i < n; ++i)
        {
            if (granularity[i] > zero)
            {
                minSize[i] = granularity[i];
            }
        }
    }
    else
    {
        if (minSize.size() != n)
        {
            fail(__LINE__, "Error: " + paramName + dimensionMismatch(minSize.size(), n));
        }
        for (size_t i = 0; i < n; ++i)
        {
            // Zero and negative values are refused outright, not raised.
            if (minSize[i].isDefined() && minSize[i].todouble() <= 0.0)
            {
                fail(__LINE__, "Check: invalid value for parameter " + paramName);
            }
            // An undefined entry, or one below epsilon, is raised to epsilon, or to the
            // granularity when there is one.
            if (!minSize[i].isDefined() || minSize[i].todouble() < eps)
            {
                minSize[i] = eps;
                if (granularity[i] > zero)
                {
                    minSize[i] = granularity[i];
                }
            }
            else if (granularity[i] > zero && minSize[i] < granularity[i])
            {
                // Example: granularity 0.5 with a given minimum of 0.1 gives 0.5; a given 2 is
                // kept, and checkForGranularity judges later whether it is a multiple.
                minSize[i] = granularity[i];
            }
        }
    }
    setAttributeValue(paramName, std::move(minSize));
}

// Fills in the initial mesh and frame sizes of every variable. One is derived from the other
// through the square root of the dimension or, when neither is given, from the bounds or from X0.
// Each is put on its grid and raised to the minimum sizes set before.
void PbParameters::setInitialMeshParameters()
{
    const size_t n = getSpValue<size_t>("DIMENSION", false, false);
    const ArrayOfDouble granularity = getSpValue<ArrayOfDouble>("GRANULARITY", false, false);
    const ArrayOfDouble lb = getSpValue<ArrayOfDouble>("LOWER_BOUND", false, false);
    const ArrayOfDouble ub = getSpValue<ArrayOfDouble>("UPPER_BOUND", false, false);
    const ArrayOfPoint x0s = getSpValue<ArrayOfPoint>("X0", false, false);
    const ArrayOfDouble minMesh = getSpValue<ArrayOfDouble>("MIN_MESH_SIZE", false, false);
    const ArrayOfDouble minFrame = getSpValue<ArrayOfDouble>("MIN_FRAME_SIZE", false, false);
    ArrayOfDouble mesh = getSpValue<ArrayOfDouble>("INITIAL_MESH_SIZE", false, false);
    ArrayOfDouble frame = getSpValue<ArrayOfDouble>("INITIAL_FRAME_SIZE", false, false);
    // The mesh as given, kept to tell at the end whether the stored mesh differs from what was
    // asked and a warning is due.
    const ArrayOfDouble entryMesh = mesh;

    // Each given size array must have n entries.
    if (mesh.isDefined() && mesh.size() != n)
    {
        fail(__LINE__, "Error: INITIAL_MESH_SIZE" + dimensionMismatch(mesh.size(), n));
    }
    if (frame.isDefined() && frame.size() != n)
    {
        fail(__LINE__, "Error: INITIAL_FRAME_SIZE" + dimensionMismatch(frame.size(), n));
    }
    if (mesh.isDefined() && frame.isDefined())
    {
        // The frame takes precedence; the mesh is derived from it.
        mesh.reset(n);
    }
    // An absent size array becomes n undefined entries, stored at once and filled index by index
    // below.
    if (!mesh.isDefined())
    {
        mesh.reset(n);
        setAttributeValue("INITIAL_MESH_SIZE", mesh);
    }
    if (!frame.isDefined())
    {
        frame.reset(n);
        setAttributeValue("INITIAL_FRAME_SIZE", frame);
    }

    // With several starting points the extent of the points is compared
    // coordinate by coordinate, which needs every coordinate. A single point
    // may be partly or wholly to be defined: its undefined coordinates just
    // give no extent.
    if (x0s.size() > 1)
    {
        for (const Point& x0 : x0s)
        {
            for (size_t j = 0; j < n; ++j)
            {
                if (!x0[j].isDefined())
                {
                    fail(__LINE__, "Check: X0 " + x0.displayInFull() +
                                       " has an undefined coordinate at index " + itos(j) +
                                       ". With more than one X0 point, every coordinate must be "
                                       "defined");
                }
            }
        }
    }
    // Per coordinate, the smallest and largest value over all starting points; both start
    // undefined and take the first point's value.
    ArrayOfDouble x0min(n);
    ArrayOfDouble x0max(n);
    for (const Point& x0 : x0s)
    {
        for (size_t j = 0; j < n && j < x0.size(); ++j)
        {
            // A coordinate beyond what a multiple of its granularity can hold is refused before it
            // is used to size the frame.
            if (tooLargeForMesh(x0[j], granularity[j]))
            {
                fail(__LINE__, tooLargeForMeshMessage("X0", j, x0[j], granularity[j]));
            }
        }
        for (size_t j = 0; j < n; ++j)
        {
            if (!x0min[j].isDefined() || x0[j] < x0min[j])
            {
                x0min[j] = x0[j];
            }
            if (!x0max[j].isDefined() || x0[j] > x0max[j])
            {
                x0max[j] = x0[j];
            }
        }
    }

    // frame = mesh * sqrt(n) and mesh = frame / sqrt(n): with n = 4, a given mesh of 0.5 gives a
    // frame of 1.0, and a frame of 1.0 gives a mesh of 0.5, each then put on the grid.
    const double sqrtN = std::pow(static_cast<double>(n), 0.5);
    const double invSqrtN = std::pow(static_cast<double>(n), -0.5);
    // An X0 coordinate within 10 epsilon of 0 gives no frame size of its own; the last case then
    // sets 1.
    const Double tenEps(10.0 * Double::getEpsilon());
    for (size_t i = 0; i < n; ++i)
    {
        // Where the frame size comes from, for the message of a size that
        // no multiple of the granularity can hold.
        std::string origin = "INITIAL_FRAME_SIZE";
        // Refuses a size too large for the grid, naming where it came from through origin, then
        // returns the multiple of the granularity that nextMult gives for it.
        const auto onMesh = [&](const Double& size)
        {
            if (tooLargeForMesh(size, granularity[i]))
            {
                fail(__LINE__, tooLargeForMeshMessage(origin, i, size, granularity[i]));
            }
            return size.nextMult(granularity[i]);
        };
        // A defined mesh size determines the frame size at this index, which is then raised to the
        // minimum frame size.
        if (mesh[i].isDefined())
        {
            origin = "INITIAL_FRAME_SIZE (from INITIAL_MESH_SIZE)";
            frame[i] = onMesh(mesh[i] * sqrtN);
            if (frame[i] < minFrame[i])
            {
                frame[i] = minFrame[i];
            }
        }
        // With no frame size yet, it is taken in this order: from the range between both finite
        // bounds, from the distance between X0 and its one finite bound, from X0 itself, else 1.
        // Example: bounds 0 and 20 give 2; lower bound 0 alone with X0 5 gives 0.5; no bounds with
        // X0 -30 give 3; no bounds with X0 0 give 1.
        if (!frame[i].isDefined())
        {
            const bool hasLower = isLimiting(lb[i]);
            const bool hasUpper = isLimiting(ub[i]);
            if (hasLower && hasUpper)
            {
                origin = "INITIAL_FRAME_SIZE (a tenth of the distance between the bounds)";
                const double range = ub[i].todouble() - lb[i].todouble();
                // Bounds of opposite signs near the largest double: the range
                // overflows, its tenth does not.
                frame[i] = std::isfinite(range) ? 0.1 * range
                                                : 0.1 * ub[i].todouble() - 0.1 * lb[i].todouble();
            }
            else if (hasLower && x0min[i].isDefined() && x0min[i] != lb[i])
            {
                // Only when the lowest X0 coordinate differs from the bound; a point sitting on
                // its bound gives no distance, and the later cases decide.
                origin = "INITIAL_FRAME_SIZE (a tenth of the distance from X0 to the lower bound)";
                frame[i] = tenthOfDistance(x0min[i], lb[i]);
            }
            else if (hasUpper && x0max[i].isDefined() && x0max[i] != ub[i])
            {
                origin = "INITIAL_FRAME_SIZE (a tenth of the distance from X0 to the upper bound)";
                // The distance from the highest X0 coordinate up to the upper bound, under the
                // same rule.
                frame[i] = tenthOfDistance(ub[i], x0max[i]);
            }
            else if (x0min[i].isDefined() && x0min[i].abs() > tenEps)
            {
                origin = "INITIAL_FRAME_SIZE (a tenth of X0)";
                frame[i] = x0min[i].abs() / 10.0;
            }
            else
            {
                // No bound and no usable X0 (undefined, or within 10 epsilon of 0): a frame of 1,
                // put on the grid below.
                frame[i] = 1.0;
            }
            // Put on the grid and raised to the minimum frame size, like a frame derived from the
            // mesh.
            frame[i] = onMesh(frame[i]);
            if (frame[i] < minFrame[i])
            {
                frame[i] = minFrame[i];
            }
        }
        // A frame size given as it stands is checked here, before a mesh
        // size is derived from it.
        if (tooLargeForMesh(frame[i], granularity[i]))
        {
            fail(__LINE__, tooLargeForMeshMessage(origin, i, frame[i], granularity[i]));
        }
        // The mesh is derived from the frame when not given, put on the grid and raised to the
        // minimum mesh size.
        if (!mesh[i].isDefined())
        {
            mesh[i] = frame[i] * invSqrtN;
            mesh[i] = mesh[i].nextMult(granularity[i]);
            if (mesh[i] < minMesh[i])
            {
                mesh[i] = minMesh[i];
            }
        }
    }

    // Warns when a mesh size was given and the stored mesh differs from it, as when it was dropped
    // for a frame size given too, or when undefined entries of it were filled in.
    if (_showMeshWarning && entryMesh.isDefined() && !(entryMesh == mesh))
    {
        StandardError() << "Warning: initial mesh size reset from initial frame size.\n"
                        << "INITIAL_MESH_SIZE: " << mesh.display() << "\n"
                        << "INITIAL_FRAME_SIZE: " << frame.display() << "\n";
        _showMeshWarning = false;
    }

    // Stored before the comparisons below, so a refusal still leaves the derived sizes in the set.
    setAttributeValue("INITIAL_FRAME_SIZE", frame);
    setAttributeValue("INITIAL_MESH_SIZE", mesh);

    // Derived sizes were raised to the minima above, so these refusals catch a size given below
    // its minimum: neither a given mesh nor a given frame is ever raised.
    if (!(minMesh <= mesh))
    {
        fail(__LINE__, "Check: initial mesh size is lower than min mesh size.\n"
                       "INITIAL_MESH_SIZE " +
                           mesh.display() + "\n" + "MIN_MESH_SIZE " + minMesh.display());
    }
    if (!(minFrame <= frame))
    {
        fail(__LINE__, "Check: initial frame size is lower than min frame size.\n"
                       "INITIAL_FRAME_SIZE\t" +
                           frame.display() + "\n" + "MIN_FRAME_SIZE\t\t" + minFrame.display());
    }
}

} // namespace QARNO_4_0_0
