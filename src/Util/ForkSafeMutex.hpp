#ifndef QARNO_UTIL_FORKSAFEMUTEX_HPP
#define QARNO_UTIL_FORKSAFEMUTEX_HPP

#include <mutex>

#include <pthread.h>

#include "Util/OutlivesExit.hpp"

namespace QARNO_4_0_0
{

/// A process-wide mutex, one for each `Tag`, that a fork() never leaves
/// taken in the child: the fork waits for it, and the parent and the child
/// each give it back afterwards. A child forked while another thread held it
/// (building a parameter set, say) can take it; with a plain mutex it would
/// wait for a thread that the child does not have.
///
///     struct RegistryTag;
///     std::lock_guard<std::mutex> lock(ForkSafeMutex<RegistryTag>::get());
///
/// Made at its first use and never destroyed (`OutlivesExit`): objects in
/// static storage may take it at the process's exit.
template <typename Tag> class ForkSafeMutex
{
public:
    static std::mutex& get()
    {
        static OutlivesExit<std::mutex> mutex;
        static const bool watched =
            (0 == ::pthread_atfork([] { get().lock(); }, [] { get().unlock(); },
                                   [] { get().unlock(); }));
        static_cast<void>(watched);
        return *mutex;
    }
};

} // namespace QARNO_4_0_0

#endif
