// The hold that a run takes on a file it writes: one holder at a time, the
// same hold for every name of one file, nothing left behind, nothing given
// up by a forked copy of the holder.

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Util/FileLock.hpp"
#include "Util/FileUtils.hpp"
#include "support/CacheSupport.hpp"
#include "support/TestSupport.hpp"

using namespace QARNO_4_0_0;
using QarnoTest::TempDir;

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

    // A link planted at the lock file's name is not followed: the file
    // itself is held, made empty as it did not exist yet.
    const std::string file = dir.file("cache.txt");
    ASSERT_EQ(0, ::symlink(dir.file("elsewhere").c_str(), (file + ".lock").c_str()));
    EXPECT_EQ(FileLock::Result::ACQUIRED, lock.acquire(file));
    EXPECT_FALSE(QarnoTest::pathExists(dir.file("elsewhere")));
    EXPECT_TRUE(QarnoTest::pathExists(file));
    FileLock second;
    EXPECT_EQ(FileLock::Result::IN_USE, second.acquire(file));
    EXPECT_EQ("lock on the file itself", second.whereInUse());
    lock.release();
    EXPECT_EQ(FileLock::Result::ACQUIRED, second.acquire(file));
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
