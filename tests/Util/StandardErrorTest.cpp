// The library's writes to standard error (`StandardError`): to the buffer
// that std::cerr writes to, whatever the program gave it, with std::cerr
// left as the program set it, numbers that no locale changes, and a line
// in one write.

#include <cstdio>
#include <iostream>
#include <locale>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Util/StandardOutput.hpp"

namespace
{

using QARNO_4_0_0::StandardError;

/// Numbers grouped by three with commas, as many a user's locale does.
class Grouping : public std::numpunct<char>
{
protected:
    char do_thousands_sep() const override { return ','; }
    std::string do_grouping() const override { return "\3"; }
};

/// std::cerr and the global locale given back as they were (made after the
/// buffer that the test gives std::cerr, so that it goes first).
class CerrAsItWas
{
public:
    CerrAsItWas()
        : _buffer(std::cerr.rdbuf()), _locale(std::cerr.getloc()), _global(std::locale()),
          _state(std::cerr.rdstate())
    {
    }
    ~CerrAsItWas()
    {
        // Its own buffer first: the imbue reaches the buffer of std::cerr.
        std::cerr.rdbuf(_buffer);
        std::cerr.imbue(_locale);
        std::cerr.clear(_state);
        std::locale::global(_global);
    }
    CerrAsItWas(const CerrAsItWas&) = delete;
    CerrAsItWas& operator=(const CerrAsItWas&) = delete;

private:
    std::streambuf* _buffer;
    std::locale _locale;
    std::locale _global;
    std::ios_base::iostate _state;
};

/// A buffer that takes nothing, as a full disk under standard error.
class TakesNothing : public std::streambuf
{
protected:
    int_type overflow(int_type /*c*/) override { return traits_type::eof(); }
    std::streamsize xsputn(const char* /*s*/, std::streamsize /*n*/) override { return 0; }
};

// A program that gave std::cerr a buffer of its own (to keep what the
// library says) gets the text there, whatever locale it or std::cerr uses;
// std::cerr stays tied to std::cout.
TEST(StandardError, WritesToTheBufferOfStdCerrAndLeavesItAsItWas)
{
    const std::locale grouping(std::locale::classic(), new Grouping());
    const struct
    {
        const char* label;
        bool globalGroups;
        bool cerrGroups;
    } cases[] = {
        {"the classic locale", false, false},
        {"a global locale that groups", true, false},
        {"std::cerr in a locale that groups", false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::ostringstream kept;
        const CerrAsItWas restore;
        std::cerr.rdbuf(kept.rdbuf());
        if (c.globalGroups)
        {
            std::locale::global(grouping);
        }
        if (c.cerrGroups)
        {
            std::cerr.imbue(grouping);
        }
        StandardError() << "Warning: " << 1234567 << " points" << std::endl;
        EXPECT_EQ("Warning: 1234567 points\n", kept.str());
        EXPECT_EQ(&std::cout, std::cerr.tie());
        EXPECT_TRUE(std::cerr.good());
    }
}

// As a write through std::cerr: nothing where std::cerr is not good, and a
// write that fails leaves std::cerr bad.
TEST(StandardError, KeepsAndLeavesTheStateOfStdCerr)
{
    {
        std::ostringstream kept;
        const CerrAsItWas restore;
        std::cerr.rdbuf(kept.rdbuf());
        std::cerr.setstate(std::ios_base::failbit);
        StandardError() << "Warning: not said" << std::endl;
        EXPECT_EQ("", kept.str());
        EXPECT_FALSE(std::cerr.bad());
    }
    {
        TakesNothing full;
        const CerrAsItWas restore;
        std::cerr.rdbuf(&full);
        StandardError() << "Warning: lost" << std::endl;
        EXPECT_TRUE(std::cerr.bad());
    }
}

// A line said on standard error goes in one write, as a pipe takes it
// whole, up to PIPE_BUF bytes: another process that writes to the same pipe
// (a blackbox's log) never cuts it in two. Standard error is a socket of
// packets for the length of the test, on which each write is a packet.
TEST(StandardError, WritesALineInOneWrite)
{
    int ends[2] = {-1, -1};
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends));
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ASSERT_LE(0, saved);
    ASSERT_EQ(STDERR_FILENO, ::dup2(ends[1], STDERR_FILENO));
    StandardError() << "Warning: " << std::string(400, 'x') << ' ' << 1234567 << " points"
                    << std::endl;
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(ends[1]);

    std::vector<std::string> writes;
    char packet[4096];
    for (ssize_t got = 0; (got = ::recv(ends[0], packet, sizeof(packet), MSG_DONTWAIT)) > 0;)
    {
        writes.emplace_back(packet, static_cast<size_t>(got));
    }
    ::close(ends[0]);
    EXPECT_EQ(std::vector<std::string>{"Warning: " + std::string(400, 'x') + " 1234567 points\n"},
              writes);
}

} // namespace
