/*
 * Prepares and evaluates the starting points of a quadratic-model run, unless the step sits
 * somewhere below a QuadSearchMethod. In that case start and run only report whether to go on.
 * startImp turns each valid X0 into a trial point, and throws when none is valid. runImp evaluates
 * these points with opportunism switched off. It then sets X0_FAILED when termination was
 * requested or when no starting point has a good blackbox evaluation, whether among the trial
 * points or in the cache. init binds _qmStopReason to the shared stop reasons, so that flag is
 * visible to the rest of the run.
 */
#include "Algos/QuadModel/QuadModelInitialization.hpp"

#include <string>

#include "Algos/CacheInterface.hpp"
#include "Algos/EvcInterface.hpp"
#include "Algos/Mads/QuadSearchMethod.hpp"
#include "Algos/StartingPoints.hpp"
#include "Cache/CacheBase.hpp"
#include "Eval/EvaluatorControl.hpp"
#include "Math/ArrayOfPoint.hpp"
#include "Output/OutputQueue.hpp"
#include "Param/PbParameters.hpp"
#include "Util/Exception.hpp"

namespace QARNO_4_0_0
{

QuadModelInitialization::QuadModelInitialization(const Step* parentStep)
    : Initialization(parentStep), IterationUtils(parentStep), _qmStopReason()
{
    init();
}

QuadModelInitialization::~QuadModelInitialization() = default;

void QuadModelInitialization::init()
{
    setName(getAlgoName() + "Initialization");
    // _qmStopReason is a typed view of the shared _stopReasons, so a reason set through it stops
    // the enclosing run too.
    _qmStopReason = AlgoStopReasons<ModelStopType>::get(_stopReasons);
}

bool QuadModelInitialization::underQuadSearch() const
{
    // Every ancestor up to the root is checked, not only the direct parent; a step with no parent
    // yields false.
    for (const Step* s = getParentStep(); nullptr != s; s = s->getParentStep())
    {
        if (nullptr != dynamic_cast<const QuadSearchMethod*>(s))
        {
            return true;
        }
    }
    return false;
}

void QuadModelInitialization::startImp()
{
    // Under a quad search no trial points are made, which leaves runImp nothing to evaluate.
    if (!_stopReasons->checkTerminate() && !underQuadSearch())
    {
        generateTrialPoints();
    }
}

void QuadModelInitialization::generateTrialPoints()
{
    const ArrayOfPoint x0s = _pbParams->getAttributeValue<ArrayOfPoint>("X0");
    const size_t n = _pbParams->getAttributeValue<size_t>("DIMENSION");

    std::string msg;
    bool available = false;
    for (const Point& x0 : x0s)
    {
        if (isValidStartingPoint(x0, n))
        {
            // A point listed twice is inserted once and stays available.
            insertTrialPoint(EvalPoint(x0));
            available = true;
        }
        else
        {
            // Messages accumulate for every rejected point; they end up in a warning if some point
            // was accepted, otherwise in the exception text.
            msg += "Initialization: eval_x0s: Invalid X0 " + x0.displayInFull() + ".";
        }
    }

    if (available)
    {
        if (!msg.empty())
        {
            AddOutputWarning(msg);
        }
        return;
    }

    // Reached only when no X0 is valid, including an empty X0 list, in which case msg is empty.
    QARNO_THROW(Exception, noValidStartingPointMessage(msg));
}

bool QuadModelInitialization::eval_x0s()
{
    EvcInterface evcInterface(this);
    const auto& evc = EvcInterface::getEvaluatorControl();

    // Every starting point is evaluated, even after an early success.
    const bool opportunisticEval = evc->getOpportunisticEval(-1);
    evc->setOpportunisticEval(false);
    bool result = false;
    try
    {
        result = evalTrialPoints(this);
    }
    catch (...)
    {
        // The caller's opportunistic setting is restored on the error path as well as on the
        // normal one, so later steps are unaffected.
        evc->setOpportunisticEval(opportunisticEval);
        throw;
    }
    evc->setOpportunisticEval(opportunisticEval);
    // Flushed so that output from the evaluations appears before anything the next step prints.
    OutputQueue::getInstance()->flush();
    return result;
}

bool QuadModelInitialization::someX0EvaluatedOk() const
{
    for (const EvalPoint& point : _trialPoints)
    {
        if (point.isEvalOk(EvalType::BB))
        {
            return true;
        }
    }
    // Starting points that needed no evaluation: the cache's copies.
    CacheInterface cacheInterface(this);
    const size_t n = _pbParams->getAttributeValue<size_t>("DIMENSION");
    for (const Point& x0 : _pbParams->getAttributeValue<ArrayOfPoint>("X0"))
    {
        EvalPoint found;
        // The same validity test as generateTrialPoints, so only points that could have been trial
        // points count.
        if (isValidStartingPoint(x0, n) && cacheInterface.find(x0, found, EvalType::BB) > 0 &&
            found.isEvalOk(EvalType::BB))
        {
            return true;
        }
    }
    return false;
}

bool QuadModelInitialization::runImp()
{
    bool goOn = !_stopReasons->checkTerminate();
    if (underQuadSearch())
    {
        // Under a quad search only the termination state is reported; nothing is evaluated and
        // X0_FAILED is never set.
        return goOn;
    }
    if (!goOn)
    {
        return false;
    }

    // The returned success is not used; whether some X0 evaluated well is decided below instead.
    eval_x0s();
    goOn = !_stopReasons->checkTerminate();

    // Only a run without any usable starting point fails: a starting point
    // already in the cache, or one that does not improve on it, is fine.
    if (!goOn || !someX0EvaluatedOk())
    {
        _qmStopReason->_algoStopReason.set(ModelStopType::X0_FAILED);
    }
    return goOn;
}

} // namespace QARNO_4_0_0
