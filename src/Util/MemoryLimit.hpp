#ifndef QARNO_UTIL_MEMORYLIMIT_HPP
#define QARNO_UTIL_MEMORYLIMIT_HPP

#include <cstddef>
#include <limits>
#include <string>

#include "Util/Exception.hpp"

namespace QARNO_4_0_0
{

/// A structure that a run would build and that cannot fit in memory: the
/// run is refused before it allocates any of it.
class MemoryLimitException : public Exception
{
public:
    MemoryLimitException(const std::string& file, size_t line, const std::string& msg);
};

/// When a size is checked: before the run takes memory or evaluates
/// anything, or during the run, once it evaluated points.
enum class MemoryCheck
{
    BEFORE_RUN,
    DURING_RUN
};

/// The limit that the memory cgroup of this process sets (control groups
/// version 1 or 2: a container, a batch job, a systemd unit with
/// `MemoryMax`), the tightest of its cgroup and those above it: beyond it
/// the kernel kills the process without a word.
///
/// Found as the kernel tells it: the memory line of /proc/self/cgroup (a
/// version 1 "memory" hierarchy, else the version 2 "0::" line) gives the
/// cgroup, /proc/self/mountinfo where its hierarchy is mounted (a mount of
/// part of it, as a container sees it, through the root field of the mount).
/// Each cgroup from the process's up to the top of the mount may set a limit
/// (`memory.limit_in_bytes`, `memory.max`): "max", the huge default of
/// version 1, a file that cannot be read or that holds anything else set
/// none, so that a file of an unexpected form never fails a run.
class CgroupMemory
{
public:
    /// The tightest limit in bytes; infinity when none is set.
    double limit = std::numeric_limits<double>::infinity();
    /// What its cgroup holds already (its usage, less the file cache that
    /// the kernel can give back to it): the cgroup's, with the other
    /// processes in it. Zero when unknown, and when not asked for.
    double used = 0;
    /// Where the limit is set, for a message: "memory.max of the cgroup
    /// /system.slice/job.service".
    std::string source;

    /// The limit of the memory cgroup of this process, read under `root`
    /// ("" for the file system's own; a test gives a folder that holds
    /// proc/self/cgroup, proc/self/mountinfo and the mounts). Before the run
    /// the tightest limit is the one that leaves the least room beyond what
    /// its cgroup holds, with `used`; during the run the smallest.
    ///
    /// The place of the cgroups (/proc/self/cgroup and /proc/self/mountinfo)
    /// is found once and kept, for `root` and the process that found it,
    /// until `forgetPlace`; the limits, and before the run what
    /// the cgroups hold, are read at every call, as the kernel counts them
    /// then (`duringRun` reads them only when a size is beyond the ones it
    /// read last). A run forgets the place at its start: each run finds it once,
    /// so that a process moved to another cgroup is seen by its next run
    /// (one moved during a run is checked against the cgroup it started
    /// in). A forked child finds its own at its first call.
    static CgroupMemory read(const std::string& root, MemoryCheck when);

    /// During the run, for a size of `needed` bytes: the smallest limit as
    /// the last reading found it (`read` with DURING_RUN, kept
    /// with the place), read anew when `needed` is beyond it. A check that
    /// admits a size reads no file, and a limit raised since the reading is
    /// seen before a size is refused; one lowered since is not (the kernel
    /// enforces it as it enforces the memory that the run fills).
    static CgroupMemory duringRun(const std::string& root, double needed);

    /// The next `read` finds the place of the cgroups anew.
    static void forgetPlace();
    /// Whether a place found by `read` is kept.
    static bool knowsPlace();
};

/// The memory a run may count on, and the refusal of a structure beyond it.
///
/// The limit is the machine's physical memory, or what the process's own
/// limit (`ulimit -v`, `ulimit -d`) leaves beyond what the process holds
/// already (an interpreter, its libraries, the cache), or what the limit of
/// its memory cgroup (`CgroupMemory`) leaves beyond what the cgroup holds,
/// when that is lower: besides the processes of its cgroup, it does not
/// depend on what other processes hold at that moment.
///
/// During the run what the process holds is mostly the run's own (its cache,
/// its points), and the sizes were checked before it: a size is then refused
/// only when the process could never hold it, beyond the machine or the
/// whole of its limit. One that only what is left cannot hold is left to its
/// allocation, whose failure (`std::bad_alloc`) is memory that ran out
/// during the run, not a setting too large; nor does a guess from the
/// address space end a run that the free memory of its heap would serve.
/// Such a check, made at every iteration by the searches, reads no file
/// unless the size is beyond the limit of the cgroup read last
/// (`CgroupMemory::duringRun`).
///
///     MemoryLimit::check(bytes, "the first poll of dimension 100000 (200000 points)");
class MemoryLimit
{
public:
    MemoryLimit() = delete;

    /// Throws `MemoryLimitException` "<what> needs <size> of memory, more than
    /// the <limit> of this machine" (or "the <left> left of the <limit> that
    /// this process may use (ulimit)"; during the run "the <limit> that this
    /// process may use (ulimit)"; for the limit of the cgroup "(memory.max of
    /// the cgroup /a/b)" in place of "(ulimit)") when `needed` bytes are
    /// above it.
    static void check(double needed, const std::string& what,
                      MemoryCheck when = MemoryCheck::BEFORE_RUN);

    /// A size for a message: "512 bytes", "1.5 KiB", "298.0 GiB".
    static std::string text(double bytes);
};

} // namespace QARNO_4_0_0

#endif
