// The hold that a run takes on a file it writes: one holder at a time, the
// same hold for every name of one file, nothing left behind, nothing given
// up by a forked copy of the holder.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Util/FileLock.hpp"
#include "Util/FileUtils.hpp"
#include "support/CacheSupport.hpp"
#include "support/FrontEndSupport.hpp"
#include "support/TestSupport.hpp"

using namespace QARNO_4_0_0;
using QarnoTest::TempDir;

namespace
{
/// Done once, by the next lock that the process takes, before it takes it:
/// what another process may do between the open of a lock file and its lock.
std::atomic<void (*)(int)> beforeNextFlock{nullptr};
} // namespace

// Every lock of this test program goes through here to the system call:
// a test plants a step between the open of a lock file and its lock.
extern "C" int flock(int fd, int operation) noexcept
{
    if (auto* step = beforeNextFlock.exchange(nullptr))
    {
        step(fd);
    }
    return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

namespace
{

TEST(FileLock, OneHolderAtATime)
{
    const TempDir dir;
    const std::string file = dir.file("cache.txt");
    ASSERT_EQ(0, ::symlink(file.c_str(), dir.file("other-name.txt").c_str()));

    FileLock first;
    EXPECT_EQ(FileLock::Result::ACQUIRED, first.acquire(file));
    EXPECT_TRUE(first.held());
    EXPECT_EQ(file + ".lock", first.lockFileName());
    EXPECT_TRUE(QarnoTest::pathExists(file + ".lock"));

    // Another holder, by the same name or through a link to the file.
    FileLock second;
    EXPECT_EQ(FileLock::Result::IN_USE, second.acquire(file));
    EXPECT_FALSE(second.held());
    EXPECT_EQ(FileLock::Result::IN_USE, second.acquire(dir.file("other-name.txt")));
    EXPECT_EQ(file + ".lock", second.lockFileName());

    // Released: the lock file goes, and the next holder makes its own.
    first.release();
    EXPECT_FALSE(first.held());
    EXPECT_FALSE(QarnoTest::pathExists(file + ".lock"));
    EXPECT_EQ(FileLock::Result::ACQUIRED, second.acquire(dir.file("other-name.txt")));
    EXPECT_TRUE(QarnoTest::pathExists(file + ".lock"));
    first.release(); // holds nothing: no effect on the other
    EXPECT_TRUE(QarnoTest::pathExists(file + ".lock"));
    EXPECT_EQ(FileLock::Result::IN_USE, first.acquire(file));
}

TEST(FileLock, LeftOverLockFileHoldsNoLock)
{
    // A run that was killed leaves its lock file: the next run takes it.
    const TempDir dir;
    const std::string file = dir.file("cache.txt");
    {
        FILE* leftOver = std::fopen((file + ".lock").c_str(), "w");
        ASSERT_NE(nullptr, leftOver);
        std::fclose(leftOver);
    }
    FileLock lock;
    EXPECT_EQ(FileLock::Result::ACQUIRED, lock.acquire(file));
}

TEST(FileLock, NoLockWhereNoLockFileCanBeMade)
{
    const TempDir dir;
    FileLock lock;
    EXPECT_EQ(FileLock::Result::NO_LOCK, lock.acquire(dir.file("no/such/folder/cache.txt")));
    EXPECT_FALSE(lock.held());

    // A name too long for the lock file beside it: the file itself is
    // held, made empty as it did not exist yet; given up while the run wrote
    // nothing there, it goes with the hold. Written by the run, it stays.
    const std::string longName = dir.file(std::string(251, 'x'));
    EXPECT_EQ(FileLock::Result::ACQUIRED, lock.acquire(longName));
    EXPECT_TRUE(QarnoTest::pathExists(longName));
    FileLock second;
    EXPECT_EQ(FileLock::Result::IN_USE, second.acquire(longName));
    EXPECT_EQ("lock on the file itself", second.whereInUse());
    lock.release();
    EXPECT_FALSE(QarnoTest::pathExists(longName));
    EXPECT_EQ(FileLock::Result::ACQUIRED, second.acquire(longName));
    FileLock::holdMadeFile(longName);
    second.release();
    EXPECT_TRUE(QarnoTest::pathExists(longName));

    // A link planted at the lock file's name is not followed, nor taken for
    // a lock file: it is in the way, and nothing is made.
    const std::string file = dir.file("cache.txt");
    ASSERT_EQ(0, ::symlink(dir.file("elsewhere").c_str(), (file + ".lock").c_str()));
    EXPECT_EQ(FileLock::Result::BLOCKED, lock.acquire(file));
    EXPECT_FALSE(lock.held());
    EXPECT_FALSE(QarnoTest::pathExists(dir.file("elsewhere")));
    EXPECT_FALSE(QarnoTest::pathExists(file));
    EXPECT_NE(
        std::string::npos,
        lock.whyBlocked("CACHE_FILE").find("its lock file " + file + ".lock is a symbolic link"))
        << lock.whyBlocked("CACHE_FILE");
}

TEST(FileLock, EveryNameOfAHeldFileIsHeld)
{
    // A hard link to the held file, made before the hold, to a file made
    // once its name was held, or to the file that replaced it by a rename.
    enum class Link
    {
        BEFORE,
        TO_A_FILE_MADE,
        TO_A_REPLACEMENT
    };
    const struct
    {
        const char* label;
        Link link;
    } cases[] = {
        {"linked before", Link::BEFORE},
        {"linked once made", Link::TO_A_FILE_MADE},
        {"linked once replaced", Link::TO_A_REPLACEMENT},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const TempDir dir;
        const std::string file = dir.file("h.txt");
        const std::string other = dir.file("g.txt");
        if (Link::TO_A_FILE_MADE != c.link)
        {
            QarnoTest::writeTextFile(file, "old\n");
        }
        if (Link::BEFORE == c.link)
        {
            ASSERT_EQ(0, ::link(file.c_str(), other.c_str()));
        }
        FileLock lock;
        ASSERT_EQ(FileLock::Result::ACQUIRED, lock.acquire(file));
        if (Link::TO_A_FILE_MADE == c.link)
        {
            QarnoTest::writeTextFile(file, "made\n");
            FileLock::holdMadeFile(file);
        }
        if (Link::TO_A_REPLACEMENT == c.link)
        {
            AtomicFileWriter writer(file);
            ASSERT_TRUE(writer.open());
            writer.stream() << "new\n";
            ASSERT_TRUE(writer.commit());
        }
        if (Link::BEFORE != c.link)
        {
            ASSERT_EQ(0, ::link(file.c_str(), other.c_str()));
        }

        FileLock second;
        EXPECT_EQ(FileLock::Result::IN_USE, second.acquire(other));
        EXPECT_EQ("lock on the file itself", second.whereInUse());
        EXPECT_FALSE(QarnoTest::pathExists(other + ".lock"));
        lock.release();
        EXPECT_EQ(FileLock::Result::ACQUIRED, second.acquire(other));
    }
}

TEST(FileLock, ForkedCopyOfTheHolderLeavesTheHoldToIt)
{
    const TempDir dir;
    const std::string file = dir.file("cache.txt");
    FileLock lock;
    ASSERT_EQ(FileLock::Result::ACQUIRED, lock.acquire(file));
    EXPECT_FALSE(FileLock::inForkOfHolder());

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (0 == child)
    {
        // The copy holds nothing and knows it; giving up its copy of the
        // hold changes nothing of the holder's.
        const bool copy = FileLock::inForkOfHolder() && !lock.held();
        lock.release();
        ::_exit(copy ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && 0 == WEXITSTATUS(status));

    EXPECT_TRUE(lock.held());
    EXPECT_TRUE(QarnoTest::pathExists(file + ".lock"));
    FileLock second;
    EXPECT_EQ(FileLock::Result::IN_USE, second.acquire(file));
    lock.release();
    EXPECT_EQ(FileLock::Result::ACQUIRED, second.acquire(file));
}

TEST(FileLock, ACopyForkedWithoutTheForkHandlersNeverRemovesTheLockFile)
{
    // A fork that runs no fork handler (`_Fork`, which a program may call in
    // a signal handler) leaves the copy its descriptors of the hold; the
    // copy gives them up at its release, or its destruction, but the lock
    // file stays the holder's: were it removed, a second run would make a
    // new one and take the file while the holder still writes it.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (2 == __GLIBC__ && __GLIBC_MINOR__ >= 34))
    const struct
    {
        const char* label;
        bool destroyed; // else released
    } cases[] = {
        {"released by the copy", false},
        {"destroyed in the copy", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const TempDir dir;
        const std::string file = dir.file("cache.txt");
        auto lock = std::make_unique<FileLock>();
        ASSERT_EQ(FileLock::Result::ACQUIRED, lock->acquire(file));

        const pid_t child = ::_Fork();
        ASSERT_GE(child, 0);
        if (0 == child)
        {
            if (c.destroyed)
            {
                lock.reset();
            }
            else
            {
                lock->release();
            }
            ::_exit(QarnoTest::pathExists(file + ".lock") ? 0 : 1);
        }
        const int status = QarnoTest::reapChild(child, 60);
        EXPECT_TRUE(WIFEXITED(status) && 0 == WEXITSTATUS(status)) << status;

        EXPECT_TRUE(lock->held());
        EXPECT_TRUE(QarnoTest::pathExists(file + ".lock"));
        FileLock second;
        EXPECT_EQ(FileLock::Result::IN_USE, second.acquire(file));
        lock->release();
        EXPECT_EQ(FileLock::Result::ACQUIRED, second.acquire(file));
    }
#else
    GTEST_SKIP() << "no fork without the fork handlers in this C library";
#endif
}

/// Whether this process has a descriptor that holds a lock, or one open on
/// `lockFile` (removed or not), which is opened only to be
/// locked: among the descriptors below `fds.size()`, whose entries in
/// /proc/self/fdinfo and /proc/self/fd are `fds`. Made of async-signal-safe
/// calls only, for a child of a process with several threads.
struct DescriptorNames
{
    std::string info;
    std::string link;
};
bool holdsDescriptorOf(const std::vector<DescriptorNames>& fds, const std::string& lockFile)
{
    char text[4096];
    for (const auto& fd : fds)
    {
        // A lock held through the descriptor shows in its "lock:" lines.
        const int info = ::open(fd.info.c_str(), O_RDONLY | O_CLOEXEC);
        if (info >= 0)
        {
            const ssize_t n = ::read(info, text, sizeof(text) - 1);
            ::close(info);
            if (n > 0)
            {
                text[n] = '\0';
                if (nullptr != std::strstr(text, "\nlock:"))
                {
                    return true;
                }
            }
        }
        const ssize_t n = ::readlink(fd.link.c_str(), text, sizeof(text));
        if (n >= static_cast<ssize_t>(lockFile.size()) &&
            0 == lockFile.compare(0, lockFile.size(), text, lockFile.size()))
        {
            return true;
        }
    }
    return false;
}

TEST(FileLock, ForkFromAnotherThreadNeverCopiesAHoldBeingTaken)
{
    // One thread takes and gives up a hold again and again, or replaces the
    // held file, while another forks: however their steps fall, a child
    // never gets a locked descriptor, nor one of the lock file, which would
    // keep the lock after the holder gave it up and refuse the holder's next
    // run ("in use").
    const struct
    {
        const char* label;
        bool replace; // the holder replaces the file while it holds it
    } cases[] = {
        {"a hold taken and given up", false},
        {"a held file replaced", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const TempDir dir;
        const std::string file = dir.file("cache.txt");
        const std::string lockFile = file + ".lock";
        QarnoTest::writeTextFile(file, "");

        // A descriptor that the holder opens gets the lowest free number:
        // well below those that are open now, plus a margin.
        int highest = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        {
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        }
        std::vector<DescriptorNames> fds;
        for (int fd = 0; fd <= highest + 64; ++fd)
        {
            fds.push_back(
                {"/proc/self/fdinfo/" + std::to_string(fd), "/proc/self/fd/" + std::to_string(fd)});
        }

        std::atomic<bool> stop{false};
        std::atomic<size_t> taken{0};
        std::thread holder(
            [&]
            {
                FileLock lock;
                while (!stop.load())
                {
                    if (FileLock::Result::ACQUIRED == lock.acquire(file))
                    {
                        if (c.replace)
                        {
                            AtomicFileWriter writer(file);
                            if (writer.open())
                            {
                                writer.stream() << "text\n";
                                writer.commit();
                            }
                        }
                        taken.fetch_add(1);
                    }
                    lock.release();
                }
            });
        // The forks start once the holder is at work.
        const bool atWork = QarnoTest::waitFor([&] { return taken.load() > 0; }, 60);

        int childrenWithADescriptor = 0;
        int childrenLost = 0;
        for (int i = 0; atWork && i < 1000; ++i)
        {
            const pid_t child = ::fork();
            if (0 == child)
            {
                ::_exit(holdsDescriptorOf(fds, lockFile) ? 1 : 0);
            }
            if (child < 0)
            {
                ++childrenLost;
                continue;
            }
            const int status = QarnoTest::reapChild(child, 60);
            if (status < 0 || !WIFEXITED(status))
            {
                ++childrenLost;
            }
            else if (0 != WEXITSTATUS(status))
            {
                ++childrenWithADescriptor;
            }
        }
        stop.store(true);
        holder.join();
        EXPECT_TRUE(atWork) << "no hold was taken";
        EXPECT_EQ(0, childrenWithADescriptor);
        EXPECT_EQ(0, childrenLost);
        // Nothing of the holder is left: the next holder takes the file.
        FileLock next;
        EXPECT_EQ(FileLock::Result::ACQUIRED, next.acquire(file));
    }
}

TEST(FileLock, TwoHoldersNeverHoldAtOnceWhileTheLockFileIsRemadeBetweenThem)
{
    // A holder removes its lock file as it gives the hold up: another that
    // opened the old lock file just before locks a file that no longer has
    // the name, while a third makes and locks the new one. Taken as a hold,
    // the old file would let both write. The file itself does not exist
    // yet, so that the lock file is all that holds it, as for the first
    // runs on a new file.
    const TempDir dir;
    const std::string file = dir.file("history.txt");
    std::atomic<int> holders{0};
    std::atomic<int> mostAtOnce{0};
    std::atomic<size_t> taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&]
            {
                FileLock lock;
                for (int i = 0; i < 20000; ++i)
                {
                    if (FileLock::Result::ACQUIRED != lock.acquire(file))
                    {
                        continue;
                    }
                    taken.fetch_add(1);
                    const int now = holders.fetch_add(1) + 1;
                    int most = mostAtOnce.load();
                    while (now > most && !mostAtOnce.compare_exchange_weak(most, now))
                    {
                    }
                    std::this_thread::yield();
                    holders.fetch_sub(1);
                    lock.release();
                }
            });
    }
    for (auto& thread : threads)
    {
        thread.join();
    }
    EXPECT_GT(taken.load(), 0u);
    EXPECT_EQ(1, mostAtOnce.load());
    EXPECT_FALSE(QarnoTest::pathExists(file));
    EXPECT_FALSE(QarnoTest::pathExists(file + ".lock"));
}

std::string replacedLockFile;
int otherHolder = -1;

TEST(FileLock, ALockFileReplacedBeforeItIsLockedHoldsNothing)
{
    // Between the open of the lock file and its lock, the holder gives the
    // hold up (its lock file goes) and another takes it with a new lock
    // file: the old file, once locked, is no longer the lock file of that
    // name, and holds nothing; the new one is in use.
    const TempDir dir;
    const std::string file = dir.file("history.txt");
    replacedLockFile = file + ".lock";
    beforeNextFlock = [](int /*fd*/)
    {
        ::unlink(replacedLockFile.c_str());
        otherHolder = ::open(replacedLockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        ::syscall(SYS_flock, otherHolder, LOCK_EX | LOCK_NB);
    };
    FileLock lock;
    EXPECT_EQ(FileLock::Result::IN_USE, lock.acquire(file));
    EXPECT_FALSE(lock.held());
    ASSERT_GE(otherHolder, 0);
    ::close(otherHolder);
    EXPECT_EQ(FileLock::Result::ACQUIRED, lock.acquire(file));
}

TEST(FileLock, ReleasedAtDestruction)
{
    const TempDir dir;
    const std::string file = dir.file("cache.txt");
    {
        FileLock lock;
        ASSERT_EQ(FileLock::Result::ACQUIRED, lock.acquire(file));
    }
    EXPECT_FALSE(QarnoTest::pathExists(file + ".lock"));
    FileLock again;
    EXPECT_EQ(FileLock::Result::ACQUIRED, again.acquire(file));
}

} // namespace
