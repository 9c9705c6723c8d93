#ifndef QARNO_ALGOS_SSDMADS_SSDMADSMEGAITERATION_HPP
#define QARNO_ALGOS_SSDMADS_SSDMADSMEGAITERATION_HPP

#include <cstddef>
#include <memory>
#include <vector>

#include "Algos/Mads/MadsMegaIteration.hpp"
#include "Math/RandomPickup.hpp"
#include "Util/MemoryLimit.hpp"

namespace QARNO_4_0_0
{

class Mads;
class Point;

/// One mega-iteration of SSD-MADS. Its start updates the main mesh from the
/// last success and builds the sub-problem `Mads` around the barrier's
/// reference best point: first a pollster on all the variables that
/// FIXED_VARIABLE leaves free (one direction, one iteration, main frame
/// size), then runs freeing SSD_MADS_NB_VAR_IN_SUBPROBLEM variables each,
/// drawn among those; the fixed ones keep their values everywhere. Its run
/// runs them in order and merges the points of their final barriers, made
/// full-space, into the shared barrier, which holds them in the space of the
/// decomposition.
///
/// Within one mega-iteration no variable is freed twice until the pick-up
/// runs out, unless SSD_MADS_RESET_VAR_PICKUP_SUBPROBLEM is set. No more
/// sub-problems are built than the evaluation budgets left can evaluate.
class SSDMadsMegaIteration : public MadsMegaIteration
{
public:
    SSDMadsMegaIteration(const Step* parentStep, size_t k, std::shared_ptr<Barrier> barrier,
                         std::shared_ptr<MeshBase> mesh, SuccessType success);
    ~SSDMadsMegaIteration() override;

    /// Writes the parameters of one sub-problem into the two copies, with
    /// the draws of building it (`drawSubproblems`); the caller checks them
    /// afterwards.
    void setupSubproblemParams(std::shared_ptr<PbParameters>& pbParams,
                               std::shared_ptr<RunParameters>& runParams, const Point& bestPoint,
                               bool isPollster);

    /// Refuses (`MemoryLimitException`, naming SSD_MADS_NB_SUBPROBLEM as the
    /// user gave it) a mega-iteration of the SSD_MADS_NB_SUBPROBLEM of `run`,
    /// or of `evaluationsLeft` sub-problems when fewer, on the variables that
    /// `pb` leaves free, that cannot fit in memory (at the time `when`).
    static void checkFitsInMemory(const RunParameters& run, const PbParameters& pb,
                                  size_t evaluationsLeft,
                                  MemoryCheck when = MemoryCheck::BEFORE_RUN);

    /// The sub-problem runs built by the start, in running order.
    const std::vector<std::shared_ptr<Mads>>& getMadsList() const { return _madsList; }

protected:
    void startImp() override;
    /// True when the success reached is partial or full.
    bool runImp() override;

private:
    /// Every draw from the generator that building the next `count`
    /// sub-problems makes, in their order: the variables that each worker
    /// frees (none for the pollster, `isPollster` with `count` 1), made
    /// undefined in `fixed` when it is given (the one sub-problem being
    /// built), and the seeding of the generator that comes with each. Without
    /// `fixed` the generator only moves on: the sub-problems not built.
    void drawSubproblems(size_t count, bool isPollster, Point* fixed);

    std::vector<std::shared_ptr<Mads>> _madsList;
    RandomPickup _randomPickup;
};

} // namespace QARNO_4_0_0

#endif
