#include "Util/ProcessId.hpp"

#include <atomic>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace QARNO_4_0_0
{

namespace
{

static_assert(std::atomic<pid_t>::is_always_lock_free, "read by signal handlers");

/// The page that keeps the id; none where the kernel cannot empty it at a
/// fork. Never given back.
std::atomic<pid_t>* makeKept() noexcept
{
#ifdef MADV_WIPEONFORK
    const long size = ::sysconf(_SC_PAGESIZE);
    if (size <= 0)
    {
        return nullptr;
    }
    void* page = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (MAP_FAILED == page)
    {
        return nullptr;
    }
    if (0 != ::madvise(page, static_cast<size_t>(size), MADV_WIPEONFORK))
    {
        ::munmap(page, static_cast<size_t>(size));
        return nullptr;
    }
    // Zero, as the kernel leaves it in a child: not known yet.
    return new (page) std::atomic<pid_t>(0);
#else
    return nullptr;
#endif
}

std::atomic<pid_t>* kept() noexcept
{
    static std::atomic<pid_t>* const page = makeKept();
    return page;
}

/// Made as the library loads, before any handler may ask.
[[maybe_unused]] const bool MADE_AT_LOAD = (kept(), true);

} // namespace

pid_t ProcessId::current() noexcept
{
    std::atomic<pid_t>* const page = kept();
    if (nullptr == page)
    {
        return ::getpid();
    }
    pid_t pid = page->load(std::memory_order_relaxed);
    if (0 == pid)
    {
        // First question of this process: the same answer whichever thread
        // asks.
        pid = ::getpid();
        page->store(pid, std::memory_order_relaxed);
    }
    return pid;
}

} // namespace QARNO_4_0_0
