#include "Util/RunClaim.hpp"

#include <atomic>
#include <mutex>

#include <pthread.h>
#include <sys/types.h>
#include <unistd.h>

#include "Util/ForkSafeMutex.hpp"
#include "Util/ProcessId.hpp"

namespace QARNO_4_0_0
{

namespace
{

/// The process whose thread holds the run, 0 when none does. A process
/// forked during a run finds its parent's here, never its own.
std::atomic<pid_t> gHolderProcess{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "read by signal handlers");
/// The thread that holds it: written by that thread after it took the
/// process, and cleared before it gives it up, so that a thread finds
/// itself here only while it holds the run. The next two are written by
/// that thread only.
std::atomic<pthread_t> gHolderThread{};
/// Held for a front end's call (`reserve`).
std::atomic<bool> gReserved{false};
/// Claimed for a run (`claim`), by the holder.
std::atomic<bool> gClaimed{false};

struct HandOverTag;

/// Set by `RunClaim::OwnStart` in the thread that checks its run's own
/// parameters at its start.
thread_local bool tOwnStart = false;

/// Takes the holder's place for the calling thread; why not otherwise.
RunClaim::Answer take()
{
    const pid_t self = ProcessId::current();
    pid_t holder = 0;
    if (!gHolderProcess.compare_exchange_strong(holder, self))
    {
        return (holder == self) ? RunClaim::Answer::UNDER_WAY : RunClaim::Answer::FORKED;
    }
    gHolderThread = ::pthread_self();
    return RunClaim::Answer::TAKEN;
}

/// Leaves the holder's place, when this process holds it.
void leave()
{
    pid_t self = ProcessId::current();
    if (gHolderProcess.load() != self)
    {
        return;
    }
    gClaimed = false;
    gReserved = false;
    gHolderThread = pthread_t{};
    gHolderProcess.compare_exchange_strong(self, 0);
}

} // namespace

RunClaim::Answer RunClaim::reserve()
{
    const Answer answer = take();
    if (Answer::TAKEN == answer)
    {
        gReserved = true;
    }
    return answer;
}

void RunClaim::endReservation() noexcept
{
    // A copy of the reservation in a process forked during the call is
    // never given up: its call is the parent's.
    if (Holder::CALLING_THREAD == holder())
    {
        leave();
    }
}

RunClaim::Answer RunClaim::claim()
{
    Answer answer = take();
    if (Answer::UNDER_WAY == answer && Holder::CALLING_THREAD == holder() && gReserved.load() &&
        !gClaimed.load())
    {
        // The run that this thread reserved for its call.
        answer = Answer::TAKEN;
    }
    if (Answer::TAKEN != answer)
    {
        return answer;
    }
    gClaimed = true;
    // A hand-over that began before the claim ends before the run starts;
    // any later one sees the claim.
    std::lock_guard<std::mutex> wait(ForkSafeMutex<HandOverTag>::get());
    return Answer::TAKEN;
}

void RunClaim::giveUp() noexcept
{
    // A copy of the claim in a process forked during the run is never
    // given up: its run is the parent's.
    if (gHolderProcess.load() != ProcessId::current())
    {
        return;
    }
    if (gReserved.load())
    {
        gClaimed = false;
        return;
    }
    leave();
}

RunClaim::Holder RunClaim::holder() noexcept
{
    const pid_t process = gHolderProcess.load();
    if (0 == process)
    {
        return Holder::NONE;
    }
    if (ProcessId::current() != process)
    {
        return Holder::FORKED_FROM;
    }
    return (0 != ::pthread_equal(gHolderThread.load(), ::pthread_self())) ? Holder::CALLING_THREAD
                                                                          : Holder::ANOTHER_THREAD;
}

bool RunClaim::inForkedCopy() noexcept
{
    const pid_t process = gHolderProcess.load();
    return 0 != process && ProcessId::current() != process;
}

bool RunClaim::forkedByHolder() noexcept
{
    return Holder::FORKED_FROM == holder() &&
           0 != ::pthread_equal(gHolderThread.load(), ::pthread_self());
}

bool RunClaim::whileUnclaimed(const std::function<void()>& handOver)
{
    std::lock_guard<std::mutex> lock(ForkSafeMutex<HandOverTag>::get());
    if (gClaimed.load() && !(tOwnStart && Holder::CALLING_THREAD == holder()))
    {
        return false;
    }
    handOver();
    return true;
}

RunClaim::OwnStart::OwnStart() noexcept : _outer(tOwnStart)
{
    tOwnStart = true;
}

RunClaim::OwnStart::~OwnStart()
{
    tOwnStart = _outer;
}

} // namespace QARNO_4_0_0
