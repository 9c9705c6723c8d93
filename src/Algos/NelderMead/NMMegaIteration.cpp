/*
 * Runs one Nelder-Mead mega-iteration. On construction it takes the barrier of the nearest
 * enclosing MADS mega-iteration, if there is one. At start it builds one NMIteration around a copy
 * of the barrier's first feasible point, or else its first infeasible one, and hands that
 * iteration _simplexToContinue when it holds a full simplex. The run repeats the iteration's
 * start, run and end up to the configured count per mega-iteration, stopping early on termination,
 * and reports whether any pass succeeded. startImp must come before runImp, which throws when no
 * iteration was built.
 */
#include "Algos/NelderMead/NMMegaIteration.hpp"

#include <cstdint>
#include <iostream>
#include <limits>
#include <string>
#include <utility>

#include "Algos/Mads/MadsMegaIteration.hpp"
#include "Algos/NelderMead/NMIteration.hpp"
#include "Algos/NelderMead/NMSettings.hpp"
#include "Eval/Barrier.hpp"
#include "Eval/EvalPoint.hpp"
#include "Output/OutputQueue.hpp"
#include "Param/RunParameters.hpp"
#include "Util/AllStopReasons.hpp"
#include "Util/Exception.hpp"
#include "Util/StreamUtils.hpp"

namespace QARNO_4_0_0
{

namespace
{

// True when the output queue shows the given level; callers test it so that debug strings are not
// built only to be thrown away.
bool shown(OutputLevel level)
{
    return OutputQueue::getInstance()->goodLevel(level);
}

/// The nearest MADS mega-iteration above `step`, across algorithms: a
/// Nelder-Mead run as a MADS search lies below the MADS mega-iteration
/// whose barrier and mesh it works on.
const MadsMegaIteration* enclosingMadsMegaIteration(const Step* step)
{
    // The walk climbs parent by parent until a null parent, and the first MADS mega-iteration it
    // meets wins, so nested MADS runs resolve to the closest one.
    for (const Step* s = step->getParentStep(); nullptr != s; s = s->getParentStep())
    {
        if (const auto* mega = dynamic_cast<const MadsMegaIteration*>(s))
        {
            return mega;
        }
    }
    return nullptr;
}
} // namespace

NMMegaIteration::NMMegaIteration(const Step* parentStep, size_t k, std::shared_ptr<Barrier> barrier,
                                 SuccessType success)
    : MegaIteration(parentStep, k, std::move(barrier), success), _nmIteration(),
      _simplexToContinue()
{
    init();
}

// The iteration member goes before the base's barrier it works on.
NMMegaIteration::~NMMegaIteration() = default;

void NMMegaIteration::init()
{
    // Sharing the MADS barrier makes points found here update the same incumbents that MADS works
    // from; without an enclosing MADS, the barrier given to the constructor stays.
    if (const MadsMegaIteration* mads = enclosingMadsMegaIteration(this))
    {
        _barrier = mads->getBarrier();
    }
}

void NMMegaIteration::startImp()
{
    if (_stopReasons->checkTerminate())
    {
        return;
    }

    const MadsMegaIteration* mads = enclosingMadsMegaIteration(this);
    if (nullptr == mads)
    {
        // Alone, no MADS update sets the references that the evaluation
        // queue measures success against: without them every feasible
        // point would count as a full success.
        _barrier->updateRefBests();
    }

    const std::shared_ptr<EvalPoint> xFeas = _barrier->getFirstXFeas();
    const std::shared_ptr<EvalPoint> xInf = _barrier->getFirstXInf();
    std::shared_ptr<MeshBase> mesh;
    // Standalone, mesh stays null and NMIteration receives it as it is.
    if (nullptr != mads)
    {
        mesh = mads->getMesh();
    }

    // The frame center is a copy, so later changes to the barrier's point do not reach it; with
    // neither a feasible nor an infeasible point, no iteration is built here and runImp will
    // throw.
    std::shared_ptr<EvalPoint> frameCenter;
    if (nullptr != xFeas)
    {
        frameCenter = std::make_shared<EvalPoint>(*xFeas);
    }
    else if (nullptr != xInf)
    {
        frameCenter = std::make_shared<EvalPoint>(*xInf);
    }

    if (nullptr != frameCenter)
    {
        _nmIteration = std::make_shared<NMIteration>(this, frameCenter, _k, mesh);
        // The iteration gets the current _k, and only then does the counter move on.
        ++_k;
        const NMSimplexPtr& Y = _simplexToContinue;
        // A kept simplex is handed over only when it is non-empty and has exactly one more point
        // than its first point has coordinates: points in 2 dimensions need 3 points. Any other
        // size skips continueWith.
        if (nullptr != Y && !Y->empty() && Y->size() == Y->front().size() + 1)
        {
            _nmIteration->continueWith(Y);
        }
    }

    if (nullptr != _nmIteration && shown(OutputLevel::LEVEL_DEBUG))
    {
        const auto& center = _nmIteration->getFrameCenter();
        const auto& pointFrom = center->getPointFrom();
        AddOutputDebug("Frame center: " + center->display(ArrayOfDouble()));
        AddOutputDebug("Previous frame center: " + (nullptr == pointFrom
                                                        ? std::string("NULL")
                                                        : pointFrom->display(ArrayOfDouble())));
    }
}

bool NMMegaIteration::runImp()
{
    bool successful = false;
    // This check comes before the null test, so a termination already set returns false even when
    // no iteration exists.
    if (_stopReasons->checkTerminate())
    {
        if (shown(OutputLevel::LEVEL_DEBUG))
        {
            AddOutputDebug(getName() + ": stopReason = " + _stopReasons->getStopReasonAsString());
        }
        return false;
    }
    if (nullptr == _nmIteration)
    {
        QARNO_THROW(Exception, "No iteration to run");
    }

    const auto maxIter = NMSettings::of(*this)->maxIterationPerMegaIteration;
    // Each pass runs a full start/run/end cycle on the same iteration object. With maxIter = 3 and
    // a stop set during pass 2, passes 1 and 2 run; with maxIter = 0, nothing runs and the result
    // is false.
    for (size_t i = 0; !_stopReasons->checkTerminate() && i < maxIter; ++i)
    {
        _nmIteration->start();
        const bool iterSuccess = _nmIteration->run();
        _nmIteration->end();
        // Success is sticky: one successful pass makes the whole mega-iteration successful, even
        // if later passes fail.
        successful = successful || iterSuccess;

        if (iterSuccess && shown(OutputLevel::LEVEL_DEBUG))
        {
            AddOutputDebug(getName() + ": new success " + enumStr(_megaIterationSuccess));
        }

        // Interrupts are handled between passes, so a user interrupt triggers its hot restart
        // after a finished iteration rather than inside one.
        Step::handlePendingInterrupts();
        if (Step::_userInterrupt)
        {
            Step::hotRestartOnUserInterrupt();
        }
    }

    if (shown(OutputLevel::LEVEL_DEBUG))
    {
        AddOutputDebug(getName() + " stop reason set to: " + _stopReasons->getStopReasonAsString());
    }
    return successful;
}

void NMMegaIteration::read(std::istream& is)
{
    // Without a barrier the error text has no line end here.
    readTokens(is);
}

void NMMegaIteration::display(std::ostream& os) const
{
    MegaIteration::display(os);
}

// Streaming delegates to display and read, returning the stream for chaining.
std::ostream& operator<<(std::ostream& os, const NMMegaIteration& megaIteration)
{
    megaIteration.display(os);
    return os;
}

std::istream& operator>>(std::istream& is, NMMegaIteration& megaIteration)
{
    megaIteration.read(is);
    return is;
}

} // namespace QARNO_4_0_0
