/*
 * Turns the raw output of one evaluation into an objective f, a constraint violation h and a
 * status, and compares evaluations with them. interpretOutput is the one path from stored output
 * to results: setF, then the h hook, then completeness, then markUnreadableOutput, which may only
 * downgrade the status and raise h to INF. The h, h-component and success rules are reached
 * through the process-wide hooks set up here, so every Eval, dominance test and compEvalFindBest
 * call sees whichever rule was installed last.
 */
#include "Eval/Eval.hpp"

#include <cmath>
#include <iostream>
#include <string>
#include <string_view>

#include "Eval/EvalCounters.hpp"
#include "Param/EvalParameters.hpp"
#include "Util/Exception.hpp"
#include "Util/OutlivesExit.hpp"
#include "Util/StandardOutput.hpp"
#include "Util/Utils.hpp"

namespace QARNO_4_0_0
{

namespace
{

// True when any output type is a constraint; an empty list gives false, so an objective-only
// problem keeps its h on unreadable or mismatched output.
bool hasConstraint(const BBOutputTypeList& bbOutputType)
{
    for (const auto& type : bbOutputType)
    {
        if (isConstraint(type))
        {
            return true;
        }
    }
    return false;
}

/// Said after a field that the decimal comma of a locale wrote: the
/// program's awk or printf took it from the user's locale.
const char* const DECIMAL_COMMA_HINT =
    " (a number is written with a point: LC_ALL=C for awk, printf and the like)";

/// Whether `field` is a number written with a decimal comma ("15,25"):
/// with a point in place of its one comma, a number.
bool writtenWithADecimalComma(std::string_view field)
{
    // "15,25" has one comma and reads as 15.25 once the comma is a point, so it matches; "1,2,3"
    // has a second comma, and a field without a comma returns false at once.
    const size_t comma = field.find(',');
    if (std::string_view::npos == comma || std::string_view::npos != field.find(',', comma + 1))
    {
        return false;
    }
    std::string withPoint(field);
    withPoint[comma] = '.';
    return BBOutput::fieldToDouble(withPoint).isDefined();
}

} // namespace

namespace
{
// Called by the comparisons of the cache, which a program reads after its
// run, also while the process exits: they outlive the exit as it does.
OutlivesExit<Eval::ComputeHFunction> gComputeH(Eval::defaultComputeH);
OutlivesExit<Eval::ComputeHComponentFunction> gComputeHComponent(Eval::defaultComputeHComponent);
OutlivesExit<Eval::ComputeSuccessFunction> gComputeSuccessType(Eval::defaultComputeSuccessType);
} // namespace

// The static members are references bound to the held functions, so the assignments in
// resetComputeRules and any phase-one replacement change what every caller of the hooks sees.
Eval::ComputeHFunction& Eval::_computeH = *gComputeH;
Eval::ComputeHComponentFunction& Eval::_computeHComponent = *gComputeHComponent;
Eval::ComputeSuccessFunction& Eval::_computeSuccessType = *gComputeSuccessType;

void Eval::resetComputeRules()
{
    _computeH = defaultComputeH;
    _computeHComponent = defaultComputeHComponent;
    _computeSuccessType = defaultComputeSuccessType;
}

Eval::Eval()
    : _toRecompute(false), _f(), _h(INF), _evalStatus(EvalStatusType::EVAL_STATUS_UNDEFINED),
      _bbOutput("", true), _bbOutputComplete(false)
{
}

// Delegating first gives the defaults, which interpretOutput then overwrites from bbOutput; the
// parameters must hold BB_OUTPUT_TYPE.
Eval::Eval(const std::shared_ptr<EvalParameters>& evalParams, const BBOutput& bbOutput) : Eval()
{
    _toRecompute = true;
    _bbOutput = bbOutput;
    interpretOutput(evalParams->getAttributeValue<BBOutputTypeList>("BB_OUTPUT_TYPE"));
}

// Stale means the output changed since the last interpretation, as after setBBOutput or setBBO
// with an empty type list; the read still returns the old value.
void Eval::warnIfStale(const char* operation) const
{
    if (_toRecompute)
    {
        StandardError() << "Warning: Eval::" << operation
                        << "() called on an Eval that needs to be recomputed." << std::endl;
    }
}

Double Eval::getF() const
{
    warnIfStale("getF");
    return _f;
}

// Because the status follows f, this must run before markUnreadableOutput in interpretOutput, or a
// failure found there would be overwritten by EVAL_OK.
void Eval::setF(const Double& f)
{
    _f = f;
    _evalStatus = f.isDefined() ? EvalStatusType::EVAL_OK : EvalStatusType::EVAL_FAILED;
}

Double Eval::getH() const
{
    warnIfStale("getH");
    return _h;
}

void Eval::setH(const Double& h)
{
    // Values down to -epsilon are accepted so that rounding around zero does not throw.
    if (h.todouble() < -Double::getEpsilon())
    {
        QARNO_THROW(Exception, "Error: Trying to set a negative h (" + h.tostring() + ")");
    }
    _h = h;
}

void Eval::setBBOutput(const BBOutput& bbOutput)
{
    _bbOutput = bbOutput;
    _toRecompute = true;
    _bbOutputComplete = false;
}

void Eval::setBBO(const std::string& bbo, const BBOutputTypeList& bbOutputType, bool evalOk)
{
    _bbOutput.setBBO(bbo, evalOk);
    // With no types nothing can be read, so the output is kept and f and h are marked stale
    // instead of being computed.
    if (bbOutputType.empty())
    {
        _toRecompute = true;
        _bbOutputComplete = false;
        return;
    }
    interpretOutput(bbOutputType);
}

void Eval::setBBO(const std::vector<double>& values, const BBOutputTypeList& bbOutputType,
                  bool evalOk)
{
    _bbOutput.setBBO(values, evalOk);
    if (bbOutputType.empty())
    {
        _toRecompute = true;
        _bbOutputComplete = false;
        return;
    }
    interpretOutput(bbOutputType);
}

void Eval::setBBOutputAndRecompute(const BBOutput& bbOutput, const BBOutputTypeList& bbOutputType,
                                   bool reportMismatch)
{
    setBBOutput(bbOutput);
    // Both branches compare the field count with the type count; checkSizeMatch is used when the
    // mismatch must also be reported.
    const bool match = reportMismatch ? _bbOutput.checkSizeMatch(bbOutputType)
                                      : _bbOutput.getNbFields() == bbOutputType.size();
    if (!match)
    {
        _evalStatus = EvalStatusType::EVAL_ERROR;
        _bbOutputComplete = false;
        _toRecompute = false;
        // Without constraints f and h stay as they were; with constraints a
        // stale h could make an unusable point look feasible.
        if (hasConstraint(bbOutputType))
        {
            // Example: types OBJ PB with output "3.5" fail the count check, leaving status
            // EVAL_ERROR and h = INF, and interpretOutput is skipped.
            _h = INF;
        }
        return;
    }
    interpretOutput(bbOutputType);
}

void Eval::interpretOutput(const BBOutputTypeList& bbOutputType)
{
    // Order matters: setF resets the status, the h hook reads the stored output, and
    // markUnreadableOutput runs last so it can override both.
    setF(computeF(bbOutputType));
    setH(_computeH(*this, bbOutputType));
    _toRecompute = false;
    _bbOutputComplete = _bbOutput.isComplete(bbOutputType);
    markUnreadableOutput(bbOutputType);
}

void Eval::markUnreadableOutput(const BBOutputTypeList& bbOutputType)
{
    // A not-ok output already got an undefined f and EVAL_FAILED from setF, and h = 0 from
    // defaultComputeH, so nothing more is marked.
    if (!_bbOutput.getEvalOk())
    {
        return;
    }
    const bool constrained = hasConstraint(bbOutputType);
    if (_bbOutput.getNbFields() != bbOutputType.size())
    {
        // checkSizeMatch has already said why.
        if (constrained)
        {
            _evalStatus = EvalStatusType::EVAL_ERROR;
            _h = INF;
        }
        return;
    }

    const std::string unreadable = unreadableField(bbOutputType);
    if (unreadable.empty())
    {
        return;
    }
    StandardError() << "Warning: Evaluation failed: " << unreadable << std::endl;
    // Downgrades a status that setF may have set to EVAL_OK, for example when f is a number but a
    // constraint field is not.
    _evalStatus = EvalStatusType::EVAL_FAILED;
    if (constrained)
    {
        _h = INF;
    }
}

std::string Eval::unreadableField(const BBOutputTypeList& bbOutputType) const
{
    bool objSeen = false;
    // Example: types OBJ OBJ PB with fields "1 x 2" give no message, since only the first OBJ is
    // read; fields "1 2 x" report output 3 (PB).
    for (size_t i = 0; i < bbOutputType.size() && i < _bbOutput.getNbFields(); ++i)
    {
        const BBOutputType type = bbOutputType[i];
        // Further OBJ fields are not read, so they cannot spoil the evaluation.
        const bool read = isConstraint(type) || (type == BBOutputType::OBJ && !objSeen);
        objSeen = objSeen || type == BBOutputType::OBJ;
        if (!read || _bbOutput.getFieldValue(i).isDefined())
        {
            continue;
        }
        const std::string_view field = _bbOutput.getField(i);
        std::string typeName = BBOutputTypeListToString(BBOutputTypeList(1, type));
        typeName.pop_back(); // the list form ends each name with a blank
        return "output " + itos(i + 1) + " (" + typeName + ") is not a number: \"" +
               escapeControlChars(field) +
               "\" in raw output: " + escapeControlChars(_bbOutput.getBBO()) +
               (writtenWithADecimalComma(field) ? DECIMAL_COMMA_HINT : "");
    }
    return std::string();
}

// An output flagged not ok gives an undefined f, which setF turns into EVAL_FAILED.
Double Eval::computeF(const BBOutputTypeList& bbOutputType) const
{
    if (!_bbOutput.getEvalOk())
    {
        return Double();
    }
    return _bbOutput.getObjective(bbOutputType);
}

bool Eval::isFeasible() const
{
    warnIfStale("isFeasible");
    return std::fabs(_h.todouble()) < Double::getEpsilon();
}

// Among infeasible evaluations, f1 = 2, h1 = 1 dominates f2 = 3, h2 = 1, while f1 = 2, h1 = 2 does
// not, being worse in h. A feasible and an infeasible evaluation never dominate each other here,
// and an infeasible one with h = INF never dominates.
bool Eval::dominates(const Eval& other) const
{
    const bool feas1 = isFeasible();
    const bool feas2 = other.isFeasible();
    const Double f1 = getF();
    const Double f2 = other.getF();
    if (feas1 && feas2)
    {
        return f1 < f2;
    }
    if (feas1 || feas2)
    {
        return false;
    }
    const Double h1 = getH();
    const Double h2 = other.getH();
    if (std::fabs(h1.todouble() - INF) < Double::getEpsilon())
    {
        return false;
    }
    if (f1 > f2 || h1 > h2)
    {
        return false;
    }
    if (f1 < f2)
    {
        return true;
    }
    return h1 < h2;
}

bool Eval::operator==(const Eval& other) const
{
    if (this == &other)
    {
        return true;
    }
    // Two evaluations with undefined f are never equal unless they are the same object.
    if (!_f.isDefined() || !other._f.isDefined())
    {
        return false;
    }
    return _f == other._f && _h == other._h;
}

// The listed statuses allow a new evaluation; every other status, EVAL_FAILED among them, does
// not.
bool Eval::canBeReEvaluated() const
{
    switch (_evalStatus)
    {
    case EvalStatusType::EVAL_NOT_STARTED:
    case EvalStatusType::EVAL_ERROR:
    case EvalStatusType::EVAL_USER_REJECTED:
    case EvalStatusType::EVAL_CONS_H_OVER:
    case EvalStatusType::EVAL_OK:
        return true;
    default:
        return false;
    }
}

bool Eval::goodForCacheFile() const
{
    // The points of the evaluations recorded in the history, and no other.
    return EvalCounters::accountOf(_evalStatus, true).recorded;
}

std::string Eval::display() const
{
    std::string s = enumStr(_evalStatus);
    s += "\t ";
    s += _f.isDefined() ? "f = " + _f.tostring() : std::string("Undefined f");
    s += "\t ";
    s += _h.isDefined() ? "h = " + _h.tostring() : std::string("Undefined h");
    return s;
}

// Example with types OBJ PB PB and values 3.5 -1 2: the first constraint holds and adds nothing,
// the second adds 2 * 2, so h = 4.
Double Eval::defaultComputeH(const Eval& eval, const BBOutputTypeList& bbOutputType)
{
    const BBOutput& bbo = eval.getBBOutput();
    // A not-ok output or an empty type list gives h = 0, which reads as feasible; countEvaluation
    // still counts a failed evaluation as infeasible.
    if (!bbo.getEvalOk() || bbOutputType.empty())
    {
        return 0.0;
    }
    // The fields as read when the output was set: no array per evaluation.
    const size_t nbValues = bbo.getNbFields();
    const double eps = Double::getEpsilon();
    double h = 0.0;
    bool violated = false;
    for (size_t i = 0; i < bbOutputType.size(); ++i)
    {
        if (!isConstraint(bbOutputType[i]))
        {
            continue;
        }
        // A missing or unreadable constraint cannot be shown to hold.
        const Double value = bbo.getFieldValue(i);
        if (i >= nbValues || !value.isDefined())
        {
            return INF;
        }
        const Double c = _computeHComponent(bbOutputType[i], i, value);
        // An INF component, from a violated EB constraint, makes the whole h INF and ends the
        // loop.
        if (std::fabs(INF - c.todouble()) < eps)
        {
            h = INF;
            break;
        }
        if (value.todouble() > eps)
        {
            h += c.todouble();
            violated = true;
        }
    }
    // Squares of huge violations overflow the double range.
    if (!(h < INF))
    {
        return INF;
    }
    // A violation just above epsilon whose square falls below epsilon is raised to epsilon, so
    // isFeasible still reports the point as infeasible.
    if (violated && std::fabs(h) < eps)
    {
        h = eps;
    }
    return h;
}

// Turns each EB into a PB, so a violated EB adds its square instead of making h INF.
Double Eval::computeHPB(const Eval& eval, const BBOutputTypeList& bbOutputType)
{
    BBOutputTypeList asPB(bbOutputType);
    for (auto& type : asPB)
    {
        if (type == BBOutputType::EB)
        {
            type = BBOutputType::PB;
        }
    }
    return defaultComputeH(eval, asPB);
}

Double Eval::defaultComputeHComponent(const BBOutputType& bbOutputType, size_t /*index*/,
                                      const Double& bboIndex)
{
    if (!isConstraint(bbOutputType))
    {
        QARNO_THROW(Exception, "H component must be computed from BB output that is a constraint");
    }
    const double v = bboIndex.todouble();
    // Values at or below epsilon are satisfied constraints and contribute 0.
    if (v <= Double::getEpsilon())
    {
        return 0.0;
    }
    if (bbOutputType == BBOutputType::EB)
    {
        return INF;
    }
    return v * v;
}

// With no reference, eval1 succeeds when h1 is at most hMax. Otherwise dominance is a full
// success, and a partial success needs both evaluations infeasible, h1 within hMax, and a lower h
// but a higher f than eval2.
SuccessType Eval::defaultComputeSuccessType(const Eval* eval1, const Eval* eval2,
                                            const Double& hMax)
{
    if (eval1 == nullptr)
    {
        return SuccessType::NOT_EVALUATED;
    }
    const Double h1 = eval1->getH();
    if (eval2 == nullptr)
    {
        return (h1 > hMax) ? SuccessType::FAILURE : SuccessType::FULL_SUCCESS;
    }
    if (eval1->dominates(*eval2))
    {
        return SuccessType::FULL_SUCCESS;
    }
    const bool feas1 = eval1->isFeasible();
    const bool feas2 = eval2->isFeasible();
    if (feas1 && feas2)
    {
        return SuccessType::FAILURE;
    }
    // One feasible and one infeasible evaluation that eval1 does not dominate are reported as not
    // evaluated rather than as a failure.
    if (feas1 || feas2)
    {
        return SuccessType::NOT_EVALUATED;
    }
    if (h1 > hMax)
    {
        return SuccessType::FAILURE;
    }
    if (h1 < eval2->getH() && eval1->getF() > eval2->getF())
    {
        return SuccessType::PARTIAL_SUCCESS;
    }
    return SuccessType::FAILURE;
}

// Phase one ignores f and hMax: a feasible eval1 or a strictly lower h is a full success.
SuccessType Eval::computeSuccessTypePhaseOne(const Eval* eval1, const Eval* eval2,
                                             const Double& /*hMax*/)
{
    if (eval1 == nullptr)
    {
        return SuccessType::NOT_EVALUATED;
    }
    if (eval2 == nullptr || eval1->isFeasible())
    {
        return SuccessType::FULL_SUCCESS;
    }
    return (eval1->getH() < eval2->getH()) ? SuccessType::FULL_SUCCESS : SuccessType::FAILURE;
}

// hMax = INF keeps the hMax tests from rejecting; full and partial successes both count, by the
// order of the SuccessType values.
bool Eval::compEvalFindBest(const Eval& eval1, const Eval& eval2)
{
    return _computeSuccessType(&eval1, &eval2, Double(INF)) >= SuccessType::PARTIAL_SUCCESS;
}

} // namespace QARNO_4_0_0
