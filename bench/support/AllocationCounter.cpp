/*
 * Counts calls of the global operator new, and tracks the bytes held by blocks not yet deleted,
 * measured with malloc_usable_size, together with the highest such figure since the last reset.
 * New and delete keep the counters current through relaxed atomics, so each counter stays exact on
 * its own.
 */
#include "support/AllocationCounter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

#include <malloc.h>

namespace
{
std::atomic<std::uint64_t> g_allocations{0};
std::atomic<std::uint64_t> g_liveBytes{0};
std::atomic<std::uint64_t> g_peakBytes{0};

void raisePeak(std::uint64_t live) noexcept
{
    std::uint64_t peak = g_peakBytes.load(std::memory_order_relaxed);
    // On a failed exchange `peak` is reloaded, and the loop stops once `live` no longer exceeds
    // it.
    while (live > peak && !g_peakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed))
    {
    }
}

void release(void* p) noexcept
{
    if (p != nullptr)
    {
        g_liveBytes.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
        std::free(p);
    }
}
} // namespace

namespace QarnoBench
{

std::uint64_t allocationCount()
{
    return g_allocations.load(std::memory_order_relaxed);
}

double allocationsPer(std::uint64_t before, double count)
{
    return static_cast<double>(allocationCount() - before) / count;
}

std::uint64_t liveBytes()
{
    return g_liveBytes.load(std::memory_order_relaxed);
}

std::uint64_t peakLiveBytes()
{
    return g_peakBytes.load(std::memory_order_relaxed);
}

void resetPeakLiveBytes()
{
    // The peak restarts from the current live bytes, so the peak minus an earlier liveBytes() is
    // what the operation added.
    g_peakBytes.store(g_liveBytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

} // namespace QarnoBench

// Counting replacements of the global allocation functions; the aligned and
// array forms forward to these.
void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request still gets one byte, so it returns a distinct block.
    if (void* p = std::malloc(size == 0 ? 1 : size))
    {
        const std::uint64_t held = malloc_usable_size(p);
        // fetch_add returns the old total; adding `held` gives the new one.
        raisePeak(g_liveBytes.fetch_add(held, std::memory_order_relaxed) + held);
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    release(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    release(p);
}
