/*
 * Holds a fixed number of `Double` coordinates in storage it owns, and gives the copying,
 * resizing, comparing, arithmetic, text and parameter reading that the run's points, bounds and
 * mesh sizes need. `_n` and `_array` always change together: size 0 goes with null storage, and a
 * moved-from array is left empty in this state. Comparisons and bound tests use
 * `Double::getEpsilon()`, so coordinates closer than epsilon count as equal. `readValuesAsArray`
 * turns the words of a parameter entry into coordinates, with `readIndices` parsing index words.
 * It may also split values between this array and a companion array of relative values.
 */
#include "Math/ArrayOfDouble.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>
#include <vector>

#include "Util/ArrayOfString.hpp"
#include "Util/Exception.hpp"
#include "Util/StandardOutput.hpp"
#include "Util/Utils.hpp"

namespace QARNO_4_0_0
{

// These are the delimiter words that `readValuesAsArray` expects around a full array "( x1 ... xn
// )". They are compared as whole words, so "(1" does not count as an opening.
const std::string ArrayOfDouble::pStart = "(";
const std::string ArrayOfDouble::pEnd = ")";

namespace
{

const char* const FILE_NAME = "src/Math/ArrayOfDouble";

/// Storage of n undefined coordinates; none for n = 0.
std::unique_ptr<Double[]> allocate(size_t n)
{
    // Size 0 gives null storage; `throwBadIndex` relies on this to tell an empty array from a bad
    // index.
    return (n == 0) ? std::unique_ptr<Double[]>() : std::unique_ptr<Double[]>(new Double[n]);
}

} // namespace

// ---------------------------------------------------------------------------
// Construction and storage
// ---------------------------------------------------------------------------

ArrayOfDouble::ArrayOfDouble(size_t n, const Double& d) : _n(n), _array(allocate(n))
{
    // An undefined `d` leaves each coordinate as `Double`'s default.
    if (d.isDefined())
    {
        for (size_t i = 0; i < _n; ++i)
        {
            _array[i] = d;
        }
    }
}

ArrayOfDouble::ArrayOfDouble(const ArrayOfDouble& other) : _n(other._n), _array(allocate(other._n))
{
    // The copy gets storage of its own, filled coordinate by coordinate through `Double`'s
    // assignment.
    for (size_t i = 0; i < _n; ++i)
    {
        _array[i] = other._array[i];
    }
}

ArrayOfDouble::ArrayOfDouble(ArrayOfDouble&& other) noexcept
    : _n(other._n), _array(std::move(other._array))
{
    // Once its storage is taken, the source is set to size 0, so it is again a valid empty array.
    other._n = 0;
}

ArrayOfDouble& ArrayOfDouble::operator=(const ArrayOfDouble& other)
{
    // A self-assignment returns at once, skipping a loop that would only copy each coordinate onto
    // itself.
    if (this == &other)
    {
        return *this;
    }
    // Storage is reallocated only when the sizes differ. Assigning a 3-array to a 3-array reuses
    // the buffer it has.
    if (_n != other._n)
    {
        _array = allocate(other._n);
        _n = other._n;
    }
    for (size_t i = 0; i < _n; ++i)
    {
        _array[i] = other._array[i];
    }
    return *this;
}

ArrayOfDouble& ArrayOfDouble::operator=(ArrayOfDouble&& other) noexcept
{
    // Without this test, a self-move would keep its storage but end with its own size set to 0 by
    // the last line.
    if (this != &other)
    {
        _array = std::move(other._array);
        _n = other._n;
        other._n = 0;
    }
    return *this;
}

ArrayOfDouble::~ArrayOfDouble() = default;

void ArrayOfDouble::reset(size_t n, const Double& d)
{
    // Unlike `resize`, every coordinate is discarded, not only those past the new size.
    _array = allocate(n);
    _n = n;
    if (d.isDefined())
    {
        for (size_t i = 0; i < _n; ++i)
        {
            _array[i] = d;
        }
    }
}

void ArrayOfDouble::resize(size_t n, const Double& d)
{
    // At the same size nothing changes, and `d` fills no coordinate, even an undefined one.
    if (n == _n)
    {
        return;
    }
    std::unique_ptr<Double[]> fresh = allocate(n);
    // Going from 5 to 3 keeps coordinates 0 to 2. Going from 3 to 5 keeps 0 to 2 and gives 3 and 4
    // the value `d`, or leaves them undefined when `d` is undefined.
    const size_t kept = std::min(n, _n);
    for (size_t i = 0; i < kept; ++i)
    {
        fresh[i] = _array[i];
    }
    if (d.isDefined())
    {
        for (size_t i = kept; i < n; ++i)
        {
            fresh[i] = d;
        }
    }
    _array = std::move(fresh);
    _n = n;
}

void ArrayOfDouble::set(size_t n, const Double* a)
{
    // A size of 0 or a null source leaves the array as it was; it does not empty it. Otherwise `a`
    // must hold at least `n` values.
    if (n == 0 || a == nullptr)
    {
        return;
    }
    if (n != _n)
    {
        _array = allocate(n);
        _n = n;
    }
    for (size_t i = 0; i < n; ++i)
    {
        _array[i] = a[i];
    }
}

void ArrayOfDouble::set(size_t i, const Double& d, bool relative, const Double& lb,
                        const Double& ub)
{
    // The index is checked first, so an absolute set on a bad index throws here too.
    if (i >= _n)
    {
        throw Exception(FILE_NAME, __LINE__, "Set: invalid index");
    }
    if (!relative)
    {
        _array[i] = d;
        return;
    }
    if (!lb.isDefined() || !ub.isDefined())
    {
        throw Exception(FILE_NAME, __LINE__, "Set: invalid bounds");
    }
    // A relative value must be a defined fraction, tested with `Double`'s comparisons against 0
    // and 1.
    if (!d.isDefined() || d < Double(0.0) || d > Double(1.0))
    {
        throw Exception(FILE_NAME, __LINE__,
                        "Set: invalid value to set coordinate (0<=d<1) relative to bounds");
    }
    // The fraction is stored as a share of the width ub - lb, with no offset by lb. With lb 2, ub
    // 6 and d 0.5 the coordinate becomes 2.
    _array[i] = d * (ub - lb);
}

void ArrayOfDouble::throwBadIndex(size_t i) const
{
    // Null storage means size 0. It gets its own message, because `_n - 1` would wrap around for
    // size 0.
    if (!_array)
    {
        throw Exception(FILE_NAME, __LINE__, "ArrayOfDouble: Array is not defined");
    }
    throw Exception(FILE_NAME, __LINE__,
                    "ArrayOfDouble: i = " + itos(i) + " is out of bounds [0, " + itos(_n - 1) +
                        "]");
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

bool ArrayOfDouble::isDefined() const
{
    // This is true as soon as one coordinate is defined, and false for an empty array;
    // `isComplete` asks for all of them.
    for (size_t i = 0; i < _n; ++i)
    {
        if (_array[i].isDefined())
        {
            return true;
        }
    }
    return false;
}

bool ArrayOfDouble::isComplete() const
{
    // An empty array is never complete, even though it has no undefined coordinate.
    return _n > 0 && Double::allDefined(_array.get(), _n);
}

size_t ArrayOfDouble::nbDefined() const
{
    size_t nb = 0;
    for (size_t i = 0; i < _n; ++i)
    {
        if (_array[i].isDefined())
        {
            ++nb;
        }
    }
    return nb;
}

bool ArrayOfDouble::toBeDefined() const
{
    // This looks for the mark that `readValuesAsArray` leaves when an index word comes with no
    // value.
    for (size_t i = 0; i < _n; ++i)
    {
        if (_array[i].isToBeDefinedMark())
        {
            return true;
        }
    }
    return false;
}

bool ArrayOfDouble::operator==(const ArrayOfDouble& other) const
{
    // An array always equals itself. Checked before the loop, this holds even for coordinates that
    // are undefined.
    if (this == &other)
    {
        return true;
    }
    if (_n != other._n)
    {
        return false;
    }
    const double eps = Double::getEpsilon();
    for (size_t i = 0; i < _n; ++i)
    {
        const Double& a = _array[i];
        const Double& b = other._array[i];
        // An undefined coordinate on either side makes two distinct arrays unequal, even when both
        // are undefined at the same index. Defined pairs are equal when they differ by less than
        // epsilon.
        if (!a.isDefined() || !b.isDefined() || !(std::fabs(a.todouble() - b.todouble()) < eps))
        {
            return false;
        }
    }
    return true;
}

void ArrayOfDouble::verifySizesMatch(size_t s1, size_t s2, const std::string& file,
                                     size_t line) const
{
    // Two empty arrays also throw: there is nothing to compare.
    if (s1 != s2 || s2 == 0)
    {
        throw Exception(file, line,
                        "ArrayOfDouble comparison operator: Cannot compare arrays of different "
                        "sizes (" +
                            itos(s1) + " and " + itos(s2) + ")");
    }
}

void ArrayOfDouble::compare(const ArrayOfDouble& other, bool& lessOrEqual, bool& strictlyLess) const
{
    // The check takes the file name as a string: only build it when it throws.
    if (_n != other._n || other._n == 0)
    {
        verifySizesMatch(_n, other._n, FILE_NAME, __LINE__);
    }
    // lessOrEqual stays true until some coordinate exceeds the other by more than epsilon.
    // strictlyLess turns true once some coordinate is lower by more than epsilon. Comparing (1, 2)
    // with (1, 3) gives both true; comparing (1, 3) with (1, 2) gives lessOrEqual false.
    lessOrEqual = true;
    strictlyLess = false;
    const double eps = Double::getEpsilon();
    // The loop stops at the first coordinate above the other, so an undefined coordinate after it
    // throws nothing.
    for (size_t i = 0; lessOrEqual && i < _n; ++i)
    {
        if (!_array[i].isDefined() || !other._array[i].isDefined())
        {
            throw Exception(FILE_NAME, __LINE__,
                            "ArrayOfDouble comparison operator: Undefined value in array");
        }
        const double a = _array[i].todouble();
        const double b = other._array[i].todouble();
        // A difference within epsilon either way changes neither flag.
        if (a < b - eps)
        {
            strictlyLess = true;
        }
        else if (a > b + eps)
        {
            lessOrEqual = false;
        }
    }
}

bool ArrayOfDouble::operator<=(const ArrayOfDouble& other) const
{
    bool lessOrEqual = false;
    bool strictlyLess = false;
    compare(other, lessOrEqual, strictlyLess);
    return lessOrEqual;
}

bool ArrayOfDouble::operator<(const ArrayOfDouble& other) const
{
    bool lessOrEqual = false;
    bool strictlyLess = false;
    compare(other, lessOrEqual, strictlyLess);
    // Strictly less means no coordinate is above and at least one is below by more than epsilon.
    return lessOrEqual && strictlyLess;
}

bool ArrayOfDouble::inBounds(const ArrayOfDouble& lb, const ArrayOfDouble& ub) const
{
    if (lb._n >= _n && ub._n >= _n)
    {
        // Every trial point is asked this: the tolerant comparisons of
        // Double on plain numbers, without an index check per coordinate.
        return Double::allWithin(_array.get(), lb._array.get(), ub._array.get(), _n,
                                 Double::getEpsilon());
    }
    // Shorter bounds throw at the first coordinate they lack.
    for (size_t i = 0; i < _n; ++i)
    {
        const Double& x = _array[i];
        // An undefined point coordinate is out of bounds. An undefined bound leaves that side
        // open.
        if (!x.isDefined())
        {
            return false;
        }
        if (lb[i].isDefined() && x < lb[i])
        {
            return false;
        }
        if (ub[i].isDefined() && x > ub[i])
        {
            return false;
        }
    }
    return true;
}

bool ArrayOfDouble::isMultipleOf(const ArrayOfDouble& granularity, int& index) const
{
    // The index stays at -1 when every coordinate passes; otherwise it names the first one that
    // fails.
    index = -1;
    const double eps = Double::getEpsilon();
    for (size_t i = 0; i < _n; ++i)
    {
        // A plain comparison: the tolerant "<" of Double would mean
        // |g| < 0 and never skip a zero granularity.
        if (granularity[i].abs().todouble() < eps)
        {
            continue; // a continuous variable
        }
        if (!_array[i].isMultipleOf(granularity[i]))
        {
            index = static_cast<int>(i);
            return false;
        }
    }
    return true;
}

ArrayOfDouble ArrayOfDouble::abs() const
{
    // Undefined coordinates stay undefined in the result.
    ArrayOfDouble result(_n);
    for (size_t i = 0; i < _n; ++i)
    {
        if (_array[i].isDefined())
        {
            result._array[i] = _array[i].abs();
        }
    }
    return result;
}

Double ArrayOfDouble::max() const
{
    // Undefined coordinates are skipped. An empty or fully undefined array gives an undefined
    // `Double`.
    Double result;
    for (size_t i = 0; i < _n; ++i)
    {
        const Double& x = _array[i];
        if (x.isDefined() && (!result.isDefined() || x > result))
        {
            result = x;
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// Arithmetic
// ---------------------------------------------------------------------------

ArrayOfDouble ArrayOfDouble::operator+(const ArrayOfDouble& other) const
{
    // The sizes must match. Each sum is taken on the plain doubles and stored back as a `Double`.
    if (_n != other._n)
    {
        throw Exception(FILE_NAME, __LINE__, "x + y: x.size != y.size");
    }
    ArrayOfDouble result(_n);
    for (size_t i = 0; i < _n; ++i)
    {
        result._array[i] = _array[i].todouble() + other._array[i].todouble();
    }
    return result;
}

ArrayOfDouble ArrayOfDouble::operator-(const ArrayOfDouble& other) const
{
    // The same size rule as for `+`; differences are taken on plain doubles.
    if (_n != other._n)
    {
        throw Exception(FILE_NAME, __LINE__, "x - y: x.size != y.size");
    }
    ArrayOfDouble result(_n);
    for (size_t i = 0; i < _n; ++i)
    {
        result._array[i] = _array[i].todouble() - other._array[i].todouble();
    }
    return result;
}

ArrayOfDouble& ArrayOfDouble::operator*=(const Double& factor)
{
    for (size_t i = 0; i < _n; ++i)
    {
        // Each coordinate uses `Double`'s own `*=`, undefined ones included.
        _array[i] *= factor;
    }
    return *this;
}

// ---------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------

std::string ArrayOfDouble::display(const ArrayOfDouble& prec) const
{
    // A precision array that does not reach coordinate i leaves the default
    // precision there: a display never fails for a format of another size.
    const bool hasPrec = prec.isDefined();
    std::string text;
    for (size_t i = 0; i < _n; ++i)
    {
        if (i > 0)
        {
            text += ' ';
        }
        // A value of -1 means this coordinate has no precision of its own.
        int precision = -1;
        if (hasPrec && i < prec._n && prec._array[i].isDefined())
        {
            // The precision is the rounded value of the array entry.
            precision = prec._array[i].round();
        }
        // An integral value without a precision of its own is written in
        // digits where the files write it so: the 6-digit form would show
        // 1000000 as "1e+06", and 1234567 as "1.23457e+06", another point.
        text += (precision < 0 && _array[i].isWrittenInDigits()) ? _array[i].roundTripString()
                                                                 : _array[i].display(precision, 0);
    }
    return text;
}

std::string ArrayOfDouble::roundTripText() const
{
    std::string text;
    for (size_t i = 0; i < _n; ++i)
    {
        if (i > 0)
        {
            text += ' ';
        }
        // Each coordinate is written in the form that reads back to the same value.
        text += _array[i].roundTripString();
    }
    return text;
}

std::ostream& operator<<(std::ostream& out, const ArrayOfDouble& arr)
{
    // An empty precision array gives every coordinate the default precision.
    out << arr.display(ArrayOfDouble());
    return out;
}

std::istream& operator>>(std::istream& in, ArrayOfDouble& arr)
{
    // Exactly `size()` values are read, so the array must be sized beforehand. A failure on any
    // value throws once the loop ends.
    for (size_t i = 0; i < arr.size(); ++i)
    {
        in >> arr[i];
    }
    if (in.fail() || in.bad())
    {
        throw Exception(FILE_NAME, __LINE__, "ArrayOfDouble: bad input for operator>>");
    }
    return in;
}

// ---------------------------------------------------------------------------
// Snapping onto bounds
// ---------------------------------------------------------------------------

void ArrayOfDouble::snapToBounds(const ArrayOfDouble& lb, const ArrayOfDouble& ub,
                                 const ArrayOfDouble& frameCenter,
                                 const ArrayOfDouble& deltaMeshSize)
{
    // Snapping needs every coordinate defined and bounds of the same size.
    if (!isComplete())
    {
        throw Exception(FILE_NAME, __LINE__,
                        "snapToBounds: ArrayOfDouble is not completely defined.");
    }
    if (lb._n != _n || ub._n != _n)
    {
        throw Exception(FILE_NAME, __LINE__,
                        "snapToBounds: Inconsistent dimension for bounds. Expecting " + itos(_n) +
                            " but sizes are " + itos(lb._n) + " and " + itos(ub._n) + ".");
    }
    // With no bound defined at all, or an empty array, there is nothing to snap.
    if ((!lb.isDefined() && !ub.isDefined()) || _n == 0)
    {
        return;
    }

    const bool hasMesh = deltaMeshSize.isDefined();
    const Double zero(0.0);
    for (size_t i = 0; i < _n; ++i)
    {
        Double& x = _array[i];
        // The mesh is used at coordinate i only where its size there is defined and positive.
        // Otherwise the coordinate is set straight onto the bound it crossed.
        const bool meshUsable = hasMesh && deltaMeshSize[i].isDefined() && deltaMeshSize[i] > zero;

        if (lb._array[i].isDefined() && x < lb._array[i])
        {
            const Double& bound = lb._array[i];
            if (!meshUsable)
            {
                x = bound;
                continue;
            }
            const Double oldX = x;
            // The coordinate moves to frameCenter plus the offset of the bound passed through
            // `nextMult` with the mesh size. A result still below the bound is only warned of; it
            // is kept.
            x = frameCenter[i] + (bound - frameCenter[i]).nextMult(deltaMeshSize[i]);
            if (x < bound)
            {
                // The point and the bound compared in full: rounded, a
                // point just below its bound read as on it.
                StandardError() << "Warning: snapToBounds: Error snapping " << oldX
                                << " to lower bound " << bound.roundTripString()
                                << " - frameCenter = " << frameCenter[i]
                                << ", deltaMeshSize = " << deltaMeshSize[i] << ": it gave "
                                << x.roundTripString() << " which is still lower than "
                                << bound.roundTripString() << std::endl;
            }
        }
        else if (ub._array[i].isDefined() && x > ub._array[i])
        {
            const Double& bound = ub._array[i];
            if (!meshUsable)
            {
                x = bound;
                continue;
            }
            // The same mesh placement as for the lower bound. Here, a result above the bound moves
            // down one mesh step, back within it.
            x = frameCenter[i] + (bound - frameCenter[i]).nextMult(deltaMeshSize[i]);
            if (x > bound)
            {
                x -= deltaMeshSize[i];
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Reading parameter words
// ---------------------------------------------------------------------------

bool ArrayOfDouble::readIndices(const std::string& word, size_t n, long long& first,
                                long long& last)
{
    // The single number is tried first: "3" with n = 5 gives first = last = 3.
    const Double size(static_cast<double>(n));
    Double v;
    if (v.atof(word) && v.isInteger() && v < size)
    {
        // A negative number reads as an integer below the size too, but
        // names no coordinate.
        if (v.todouble() < 0)
        {
            return false;
        }
        first = last = static_cast<long long>(v.roundd().todouble());
        return true;
    }

    // Then a range "i-j" is tried, split at the first dash: "1-3" gives 1 to 3. "3-1" reads too,
    // and gives a range that assigns nothing.
    const size_t dash = word.find('-');
    if (dash == std::string::npos)
    {
        return false;
    }
    Double a;
    Double b;
    if (!a.atof(word.substr(0, dash)) || !a.isInteger() || !(a < size) ||
        !b.atof(word.substr(dash + 1)) || !b.isInteger() || !(b < size))
    {
        return false;
    }
    // The part before the dash holds no "-", so it is not negative; the part
    // after may be, which only makes the range empty (and may be far beyond
    // the range of an integer type).
    first = static_cast<long long>(a.roundd().todouble());
    last = (b.todouble() < 0) ? -1 : static_cast<long long>(b.roundd().todouble());
    return true;
}

void ArrayOfDouble::readValuesAsArray(const ArrayOfString& words, ArrayOfDouble* relative)
{
    // An empty array has no coordinate for any entry to name.
    if (_n == 0)
    {
        throw Exception(FILE_NAME, __LINE__, "Cannot read values into an empty array");
    }
    if (nullptr != relative && relative->_n != _n)
    {
        // The companion array is reset to this array's size, so `assign` can write any index of
        // it.
        relative->reset(_n);
    }
    const std::string S = words.display();
    Double v;
    bool isRelative = false;
    // Where relative values are taken, a word "r0.1" reads as the fraction
    // 0.1, which the caller turns into a size once the bounds are known.
    const auto read = [&](const std::string& word)
    {
        // `isRelative` is cleared before each word, so a relative word never marks the next one.
        isRelative = false;
        return (nullptr == relative) ? v.atof(word) : v.relativeAtof(word, isRelative);
    };
    const auto assign = [&](size_t i, const Double& value)
    {
        // A relative value goes into the companion array and leaves this coordinate undefined; a
        // plain value does the reverse. Each coordinate is thus defined in at most one of the two.
        _array[i] = isRelative ? Double() : value;
        if (nullptr != relative)
        {
            relative->_array[i] = isRelative ? value : Double();
        }
    };

    // "( x1 ... xn )"
    if (words[0] == pStart)
    {
        // Two words are the parentheses: with n = 3, "( 1 2 3 )" is 5 words.
        if (words.size() != _n + 2)
        {
            throw Exception(FILE_NAME, __LINE__,
                            "Cannot read values:" + S +
                                ", size is not compatible with array size:" + itos(_n));
        }
        if (words[_n + 1] != pEnd)
        {
            throw Exception(FILE_NAME, __LINE__,
                            "Incompatible format for array: " + S + ". Must be delimited by \"" +
                                pStart + "\" and \"" + pEnd + ")\" parenthesis.");
        }
        for (size_t k = 1; k <= _n; ++k)
        {
            const std::string& word = words[k];
            // A "-" keeps the coordinate as it stands, in the companion array too.
            if (word == "-")
            {
                continue; // keeps the current value
            }
            if (!read(word))
            {
                throw Exception(FILE_NAME, __LINE__,
                                "Error reading array " + S + ". " + "Cannot convert string " +
                                    word + " to double.");
            }
            assign(k - 1, v);
        }
        return;
    }

    // "* v", and a lone relative value, which can name no index: the value
    // of every coordinate
    const bool loneRelative = nullptr != relative && words.size() == 1 && !words[0].empty() &&
                              ('r' == words[0][0] || 'R' == words[0][0]);
    if (words[0] == "*" || loneRelative)
    {
        // Extra words after "* v" only get a warning; the word after "*" is used.
        if (!loneRelative && words.size() != 2)
        {
            StandardError() << "Warning: Expecting an array of size 2 for this parameter entry: "
                            << S << std::endl;
        }
        const std::string& word = words[loneRelative ? 0 : 1];
        if (!read(word))
        {
            throw Exception(FILE_NAME, __LINE__,
                            "Error reading array " + S + ". " + "Cannot convert string " + word +
                                " to double.");
        }
        for (size_t i = 0; i < _n; ++i)
        {
            assign(i, v);
        }
        return;
    }

    // "i", "i v", "i-j", "i-j v"
    if (words.size() > 2)
    {
        // Beyond the full and "*" forms, only an index word with at most one value word is
        // accepted.
        throw Exception(FILE_NAME, __LINE__, "Cannot read value as an array of doubles: " + S);
    }
    long long first = 0;
    long long last = -1;
    if (!readIndices(words[0], _n, first, last))
    {
        throw Exception(FILE_NAME, __LINE__, "Error: cannot use " + words[0] + " as an index.");
    }
    Double value;
    if (words.size() == 1)
    {
        // An index with no value gets the mark that `toBeDefined` reports.
        value = Double::toBeDefinedMark();
    }
    else
    {
        if (!read(words[1]))
        {
            throw Exception(FILE_NAME, __LINE__, "Cannot read value as an array of doubles: " + S);
        }
        value = v;
    }
    // Each index from first to last gets the value. A range whose end reads below its start, such
    // as "2--1", assigns nothing.
    for (long long k = first; k <= last; ++k)
    {
        assign(static_cast<size_t>(k), value);
    }
}

} // namespace QARNO_4_0_0
