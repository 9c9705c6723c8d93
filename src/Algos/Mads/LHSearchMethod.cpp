#include "Algos/Mads/LHSearchMethod.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "Algos/EvcInterface.hpp"
#include "Algos/Iteration.hpp"
#include "Algos/MeshBase.hpp"
#include "Eval/EvalPoint.hpp"
#include "Math/Double.hpp"
#include "Math/LHS.hpp"
#include "Math/Point.hpp"
#include "Param/PbParameters.hpp"
#include "Param/RunParameters.hpp"
#include "Type/LHSearchType.hpp"
#include "Util/Exception.hpp"

namespace QARNO_4_0_0
{

LHSearchMethod::LHSearchMethod(const Step* parentStep) : SearchMethodSimple(parentStep)
{
    init();
}

LHSearchMethod::~LHSearchMethod() = default;

void LHSearchMethod::init()
{
    setName("Latin Hypercube Search Method");
    _enabled = requireRunParams().getAttributeValue<LHSearchType>("LH_SEARCH").isEnabled();
}

void LHSearchMethod::completeBounds(ArrayOfDouble& lowerBound, ArrayOfDouble& upperBound,
                                    const Point& frameCenter, const ArrayOfDouble& frameSize)
{
    for (size_t i = 0; i < frameCenter.size(); ++i)
    {
        // Ten frame sizes first, then the factor: the order of the products
        // fixes the last bit of the range.
        if (!lowerBound[i].isDefined())
        {
            const double halfWidth = (10.0 * frameSize[i].todouble()) * UNBOUNDED_RANGE_FACTOR;
            lowerBound[i] = frameCenter[i].todouble() - halfWidth;
        }
        if (!upperBound[i].isDefined())
        {
            const double halfWidth = (10.0 * frameSize[i].todouble()) * UNBOUNDED_RANGE_FACTOR;
            upperBound[i] = frameCenter[i].todouble() + halfWidth;
        }
    }
}

void LHSearchMethod::checkFitsInMemory(const LHSearchType& lhSearch, size_t nbPoints, size_t n,
                                       MemoryCheck when)
{
    // The draws take 12 bytes a coordinate besides the points themselves.
    checkPointsFitInMemory(nbPoints, n, bytesPerTrialPoint(n) + 12.0 * static_cast<double>(n),
                           "LH_SEARCH " + std::to_string(lhSearch.getNbInitial()) + " " +
                               std::to_string(lhSearch.getNbIteration()),
                           "a Latin-hypercube search", when);
}

void LHSearchMethod::generateTrialPointsImp()
{
    const Iteration* iteration = getIterationAncestor();
    if (nullptr == iteration)
    {
        QARNO_THROW(Exception, "LHSearchMethod: must have an iteration ancestor");
    }
    const auto mesh = iteration->getMesh();
    if (nullptr == mesh)
    {
        QARNO_THROW(Exception, "LHSearchMethod: must have a mesh");
    }
    const auto frameCenter = iteration->getFrameCenter();
    if (nullptr == frameCenter)
    {
        QARNO_THROW(Exception, "LHSearchMethod: must have a frameCenter");
    }

    const auto lhSearch = requireRunParams().getAttributeValue<LHSearchType>("LH_SEARCH");
    const auto n = _pbParams->getAttributeValue<size_t>("DIMENSION");
    // A sample of the size of the budgets left covers the whole box, where
    // a larger one would be drawn (and held) to be evaluated only in part.
    // Within the budgets the sample is the one asked for, from the same
    // draws.
    const size_t asked =
        (0 == iteration->getK()) ? lhSearch.getNbInitial() : lhSearch.getNbIteration();
    const size_t m = std::min(asked, EvcInterface::getRemainingEvalBudget());
    if (0 == m)
    {
        return;
    }
    // Checked before the run: what the run holds now is no fault of the
    // setting.
    checkFitsInMemory(lhSearch, m, n, MemoryCheck::DURING_RUN);

    ArrayOfDouble lowerBound = _pbParams->getAttributeValue<ArrayOfDouble>("LOWER_BOUND");
    ArrayOfDouble upperBound = _pbParams->getAttributeValue<ArrayOfDouble>("UPPER_BOUND");
    completeBounds(lowerBound, upperBound, *frameCenter, mesh->getDeltaFrameSize());

    // A signal or a Ctrl-C ends the drawing of a large sample and the
    // insertion of its points at once: nothing of it is evaluated then.
    const auto goOn = [] { return !Step::stopRequested(); };
    LHS lhs(n, m, lowerBound, upperBound);
    const std::vector<double> coordinates = lhs.SampleCoordinates(goOn);
    if (coordinates.size() != n * m)
    {
        return;
    }
    constexpr size_t POINTS_PER_QUESTION = 4096;
    for (size_t j = 0; j < m; ++j)
    {
        if (0 == (j + 1) % POINTS_PER_QUESTION && !goOn())
        {
            _trialPoints.clear();
            return;
        }
        Point x(n);
        for (size_t i = 0; i < n; ++i)
        {
            x[i] = coordinates[j * n + i];
        }
        insertTrialPoint(EvalPoint(x));
    }
}

} // namespace QARNO_4_0_0
