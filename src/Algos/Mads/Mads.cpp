#include "Algos/Mads/Mads.hpp"

#include <csignal>
#include <cstdint>
#include <istream>
#include <locale>
#include <memory>
#include <sstream>

#include "Algos/Initialization.hpp"
#include "Algos/Mads/GMesh.hpp"
#include "Algos/Mads/MadsInitialization.hpp"
#include "Algos/Mads/MadsMegaIteration.hpp"
#include "Algos/SubproblemManager.hpp"
#include "Algos/Termination.hpp"
#include "Cache/CacheBase.hpp"
#include "Eval/Barrier.hpp"
#include "Math/Point.hpp"
#include "Math/RNG.hpp"
#include "Output/OutputQueue.hpp"
#include "Param/Parameters.hpp"
#include "Param/PbParameters.hpp"
#include "Param/RunParameters.hpp"
#include "Util/EvaluationGate.hpp"
#include "Util/Exception.hpp"
#include "Util/FileUtils.hpp"
#include "Util/SignalRecord.hpp"
#include "Util/SignalStopException.hpp"
#include "Util/StreamUtils.hpp"
#include "Util/Utils.hpp"

namespace QARNO_4_0_0
{

Mads::Mads(const Step* parentStep, std::shared_ptr<AllStopReasons> stopReasons,
           const std::shared_ptr<RunParameters>& runParams,
           const std::shared_ptr<PbParameters>& pbParams)
    : Algorithm(parentStep, std::move(stopReasons), runParams, pbParams)
{
    init();
}

Mads::~Mads() = default;

void Mads::init()
{
    setName("MADS");
    _initialization = std::make_unique<MadsInitialization>(this);
}

bool Mads::runImp()
{
    bool successful = false;
    if (!terminate(0))
    {
        MegaIterationState state;
        std::shared_ptr<MeshBase> mesh;
        if (nullptr != _megaIteration)
        {
            const auto madsMega = std::dynamic_pointer_cast<MadsMegaIteration>(_megaIteration);
            if (nullptr == madsMega)
            {
                QARNO_THROW(Exception, "Invalid shared pointer cast");
            }
            state.k = madsMega->getK();
            state.barrier = madsMega->getBarrier();
            state.success = madsMega->getSuccessType();
            mesh = madsMega->getMesh();
        }
        else
        {
            const auto* init = dynamic_cast<const MadsInitialization*>(_initialization.get());
            if (nullptr == init)
            {
                QARNO_THROW(Exception, "Invalid shared pointer cast");
            }
            mesh = init->getMesh();
            state.barrier = init->getBarrier();
        }

        // The algorithm's own mega-iteration is never run: it shares the
        // barrier and the mesh, which the run updates in place, and is what
        // the end reports and the hot-restart file read.
        auto held =
            std::make_shared<MadsMegaIteration>(this, state.k, state.barrier, mesh, state.success);
        _megaIteration = held;

        const auto outcome = runMegaIterations(
            state, KAdvance::NEXT_K,
            [this, &mesh](const MegaIterationState& s)
            { return std::make_unique<MadsMegaIteration>(this, s.k, s.barrier, mesh, s.success); },
            [&](MegaIteration& ended)
            {
                mesh = static_cast<MadsMegaIteration&>(ended).getMesh();
                // The hot-restart file continues the numbering where this
                // run stopped, so that a continued run keeps counting its
                // iterations (MAX_ITERATIONS) as the evaluation counters do.
                held->setK(state.k);
            });
        // A partial success does not make the run successful.
        successful = outcome.anyFullSuccess;
    }

    runTermination();
    return successful;
}

const std::string& Mads::hotRestartFile()
{
    if (_hotRestartFile.has_value())
    {
        return *_hotRestartFile;
    }
    _hotRestartFile = std::string();
    if (!_runParams->getAttributeValue<bool>("HOT_RESTART_READ_FILES"))
    {
        return *_hotRestartFile;
    }
    const std::string& fileName = _runParams->getAttributeValue<std::string>("HOT_RESTART_FILE");
    // A file that is there is gone on from or refused, whatever the cache
    // holds, and whether it can be read or not: a run that started afresh
    // instead would write its history, statistics and hot-restart files
    // anew over the run it was to go on from.
    if (!fileName.empty() && isThere(fileName))
    {
        _hotRestartFile = fileName;
    }
    return *_hotRestartFile;
}

bool Mads::readHotRestartFileAtStart()
{
    if (!_hotRestartReadAtStart)
    {
        const std::string fileName = hotRestartFile();
        if (fileName.empty())
        {
            return false;
        }
        readHotRestartFile(fileName);
        _hotRestartReadAtStart = true;
    }
    return true;
}

void Mads::readHotRestartFile(const std::string& fileName)
{
    OutputQueue::getInstance()->add("Read hot restart file " + fileName, OutputLevel::LEVEL_NORMAL);
    // The barrier of the file is read whatever the cache holds, in the
    // sub-space of the algorithm, as it was written; its points are looked
    // up in the cache once read.
    const size_t n = _pbParams->getAttributeValue<size_t>("DIMENSION");
    auto mesh = std::make_shared<GMesh>(_pbParams);
    _megaIteration = std::make_shared<MadsMegaIteration>(this, 0, Barrier::makeToRead(n), mesh,
                                                         SuccessType::NOT_EVALUATED);
    // The generator takes the state of the file when this algorithm
    // starts: an algorithm run before it (phase one) draws from the state
    // it finds, as it would without the file.
    const uint32_t x = RNG::_x;
    const uint32_t y = RNG::_y;
    const uint32_t z = RNG::_z;
    _rngReadFromFile = false;
    // A file refused leaves the counters as they were too.
    const HotRestartCounters countersBefore = currentHotRestartCounters();
    const auto restore = [&]()
    {
        RNG::setState(x, y, z);
        setHotRestartCounters(countersBefore);
        _megaIteration.reset();
    };

    // Nor is a file there that cannot be read taken as none: the run would
    // start afresh over the files of the run it was to go on from.
    std::unique_ptr<std::istream> file;
    if (!openForReading(fileName, file))
    {
        restore();
        QARNO_THROW(Exception,
                    "The hot restart file " + fileName + " cannot be read: " +
                        (isRegularFile(fileName) ? "it may not be read" : "it is no regular file") +
                        ". Remove it to start afresh.");
    }
    // Each line is read once, bounded as a parameter line is; a signal or
    // a Ctrl-C received while a large file is read ends the reading, and
    // the run, at once.
    const std::sig_atomic_t interruptsBefore = SignalRecord::getInterrupts();
    BoundedLineBuffer lines(*file->rdbuf(), Parameters::MAX_LINE_LENGTH,
                            [interruptsBefore]
                            {
                                EvaluationGate::stopIfExiting();
                                return 0 != SignalRecord::getTermination() ||
                                       SignalRecord::getInterrupts() != interruptsBefore;
                            });
    std::istream in(&lines);
    in.imbue(std::locale::classic());
    // A file of another problem or another run would make the run go on
    // from a state that is not its own: it is refused, and says why.
    std::string reason;
    try
    {
        in >> *this;
    }
    catch (const Exception& e)
    {
        reason = e.getMessage();
    }
    // What ended the text for the readers, before what they made of it.
    switch (lines.stop())
    {
    case BoundedLineBuffer::Stop::ASKED:
    {
        restore();
        throw SignalStopException::readingStopped(QARNO_SOURCE_FILE, __LINE__,
                                                  "the hot restart file " + fileName,
                                                  lines.lineNumber() + 1);
    }
    case BoundedLineBuffer::Stop::NUL:
        reason = "line " + itos(lines.lineNumber()) + " holds a NUL byte: it is no text";
        break;
    case BoundedLineBuffer::Stop::TOO_LONG:
        reason = "line " + itos(lines.lineNumber()) + " is longer than " +
                 itos(Parameters::MAX_LINE_LENGTH) + " bytes";
        break;
    case BoundedLineBuffer::Stop::NONE:
        break;
    }
    if (reason.empty())
    {
        try
        {
            matchHotRestartBarrier();
        }
        catch (const Exception& e)
        {
            reason = e.getMessage();
        }
    }
    if (!reason.empty())
    {
        restore();
        QARNO_THROW(Exception,
                    "The hot restart file " + fileName + " does not match this problem: " + reason);
    }
    _rngOfFile = {RNG::_x, RNG::_y, RNG::_z};
    RNG::setState(x, y, z);
    // Read once: the counters of the file are the queue's from now on.
    _countersTakenAtStart = true;
}

void Mads::readInformationForHotRestart()
{
    if (!readHotRestartFileAtStart())
    {
        return;
    }
    if (_rngReadFromFile)
    {
        RNG::setState(_rngOfFile[0], _rngOfFile[1], _rngOfFile[2]);
    }
    // A run that evaluated no usable point (every evaluation failed, or it
    // ended before its first one) left no barrier to go on from: this one
    // goes on from its counts and records, and from its starting points,
    // which the cache does not evaluate again.
    const auto& barrier = _megaIteration->getBarrier();
    if (nullptr == barrier || barrier->getAllPoints().empty())
    {
        _megaIteration.reset();
    }
}

void Mads::matchHotRestartBarrier()
{
    const auto& barrier = _megaIteration->getBarrier();
    if (nullptr == barrier)
    {
        return;
    }
    // The run goes on from these points: each must be one the cache file
    // holds with its evaluation. The file holds them in the sub-space of
    // the fixed variables, the cache in the full space.
    const Point& fixedVariable = SubproblemManager::getSubFixedVariable(this);
    const auto& cache = CacheBase::getInstance();
    const auto fromCache = [&](const EvalPoint& point, bool feasible)
    {
        EvalPoint full = point.makeFullSpacePointFromFixed(fixedVariable);
        // A point of an earlier version may lie a rounding off its grid
        // point: the cache holds it on that point (`placeRoundingsOnRunGrids`).
        cache->placeRoundingsOnRunGrids(full);
        EvalPoint cached;
        if (0 == cache->find(full, cached) || !cached.isEvalOk(EvalType::BB))
        {
            QARNO_THROW(Exception,
                        "the point " + full.roundTripDisplay() +
                            " of its barrier is not an evaluated point of the cache file");
        }
        // Nor may the run go on from a point it could not have evaluated.
        if (!cache->inRunProblem(full))
        {
            QARNO_THROW(Exception, "the point " + full.roundTripDisplay() +
                                       " of its barrier lies outside the bounds, the grid or "
                                       "the fixed variables of this problem");
        }
        // Each in the list that its evaluation gives: an infeasible point
        // taken among the feasible ones would be reported as the solution,
        // and a feasible one among the infeasible ones judged as such.
        const Eval* eval = cached.getEval(EvalType::BB);
        const Double h = eval->getH();
        const bool isFeasible = h.isDefined() && eval->isFeasible();
        if (feasible && !isFeasible)
        {
            QARNO_THROW(Exception, "the point " + full.roundTripDisplay() +
                                       " of X_FEAS is an infeasible point of the cache file (h = " +
                                       h.tostring() + ")");
        }
        if (!feasible && isFeasible)
        {
            QARNO_THROW(Exception, "the point " + full.roundTripDisplay() +
                                       " of X_INF is a feasible point of the cache file");
        }
        return cached.makeSubSpacePointFromFixed(fixedVariable);
    };
    std::vector<EvalPoint> feasible;
    std::vector<EvalPoint> infeasible;
    for (const EvalPoint& point : barrier->getAllXFeas())
    {
        feasible.push_back(fromCache(point, true));
    }
    for (const EvalPoint& point : barrier->getAllXInf())
    {
        infeasible.push_back(fromCache(point, false));
    }
    barrier->clearXFeas();
    barrier->clearXInf();
    for (const EvalPoint& point : feasible)
    {
        barrier->addXFeas(point, EvalType::UNDEFINED);
    }
    for (const EvalPoint& point : infeasible)
    {
        barrier->addXInf(point);
    }
}

void Mads::hotRestartOnUserInterrupt()
{
    hotRestartBeginHelper();
    // The mesh of the iteration being run, if any, goes through its text
    // form into a mesh of the (possibly changed) problem parameters.
    const auto iterationMesh = getIterationMesh();
    if (nullptr != iterationMesh)
    {
        std::stringstream meshText;
        meshText << *iterationMesh;
        GMesh rebuilt(_pbParams);
        meshText >> rebuilt;
    }
    hotRestartEndHelper();
}

} // namespace QARNO_4_0_0
