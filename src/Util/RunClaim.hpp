#ifndef QARNO_UTIL_RUNCLAIM_HPP
#define QARNO_UTIL_RUNCLAIM_HPP

#include <functional>

namespace QARNO_4_0_0
{

/// The run of the process: one at a time, held by one thread. The main step
/// claims it before anything of its start and gives it up after its end
/// (`MainStep::claimRun`); the reset between optimisations holds it while
/// it resets.
///
/// The claim is one atomic state, the process that holds it, taken by one
/// compare-and-swap: a claim refused knows why at the moment it is refused.
/// Either a thread of this process holds the run (another thread, or the
/// run's own evaluator), or the claim is a copy that this process got from
/// the process it was forked from during a run: such a copy is never given
/// up, and the process cannot run.
///
///     switch (RunClaim::claim()) { case RunClaim::Answer::TAKEN: ... }
///     ...
///     RunClaim::giveUp();
///
/// A parameter set checked while a run is under way, beside the run or
/// inside its evaluator, leaves the run's share of the process alone: the
/// settings that a check hands to the value types (`whileNoRunUnderWay`).
/// The run keeps the settings it started with to its end.
class RunClaim
{
public:
    enum class Answer
    {
        /// The calling thread holds the run now.
        TAKEN,
        /// A thread of this process holds it.
        UNDER_WAY,
        /// This process was forked while a run was under way.
        FORKED
    };

    /// Takes the run for the calling thread when no run is under way; says
    /// why not otherwise, touching nothing. A taken claim waits for the
    /// settings being handed to the value types by another thread
    /// (`whileNoRunUnderWay`), so that the run's start comes after them.
    static Answer claim();
    /// Gives the run up; only by the thread that took it. Nothing in a
    /// process forked during the run.
    static void giveUp() noexcept;

    /// A run is under way: held by a thread of this process, the caller's
    /// included, or copied into this process by a fork during a run.
    static bool underWay() noexcept;

    /// Runs `handOver` unless a run is under way (`underWay`: whatever
    /// thread holds it, the caller's too, as a set checked inside the run's
    /// evaluator would change the run's settings under it), and says whether
    /// it ran it. Such actions run one at a time, and a claim taken
    /// meanwhile waits for the one under way.
    static bool whileNoRunUnderWay(const std::function<void()>& handOver);
};

} // namespace QARNO_4_0_0

#endif
