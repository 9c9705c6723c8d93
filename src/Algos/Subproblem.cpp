/*
 * Builds the problem parameters of a sub-problem that drops the variables the reference problem
 * already fixes, and completes the fixed variable given to it. The constructor reads the reference
 * set and calls `init`, which checks the inputs and counts the free coordinates of the reference's
 * FIXED_VARIABLE. `setupProblemParameters` then either reuses the set kept in the file-wide
 * `LastSubproblem` or calls `makeProblemParameters`. That function copies the reference, keeps
 * only the free entries of each per-variable array and renumbers the variable groups. Last,
 * `completeFixedVariable` fills the undefined coordinates of the fixed variable from the
 * reference's own fixed values.
 */
#include "Algos/Subproblem.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Math/ArrayOfDouble.hpp"
#include "Math/ArrayOfPoint.hpp"
#include "Output/OutputQueue.hpp"
#include "Param/PbParameters.hpp"
#include "Type/BBInputType.hpp"
#include "Util/Exception.hpp"
#include "Util/OutlivesExit.hpp"
#include "Util/Utils.hpp"

namespace QARNO_4_0_0
{

namespace
{

// Every per-variable array read in `makeProblemParameters` is checked against the reference
// DIMENSION before the copy loop indexes it by reference position.
void requireSize(const std::string& name, size_t size, size_t n)
{
    if (size != n)
    {
        // The copy below would index past the array.
        QARNO_THROW(Exception,
                    "Subproblem: " + name + " is of size " + itos(size) + ", expecting " + itos(n));
    }
}

/// The parameters of the last sub-problem made, kept so that a sub-algorithm
/// started again and again on the same problem (the Nelder-Mead search, once
/// per MADS iteration) does not copy and check them each time. They serve
/// again only when they are surely what a new copy would be: the reference
/// set is the same object, unchanged since; the fixed variable is the same
/// to the last bit; the kept set is unchanged since it was made, and no one
/// else holds it (two live algorithms never share a set that either may
/// change). A run's sets are new objects, so nothing carries over between
/// runs.
struct LastSubproblem
{
    // A weak pointer, so the cache does not keep a reference set alive; once that set is freed,
    // `lock()` gives null and no longer matches.
    std::weak_ptr<PbParameters> reference;
    // Change count of the reference set when the entry was made; any later change makes the entry
    // stale.
    size_t referenceChanges = 0;
    Point fixedVariable;
    // The one shared set; its `use_count` tells whether some live object other than this cache
    // still holds it.
    std::shared_ptr<PbParameters> parameters;
    size_t changes = 0;
};

LastSubproblem& lastSubproblem()
{
    // Function-local static, made on first use and shared by every `Subproblem` in the process.
    static OutlivesExit<LastSubproblem> last;
    return *last;
}

// Two undefined coordinates match each other. Defined ones must compare equal with `==`, and
// points of different sizes never match.
bool sameBits(const Point& a, const Point& b)
{
    if (a.size() != b.size())
    {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (a[i].isDefined() != b[i].isDefined() ||
            (a[i].isDefined() && !(a[i].todouble() == b[i].todouble())))
        {
            return false;
        }
    }
    return true;
}

} // namespace

// `_dimension` is first taken from the reference DIMENSION, but `init` replaces it with the number
// of free reference coordinates.
Subproblem::Subproblem(const std::shared_ptr<PbParameters>& refPbParams, const Point& fixedVariable)
    : _fixedVariable(fixedVariable), _dimension(0), _refPbParams(refPbParams), _subPbParams()
{
    if (nullptr != _refPbParams)
    {
        _dimension = _refPbParams->getAttributeValue<size_t>("DIMENSION");
    }
    init();
}

Subproblem::~Subproblem() = default;

void Subproblem::init()
{
    // `init` runs from the constructor, so a null reference set makes construction fail.
    if (nullptr == _refPbParams)
    {
        QARNO_THROW(Exception,
                    "A valid PbParameters must be provided to the Subproblem constructor.");
    }
    if (0 == _fixedVariable.size())
    {
        QARNO_THROW(Exception, "Error: Fixed variable of dimension 0");
    }
    const Point& refFixed = _refPbParams->getAttributeValue<Point>("FIXED_VARIABLE");
    // For example, a reference FIXED_VARIABLE of size 5 with 2 defined coordinates gives a
    // sub-problem of dimension 3.
    _dimension = refFixed.size() - refFixed.nbDefined();
    setupProblemParameters();
}

void Subproblem::forgetLastParameters()
{
    // Releases the cached set, so the next `setupProblemParameters` builds a new one.
    lastSubproblem() = LastSubproblem();
}

bool Subproblem::keepsLastParameters()
{
    return nullptr != lastSubproblem().parameters;
}

void Subproblem::setupProblemParameters()
{
    LastSubproblem& last = lastSubproblem();
    // Reuse needs all of these: no one else holds the kept set, and it is unchanged since it was
    // made. The reference must be the same live object with the same change count, and the fixed
    // variable must match coordinate by coordinate.
    if (nullptr != last.parameters && 1 == last.parameters.use_count() &&
        last.changes == last.parameters->getChangeCount() &&
        last.reference.lock() == _refPbParams &&
        last.referenceChanges == _refPbParams->getChangeCount() &&
        sameBits(last.fixedVariable, _fixedVariable))
    {
        _subPbParams = last.parameters;
    }
    else
    {
        // The entry is cleared before building, so a throw from `makeProblemParameters` leaves
        // nothing behind that could be reused.
        last = LastSubproblem();
        makeProblemParameters();
        last.reference = _refPbParams;
        last.referenceChanges = _refPbParams->getChangeCount();
        last.fixedVariable = _fixedVariable;
        last.parameters = _subPbParams;
        last.changes = _subPbParams->getChangeCount();
    }
    // Runs on both paths, because `_fixedVariable` belongs to this object and not to the cached
    // set.
    completeFixedVariable();
}

void Subproblem::makeProblemParameters()
{
    // `n` is the reference dimension that the arrays are checked against; `_dimension` is the
    // smaller free count that the sub arrays are sized to.
    const size_t n = _refPbParams->getAttributeValue<size_t>("DIMENSION");

    _subPbParams = std::make_shared<PbParameters>();
    _subPbParams->copyParameters(*_refPbParams);
    _subPbParams->setAttributeValue("DIMENSION", _dimension);

    const ArrayOfPoint& x0s = _refPbParams->getAttributeValue<ArrayOfPoint>("X0");
    const ArrayOfDouble& lb = _refPbParams->getAttributeValue<ArrayOfDouble>("LOWER_BOUND");
    const ArrayOfDouble& ub = _refPbParams->getAttributeValue<ArrayOfDouble>("UPPER_BOUND");
    const BBInputTypeList& inputTypes =
        _refPbParams->getAttributeValue<BBInputTypeList>("BB_INPUT_TYPE");
    const ArrayOfDouble& initialMesh =
        _refPbParams->getAttributeValue<ArrayOfDouble>("INITIAL_MESH_SIZE");
    const ArrayOfDouble& initialFrame =
        _refPbParams->getAttributeValue<ArrayOfDouble>("INITIAL_FRAME_SIZE");
    const ArrayOfDouble& minMesh = _refPbParams->getAttributeValue<ArrayOfDouble>("MIN_MESH_SIZE");
    const ArrayOfDouble& minFrame =
        _refPbParams->getAttributeValue<ArrayOfDouble>("MIN_FRAME_SIZE");
    const ArrayOfDouble& granularity =
        _refPbParams->getAttributeValue<ArrayOfDouble>("GRANULARITY");
    const ListOfVariableGroup& refGroups =
        _refPbParams->getAttributeValue<ListOfVariableGroup>("VARIABLE_GROUP");
    const Point refFixed = _refPbParams->getAttributeValue<Point>("FIXED_VARIABLE");

    // Checked parameters hold every array at the dimension; anything else is
    // reported rather than read out of range.
    requireSize("FIXED_VARIABLE", refFixed.size(), n);
    for (const Point& x0 : x0s)
    {
        requireSize("X0", x0.size(), n);
    }
    requireSize("LOWER_BOUND", lb.size(), n);
    requireSize("UPPER_BOUND", ub.size(), n);
    requireSize("BB_INPUT_TYPE", inputTypes.size(), n);
    requireSize("INITIAL_MESH_SIZE", initialMesh.size(), n);
    requireSize("INITIAL_FRAME_SIZE", initialFrame.size(), n);
    requireSize("MIN_MESH_SIZE", minMesh.size(), n);
    requireSize("MIN_FRAME_SIZE", minFrame.size(), n);
    requireSize("GRANULARITY", granularity.size(), n);

    // Each starting point gets a point of the sub dimension; the number of starting points is
    // kept.
    ArrayOfPoint subX0s(x0s.size(), Point(_dimension));
    ArrayOfDouble subLb(_dimension), subUb(_dimension);
    ArrayOfDouble subInitialMesh(_dimension), subInitialFrame(_dimension);
    ArrayOfDouble subMinMesh(_dimension), subMinFrame(_dimension);
    ArrayOfDouble subGranularity(_dimension);
    BBInputTypeList subInputTypes;

    // `i` walks the reference coordinates and `j` the sub ones; `j` moves only past free
    // coordinates. With reference coordinates 0..4 and 1 and 3 fixed, reference 0, 2 and 4 go to
    // sub 0, 1 and 2.
    for (size_t i = 0, j = 0; i < n; ++i)
    {
        if (refFixed[i].isDefined())
        {
            continue;
        }
        for (size_t k = 0; k < x0s.size(); ++k)
        {
            subX0s[k][j] = x0s[k][i];
        }
        subLb[j] = lb[i];
        subUb[j] = ub[i];
        subInitialMesh[j] = initialMesh[i];
        subInitialFrame[j] = initialFrame[i];
        subMinMesh[j] = minMesh[i];
        subMinFrame[j] = minFrame[i];
        subGranularity[j] = granularity[i];
        subInputTypes.push_back(inputTypes[i]);
        ++j;
    }

    // Groups are renumbered on a copy, so the reference set keeps its own groups.
    ListOfVariableGroup subGroups = refGroups;
    resetVariableGroupsAgainstFixedVariables(subGroups, refFixed);

    _subPbParams->setAttributeValue("X0", std::move(subX0s));
    // The sub-problem has no fixed coordinates of its own; those fixed in the reference are
    // removed from its space.
    _subPbParams->setAttributeValue("FIXED_VARIABLE", Point(_dimension));
    _subPbParams->setAttributeValue("LOWER_BOUND", std::move(subLb));
    _subPbParams->setAttributeValue("UPPER_BOUND", std::move(subUb));
    _subPbParams->setAttributeValue("BB_INPUT_TYPE", std::move(subInputTypes));
    _subPbParams->setAttributeValue("INITIAL_MESH_SIZE", std::move(subInitialMesh));
    _subPbParams->setAttributeValue("INITIAL_FRAME_SIZE", std::move(subInitialFrame));
    _subPbParams->setAttributeValue("MIN_MESH_SIZE", std::move(subMinMesh));
    _subPbParams->setAttributeValue("MIN_FRAME_SIZE", std::move(subMinFrame));
    _subPbParams->setAttributeValue("GRANULARITY", std::move(subGranularity));
    _subPbParams->setAttributeValue("VARIABLE_GROUP", std::move(subGroups));

    // Turned off before `checkAndComply`, so the check of the new set runs with it off.
    _subPbParams->_showMeshWarning = false;
    _subPbParams->checkAndComply();
}

void Subproblem::completeFixedVariable()
{
    const Point& refFixed = _refPbParams->getAttributeValue<Point>("FIXED_VARIABLE");

    // Complete the fixed variable with the reference's own fixed values.
    Point fixed = refFixed;
    // The reference's fixed values are combined with `_fixedVariable` only when both have the full
    // reference size; otherwise the reference's point is used as it is.
    if (fixed.size() == _fixedVariable.size())
    {
        fixed = fixed.makeSubSpacePointFromFixed(_fixedVariable, true);
    }
    // For example, a `_fixedVariable` of size 5 with 2 undefined coordinates needs a `fixed` of
    // size 2, and its two values fill those coordinates in order.
    const size_t nbFree = _fixedVariable.size() - _fixedVariable.nbDefined();
    if (fixed.size() != nbFree)
    {
        QARNO_THROW(Exception, "Expecting FIXED_VARIABLE to be of size " + itos(nbFree) +
                                   ". Current FIXED_VARIABLE is of size " + itos(fixed.size()) +
                                   ": " + fixed.displayInFull());
    }
    for (size_t i = 0, j = 0; i < _fixedVariable.size(); ++i)
    {
        if (!_fixedVariable[i].isDefined())
        {
            _fixedVariable[i] = fixed[j];
            ++j;
        }
    }

    // The text is passed as a lambda, so the display string is not built before the call.
    OutputQueue::addIfShown(OutputLevel::LEVEL_INFO,
                            [&] { return "FIXED_VARIABLE set to " + _fixedVariable.display(); });
}

void Subproblem::resetVariableGroupsAgainstFixedVariables(ListOfVariableGroup& groups,
                                                          const Point& fixedVariable) const
{
    // When there are no groups or nothing is fixed, the groups stay as given.
    if (groups.empty() || 0 == fixedVariable.nbDefined())
    {
        return;
    }
    // One pass with a rank table instead of one rewrite of every group per
    // fixed index: a free index v becomes v minus the number of fixed indices
    // below it, a fixed index is dropped.
    std::vector<size_t> fixedIndices;
    // The indices are gathered in increasing order, which `lower_bound` below needs.
    for (size_t i = 0; i < fixedVariable.size(); ++i)
    {
        if (fixedVariable[i].isDefined())
        {
            fixedIndices.push_back(i);
        }
    }
    ListOfVariableGroup result;
    for (const VariableGroup& group : groups)
    {
        VariableGroup newGroup;
        for (size_t v : group)
        {
            // The iterator's offset is the count of fixed indices below `v`. With 1 and 3 fixed,
            // group {0,2,3,4} becomes {0,1,2}: 2 minus 1 gives 1, 3 is dropped, and 4 minus 2
            // gives 2.
            const auto it = std::lower_bound(fixedIndices.begin(), fixedIndices.end(), v);
            if (it != fixedIndices.end() && *it == v)
            {
                continue;
            }
            newGroup.insert(newGroup.end(), v - static_cast<size_t>(it - fixedIndices.begin()));
        }
        // A group whose indices are all fixed is removed rather than kept empty.
        if (!newGroup.empty())
        {
            result.push_back(std::move(newGroup));
        }
    }
    groups = std::move(result);
}

} // namespace QARNO_4_0_0
