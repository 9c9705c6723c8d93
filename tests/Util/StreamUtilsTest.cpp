/*
 * Tests the stream readers readUnsigned, readWord and readWholeNumbersOfLine, and
 * BoundedLineBuffer, which wraps a source buffer and hands its text on a line at a time. The
 * readers run on string streams, and each case fixes where a refused read leaves the value and the
 * stream's next word. BoundedLineBuffer reads from a source that counts every byte it hands on and
 * every attempt to go back. The tests show that BoundedLineBuffer reads its source once, forward,
 * where it stops and why, and how atLine quotes the current line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Util/StreamUtils.hpp"

using namespace QARNO_4_0_0;

TEST(StreamUtils, UnsignedNumbersAreDigitsWithinTheirRange)
{
    const std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();
    struct Case
    {
        const char* input;
        std::uint64_t maxValue;
        bool ok;
        std::uint64_t value; // 77 when the read is refused: left as it was
        std::string next;    // what a later read sees, once the stream is cleared
    };
    // The bounds are exact: 18446744073709551615 passes and one more is refused, and the same
    // holds for 4294967295 under a 32-bit bound. A refused read gives back what it took, so the
    // next word is the whole token, "3x" rather than "x".
    const Case cases[] = {
        {"12 NEXT", max64, true, 12, "NEXT"},
        {"12", max64, true, 12, ""},
        {"18446744073709551615", max64, true, max64, ""},
        {"18446744073709551616 NEXT", max64, false, 77, "18446744073709551616"},
        {"-3 NEXT", max64, false, 77, "-3"},
        {"+3", max64, false, 77, "+3"},
        {"3x", max64, false, 77, "3x"},
        {"4294967295", 4294967295u, true, 4294967295u, ""},
        {"4294967296", 4294967295u, false, 77, "4294967296"},
        {"", max64, false, 77, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("\"") + c.input + "\"");
        std::istringstream in(c.input);
        std::uint64_t value = 77;
        EXPECT_EQ(c.ok, readUnsigned(in, value, c.maxValue));
        EXPECT_EQ(c.ok, !in.fail());
        EXPECT_EQ(c.value, value);
        // The stream is cleared so that the next read shows where the refused read left it.
        in.clear();
        std::string next;
        in >> next;
        EXPECT_EQ(c.next, next);
    }
}

TEST(StreamUtils, WordEndingTheInputIsRead)
{
    std::istringstream in("NB_EVAL");
    std::string word;
    EXPECT_TRUE(readWord(in, word));
    EXPECT_EQ("NB_EVAL", word);
    EXPECT_TRUE(in.eof());
    // Reading past the end fails and also empties the word, so "NB_EVAL" is not left in it.
    EXPECT_FALSE(readWord(in, word));
    EXPECT_EQ("", word);
}

TEST(StreamUtils, WholeNumbersOfALineAreTheRestOfThatLineOnly)
{
    const std::uint64_t max63 = 9223372036854775807u;
    struct Case
    {
        const char* input;
        size_t count;
        std::uint64_t maxValue;
        std::vector<std::uint64_t> values; // empty: refused
        std::string next;                  // the next word: the line is read whole
    };
    // The line is consumed even when refused, so NEXT follows a number above max63 (2^63 - 1). A
    // line with too few numbers, like " 7 8" for three, is refused without taking the 9 from the
    // next line. Too many numbers, like " 12 13", are refused too, and a \r before the \n is
    // accepted.
    const Case cases[] = {
        {" 12\nNEXT", 1, max63, {12}, "NEXT"},
        {" 12", 1, max63, {12}, ""},
        {" 12 \r\nNEXT", 1, max63, {12}, "NEXT"},
        {" 9223372036854775807\n", 1, max63, {max63}, ""},
        {" 9223372036854775808\nNEXT", 1, max63, {}, "NEXT"},
        {" 18446744073709551616\n", 1, max63, {}, ""},
        {" -1\n", 1, max63, {}, ""},
        {" +1\n", 1, max63, {}, ""},
        {" 1e3\n", 1, max63, {}, ""},
        {" 1.0\n", 1, max63, {}, ""},
        {"\n12\n", 1, max63, {}, "12"},
        {" 12 13\n", 1, max63, {}, ""},
        {" 7 8 9\nNEXT", 3, 4294967295u, {7, 8, 9}, "NEXT"},
        {" 7 8\n9\n", 3, 4294967295u, {}, "9"},
        {" 7 8 4294967296\n", 3, 4294967295u, {}, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("\"") + c.input + "\"");
        std::istringstream in(c.input);
        const auto values = readWholeNumbersOfLine(in, c.count, c.maxValue);
        EXPECT_EQ(!c.values.empty(), values.has_value());
        if (values)
        {
            EXPECT_EQ(c.values, *values);
        }
        in.clear();
        std::string next;
        in >> next;
        EXPECT_EQ(c.next, next);
    }
}

namespace
{

/// A source that hands its text on in pieces of 7 bytes and counts what is
/// asked of it: how many bytes it handed on, and every attempt to go back.
class CountingSource : public std::streambuf
{
public:
    explicit CountingSource(std::string text) : _text(std::move(text)) {}

    size_t handedOn = 0;
    size_t wentBack = 0;

protected:
    int_type underflow() override
    {
        if (handedOn >= _text.size())
        {
            return traits_type::eof();
        }
        // At most 7 bytes go out per call, so one line takes many underflows. The get area points
        // into _text, so bytes already handed on stay valid.
        const size_t piece = std::min<size_t>(7, _text.size() - handedOn);
        char* const begin = _text.data() + handedOn;
        setg(begin, begin, begin + piece);
        handedOn += piece;
        return traits_type::to_int_type(*begin);
    }
    int_type pbackfail(int_type) override
    {
        // Going back is refused and counted, and the test requires the count to stay 0.
        ++wentBack;
        return traits_type::eof();
    }
    pos_type seekoff(off_type, std::ios::seekdir, std::ios::openmode) override
    {
        ++wentBack;
        return pos_type(off_type(-1));
    }
    pos_type seekpos(pos_type, std::ios::openmode) override
    {
        ++wentBack;
        return pos_type(off_type(-1));
    }

private:
    std::string _text;
};

} // namespace

TEST(StreamUtils, BoundedLineBufferHandsEachLineOnOnce)
{
    // A word given back is given back within its line: the source is read
    // once, forward, however long the word (a value of megabytes read back
    // byte by byte from a file took one seek and one read per byte).
    const std::string longWord(100000, '7');
    CountingSource source("ONE 1\n\n  " + longWord + " TWO\r\nLAST 3");
    BoundedLineBuffer lines(source, 200000, nullptr);
    std::istream in(&lines);
    EXPECT_EQ(0u, lines.lineNumber());

    std::string word;
    ASSERT_TRUE(readWord(in, word));
    EXPECT_EQ("ONE", word);
    EXPECT_EQ(1u, lines.lineNumber());
    EXPECT_EQ("ONE 1", lines.line());
    ASSERT_TRUE(readWord(in, word));
    ASSERT_TRUE(readWord(in, word));
    EXPECT_EQ(longWord, word);
    EXPECT_EQ(3u, lines.lineNumber());
    for (int i = 0; i < 3; ++i)
    {
        putBackWord(in, word);
        ASSERT_TRUE(readWord(in, word));
        EXPECT_EQ(longWord, word);
    }
    ASSERT_TRUE(readWord(in, word));
    EXPECT_EQ("TWO", word);
    // The held line keeps its \r, because only \n ends a line.
    EXPECT_EQ("  " + longWord + " TWO\r", lines.line());
    putBackWord(in, word);
    ASSERT_TRUE(readWord(in, word));
    EXPECT_EQ("TWO", word);
    // The last line, without its line end, is handed on with one.
    ASSERT_TRUE(readWord(in, word));
    ASSERT_TRUE(readWord(in, word));
    EXPECT_EQ("3", word);
    EXPECT_EQ(4u, lines.lineNumber());
    // The line end added after "LAST 3" stops the read of "3" before the source's end, so eof is
    // not yet set.
    EXPECT_FALSE(in.eof());
    EXPECT_FALSE(readWord(in, word));
    EXPECT_EQ(BoundedLineBuffer::Stop::NONE, lines.stop());

    EXPECT_EQ(0u, source.wentBack);
    // The 21 bytes besides the long word are 6 for "ONE 1\n", 1 for the empty line, 2 spaces, 6
    // for " TWO\r\n" and 6 for "LAST 3". Each byte was asked for exactly once.
    EXPECT_EQ(longWord.size() + 21, source.handedOn);
}

TEST(StreamUtils, BoundedLineBufferEndsTheTextAndSaysWhy)
{
    struct Case
    {
        const char* label;
        std::string text;
        bool stopAsked;
        BoundedLineBuffer::Stop stop;
        size_t lineNumber;
        std::string line;
        std::string words; // read before the text ended
    };
    // The bound here is 100. The line holding the NUL is stopped before any of it is handed on, so
    // "C" is never read, and line() keeps the bytes before the NUL. The 200-byte line is quoted
    // cut to 80 bytes, and a line of exactly 100 bytes passes. A stop asked before the first line
    // leaves line number 0.
    const Case cases[] = {
        {"a NUL byte", std::string("A 1\nB 2\nC \0 3\nD 4\n", 18), false,
         BoundedLineBuffer::Stop::NUL, 3, "C ", "A 1 B 2"},
        {"a line beyond the bound", "A 1\n" + std::string(200, '9') + "\nB 2\n", false,
         BoundedLineBuffer::Stop::TOO_LONG, 2, std::string(80, '9'), "A 1"},
        {"a line at the bound", "A 1\n" + std::string(100, '9') + "\n", false,
         BoundedLineBuffer::Stop::NONE, 2, std::string(100, '9'), "A 1 " + std::string(100, '9')},
        {"a stop asked", "A 1\nB 2\n", true, BoundedLineBuffer::Stop::ASKED, 0, "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::istringstream source(c.text);
        BoundedLineBuffer lines(*source.rdbuf(), 100, [&c] { return c.stopAsked; });
        std::istream in(&lines);
        std::string words;
        for (std::string word; in >> word;)
        {
            words += (words.empty() ? "" : " ") + word;
        }
        EXPECT_EQ(c.words, words);
        EXPECT_EQ(c.stop, lines.stop());
        if (BoundedLineBuffer::Stop::NONE != c.stop)
        {
            EXPECT_EQ(c.lineNumber, lines.lineNumber());
            EXPECT_EQ(c.line, lines.line());
            // Nothing more comes.
            in.clear();
            std::string more;
            EXPECT_FALSE(in >> more);
        }
    }
}

TEST(StreamUtils, ARefusalNamesTheLineBeingReadQuotingItEscapedAndCut)
{
    std::istringstream source("A 1\nB \x1b[2J" + std::string(70, 'x') + "\n");
    BoundedLineBuffer lines(*source.rdbuf(), 1000, nullptr);
    std::istream in(&lines);
    // Before any line is read, the reason comes back unchanged.
    EXPECT_EQ("why", BoundedLineBuffer::atLine(in, "why"));
    std::string word;
    in >> word;
    EXPECT_EQ("line 1 (\"A 1\"): why", BoundedLineBuffer::atLine(in, "why"));
    in >> word >> word;
    // The quote keeps "B ", the escape byte written as \x1b, "[2J" and 54 of the 70 x, then ends
    // with "...".
    EXPECT_EQ("line 2 (\"B \\x1b[2J" + std::string(54, 'x') + "...\"): why",
              BoundedLineBuffer::atLine(in, "why"));
    // Another stream has no lines to name.
    std::istringstream other("A 1\n");
    other >> word;
    EXPECT_EQ("why", BoundedLineBuffer::atLine(other, "why"));
}
