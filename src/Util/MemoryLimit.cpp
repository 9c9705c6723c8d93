#include "Util/MemoryLimit.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <istream>
#include <limits>
#include <locale>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "Util/FileUtils.hpp"
#include "Util/ForkSafeMutex.hpp"
#include "Util/OutlivesExit.hpp"
#include "Util/StreamUtils.hpp"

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

/// Bounds on what is read of the files of /proc and of the cgroups: a file
/// beyond them is read no further (and sets no limit).
constexpr size_t MAX_LINE = 64 * 1024;
constexpr size_t MAX_LINES = 100000;

/// Calls `onLine` with each line of the file at `path`, without its line
/// end, until it answers false. False when the file cannot be read, is no
/// regular file (the files of /proc and of the cgroups are; a pipe put in
/// their place would never end), holds a NUL byte, a line longer than
/// MAX_LINE or more than MAX_LINES lines.
template <typename OnLine> bool forEachLine(const std::string& path, OnLine onLine)
{
    std::unique_ptr<std::istream> in;
    if (!openForReading(path, in))
    {
        return false;
    }
    std::string line;
    for (size_t lines = 0; lines <= MAX_LINES; ++lines)
    {
        const LineRead read = readTextLine(*in, line, MAX_LINE);
        if (LineRead::END == read)
        {
            return true;
        }
        if (LineRead::LINE != read || MAX_LINES == lines)
        {
            return false;
        }
        if (!onLine(line))
        {
            return true;
        }
    }
    return false;
}

/// The words of `text` between `separator`s, empty ones included.
std::vector<std::string> splitAt(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at = text.find(separator); std::string::npos != at;
         at = text.find(separator, start))
    {
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

/// A whole number of bytes made of digits only, or none.
std::optional<std::uint64_t> bytesIn(const std::string& word)
{
    std::uint64_t value = 0;
    const char* const end = word.data() + word.size();
    const auto [stop, error] = std::from_chars(word.data(), end, value);
    if (word.empty() || std::errc() != error || end != stop)
    {
        return std::nullopt;
    }
    return value;
}

/// The one line of a cgroup file, or none.
std::optional<std::string> oneLine(const std::string& path)
{
    std::optional<std::string> text;
    const bool read = forEachLine(path,
                                  [&text](const std::string& line)
                                  {
                                      if (text.has_value())
                                      {
                                          text.reset();
                                          return false;
                                      }
                                      text = line;
                                      return true;
                                  });
    return read ? text : std::nullopt;
}

/// The number that the line "<key> <bytes>" of a memory.stat file gives.
std::optional<std::uint64_t> statValue(const std::string& path, const std::string& key)
{
    std::optional<std::uint64_t> value;
    forEachLine(path,
                [&](const std::string& line)
                {
                    if (0 == line.compare(0, key.size() + 1, key + " "))
                    {
                        value = bytesIn(line.substr(key.size() + 1));
                        return false;
                    }
                    return true;
                });
    return value;
}

/// A path of /proc/self/mountinfo with its escapes undone ("\040" is a
/// blank); none when an escape is not one.
std::optional<std::string> unescapeMountPath(const std::string& field)
{
    std::string path;
    for (size_t i = 0; i < field.size(); ++i)
    {
        if ('\\' != field[i])
        {
            path.push_back(field[i]);
            continue;
        }
        if (i + 3 >= field.size())
        {
            return std::nullopt;
        }
        int code = 0;
        for (size_t k = 1; k <= 3; ++k)
        {
            const char digit = field[i + k];
            if (digit < '0' || digit > '7')
            {
                return std::nullopt;
            }
            code = 8 * code + (digit - '0');
        }
        if (code > 255)
        {
            return std::nullopt;
        }
        path.push_back(static_cast<char>(code));
        i += 3;
    }
    return path;
}

/// The cgroup of this process in the hierarchy that holds the memory
/// controller, as /proc/self/cgroup names it: a version 1 hierarchy with
/// "memory" among its controllers, else the version 2 hierarchy.
struct ProcessCgroup
{
    bool version2 = false;
    std::string path;
};

std::optional<ProcessCgroup> processCgroup(const std::string& root)
{
    std::optional<ProcessCgroup> version1;
    std::optional<ProcessCgroup> version2;
    forEachLine(root + "/proc/self/cgroup",
                [&](const std::string& line)
                {
                    // "<id>:<controllers>:<path>"; the path may hold ':'.
                    const size_t first = line.find(':');
                    const size_t second =
                        (std::string::npos == first) ? first : line.find(':', first + 1);
                    if (std::string::npos == second)
                    {
                        return true;
                    }
                    const std::string id = line.substr(0, first);
                    const std::string controllers = line.substr(first + 1, second - first - 1);
                    const std::string path = line.substr(second + 1);
                    const auto names = splitAt(controllers, ',');
                    if (std::find(names.begin(), names.end(), "memory") != names.end())
                    {
                        version1 = ProcessCgroup{false, path};
                        return false;
                    }
                    if ("0" == id && controllers.empty())
                    {
                        version2 = ProcessCgroup{true, path};
                    }
                    return true;
                });
    return version1.has_value() ? version1 : version2;
}

/// The folder of the mount of that hierarchy that shows the process's
/// cgroup, with the cgroup its top folder is (the root field of the mount:
/// "/" unless only part of the hierarchy is mounted, as in a container).
struct CgroupMount
{
    std::string folder;
    std::string top;
};

/// Whether `path` is `top` or a cgroup below it.
bool isWithin(const std::string& path, const std::string& top)
{
    return "/" == top || path == top ||
           (0 == path.compare(0, top.size(), top) && path.size() > top.size() &&
            '/' == path[top.size()]);
}

std::optional<CgroupMount> cgroupMount(const std::string& root, const ProcessCgroup& cgroup)
{
    std::optional<CgroupMount> found;
    forEachLine(
        root + "/proc/self/mountinfo",
        [&](const std::string& line)
        {
            // "<id> <parent> <major:minor> <root> <mount point> <options>
            // [optional fields] - <type> <source> <super options>"
            const auto fields = splitAt(line, ' ');
            const auto dash = std::find(fields.begin(), fields.end(), "-");
            if (fields.size() < 6 || dash < fields.begin() + 6 || fields.end() - dash < 4)
            {
                return true;
            }
            const std::string& type = dash[1];
            const auto options = splitAt(dash[3], ',');
            const bool holds = cgroup.version2
                                   ? ("cgroup2" == type)
                                   : ("cgroup" == type && std::find(options.begin(), options.end(),
                                                                    "memory") != options.end());
            const auto top = unescapeMountPath(fields[3]);
            const auto folder = unescapeMountPath(fields[4]);
            if (holds && top.has_value() && folder.has_value() && isWithin(cgroup.path, *top))
            {
                found = CgroupMount{*folder, *top};
                return false;
            }
            return true;
        });
    return found;
}

/// The limit a cgroup file sets: "max", the huge default of version 1 (the
/// largest count of pages the kernel keeps), anything else than a number
/// set none.
double limitIn(const std::string& path)
{
    const auto text = oneLine(path);
    const auto bytes = text.has_value() ? bytesIn(*text) : std::nullopt;
    constexpr std::uint64_t NO_LIMIT = std::uint64_t(1) << 62;
    if (!bytes.has_value() || *bytes >= NO_LIMIT)
    {
        return std::numeric_limits<double>::infinity();
    }
    return static_cast<double>(*bytes);
}

/// Where the limits of the process's memory cgroup are: the folder of each
/// cgroup from the process's up to the top of the mount (the process's
/// first), with the file of its limit. No folder when the process has no
/// memory cgroup that this process can see.
struct CgroupPlace
{
    struct Level
    {
        std::string folder;
        std::string name;
    };
    bool version2 = false;
    std::vector<Level> levels;
};

CgroupPlace findPlace(const std::string& root)
{
    CgroupPlace place;
    const auto cgroup = processCgroup(root);
    if (!cgroup.has_value() || cgroup->path.empty() || '/' != cgroup->path[0])
    {
        return place;
    }
    const auto mount = cgroupMount(root, *cgroup);
    if (!mount.has_value())
    {
        return place;
    }
    // The cgroups from the process's up to the top of the mount. A path
    // that leaves the mount (a ".." of a cgroup namespace) sets no limit.
    const std::string below =
        ("/" == mount->top) ? cgroup->path : cgroup->path.substr(mount->top.size());
    std::vector<std::string> names;
    for (const auto& name : splitAt(below, '/'))
    {
        if (".." == name || "." == name)
        {
            return place;
        }
        if (!name.empty())
        {
            names.push_back(name);
        }
    }
    place.version2 = cgroup->version2;
    for (size_t depth = names.size() + 1; depth-- > 0;)
    {
        std::string folder = root + mount->folder;
        std::string name = ("/" == mount->top) ? "" : mount->top;
        for (size_t i = 0; i < depth; ++i)
        {
            folder += "/" + names[i];
            name += "/" + names[i];
        }
        place.levels.push_back({folder, name.empty() ? "/" : name});
    }
    return place;
}

/// The place found last by this thread, for the root it was found under
/// and the process that found it. A run forgets it at its start
/// (`CgroupMemory::forgetPlace`), so that each run finds the place once:
/// a process moved to another cgroup between runs is seen by its next run,
/// one moved during a run is not, and its checks during the run read the
/// limits of the cgroup it started in. A forked child finds its own at its
/// first check: it may have been moved since the fork. One for the process,
/// under its lock (`placeLock`, which a fork never leaves taken in the
/// child), and never destroyed: a handler of the exit may reset the library
/// between runs (`OutlivesExit`).
struct KeptPlace
{
    bool known = false;
    std::string root;
    unsigned forks = 0;
    CgroupPlace place;
    /// The smallest limit found there by the last reading of the limits
    /// during the run (`CgroupMemory::duringRun`), when there was one.
    std::optional<CgroupMemory> duringRun;
};

struct KeptPlaceTag;

std::mutex& placeLock()
{
    return ForkSafeMutex<KeptPlaceTag>::get();
}

/// Under `placeLock`.
KeptPlace& keptPlace()
{
    static OutlivesExit<KeptPlace> kept;
    return *kept;
}

/// How many forks made the process from the one that loaded the library:
/// counted in the child by a fork handler, so that a check tells a child
/// from its parent without asking the kernel for its process id.
std::atomic<unsigned> gForks{0};

void countFork()
{
    gForks.fetch_add(1, std::memory_order_relaxed);
}

/// Under `placeLock`.
const CgroupPlace& placeUnder(const std::string& root)
{
    // Registered before the first place is kept, and once.
    static const bool countsForks = (0 == ::pthread_atfork(nullptr, nullptr, countFork));
    KeptPlace& kept = keptPlace();
    const unsigned forks = gForks.load(std::memory_order_relaxed);
    if (!countsForks || !kept.known || kept.root != root || kept.forks != forks)
    {
        // Forgotten first: a find that throws (std::bad_alloc) leaves no
        // half place behind.
        kept.known = false;
        kept.duringRun.reset();
        kept.place = findPlace(root);
        kept.root = root;
        kept.forks = forks;
        kept.known = countsForks;
    }
    return kept.place;
}

/// The tightest limit of the cgroups at `place` (`CgroupMemory::read`).
CgroupMemory limitsAt(const CgroupPlace& place, MemoryCheck when)
{
    CgroupMemory tightest;
    const bool version2 = place.version2;
    const std::string limitFile = version2 ? "memory.max" : "memory.limit_in_bytes";
    double tightestRoom = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < place.levels.size(); ++i)
    {
        const std::string& folder = place.levels[i].folder;
        const double limit = limitIn(folder + "/" + limitFile);
        if (std::isinf(limit))
        {
            continue;
        }
        // Version 1 charges a cgroup to its parent only when the parent
        // says so, as its own parents then do (always since Linux 5.11):
        // above one that does not, no limit counts this process.
        if (!version2 && i > 0 &&
            oneLine(folder + "/memory.use_hierarchy") == std::optional<std::string>("0"))
        {
            break;
        }
        double used = 0;
        if (MemoryCheck::BEFORE_RUN == when)
        {
            // The cache of files that the cgroup read, which the kernel
            // takes back before it ends a process of it, is not held.
            const auto usage =
                oneLine(folder + (version2 ? "/memory.current" : "/memory.usage_in_bytes"));
            const auto bytes = usage.has_value() ? bytesIn(*usage) : std::nullopt;
            if (bytes.has_value())
            {
                const auto cache = statValue(folder + "/memory.stat",
                                             version2 ? "inactive_file" : "total_inactive_file");
                used = std::fmax(0.0, static_cast<double>(*bytes) -
                                          static_cast<double>(cache.value_or(0)));
            }
        }
        const double room = limit - used;
        if (room < tightestRoom)
        {
            tightestRoom = room;
            tightest.limit = limit;
            tightest.used = used;
            tightest.source = limitFile + " of the cgroup " + place.levels[i].name;
        }
    }
    return tightest;
}

} // namespace

void CgroupMemory::forgetPlace()
{
    const std::lock_guard<std::mutex> lock(placeLock());
    KeptPlace& kept = keptPlace();
    kept.known = false;
    kept.duringRun.reset();
    kept.place = CgroupPlace();
}

bool CgroupMemory::knowsPlace()
{
    const std::lock_guard<std::mutex> lock(placeLock());
    return keptPlace().known;
}

CgroupMemory CgroupMemory::read(const std::string& root, MemoryCheck when)
{
    const std::lock_guard<std::mutex> lock(placeLock());
    return limitsAt(placeUnder(root), when);
}

CgroupMemory CgroupMemory::duringRun(const std::string& root, double needed)
{
    const std::lock_guard<std::mutex> lock(placeLock());
    const CgroupPlace& place = placeUnder(root);
    KeptPlace& kept = keptPlace();
    if (kept.known && kept.duringRun.has_value() && needed <= kept.duringRun->limit)
    {
        return *kept.duringRun;
    }
    CgroupMemory found = limitsAt(place, MemoryCheck::DURING_RUN);
    if (kept.known)
    {
        kept.duringRun = found;
    }
    return found;
}

void MemoryLimit::check(double needed, const std::string& what, MemoryCheck when)
{
    const double physical = physicalMemory();
    const double addressSpaceLimit = processLimit(RLIMIT_AS);
    const double dataLimit = processLimit(RLIMIT_DATA);
    // Before the run a process limit counts what the process holds already
    // (an interpreter, its libraries, a cache): only the rest is left for
    // this. During the run what it holds is mostly the run's own.
    double process = std::numeric_limits<double>::infinity();
    double processLeft = process;
    std::string processSource = "ulimit";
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
    // The memory cgroup counts likewise, what its processes hold against
    // its limit.
    const CgroupMemory cgroup = (MemoryCheck::DURING_RUN == when)
                                    ? CgroupMemory::duringRun("", needed)
                                    : CgroupMemory::read("", when);
    const double cgroupLeft = std::fmax(0.0, cgroup.limit - cgroup.used);
    if (cgroupLeft < processLeft)
    {
        process = cgroup.limit;
        processLeft = cgroupLeft;
        processSource = cgroup.source;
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
                                              " that this process may use (" + processSource + ")");
    }
    QARNO_THROW(MemoryLimitException, what + " needs " + text(needed) +
                                          " of memory, more than the " + text(processLeft) +
                                          " left of the " + text(process) +
                                          " that this process may use (" + processSource + ")");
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
