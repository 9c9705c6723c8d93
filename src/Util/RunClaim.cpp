#include "Util/RunClaim.hpp"

#include <atomic>
#include <mutex>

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
    gHolderProcess.compare_exchange_strong(self, 0);
}

bool RunClaim::underWay() noexcept
{
    return 0 != gHolderProcess.load();
}

bool RunClaim::whileNoRunUnderWay(const std::function<void()>& handOver)
{
    std::lock_guard<std::mutex> lock(ForkSafeMutex<HandOverTag>::get());
    if (underWay())
    {
        return false;
    }
    handOver();
    return true;
}

} // namespace QARNO_4_0_0
