/*
 * Tests the library's fixed-size array of Double values, where any coordinate may be undefined,
 * mostly through tables of cases. Each case builds arrays with makeArray, using UNDEF for an
 * undefined coordinate, then calls one member and compares a display text, a result or a thrown
 * message. Errors go through thrownBy, which splits a library Exception's text into a source file
 * and a message. expectThrows then compares both, by default against the array's own source file.
 * The sections cover storage, comparisons with their epsilon tolerance, text, snapping onto bounds
 * with an optional mesh, and reading parameter words.
 */
#include "Math/ArrayOfDouble.hpp"

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Math/Double.hpp"
#include "Util/ArrayOfString.hpp"
#include "Util/Exception.hpp"
#include "support/TestSupport.hpp"

namespace
{

using namespace QARNO_4_0_0;
using QarnoTest::makeArray;
using QarnoTest::messageOf;
using QarnoTest::UNDEF;

// Result of thrownBy: file and msg stay empty when op returns normally.
struct Thrown
{
    bool thrown = false;
    std::string file;
    std::string msg;
};

/// What `op` throws as a library `Exception`: its source file and its
/// message without the location part.
Thrown thrownBy(const std::function<void()>& op)
{
    Thrown t;
    try
    {
        op();
    }
    catch (const Exception& e)
    {
        t.thrown = true;
        // The text is taken as the prefix, the file, ", ", anything, ") " and the message. For
        // example "QARNO::Exception thrown (src/Math/ArrayOfDouble, 7) Set: invalid index" gives
        // the file "src/Math/ArrayOfDouble" and the message "Set: invalid index".
        const std::string text = e.what();
        const std::string prefix = "QARNO::Exception thrown (";
        // Searching from the end of the prefix keeps a comma inside the prefix from being taken as
        // the separator.
        const size_t comma = text.find(", ", prefix.size());
        const size_t close = text.find(") ", comma);
        // When the text does not start with the prefix, or a separator is missing, the whole text
        // becomes the message and the file stays empty. expectThrows then fails on the file check,
        // not silently.
        if (text.rfind(prefix, 0) == 0 && comma != std::string::npos && close != std::string::npos)
        {
            t.file = text.substr(prefix.size(), comma - prefix.size());
            t.msg = text.substr(close + 2);
        }
        else
        {
            t.msg = text;
        }
    }
    return t;
}

// Checks the source file as well as the message, so an identical message raised from some other
// file does not pass.
void expectThrows(const std::function<void()>& op, const std::string& msg,
                  const std::string& file = "src/Math/ArrayOfDouble")
{
    const Thrown t = thrownBy(op);
    EXPECT_TRUE(t.thrown) << "expected: " << msg;
    EXPECT_EQ(file, t.file);
    EXPECT_EQ(msg, t.msg);
}

// ---------------------------------------------------------------------------
// Storage
// ---------------------------------------------------------------------------

TEST(ArrayOfDoubleTest, EmptyArrayAnswersWithoutStorage)
{
    const ArrayOfDouble a;
    // A size of 0 with a fill value still makes an empty array, which compares equal to the
    // default one.
    const ArrayOfDouble b(0, 3.0);
    EXPECT_EQ(0u, a.size());
    EXPECT_FALSE(a.isDefined());
    EXPECT_FALSE(a.isComplete());
    EXPECT_EQ(0u, a.nbDefined());
    EXPECT_EQ("", a.display());
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a.max().isDefined());
    // Starts at a value other than -1 so the test shows that isMultipleOf writes -1 on success
    // rather than leaving the index alone.
    int index = 7;
    EXPECT_TRUE(a.isMultipleOf(ArrayOfDouble(), index));
    EXPECT_EQ(-1, index);
    // On an empty array, indexing reports the array as not defined rather than giving an
    // out-of-bounds range.
    expectThrows([&] { (void)a[0]; }, "ArrayOfDouble: Array is not defined");
    // The size check of the comparisons refuses a second size of 0.
    expectThrows(
        [&] { (void)(a <= b); },
        "ArrayOfDouble comparison operator: Cannot compare arrays of different sizes (0 and 0)");
}

TEST(ArrayOfDoubleTest, IndexOutOfRangeThrows)
{
    ArrayOfDouble a(3, 1.0);
    // The message gives the valid range as [0, size - 1]: for size 3 that is [0, 2].
    expectThrows([&] { (void)a[3]; }, "ArrayOfDouble: i = 3 is out of bounds [0, 2]");
    // The const overload of operator[] is checked separately because it has its own bounds check
    // path.
    const ArrayOfDouble& ca = a;
    expectThrows([&] { (void)ca[10]; }, "ArrayOfDouble: i = 10 is out of bounds [0, 2]");
}

TEST(ArrayOfDoubleTest, ResizeKeepsThePrefixAndFillsTheRest)
{
    const struct
    {
        std::vector<double> start;
        size_t n;
        double fill;
        std::string expected;
    } cases[] = {
        {{}, 4, 7, "7 7 7 7"},     {{}, 4, UNDEF, "- - - -"},
        {{1, 2}, 4, 7, "1 2 7 7"}, {{1, 2}, 4, UNDEF, "1 2 - -"},
        {{1, 2}, 1, 7, "1"},       {{1, 2}, 2, 7, "1 2"},
        {{1, 2}, 0, 7, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.start.size() << " -> " << c.n);
        ArrayOfDouble a = makeArray(c.start);
        // c.fill == c.fill is false only for NaN, so UNDEF in the table becomes a
        // default-constructed, undefined Double.
        a.resize(c.n, (c.fill == c.fill) ? Double(c.fill) : Double());
        EXPECT_EQ(c.n, a.size());
        EXPECT_EQ(c.expected, a.display());
    }
}

TEST(ArrayOfDoubleTest, TextsWriteAnIntegralValueInDigits)
{
    // The display keeps its default form for the other values; the text
    // read back keeps every value exactly.
    const struct
    {
        std::vector<double> values;
        std::vector<double> prec;
        std::string display;
        std::string roundTrip;
    } cases[] = {
        {{1e6, 0.5, -3}, {}, "1000000 0.5 -3", "1000000 0.5 -3"},
        {{1234567, 0.5700000000000001}, {}, "1234567 0.57", "1234567 0.5700000000000001"},
        {{8e5, 1e-7}, {}, "800000 1e-07", "800000 1e-07"},
        {{1e21, 3.14159265}, {}, "1e+21 3.14159", "1e+21 3.14159265"},
        // Digits up to 1e16 only, where every integer has its double; 0.0003
        // in fixed notation.
        {{1e20, 9007199254740992.0, 3e-4},
         {},
         "1e+20 9007199254740992 0.0003",
         "1e+20 9007199254740992 0.0003"},
        {{9223372036854775808.0}, {}, "9.22337e+18", "9.223372036854776e+18"},
        {{-0.0, UNDEF}, {}, "0 -", "0 -"},
        {{DBL_MAX, 2e6}, {}, "1.79769e+308 2000000", "INF 2000000"},
        // A precision of its own keeps its form.
        {{2e6, 2e6}, {0, UNDEF}, "2000000 2000000", "2000000 2000000"},
        {{}, {}, "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.roundTrip);
        const ArrayOfDouble a = makeArray(c.values);
        // An empty precision array leaves every value in the default display form. roundTripText
        // prints enough digits to read the value back exactly: 0.5700000000000001 displays as 0.57
        // but round-trips in full, and DBL_MAX round-trips as INF.
        EXPECT_EQ(c.display, a.display(makeArray(c.prec)));
        EXPECT_EQ(c.roundTrip, a.roundTripText());
    }
}

TEST(ArrayOfDoubleTest, ResetAndSetReplaceTheContent)
{
    ArrayOfDouble a = makeArray({1, 2, 3});
    // reset(n, v) refills to size n with v; reset(n) leaves all n coordinates undefined; reset()
    // empties the array.
    a.reset(2, 5.0);
    EXPECT_EQ("5 5", a.display());
    a.reset(2);
    EXPECT_EQ("- -", a.display());
    a.reset();
    EXPECT_EQ(0u, a.size());
    expectThrows([&] { (void)a[0]; }, "ArrayOfDouble: Array is not defined");

    const Double values[] = {4.0, Double(), 6.0};
    // Copies the first 3 entries of values; the undefined middle entry shows as "-".
    a.set(3, values);
    EXPECT_EQ("4 - 6", a.display());
    // A count of 0 or a null source leaves the content as it was, so the display is unchanged.
    a.set(0, values);
    a.set(2, nullptr);
    EXPECT_EQ("4 - 6", a.display());
    // A smaller count replaces the content and shrinks the array to that count: "4 -" has size 2.
    a.set(2, values);
    EXPECT_EQ("4 -", a.display());
}

TEST(ArrayOfDoubleTest, CopiesAreDeep)
{
    ArrayOfDouble a = makeArray({1, 2});
    ArrayOfDouble b(a);
    ArrayOfDouble c(5, 0.0);
    // Assigning a size-2 array into a size-5 one takes the source's size.
    c = a;
    a[0] = 9.0;
    EXPECT_EQ("1 2", b.display());
    EXPECT_EQ("1 2", c.display());
    const ArrayOfDouble& same = c;
    // Self-assignment must keep the data and must not free it before copying.
    c = same; // self-assignment
    EXPECT_EQ("1 2", c.display());
}

TEST(ArrayOfDoubleTest, MovesLeaveTheSourceEmptyAndUsable)
{
    ArrayOfDouble a = makeArray({1, 2, 3});
    ArrayOfDouble b(std::move(a));
    EXPECT_EQ("1 2 3", b.display());
    // The moved-from array is left empty, not undefined-filled, and indexing it reports "not
    // defined".
    EXPECT_EQ(0u, a.size());
    EXPECT_FALSE(a.isDefined());
    expectThrows([&] { (void)a[0]; }, "ArrayOfDouble: Array is not defined");

    ArrayOfDouble c(2, 5.0);
    c = std::move(b);
    EXPECT_EQ("1 2 3", c.display());
    EXPECT_EQ(0u, b.size());
    EXPECT_EQ("", b.display());

    // A moved-from array takes new content like any other.
    a.reset(2, 4.0);
    // Copy assignment into a moved-from array works like assignment into any other array.
    b = c;
    EXPECT_EQ("4 4", a.display());
    EXPECT_EQ("1 2 3", b.display());

    // noexcept moves let standard containers move elements instead of copying them when they grow.
    static_assert(std::is_nothrow_move_constructible<ArrayOfDouble>::value, "");
    static_assert(std::is_nothrow_move_assignable<ArrayOfDouble>::value, "");
}

TEST(ArrayOfDoubleTest, RelativeSetScalesTheBoundRange)
{
    const std::string badValue = "Set: invalid value to set coordinate (0<=d<1) relative to bounds";
    const struct
    {
        double d;
        double lb;
        double ub;
        // The result is d times the width of the bound range, not an offset from the lower bound.
        // For d = 0.5 in [2, 6] that is 0.5 × (6 − 2) = 2, and d = 1.0 gives 4.
        double expected; // NaN: throws `msg`
        std::string msg;
    } cases[] = {
        {0.5, 2, 6, 2.0, ""},
        {1.0, 2, 6, 4.0, ""},
        {0.0, 2, 6, 0.0, ""},
        {1.5, 2, 6, UNDEF, badValue},
        {-0.1, 2, 6, UNDEF, badValue},
        {UNDEF, 2, 6, UNDEF, badValue},
        {0.5, UNDEF, 6, UNDEF, "Set: invalid bounds"},
        {0.5, 2, UNDEF, UNDEF, "Set: invalid bounds"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.d << " in [" << c.lb << ", " << c.ub << "]");
        ArrayOfDouble a(2, 9.0);
        // Maps NaN in the table to an undefined Double, as in the resize test.
        const auto toDouble = [](double v) { return (v == v) ? Double(v) : Double(); };
        if (c.msg.empty())
        {
            a.set(1, toDouble(c.d), true, toDouble(c.lb), toDouble(c.ub));
            EXPECT_DOUBLE_EQ(c.expected, a[1].todouble());
        }
        else
        {
            expectThrows([&] { a.set(1, toDouble(c.d), true, toDouble(c.lb), toDouble(c.ub)); },
                         c.msg);
            // A refused relative set leaves the coordinate at its previous value, 9.
            EXPECT_DOUBLE_EQ(9.0, a[1].todouble());
        }
    }

    ArrayOfDouble a(2, 9.0);
    // A plain set with an undefined Double makes that coordinate undefined; it is not refused.
    a.set(0, Double());
    EXPECT_FALSE(a[0].isDefined());
    // For size 2 the only valid indices are 0 and 1.
    expectThrows([&] { a.set(2, 1.0); }, "Set: invalid index");
}

// ---------------------------------------------------------------------------
// Queries and comparisons
// ---------------------------------------------------------------------------

TEST(ArrayOfDoubleTest, EqualityNeedsEveryCoordinateDefined)
{
    const struct
    {
        std::vector<double> a;
        std::vector<double> b;
        // The tolerance lies between 0.5e-13, which is still equal, and 2e-13, which is not. Any
        // undefined coordinate makes two arrays unequal, even when both arrays hold the same
        // undefined entries.
        bool equal;
    } cases[] = {
        {{1, 2}, {1, 2}, true},
        {{1, 2}, {1, 2 + 0.5e-13}, true},
        {{1, 2}, {1, 2 + 2e-13}, false},
        {{1, 2}, {1, 2, 3}, false},
        {{}, {}, true},
        {{UNDEF, UNDEF}, {UNDEF, UNDEF}, false},
        {{1, UNDEF}, {1, UNDEF}, false},
        {{UNDEF, 1}, {2, 1}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(makeArray(c.a).display() + " vs " + makeArray(c.b).display());
        EXPECT_EQ(c.equal, makeArray(c.a) == makeArray(c.b));
        EXPECT_EQ(!c.equal, makeArray(c.a) != makeArray(c.b));
    }
    const ArrayOfDouble u(2);
    // An all-undefined array still equals itself, so identity is tested before the coordinates.
    EXPECT_TRUE(u == u); // the same object

    // A defined NaN coordinate is not within epsilon of anything, itself included.
    ArrayOfDouble withNaN = makeArray({1, 2});
    withNaN[1] = Double(std::nan(""));
    const ArrayOfDouble copy(withNaN);
    // A NaN that is defined fails the epsilon test against every value, so an exact copy compares
    // unequal.
    EXPECT_FALSE(withNaN == copy);
    EXPECT_TRUE(withNaN != copy);
}

TEST(ArrayOfDoubleTest, ComparisonsStopAtTheFirstGreaterCoordinate)
{
    const std::string undefinedMsg = "ArrayOfDouble comparison operator: Undefined value in array";
    const struct
    {
        std::vector<double> a;
        std::vector<double> b;
        // a <= b needs every coordinate of a to be at most the matching one in b, within epsilon.
        // {0, 3} vs {1, 2} is therefore false although the first coordinate is lower. In these
        // cases a < b is true for {1, 2} vs {1, 3}, but false for equal arrays or arrays within
        // epsilon.
        bool le;
        bool lt;
        std::string msg;
    } cases[] = {
        {{1, 2}, {1, 2 + 1e-14}, true, false, ""},
        {{1, 2}, {1, 3}, true, true, ""},
        {{1, 3}, {1, 2}, false, false, ""},
        {{0, 3}, {1, 2}, false, false, ""},
        {{1, 2}, {1, 2}, true, false, ""},
        // The third coordinate is never read.
        {{2, 1, UNDEF}, {1, 3, 5}, false, false, ""},
        {{1, 1, UNDEF}, {1, 3, 5}, false, false, undefinedMsg},
        {{1, 2}, {UNDEF, 3}, false, false, undefinedMsg},
        {{1, 2},
         {1, 2, 3},
         false,
         false,
         "ArrayOfDouble comparison operator: Cannot compare arrays of different sizes (2 and 3)"},
    };
    for (const auto& c : cases)
    {
        const ArrayOfDouble a = makeArray(c.a);
        const ArrayOfDouble b = makeArray(c.b);
        SCOPED_TRACE(a.display() + " vs " + b.display());
        if (c.msg.empty())
        {
            EXPECT_EQ(c.le, a <= b);
            EXPECT_EQ(c.lt, a < b);
        }
        else
        {
            // Both operators must raise the same error for the same pair, so each one is checked
            // in turn.
            expectThrows([&] { (void)(a <= b); }, c.msg);
            expectThrows([&] { (void)(a < b); }, c.msg);
        }
    }
}

TEST(ArrayOfDoubleTest, VerifySizesMatchCarriesTheCallersLocation)
{
    const ArrayOfDouble a;
    // The file and line passed in are used in the exception, so the error points at the calling
    // comparison rather than at this member. thrownBy drops the part after the comma, so only the
    // file is compared.
    const Thrown t = thrownBy([&] { a.verifySizesMatch(2, 3, "src/Somewhere", 42); });
    EXPECT_TRUE(t.thrown);
    EXPECT_EQ("src/Somewhere", t.file);
    EXPECT_EQ(
        "ArrayOfDouble comparison operator: Cannot compare arrays of different sizes (2 and 3)",
        t.msg);
    EXPECT_NO_THROW(a.verifySizesMatch(2, 2, "src/Somewhere", 42));
}

TEST(ArrayOfDoubleTest, InBoundsSkipsUndefinedBounds)
{
    const struct
    {
        std::vector<double> x;
        std::vector<double> lb;
        std::vector<double> ub;
        // Per the cases, a coordinate that lies 0.5e-13 outside a bound still counts as inside,
        // and one 1e-12 outside does not. An undefined bound leaves that side unchecked, while an
        // undefined coordinate of x makes the answer false.
        bool in;
    } cases[] = {
        {{1, 2}, {0, 0}, {3, 3}, true},
        {{0 - 0.5e-13, 3 + 0.5e-13}, {0, 0}, {3, 3}, true},
        {{-1e-12, 2}, {0, 0}, {3, 3}, false},
        {{1, 4}, {0, 0}, {3, 3}, false},
        {{-5, 40}, {UNDEF, UNDEF}, {UNDEF, UNDEF}, true},
        {{1, UNDEF}, {0, 0}, {3, 3}, false},
        {{}, {}, {}, true},
        // Coordinates are tested four at a time, then one at a time: a
        // failure inside a block of four and in the rest.
        {{1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0}, {9, 9, 9, 9, 9, 6}, true},
        {{1, 2, -1, 4, 5, 6}, {0, 0, 0, 0, 0, 0}, {9, 9, 9, 9, 9, 9}, false},
        {{1, 2, 3, 4, 5, 6 + 1e-12}, {0, 0, 0, 0, 0, 0}, {9, 9, 9, 9, 9, 6}, false},
        {{1, 2, 3, UNDEF, 5, 6}, {0, 0, 0, 0, 0, 0}, {9, 9, 9, 9, 9, 9}, false},
        {{-7, 2, 3, 4, 5, 60}, {UNDEF, 0, 0, 0, 0, 0}, {9, 9, 9, 9, 9, UNDEF}, true},
    };
    for (const auto& c : cases)
    {
        const ArrayOfDouble x = makeArray(c.x);
        SCOPED_TRACE(x.display());
        EXPECT_EQ(c.in, x.inBounds(makeArray(c.lb), makeArray(c.ub)));
    }
    // A defined x checked against empty bounds is refused as "not defined" instead of being
    // compared.
    expectThrows([] { (void)makeArray({1}).inBounds(ArrayOfDouble(), ArrayOfDouble()); },
                 "ArrayOfDouble: Array is not defined");
}

TEST(ArrayOfDoubleTest, IsCompleteLooksAtEveryCoordinate)
{
    const struct
    {
        std::vector<double> x;
        // The undefined coordinate is placed in the middle in one case and last in another, so
        // neither position is skipped.
        bool complete;
    } cases[] = {
        {{1, 2, 3, 4, 5, 6}, true},
        {{1, 2, UNDEF, 4, 5, 6}, false},
        {{1, 2, 3, 4, 5, UNDEF}, false},
        {{UNDEF}, false},
        {{7}, true},
    };
    for (const auto& c : cases)
    {
        const ArrayOfDouble x = makeArray(c.x);
        SCOPED_TRACE(x.display());
        EXPECT_EQ(c.complete, x.isComplete());
    }
}

TEST(ArrayOfDoubleTest, IsMultipleOfNamesTheFirstFailingCoordinate)
{
    const struct
    {
        std::vector<double> x;
        std::vector<double> g;
        bool multiple;
        // index receives the first failing coordinate, or -1 when every coordinate passes. In
        // {0.3, 2.5, 7.25} against {0.1, 1, 0.5}, coordinate 1 is reported although 7.25 also
        // fails.
        int index;
    } cases[] = {
        {{0.3, 2, 7.5}, {0.1, 1, 0}, true, -1},
        {{0.3, 2.5, 7.25}, {0.1, 1, 0.5}, false, 1},
        {{0.35, 2.5}, {0.1, 1}, false, 0},
        {{1.23456, 2}, {0, 0}, true, -1},
        // A zero granularity skips the coordinate, even an undefined one.
        {{UNDEF, 2}, {0, 1}, true, -1},
        {{UNDEF, 2}, {1e-14, 1}, true, -1},
    };
    for (const auto& c : cases)
    {
        const ArrayOfDouble x = makeArray(c.x);
        SCOPED_TRACE(x.display());
        int index = 99;
        EXPECT_EQ(c.multiple, x.isMultipleOf(makeArray(c.g), index));
        EXPECT_EQ(c.index, index);
    }
    int index = 0;
    // A defined coordinate with an undefined granularity throws Double's own NotDefined, not the
    // library Exception.
    EXPECT_THROW((void)makeArray({1}).isMultipleOf(ArrayOfDouble(1), index), Double::NotDefined);
}

TEST(ArrayOfDoubleTest, AbsAndMaxIgnoreUndefinedCoordinates)
{
    // abs keeps undefined coordinates undefined ("-") instead of refusing them.
    EXPECT_EQ("3 - 0 2", makeArray({-3, UNDEF, 0, 2}).abs().display());
    const struct
    {
        std::vector<double> x;
        // With only undefined coordinates the maximum is itself undefined.
        double max; // NaN: undefined
    } cases[] = {
        {{UNDEF, -3, 2, UNDEF}, 2},
        {{-3, -5}, -3},
        {{UNDEF, UNDEF}, UNDEF},
        // A value above the maximum by less than epsilon does not replace it.
        {{1, 1 + 0.5e-13}, 1},
    };
    for (const auto& c : cases)
    {
        const ArrayOfDouble x = makeArray(c.x);
        SCOPED_TRACE(x.display());
        const Double m = x.max();
        if (c.max == c.max)
        {
            // An exact comparison: with {1, 1 + 0.5e-13} the maximum stays 1.0 itself, not the
            // larger value.
            EXPECT_EQ(c.max, m.todouble());
        }
        else
        {
            EXPECT_FALSE(m.isDefined());
        }
    }
}

TEST(ArrayOfDoubleTest, ArithmeticNeedsMatchingDefinedArrays)
{
    EXPECT_EQ("4 1", (makeArray({1, 2}) + makeArray({3, -1})).display());
    EXPECT_EQ("-2 3", (makeArray({1, 2}) - makeArray({3, -1})).display());
    ArrayOfDouble a = makeArray({1, -2});
    a *= 2.5;
    EXPECT_EQ("2.5 -5", a.display());

    // Mismatched sizes are checked before any coordinate is read, with their own message for each
    // operator.
    expectThrows([] { (void)(makeArray({1, 2}) + makeArray({1})); }, "x + y: x.size != y.size");
    expectThrows([] { (void)(makeArray({1, 2}) - makeArray({1})); }, "x - y: x.size != y.size");
    // Undefined coordinates are not checked by the array itself; Double's arithmetic throws
    // NotDefined for them.
    EXPECT_THROW((void)(makeArray({1, UNDEF}) + makeArray({1, 2})), Double::NotDefined);
    ArrayOfDouble u = makeArray({1, UNDEF});
    EXPECT_THROW(u *= 2.0, Double::NotDefined);
}

// ---------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------

TEST(ArrayOfDoubleTest, DisplayUsesThePrecisionOfEachDefinedEntry)
{
    const ArrayOfDouble x = makeArray({1.5, 2.25, UNDEF, 1.0 / 3});
    const struct
    {
        // An undefined precision entry, or an entry past the end of the precision array, uses the
        // default form. That default form shows 1/3 as 0.333333.
        std::vector<double> prec;
        std::string expected;
    } cases[] = {
        {{}, "1.5 2.25 - 0.333333"},
        {{UNDEF, UNDEF, UNDEF, UNDEF}, "1.5 2.25 - 0.333333"},
        {{2, UNDEF, UNDEF, 2},
         Double(1.5).display(2, 0) + " 2.25 - " + Double(1.0 / 3).display(2, 0)},
        // A precision array shorter than the array leaves the rest at the default.
        {{0}, Double(1.5).display(0, 0) + " 2.25 - 0.333333"},
    };
    for (const auto& c : cases)
    {
        const ArrayOfDouble prec = makeArray(c.prec);
        SCOPED_TRACE(prec.display());
        // Expected strings build the precise forms with Double::display, so this test follows
        // Double's formatting rather than fixing the digits.
        EXPECT_EQ(c.expected, x.display(prec));
    }
    std::ostringstream out;
    // operator<< writes the same text as display() with no precision array.
    out << x;
    EXPECT_EQ("1.5 2.25 - 0.333333", out.str());
}

TEST(ArrayOfDoubleTest, ExtractorReadsExactlyTheCurrentSize)
{
    ArrayOfDouble a(3);
    std::istringstream in("1 - INF 4");
    in >> a;
    EXPECT_EQ(3u, a.size());
    EXPECT_EQ(1.0, a[0].todouble());
    EXPECT_FALSE(a[1].isDefined());
    EXPECT_EQ(DBL_MAX, a[2].todouble());
    std::string rest;
    in >> rest;
    EXPECT_EQ("4", rest);

    ArrayOfDouble b(3);
    std::istringstream bad("1 x 3");
    // An unreadable word, or a stream that runs out before the size is reached, is refused with
    // the same message.
    expectThrows([&] { bad >> b; }, "ArrayOfDouble: bad input for operator>>");
    ArrayOfDouble c(3);
    std::istringstream shortText("1 2");
    expectThrows([&] { shortText >> c; }, "ArrayOfDouble: bad input for operator>>");
}

// ---------------------------------------------------------------------------
// Snapping onto bounds
// ---------------------------------------------------------------------------

TEST(ArrayOfDoubleTest, SnapToBoundsWithAndWithoutMesh)
{
    const struct
    {
        const char* name;
        std::vector<double> x;
        std::vector<double> lb;
        std::vector<double> ub;
        std::vector<double> center;
        std::vector<double> mesh;
        // Without a mesh an outside coordinate moves onto the bound. With a mesh it moves to the
        // nearest mesh point, center + k × mesh, that lies within the bounds. Upper example: bound
        // 4, center 0, mesh 1.5 gives points 3 and 4.5, so the result is 3. Lower example: center
        // 1, mesh 2, bound −4 gives points −3 and −5, so the result is −3.
        std::vector<double> expected;
    } cases[] = {
        {"upper, no mesh", {5.0}, {0}, {4}, {}, {}, {4.0}},
        {"upper, mesh step back", {5.0}, {0}, {4}, {0}, {1.5}, {3.0}},
        {"upper, mesh point on bound", {5.0}, {0}, {4.5}, {0}, {1.5}, {4.5}},
        {"lower, no mesh", {-5.0}, {-4}, {4}, {}, {}, {-4.0}},
        {"lower, mesh", {-5.0}, {-4}, {4}, {0}, {1.5}, {-3.0}},
        {"lower, mesh from a shifted center", {-5.0}, {-4}, {4}, {1}, {2}, {-3.0}},
        {"zero mesh size means no mesh", {5.0}, {0}, {4}, {0}, {0}, {4.0}},
        {"undefined mesh entry means no mesh",
         {5.0, 7.0},
         {0, 0},
         {4, 4},
         {0, 0},
         {1.5, UNDEF},
         {3.0, 4.0}},
        {"inside stays", {1.0, 9.0}, {0, UNDEF}, {4, UNDEF}, {}, {}, {1.0, 9.0}},
        {"within epsilon stays", {4 + 0.5e-13}, {0}, {4}, {}, {}, {4 + 0.5e-13}},
        {"no defined bound", {-9.0, 9.0}, {UNDEF, UNDEF}, {UNDEF, UNDEF}, {}, {}, {-9.0, 9.0}},
        {"each coordinate on its own", {-1, 1, 10}, {0, 0, 0}, {5, 5, 5}, {}, {}, {0, 1, 5}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ArrayOfDouble x = makeArray(c.x);
        // Empty center and mesh arrays mean no mesh. Each coordinate is snapped on its own: in the
        // last case, −1 moves to 0, 10 moves to 5 and 1 stays.
        x.snapToBounds(makeArray(c.lb), makeArray(c.ub), makeArray(c.center), makeArray(c.mesh));
        ASSERT_EQ(c.expected.size(), x.size());
        for (size_t i = 0; i < x.size(); ++i)
        {
            EXPECT_DOUBLE_EQ(c.expected[i], x[i].todouble()) << "coordinate " << i;
        }
    }
}

TEST(ArrayOfDoubleTest, SnapToBoundsRefusesIncompleteArraysAndOtherSizes)
{
    ArrayOfDouble x = makeArray({1, UNDEF});
    // An undefined coordinate, or an empty array, is refused before any bound is looked at.
    expectThrows([&] { x.snapToBounds(ArrayOfDouble(2, 0.0), ArrayOfDouble(2, 1.0)); },
                 "snapToBounds: ArrayOfDouble is not completely defined.");
    ArrayOfDouble empty;
    expectThrows([&] { empty.snapToBounds(ArrayOfDouble(), ArrayOfDouble()); },
                 "snapToBounds: ArrayOfDouble is not completely defined.");
    ArrayOfDouble y = makeArray({5, 6});
    expectThrows([&] { y.snapToBounds(ArrayOfDouble(2, 0.0), ArrayOfDouble(3, 1.0)); },
                 "snapToBounds: Inconsistent dimension for bounds. Expecting 2 but sizes are 2 and "
                 "3.");
    // After the size refusal the array still holds its original values.
    EXPECT_EQ("5 6", y.display());
}

TEST(ArrayOfDoubleTest, SnapToBoundsWarnsWhenTheMeshPointStaysBelow)
{
    // 0.1 - 1e6 is rounded, and a mesh size equal to its magnitude makes it
    // its own mesh multiple: the centre plus it lands 2.3e-11 below 0.1.
    const double step = 1e6 - 0.1;
    ArrayOfDouble x = makeArray({-5.0});
    ::testing::internal::CaptureStderr();
    // The only mesh point at or above the lower bound should be 1e6 − step, which rounds just
    // below 0.1.
    x.snapToBounds(makeArray({0.1}), makeArray({4}), makeArray({1e6}), makeArray({step}));
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The point is left below the bound; the code only writes a warning and throws nothing.
    EXPECT_LT(x[0].todouble(), 0.1);
    // rfind with position 0 checks that stderr starts with this prefix.
    EXPECT_EQ(0u, err.rfind("Warning: snapToBounds: Error snapping -5 to lower bound 0.1 - "
                            "frameCenter = 1000000, deltaMeshSize = ",
                            0))
        << err;
    // The point and the bound compared in full: rounded, it read "it gave
    // 0.1 which is still lower than 0.1".
    const std::string gave = x[0].roundTripString();
    EXPECT_NE("0.1", gave);
    // The warning prints both values with full digits, so the point can be told apart from the
    // bound 0.1.
    EXPECT_NE(std::string::npos, err.find(": it gave " + gave + " which is still lower than 0.1\n"))
        << err;
}

// ---------------------------------------------------------------------------
// Reading parameter words
// ---------------------------------------------------------------------------

TEST(ArrayOfDoubleTest, ReadValuesAsArrayForms)
{
    const struct
    {
        const char* words;
        // From "10 20 30", the forms are as follows. "( ... )" sets every coordinate, and "-"
        // inside it keeps the old value. "* v" sets every coordinate, and "* -" makes them all
        // undefined. "i v" and "i-j v" set index i, or the inclusive range i to j, counting from
        // 0.
        std::string expected; // display of the array after reading, from "10 20 30"
        bool marked;
    } cases[] = {
        {"( 1 - 3 )", "1 20 3", false},
        {"( - - - )", "10 20 30", false},
        {"( INF -INF - )", "1.79769e+308 -1.79769e+308 30", false},
        {"* 0.5", "0.5 0.5 0.5", false},
        {"* -", "- - -", false},
        {"1 2.5", "10 2.5 30", false},
        {"1.0 2.5", "10 2.5 30", false},
        {"0-1 -", "- - 30", false},
        {"0-2 7", "7 7 7", false},
        {"1-1 4", "10 4 30", false},
        {"2", "10 20 -", true},
        {"1-2", "10 - -", true},
        // An empty range changes nothing.
        {"2-1 7", "10 20 30", false},
        {"2-0", "10 20 30", false},
        {"0--1 5", "10 20 30", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.words);
        ArrayOfDouble a = makeArray({10, 20, 30});
        // Words are split on single spaces.
        a.readValuesAsArray(ArrayOfString(c.words, " "));
        EXPECT_EQ(c.expected, a.display());
        EXPECT_EQ(c.marked, a.toBeDefined());
    }
}

TEST(ArrayOfDoubleTest, ReadValuesAsArrayErrors)
{
    const struct
    {
        const char* words;
        std::string msg;
        // Every failure leaves the to-be-defined mark unset. Index words must be whole,
        // non-negative and below the size, so "3", "1.5" and "0-3" are refused for size 3.
        std::string after; // the array after the failure, from "10 20 30"
    } cases[] = {
        {"( 1 2 )", "Cannot read values:( 1 2 ), size is not compatible with array size:3",
         "10 20 30"},
        {"( 1 2 3 ]",
         "Incompatible format for array: ( 1 2 3 ]. Must be delimited by \"(\" and \"))\" "
         "parenthesis.",
         "10 20 30"},
        // Coordinates before the failing word keep their new values.
        {"( 1 x 3 )", "Error reading array ( 1 x 3 ). Cannot convert string x to double.",
         "1 20 30"},
        {"* x", "Error reading array * x. Cannot convert string x to double.", "10 20 30"},
        {"3 1", "Error: cannot use 3 as an index.", "10 20 30"},
        {"1.5 2", "Error: cannot use 1.5 as an index.", "10 20 30"},
        {"0-3 1", "Error: cannot use 0-3 as an index.", "10 20 30"},
        {"a-1 1", "Error: cannot use a-1 as an index.", "10 20 30"},
        {"-1-2 1", "Error: cannot use -1-2 as an index.", "10 20 30"},
        {"x 1", "Error: cannot use x as an index.", "10 20 30"},
        // A negative index names no coordinate: refused, nothing written.
        {"-1 5", "Error: cannot use -1 as an index.", "10 20 30"},
        {"-2", "Error: cannot use -2 as an index.", "10 20 30"},
        {"-1.0 5", "Error: cannot use -1.0 as an index.", "10 20 30"},
        {"1 2 3", "Cannot read value as an array of doubles: 1 2 3", "10 20 30"},
        {"1 x", "Cannot read value as an array of doubles: 1 x", "10 20 30"},
        // Relative values are read only where the caller takes them.
        {"r0.5", "Error: cannot use r0.5 as an index.", "10 20 30"},
        {"* r0.5", "Error reading array * r0.5. Cannot convert string r0.5 to double.", "10 20 30"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.words);
        ArrayOfDouble a = makeArray({10, 20, 30});
        expectThrows([&] { a.readValuesAsArray(ArrayOfString(c.words, " ")); }, c.msg);
        EXPECT_EQ(c.after, a.display());
        EXPECT_FALSE(a.toBeDefined());
    }

    // An array with no coordinates refuses every form before reading any word.
    ArrayOfDouble empty;
    expectThrows([&] { empty.readValuesAsArray(ArrayOfString("1 2", " ")); },
                 "Cannot read values into an empty array");
}

TEST(ArrayOfDoubleTest, ReadValuesAsArrayTakesRelativeValuesWhereAsked)
{
    // The values, from "10 20 30", and the fractions of a relative value
    // ("r" or "R" before it), in each form.
    const struct
    {
        const char* words;
        std::string values;
        // A relative fraction leaves its coordinate undefined in the values array and stores the
        // fraction in the same position of relative. relative takes the array's size, and
        // coordinates with no fraction are "-". A lone "r0.5" is read as one value for every
        // coordinate, not as an index.
        std::string relative;
    } cases[] = {
        {"r0.5", "- - -", "0.5 0.5 0.5"},
        {"* r0.5", "- - -", "0.5 0.5 0.5"},
        {"1 R0.25", "10 - 30", "- 0.25 -"},
        {"0-1 r1E-5", "- - 30", "1e-05 1e-05 -"},
        {"( r0.1 - 3 )", "- 20 3", "0.1 - -"},
        {"r1", "- - -", "1 1 1"},
        // Values that are not relative, as without relative values.
        {"* 2", "2 2 2", "- - -"},
        {"0-1 -", "- - 30", "- - -"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.words);
        ArrayOfDouble a = makeArray({10, 20, 30});
        ArrayOfDouble relative;
        // Passing a relative array is what enables the "r"/"R" words; without it they are refused,
        // as the error cases above show.
        a.readValuesAsArray(ArrayOfString(c.words, " "), &relative);
        EXPECT_EQ(c.values, a.display());
        EXPECT_EQ(c.relative, relative.display());
        EXPECT_FALSE(a.toBeDefined());
    }

    // A negative fraction, or none, is no relative value.
    const struct
    {
        const char* words;
        std::string msg;
    } errors[] = {
        {"r-0.5", "Error reading array r-0.5. Cannot convert string r-0.5 to double."},
        {"r", "Error reading array r. Cannot convert string r to double."},
        {"* rx", "Error reading array * rx. Cannot convert string rx to double."},
        {"1 r-", "Cannot read value as an array of doubles: 1 r-"},
        {"( r0.1 r-1 3 )",
         "Error reading array ( r0.1 r-1 3 ). Cannot convert string r-1 to double."},
    };
    for (const auto& e : errors)
    {
        SCOPED_TRACE(e.words);
        ArrayOfDouble a = makeArray({10, 20, 30});
        ArrayOfDouble relative;
        // Fractions must be non-negative numbers; a bare "r" or "r-" is not one.
        expectThrows([&] { a.readValuesAsArray(ArrayOfString(e.words, " "), &relative); }, e.msg);
    }
}

TEST(ArrayOfDoubleTest, ReadValuesAsArrayWarnsOnAStarWithTooManyWords)
{
    ArrayOfDouble a(3);
    ::testing::internal::CaptureStderr();
    // "* 1 2" uses only the first value and writes a warning rather than failing.
    a.readValuesAsArray(ArrayOfString("* 1 2", " "));
    EXPECT_EQ("Warning: Expecting an array of size 2 for this parameter entry: * 1 2\n",
              ::testing::internal::GetCapturedStderr());
    EXPECT_EQ("1 1 1", a.display());

    // A lone "*" has no value word to read.
    ArrayOfDouble b(3, 4.0);
    ::testing::internal::CaptureStderr();
    // A lone "*" writes the same warning and then throws, and the array keeps its values.
    const Thrown t = thrownBy([&] { b.readValuesAsArray(ArrayOfString("*", " ")); });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(t.thrown);
    EXPECT_EQ("Warning: Expecting an array of size 2 for this parameter entry: *\n", err);
    EXPECT_EQ("4 4 4", b.display());
}

TEST(ArrayOfDoubleTest, ToBeDefinedMarkIsAnUndefinedCoordinateThatSurvivesCopies)
{
    ArrayOfDouble a(3, 1.0);
    // A lone index "1" makes coordinate 1 undefined and marks it, so only 2 coordinates stay
    // defined.
    a.readValuesAsArray(ArrayOfString("1", " "));
    EXPECT_TRUE(a.toBeDefined());
    EXPECT_FALSE(a.isComplete());
    EXPECT_FALSE(a[1].isDefined());
    EXPECT_EQ(2u, a.nbDefined());

    const ArrayOfDouble copy(a);
    ArrayOfDouble assigned;
    assigned = a;
    ArrayOfDouble resized(a);
    // The mark survives copy, assignment and resize; resize adds undefined coordinates that are
    // not marked.
    resized.resize(5);
    EXPECT_TRUE(copy.toBeDefined());
    EXPECT_TRUE(assigned.toBeDefined());
    EXPECT_TRUE(resized.toBeDefined());

    // Ordinary undefined coordinates are not marked, whatever made them so.
    ArrayOfDouble plain(3);
    EXPECT_FALSE(plain.toBeDefined());
    // Undefined coordinates written by "* -" do not set the mark; only the lone index or range
    // form does.
    plain.readValuesAsArray(ArrayOfString("* -", " "));
    EXPECT_FALSE(plain.toBeDefined());
    // Giving the marked coordinate a value removes the mark.
    a[1] = 1.0;
    EXPECT_FALSE(a.toBeDefined());
}

} // namespace
