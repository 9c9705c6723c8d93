// The memory a run may count on: the lower of the machine's memory and what
// the process's own limit (`ulimit -v`, `ulimit -d`) leaves beyond what the
// process holds, and the refusal that names the one that holds. Each limit
// is set on a child process only: the test process keeps its own.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Util/MemoryLimit.hpp"
#include "support/TestSupport.hpp"

using namespace QARNO_4_0_0;

namespace
{

constexpr double GIB = 1024.0 * 1024.0 * 1024.0;

/// A soft limit that a child process sets on itself, in bytes.
struct Limit
{
    int resource;
    double bytes;
};

/// What `MemoryLimit::check(needed, "the poll", when)` says in a child
/// process that first sets `limits` on itself and then runs `hold` (which
/// takes memory that the child keeps): "accepted", or the message of the
/// refusal; "no limit: ..." when a limit could not be set, "nothing held"
/// when `hold` failed.
std::string checkInChild(const std::vector<Limit>& limits, double needed,
                         const std::function<bool()>& hold = nullptr,
                         MemoryCheck when = MemoryCheck::BEFORE_RUN)
{
    int ends[2] = {-1, -1};
    if (0 != ::pipe(ends))
    {
        return "no pipe";
    }
    const pid_t pid = ::fork();
    if (0 == pid)
    {
        ::close(ends[0]);
        std::string said;
        for (const auto& limit : limits)
        {
            struct rlimit current;
            if (0 != ::getrlimit(limit.resource, &current))
            {
                said = "no limit: getrlimit failed";
                break;
            }
            current.rlim_cur = static_cast<rlim_t>(limit.bytes);
            if (0 != ::setrlimit(limit.resource, &current))
            {
                said = "no limit: setrlimit failed";
                break;
            }
        }
        if (said.empty() && hold && !hold())
        {
            said = "nothing held";
        }
        if (said.empty())
        {
            try
            {
                MemoryLimit::check(needed, "the poll", when);
                said = "accepted";
            }
            catch (const MemoryLimitException& e)
            {
                said = e.getMessage();
            }
        }
        const ssize_t written = ::write(ends[1], said.data(), said.size());
        ::_exit((written == static_cast<ssize_t>(said.size())) ? 0 : 1);
    }
    ::close(ends[1]);
    std::string said;
    char buffer[512];
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof(buffer))) > 0;)
    {
        said.append(buffer, static_cast<size_t>(got));
    }
    ::close(ends[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        0 != WEXITSTATUS(status))
    {
        return "the child failed: " + said;
    }
    return said;
}

/// The address space that this process maps already, in bytes.
double mappedNow()
{
    std::ifstream statm("/proc/self/statm");
    double pages = 0;
    statm >> pages;
    return pages * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

double physicalMemory()
{
    return static_cast<double>(::sysconf(_SC_PHYS_PAGES)) *
           static_cast<double>(::sysconf(_SC_PAGESIZE));
}

/// What the limit of the memory cgroup of this process leaves of it, in
/// bytes: a limit tighter than those of a case names itself.
double cgroupRoom()
{
    const CgroupMemory cgroup = CgroupMemory::read("", MemoryCheck::BEFORE_RUN);
    return cgroup.limit - cgroup.used;
}

/// What a check in a child said: "accepted", or a refusal that begins with
/// `begins` and ends with `ends`.
void expectSaid(const std::string& said, const std::string& begins, const std::string& ends)
{
    if ("accepted" == begins)
    {
        EXPECT_EQ("accepted", said);
        return;
    }
    EXPECT_EQ(begins, said.substr(0, begins.size())) << said;
    EXPECT_TRUE(said.size() >= begins.size() + ends.size() &&
                0 == said.compare(said.size() - ends.size(), ends.size(), ends))
        << said;
}

TEST(MemoryLimit, AProcessLimitBelowTheMachineRefusesWhatItCannotHold)
{
    // A process under AddressSanitizer maps terabytes of shadow memory at
    // its start: it could take no limit of 1 GiB.
    if (mappedNow() > 0.5 * GIB || physicalMemory() < 4 * GIB || cgroupRoom() < 4 * GIB)
    {
        GTEST_SKIP() << "this process maps " << mappedNow() << " bytes; the machine holds "
                     << physicalMemory() << ", its memory cgroup leaves " << cgroupRoom();
    }
    // What the process maps already counts against its limit: a refusal
    // names what is left of the limit, which depends on the process, and
    // the limit itself.
    const std::string leftOf1GiB = " left of the 1.0 GiB that this process may use (ulimit)";
    const struct
    {
        const char* label;
        std::vector<Limit> limits;
        double needed;
        std::string begins;
        std::string ends;
    } cases[] = {
        {"ulimit -v",
         {{RLIMIT_AS, 1 * GIB}},
         2 * GIB,
         "the poll needs 2.0 GiB of memory, more than the ",
         leftOf1GiB},
        {"ulimit -d",
         {{RLIMIT_DATA, 1 * GIB}},
         2 * GIB,
         "the poll needs 2.0 GiB of memory, more than the ",
         leftOf1GiB},
        // The lower of the two holds, whichever it is.
        {"ulimit -v below ulimit -d",
         {{RLIMIT_AS, 1 * GIB}, {RLIMIT_DATA, 3 * GIB}},
         1.5 * GIB,
         "the poll needs 1.5 GiB of memory, more than the ",
         leftOf1GiB},
        {"ulimit -d below ulimit -v",
         {{RLIMIT_AS, 3 * GIB}, {RLIMIT_DATA, 1 * GIB}},
         1.5 * GIB,
         "the poll needs 1.5 GiB of memory, more than the ",
         leftOf1GiB},
        // Within what is left of the limit, the size is taken.
        {"within ulimit -v", {{RLIMIT_AS, 1 * GIB}}, 0.25 * GIB, "accepted", ""},
        {"within ulimit -d", {{RLIMIT_DATA, 1 * GIB}}, 0.25 * GIB, "accepted", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const std::string said = checkInChild(c.limits, c.needed);
        expectSaid(said, c.begins, c.ends);
    }
}

TEST(MemoryLimit, UnderADataLimitTheDataTheProcessHoldsCounts)
{
    if (mappedNow() > 0.5 * GIB || physicalMemory() < 4 * GIB || cgroupRoom() < 4 * GIB)
    {
        GTEST_SKIP() << "this process maps " << mappedNow() << " bytes; the machine holds "
                     << physicalMemory() << ", its memory cgroup leaves " << cgroupRoom();
    }
    // Under `ulimit -d` (1 GiB), 512 MiB are asked for. A block of 640 MiB
    // that the process took and never wrote holds no resident memory but is
    // data, which the limit counts: it changes the answer. A block shared
    // with no one is address space and no data: `ulimit -d` does not count
    // it.
    const auto mapping = [](int flags)
    {
        return [flags]
        {
            void* block =
                ::mmap(nullptr, static_cast<size_t>(640.0 * 1024 * 1024), PROT_READ | PROT_WRITE,
                       flags | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            return MAP_FAILED != block;
        };
    };
    const struct
    {
        const char* label;
        std::function<bool()> hold;
        std::string begins;
        std::string ends;
    } cases[] = {
        {"nothing more held", nullptr, "accepted", ""},
        {"640 MiB of data held, never written", mapping(MAP_PRIVATE),
         "the poll needs 512.0 MiB of memory, more than the ",
         " left of the 1.0 GiB that this process may use (ulimit)"},
        {"640 MiB of shared memory held", mapping(MAP_SHARED), "accepted", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const std::string said = checkInChild({{RLIMIT_DATA, 1 * GIB}}, 0.5 * GIB, c.hold);
        expectSaid(said, c.begins, c.ends);
    }
}

TEST(MemoryLimit, DuringARunOnlyWhatTheProcessCouldNeverHoldIsRefused)
{
    if (mappedNow() > 0.5 * GIB || physicalMemory() < 4 * GIB || cgroupRoom() < 4 * GIB)
    {
        GTEST_SKIP() << "this process maps " << mappedNow() << " bytes; the machine holds "
                     << physicalMemory() << ", its memory cgroup leaves " << cgroupRoom();
    }
    // Under `ulimit -v` (1 GiB) the process holds 640 MiB, as a run holds
    // its cache: 512 MiB do not fit in what is left. Before the run that is
    // the size's fault; during it, it is for the allocation to say, which
    // would fail as memory running out. What no process under the limit
    // could hold is refused all the same, naming the whole limit.
    const auto hold = []
    {
        return MAP_FAILED != ::mmap(nullptr, static_cast<size_t>(640.0 * 1024 * 1024),
                                    PROT_READ | PROT_WRITE,
                                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    };
    const struct
    {
        const char* label;
        double needed;
        MemoryCheck when;
        std::string begins;
        std::string ends;
    } cases[] = {
        {"before the run", 0.5 * GIB, MemoryCheck::BEFORE_RUN,
         "the poll needs 512.0 MiB of memory, more than the ",
         " left of the 1.0 GiB that this process may use (ulimit)"},
        {"during the run", 0.5 * GIB, MemoryCheck::DURING_RUN, "accepted", ""},
        {"beyond the limit during the run", 2 * GIB, MemoryCheck::DURING_RUN,
         "the poll needs 2.0 GiB of memory, more than the 1.0 GiB that this process may use "
         "(ulimit)",
         ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const std::string said = checkInChild({{RLIMIT_AS, 1 * GIB}}, c.needed, hold, c.when);
        expectSaid(said, c.begins, c.ends);
    }
}

TEST(MemoryLimit, BeyondTheMachineTheMachineIsNamed)
{
    // A process limit above the machine's memory, or none: the machine's
    // memory holds. Set above what the process maps already (a process
    // under AddressSanitizer maps terabytes), so that the child can go on.
    struct rlimit as;
    struct rlimit data;
    ASSERT_EQ(0, ::getrlimit(RLIMIT_AS, &as));
    ASSERT_EQ(0, ::getrlimit(RLIMIT_DATA, &data));
    const double physical = physicalMemory();
    const double room =
        std::fmin((RLIM_INFINITY == as.rlim_max) ? std::numeric_limits<double>::infinity()
                                                 : static_cast<double>(as.rlim_max),
                  (RLIM_INFINITY == data.rlim_max) ? std::numeric_limits<double>::infinity()
                                                   : static_cast<double>(data.rlim_max));
    const double above = mappedNow() + 2 * physical;
    if (room <= above)
    {
        GTEST_SKIP() << "this process may not raise its limits above the machine's memory";
    }
    if (cgroupRoom() < 2 * physical)
    {
        GTEST_SKIP() << "the memory cgroup of this process leaves it less than the machine";
    }
    const std::string said =
        checkInChild({{RLIMIT_AS, above}, {RLIMIT_DATA, above}}, 1.5 * physical);
    EXPECT_EQ("the poll needs " + MemoryLimit::text(1.5 * physical) + " of memory, more than the " +
                  MemoryLimit::text(physical) + " of this machine",
              said);
    EXPECT_EQ("accepted", checkInChild({{RLIMIT_AS, above}}, 0.5 * physical));
}

/// The files of a cgroup fixture: paths below its root, and their texts.
using Tree = std::vector<std::pair<std::string, std::string>>;

/// What `CgroupMemory::read` finds in `tree`, written in a folder of its own.
/// A text that makes its file a pipe, which no writer ever opens.
const std::string PIPE = "<a pipe>";

/// Writes the files of `tree` below `root`.
void writeTree(const std::string& root, const Tree& tree)
{
    for (const auto& [path, text] : tree)
    {
        const std::filesystem::path file = root + "/" + path;
        std::filesystem::create_directories(file.parent_path());
        if (PIPE == text)
        {
            EXPECT_EQ(0, ::mkfifo(file.c_str(), 0600));
            continue;
        }
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }
}

CgroupMemory readTree(const Tree& tree, MemoryCheck when = MemoryCheck::BEFORE_RUN)
{
    QarnoTest::TempDir dir;
    writeTree(dir.path(), tree);
    CgroupMemory::forgetPlace();
    return CgroupMemory::read(dir.path(), when);
}

constexpr double MIB = 1024.0 * 1024.0;

// The mounts of a machine with both versions (the memory controller in
// version 1) and of a machine with version 2 alone, as /proc/self/mountinfo
// gives them.
const std::string V1_MOUNTS =
    "23 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "33 32 0:30 / /sys/fs/cgroup/cpu rw,relatime shared:9 - cgroup cgroup rw,cpu\n"
    "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime shared:12 - cgroup cgroup rw,memory\n"
    "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
const std::string V2_MOUNTS =
    "23 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "30 23 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 "
    "rw,nsdelegate,memory_recursiveprot\n";
const std::string V1_ROOT = "sys/fs/cgroup/memory";
const std::string V2_ROOT = "sys/fs/cgroup";
// The largest limit of version 1: what a cgroup without a limit shows.
const std::string V1_NONE = "9223372036854771712\n";

TEST(CgroupMemory, TheTightestLimitOfTheProcessCgroupAndThoseAboveIt)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        const char* label;
        Tree tree;
        MemoryCheck when;
        double limit;
        double used;
        std::string source;
    } cases[] = {
        {"version 1: the usage less the inactive file cache",
         {{"proc/self/cgroup", "5:cpu:/\n4:memory:/batch/job\n0::/\n"},
          {"proc/self/mountinfo", V1_MOUNTS},
          {V1_ROOT + "/memory.limit_in_bytes", V1_NONE},
          {V1_ROOT + "/batch/memory.limit_in_bytes", V1_NONE},
          {V1_ROOT + "/batch/job/memory.limit_in_bytes", "1073741824\n"},
          {V1_ROOT + "/batch/job/memory.usage_in_bytes", "104857600\n"},
          {V1_ROOT + "/batch/job/memory.stat",
           "cache 60000000\ninactive_file 1\ntotal_inactive_file 52428800\n"}},
         MemoryCheck::BEFORE_RUN,
         1024 * MIB,
         50 * MIB,
         "memory.limit_in_bytes of the cgroup /batch/job"},
        {"version 2",
         {{"proc/self/cgroup", "0::/user.slice/job.service\n"},
          {"proc/self/mountinfo", V2_MOUNTS},
          {V2_ROOT + "/user.slice/memory.max", "max\n"},
          {V2_ROOT + "/user.slice/job.service/memory.max", "2147483648\n"},
          {V2_ROOT + "/user.slice/job.service/memory.current", "209715200\n"},
          {V2_ROOT + "/user.slice/job.service/memory.stat", "anon 1\ninactive_file 104857600\n"}},
         MemoryCheck::BEFORE_RUN,
         2048 * MIB,
         100 * MIB,
         "memory.max of the cgroup /user.slice/job.service"},
        {"a tighter parent",
         {{"proc/self/cgroup", "0::/batch/job/step\n"},
          {"proc/self/mountinfo", V2_MOUNTS},
          {V2_ROOT + "/batch/memory.max", "4294967296\n"},
          {V2_ROOT + "/batch/job/memory.max", "536870912\n"},
          {V2_ROOT + "/batch/job/memory.current", "0\n"},
          {V2_ROOT + "/batch/job/step/memory.max", "max\n"}},
         MemoryCheck::BEFORE_RUN,
         512 * MIB,
         0,
         "memory.max of the cgroup /batch/job"},
        // The parent's limit is larger, but what its other cgroups hold
        // leaves less room than the job's own limit: before the run the
        // parent holds, during it the smaller limit.
        {"a parent with less room left, before the run",
         {{"proc/self/cgroup", "0::/batch/job\n"},
          {"proc/self/mountinfo", V2_MOUNTS},
          {V2_ROOT + "/batch/memory.max", "2147483648\n"},
          {V2_ROOT + "/batch/memory.current", "2040109465\n"},
          {V2_ROOT + "/batch/job/memory.max", "1073741824\n"},
          {V2_ROOT + "/batch/job/memory.current", "10485760\n"}},
         MemoryCheck::BEFORE_RUN,
         2048 * MIB,
         2040109465,
         "memory.max of the cgroup /batch"},
        {"a parent with less room left, during the run",
         {{"proc/self/cgroup", "0::/batch/job\n"},
          {"proc/self/mountinfo", V2_MOUNTS},
          {V2_ROOT + "/batch/memory.max", "2147483648\n"},
          {V2_ROOT + "/batch/memory.current", "2040109465\n"},
          {V2_ROOT + "/batch/job/memory.max", "1073741824\n"},
          {V2_ROOT + "/batch/job/memory.current", "10485760\n"}},
         MemoryCheck::DURING_RUN,
         1024 * MIB,
         0,
         "memory.max of the cgroup /batch/job"},
        {"max everywhere",
         {{"proc/self/cgroup", "0::/user.slice/job.service\n"},
          {"proc/self/mountinfo", V2_MOUNTS},
          {V2_ROOT + "/user.slice/memory.max", "max\n"},
          {V2_ROOT + "/user.slice/job.service/memory.max", "max\n"}},
         MemoryCheck::BEFORE_RUN,
         inf,
         0,
         ""},
        {"the default of version 1 everywhere",
         {{"proc/self/cgroup", "4:memory:/batch\n"},
          {"proc/self/mountinfo", V1_MOUNTS},
          {V1_ROOT + "/memory.limit_in_bytes", V1_NONE},
          {V1_ROOT + "/batch/memory.limit_in_bytes", V1_NONE}},
         MemoryCheck::BEFORE_RUN,
         inf,
         0,
         ""},
        // A container sees its own cgroup as the top of the mount: the
        // mount's root names it, and nothing above it is seen.
        {"a container's mount, version 2",
         {{"proc/self/cgroup", "0::/docker/abc\n"},
          {"proc/self/mountinfo",
           "700 650 0:26 /docker/abc /sys/fs/cgroup ro,nosuid - cgroup2 cgroup rw\n"},
          {V2_ROOT + "/memory.max", "268435456\n"},
          {V2_ROOT + "/memory.current", "1048576\n"}},
         MemoryCheck::BEFORE_RUN,
         256 * MIB,
         1 * MIB,
         "memory.max of the cgroup /docker/abc"},
        {"a container's mount, version 1, a cgroup below it",
         {{"proc/self/cgroup", "4:memory,hugetlb:/docker/abc/work\n"},
          {"proc/self/mountinfo",
           "700 650 0:33 /docker/abc /sys/fs/cgroup/memory ro - cgroup cgroup rw,hugetlb,memory\n"},
          {V1_ROOT + "/memory.limit_in_bytes", "268435456\n"},
          {V1_ROOT + "/work/memory.limit_in_bytes", V1_NONE}},
         MemoryCheck::DURING_RUN,
         256 * MIB,
         0,
         "memory.limit_in_bytes of the cgroup /docker/abc"},
        {"a mount point with a blank",
         {{"proc/self/cgroup", "0::/job\n"},
          {"proc/self/mountinfo", "30 23 0:26 / /cg\\040roup rw - cgroup2 cgroup2 rw\n"},
          {"cg roup/job/memory.max", "1073741824\n"}},
         MemoryCheck::DURING_RUN,
         1024 * MIB,
         0,
         "memory.max of the cgroup /job"},
        // Version 1 before Linux 6.x: a parent that does not count its
        // children sets them no limit.
        {"version 1, a parent that does not count its children",
         {{"proc/self/cgroup", "4:memory:/batch/job\n"},
          {"proc/self/mountinfo", V1_MOUNTS},
          {V1_ROOT + "/batch/memory.limit_in_bytes", "536870912\n"},
          {V1_ROOT + "/batch/memory.use_hierarchy", "0\n"},
          {V1_ROOT + "/batch/job/memory.limit_in_bytes", "1073741824\n"}},
         MemoryCheck::DURING_RUN,
         1024 * MIB,
         0,
         "memory.limit_in_bytes of the cgroup /batch/job"},
        {"the memory controller in version 1, version 2 mounted beside",
         {{"proc/self/cgroup", "0::/other\n4:memory:/job\n"},
          {"proc/self/mountinfo", V1_MOUNTS},
          {V1_ROOT + "/job/memory.limit_in_bytes", "1073741824\n"},
          {"sys/fs/cgroup/unified/other/memory.max", "1048576\n"}},
         MemoryCheck::DURING_RUN,
         1024 * MIB,
         0,
         "memory.limit_in_bytes of the cgroup /job"},
        {"no memory controller mounted",
         {{"proc/self/cgroup", "4:memory:/job\n"},
          {"proc/self/mountinfo",
           "33 32 0:30 / /sys/fs/cgroup/cpu rw,relatime shared:9 - cgroup cgroup rw,cpu\n"},
          {"sys/fs/cgroup/cpu/job/memory.limit_in_bytes", "1048576\n"}},
         MemoryCheck::DURING_RUN,
         inf,
         0,
         ""},
        {"no cgroup files at all", {}, MemoryCheck::BEFORE_RUN, inf, 0, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const CgroupMemory found = readTree(c.tree, c.when);
        EXPECT_EQ(c.limit, found.limit);
        EXPECT_EQ(c.used, found.used);
        EXPECT_EQ(c.source, found.source);
    }
}

TEST(CgroupMemory, ThePlaceOfTheCgroupIsFoundOnceByEachRunAndByEachProcess)
{
    // The process is in /batch/job (1 GiB); its /proc/self files then say
    // /batch/other (512 MiB), as when it is moved, and the limit of
    // /batch/job becomes 768 MiB. The checks of one run keep the place it
    // found (the limit is read anew there; during the run, only for a size
    // beyond the limit read last); the next run, and a child forked during
    // this one, find /batch/other.
    QarnoTest::TempDir dir;
    const std::string job = V2_ROOT + "/batch/job/memory.max";
    const std::string other = V2_ROOT + "/batch/other/memory.max";
    writeTree(dir.path(), {{"proc/self/cgroup", "0::/batch/job\n"},
                           {"proc/self/mountinfo", V2_MOUNTS},
                           {job, "1073741824\n"},
                           {other, "536870912\n"}});
    CgroupMemory::forgetPlace();
    EXPECT_FALSE(CgroupMemory::knowsPlace());
    EXPECT_EQ(1024 * MIB, CgroupMemory::read(dir.path(), MemoryCheck::BEFORE_RUN).limit);
    EXPECT_TRUE(CgroupMemory::knowsPlace());

    writeTree(dir.path(), {{"proc/self/cgroup", "0::/batch/other\n"}, {job, "805306368\n"}});
    for (const auto when : {MemoryCheck::BEFORE_RUN, MemoryCheck::DURING_RUN})
    {
        const CgroupMemory kept = CgroupMemory::read(dir.path(), when);
        EXPECT_EQ(768 * MIB, kept.limit);
        EXPECT_EQ("memory.max of the cgroup /batch/job", kept.source);
    }

    // A forked child: the place of its own process.
    const pid_t pid = ::fork();
    if (0 == pid)
    {
        const CgroupMemory found = CgroupMemory::read(dir.path(), MemoryCheck::DURING_RUN);
        ::_exit(512 * MIB == found.limit ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && 0 == WEXITSTATUS(status)) << status;

    // During the run: the limit read last, read anew for a size beyond it.
    EXPECT_EQ(768 * MIB, CgroupMemory::duringRun(dir.path(), 100 * MIB).limit);
    writeTree(dir.path(), {{job, "1610612736\n"}});
    EXPECT_EQ(768 * MIB, CgroupMemory::duringRun(dir.path(), 100 * MIB).limit);
    EXPECT_EQ(1536 * MIB, CgroupMemory::duringRun(dir.path(), 1024 * MIB).limit);
    EXPECT_EQ(1536 * MIB, CgroupMemory::duringRun(dir.path(), 100 * MIB).limit);

    // The next run.
    CgroupMemory::forgetPlace();
    const CgroupMemory found = CgroupMemory::read(dir.path(), MemoryCheck::DURING_RUN);
    EXPECT_EQ(512 * MIB, found.limit);
    EXPECT_EQ("memory.max of the cgroup /batch/other", found.source);
    CgroupMemory::forgetPlace();
}

TEST(CgroupMemory, AFileOfAnotherFormSetsNoLimit)
{
    // Each case replaces the limit of the cgroup of 1 GiB, below a parent
    // of 2 GiB: the parent's limit is found. A usage that cannot be read
    // counts as nothing held.
    const std::string longLine(100000, '1');
    const struct
    {
        const char* label;
        std::string limit;
    } cases[] = {
        {"a number followed by a word", "1073741824 bytes\n"},
        {"letters in the number", "10737e4\n"},
        {"a sign", "-1\n"},
        {"a sign, plus", "+1073741824\n"},
        {"empty", ""},
        {"two lines", "1073741824\n1073741824\n"},
        {"a blank before", " 1073741824\n"},
        {"beyond 64 bits", "184467440737095516160\n"},
        {"a line longer than any cgroup file", longLine + "\n"},
        {"a NUL byte", std::string("1073741824\0\n", 12)},
        {"a file name in the place of a number", "/dev/zero\n"},
        {"a pipe in the place of the file", PIPE},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const CgroupMemory found = readTree({{"proc/self/cgroup", "0::/batch/job\n"},
                                             {"proc/self/mountinfo", V2_MOUNTS},
                                             {V2_ROOT + "/batch/memory.max", "2147483648\n"},
                                             {V2_ROOT + "/batch/memory.current", "junk\n"},
                                             {V2_ROOT + "/batch/job/memory.max", c.limit}});
        EXPECT_EQ(2048 * MIB, found.limit);
        EXPECT_EQ(0, found.used);
        EXPECT_EQ("memory.max of the cgroup /batch", found.source);
    }
    // Files of /proc that are not what the kernel writes: no limit, and
    // no failure.
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        const char* label;
        std::string cgroup;
        std::string mountinfo;
    } broken[] = {
        {"a cgroup line without its fields", "0:/batch/job\n", V2_MOUNTS},
        {"a relative cgroup path", "0::batch/job\n", V2_MOUNTS},
        {"a cgroup path out of the namespace", "0::/../batch/job\n", V2_MOUNTS},
        {"mount lines cut short", "0::/batch/job\n", "30 23 0:26 / /sys/fs/cgroup - cgroup2\n"},
        {"a mount line without its separator", "0::/batch/job\n",
         "30 23 0:26 / /sys/fs/cgroup rw shared:4 cgroup2 cgroup2 rw\n"},
        {"a mount point with a broken escape", "0::/batch/job\n",
         "30 23 0:26 / /sys/fs/cgroup\\04 rw - cgroup2 cgroup2 rw\n"},
        {"a mount of another part of the hierarchy", "0::/batch/job\n",
         "30 23 0:26 /other /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
        {"a mount whose root only begins like the cgroup", "0::/batch/job\n",
         "30 23 0:26 /bat /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
        {"mount information that never ends", "0::/batch/job\n", PIPE},
        {"a cgroup file that never ends", PIPE, V2_MOUNTS},
    };
    for (const auto& c : broken)
    {
        SCOPED_TRACE(c.label);
        const CgroupMemory found = readTree({{"proc/self/cgroup", c.cgroup},
                                             {"proc/self/mountinfo", c.mountinfo},
                                             {V2_ROOT + "/batch/memory.max", "2147483648\n"},
                                             {V2_ROOT + "/batch/job/memory.max", "1073741824\n"},
                                             {V2_ROOT + "/memory.max", "1048576\n"}});
        EXPECT_EQ(inf, found.limit);
        EXPECT_EQ("", found.source);
    }
}

TEST(MemoryLimit, SizesAreWrittenInBinaryUnitsWithOneDecimal)
{
    const struct
    {
        double bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {512, "512 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {1.5 * GIB, "1.5 GiB"},
        // 200000 points of 100000 coordinates of 16 bytes.
        {200000.0 * 100000.0 * 16.0, "298.0 GiB"},
        {1e30, "more than 1e30 bytes"},
        {std::numeric_limits<double>::infinity(), "more than 1e30 bytes"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(c.text, MemoryLimit::text(c.bytes));
    }
}

} // namespace
