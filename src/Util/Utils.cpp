/*
 * Holds general helpers: access tests and string shaping of paths, escaping and cleaning of text
 * lines, display-format parsing, and strict conversions of strings to numbers and booleans. Path
 * helpers work on '/' and '.' alone; only curdir and the access tests ask the system.
 * completeFileName ties them together: a relative name is rooted at dirName, and at the working
 * directory when dirName is relative, and the seed then goes before the extension. The conversions
 * refuse rather than wrap: atoi leaves -1 on failure, INF words map to the largest value, and
 * atost and stringToBool throw on a negative or unknown text.
 */
#include "Util/Utils.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <vector>

#include <unistd.h>

#include "Util/Exception.hpp"
#include "Util/StandardOutput.hpp"

namespace QARNO_4_0_0
{

namespace
{

// The conversion letters that end a display format.
const char* const FORMAT_LETTERS = "eEfgGdi";

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool allDigits(const std::string& s)
{
    for (char c : s)
    {
        if (!isDigit(c))
        {
            return false;
        }
    }
    return true;
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char upperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool isInfWord(const std::string& s)
{
    const std::string u = upperCopy(s);
    // Case-blind: "inf", "Inf" and "+inf" all count.
    return u == "INF" || u == "+INF";
}

// Access test shared by the three file checks.
bool accessOk(const std::string& path, int mode)
{
    return ::access(path.c_str(), mode) == 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Success type
// ---------------------------------------------------------------------------

std::string enumStr(SuccessType s)
{
    switch (s)
    {
    case SuccessType::NOT_EVALUATED:
        return "Not evaluated yet";
    case SuccessType::FAILURE:
        return "Failure";
    case SuccessType::PARTIAL_SUCCESS:
        return "Partial success (improving)";
    case SuccessType::FULL_SUCCESS:
        return "Full success (dominating)";
    }
    // Reached only for a value outside the four enumerators.
    QARNO_THROW(Exception, "Error: Enum for success type is not recognized");
}

// ---------------------------------------------------------------------------
// Files and paths
// ---------------------------------------------------------------------------

bool checkExeFile(const std::string& path)
{
    return accessOk(path, X_OK);
}

bool checkReadFile(const std::string& path)
{
    return accessOk(path, R_OK);
}

bool checkWriteFile(const std::string& path)
{
    return accessOk(path, W_OK);
}

bool isAbsolute(const std::string& path)
{
    return !path.empty() && path[0] == '/';
}

std::string curdir()
{
    // The buffer grows until the whole name fits: a truncated or missing
    // name would make completed file names point at the filesystem root.
    // The cap only guards against a system that keeps answering ERANGE.
    const size_t maxSize = size_t(1) << 20;
    std::vector<char> buffer(1024);
    while (true)
    {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr)
        {
            return std::string(buffer.data());
        }
        // The buffer doubles from 1024 bytes up to 1 MiB; any other error, or ERANGE at that size,
        // gives the warning and an empty name.
        if (errno != ERANGE || buffer.size() >= maxSize)
        {
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    StandardError() << "Warning: Could not get current directory" << std::endl;
    return std::string();
}

void ensureDirPath(std::string& dir)
{
    if (dir.empty())
    {
        // An empty directory becomes "./", so a file name can be appended.
        dir = ".";
    }
    if (dir.back() != '/')
    {
        dir += '/';
    }
}

std::string extension(const std::string& path)
{
    const size_t lastDot = path.rfind('.');
    const size_t lastSlash = path.rfind('/');
    // A dot before the last slash lies in a directory: "/d.x/file" has no extension, "a.tar.gz"
    // gives ".gz".
    if (lastDot != std::string::npos && (lastSlash == std::string::npos || lastDot > lastSlash))
    {
        return path.substr(lastDot);
    }
    return std::string();
}

std::string dirname(const std::string& path)
{
    const size_t lastSlash = path.rfind('/');
    if (lastSlash == std::string::npos)
    {
        // "c" gives "./", "a/b/c" gives "a/b/".
        return "./";
    }
    return path.substr(0, lastSlash + 1);
}

std::string fullpath(const std::string& path)
{
    // A slash anywhere, not only in front, leaves the path unchanged.
    if (path.find('/') != std::string::npos)
    {
        return path;
    }
    return "./" + path;
}

std::string rootname(const std::string& path)
{
    const size_t lastSlash = path.rfind('/');
    const size_t lastDot = path.rfind('.');
    if (lastSlash == std::string::npos)
    {
        return path.substr(0, lastDot);
    }
    const std::string name = path.substr(lastSlash + 1);
    if (lastDot != std::string::npos && lastDot > lastSlash)
    {
        // The dot's index counts from the full path, so it is shifted past the slash:
        // "dir/file.txt" gives "file".
        return name.substr(0, lastDot - lastSlash - 1);
    }
    return name;
}

void completeFileName(std::string& fileName, const std::string& dirName, bool addSeed, int seed)
{
    if (fileName.empty() || isAbsolute(fileName))
    {
        return;
    }

    // dirName is joined as it stands, with no '/' added: "out/" and "h.txt" under working
    // directory "/w" give "/w/out/h.txt".
    if (isAbsolute(dirName))
    {
        fileName = dirName + fileName;
    }
    else
    {
        // Without a current directory the name stays relative rather than
        // being rooted at "/".
        const std::string cwd = curdir();
        fileName = cwd.empty() ? dirName + fileName : cwd + "/" + dirName + fileName;
    }

    if (addSeed)
    {
        const std::string seedText = itos(seed);
        addSeedToFileName(seedText.size(), seedText, fileName);
    }
}

void addSeedToFileName(size_t seedLength, const std::string& seedText, std::string& fileName)
{
    if (fileName.empty())
    {
        return;
    }

    // A "." that lies in a directory part ("/d/./history") is no extension.
    std::string root = fileName;
    std::string ext;
    const size_t lastDot = fileName.rfind('.');
    const size_t lastSlash = fileName.rfind('/');
    if (lastDot != std::string::npos && (lastSlash == std::string::npos || lastDot > lastSlash))
    {
        root = fileName.substr(0, lastDot);
        ext = fileName.substr(lastDot);
    }

    // Written without seedLength + 1, which wraps for the largest size.
    if (root.size() > 1 && root.size() - 1 > seedLength &&
        root.compare(root.size() - seedLength, seedLength, seedText) == 0)
    {
        // Already seeded: "run.txt" with seed "3" became "run.3.txt"; called again, root "run.3"
        // ends in "3" and is longer than it, so nothing changes.
        return;
    }

    fileName = root + "." + seedText + ext;
}

bool readAllFile(std::string& content, const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::in | std::ios::binary);
    if (!in.is_open())
    {
        content.clear();
        return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    content = std::move(text);
    // An empty file also gives false, with `content` empty, as a file that cannot be opened does.
    return !content.empty();
}

// ---------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------

namespace
{

/// The length of the UTF-8 character that begins `text` at `at` (RFC 3629:
/// no over-long form, no surrogate, nothing beyond U+10FFFF); 0 when the
/// byte there begins none.
size_t utf8CharacterAt(std::string_view text, size_t at)
{
    const auto byteAt = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byteAt(at);
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        length = 2;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        // E0 needs a second byte from A0, so no 3-byte form of a 2-byte character; ED stops at 9F,
        // so no surrogate.
        low = (0xE0 == lead) ? 0xA0 : 0x80;
        high = (0xED == lead) ? 0x9F : 0xBF;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        // F0 needs a second byte from 90 and F4 stops at 8F, keeping within U+10FFFF; leads C0,
        // C1, F5 and up begin nothing.
        low = (0xF0 == lead) ? 0x90 : 0x80;
        high = (0xF4 == lead) ? 0x8F : 0xBF;
    }
    // The length test comes before the byte reads, so a character cut off by the end of the text
    // gives 0 without reading past it.
    if (0 == length || at + length > text.size() || byteAt(at + 1) < low || byteAt(at + 1) > high)
    {
        return 0;
    }
    for (size_t i = at + 2; i < at + length; ++i)
    {
        if (byteAt(i) < 0x80 || byteAt(i) > 0xBF)
        {
            return 0;
        }
    }
    return length;
}

} // namespace

std::string escapeControlChars(std::string_view text)
{
    // Lower-case digits, as Python writes the bytes it cannot decode: the
    // module's messages read the same as the program's.
    static const char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();)
    {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        // Only well-formed UTF-8 is kept whole; any other byte from 0x80 falls through to the \x
        // form.
        if (byte >= 0x80)
        {
            if (const size_t length = utf8CharacterAt(text, at); length > 0)
            {
                out.append(text.substr(at, length));
                at += length;
                continue;
            }
        }
        ++at;
        if (byte >= 0x20 && byte < 0x7F)
        {
            out += c;
            continue;
        }
        switch (c)
        {
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\v':
            out += "\\v";
            break;
        case '\f':
            out += "\\f";
            break;
        // Other control bytes, DEL and invalid high bytes: NUL gives "\x00", 0xFF gives "\xff".
        default:
            out += "\\x";
            out += HEX[byte >> 4];
            out += HEX[byte & 0xF];
        }
    }
    return out;
}

void removeComments(std::string& line)
{
    const size_t hash = line.find('#');
    if (hash != std::string::npos)
    {
        // Everything from the first '#' goes, one inside quotes too.
        line.erase(hash);
    }

    for (char& c : line)
    {
        if (c == '\t')
        {
            c = ' ';
        }
    }

    const size_t first = line.find_first_not_of(' ');
    line.erase(0, first == std::string::npos ? line.size() : first);

    const size_t cr = line.find('\r');
    // Only a '\r' ending the line is dropped, before trailing blanks are trimmed, so "a \r" gives
    // "a".
    if (cr != std::string::npos && cr + 1 == line.size())
    {
        line.pop_back();
    }

    const size_t last = line.find_last_not_of(' ');
    line.erase(last == std::string::npos ? 0 : last + 1);

    std::string folded;
    folded.reserve(line.size());
    // Runs of blanks fold to one: "a   b" gives "a b".
    for (char c : line)
    {
        if (c == ' ' && !folded.empty() && folded.back() == ' ')
        {
            continue;
        }
        folded += c;
    }
    line = std::move(folded);
}

void toupper(std::string& s)
{
    for (char& c : s)
    {
        // ASCII only, whatever the locale; other bytes stay as they are.
        c = upperAscii(c);
    }
}

void toupper(std::list<std::string>& l)
{
    for (std::string& s : l)
    {
        toupper(s);
    }
}

std::string upperCopy(const std::string& s)
{
    std::string u(s);
    toupper(u);
    return u;
}

size_t nbDecimals(const std::string& s)
{
    const size_t dot = s.rfind('.');
    if (dot == std::string::npos)
    {
        return 0;
    }
    // "3.140" gives 3, "5." gives 0.
    return s.size() - dot - 1;
}

void getFormat(const std::string& s, size_t precision, size_t& width, size_t& nbBlanks)
{
    if (precision == 0)
    {
        // With precision 0, nbBlanks keeps the caller's value.
        width = 3;
        return;
    }

    width = precision + 4;
    nbBlanks = precision + 1;
    const size_t dot = s.find('.');
    if (dot != std::string::npos)
    {
        // The decimals still missing to reach the precision.
        const size_t written = s.size() - dot;
        // Example: "1.5" at precision 3 gives width 7 and written 2 (dot and one decimal), so 2
        // blanks; without a dot, 4 blanks stand for dot and decimals.
        nbBlanks = (written < precision + 1) ? precision + 1 - written : 0;
    }
}

bool validFormat(std::string& format)
{
    if (format.size() < 2)
    {
        return false;
    }
    if (isDigit(format.back()))
    {
        // A format without its letter takes 'f': "%8.3" becomes "%8.3f".
        format += 'f';
    }

    const size_t letter = format.find_first_of(FORMAT_LETTERS, 1);
    if (letter == std::string::npos)
    {
        return false;
    }
    // The letter must end the format: "%8.3fx" is refused here, and "%8x3f" in the loop below.
    if (format[0] != '%' || letter + 1 != format.size())
    {
        return false;
    }

    // Width and precision saturate just above their bounds, so that a run of
    // digits of any length is read without overflow.
    const int saturated = std::max(MAX_FORMAT_WIDTH, MAX_FORMAT_PRECISION) + 1;
    int width = 0;
    int precision = 0;
    size_t nbDots = 0;
    for (size_t k = 1; k < letter; ++k)
    {
        if (format[k] == '.')
        {
            if (++nbDots > 1)
            {
                return false;
            }
        }
        else if (!isDigit(format[k]))
        {
            return false;
        }
        else
        {
            // Digits before the dot give the width, after it the precision; "%.3f" has width 0.
            int& value = (nbDots == 0) ? width : precision;
            value = std::min(saturated, value * 10 + (format[k] - '0'));
        }
    }
    return width <= MAX_FORMAT_WIDTH && precision <= MAX_FORMAT_PRECISION;
}

bool separateFormat(const std::string& text, std::string& format, std::string& rest)
{
    format.clear();
    rest = text;

    if (text.empty() || text[0] != '%')
    {
        return false;
    }

    size_t firstLetter = std::string::npos;
    for (size_t k = 1; k < text.size(); ++k)
    {
        if (isAsciiLetter(text[k]))
        {
            firstLetter = k;
            break;
        }
    }
    if (firstLetter == std::string::npos)
    {
        return false;
    }

    // A conversion letter ends the format; any other letter starts the name.
    const size_t firstConversion = text.find_first_of(FORMAT_LETTERS, 1);
    // "%8.3fcost" gives "%8.3f" and "cost"; in "%8name" the first letter 'n' is no conversion, so
    // "%8" becomes "%8f" and the rest is "name".
    const size_t end = (firstConversion == firstLetter) ? firstLetter + 1 : firstLetter;

    std::string candidate = text.substr(0, end);
    if (!validFormat(candidate))
    {
        return false;
    }
    // The format is stored as validFormat completed it, with any added 'f'.
    format = candidate;
    rest = text.substr(end);
    return true;
}

int getThreadNum()
{
    return 0;
}

// ---------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------

std::string itos(size_t i)
{
    char buffer[32];
    // 32 bytes hold any 64-bit value, so to_chars never runs out of room.
    const auto res = std::to_chars(buffer, buffer + sizeof(buffer), i);
    return std::string(buffer, res.ptr);
}

std::string itos(int i)
{
    char buffer[32];
    const auto res = std::to_chars(buffer, buffer + sizeof(buffer), i);
    return std::string(buffer, res.ptr);
}

std::string boolToString(bool b)
{
    return b ? "true" : "false";
}

bool atoi(const std::string& s, int& value)
{
    value = -1;
    if (s.empty())
    {
        return false;
    }

    if (s[0] == '-')
    {
        // A second '-' is refused, as is a lone "-", whose empty rest fails below; "-INF" gives
        // -INT_MAX.
        if (s.size() > 1 && s[1] == '-')
        {
            return false;
        }
        int positive = -1;
        if (!atoi(s.substr(1), positive))
        {
            return false;
        }
        value = -positive;
        return true;
    }

    if (isInfWord(s))
    {
        value = INT_MAX;
        return true;
    }

    // Only digits are left to accept, so "+5" and " 5" are refused.
    if (!allDigits(s))
    {
        return false;
    }

    // Digits beyond the int range are refused rather than wrapped.
    int parsed = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), parsed);
    // from_chars reports an overflow, so "3000000000" is refused and `value` stays -1.
    if (res.ec != std::errc() || res.ptr != s.data() + s.size())
    {
        return false;
    }
    value = parsed;
    return true;
}

bool atoi(char c, int& value)
{
    return atoi(std::string(1, c), value);
}

bool atost(const std::string& s, size_t& value)
{
    // The largest size_t stands for INF and is also what a failure leaves.
    value = std::numeric_limits<size_t>::max();
    if (s.empty())
    {
        return false;
    }
    if (isInfWord(s))
    {
        return true;
    }

    int i = -1;
    if (!atoi(s, i))
    {
        return false;
    }
    if (i < 0)
    {
        // A negative number throws instead of returning false.
        QARNO_THROW(Exception, "Invalid value for size_t. Value must be >0");
    }
    value = static_cast<size_t>(i);
    return true;
}

bool stringToIndexRange(const std::string& s, size_t& i, size_t& j, bool checkOrder)
{
    // A leading "-" would be a negative index or a range with no start.
    if (s.empty() || s[0] == '-')
    {
        return false;
    }

    const size_t dash = s.find('-');
    if (dash == std::string::npos)
    {
        // allDigits refuses "INF" alone, which atost would accept.
        if (!allDigits(s) || !atost(s, i))
        {
            return false;
        }
        j = i;
        return true;
    }

    if (dash + 1 == s.size())
    {
        return false;
    }

    const std::string first = s.substr(0, dash);
    const std::string second = s.substr(dash + 1);
    if (!allDigits(second))
    {
        return false;
    }
    // Neither part can hold a '-', so atost does not throw here: "3-7" gives 3 and 7, and "7-3"
    // passes only without checkOrder.
    if (!atost(first, i) || !atost(second, j))
    {
        return false;
    }
    return checkOrder ? i <= j : true;
}

bool stringToBool(const std::string& s)
{
    const std::string u = upperCopy(s);
    if (u == "Y" || u == "YES" || u == "1" || u == "TRUE")
    {
        return true;
    }
    if (u == "N" || u == "NO" || u == "0" || u == "FALSE")
    {
        return false;
    }
    // The message quotes the text upper-cased.
    QARNO_THROW(Exception, "Unrecognized string for bool: " + u);
}

} // namespace QARNO_4_0_0
