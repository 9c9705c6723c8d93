// Whether the run can write a file where it will write it: the folder a new
// file would be made in, named as the user wrote it, the root folder "/"
// included. No file is made by these cases.

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "Util/FileUtils.hpp"
#include "support/TestSupport.hpp"

using namespace QARNO_4_0_0;
using QarnoTest::TempDir;

namespace
{

bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

TEST(FileUtils, ANewFileIsJudgedByTheFolderItWouldBeMadeIn)
{
    const TempDir dir;
    // Root may write "/", another user may not: either way "/" is the
    // folder judged.
    const std::string root = "/qarno-test-no-such-file.txt";
    ASSERT_FALSE(exists(root));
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
        EXPECT_FALSE(exists(c.file));
    }
}

} // namespace
