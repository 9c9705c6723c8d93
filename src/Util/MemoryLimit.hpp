#ifndef QARNO_UTIL_MEMORYLIMIT_HPP
#define QARNO_UTIL_MEMORYLIMIT_HPP

#include <cstddef>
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

/// The memory a run may count on, and the refusal of a structure beyond it.
///
/// The limit is the machine's physical memory, or what the process's own
/// limit (`ulimit -v`, `ulimit -d`) leaves beyond what the process holds
/// already (an interpreter, its libraries, the cache) when that is lower:
/// it does not depend on what other processes hold at that moment.
///
/// During the run what the process holds is mostly the run's own (its cache,
/// its points), and the sizes were checked before it: a size is then refused
/// only when the process could never hold it, beyond the machine or the
/// whole of its limit. One that only what is left cannot hold is left to its
/// allocation, whose failure (`std::bad_alloc`) is memory that ran out
/// during the run, not a setting too large; nor does a guess from the
/// address space end a run that the free memory of its heap would serve.
///
///     MemoryLimit::check(bytes, "the first poll of dimension 100000 (200000 points)");
class MemoryLimit
{
public:
    MemoryLimit() = delete;

    /// Throws `MemoryLimitException` "<what> needs <size> of memory, more than
    /// the <limit> of this machine" (or "the <left> left of the <limit> that
    /// this process may use (ulimit)"; during the run "the <limit> that this
    /// process may use (ulimit)") when `needed` bytes are above it.
    static void check(double needed, const std::string& what,
                      MemoryCheck when = MemoryCheck::BEFORE_RUN);

    /// A size for a message: "512 bytes", "1.5 KiB", "298.0 GiB".
    static std::string text(double bytes);
};

} // namespace QARNO_4_0_0

#endif
