#include "Util/MemoryLimit.hpp"

#include <cmath>
#include <fstream>
#include <limits>
#include <locale>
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

/// What the process holds already, in bytes, of the address space (the
/// first field of /proc/self/statm) and of its data (the sixth, data and
/// stack): what RLIMIT_AS and RLIMIT_DATA count. Zero when unknown.
void heldMemory(double& addressSpace, double& data)
{
    addressSpace = 0;
    data = 0;
    std::ifstream statm("/proc/self/statm");
    statm.imbue(std::locale::classic());
    unsigned long long fields[6] = {0, 0, 0, 0, 0, 0};
    for (auto& field : fields)
    {
        if (!(statm >> field))
        {
            return;
        }
    }
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0)
    {
        return;
    }
    addressSpace = static_cast<double>(fields[0]) * static_cast<double>(pageSize);
    data = static_cast<double>(fields[5]) * static_cast<double>(pageSize);
}

} // namespace

void MemoryLimit::check(double needed, const std::string& what, MemoryCheck when)
{
    const double physical = physicalMemory();
    const double addressSpaceLimit = processLimit(RLIMIT_AS);
    const double dataLimit = processLimit(RLIMIT_DATA);
    if (needed <= physical && std::isinf(addressSpaceLimit) && std::isinf(dataLimit))
    {
        return;
    }
    // Before the run a process limit counts what the process holds already
    // (an interpreter, its libraries, a cache): only the rest is left for
    // this. During the run what it holds is mostly the run's own.
    double process = std::numeric_limits<double>::infinity();
    double processLeft = process;
    if (MemoryCheck::DURING_RUN == when)
    {
        process = std::fmin(addressSpaceLimit, dataLimit);
        processLeft = process;
    }
    else if (!std::isinf(addressSpaceLimit) || !std::isinf(dataLimit))
    {
        double heldAddressSpace = 0;
        double heldData = 0;
        heldMemory(heldAddressSpace, heldData);
        const double addressSpaceLeft = std::fmax(0.0, addressSpaceLimit - heldAddressSpace);
        const double dataLeft = std::fmax(0.0, dataLimit - heldData);
        const bool byAddressSpace = (addressSpaceLeft <= dataLeft);
        process = byAddressSpace ? addressSpaceLimit : dataLimit;
        processLeft = byAddressSpace ? addressSpaceLeft : dataLeft;
    }
    if (needed <= physical && needed <= processLeft)
    {
        return;
    }
    if (physical <= processLeft)
    {
        QARNO_THROW(MemoryLimitException, what + " needs " + text(needed) +
                                              " of memory, more than the " + text(physical) +
                                              " of this machine");
    }
    if (MemoryCheck::DURING_RUN == when)
    {
        QARNO_THROW(MemoryLimitException, what + " needs " + text(needed) +
                                              " of memory, more than the " + text(process) +
                                              " that this process may use (ulimit)");
    }
    QARNO_THROW(MemoryLimitException,
                what + " needs " + text(needed) + " of memory, more than the " + text(processLeft) +
                    " left of the " + text(process) + " that this process may use (ulimit)");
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
