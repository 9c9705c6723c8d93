#ifndef QARNO_UTIL_PROCESSID_HPP
#define QARNO_UTIL_PROCESSID_HPP

#include <sys/types.h>

namespace QARNO_4_0_0
{

/// The id of the calling process, as getpid(2) gives it, without a system
/// call once known: the checks that run at every evaluation (which process
/// holds the run, whether this process is a copy forked inside the
/// program's code) ask it. Kept in a page that the kernel empties in the
/// child at every fork (MADV_WIPEONFORK), however the child was made (fork,
/// a clone of its own, _Fork), none of which a fork handler needs to see: a
/// child asks the kernel once, at its first question. Where the kernel
/// cannot empty such a page, every question asks the kernel.
/// Async-signal-safe once made, which the first question does (the
/// library's load asks it).
class ProcessId
{
public:
    ProcessId() = delete;

    static pid_t current() noexcept;
};

} // namespace QARNO_4_0_0

#endif
