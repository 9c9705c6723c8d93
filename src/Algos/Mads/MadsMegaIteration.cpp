/*
 * Builds and runs one MADS mega-iteration around a mesh shared by all its iterations. startImp
 * first runs a MadsUpdate, which resizes the frame and mesh from the barrier's change, and then
 * checks the mesh for a stop. If the run goes on, it creates one MadsIteration for each of the
 * first feasible and infeasible barrier points. runImp either runs those iterations one by one
 * until a success or a stop, or evaluates all their points as one block through MegaSearchPoll.
 * Either way it stores the best success in _megaIterationSuccess. start must come before run,
 * because runImp throws on an empty iteration list. display and read handle the mesh under a
 * MAIN_MESH token ahead of the base class's fields.
 */
#include "Algos/Mads/MadsMegaIteration.hpp"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <limits>
#include <string>
#include <utility>

#include "Algos/AlgoStopReasons.hpp"
#include "Algos/Mads/Mads.hpp"
#include "Algos/Mads/MadsIteration.hpp"
#include "Algos/Mads/MadsUpdate.hpp"
#include "Algos/Mads/MegaSearchPoll.hpp"
#include "Algos/MeshBase.hpp"
#include "Eval/Barrier.hpp"
#include "Eval/EvalPoint.hpp"
#include "Output/OutputQueue.hpp"
#include "Param/RunParameters.hpp"
#include "Util/AllStopReasons.hpp"
#include "Util/Exception.hpp"
#include "Util/StandardOutput.hpp"
#include "Util/StreamUtils.hpp"

namespace QARNO_4_0_0
{

namespace
{

// True when text at this level would be kept, so messages are built only when they will be shown.
bool shown(OutputLevel level)
{
    return OutputQueue::getInstance()->goodLevel(level);
}
} // namespace

// The mesh is held as _mainMesh, and startImp hands that same object to every iteration it
// creates.
MadsMegaIteration::MadsMegaIteration(const Step* parentStep, size_t k,
                                     std::shared_ptr<Barrier> barrier,
                                     std::shared_ptr<MeshBase> mesh, SuccessType success)
    : MegaIteration(parentStep, k, std::move(barrier), success), _mainMesh(std::move(mesh))
{
    init();
}

MadsMegaIteration::~MadsMegaIteration() = default;

void MadsMegaIteration::init() {}

// Returns false as soon as any stop reason terminates, whether it was set by the update or by the
// mesh check.
bool MadsMegaIteration::updateMeshAndGoOn()
{
    {
        MadsUpdate update(this);
        update.start();
        update.run();
        update.end();
    }

    // Reset only after the update has run, because MadsUpdate reads the previous success to
    // compare it with the one it computes.
    _megaIterationSuccess = SuccessType::NOT_EVALUATED;

    // May set a mesh stop (precision or minimum size) in the MADS stop reasons, which the next
    // lines read back.
    _mainMesh->checkMeshForStopping(_stopReasons);
    auto madsStopReasons = AlgoStopReasons<MadsStopType>::get(_stopReasons);
    const MadsStopType meshStop = madsStopReasons->_algoStopReason.get();
    if (MadsStopType::MESH_PREC_REACHED == meshStop ||
        MadsStopType::MIN_MESH_SIZE_REACHED == meshStop)
    {
        // Converged on the mesh, unless the frame centre sits where the
        // numbers cannot take a mesh step: then the precision of the
        // numbers, not the problem, ended the run.
        auto center = _barrier->getFirstXFeas();
        // The feasible incumbent is preferred, and the infeasible one is used only when no
        // feasible point exists.
        if (nullptr == center)
        {
            center = _barrier->getFirstXInf();
        }
        // With no incumbent at all, the mesh stop stands unchanged.
        if (nullptr != center && _mainMesh->centerBeyondItsSteps(*center))
        {
            madsStopReasons->_algoStopReason.set(MadsStopType::NUMBER_PRECISION_REACHED);
        }
    }
    if (shown(OutputLevel::LEVEL_DEBUG))
    {
        AddOutputDebug("Mesh Stop Reason: " + _stopReasons->getStopReasonAsString());
    }
    return !_stopReasons->checkTerminate();
}

// When the update ends the run, no iteration is created; runImp then returns at its terminate
// check before it could throw on the empty list.
void MadsMegaIteration::startImp()
{
    if (!updateMeshAndGoOn())
    {
        return;
    }

    const std::vector<EvalPoint> xFeas = _barrier->getAllXFeas();
    const std::vector<EvalPoint> xInf = _barrier->getAllXInf();
    size_t maxXFeas = xFeas.size();
    size_t maxXInf = xInf.size();
    // Both counts start at the barrier's sizes, and computeMaxXFeasXInf sets how many of each are
    // used; the loops take the first ones in barrier order.
    computeMaxXFeasXInf(maxXFeas, maxXInf);

    // Iterations are numbered consecutively from _k, feasible ones first: with _k = 5, two
    // feasible points and one infeasible point give k = 5, 6, 7.
    size_t k = _k;
    for (size_t i = 0; i < maxXFeas; ++i)
    {
        // Each iteration gets its own copy of the barrier point as frame centre, together with the
        // shared mesh.
        _iterList.push_back(std::make_shared<MadsIteration>(
            this, std::make_shared<EvalPoint>(xFeas[i]), k++, _mainMesh));
    }
    for (size_t i = 0; i < maxXInf; ++i)
    {
        _iterList.push_back(std::make_shared<MadsIteration>(
            this, std::make_shared<EvalPoint>(xInf[i]), k++, _mainMesh));
    }

    if (shown(OutputLevel::LEVEL_INFO))
    {
        const size_t nbIter = _iterList.size();
        // The plural is used only from two iterations on, so one iteration reads "has 1
        // iteration.".
        AddOutputInfo(getName() + " has " + std::to_string(nbIter) + " iteration" +
                          (nbIter >= 2 ? "s" : "") + ".",
                      OutputLevel::LEVEL_INFO);
    }
    if (shown(OutputLevel::LEVEL_DEBUG))
    {
        AddOutputDebug("Iterations generated:");
        for (const auto& iteration : _iterList)
        {
            const auto madsIteration = std::dynamic_pointer_cast<MadsIteration>(iteration);
            if (nullptr == madsIteration)
            {
                QARNO_THROW(Exception, "Invalid shared pointer cast");
            }
            const auto frameCenter = madsIteration->getFrameCenter();
            const auto& pointFrom = frameCenter->getPointFrom();
            const auto mesh = madsIteration->getMesh();
            AddOutputDebug(madsIteration->getName());
            AddOutputDebug("Frame center: " + frameCenter->display(ArrayOfDouble()));
            // A point that no step generated has no previous point and shows as NULL.
            AddOutputDebug("Previous frame center: " + (nullptr == pointFrom
                                                            ? std::string("NULL")
                                                            : pointFrom->display(ArrayOfDouble())));
            AddOutputDebug("Mesh size:  " + mesh->getdeltaMeshSize().display(ArrayOfDouble()));
            AddOutputDebug("Frame size: " + mesh->getDeltaFrameSize().display(ArrayOfDouble()));
        }
    }
}

// GENERATE_ALL_POINTS_BEFORE_EVAL picks the mode. Returns true when the best success reached is at
// least PARTIAL_SUCCESS.
bool MadsMegaIteration::runImp()
{
    if (_stopReasons->checkTerminate())
    {
        if (shown(OutputLevel::LEVEL_DEBUG))
        {
            AddOutputDebug("MegaIteration: stopReason = " + _stopReasons->getStopReasonAsString());
        }
        return false;
    }
    // Reached only when startImp built nothing while no stop reason was set.
    if (_iterList.empty())
    {
        QARNO_THROW(Exception, "No iterations to run");
    }

    if (!_runParams->getAttributeValue<bool>("GENERATE_ALL_POINTS_BEFORE_EVAL"))
    {
        // std::max below keeps the highest success of the iterations run, by the enum's order.
        SuccessType best = SuccessType::NOT_EVALUATED;
        bool successful = false;
        for (const auto& iteration : _iterList)
        {
            Mads* mads = nullptr;
            // The walk goes up to the enclosing Mads and stops at any other algorithm, so a Mads
            // above a nested algorithm is never taken.
            for (const Step* s = getParentStep(); nullptr != s; s = s->getParentStep())
            {
                if (const auto* found = dynamic_cast<const Mads*>(s))
                {
                    // The algorithm owns this step and is not const itself:
                    // only the path through the tree is.
                    mads = const_cast<Mads*>(found);
                    break;
                }
                if (s->isAnAlgorithm())
                {
                    break;
                }
            }
            if (nullptr == mads)
            {
                QARNO_THROW(Exception, "Mads MegaIteration without Mads ancestor");
            }

            // The remaining iterations are skipped once any stop reason terminates, once an
            // iteration's run returned true, or when Mads::terminate refuses that iteration's k.
            if (_stopReasons->checkTerminate() || successful || mads->terminate(iteration->getK()))
            {
                break;
            }

            const auto madsIteration = std::dynamic_pointer_cast<MadsIteration>(iteration);
            if (nullptr == madsIteration)
            {
                QARNO_THROW(Exception, "Invalid shared pointer cast");
            }

            madsIteration->start();
            successful = madsIteration->run();
            best = std::max(best, madsIteration->getSuccessType());
            madsIteration->end();

            if (successful && shown(OutputLevel::LEVEL_DEBUG))
            {
                AddOutputDebug(getName() + ": new success " +
                               enumStr(madsIteration->getSuccessType()));
            }
            if (_stopReasons->checkTerminate() && shown(OutputLevel::LEVEL_DEBUG))
            {
                AddOutputDebug(getName() +
                               " stop reason set to: " + _stopReasons->getStopReasonAsString());
            }
            // Counts only the iterations actually run.
            ++_nbIterRun;

            // Interrupts are handled between iterations, and a user interrupt triggers the hot
            // restart before the next iteration is considered.
            Step::handlePendingInterrupts();
            if (Step::_userInterrupt)
            {
                hotRestartOnUserInterrupt();
            }
        }
        _megaIterationSuccess = best;
        // The result comes from the best success type, not from the last run's return value, so an
        // earlier partial success still counts.
        return best >= SuccessType::PARTIAL_SUCCESS;
    }

    // All the points of search and poll of every iteration, evaluated as
    // one block.
    MegaSearchPoll megaSearchPoll(this);
    megaSearchPoll.start();
    // When this is false, whatever _megaIterationSuccess held is replaced by NOT_EVALUATED below.
    const bool evaluatedWithSuccess = megaSearchPoll.run();
    megaSearchPoll.end();

    SuccessType best = SuccessType::NOT_EVALUATED;
    bool result = false;
    if (evaluatedWithSuccess)
    {
        best = _megaIterationSuccess;
        if (shown(OutputLevel::LEVEL_DEBUG))
        {
            AddOutputDebug(getName() + ": new success " + enumStr(best) +
                           " stopReason = " + _stopReasons->getStopReasonAsString());
        }
        result = (best >= SuccessType::PARTIAL_SUCCESS);
    }
    // Every iteration of the list took part: the next k follows them all.
    _k += _iterList.size();

    _megaIterationSuccess = best;
    return result;
}

void MadsMegaIteration::read(std::istream& is)
{
    // Without a barrier the error text has no line end here.
    readTokens(is);
}

// Handles only MAIN_MESH and returns false for any other token. Without a mesh it still returns
// true after printing an error, and reads none of the mesh data.
bool MadsMegaIteration::readOwnToken(const std::string& token, std::istream& is)
{
    if ("MAIN_MESH" != token)
    {
        return false;
    }
    if (nullptr == _mainMesh)
    {
        StandardError() << "Error: Reading a mesh onto a NULL pointer" << std::endl;
    }
    else
    {
        is >> *_mainMesh;
    }
    return true;
}

void MadsMegaIteration::display(std::ostream& os) const
{
    // Written ahead of the base class's fields as the token that readOwnToken looks for, and the
    // mesh data follows only when a mesh exists.
    os << "MAIN_MESH " << std::endl;
    if (nullptr != _mainMesh)
    {
        os << *_mainMesh;
    }
    MegaIteration::display(os);
}

std::ostream& operator<<(std::ostream& os, const MadsMegaIteration& megaIteration)
{
    megaIteration.display(os);
    return os;
}

std::istream& operator>>(std::istream& is, MadsMegaIteration& megaIteration)
{
    megaIteration.read(is);
    return is;
}

} // namespace QARNO_4_0_0
