/*
 * Provides reading helpers for the token readers: word and number reads that refuse signs and
 * overflow and put a refused word back, bounded line reads that stop inside an overlong line, and
 * two stream buffers. BoundedLineBuffer pulls whole lines from its source through readTextLine and
 * hands each on with a '\n' as its get area, remembering why the text ended. StoppableFileBuffer
 * reads a descriptor into its own buffer and retries EINTR only while stopAsked answers false.
 * Both ask stopAsked before each refill, and once ended they keep returning end of file.
 */
#include "Util/StreamUtils.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <istream>
#include <locale>
#include <sstream>
#include <streambuf>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "Util/Utils.hpp"

namespace QARNO_4_0_0
{

void putBackWord(std::istream& in, const std::string& word)
{
    if (word.empty())
    {
        return;
    }
    // putback does nothing while the fail bit is set, so the flags left by the read that took the
    // word are cleared first; pushing from the last character makes "ab" come out as 'a', then
    // 'b'.
    in.clear(in.rdstate() & ~(std::ios::failbit | std::ios::eofbit));
    for (auto it = word.rbegin(); it != word.rend(); ++it)
    {
        in.putback(*it);
    }
}

bool readWord(std::istream& in, std::string& word)
{
    word.clear();
    // Only a failed extraction ends the loop: the end-of-input flag alone
    // means the word ran up to the end of the file.
    return static_cast<bool>(in >> word);
}

bool readUnsigned(std::istream& in, std::uint64_t& value, std::uint64_t maxValue)
{
    std::string word;
    if (!readWord(in, word))
    {
        return false;
    }
    // from_chars on an unsigned type takes neither "-" nor "+", and reports
    // an overflow instead of wrapping.
    std::uint64_t parsed = 0;
    const char* const end = word.data() + word.size();
    const std::from_chars_result res = std::from_chars(word.data(), end, parsed);
    // "12x" stops from_chars at 'x', short of the end; with maxValue 100, "101" parses but is
    // refused.
    if (res.ec != std::errc() || res.ptr != end || parsed > maxValue)
    {
        // Left in the stream, as a failed extraction of a number leaves
        // what it could not read.
        putBackWord(in, word);
        in.setstate(std::ios::failbit);
        return false;
    }
    value = parsed;
    return true;
}

std::optional<std::vector<std::uint64_t>> readWholeNumbersOfLine(std::istream& in, size_t count,
                                                                 std::uint64_t maxValue)
{
    std::string rest;
    // Takes the line end with the line; at the end of input `rest` is empty, so only a count of 0
    // succeeds.
    std::getline(in, rest);
    std::istringstream words(rest);
    words.imbue(std::locale::classic());
    std::vector<std::uint64_t> values;
    std::string word;
    while (words >> word)
    {
        // from_chars on an unsigned type takes neither "-" nor "+", and
        // reports an overflow instead of wrapping.
        std::uint64_t value = 0;
        const char* const end = word.data() + word.size();
        const std::from_chars_result res = std::from_chars(word.data(), end, value);
        // Testing the count before storing refuses a surplus word at once: with count 2, "3 4 5"
        // fails at "5".
        if (values.size() == count || res.ec != std::errc() || res.ptr != end || value > maxValue)
        {
            return std::nullopt;
        }
        values.push_back(value);
    }
    if (values.size() != count)
    {
        return std::nullopt;
    }
    return values;
}

LineRead readBoundedLine(std::istream& in, std::string& line, size_t maxLength)
{
    line.clear();
    char piece[4096];
    for (;;)
    {
        // getline stores at most 4095 bytes and fails on a full piece; a line end is tested first,
        // so a line of exactly 4095 bytes still ends cleanly, its '\n' counted in gcount but not
        // stored.
        in.getline(piece, sizeof(piece));
        const auto taken = static_cast<size_t>(in.gcount());
        if (!in.fail())
        {
            // The line end was taken with the line, unless the text ended.
            line.append(piece, in.eof() ? taken : taken - 1);
            break;
        }
        line.append(piece, taken);
        // A failed read at the end of input took nothing: it is END only when no earlier piece of
        // this line was read.
        if (in.eof() || in.bad())
        {
            if (line.empty())
            {
                return LineRead::END;
            }
            break;
        }
        // The piece is full and the line goes on.
        in.clear();
        // Checked per piece so that reading stops within an endless line: with a bound of 10000,
        // the third piece ends it and the rest stays unread.
        if (line.size() > maxLength)
        {
            return LineRead::TOO_LONG;
        }
    }
    // A line read in one piece can still pass the bound: with maxLength 100, a 150-byte line is
    // TOO_LONG.
    return (line.size() > maxLength) ? LineRead::TOO_LONG : LineRead::LINE;
}

LineRead readTextLine(std::istream& in, std::string& line, size_t maxLength)
{
    const LineRead read = readBoundedLine(in, line, maxLength);
    // Only what was read is searched, so a NUL beyond the cut of a too-long line is not seen.
    return (LineRead::END != read && std::string::npos != line.find('\0')) ? LineRead::NUL : read;
}

BoundedLineBuffer::BoundedLineBuffer(std::streambuf& source, size_t maxLength,
                                     std::function<bool()> stopAsked)
    : _source(&source), _maxLength(maxLength), _stopAsked(std::move(stopAsked))
{
    setg(nullptr, nullptr, nullptr);
}

std::string_view BoundedLineBuffer::line() const
{
    std::string_view text(_line);
    if (!text.empty() && '\n' == text.back())
    {
        text.remove_suffix(1);
    }
    return text;
}

const BoundedLineBuffer* BoundedLineBuffer::of(const std::istream& in)
{
    return dynamic_cast<const BoundedLineBuffer*>(in.rdbuf());
}

std::string BoundedLineBuffer::atLine(const std::istream& in, const std::string& reason)
{
    const BoundedLineBuffer* const buffer = of(in);
    if (nullptr == buffer || 0 == buffer->lineNumber())
    {
        return reason;
    }
    std::string where = "line " + itos(buffer->lineNumber());
    const std::string_view text = buffer->line();
    if (!text.empty())
    {
        // Cut by bytes: a 75-byte line shows its first 60 and "...", and a UTF-8 character split
        // at the cut is escaped byte by byte.
        constexpr size_t QUOTED = 60;
        where += " (\"" + escapeControlChars(text.substr(0, QUOTED)) +
                 (text.size() > QUOTED ? "...\")" : "\")");
    }
    return where + ": " + reason;
}

BoundedLineBuffer::int_type BoundedLineBuffer::underflow()
{
    if (gptr() < egptr())
    {
        return traits_type::to_int_type(*gptr());
    }
    if (Stop::NONE != _stop)
    {
        return traits_type::eof();
    }
    // Asked only between lines, so a line already handed on is always read whole.
    if (_stopAsked && _stopAsked())
    {
        _stop = Stop::ASKED;
        return traits_type::eof();
    }
    const LineRead read = readTextLine(_source, _line, _maxLength);
    if (LineRead::END == read)
    {
        setg(nullptr, nullptr, nullptr);
        return traits_type::eof();
    }
    // Counted also for a refused line, so that atLine names it.
    ++_lineNumber;
    if (LineRead::LINE != read)
    {
        _stop = (LineRead::NUL == read) ? Stop::NUL : Stop::TOO_LONG;
        // What a message may quote of it, before its NUL byte; the rest is
        // no text to keep.
        constexpr size_t KEPT = 80;
        // find gives npos when there is no NUL: a 5000-byte line keeps 80 bytes, one with a NUL at
        // byte 12 keeps 12.
        _line.resize(std::min({_line.find('\0'), KEPT, _line.size()}));
        _line.shrink_to_fit();
        setg(nullptr, nullptr, nullptr);
        return traits_type::eof();
    }
    // The added line end ends a token at the line end, also on a last line that lacked one.
    _line.push_back('\n');
    char* const begin = _line.data();
    // The get area points into `_line`, so it is valid only until the next underflow rewrites it.
    setg(begin, begin, begin + _line.size());
    return traits_type::to_int_type(*gptr());
}

StoppableFileBuffer::StoppableFileBuffer(std::function<bool()> stopAsked)
    : _stopAsked(std::move(stopAsked)), _buffer(64 * 1024)
{
    setg(nullptr, nullptr, nullptr);
}

StoppableFileBuffer::~StoppableFileBuffer()
{
    if (_fd >= 0)
    {
        ::close(_fd);
    }
}

bool StoppableFileBuffer::open(const std::string& name)
{
    while (_fd < 0)
    {
        if (_stopAsked && _stopAsked())
        {
            _stopped = true;
            errno = EINTR;
            return false;
        }
        // O_CLOEXEC keeps the descriptor out of programs started by exec; O_NOCTTY keeps an opened
        // terminal from becoming the controlling one.
        _fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (_fd < 0 && EINTR != errno)
        {
            return false;
        }
    }
    return true;
}

const StoppableFileBuffer* StoppableFileBuffer::of(const std::istream& in)
{
    return dynamic_cast<const StoppableFileBuffer*>(in.rdbuf());
}

StoppableFileBuffer::int_type StoppableFileBuffer::underflow()
{
    if (gptr() < egptr())
    {
        return traits_type::to_int_type(*gptr());
    }
    while (_fd >= 0 && !_stopped)
    {
        if (_stopAsked && _stopAsked())
        {
            _stopped = true;
            break;
        }
        const ssize_t got = ::read(_fd, _buffer.data(), _buffer.size());
        if (got > 0)
        {
            char* const begin = _buffer.data();
            setg(begin, begin, begin + got);
            return traits_type::to_int_type(*gptr());
        }
        // A count of 0 is the end of the file; only EINTR loops back to ask stopAsked again.
        if (0 == got || EINTR != errno)
        {
            // The end of the file; a read that fails ends the text as it
            // does for std::filebuf.
            break;
        }
    }
    setg(nullptr, nullptr, nullptr);
    return traits_type::eof();
}

} // namespace QARNO_4_0_0
