#ifndef QARNO_UTIL_PROCESSID_HPP
#define QARNO_UTIL_PROCESSID_HPP

#include <sys/types.h>

namespace QARNO_4_0_0
{

/// The id of the calling process, as getpid(2) gives it, without a system
/// call once known: the checks that run at every evaluation (which process
/// holds the run, whether this process is a copy forked inside the
/// program's code) ask it. Kept in a page that the kernel empties in a
/// child that gets a copy of the memory (MADV_WIPEONFORK), however that
/// child was made (fork, a clone of its own without CLONE_VM, _Fork), none
/// of which a fork handler needs to see: such a child asks the kernel once,
/// at its first question. A child that shares the memory (vfork, a clone
/// with CLONE_VM) shares the page as well: it would read its parent's id
/// there, or leave its own there for the parent. No such child may ask: it
/// only executes a program or ends (vfork's; posix_spawn's, whose signals
/// are at their default dispositions meanwhile). Where the kernel cannot
/// empty such a page, every question asks the kernel. Async-signal-safe
/// once the page is made, which the library's load does; the first question
/// of each process then asks the kernel.
class ProcessId
{
public:
    ProcessId() = delete;

    static pid_t current() noexcept;
};

} // namespace QARNO_4_0_0

#endif
