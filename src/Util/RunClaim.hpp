#ifndef QARNO_UTIL_RUNCLAIM_HPP
#define QARNO_UTIL_RUNCLAIM_HPP

#include <functional>

namespace QARNO_4_0_0
{

/// The run of the process: one at a time, held by one thread. The one place
/// that says which process and which thread hold it: the gate of the run's
/// thread (`EvaluationGate`) and the Python module ask it.
///
/// The main step claims it before anything of its start and gives it up
/// after its end (`MainStep::claimRun`); the reset between optimisations
/// holds it while it resets. A front end whose call does more than the run
/// of its main step (the Python module's `minimize`: the reset of the
/// process before it, the answer after it) reserves it for the whole call
/// (`reserve`): no other thread takes it meanwhile, and the main step that
/// the call starts claims it in the call's thread.
///
/// The holder is one atomic state, its process, taken by one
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
/// A parameter set checked while the run is claimed, beside the run or
/// inside its evaluator, leaves the run's share of the process alone: the
/// settings that a check hands to the value types (`whileUnclaimed`). The
/// run keeps the settings it started with to its end.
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

    /// Who holds the run, for the calling thread.
    enum class Holder
    {
        NONE,
        CALLING_THREAD,
        /// Another thread of this process.
        ANOTHER_THREAD,
        /// The process that this one was forked from, during its run: this
        /// process holds a copy of that run, which is not its own.
        FORKED_FROM
    };

    /// Reserves the run for a call of a front end in the calling thread
    /// when no thread holds it; says why not otherwise, touching nothing.
    /// Until `endReservation`, the run's claims by this thread are taken,
    /// one at a time, and those of other threads refused.
    static Answer reserve();
    /// Ends the reservation of the calling thread, whose claims were given
    /// up. Nothing in a process forked during the call.
    static void endReservation() noexcept;

    /// Takes the run for the calling thread when no run is under way (or
    /// this thread reserved it and holds no claim); says why not otherwise,
    /// touching nothing. A taken claim waits for the settings being handed
    /// to the value types by another thread (`whileUnclaimed`), so that the
    /// run's start comes after them.
    static Answer claim();
    /// Gives the run up; only by the thread that took it (a reservation
    /// stays). Nothing in a process forked during the run.
    static void giveUp() noexcept;

    static Holder holder() noexcept;
    /// `Holder::FORKED_FROM`, for a signal handler: async-signal-safe (an
    /// atomic read and `ProcessId::current`).
    static bool inForkedCopy() noexcept;
    /// In a process forked while the run was held: the thread that forked
    /// it held the run (its copy of that thread goes on from the fork).
    static bool forkedByHolder() noexcept;

    /// Runs `handOver` unless the run is claimed, and says whether it ran
    /// it: not while a thread of this process holds a claim, the caller's
    /// too (a set checked inside the run's evaluator would change the run's
    /// settings under it), nor in a process forked during a run, whose
    /// copy of that run may still go on with them. A reservation alone
    /// lets it run: the call's own sets are checked before its run; so does
    /// the holder's check of its run's own sets at its start (`OwnStart`). Such
    /// actions run one at a time, and a claim taken meanwhile waits for the
    /// one under way.
    static bool whileUnclaimed(const std::function<void()>& handOver);

    /// For its life, marks the check of the run's own parameters at the
    /// start of that run, by the thread that holds the claim
    /// (`MainStep::startImp`): `whileUnclaimed` lets its hand-over through,
    /// as the start hands the same settings over right after it, so that
    /// the checks compare with the run's EPSILON. Nothing else runs in the
    /// run meanwhile; any other check stays refused.
    class OwnStart
    {
    public:
        OwnStart() noexcept;
        ~OwnStart();
        OwnStart(const OwnStart&) = delete;
        OwnStart& operator=(const OwnStart&) = delete;

    private:
        bool _outer;
    };
};

} // namespace QARNO_4_0_0

#endif
