// The id of the process as the checks at every call of the program's code
// read it: the process's own, also in a child made by a fork that runs no
// fork handler.

#include <csignal>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Util/ProcessId.hpp"

namespace
{

using QARNO_4_0_0::ProcessId;

TEST(ProcessId, IsTheProcessOwnInAChildOfEveryKindOfFork)
{
    ASSERT_EQ(::getpid(), ProcessId::current());
    const struct
    {
        const char* how;
        bool handlers;
    } forks[] = {{"fork(3), which runs the fork handlers", true},
                 {"the fork system call alone, which runs none", false}};
    for (const auto& f : forks)
    {
        SCOPED_TRACE(f.how);
        // clone with SIGCHLD alone is fork, on every architecture.
        const pid_t child =
            f.handlers ? ::fork() : static_cast<pid_t>(::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0));
        ASSERT_LE(0, child);
        if (0 == child)
        {
            // The kernel's own answer, asked directly: the C library may keep
            // none of its own after a fork it did not make.
            const pid_t self = static_cast<pid_t>(::syscall(SYS_getpid));
            ::_exit((ProcessId::current() == self && ProcessId::current() == self) ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && 0 == WEXITSTATUS(status)) << status;
        EXPECT_EQ(::getpid(), ProcessId::current());
    }
}

} // namespace
