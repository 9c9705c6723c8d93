/*
 * Unit tests for the free helpers in Util/Utils: line cleaning and escaping, upper-casing, number
 * and format parsing, text conversions, path splitting, seed insertion into file names,
 * working-directory lookup, name completion and file checks. Most tests run a table of rows
 * through one helper, and SCOPED_TRACE names the row that fails. Outputs are pre-set to sentinels
 * such as 12345, 99, "stale" or "previous", so each row also shows what a helper writes when it
 * refuses. Changes to process state (working directory, locale, LOCPATH) go through the CwdGuard
 * and SingleByteLocale guards, which restore the old state on scope exit. Fixture files live in a
 * QarnoTest::TempDir.
 */
#include "Util/Utils.hpp"

#include <cctype>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <list>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Util/Exception.hpp"
#include "support/TestSupport.hpp"

namespace
{

using namespace QARNO_4_0_0;
using QarnoTest::messageOf;

// Largest size_t. The size parser is expected to give it both for INF and for every refused text.
// With a 64-bit size_t it prints as the 20-digit text checked in UtilsItos.
const size_t SIZE_MAXIMUM = std::numeric_limits<size_t>::max();

// Changes the working directory for the length of a test and always goes
// back, so a failing assertion cannot leave the rest of the suite elsewhere.
class CwdGuard
{
public:
    // Saves the directory at construction, so the guard must be declared before the chdir it is
    // meant to undo.
    CwdGuard() : _saved(std::filesystem::current_path()) {}
    ~CwdGuard()
    {
        // The error_code overload keeps the destructor from throwing, for example when the saved
        // directory no longer exists.
        std::error_code ec;
        std::filesystem::current_path(_saved, ec);
    }
    // Copying is refused so that each saved directory is restored by exactly one guard.
    CwdGuard(const CwdGuard&) = delete;
    CwdGuard& operator=(const CwdGuard&) = delete;

private:
    std::filesystem::path _saved;
};

// Writes content to path exactly as given. Fixtures use it for texts with embedded NULs and high
// bytes.
void writeFile(const std::string& path, const std::string& content)
{
    // Binary mode keeps the \r\n and \0 bytes unchanged, so what readAllFile returns can be
    // compared with the exact text.
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// ---------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------

TEST(UtilsRemoveComments, CleansLines)
{
    // Each row pairs a raw line with what removeComments should leave. Everything from the first
    // '#' is dropped, runs of blanks and tabs shrink to one space, and the ends are trimmed. A
    // carriage return that follows blanks, or stands alone, vanishes, yet the row "a\rb\r" is
    // expected to stay unchanged byte for byte.
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"  X0\t( 0 1 )  # start\r", "X0 ( 0 1 )"},
        {"abc \r", "abc"},
        {"a\rb\r", "a\rb\r"},
        {"\r", ""},
        {"# only a comment", ""},
        {"   ", ""},
        {"A    B\t\t C", "A B C"},
        {"KEY value#comment # more", "KEY value"},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        // The raw input names the failing row in the test output.
        SCOPED_TRACE(c.in);
        std::string line = c.in;
        removeComments(line);
        EXPECT_EQ(line, c.out);
    }
}

// A text quoted in a message hides nothing and is UTF-8 whatever its bytes
// (a terminal, Python's str): each control character and each byte that is
// no part of a UTF-8 character is written escaped, as Python writes bytes.
TEST(UtilsEscapeControlChars, WritesEveryByteThatIsNoPrintableUtf8Escaped)
{
    // The text is a std::string so that rows can hold a NUL. The control-character row passes an
    // explicit length of 11 (five escapes, NUL, ESC, "[2J", DEL), because a C string would stop at
    // the NUL. The UTF-16 row splits its literal because "\xfeC" would read C as one more hex
    // digit.
    const struct
    {
        const char* label;
        std::string text;
        std::string escaped;
    } cases[] = {
        {"printable text, a backslash", "a\\b ( 1 2 )", "a\\b ( 1 2 )"},
        {"control characters", std::string("\t\r\n\v\f\0\x1b[2J\x7f", 11),
         "\\t\\r\\n\\v\\f\\x00\\x1b[2J\\x7f"},
        {"UTF-8 of two, three and four bytes", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"Latin-1", "caf\xe9", "caf\\xe9"},
        {"a byte-order mark of UTF-16",
         "\xff\xfe"
         "C",
         "\\xff\\xfeC"},
        {"a character cut short", "\xe2\x82", "\\xe2\\x82"},
        {"a lead byte before a plain one", "\xc3(", "\\xc3("},
        {"a continuation byte alone", "\x80", "\\x80"},
        {"an over-long form", "\xc0\xaf", "\\xc0\\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.escaped, escapeControlChars(c.text));
    }
}

TEST(UtilsToupper, OnlyAsciiLettersChange)
{
    // The digits, the punctuation and the two bytes above 0x7F must all come out unchanged.
    std::string s = "abz AZ 09 _-+ \xe9\xe0";
    toupper(s);
    EXPECT_EQ(s, "ABZ AZ 09 _-+ \xe9\xe0");

    // The list overload upper-cases each element in place, and the empty element stays empty.
    std::list<std::string> l = {"inf", "Max_Bb_Eval", ""};
    toupper(l);
    EXPECT_EQ(l, (std::list<std::string>{"INF", "MAX_BB_EVAL", ""}));
}

// Switches to a single-byte locale in which the C function changes more than
// a-z. Machines (CI's among them) seldom have one installed, so one is built
// into a temporary folder with localedef and found through LOCPATH, which
// setlocale reads at every call.
class SingleByteLocale
{
public:
    // _saved copies the text setlocale returns, because that buffer may be overwritten by the next
    // setlocale call. An unset LOCPATH is saved as empty, which the destructor reads as "unset
    // it".
    SingleByteLocale()
        : _saved(std::setlocale(LC_ALL, nullptr)),
          _savedLocpath(std::getenv("LOCPATH") ? std::getenv("LOCPATH") : "")
    {
        const std::string name = "tr_TR.ISO-8859-9";
        // A locale already installed on the machine is used as it is, and no localedef runs.
        if (std::setlocale(LC_ALL, name.c_str()) != nullptr)
        {
            _switched = true;
            return;
        }
        // _dir is a member, so the temporary folder already exists here. The path is single-quoted
        // for the shell, and all output is discarded.
        const std::string command =
            "localedef -i tr_TR -f ISO-8859-9 '" + _dir.file(name) + "' >/dev/null 2>&1";
        // A missing localedef or missing locale sources leave _switched false, and the test then
        // reports that instead of passing.
        if (std::system(command.c_str()) != 0)
        {
            return;
        }
        // LOCPATH must point at the folder before the second setlocale, since that call looks
        // there for the name.
        setenv("LOCPATH", _dir.path().c_str(), 1);
        _switched = std::setlocale(LC_ALL, name.c_str()) != nullptr;
    }

    ~SingleByteLocale()
    {
        // Restores the locale and then LOCPATH. The _dir member, and with it the built locale, is
        // removed only after this body has run.
        std::setlocale(LC_ALL, _saved.c_str());
        if (_savedLocpath.empty())
        {
            unsetenv("LOCPATH");
        }
        else
        {
            setenv("LOCPATH", _savedLocpath.c_str(), 1);
        }
    }

    SingleByteLocale(const SingleByteLocale&) = delete;
    SingleByteLocale& operator=(const SingleByteLocale&) = delete;

    // Callers must check this, because when it is false the process locale is unchanged and the
    // test proves nothing about locales.
    bool switched() const { return _switched; }

private:
    std::string _saved;
    std::string _savedLocpath;
    QarnoTest::TempDir _dir;
    bool _switched = false;
};

TEST(UtilsToupper, IgnoresProcessLocale)
{
    // Mixes ASCII letters with the byte 0xE9, so both halves of the rule are tested at once.
    std::string s = "i\xe9t\xe9";
    bool switched = false;
    {
        const SingleByteLocale locale;
        switched = locale.switched();
        // The C function does change more than a-z here ("i" becomes a
        // dotted capital, 0xE9 becomes 0xC9), so the test can fail.
        if (switched)
        {
            // The cast to unsigned char is needed because std::toupper is undefined for negative
            // char values other than EOF.
            EXPECT_NE('I', std::toupper(static_cast<unsigned char>('i')));
        }
        toupper(s);
    }
    // test.sh installs localedef and its sources (Debian's locales).
    ASSERT_TRUE(switched) << "no single-byte locale could be installed or built";
    // Only the ASCII letters were raised, whatever the locale did to std::toupper.
    EXPECT_EQ(s, "I\xe9T\xe9");
}

TEST(UtilsNbDecimals, CountsAfterLastDot)
{
    // The count is of characters after the last dot: "1.2.345" gives 3, while a trailing dot, no
    // dot or the empty text gives 0.
    const struct
    {
        const char* s;
        size_t n;
    } cases[] = {
        {"1.5", 1}, {"12", 0}, {"0.123456", 6}, {"3.", 0}, {"1.2.345", 3}, {"", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(nbDecimals(c.s), c.n);
    }
}

TEST(UtilsGetFormat, AlignsDecimals)
{
    // In every row width is precision plus four, whatever the text. nbBlanks is precision minus
    // the decimals, plus one when there is no dot, and 0 when the decimals exceed the precision.
    // For example, "2" at precision 4 gives 4 - 0 + 1 = 5, "1.5" gives 4 - 1 = 3, and "0.123456"
    // gives 4 - 6, which becomes 0.
    const struct
    {
        const char* s;
        size_t precision;
        size_t width;
        size_t nbBlanks;
    } cases[] = {
        {"1.5", 4, 8, 3},    {"2", 4, 8, 5},     {"0.123456", 4, 8, 0},
        {"0.1234", 4, 8, 0}, {"-3.25", 2, 6, 0}, {"7.", 3, 7, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.s) + " precision " + std::to_string(c.precision));
        // Both outputs start at 99, so each row proves that both are written.
        size_t width = 99;
        size_t nbBlanks = 99;
        getFormat(c.s, c.precision, width, nbBlanks);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(nbBlanks, c.nbBlanks);
    }
}

TEST(UtilsGetFormat, ZeroPrecisionKeepsBlanks)
{
    size_t width = 0;
    // With precision 0, width becomes 3 and nbBlanks keeps the 42 it came in with.
    size_t nbBlanks = 42;
    getFormat("12", 0, width, nbBlanks);
    EXPECT_EQ(width, 3u);
    EXPECT_EQ(nbBlanks, 42u);
}

TEST(UtilsValidFormat, ChecksAndCompletes)
{
    // The after column shows that an 'f' is appended whenever the text ends in a digit, even when
    // the result is refused: "%5d2" becomes "%5d2f" and "x5" becomes "x5f". Flags, a length
    // modifier, a second dot, "%%" and %x are refused.
    const struct
    {
        const char* in;
        bool valid;
        const char* after;
    } cases[] = {
        {"%d", true, "%d"},          {"%f", true, "%f"},
        {"%12", true, "%12f"},       {"%5.2", true, "%5.2f"},
        {"%.3e", true, "%.3e"},      {"%10.4G", true, "%10.4G"},
        {"%8i", true, "%8i"},        {"d", false, "d"},
        {"%", false, "%"},           {"", false, ""},
        {"5d", false, "5d"},         {"%5d2", false, "%5d2f"},
        {"%-5d", false, "%-5d"},     {"%1.2.3f", false, "%1.2.3f"},
        {"%5.2lf", false, "%5.2lf"}, {"%%", false, "%%"},
        {"%x", false, "%x"},         {"x5", false, "x5f"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.in);
        std::string format = c.in;
        // validFormat both checks and completes format in place, so format is compared after the
        // call.
        EXPECT_EQ(validFormat(format), c.valid);
        EXPECT_EQ(format, c.after);
    }
}

TEST(UtilsSeparateFormat, SplitsLeadingFormat)
{
    // The format is taken from the front of the text. When the character after the digits is no
    // conversion letter, 'f' is supplied: "%5.1OBJ" gives "%5.1f" with rest "OBJ", while in
    // "%.2EOBJ" the E is itself the conversion. A lone "%12" is refused here, though validFormat
    // accepts it. On refusal, format is emptied and rest is the whole text.
    const struct
    {
        const char* text;
        bool ok;
        const char* format;
        const char* rest;
    } cases[] = {
        {"%.2EOBJ", true, "%.2E", "OBJ"},  {"%5.1OBJ", true, "%5.1f", "OBJ"},
        {"%dBBE", true, "%d", "BBE"},      {"%12BBE", true, "%12f", "BBE"},
        {"%5EVAL", true, "%5E", "VAL"},    {"%.3f", true, "%.3f", ""},
        {"%OBJ", false, "", "%OBJ"},       {"%", false, "", "%"},
        {"%.2%OBJ", false, "", "%.2%OBJ"}, {"%12", false, "", "%12"},
        {"OBJ", false, "", "OBJ"},         {"", false, "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // The stale values show that both outputs are overwritten, on success and on refusal
        // alike.
        std::string format = "stale";
        std::string rest = "stale";
        EXPECT_EQ(separateFormat(c.text, format, rest), c.ok);
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(rest, c.rest);
    }
}

TEST(UtilsThreadNum, AlwaysZero)
{
    EXPECT_EQ(getThreadNum(), 0);
}

// ---------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------

TEST(UtilsItos, WritesPlainDecimals)
{
    // Covers the size_t and the int overloads. The expected texts hold for a 64-bit size_t and a
    // 32-bit int.
    EXPECT_EQ(itos(size_t(0)), "0");
    EXPECT_EQ(itos(size_t(1234567)), "1234567");
    EXPECT_EQ(itos(SIZE_MAXIMUM), "18446744073709551615");
    EXPECT_EQ(itos(0), "0");
    EXPECT_EQ(itos(-42), "-42");
    EXPECT_EQ(itos(INT_MIN), "-2147483648");
    EXPECT_EQ(itos(INT_MAX), "2147483647");
}

TEST(UtilsBool, WritesAndReadsBack)
{
    EXPECT_EQ(boolToString(true), "true");
    EXPECT_EQ(boolToString(false), "false");
    EXPECT_TRUE(stringToBool(boolToString(true)));
    EXPECT_FALSE(stringToBool(boolToString(false)));
}

TEST(UtilsStringToBool, ReadsWords)
{
    // Case does not matter, and single letters count: Y and n are read like yes and no.
    const struct
    {
        const char* s;
        bool value;
    } cases[] = {
        {"yes", true}, {"Y", true},  {"1", true},      {"True", true}, {"tRuE", true},
        {"no", false}, {"0", false}, {"false", false}, {"n", false},   {"NO", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(stringToBool(c.s), c.value);
    }
}

TEST(UtilsStringToBool, ThrowsWithUpperCasedText)
{
    // The message quotes the text upper-cased and untrimmed, so " yes" leaves two spaces after the
    // colon and the empty text leaves nothing.
    const struct
    {
        const char* s;
        const char* message;
    } cases[] = {
        {"maybe", "Unrecognized string for bool: MAYBE"},
        {"", "Unrecognized string for bool: "},
        {" yes", "Unrecognized string for bool:  YES"},
        {"2", "Unrecognized string for bool: 2"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.s);
        try
        {
            stringToBool(c.s);
            // Reached only when stringToBool returned instead of throwing.
            FAIL() << "no exception";
        }
        catch (const Exception& e)
        {
            EXPECT_EQ(messageOf(e), c.message);
            // Beyond the bare message, what() must also name the source file src/Util/Utils.
            EXPECT_NE(std::string(e.what()).find("src/Util/Utils"), std::string::npos);
        }
    }
}

TEST(UtilsAtoi, ReadsIntegers)
{
    // Only an optional '-' followed by digits, or INF in any case with an optional sign, is read,
    // so "+5" is refused even though "+Inf" is read. INF maps to INT_MAX and -INF to -INT_MAX.
    // Every refusal overwrites the 12345 with -1.
    const struct
    {
        const char* s;
        bool ok;
        int value;
    } cases[] = {
        {"007", true, 7},
        {"0", true, 0},
        {"-12", true, -12},
        {"-0", true, 0},
        {"INF", true, INT_MAX},
        {"inf", true, INT_MAX},
        {"+Inf", true, INT_MAX},
        {"-inf", true, -INT_MAX},
        {"-INF", true, -INT_MAX},
        {"2147483647", true, INT_MAX},
        {"-2147483647", true, -INT_MAX},
        {"", false, -1},
        {"-", false, -1},
        {"--1", false, -1},
        {"--5", false, -1},
        {"+5", false, -1},
        {" 5", false, -1},
        {"5 ", false, -1},
        {"1e3", false, -1},
        {"0x1F", false, -1},
        {"INFINITY", false, -1},
        {"1.0", false, -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.s);
        int value = 12345;
        EXPECT_EQ(atoi(std::string(c.s), value), c.ok);
        EXPECT_EQ(value, c.value);
    }
}

TEST(UtilsAtoi, RefusesValuesBeyondIntRange)
{
    // Wrapping these would turn a huge count into a small or negative one.
    const char* cases[] = {"2147483648", "99999999999999999999", "-2147483648", "4294967296",
                           "-99999999999999999999"};
    // "-2147483648" (INT_MIN) is refused too, because the accepted range runs from -INT_MAX to
    // INT_MAX, matching the INF rows above.
    for (const char* s : cases)
    {
        SCOPED_TRACE(s);
        int value = 12345;
        EXPECT_FALSE(atoi(std::string(s), value));
        EXPECT_EQ(value, -1);
    }
}

TEST(UtilsAtoi, ReadsOneCharacter)
{
    // Only '0' to '9' is read. Any other character, signs included, sets value to -1.
    int value = 0;
    EXPECT_TRUE(atoi('7', value));
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(atoi('0', value));
    EXPECT_EQ(value, 0);
    for (char c : {'a', '-', '+', ' ', '.'})
    {
        SCOPED_TRACE(std::string(1, c));
        value = 3;
        EXPECT_FALSE(atoi(c, value));
        EXPECT_EQ(value, -1);
    }
}

TEST(UtilsAtost, ReadsSizes)
{
    // The same forms as atoi are read, but into a size_t. INF gives SIZE_MAXIMUM and "-0" gives 0.
    // The ceiling stays at INT_MAX, so "2147483648" is refused even though size_t could hold it. A
    // refusal sets SIZE_MAXIMUM rather than -1.
    const struct
    {
        const char* s;
        bool ok;
        size_t value;
    } cases[] = {
        {"12", true, 12},
        {"0", true, 0},
        {"-0", true, 0},
        {"INF", true, SIZE_MAXIMUM},
        {"+inf", true, SIZE_MAXIMUM},
        {"2147483647", true, 2147483647u},
        {"abc", false, SIZE_MAXIMUM},
        {"", false, SIZE_MAXIMUM},
        {"+5", false, SIZE_MAXIMUM},
        {"2147483648", false, SIZE_MAXIMUM},
        {"18446744073709551615", false, SIZE_MAXIMUM},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.s);
        size_t value = 7;
        EXPECT_EQ(atost(c.s, value), c.ok);
        EXPECT_EQ(value, c.value);
    }
}

TEST(UtilsAtost, NegativeThrows)
{
    // A minus before a nonzero value or before INF throws instead of returning false, while "-0"
    // is read as 0.
    for (const char* s : {"-1", "-5", "-INF"})
    {
        SCOPED_TRACE(s);
        size_t value = 0;
        try
        {
            atost(s, value);
            FAIL() << "no exception";
        }
        catch (const Exception& e)
        {
            EXPECT_EQ(messageOf(e), "Invalid value for size_t. Value must be >0");
        }
    }
}

TEST(UtilsStringToIndexRange, ReadsIndicesAndRanges)
{
    // A single index gives i == j, and "a-b" gives i = a and j = b. With checkOrder false, a
    // falling range such as "7-5" and an INF start are kept as given.
    const struct
    {
        const char* s;
        bool checkOrder;
        bool ok;
        size_t i;
        size_t j;
    } cases[] = {
        {"4", true, true, 4, 4},    {"2-5", true, true, 2, 5},
        {"2-2", true, true, 2, 2},  {"0-0", true, true, 0, 0},
        {"7-5", false, true, 7, 5}, {"INF-3", false, true, SIZE_MAXIMUM, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.s);
        size_t i = 99;
        size_t j = 99;
        EXPECT_EQ(stringToIndexRange(c.s, i, j, c.checkOrder), c.ok);
        EXPECT_EQ(i, c.i);
        EXPECT_EQ(j, c.j);
    }
}

TEST(UtilsStringToIndexRange, RefusesMalformedText)
{
    // Refused: a falling range when checkOrder is set, a missing or non-numeric bound, a second
    // dash, INF alone or as the end, any blank, a plus sign, and any bound above INT_MAX.
    const struct
    {
        const char* s;
        bool checkOrder;
    } cases[] = {
        {"5-2", true},  {"7-5", true},        {"5-", true},           {"2-x", true},
        {"INF", true},  {"", true},           {"1-2-3", true},        {"1-INF", true},
        {" 3-5", true}, {"3 - 5", true},      {"3-5 ", true},         {"a-3", true},
        {"+3", true},   {"2147483648", true}, {"1-2147483648", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.s);
        size_t i = 0;
        size_t j = 0;
        // Only the return value is checked, so these rows fix nothing about i and j after a
        // refusal.
        EXPECT_FALSE(stringToIndexRange(c.s, i, j, c.checkOrder));
    }
}

TEST(UtilsStringToIndexRange, LeadingMinusIsRefusedWithoutThrowing)
{
    // A negative index or a range without a start is a malformed entry: the
    // caller words the message, no size_t error escapes.
    for (const char* s : {"-3", "-3-5", "-", "--", "-INF", "-0"})
    {
        SCOPED_TRACE(s);
        size_t i = 0;
        size_t j = 0;
        // answer starts true, so a throw fails the EXPECT_FALSE below as well as EXPECT_NO_THROW.
        bool answer = true;
        EXPECT_NO_THROW(answer = stringToIndexRange(s, i, j, true));
        EXPECT_FALSE(answer);
    }
}

TEST(UtilsEnumStr, SuccessTypeTexts)
{
    const struct
    {
        SuccessType s;
        const char* text;
    } cases[] = {
        {SuccessType::NOT_EVALUATED, "Not evaluated yet"},
        {SuccessType::FAILURE, "Failure"},
        {SuccessType::PARTIAL_SUCCESS, "Partial success (improving)"},
        {SuccessType::FULL_SUCCESS, "Full success (dominating)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(enumStr(c.s), c.text);
    }
    // The order of the values is checked too: FAILURE ranks below PARTIAL_SUCCESS, which ranks
    // below FULL_SUCCESS.
    EXPECT_LT(SuccessType::FAILURE, SuccessType::PARTIAL_SUCCESS);
    EXPECT_LT(SuccessType::PARTIAL_SUCCESS, SuccessType::FULL_SUCCESS);
}

TEST(UtilsEnumStr, UnknownValueThrows)
{
    try
    {
        // The cast makes a SuccessType that has no text, and enumStr must refuse it with an
        // Exception.
        enumStr(static_cast<SuccessType>(4));
        FAIL() << "no exception";
    }
    catch (const Exception& e)
    {
        EXPECT_EQ(messageOf(e), "Error: Enum for success type is not recognized");
    }
}

// ---------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------

TEST(UtilsPaths, SplitsNames)
{
    // extension starts at the last dot of the file's own name, so dots in a directory do not
    // count, and ".hidden" is all extension with an empty rootname. dirname keeps its trailing
    // slash and gives "./" when the path has no slash. fullpath is dirname followed by the name. A
    // trailing slash leaves an empty rootname.
    const struct
    {
        const char* path;
        const char* extension;
        const char* dirname;
        const char* fullpath;
        const char* rootname;
    } cases[] = {
        {"a/b.txt", ".txt", "a/", "a/b.txt", "b"},
        {"a.b.c", ".c", "./", "./a.b.c", "a.b"},
        {"dir.d/file", "", "dir.d/", "dir.d/file", "file"},
        {"a/b/c", "", "a/b/", "a/b/c", "c"},
        {"/f", "", "/", "/f", "f"},
        {"d/x.txt", ".txt", "d/", "d/x.txt", "x"},
        {"d.e/x", "", "d.e/", "d.e/x", "x"},
        {".hidden", ".hidden", "./", "./.hidden", ""},
        {"plain", "", "./", "./plain", "plain"},
        {"dir/", "", "dir/", "dir/", ""},
        {"", "", "./", "./", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(extension(c.path), c.extension);
        EXPECT_EQ(dirname(c.path), c.dirname);
        EXPECT_EQ(fullpath(c.path), c.fullpath);
        EXPECT_EQ(rootname(c.path), c.rootname);
    }
}

TEST(UtilsPaths, IsAbsoluteAndEnsureDirPath)
{
    EXPECT_TRUE(isAbsolute("/"));
    EXPECT_TRUE(isAbsolute("/a/b"));
    EXPECT_FALSE(isAbsolute(""));
    EXPECT_FALSE(isAbsolute("a/b"));
    EXPECT_FALSE(isAbsolute("./a"));
    // Only a leading '/' counts, and a leading blank is not skipped.
    EXPECT_FALSE(isAbsolute(" /a"));

    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"", "./"}, {"tmp", "tmp/"}, {"tmp/", "tmp/"}, {"/", "/"}, {".", "./"},
    };
    // A slash is appended unless the text already ends in one, and the empty text becomes "./".
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.in);
        std::string dir = c.in;
        ensureDirPath(dir);
        EXPECT_EQ(dir, c.out);
    }
}

TEST(UtilsAddSeed, InsertsBeforeExtension)
{
    // The seed goes before the extension, or at the end when there is none. It is skipped when the
    // root already ends in the seed and is longer than the seed length plus one. So "ab3" (3 > 2)
    // and "run13" are kept, "a3" (2, not above 2) becomes "a3.3", and the empty name stays empty.
    const struct
    {
        const char* seed;
        const char* in;
        const char* out;
    } cases[] = {
        {"3", "x.txt", "x.3.txt"},
        {"3", "ab3.txt", "ab3.txt"},
        {"3", "a3.txt", "a3.3.txt"},
        {"3", "x", "x.3"},
        {"3", "run13.txt", "run13.txt"},
        {"3", "hist.3.txt", "hist.3.txt"},
        {"7", "history.txt", "history.7.txt"},
        {"7", "history", "history.7"},
        {"7", "/d/./stats.txt", "/d/./stats.7.txt"},
        {"12", "/d/f.txt", "/d/f.12.txt"},
        {"12", "/d/f.12.txt", "/d/f.12.txt"},
        {"-1", "sol.txt", "sol.-1.txt"},
        {"3", "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.in) + " seed " + c.seed);
        std::string name = c.in;
        const std::string seed = c.seed;
        // The first argument is the seed's length, taken here from the seed text itself.
        addSeedToFileName(seed.size(), seed, name);
        EXPECT_EQ(name, c.out);
    }
}

TEST(UtilsAddSeed, DotInDirectoryIsNoExtension)
{
    // The seed goes after the file's own name, never into a directory part,
    // so the file stays in the directory the caller named.
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"/cwd/./history", "/cwd/./history.7"},
        {"/home/u/proj.d/stats", "/home/u/proj.d/stats.7"},
        {"./cache", "./cache.7"},
        {"../out/hist", "../out/hist.7"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.in);
        std::string name = c.in;
        addSeedToFileName(1, "7", name);
        EXPECT_EQ(name, c.out);
    }
}

TEST(UtilsAddSeed, HugeSeedLengthNeverMatches)
{
    // No root is longer than the largest size plus one: the seed is added.
    std::string name = "ab3.txt";
    // The seed is right but the length is huge, and the seed is still added: the length passed in,
    // not the seed's own size, decides the check.
    addSeedToFileName(std::numeric_limits<size_t>::max(), "3", name);
    EXPECT_EQ("ab3.3.txt", name);
}

// ---------------------------------------------------------------------------
// Current directory and completion of file names
// ---------------------------------------------------------------------------

TEST(UtilsCurdir, GivesWorkingDirectory)
{
    QarnoTest::TempDir dir;
    // Declared after dir, so it is destroyed first and leaves the folder before the folder is
    // removed.
    CwdGuard guard;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // Read after chdir, so this is the directory as the process sees it, not dir.path() as
    // written.
    const std::string expected = std::filesystem::current_path().string();
    EXPECT_EQ(curdir(), expected);
    EXPECT_NE(curdir().back(), '/');
}

TEST(UtilsCurdir, HandlesLongDirectoryNames)
{
    // Longer than 1023 characters: a fixed small buffer would fail here.
    QarnoTest::TempDir dir;
    std::string path = dir.path();
    // Each 200-character component stays under the usual 255-byte limit for one name while the
    // whole path grows past 1500. Each level must exist before the next one is made.
    while (path.size() < 1500)
    {
        path += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    }
    CwdGuard guard;
    ASSERT_EQ(chdir(path.c_str()), 0);
    const std::string expected = std::filesystem::current_path().string();
    // Checks that the setup really went past the length the test is about.
    ASSERT_GT(expected.size(), 1024u);

    // Capturing stderr proves curdir copes without printing its warning.
    testing::internal::CaptureStderr();
    const std::string cwd = curdir();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(cwd, expected);

    std::string name = "hist.txt";
    // With a relative dir, completion puts the long cwd and a slash before "./" and the name, and
    // the seed 4 goes before ".txt".
    completeFileName(name, "./", true, 4);
    EXPECT_EQ(name, expected + "/./hist.4.txt");
}

TEST(UtilsCurdir, RemovedDirectoryWarnsAndLeavesNamesRelative)
{
    CwdGuard guard;
    QarnoTest::TempDir dir;
    // The process enters the directory and then removes it, so getcwd fails while the process is
    // still inside.
    const std::string gone = dir.file("gone");
    ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    ASSERT_EQ(rmdir(gone.c_str()), 0);

    testing::internal::CaptureStderr();
    const std::string cwd = curdir();
    const std::string err = testing::internal::GetCapturedStderr();
    // On failure curdir returns the empty text and prints one warning line.
    EXPECT_EQ(cwd, "");
    EXPECT_EQ(err, "Warning: Could not get current directory\n");

    // Never rooted at "/": the name stays relative to where the caller is.
    testing::internal::CaptureStderr();
    std::string name = "history";
    completeFileName(name, "./", true, 7);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(name, "./history.7");

    testing::internal::CaptureStderr();
    std::string other = "stats.txt";
    completeFileName(other, "out/", false, 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(other, "out/stats.txt");
}

TEST(UtilsCompleteFileName, AbsoluteDirectory)
{
    // With an absolute dir no cwd is used. Dir and name are joined as they are, without adding a
    // slash, so "/d" + "f.txt" gives "/df.txt". An absolute or empty name is returned unchanged
    // even when a seed is asked for.
    const struct
    {
        const char* name;
        const char* dir;
        bool addSeed;
        int seed;
        const char* out;
    } cases[] = {
        {"", "/d/", true, 12, ""},
        {"/abs/f.txt", "/d/", true, 12, "/abs/f.txt"},
        {"f.txt", "/d/", true, 12, "/d/f.12.txt"},
        {"/d/f.12.txt", "/d/", true, 12, "/d/f.12.txt"},
        {"f.txt", "/d/", false, 12, "/d/f.txt"},
        {"f.txt", "/d", false, 0, "/df.txt"},
        {"history", "/d/./", true, 7, "/d/./history.7"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " in " + c.dir);
        std::string name = c.name;
        completeFileName(name, c.dir, c.addSeed, c.seed);
        EXPECT_EQ(name, c.out);
    }
}

TEST(UtilsCompleteFileName, RelativeDirectoryUsesCurrentDirectory)
{
    QarnoTest::TempDir dir;
    CwdGuard guard;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const std::string cwd = std::filesystem::current_path().string();

    // A relative dir is prefixed with the cwd and '/', so the empty dir gives cwd + "/x".
    const struct
    {
        const char* name;
        const char* dir;
        bool addSeed;
        int seed;
        std::string out;
    } cases[] = {
        {"hist.txt", "./", false, 0, cwd + "/./hist.txt"},
        {"hist.txt", "./", true, 7, cwd + "/./hist.7.txt"},
        {"history", "./", true, 7, cwd + "/./history.7"},
        {"stats.txt", "sub/", false, 0, cwd + "/sub/stats.txt"},
        {"x", "", false, 0, cwd + "/x"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " in " + c.dir);
        std::string name = c.name;
        completeFileName(name, c.dir, c.addSeed, c.seed);
        EXPECT_EQ(name, c.out);

        // Completing again changes nothing: the name is now absolute.
        std::string again = name;
        // The second pass sees an absolute name, so the seed is not added twice.
        completeFileName(again, c.dir, c.addSeed, c.seed);
        EXPECT_EQ(again, name);
    }
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

TEST(UtilsReadAllFile, ReadsEveryByte)
{
    QarnoTest::TempDir dir;
    const std::string binary("line 1\r\nline\0two\n\xff", 18);
    const struct
    {
        const char* name;
        std::string content;
        // An empty file returns false yet still leaves content empty, so false does not mean the
        // old text was kept.
        bool ok;
    } cases[] = {
        {"text.txt", "a\nb\n", true},
        {"binary.bin", binary, true},
        {"empty.txt", "", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        writeFile(dir.file(c.name), c.content);
        std::string content = "previous";
        // content starts as "previous", so each row proves that it is replaced.
        EXPECT_EQ(readAllFile(content, dir.file(c.name)), c.ok);
        EXPECT_EQ(content, c.content);
    }
}

TEST(UtilsReadAllFile, MissingFileGivesEmptyText)
{
    QarnoTest::TempDir dir;
    std::string content = "previous";
    // A missing file also clears content.
    EXPECT_FALSE(readAllFile(content, dir.file("missing.txt")));
    EXPECT_EQ(content, "");
}

TEST(UtilsFileChecks, FollowFileModes)
{
    QarnoTest::TempDir dir;
    const std::string data = dir.file("data.txt");
    const std::string exe = dir.file("run.sh");
    writeFile(data, "x");
    writeFile(exe, "#!/bin/sh\n");
    // Explicit modes keep the process umask from deciding the results.
    ASSERT_EQ(chmod(data.c_str(), 0644), 0);
    ASSERT_EQ(chmod(exe.c_str(), 0755), 0);

    EXPECT_TRUE(checkReadFile(data));
    EXPECT_TRUE(checkWriteFile(data));
    // Mode 0644 has no execute bit for anyone.
    EXPECT_FALSE(checkExeFile(data));
    EXPECT_TRUE(checkExeFile(exe));

    const std::string missing = dir.file("missing");
    EXPECT_FALSE(checkReadFile(missing));
    EXPECT_FALSE(checkWriteFile(missing));
    EXPECT_FALSE(checkExeFile(missing));
    // The empty path is checked as a missing file.
    EXPECT_FALSE(checkReadFile(""));

    if (geteuid() != 0)
    {
        // The superuser may read and write whatever the modes say.
        const std::string locked = dir.file("locked.txt");
        writeFile(locked, "x");
        ASSERT_EQ(chmod(locked.c_str(), 0), 0);
        EXPECT_FALSE(checkReadFile(locked));
        EXPECT_FALSE(checkWriteFile(locked));
    }
}

} // namespace
