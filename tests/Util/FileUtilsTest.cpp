// Whether the run can write a file where it will write it: the folder a new
// file would be made in, named as the user wrote it, the root folder "/"
// included. No file is made by these cases. The permissions of a file that
// replaces another, or of a new one.

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Util/FileUtils.hpp"
#include "support/CacheSupport.hpp"
#include "support/TestSupport.hpp"

using namespace QARNO_4_0_0;
using QarnoTest::TempDir;

namespace
{

/// The calls of umask() in this process since the test cleared it.
std::atomic<int> gUmaskCalls{0};

} // namespace

// Every call of umask() in this test program comes here: a call sets the
// umask of the whole process, which another thread may be using.
extern "C" mode_t umask(mode_t mask) noexcept
{
    gUmaskCalls.fetch_add(1);
    return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

namespace
{

TEST(FileUtils, ANewFileIsJudgedByTheFolderItWouldBeMadeIn)
{
    const TempDir dir;
    // Root may write "/", another user may not: either way "/" is the
    // folder judged.
    const std::string root = "/qarno-test-no-such-file.txt";
    ASSERT_FALSE(QarnoTest::pathExists(root));
    const std::string rootAnswer =
        (0 == ::access("/", W_OK | X_OK)) ? "" : "the folder / may not be written";
    const struct
    {
        std::string file;
        std::string answer;
    } cases[] = {
        {root, rootAnswer},
        {"/no/such/folder/h.txt", "the folder /no/such/folder does not exist"},
        {dir.file("missing//h.txt"), "the folder " + dir.file("missing") + " does not exist"},
        {dir.file("h.txt"), ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        // Opened in place: nothing is made to find out.
        EXPECT_EQ(c.answer, whyNotWritable(c.file, false));
        EXPECT_FALSE(QarnoTest::pathExists(c.file));
    }
}

TEST(FileUtils, AReplacementHasTheModeOfTheFileItReplacesAndANewFileThatOfTheUmask)
{
    // Without setting the umask even for a moment: another thread of the
    // program, making its own files meanwhile, would make them with a
    // umask of 0, writable by everyone.
    const struct
    {
        const char* label;
        mode_t umask;
        int before; // the mode of the file replaced; -1 for none
        mode_t after;
    } cases[] = {
        {"new file, umask 022", 022, -1, 0644},
        {"new file, umask 077", 077, -1, 0600},
        {"new file, umask 002", 002, -1, 0664},
        {"file of mode 640 replaced", 022, 0640, 0640},
        {"file of mode 606 replaced, umask 077", 077, 0606, 0606},
    };
    const mode_t previous = ::umask(022);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const TempDir dir;
        const std::string file = dir.file("cache.txt");
        if (c.before >= 0)
        {
            QarnoTest::writeTextFile(file, "old\n");
            ASSERT_EQ(0, ::chmod(file.c_str(), static_cast<mode_t>(c.before)));
        }
        ::umask(c.umask);
        gUmaskCalls.store(0);
        {
            AtomicFileWriter writer(file);
            ASSERT_TRUE(writer.open());
            writer.stream() << "new\n";
            ASSERT_TRUE(writer.commit());
        }
        EXPECT_EQ("", whyNotWritable(dir.file("other.txt"), true));
        EXPECT_EQ(0, gUmaskCalls.load());
        struct stat st;
        ASSERT_EQ(0, ::stat(file.c_str(), &st));
        EXPECT_EQ(c.after, st.st_mode & 07777);
        EXPECT_EQ("new\n", QarnoTest::readTextFile(file));
    }
    ::umask(previous);
}

} // namespace
