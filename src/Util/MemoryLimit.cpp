#include "Util/MemoryLimit.hpp"

#include <cmath>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>

namespace QARNO_4_0_0
{

MemoryLimitException::MemoryLimitException(const std::string& file, size_t line,
                                           const std::string& msg)
    : Exception(file, line, msg)
{
}

namespace
{

/// The soft limit of a resource, or infinity when there is none.
double processLimit(int resource)
{
    struct rlimit limit;
    if (0 != getrlimit(resource, &limit) || RLIM_INFINITY == limit.rlim_cur)
    {
        return std::numeric_limits<double>::infinity();
    }
    return static_cast<double>(limit.rlim_cur);
}

double physicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
    {
        return std::numeric_limits<double>::infinity();
    }
    return static_cast<double>(pages) * static_cast<double>(pageSize);
}

} // namespace

void MemoryLimit::check(double needed, const std::string& what)
{
    const double physical = physicalMemory();
    const double process = std::fmin(processLimit(RLIMIT_AS), processLimit(RLIMIT_DATA));
    if (needed <= physical && needed <= process)
    {
        return;
    }
    const bool machine = (physical <= process);
    QARNO_THROW(MemoryLimitException,
                what + " needs " + text(needed) + " of memory, more than the " +
                    text(machine ? physical : process) +
                    (machine ? " of this machine" : " that this process may use (ulimit)"));
}

std::string MemoryLimit::text(double bytes)
{
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (!(bytes < 1e30))
    {
        return "more than 1e30 bytes";
    }
    if (bytes < 1024.0)
    {
        return std::to_string(static_cast<long long>(bytes)) + " bytes";
    }
    double value = bytes / 1024.0;
    size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < sizeof(units) / sizeof(units[0]))
    {
        value /= 1024.0;
        ++unit;
    }
    // One decimal, rounded, without the locale: 298.04 -> "298.0".
    const long long tenths = std::llround(value * 10.0);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + units[unit];
}

} // namespace QARNO_4_0_0
