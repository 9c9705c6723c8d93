/*
 * Maintains the Nelder-Mead simplex Y as trial points are inserted. After each change it rebuilds
 * two lists from Y: Y0, the front point plus the points tied for the least f, and Yn, the points
 * tied for the greatest f. When some point is infeasible or has no usable f, the lists go by
 * dominance instead. The dominance tests against these lists judge a trial point. insertInY and
 * insertInYBest replace the last point yn with one trial point, rebuild the lists and require the
 * simplex to stay full rank. Debug text is built only when the debug level is shown.
 */
#include "Algos/NelderMead/NMSimplexInsertion.hpp"

#include <cmath>
#include <string>

#include "Algos/Step.hpp"
#include "Eval/Eval.hpp"
#include "Math/Double.hpp"
#include "Output/OutputInfo.hpp"
#include "Output/OutputQueue.hpp"
#include "Util/Exception.hpp"

namespace QARNO_4_0_0
{

namespace
{

// These operations are those of the reflective step; their failures name it.
const char* const SOURCE_FILE = "src/Algos/NelderMead/NMReflective";

const char* const RANK_DEFICIT_MESSAGE =
    "Rank of DZ=[(y1-y0) (y2-y0) ... (yn-y0)] != n. Y is not a valid simplex. Let's continue. ";

bool debugShown()
{
    return OutputQueue::getInstance()->goodLevel(OutputLevel::LEVEL_DEBUG);
}

/// The position in Y of the held copy of point (same tag and same
/// coordinates and evaluations), or of the first point with its tag.
size_t positionOf(const NMSimplex& Y, const EvalPoint& point)
{
    // A point matches only when both its tag and its contents agree, so another point sharing the
    // tag is passed over; when no full match exists, the first point with the tag is returned, or
    // npos.
    for (size_t i = 0; i < Y.size(); ++i)
    {
        if (Y[i].getTag() == point.getTag() && Y[i] == point)
        {
            return i;
        }
    }
    return Y.findTag(point.getTag());
}

/// Removes the held copy of point from Y, if any.
void removeFrom(NMSimplex& Y, const EvalPoint& point)
{
    const size_t pos = positionOf(Y, point);
    // Nothing is erased when no position is found.
    if (NMSimplex::npos != pos)
    {
        Y.erase(pos);
    }
}

} // namespace

// build is called only when debug output is shown, so the message string is never formed
// otherwise.
template <typename BUILD> void NMSimplexInsertion::debug(BUILD&& build) const
{
    if (debugShown())
    {
        _parentStep->AddOutputDebug(build());
    }
}

NMSimplexInsertion::NMSimplexInsertion(const Step* parentStep)
    : NMIterationUtils(parentStep), _nmY0(), _nmYn()
{
}

NMSimplexInsertion::~NMSimplexInsertion() = default;

// Scans Y once for the indices of the least and greatest f. A point with no evaluation, an
// infeasible one, or one whose f is undefined or NaN ends the scan with found unset, sending
// callers to the dominance rules. Ties keep the earliest index, because only a strict < or >
// replaces: f = 3, 1, 1, 5 gives least 1 and greatest 3.
NMSimplexInsertion::FeasibleExtremes NMSimplexInsertion::feasibleExtremes(const NMSimplex& Y,
                                                                          EvalType evalType)
{
    FeasibleExtremes extremes;
    double fLeast = 0;
    double fGreatest = 0;
    for (size_t i = 0; i < Y.size(); ++i)
    {
        const Eval* eval = Y[i].getEval(evalType);
        if (nullptr == eval || !eval->isFeasible())
        {
            return extremes;
        }
        const Double value = eval->getF();
        if (!value.isDefined() || std::isnan(value.todouble()))
        {
            return extremes;
        }
        const double f = value.todouble();
        if (0 == i || f < fLeast)
        {
            extremes.least = i;
            fLeast = f;
        }
        if (0 == i || f > fGreatest)
        {
            extremes.greatest = i;
            fGreatest = f;
        }
    }
    // An empty Y never enters the loop, and found is set false for it here.
    extremes.found = !Y.empty();
    return extremes;
}

bool NMSimplexInsertion::makeListY0()
{
    // Without a simplex the list is emptied and false returned, so no stale Y0 survives.
    if (nullptr == _simplexY)
    {
        _nmY0.clear();
        return false;
    }
    return fillListY0(feasibleExtremes(*_simplexY, NMSimplexEvalPointCompare::currentEvalType()));
}

bool NMSimplexInsertion::makeListYn()
{
    if (nullptr == _simplexY)
    {
        _nmYn.clear();
        return false;
    }
    return fillListYn(feasibleExtremes(*_simplexY, NMSimplexEvalPointCompare::currentEvalType()));
}

bool NMSimplexInsertion::makeListsY0Yn()
{
    if (nullptr == _simplexY)
    {
        _nmY0.clear();
        return false;
    }
    const auto extremes =
        feasibleExtremes(*_simplexY, NMSimplexEvalPointCompare::currentEvalType());
    // Both lists come from one scan of Y; && stops at the first false, so Yn is not rebuilt when
    // Y0 fails.
    return fillListY0(extremes) && fillListYn(extremes);
}

bool NMSimplexInsertion::fillListY0(const FeasibleExtremes& extremes)
{
    _nmY0.clear();
    if (_simplexY->empty())
    {
        return false;
    }
    const NMSimplex& Y = *_simplexY;
    const EvalType evalType = NMSimplexEvalPointCompare::currentEvalType();
    // The front of Y always enters Y0 first; the loops start at index 1 so that it is not added
    // twice.
    _nmY0.push_back(Y.front());
    if (extremes.found)
    {
        const Double fLeast = Y[extremes.least].getEval(evalType)->getF();
        for (size_t i = 1; i < Y.size(); ++i)
        {
            // A point joins only when fLeast is not below its f, that is, when it ties the least
            // value: with f = 2, 2, 4, Y0 gets the first two points.
            if (!(fLeast < Y[i].getEval(evalType)->getF()))
            {
                _nmY0.push_back(Y[i]);
            }
        }
        return true;
    }
    // Some point is infeasible or lacks a usable f: Y0 gets each point that no point of Y
    // dominates, after the front.
    for (size_t i = 1; i < Y.size(); ++i)
    {
        bool dominated = false;
        for (const EvalPoint& z : Y)
        {
            if (z.dominates(Y[i], evalType))
            {
                dominated = true;
                break;
            }
        }
        if (!dominated)
        {
            _nmY0.push_back(Y[i]);
        }
    }
    return !_nmY0.empty();
}

bool NMSimplexInsertion::fillListYn(const FeasibleExtremes& extremes)
{
    _nmYn.clear();
    const NMSimplex& Y = *_simplexY;
    const EvalType evalType = NMSimplexEvalPointCompare::currentEvalType();
    if (extremes.found)
    {
        const Double fGreatest = Y[extremes.greatest].getEval(evalType)->getF();
        for (const EvalPoint& y : Y)
        {
            // Every point tied with the greatest f enters Yn, in Y's order: f = 1, 5, 5 gives the
            // last two points.
            if (!(y.getEval(evalType)->getF() < fGreatest))
            {
                _nmYn.push_back(y);
            }
        }
        return !_nmYn.empty();
    }
    // Otherwise Yn gets each point of Y that dominates no point of Y.
    for (const EvalPoint& y : Y)
    {
        bool dominatesSome = false;
        for (const EvalPoint& z : Y)
        {
            if (y.dominates(z, evalType))
            {
                dominatesSome = true;
                break;
            }
        }
        if (!dominatesSome)
        {
            _nmYn.push_back(y);
        }
    }
    return !_nmYn.empty();
}

// True when xt dominates at least one point of Y0. An empty list or a missing evaluation throws,
// while an evaluation that is not ok just gives false.
bool NMSimplexInsertion::pointDominatesY0(const EvalPoint& xt) const
{
    const EvalType evalType = NMSimplexEvalPointCompare::currentEvalType();
    if (_nmY0.empty())
    {
        throw Exception(SOURCE_FILE, __LINE__, "Y0 is empty");
    }
    if (nullptr == xt.getEval(evalType))
    {
        throw Exception(SOURCE_FILE, __LINE__,
                        "The evaluation for trial point xt = " + xt.displayInFull() +
                            " was not found");
    }
    if (!xt.isEvalOk(evalType))
    {
        debug([&] { return "The trial point xt: " + xt.display() + " is not eval ok."; });
        return false;
    }
    for (const EvalPoint& y : _nmY0)
    {
        if (xt.dominates(y, evalType))
        {
            return true;
        }
    }
    return false;
}

// True when some point of Yn dominates xt; otherwise the decision falls to the h of the last Yn
// point.
bool NMSimplexInsertion::YnDominatesPoint(const EvalPoint& xt) const
{
    const EvalType evalType = NMSimplexEvalPointCompare::currentEvalType();
    if (_nmYn.empty())
    {
        throw Exception(SOURCE_FILE, __LINE__, " Yn is empty");
    }
    if (nullptr == xt.getEval(evalType))
    {
        throw Exception(SOURCE_FILE, __LINE__,
                        "No evaluation for trial point " + xt.displayInFull());
    }
    if (!xt.isEvalOk(evalType))
    {
        debug([&] { return "The trial point xt: " + xt.display() + " is not eval ok."; });
        return false;
    }
    for (const EvalPoint& y : _nmYn)
    {
        if (y.dominates(xt, evalType))
        {
            return true;
        }
    }
    // Not dominated: xt is still no better than the worst points when it is
    // more infeasible than the last of them.
    const Double hLast = _nmYn.back().getH(evalType);
    // An undefined hLast gives false. An undefined h for xt then gives true. Otherwise only a
    // strictly greater h makes xt worse: hLast 0.5 and hXt 0.7 give true, while equal values give
    // false.
    if (!hLast.isDefined())
    {
        return false;
    }
    const Double hXt = xt.getH(evalType);
    if (!hXt.isDefined())
    {
        return true;
    }
    return hLast < hXt;
}

// Counts the points of Y, in order, that xt dominates, and stops once nbPointsToDominate are
// reached; it returns true only when the count reaches that number. With 0, it returns true
// straight after the checks.
bool NMSimplexInsertion::pointDominatesPtsInY(const EvalPoint& xt, size_t nbPointsToDominate) const
{
    const EvalType evalType = NMSimplexEvalPointCompare::currentEvalType();
    if (nullptr == xt.getEval(evalType))
    {
        throw Exception(SOURCE_FILE, __LINE__,
                        "No evaluation for trial point " + xt.displayInFull());
    }
    if (!xt.isEvalOk(evalType))
    {
        debug([&] { return "The trial point xt: " + xt.display() + " is not eval ok."; });
        return false;
    }
    verifySimplexNotNull();
    size_t count = 0;
    for (const EvalPoint& y : *_simplexY)
    {
        if (count >= nbPointsToDominate)
        {
            break;
        }
        if (xt.dominates(y, evalType))
        {
            ++count;
        }
    }
    return count == nbPointsToDominate;
}

bool NMSimplexInsertion::insertInY(const EvalPoint& x)
{
    const EvalType evalType = NMSimplexEvalPointCompare::currentEvalType();
    if (!x.isEvalOk(evalType))
    {
        debug([&] { return "The trial point x:" + x.display() + " is not eval ok."; });
        return false;
    }
    verifySimplexNotNull();
    NMSimplex& Y = *_simplexY;
    if (Y.empty())
    {
        // Nothing to replace: x alone would be the worst point.
        debug(
            []
            {
                return std::string("Inserted point is last ==> insertion not successful, "
                                   "simplex unchanged. Let's continue.");
            });
        return false;
    }
    // A copy, not a reference: the insertion changes Y, and a reference into it might no longer
    // name the former last point.
    const EvalPoint yn = Y.back();

    const auto inserted = Y.insert(x, evalType);
    // A declined insertion returns false before anything is erased.
    if (!inserted.second)
    {
        debug([] { return std::string("Cannot insert point in Y. Point possibly already in Y."); });
        return false;
    }
    debug([&] { return "Insertion in NM simplex: " + x.display(); });

    // "x is the worst point" is decided pairwise against the former yn: the
    // order need not be transitive, so a place in Y proves nothing beyond
    // the points next to it.
    if (NMSimplexEvalPointCompare::comesBefore(yn, x, evalType))
    {
        debug([&] { return "Delete from NM simplex: " + x.display(); });
        debug(
            []
            {
                return std::string("Inserted point is last ==> insertion not successful, "
                                   "simplex unchanged. Let's continue.");
            });
        // Erasing by the returned position removes exactly the inserted copy, so Y holds what it
        // held before.
        Y.erase(inserted.first);
        return false;
    }
    // x comes before yn, so it went in before it and yn is still last.
    debug([&] { return "Delete from NM simplex: " + Y.back().display(); });
    Y.erase(Y.size() - 1);
    // Refreshed only after the final erase, once Y holds its new content.
    updateYCharacteristics();

    if (!makeListsY0Yn())
    {
        return false;
    }
    displayYInfo();
    displayY0nInfo();

    // Success also needs the new simplex to keep full rank; when the rank is deficient, x stays in
    // Y and yn stays removed, yet the result is false.
    if (isDZFullRank())
    {
        return true;
    }
    debug([] { return std::string(RANK_DEFICIT_MESSAGE); });
    return false;
}

// Inserts up to two trial points, keeps the better of them by the pairwise rule and drops yn. Both
// evaluations must exist, though x2's may be not ok.
bool NMSimplexInsertion::insertInYBest(const EvalPoint& x1, const EvalPoint& x2)
{
    const EvalType evalType = NMSimplexEvalPointCompare::currentEvalType();
    if (nullptr == x1.getEval(evalType))
    {
        throw Exception(SOURCE_FILE, __LINE__,
                        "The trial point x1 does not have an evaluation: " + x1.displayInFull());
    }
    if (nullptr == x2.getEval(evalType))
    {
        throw Exception(SOURCE_FILE, __LINE__,
                        "The trial point x2 does not have an evaluation: " + x2.displayInFull());
    }
    verifySimplexNotNull();
    NMSimplex& Y = *_simplexY;
    if (Y.empty())
    {
        // No yn to replace.
        debug([] { return std::string("After insertion cancelled"); });
        return false;
    }
    const EvalPoint yn = Y.back();
    debug([] { return std::string("Insertion/Deletion of points in Y: "); });

    // When x1 cannot go in, nothing has changed yet.
    if (!Y.insert(x1, evalType).second)
    {
        debug([] { return std::string("After insertion cancelled"); });
        return false;
    }
    debug([] { return std::string("Insertion in Y: "); });
    debug([&] { return x1.display(); });

    // Decisions between two points follow the pairwise rule, never places in
    // Y (see insertInY).
    auto ranksAfter = [evalType](const EvalPoint& a, const EvalPoint& b)
    { return NMSimplexEvalPointCompare::comesBefore(b, a, evalType); };

    bool x2Inserted = false;
    // An x2 that is not ok never goes in, and x1 must then beat yn on its own or be taken out
    // again; an x2 equal to x1 is not inserted twice, and x1 plays both roles.
    if (x2.isEvalOk(evalType))
    {
        if (!(x2 == x1))
        {
            if (!Y.insert(x2, evalType).second)
            {
                // x1 is taken back out, so a failed second insertion leaves Y as it was.
                removeFrom(Y, x1);
                debug([] { return std::string("After insertion cancelled"); });
                return false;
            }
            x2Inserted = true;
        }
    }
    else if (ranksAfter(x1, yn))
    {
        removeFrom(Y, x1);
        debug(
            []
            {
                return std::string(
                    "Cannot perform insertion in Y. x1 is dominated by yn and x2 eval "
                    "status is not ok. Delete x1.");
            });
        return false;
    }
    // second names x2 when it went in and x1 otherwise, so without x2 the test below checks x1
    // against yn twice.
    const EvalPoint& second = x2Inserted ? x2 : x1;
    debug([] { return std::string("Insertion in Y: "); });
    debug([&] { return second.display(); });

    // When both points rank after yn there is no gain: every point added is removed again, and Y
    // returns to its former content.
    if (ranksAfter(x1, yn) && ranksAfter(second, yn))
    {
        removeFrom(Y, x1);
        if (x2Inserted)
        {
            removeFrom(Y, x2);
        }
        debug(
            []
            {
                return std::string("Cannot perform insertion because both points are "
                                   "dominated by yn");
            });
        return false;
    }
    // Of two inserted points, the one ranking after the other is dropped: x1 goes when it ranks
    // after x2, else x2 goes, so a tie keeps x1.
    if (x2Inserted && ranksAfter(x1, x2))
    {
        debug([] { return std::string("Delete from Y: "); });
        debug([&] { return x1.display(); });
        removeFrom(Y, x1);
    }
    else if (x2Inserted)
    {
        debug([] { return std::string("Delete from Y: "); });
        debug([&] { return x2.display(); });
        removeFrom(Y, x2);
    }

    debug([&] { return "Delete yn from Y: " + yn.display(); });
    // yn goes last, so that exactly one trial point replaces it and Y keeps its size.
    removeFrom(Y, yn);
    updateYCharacteristics();

    // Y0 and Yn are rebuilt here with a scan each; when either fails the result is false, but the
    // new Y is kept.
    if (!makeListY0())
    {
        debug([] { return std::string("Cannot make Y0. Let's continue."); });
        return false;
    }
    if (!makeListYn())
    {
        debug([] { return std::string("Cannot make Yn. Let's continue"); });
        return false;
    }
    debug([] { return std::string("After insertion best"); });
    displayYInfo();
    displayY0nInfo();

    if (isDZFullRank())
    {
        return true;
    }
    if (debugShown())
    {
        _parentStep->AddOutputInfo(RANK_DEFICIT_MESSAGE, OutputLevel::LEVEL_INFO);
    }
    return false;
}

// The list sizes go out at info level; the full lists go out only at debug level, gathered into
// one message that is added and flushed at once.
void NMSimplexInsertion::displayY0nInfo() const
{
    const auto& queue = OutputQueue::getInstance();
    if (queue->goodLevel(OutputLevel::LEVEL_INFO))
    {
        _parentStep->AddOutputInfo("Number of points in Y0: " + std::to_string(_nmY0.size()),
                                   OutputLevel::LEVEL_INFO);
        _parentStep->AddOutputInfo("Number of points in Yn: " + std::to_string(_nmYn.size()),
                                   OutputLevel::LEVEL_INFO);
    }
    if (!queue->goodLevel(OutputLevel::LEVEL_DEBUG))
    {
        return;
    }
    OutputInfo info("Display Y0 and Yn info", "The vector Y0 contains:", OutputLevel::LEVEL_DEBUG);
    for (const EvalPoint& y : _nmY0)
    {
        info.addMsg(y.display());
    }
    info.addMsg("The vector Yn contains: ");
    for (const EvalPoint& y : _nmYn)
    {
        info.addMsg(y.display());
    }
    queue->add(std::move(info));
    queue->flush();
}

} // namespace QARNO_4_0_0
