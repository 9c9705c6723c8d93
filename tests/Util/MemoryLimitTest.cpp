// The memory a run may count on: the lower of the machine's memory and what
// the process's own limit (`ulimit -v`, `ulimit -d`) leaves beyond what the
// process holds, and the refusal that names the one that holds. Each limit
// is set on a child process only: the test process keeps its own.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Util/MemoryLimit.hpp"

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
    if (mappedNow() > 0.5 * GIB || physicalMemory() < 4 * GIB)
    {
        GTEST_SKIP() << "this process maps " << mappedNow() << " bytes; the machine holds "
                     << physicalMemory();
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
    if (mappedNow() > 0.5 * GIB || physicalMemory() < 4 * GIB)
    {
        GTEST_SKIP() << "this process maps " << mappedNow() << " bytes; the machine holds "
                     << physicalMemory();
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
    if (mappedNow() > 0.5 * GIB || physicalMemory() < 4 * GIB)
    {
        GTEST_SKIP() << "this process maps " << mappedNow() << " bytes; the machine holds "
                     << physicalMemory();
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
    const std::string said =
        checkInChild({{RLIMIT_AS, above}, {RLIMIT_DATA, above}}, 1.5 * physical);
    EXPECT_EQ("the poll needs " + MemoryLimit::text(1.5 * physical) + " of memory, more than the " +
                  MemoryLimit::text(physical) + " of this machine",
              said);
    EXPECT_EQ("accepted", checkInChild({{RLIMIT_AS, above}}, 0.5 * physical));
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
