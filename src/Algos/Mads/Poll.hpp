#ifndef QARNO_ALGOS_MADS_POLL_HPP
#define QARNO_ALGOS_MADS_POLL_HPP

#include <cstddef>
#include <memory>

#include "Algos/IterationUtils.hpp"
#include "Algos/Step.hpp"
#include "Type/DirectionType.hpp"

namespace QARNO_4_0_0
{

class PollMethodBase;

/// The poll of one MADS iteration. It owns the poll method that
/// DIRECTION_TYPE names and hands it the work.
///
/// Evaluating mode (GENERATE_ALL_POINTS_BEFORE_EVAL false):
///     Poll poll(iteration);
///     poll.start(); const bool fullSuccess = poll.run(); poll.end();
///     poll.getSuccessType();   // also PARTIAL_SUCCESS
/// Gather mode (true): `generateTrialPoints()`, then `getTrialPoints()`; the
/// caller evaluates them.
class Poll : public Step, public IterationUtils
{
public:
    /// A child step of the iteration; throws when DIRECTION_TYPE has no poll
    /// method.
    explicit Poll(const Step* parentStep);
    ~Poll() override;

    /// Gather mode only: the poll method's trial points, copied into the
    /// Poll's own set.
    void generateTrialPoints() override;

    const std::shared_ptr<PollMethodBase>& getPollMethod() const { return _pollMethod; }

    /// Throws `MemoryLimitException`, naming the dimension and the memory
    /// needed, when the first poll cannot fit in memory: the points of one
    /// poll of the DIRECTION_TYPE of `pb` on the variables that its
    /// FIXED_VARIABLE leaves free (2 nbFree for ORTHO 2N, nbFree + 1 for N+1
    /// UNI), DIMENSION coordinates each, queued with the run's own vectors
    /// of DIMENSION coordinates, and what each point of its first block
    /// (`blockSize`, within `evaluationsLeft`) keeps once evaluated, with
    /// the kernel's memory for them: the peak that a memory cgroup counts.
    /// A poll holds its points all at once, and they are made one after the
    /// other, so a run that cannot hold them would otherwise fail only after
    /// spending minutes and all the memory there is, or be killed by the
    /// kernel without a word.
    static void checkFitsInMemory(const PbParameters& pb, size_t evaluationsLeft, size_t blockSize);

protected:
    /// Names the step "Poll" and creates the poll method of DIRECTION_TYPE.
    void init();

    void startImp() override;
    /// Runs the poll method; true on a full success.
    bool runImp() override;
    void endImp() override;

private:
    std::shared_ptr<PollMethodBase> _pollMethod;
};

} // namespace QARNO_4_0_0

#endif
