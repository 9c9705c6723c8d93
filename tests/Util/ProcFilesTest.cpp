// The walk of a folder of /proc and the read of a small file of it: whether
// they saw the whole folder or file is what their callers go by (a helper
// that closes every descriptor the folder lists closes them all otherwise).

#include <csignal>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Util/ProcFiles.hpp"

namespace
{

using QARNO_4_0_0::forEachNumberIn;

/// Far more descriptors than one read of a folder of /proc returns.
constexpr int MANY_DESCRIPTORS = 400;

/// A child process that holds MANY_DESCRIPTORS more descriptors than its
/// parent did and waits to be killed.
class ChildWithManyDescriptors
{
public:
    ChildWithManyDescriptors()
    {
        std::vector<int> opened;
        for (int i = 0; i < MANY_DESCRIPTORS; ++i)
        {
            opened.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        }
        _pid = ::fork();
        if (0 == _pid)
        {
            for (;;)
            {
                ::pause();
            }
        }
        for (const int fd : opened)
        {
            ::close(fd);
        }
    }
    ~ChildWithManyDescriptors() { end(); }
    ChildWithManyDescriptors(const ChildWithManyDescriptors&) = delete;
    ChildWithManyDescriptors& operator=(const ChildWithManyDescriptors&) = delete;

    pid_t pid() const { return _pid; }
    /// Kills and reaps it: its folder of /proc goes.
    void end()
    {
        if (_pid > 0)
        {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, nullptr, 0);
            _pid = -1;
        }
    }

private:
    pid_t _pid = -1;
};

TEST(ProcFiles, AWalkIsWholeOnlyWhenItReadTheFolderToItsEndOrWasStopped)
{
    const struct
    {
        const char* label;
        // When the walk stops or ends its child (at the first entry).
        bool stopAtFirst;
        bool endChildAtFirst;
        bool expectWhole;
    } cases[] = {
        {"read to its end", false, false, true},
        {"stopped by its caller", true, false, true},
        // The folder goes after the open, within the walk: the entries of
        // the reads that fail are not seen.
        {"its process ended meanwhile", false, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        ChildWithManyDescriptors child;
        ASSERT_GT(child.pid(), 0);
        const std::string folder = "/proc/" + std::to_string(child.pid()) + "/fd";
        std::set<long> seen;
        const bool whole = forEachNumberIn(folder.c_str(),
                                           [&](long fd, int /*directory*/)
                                           {
                                               seen.insert(fd);
                                               if (c.endChildAtFirst)
                                               {
                                                   child.end();
                                               }
                                               return !c.stopAtFirst;
                                           });
        EXPECT_EQ(c.expectWhole, whole);
        if (c.stopAtFirst)
        {
            EXPECT_EQ(1u, seen.size());
        }
        else if (c.expectWhole)
        {
            EXPECT_LT(static_cast<size_t>(MANY_DESCRIPTORS), seen.size());
        }
    }
    EXPECT_FALSE(forEachNumberIn("/proc/no such folder", [](long, int) { return true; }));
}

TEST(ProcFiles, ASmallFileIsReadWholeOrNotAtAll)
{
    const struct
    {
        const char* path;
        bool read;
    } cases[] = {
        {"/proc/self/stat", true},
        {"/proc/no such file", false},
        // Opened, but no read of it succeeds.
        {"/proc/self", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        char text[4096] = "left";
        const ssize_t length = QARNO_4_0_0::readSmallFile(c.path, text, sizeof(text));
        if (c.read)
        {
            EXPECT_LT(0, length);
            EXPECT_EQ(static_cast<size_t>(length), std::strlen(text));
        }
        else
        {
            EXPECT_EQ(-1, length);
        }
    }
}

} // namespace
