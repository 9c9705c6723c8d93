/*
 * Implements the evaluation point: the coordinates come from Point, plus two optional evaluation
 * slots, blackbox at index 0 and surrogate at index 1, chosen by slot(). Reads go through getEval,
 * which gives null for a missing or UNDEFINED evaluation, so getters fall back to an undefined
 * Double, false or empty text. Writes that may create an evaluation go through evalForUpdate,
 * while setF and setH need one to exist already. Tags come from one counter shared by every point
 * and are handed out once per point by updateTag. Sub-space conversions rebuild the coordinates
 * through Point, then copyMembers carries over everything else.
 */
#include "Eval/EvalPoint.hpp"

#include <istream>
#include <ostream>
#include <utility>

#include "Util/Exception.hpp"
#include "Util/StreamUtils.hpp"
#include "Util/Utils.hpp"

namespace QARNO_4_0_0
{

// updateTag increments before use, so starting from 0 the first tag given is 1.
size_t EvalPoint::_currentTag = 0;

// Every constructor starts with tag 0 (none yet), evaluation order 0, no evaluations, count 0 and
// no origin; the thread is the one constructing the point, as getThreadNum reports it.
EvalPoint::EvalPoint()
    : Point(), _eval(), _tag(0), _bbEvalOrder(0), _threadAlgo(getThreadNum()), _numberEval(0),
      _pointFrom()
{
}

EvalPoint::EvalPoint(size_t n)
    : Point(n), _eval(), _tag(0), _bbEvalOrder(0), _threadAlgo(getThreadNum()), _numberEval(0),
      _pointFrom()
{
}

EvalPoint::EvalPoint(const Point& x)
    : Point(x), _eval(), _tag(0), _bbEvalOrder(0), _threadAlgo(getThreadNum()), _numberEval(0),
      _pointFrom()
{
}

EvalPoint::EvalPoint(Point&& x)
    : Point(std::move(x)), _eval(), _tag(0), _bbEvalOrder(0), _threadAlgo(getThreadNum()),
      _numberEval(0), _pointFrom()
{
}

void EvalPoint::copyMembers(const EvalPoint& evalPoint)
{
    // Self-copy returns early so that nothing is assigned onto itself.
    if (this == &evalPoint)
    {
        return;
    }
    _tag = evalPoint._tag;
    _bbEvalOrder = evalPoint._bbEvalOrder;
    _threadAlgo = evalPoint._threadAlgo;
    _numberEval = evalPoint._numberEval;
    // The optional evaluations are copied by value, so each point owns its Eval objects; the
    // origin pointer is shared, not duplicated.
    _eval = evalPoint._eval;
    _pointFrom = evalPoint._pointFrom;
}

bool EvalPoint::isDefined() const
{
    // Because this overrides, a call through a Point or ArrayOfDouble reference throws too instead
    // of silently answering for the coordinates.
    QARNO_THROW(Exception,
                "Error: Calling EvalPoint::isDefined(). Choose ArrayOfDouble::isDefined() or "
                "Double::isDefined() instead.");
}

// ---------------------------------------------------------------------------
// Evaluations
// ---------------------------------------------------------------------------

void EvalPoint::setEval(const Eval& eval, EvalType evalType)
{
    _eval[slot(evalType)] = eval;
}

Eval& EvalPoint::evalForUpdate(EvalType evalType, const char* what)
{
    // UNDEFINED must be refused here, since slot() would otherwise send it to the blackbox slot.
    if (evalType == EvalType::UNDEFINED)
    {
        QARNO_THROW(Exception, std::string(what) + ": Could not create new Eval");
    }
    auto& e = _eval[slot(evalType)];
    // A missing evaluation is default-constructed in place; an existing one is kept and updated,
    // so earlier fields survive.
    if (!e)
    {
        e.emplace();
    }
    return *e;
}

bool EvalPoint::isEvalOk(EvalType evalType) const
{
    const Eval* e = getEval(evalType);
    // A point without that evaluation is simply not ok, rather than an error.
    return e != nullptr && e->getEvalStatus() == EvalStatusType::EVAL_OK;
}

EvalStatusType EvalPoint::getEvalStatus(EvalType evalType) const
{
    const Eval* e = getEval(evalType);
    return e != nullptr ? e->getEvalStatus() : EvalStatusType::EVAL_STATUS_UNDEFINED;
}

void EvalPoint::setEvalStatus(EvalStatusType evalStatus, EvalType evalType)
{
    evalForUpdate(evalType, "EvalPoint::setEvalStatus").setEvalStatus(evalStatus);
}

bool EvalPoint::isFeasible(EvalType evalType) const
{
    const Eval* e = getEval(evalType);
    return e != nullptr && e->isFeasible();
}

Double EvalPoint::getF(EvalType evalType) const
{
    const Eval* e = getEval(evalType);
    return e != nullptr ? e->getF() : Double();
}

Double EvalPoint::getH(EvalType evalType) const
{
    const Eval* e = getEval(evalType);
    return e != nullptr ? e->getH() : Double();
}

void EvalPoint::setF(const Double& f, EvalType evalType)
{
    // Unlike the status and output setters, f alone never creates an evaluation: a status or
    // output must have made one first.
    Eval* e = getEval(evalType);
    if (e == nullptr)
    {
        QARNO_THROW(Exception, "Error: setting f on a null eval");
    }
    e->setF(f);
}

void EvalPoint::setH(const Double& h, EvalType evalType)
{
    Eval* e = getEval(evalType);
    if (e == nullptr)
    {
        QARNO_THROW(Exception, "Error: setting h on an EvalPoint that has no f.");
    }
    e->setH(h);
}

std::string EvalPoint::getBBO(EvalType evalType) const
{
    const Eval* e = getEval(evalType);
    return e != nullptr ? e->getBBO() : std::string();
}

// The evalOk flag is ignored in this overload; the output is stored as given.
void EvalPoint::setBBO(const BBOutput& bbOutput, EvalType evalType, bool /*evalOk*/)
{
    evalForUpdate(evalType, "EvalPoint::setBBO").setBBOutput(bbOutput);
}

void EvalPoint::setBBO(const std::vector<double>& values, const BBOutputTypeList& bbOutputTypes,
                       EvalType evalType, bool evalOk)
{
    evalForUpdate(evalType, "EvalPoint::setBBO").setBBO(values, bbOutputTypes, evalOk);
}

void EvalPoint::setBBO(const std::string& bbo, const BBOutputTypeList& bbOutputTypes,
                       EvalType evalType, bool evalOk)
{
    evalForUpdate(evalType, "EvalPoint::setBBO").setBBO(bbo, bbOutputTypes, evalOk);
}

void EvalPoint::setBBO(const std::string& bbo, const std::string& sBBOutputTypes, EvalType evalType,
                       bool evalOk)
{
    // The text list of types is parsed on every call; callers holding a parsed list use the
    // overload above.
    setBBO(bbo, stringToBBOutputTypeList(sBBOutputTypes), evalType, evalOk);
}

void EvalPoint::recomputeFH(const BBOutputTypeList& bbOutputTypes)
{
    // Both slots are reinterpreted; the output is copied first so the value passed in is
    // independent of the one being replaced.
    for (auto& e : _eval)
    {
        if (e)
        {
            const BBOutput bbOutput = e->getBBOutput();
            e->setBBOutputAndRecompute(bbOutput, bbOutputTypes);
        }
    }
}

bool EvalPoint::dominates(const EvalPoint& other, EvalType evalType) const
{
    // A point never dominates itself; this is decided before any lookup.
    if (this == &other)
    {
        return false;
    }
    const Eval* e1 = getEval(evalType);
    const Eval* e2 = other.getEval(evalType);
    // A missing evaluation on either side means no dominance, not an error.
    if (e1 == nullptr || e2 == nullptr)
    {
        return false;
    }
    return e1->dominates(*e2);
}

bool EvalPoint::operator==(const EvalPoint& other) const
{
    // Coordinates are compared through ArrayOfDouble so that the evaluations play no part in this
    // step.
    if (!ArrayOfDouble::operator==(other))
    {
        return false;
    }

    const Eval* bb1 = getEval(EvalType::BB);
    const Eval* bb2 = other.getEval(EvalType::BB);
    // Stale f and h, as on a point just read from a cache file, are never compared: the check
    // comes before any comparison.
    if ((bb1 != nullptr && bb1->toBeRecomputed()) || (bb2 != nullptr && bb2->toBeRecomputed()))
    {
        QARNO_THROW(Exception, "Need to recompute f and h for this EvalPoint: " + displayInFull());
    }
    // One point with a blackbox evaluation and one without are unequal.
    if ((bb1 == nullptr) != (bb2 == nullptr))
    {
        return false;
    }
    if (bb1 != nullptr && !(*bb1 == *bb2))
    {
        return false;
    }

    const Eval* sgte1 = getEval(EvalType::SGTE);
    const Eval* sgte2 = other.getEval(EvalType::SGTE);
    // Two missing surrogate evaluations are equal; exactly one missing is not.
    if (sgte1 == nullptr || sgte2 == nullptr)
    {
        return sgte1 == sgte2;
    }
    return *sgte1 == *sgte2;
}

bool EvalPoint::toEval(short maxNumberEval, EvalType evalType) const
{
    // Example: with maxNumberEval 3, a blackbox evaluation with status EVAL_OK and count 1 gives
    // false at the EVAL_OK check; the same point with another status and count 2 gives
    // canBeReEvaluated's answer; at count 3 the cap gives false whatever the status.
    const Eval* e = getEval(evalType);
    // No evaluation of that type yet: always needs one, whatever the count.
    if (e == nullptr)
    {
        return true;
    }
    if (_numberEval >= maxNumberEval)
    {
        return false;
    }
    // A surrogate answers the same thing every time: never ask twice.
    if (evalType == EvalType::SGTE)
    {
        return false;
    }
    // A blackbox evaluation that already ended ok is not repeated.
    if (_numberEval > 0 && e->getEvalStatus() == EvalStatusType::EVAL_OK)
    {
        return false;
    }
    return e->canBeReEvaluated();
}

bool EvalPoint::hasBbEval(const EvalPoint& evalPoint)
{
    // Presence only: an evaluation of any status, even undefined, counts.
    return evalPoint.getEval(EvalType::BB) != nullptr;
}

bool EvalPoint::hasSgteEval(const EvalPoint& evalPoint)
{
    return evalPoint.getEval(EvalType::SGTE) != nullptr;
}

void EvalPoint::clearEvalSgte(EvalPoint& evalPoint)
{
    // Only the surrogate slot is emptied; the blackbox evaluation and the count stay.
    evalPoint._eval[slot(EvalType::SGTE)].reset();
}

// ---------------------------------------------------------------------------
// Tag, point of origin
// ---------------------------------------------------------------------------

void EvalPoint::updateTag() const
{
    // Tag 0 means untagged. Example: with the counter at 4, an untagged point gets 5 and the
    // counter becomes 5, while a point tagged 2 keeps 2.
    if (_tag == 0)
    {
        _tag = ++_currentTag;
    }
}

void EvalPoint::resetCurrentTag()
{
    // Points already tagged keep their tags, so numbers can repeat after a reset.
    _currentTag = 0;
}

std::shared_ptr<Point> EvalPoint::getPointFrom(const Point& fixedVariable) const
{
    // No origin gives null, not an empty point.
    if (!_pointFrom)
    {
        return nullptr;
    }
    // A new projected point is made on each call; the shared origin itself is not changed.
    return std::make_shared<Point>(_pointFrom->projectPointToSubspace(fixedVariable));
}

void EvalPoint::setPointFrom(const std::shared_ptr<Point>& pointFrom)
{
    // Only an origin with fewer coordinates is refused; an equal or larger one is accepted.
    if (pointFrom && pointFrom->size() < size())
    {
        QARNO_THROW(Exception, "EvalPoint::setPointFrom: pointFrom must have the same dimension as "
                               "EvalPoint");
    }
    _pointFrom = pointFrom;
}

void EvalPoint::setPointFrom(const std::shared_ptr<Point>& pointFrom, const Point& fixedVariable)
{
    // This overload converts instead of refusing, and overwrites the pointee, so every holder of
    // the same shared pointer sees the full-space form.
    if (pointFrom && pointFrom->size() < size())
    {
        *pointFrom = pointFrom->makeFullSpacePointFromFixed(fixedVariable);
    }
    _pointFrom = pointFrom;
}

// ---------------------------------------------------------------------------
// Sub-space and full space
// ---------------------------------------------------------------------------

EvalPoint EvalPoint::makeFullSpacePointFromFixed(const Point& fixedVariable) const
{
    // Without fixed variables (most runs) the full-space point is this one:
    // one copy instead of a copy of the coordinates and then of the rest.
    if (size() == fixedVariable.size() && 0 == fixedVariable.nbDefined())
    {
        // No fixed variables: the copy is already the full-space point.
        return *this;
    }
    // The EvalPoint(Point) constructor starts fresh (tag 0, the calling thread), so copyMembers is
    // needed to bring back tag, thread, count, evaluations and origin.
    EvalPoint full(Point::makeFullSpacePointFromFixed(fixedVariable));
    full.copyMembers(*this);
    return full;
}

EvalPoint EvalPoint::makeSubSpacePointFromFixed(const Point& fixedVariable) const
{
    EvalPoint sub(Point::makeSubSpacePointFromFixed(fixedVariable, true));
    // As in the full-space case, the copy keeps the source's tag and thread, not the calling
    // thread.
    sub.copyMembers(*this);
    return sub;
}

bool findInList(const Point& point, const std::vector<EvalPoint>& evalPointList,
                EvalPoint& foundEvalPoint)
{
    for (const auto& evalPoint : evalPointList)
    {
        // Coordinates only; the first match wins and is copied along with its evaluations.
        if (evalPoint.ArrayOfDouble::operator==(point))
        {
            foundEvalPoint = evalPoint;
            return true;
        }
    }
    return false;
}

void convertPointListToFull(std::vector<EvalPoint>& evalPointList, const Point& fixedVariable)
{
    // The sub-space size is the count of unfixed coordinates: size 5 with 2 defined gives 3.
    // Points of any other size, such as ones already in full space, are left untouched.
    const size_t subSize = fixedVariable.size() - fixedVariable.nbDefined();
    for (auto& evalPoint : evalPointList)
    {
        if (evalPoint.size() == subSize)
        {
            evalPoint = evalPoint.makeFullSpacePointFromFixed(fixedVariable);
        }
    }
}

void convertPointListToSub(std::vector<EvalPoint>& evalPointList, const Point& fixedVariable)
{
    if (fixedVariable.size() == 0)
    {
        QARNO_THROW(Exception, "Error: Fixed variable of dimension 0");
    }
    for (auto& evalPoint : evalPointList)
    {
        // Only full-size points convert; ones already in the sub-space pass through.
        if (evalPoint.size() == fixedVariable.size())
        {
            evalPoint = evalPoint.makeSubSpacePointFromFixed(fixedVariable);
        }
    }
}

// ---------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------

std::string EvalPoint::display(const ArrayOfDouble& format) const
{
    // An untagged point shows as "#0".
    std::string s = "#" + itos(_tag) + " " + Point::display(format);
    if (const Eval* bb = getEval(EvalType::BB))
    {
        s += "\t";
        s += bb->display();
    }
    return s;
}

std::string EvalPoint::displayInFull() const
{
    std::string s = "#" + itos(_tag) + " " + Point::displayInFull();
    if (const Eval* bb = getEval(EvalType::BB))
    {
        s += "\t";
        s += bb->display();
    }
    return s;
}

std::string EvalPoint::displayAll() const
{
    std::string s = "#" + itos(_tag) + " " + Point::display();
    if (const Eval* bb = getEval(EvalType::BB))
    {
        // The coordinates use Point::display with its default format, not the full form of
        // displayInFull.
        s += "\t(BB - " + bb->display() + ")";
    }
    if (const Eval* sgte = getEval(EvalType::SGTE))
    {
        s += "\t(SGTE - " + sgte->display() + ")";
    }
    return s;
}

std::ostream& operator<<(std::ostream& out, const EvalPoint& evalPoint)
{
    // Written to be read back: every coordinate keeps its exact value.
    out << evalPoint.roundTripDisplay();
    // Only the blackbox evaluation is written; a surrogate evaluation never reaches the line.
    if (const Eval* bb = evalPoint.getEval(EvalType::BB))
    {
        out << " " << bb->getEvalStatus() << " " << bb->getBBOutput();
    }
    return out;
}

std::istream& operator>>(std::istream& in, EvalPoint& evalPoint)
{
    std::string word;
    in >> word;
    // An empty word or a stream no longer good after the first word leaves the point unchanged.
    if (word.empty() || !in.good())
    {
        return in;
    }
    if (word != ArrayOfDouble::pStart)
    {
        in.setstate(std::ios::failbit);
        QARNO_THROW(Exception, "Expecting \"" + ArrayOfDouble::pStart + "\", got \"" +
                                   escapeControlChars(word) + "\"");
    }
    // The "(" is pushed back so that Point's reader sees the whole bracketed form.
    putBackWord(in, word);

    Point point;
    in >> point;
    // The new point has tag 0 and the reading thread, whatever the target held.
    EvalPoint readPoint(std::move(point));

    EvalStatusType status = EvalStatusType::EVAL_STATUS_UNDEFINED;
    in >> status;
    // An undefined status, when none was written or read, gives coordinates only, with no
    // evaluation.
    if (status != EvalStatusType::EVAL_STATUS_UNDEFINED)
    {
        BBOutput bbOutput;
        in >> bbOutput;
        readPoint.setEvalStatus(status, EvalType::BB);
        readPoint.setBBO(bbOutput, EvalType::BB, true);
        // A count of 1 makes toEval treat a point read as EVAL_OK as already done.
        readPoint.setNumberEval(1);
    }
    // The target is replaced only after a complete read; a throw earlier leaves it as it was.
    evalPoint = std::move(readPoint);
    return in;
}

} // namespace QARNO_4_0_0
