#include "Util/RunClaim.hpp"

#include <atomic>
#include <mutex>
#include <thread>

#include <sys/types.h>
#include <unistd.h>

#include "Util/ForkSafeMutex.hpp"

namespace QARNO_4_0_0
{

namespace
{

/// The process whose thread holds the run, 0 when none does. A process
/// forked during a run finds its parent's here, never its own.
std::atomic<pid_t> gHolderProcess{0};
/// The thread that holds it; none between the claim and its record, and
/// from the start of its release.
std::atomic<std::thread::id> gHolderThread{std::thread::id()};

struct HandOverTag;

} // namespace

RunClaim::Answer RunClaim::claim()
{
    const pid_t self = ::getpid();
    pid_t holder = 0;
    if (!gHolderProcess.compare_exchange_strong(holder, self))
    {
        return (holder == self) ? Answer::UNDER_WAY : Answer::FORKED;
    }
    gHolderThread.store(std::this_thread::get_id());
    // A hand-over that began before the claim ends before the run starts;
    // any later one sees the claim.
    std::lock_guard<std::mutex> wait(ForkSafeMutex<HandOverTag>::get());
    return Answer::TAKEN;
}

void RunClaim::giveUp() noexcept
{
    // A copy of the claim in a process forked during the run is never
    // given up: its run is the parent's.
    pid_t self = ::getpid();
    if (gHolderProcess.load() != self)
    {
        return;
    }
    gHolderThread.store(std::thread::id());
    gHolderProcess.compare_exchange_strong(self, 0);
}

bool RunClaim::heldByAnotherThread() noexcept
{
    return gHolderProcess.load() == ::getpid() &&
           gHolderThread.load() != std::this_thread::get_id();
}

bool RunClaim::whileNotHeldElsewhere(const std::function<void()>& handOver)
{
    std::lock_guard<std::mutex> lock(ForkSafeMutex<HandOverTag>::get());
    if (heldByAnotherThread())
    {
        return false;
    }
    handOver();
    return true;
}

} // namespace QARNO_4_0_0
