#ifndef QARNO_ALGOS_MADS_MADS_HPP
#define QARNO_ALGOS_MADS_MADS_HPP

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Algos/Algorithm.hpp"

namespace QARNO_4_0_0
{

/// Mesh Adaptive Direct Search: after its initialization has evaluated the
/// starting points, runs MADS mega-iterations until its termination step
/// says stop. Every mega-iteration of a run shares one barrier and one mesh;
/// each hands its k, barrier, mesh and success type to the next.
///
///     auto mads = std::make_shared<Mads>(parent,
///     std::make_shared<AlgoStopReasons<MadsStopType>>(),
///                                        runParams, pbParams);
///     mads->start(); mads->run(); mads->end();
///
/// A top Mads continues from the hot-restart file when HOT_RESTART_READ_FILES
/// is set and the file can be read: its barrier, mesh and iteration count
/// replace the initialization (a file without a barrier point carries the
/// counts alone).
class Mads : public Algorithm
{
public:
    /// The algorithm's construction, then `init()`.
    Mads(const Step* parentStep, std::shared_ptr<AllStopReasons> stopReasons,
         const std::shared_ptr<RunParameters>& runParams,
         const std::shared_ptr<PbParameters>& pbParams);
    ~Mads() override;

    /// Names the step "MADS" and installs a new `MadsInitialization`.
    void init();

    /// Goes on from the hot-restart file read at the run's start
    /// (`readHotRestartFileAtStart`, read here when it was not): the
    /// generator takes the file's state; without a barrier point in the
    /// file the initialization evaluates the starting points.
    void readInformationForHotRestart() override;
    void hotRestartOnUserInterrupt() override;

    /// Called by the main step before the run evaluates anything (a phase
    /// one before this algorithm included) or opens its statistics and
    /// history files. True when this algorithm goes on from a hot-restart
    /// file (HOT_RESTART_READ_FILES and a file that can be read): read
    /// whole, its counters become the run's at once, so that every
    /// evaluation counts on from them and MAX_BB_EVAL holds for both runs
    /// together. Throws, naming the file and the reason (and the line at
    /// fault), for a file that does not match the problem (another
    /// dimension, a barrier point that the cache file does not hold with its
    /// evaluation, fewer evaluations than the cache file's cache hits), a
    /// line the run cannot use (a count or a state of the generator that
    /// cannot be read, a line cut, unknown or repeated, a NUL byte, a line
    /// longer than a parameter line may be), a file that holds no state of
    /// a run or cannot be read, and when a signal or a Ctrl-C stops the
    /// reading: the run is refused before it changes a file, and the
    /// generator and the counters stay as they were.
    bool readHotRestartFileAtStart();

protected:
    /// True when at least one mega-iteration reached a full success.
    bool runImp() override;

private:
    /// Reads the file, line by line (`BoundedLineBuffer`), into a new
    /// mega-iteration; the generator's state is kept aside (`_rngOfFile`).
    /// Throws as `readHotRestartFileAtStart`.
    void readHotRestartFile(const std::string& fileName);
    /// Puts in the barrier read back the cache's points, each of the full
    /// space in the cache; throws when one is not an evaluated point of the
    /// cache or lies outside the problem.
    void matchHotRestartBarrier();

    /// The hot-restart file to go on from: empty when none is asked for or
    /// there. Looked at once, the answer holds for the run.
    const std::string& hotRestartFile();

    std::optional<std::string> _hotRestartFile;
    bool _hotRestartReadAtStart = false;
    std::array<uint32_t, 3> _rngOfFile = {0, 0, 0};
};

} // namespace QARNO_4_0_0

#endif
