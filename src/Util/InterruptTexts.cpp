#include "Util/InterruptTexts.hpp"

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

#include "Util/RunClaim.hpp"
#include "Util/SignalRecord.hpp"
#include "Util/StandardOutput.hpp"

namespace QARNO_4_0_0
{

namespace
{

/// The last interrupt (its number in the record) whose texts were claimed,
/// and the last whose texts, said at once, are written.
std::atomic<std::sig_atomic_t> claimed{0};
std::atomic<std::sig_atomic_t> said{0};
/// The other thread is between its look at the run's thread and the end of
/// its texts.
std::atomic<bool> saying{false};
/// The buffer of std::cout at load, before a program could replace it.
std::streambuf* const coutBufferAtLoad = std::cout.rdbuf();

bool claim(std::sig_atomic_t interrupt)
{
    std::sig_atomic_t last = claimed.load();
    while (last < interrupt)
    {
        if (claimed.compare_exchange_weak(last, interrupt))
        {
            return true;
        }
    }
    return false;
}

} // namespace

bool InterruptTexts::sayFirstAtOnce()
{
    if (!SignalRecord::interruptPending() || SignalRecord::interruptsEndRun())
    {
        return false;
    }
    const std::sig_atomic_t interrupt = SignalRecord::getInterrupts();
    if (!claim(interrupt))
    {
        return false;
    }
    try
    {
        say();
    }
    catch (...)
    {
        // A stream set to throw on failure: the run stops all the same.
    }
    said.store(interrupt);
    return true;
}

bool InterruptTexts::sayFirstFromOtherThread()
{
    // Set before the look, as the run's thread clears evaluating before it
    // looks at this (both sequentially consistent): either the look here
    // sees the run's thread back, or that thread sees this one saying and
    // waits.
    saying.store(true);
    const bool said =
        SignalRecord::evaluating() && coutBufferAtLoad == std::cout.rdbuf() && sayFirstAtOnce();
    saying.store(false);
    return said;
}

void InterruptTexts::awaitOtherThread() noexcept
{
    // A process forked meanwhile has no such thread.
    while (saying.load() && !RunClaim::inForkedCopy())
    {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

bool InterruptTexts::claimForRun(std::sig_atomic_t interrupt)
{
    if (claim(interrupt))
    {
        return true;
    }
    // Claimed by the thread that says them at once, which may still be
    // writing them. A process forked meanwhile has no such thread.
    while (said.load() < interrupt && !RunClaim::inForkedCopy())
    {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
}

void InterruptTexts::say()
{
    if (const StandardOutput::Turn turn{})
    {
        turn.out() << std::endl << "QARNO caught User interruption." << std::endl;
        turn.out() << "Please wait..." << std::endl;
    }
}

void InterruptTexts::reset()
{
    claimed.store(0);
    said.store(0);
}

} // namespace QARNO_4_0_0
