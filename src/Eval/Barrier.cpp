/*
 * Maintains a barrier for a constrained search: the best feasible points, the best infeasible
 * points whose h is within hMax, the threshold hMax itself, and snapshot pointers to the first
 * point of each list. init seeds the lists from the cache's best points, each passed through
 * makeSubSpacePointFromFixed, and then runs the given points through updateWithPoints.
 * updateWithPoints drops points not evaluated OK, sends feasible ones to the feasible list and,
 * when h is small enough, the others to the infeasible list, both through offer. The cache must
 * exist before init runs. The stream operators write and read X_FEAS, X_INF and H_MAX lines;
 * reading looks each point up in the cache and fills a barrier made by makeToRead, whose dimension
 * is known in advance.
 */
#include "Eval/Barrier.hpp"

#include <iostream>
#include <locale>
#include <memory>
#include <sstream>
#include <string>

#include "Cache/CacheBase.hpp"
#include "Output/OutputQueue.hpp"
#include "Util/Exception.hpp"
#include "Util/StandardOutput.hpp"
#include "Util/StreamUtils.hpp"
#include "Util/Utils.hpp"

namespace QARNO_4_0_0
{

namespace
{

// Debug messages go to the output queue at this level.
constexpr OutputLevel DEBUG = OutputLevel::LEVEL_DEBUG;

void debug(const std::string& msg)
{
    OutputQueue::getInstance()->add(msg, DEBUG);
}

// Lets callers skip building costly text, such as a full display of the barrier, when debug output
// is not shown.
bool debugShown()
{
    return OutputQueue::getInstance()->goodLevel(DEBUG);
}

} // namespace

// _n starts at 0 and is taken from the first point that init meets.
Barrier::Barrier(const Double& hMax, const Point& fixedVariable, EvalType evalType,
                 const std::vector<EvalPoint>& evalPointList)
    : _xFeas(), _xInf(), _refBestFeas(), _refBestInf(), _hMax(hMax), _n(0)
{
    init(fixedVariable, evalType, evalPointList);
}

// The barrier starts with no points and hMax INF; n is given so that operator>> can reject points
// of another dimension.
Barrier::Barrier(ToRead, size_t n)
    : _xFeas(), _xInf(), _refBestFeas(), _refBestInf(), _hMax(INF), _n(n)
{
}

std::shared_ptr<Barrier> Barrier::makeToRead(size_t n)
{
    return std::shared_ptr<Barrier>(new Barrier(ToRead(), n));
}

void Barrier::init(const Point& fixedVariable, EvalType evalType,
                   const std::vector<EvalPoint>& evalPointList)
{
    // An empty fixed-variable point is refused before the cache is touched.
    if (fixedVariable.size() == 0)
    {
        QARNO_THROW(Exception, "Error: Fixed variable of dimension 0");
    }
    // Must come before getInstance below, so that a missing cache gives the barrier's own message.
    checkCache();

    const auto& cache = CacheBase::getInstance();
    std::vector<EvalPoint> cachePoints;
    cache->findBestFeas(cachePoints, fixedVariable, evalType, nullptr);
    for (const auto& evalPoint : cachePoints)
    {
        _xFeas.push_back(evalPoint.makeSubSpacePointFromFixed(fixedVariable));
    }
    // cachePoints is reused for the second search, and the infeasible search is given _hMax as the
    // constructor received it.
    cache->findBestInf(cachePoints, _hMax, fixedVariable, evalType, nullptr);
    for (const auto& evalPoint : cachePoints)
    {
        _xInf.push_back(evalPoint.makeSubSpacePointFromFixed(fixedVariable));
    }

    // keepAllPoints is true here, so points tied with the incumbent are kept next to it.
    updateWithPoints(evalPointList, evalType, true);
    // The dimension is settled after the lists are filled; this throws if both lists stayed empty
    // or if their points differ in size.
    setN();

    // At least one list must be non-empty. An empty feasible list is accepted when the infeasible
    // list has points, and the message is built only when both checks fail. A non-empty feasible
    // list also has its h values forced to 0 by checkXFeas.
    try
    {
        checkXFeas(evalType);
    }
    catch (const Exception&)
    {
        try
        {
            checkXInf();
        }
        catch (const Exception&)
        {
            std::string s = "Barrier constructor: xFeas or xInf must be evaluated.\n";
            if (!_xFeas.empty())
            {
                s += "There are " + itos(_xFeas.size()) + " xFeas, the first one is:\n" +
                     _xFeas[0].displayAll();
            }
            if (!_xInf.empty())
            {
                s += "There are " + itos(_xInf.size()) + " xInf, the first one is:\n" +
                     _xInf[0].displayAll();
            }
            if (_xFeas.empty() && _xInf.empty())
            {
                s += "There are no xFeas and no xInf defined.";
            }
            QARNO_THROW(Exception, s);
        }
    }
    // hMax is checked last, so a barrier with valid points still fails on an undefined or negative
    // threshold.
    checkHMax();
}

void Barrier::setN()
{
    // With no points, a size given to the constructor is kept; otherwise there is nothing to take
    // a size from.
    if (_xFeas.empty() && _xInf.empty())
    {
        if (_n == 0)
        {
            QARNO_THROW(Exception, "Barrier could not set point size");
        }
        return;
    }
    for (const auto* list : {&_xFeas, &_xInf})
    {
        for (const auto& evalPoint : *list)
        {
            // The first point fixes _n when it was 0, and every other point must match it:
            // feasible points of size 3 with an infeasible one of size 2 throw "Barrier has points
            // of size 3 and of size 2".
            if (_n == 0)
            {
                _n = evalPoint.size();
            }
            else if (evalPoint.size() != _n)
            {
                QARNO_THROW(Exception, "Barrier has points of size " + itos(_n) + " and of size " +
                                           itos(evalPoint.size()));
            }
        }
    }
}

void Barrier::checkCache()
{
    try
    {
        // getInstance signals a missing cache by throwing, and that is turned into a message
        // naming the required order.
        CacheBase::getInstance();
    }
    catch (const Exception&)
    {
        QARNO_THROW(Exception, "Cache must be instantiated before initializing Barrier.");
    }
}

void Barrier::checkXFeas(const EvalType& evalType)
{
    if (_xFeas.empty())
    {
        QARNO_THROW(Exception, "Barrier: xFeas must be evaluated before being set.");
    }
    checkXFeasIsFeas(evalType);
}

void Barrier::checkXFeasIsFeas(const EvalType& evalType)
{
    // UNDEFINED is what operator>> passes, so points read from a file are not checked here.
    if (evalType == EvalType::UNDEFINED)
    {
        return;
    }
    for (auto& evalPoint : _xFeas)
    {
        // Points without an evaluation of this type are left as they are.
        const Eval* eval = evalPoint.getEval(evalType);
        if (eval == nullptr)
        {
            continue;
        }
        const Double h = eval->getH();
        if (h != 0.0)
        {
            StandardError()
                << "Warning: Barrier: xFeas' H value will be enforced to 0.0. xFeas input "
                   "value for h was "
                << h.tostring() << std::endl;
            // The stored copy is changed through the non-const reference, after a warning that
            // shows the old h.
            evalPoint.setH(0.0, evalType);
        }
    }
}

void Barrier::checkXInf()
{
    if (_xInf.empty())
    {
        QARNO_THROW(Exception, "Barrier: xInf must be evaluated before being set.");
    }
}

void Barrier::checkHMax()
{
    if (!_hMax.isDefined())
    {
        QARNO_THROW(Exception, "Barrier: hMax is not defined.");
    }
    // Zero passes; only an undefined value or one below zero is refused.
    if (_hMax < 0.0)
    {
        QARNO_THROW(Exception, "Barrier: hMax must be positive. Value: " + _hMax.display(6, 0));
    }
}

void Barrier::setHMax(const Double& hMax)
{
    _hMax = hMax;
    checkHMax();
}

void Barrier::addXFeas(const EvalPoint& xFeas, const EvalType& evalType)
{
    // Unlike offer, no comparison is made: the point is appended whatever its value, and then the
    // h of every feasible point is checked.
    _xFeas.push_back(xFeas);
    checkXFeas(evalType);
}

void Barrier::addXInf(const EvalPoint& xInf)
{
    _xInf.push_back(xInf);
    checkXInf();
}

std::shared_ptr<EvalPoint> Barrier::getFirstXFeas() const
{
    // Returns a copy of the first point in a new shared pointer, or null for an empty list, so the
    // result does not follow later changes to the list.
    return _xFeas.empty() ? nullptr : std::make_shared<EvalPoint>(_xFeas[0]);
}

std::shared_ptr<EvalPoint> Barrier::getFirstXInf() const
{
    return _xInf.empty() ? nullptr : std::make_shared<EvalPoint>(_xInf[0]);
}

std::vector<EvalPoint> Barrier::getAllPoints() const
{
    std::vector<EvalPoint> all;
    all.reserve(_xFeas.size() + _xInf.size());
    all.insert(all.end(), _xFeas.begin(), _xFeas.end());
    all.insert(all.end(), _xInf.begin(), _xInf.end());
    return all;
}

void Barrier::updateRefBests()
{
    // The references are snapshots: later updates to the lists leave them on the old first points
    // until this is called again.
    _refBestFeas = getFirstXFeas();
    _refBestInf = getFirstXInf();
}

Barrier::Offer Barrier::offer(std::vector<EvalPoint>& list, const EvalPoint& evalPoint,
                              const Eval& eval, EvalType evalType, bool keepAllPoints,
                              const char* kind) const
{
    const auto shown = [&evalPoint](const char* what, const char* which)
    {
        OutputQueue::addIfShown(DEBUG, [&]
                                { return what + std::string(which) + ": " + evalPoint.display(); });
    };
    // An empty list takes the point as its first dominating entry.
    if (list.empty())
    {
        list.push_back(evalPoint);
        shown("New dominating ", kind);
        return Offer::REPLACED;
    }
    // list[0] stands for the whole list, so the new point is compared with the first entry only.
    // If that entry has no evaluation of this type, or the new evaluation beats it, the whole list
    // is replaced by the new point.
    const Eval* first = list[0].getEval(evalType);
    if (first == nullptr || Eval::compEvalFindBest(eval, *first))
    {
        list.assign(1, evalPoint);
        shown("New dominating ", kind);
        return Offer::REPLACED;
    }
    // A tie means neither evaluation beats the other; it is kept only with keepAllPoints, and a
    // point equal to one already listed is ignored so the list holds no duplicates. Without
    // keepAllPoints, tied and worse points are ignored alike.
    if (keepAllPoints && !Eval::compEvalFindBest(*first, eval))
    {
        for (const auto& incumbent : list)
        {
            if (incumbent == evalPoint)
            {
                OutputQueue::addIfShown(
                    DEBUG, [&]
                    { return std::string(kind) + " is already there: " + evalPoint.display(); });
                return Offer::IGNORED;
            }
        }
        list.push_back(evalPoint);
        shown("Adding ", kind);
        return Offer::ADDED;
    }
    return Offer::IGNORED;
}

bool Barrier::updateWithPoints(const std::vector<EvalPoint>& evalPointList, EvalType evalType,
                               bool keepAllPoints)
{
    if (debugShown())
    {
        debug("Updating barrier with " + itos(evalPointList.size()) + " suggested points");
        debug("Current barrier: ");
        debug(display(4));
    }

    bool updatedFeas = false;
    bool updatedInf = false;
    bool added = false;
    for (const auto& evalPoint : evalPointList)
    {
        // A barrier with no dimension yet takes it from the first suggested point.
        if (_n == 0)
        {
            _n = evalPoint.size();
        }
        // A size mismatch throws in the middle of the list, after earlier points have already been
        // applied.
        if (evalPoint.size() != _n)
        {
            QARNO_THROW(Exception, "Barrier update: Barrier points are of dimension " + itos(_n) +
                                       ". Trying to add this point of dimension " +
                                       itos(evalPoint.size()) + ": " + evalPoint.displayInFull());
        }
        OutputQueue::addIfShown(
            DEBUG, [&] { return "Point suggested to update barrier: " + evalPoint.display(); });

        const Eval* eval = evalPoint.getEval(evalType);
        // Only points whose evaluation of this type finished with EVAL_OK are considered.
        if (eval == nullptr || eval->getEvalStatus() != EvalStatusType::EVAL_OK)
        {
            if (debugShown())
            {
                debug(eval == nullptr
                          ? std::string("Eval is NULL, continue")
                          : "Eval status is " + enumStr(eval->getEvalStatus()) + ", continue");
                OutputQueue::getInstance()->flush();
            }
            continue;
        }

        if (eval->isFeasible())
        {
            const Offer result = offer(_xFeas, evalPoint, *eval, evalType, keepAllPoints, "xFeas");
            updatedFeas = updatedFeas || result == Offer::REPLACED;
            added = added || result == Offer::ADDED;
            continue;
        }
        const Double h = eval->getH();
        // Compared as plain doubles with a margin of Double::getEpsilon(), so an h above hMax by
        // less than epsilon is still kept; with hMax 0 and h 0.5 the point is skipped.
        if (h.todouble() > _hMax.todouble() + Double::getEpsilon())
        {
            if (debugShown())
            {
                debug("H is too large: " + h.roundTripString() + " > " + _hMax.roundTripString() +
                      ", continue.");
                OutputQueue::getInstance()->flush();
            }
            continue;
        }
        const Offer result = offer(_xInf, evalPoint, *eval, evalType, keepAllPoints, "xInf");
        updatedInf = updatedInf || result == Offer::REPLACED;
        added = added || result == Offer::ADDED;
    }

    if (debugShown())
    {
        // "Barrier not updated" is written only when no point replaced or joined a list.
        if (updatedFeas || updatedInf)
        {
            debug(std::string("Updated barrier") + (updatedFeas && updatedInf
                                                        ? " with feasible and infeasible points"
                                                    : updatedFeas ? " with feasible points"
                                                                  : " with infeasible points"));
        }
        else if (!added)
        {
            debug("Barrier not updated");
        }
    }
    // True when any list gained or replaced points; ignored points alone give false.
    return updatedFeas || updatedInf || added;
}

std::string Barrier::display(size_t max) const
{
    std::string s;
    const auto listLines = [&s, max](const std::vector<EvalPoint>& list, const char* prefix)
    {
        size_t written = 0;
        for (const auto& evalPoint : list)
        {
            s += prefix + evalPoint.displayAll() + "\n";
            ++written;
            // Each list is cut after max lines and followed by a total: max 4 with six points
            // gives four lines and then "... (total 6)", and a list of exactly max points gets no
            // total line. With max 0, one point is still shown before the total.
            if (written >= max && list.size() > max)
            {
                s += "... (total " + itos(list.size()) + ")\n";
                break;
            }
        }
    };
    listLines(_xFeas, "X_FEAS ");
    listLines(_xInf, "X_INF ");
    s += "H_MAX " + _hMax.tostring() + "\n";
    s += "Ref Best Feasible:   " + (_refBestFeas ? _refBestFeas->displayAll() : "NULL") + "\n";
    s += "Ref Best Infeasible: " + (_refBestInf ? _refBestInf->displayAll() : "NULL") + "\n";
    return s;
}

// The keywords that start the lines written by operator<<.
bool isBarrierKeyword(const std::string& word)
{
    return "X_FEAS" == word || "X_INF" == word || "H_MAX" == word;
}

std::ostream& operator<<(std::ostream& out, const Barrier& barrier)
{
    // Only the two lists and hMax are written; the reference bests are not.
    for (const auto& xFeas : barrier.getAllXFeas())
    {
        out << "X_FEAS " << xFeas << std::endl;
    }
    for (const auto& xInf : barrier.getAllXInf())
    {
        out << "X_INF " << xInf << std::endl;
    }
    // To the last digit: the next run judges the points against it.
    out << "H_MAX " << barrier.getHMax().roundTripString() << std::endl;
    return out;
}

std::istream& operator>>(std::istream& in, Barrier& barrier)
{
    // Both lists are emptied first; hMax keeps its value unless an H_MAX line is read.
    barrier.clearXFeas();
    barrier.clearXInf();

    // Each keyword's value is the rest of its line: a damaged value is
    // refused on its own line, never completed from the next one.
    const auto restOfLine = [&in]()
    {
        std::string rest;
        std::getline(in, rest);
        auto words = std::make_unique<std::istringstream>(rest);
        // The classic locale makes numbers read with '.' as the decimal point, whatever the global
        // locale is.
        words->imbue(std::locale::classic());
        return words;
    };
    bool hMaxRead = false;
    std::string token;
    while (true)
    {
        token.clear();
        in >> token;
        // Reading stops at the end of input or on a failed read.
        if (in.fail() || in.eof())
        {
            break;
        }
        if (token == "X_FEAS" || token == "X_INF")
        {
            const auto words = restOfLine();
            EvalPoint evalPoint;
            *words >> evalPoint;
            // An empty point means that no coordinate was read after the keyword.
            if (0 == evalPoint.size())
            {
                QARNO_THROW(Exception, token + " must be followed by a point");
            }
            // A coordinate that is not one number whole ("-1.5.5") is
            // refused on its line: no run evaluated such a point.
            if (!evalPoint.isComplete())
            {
                QARNO_THROW(Exception, "the point " + evalPoint.roundTripDisplay() + " of " +
                                           token + " has a coordinate that is no number");
            }
            std::string more;
            // Anything left on the line after the point is refused, and at most 40 characters of
            // it go into the message.
            if (*words >> more)
            {
                QARNO_THROW(Exception, "unexpected text after the point of " + token + ": \"" +
                                           escapeControlChars(more.substr(0, 40)) + "\"");
            }
            // When getN() is 0 no size is checked, so the size test relies on a dimension set
            // beforehand, as makeToRead does.
            if (barrier.getN() != 0 && evalPoint.size() != barrier.getN())
            {
                // A barrier of another problem.
                QARNO_THROW(Exception, "the point " + evalPoint.roundTripDisplay() + " of " +
                                           token + " has " + itos(evalPoint.size()) +
                                           " coordinates, not " + itos(barrier.getN()));
            }
            // The point is passed to the cache as both the key and the destination.
            CacheBase::getInstance()->find(evalPoint, evalPoint);
            if (token == "X_FEAS")
            {
                // UNDEFINED skips the h check in addXFeas, so the point is kept as the file gives
                // it.
                barrier.addXFeas(evalPoint, EvalType::UNDEFINED);
            }
            else
            {
                barrier.addXInf(evalPoint);
            }
        }
        else if (token == "H_MAX")
        {
            // One threshold: a second line would be another run's.
            if (hMaxRead)
            {
                QARNO_THROW(Exception, "a second H_MAX line");
            }
            hMaxRead = true;
            const auto words = restOfLine();
            Double hMax;
            std::string more;
            // Exactly one number is allowed: an unreadable value or extra text after it throws,
            // and setHMax then refuses an undefined or negative value.
            if (!(*words >> hMax) || (*words >> more))
            {
                QARNO_THROW(Exception, "H_MAX must be followed by one number");
            }
            barrier.setHMax(hMax);
        }
        else
        {
            // The first word that is not a barrier keyword ends the section; it is passed to
            // putBackWord before reading stops.
            putBackWord(in, token);
            break;
        }
    }
    return in;
}

} // namespace QARNO_4_0_0
