#ifndef QARNO_MATH_DOUBLE_HPP
#define QARNO_MATH_DOUBLE_HPP

#include <cmath>
#include <cstddef>
#include <iosfwd>
#include <limits>
#include <string>

#include "Util/Exception.hpp"

namespace QARNO_4_0_0
{

/// The library's infinity: the largest finite double, so that it survives
/// arithmetic and text round trips ("inf" reads back as this value).
inline constexpr double INF = std::numeric_limits<double>::max();

/// The real number of the library: a `double` and a flag telling whether a
/// value was given.
///
/// Equality and order are decided within the process-wide tolerance
/// `_epsilon`: a == b when |a - b| < epsilon, a < b when a < b - epsilon.
/// Plus and minus infinity are +/-DBL_MAX (the largest finite double), so
/// that they survive arithmetic and text round trips. Reading an undefined
/// value for a computation throws `Double::NotDefined`.
///
/// The text forms are fixed and locale-independent: `atof` (and the
/// extractor) reads the words of parameter values, of blackbox outputs and
/// of the files a run reads back, a word being a number only whole; the
/// inserter and the two `display` forms write every number the library
/// shows.
///
///     Double x;                // undefined
///     x.atof("QARNO::INF");    // DBL_MAX, written back as "inf"
///     Double y = 2.5;
///     y.display(2, 0);         // "  2.5 "
///
/// A small value type: copy it freely. Nothing derives from it.
class Double
{
public:
    /// Operation on an undefined value.
    class NotDefined : public Exception
    {
    public:
        NotDefined(const std::string& file, size_t line, const std::string& msg)
            : Exception(file, line, msg)
        {
        }
    };

    /// Division by zero, square root of a negative value, rounding out of
    /// the int range.
    class InvalidValue : public Exception
    {
    public:
        InvalidValue(const std::string& file, size_t line, const std::string& msg)
            : Exception(file, line, msg)
        {
        }
    };

    /// The magnitudes that `shortestText` writes in fixed notation, from
    /// 1e-4 (the double nearest it) up to 1e16, as Python's repr does: below
    /// 1e16 every integer has a double of its own, so that the digits of an
    /// integral value are its exact value; from 1e16 on its digits padded
    /// with zeros would name an integer the double is not (2^63 is no
    /// 9223372036854776000), and "1e+20" is a number to every reader where
    /// "100000000000000000000" is a word to some.
    static constexpr double FIXED_NOTATION_FROM = 1e-4;
    static constexpr double FIXED_NOTATION_BELOW = 1e16;

    /// Text written for +DBL_MAX by the inserter and read as infinity.
    static std::string _infStr;
    /// Text written for an undefined value by the inserter and read as undefined.
    static std::string _undefStr;

    Double() : _value(0.0), _defined(false) {}
    Double(const double& v) : _value(v), _defined(true) {}

    Double& operator=(const double& v)
    {
        _value = v;
        _defined = true;
        return *this;
    }

    bool isDefined() const { return _defined; }

    /// The to-be-defined mark of array parameters: an undefined value that
    /// stores exactly 1.0, telling "still to be supplied" apart from a plain
    /// undefined value (which stores 0).
    static Double toBeDefinedMark()
    {
        Double d;
        d._value = 1.0;
        return d;
    }
    bool isToBeDefinedMark() const { return !_defined && _value == 1.0; }

    /// The stored number; throws `NotDefined` when undefined.
    const double& todouble() const
    {
        if (!_defined)
        {
            throwToDoubleNotDefined();
        }
        return _value;
    }

    /// The tolerance at load.
    static constexpr double DEFAULT_EPSILON = 1e-13;

    static double getEpsilon() { return _epsilon; }
    /// Throws on eps <= 0, on a non-finite eps and below the machine epsilon.
    /// The tolerance is the process's, read by every thread: one equal to
    /// the tolerance held is not written again.
    static void setEpsilon(double eps);
    /// Throws what `setEpsilon` throws, changing nothing.
    static void checkEpsilon(double eps);
    /// `_undefStr` and `_infStr`, each written only when it changes (they
    /// are the process's, as the tolerance is).
    static void setTexts(const std::string& undefText, const std::string& infText);

    // Compound arithmetic: both operands must be defined.
    Double& operator+=(const Double& d);
    Double& operator-=(const Double& d);
    Double& operator*=(const Double& d);
    Double& operator/=(const Double& d);

    Double& operator++();
    Double& operator--();
    /// Returns the old value, then adds n when n > 0, else 1.
    Double operator++(int n);
    /// Returns the old value, then subtracts n when n > 0, else 1.
    Double operator--(int n);

    /// Rounded half away from zero.
    Double roundd() const;
    /// Rounded half away from zero; throws `InvalidValue` outside the int range.
    int round() const;
    Double ceil() const;
    Double floor() const;
    Double abs() const;
    Double pow2() const;
    /// Throws `InvalidValue` below -epsilon; a value within epsilon below 0
    /// is a rounding residue of a zero and gives 0.
    Double sqrt() const;

    /// The multiple of epsilon at or below the value. Beyond the largest
    /// double times epsilon (about 1.8e295 for 1e-13) the count of cells
    /// overflows: there every double is a cell of its own, as cells far
    /// finer than the spacing of the doubles are, so that large values
    /// stay apart instead of all sharing the infinite cell.
    double trunk() const
    {
        if (!_defined)
        {
            throwTrunkNotDefined();
        }
        const double cells = _value / _epsilon;
        return std::isinf(cells) ? _value : _epsilon * std::floor(cells);
    }
    /// Both defined and holding the very same number (0 and -0 alike): then
    /// they share their epsilon cell, which the point order can take without
    /// a division.
    static bool sameDefinedValue(const Double& a, const Double& b)
    {
        return a._defined && b._defined && a._value == b._value;
    }
    /// The length of the leading run of a[i], b[i] that are `sameDefinedValue`:
    /// the first i < n where they are not, or n.
    static size_t sameDefinedPrefix(const Double* a, const Double* b, size_t n);
    /// Whether a[0], ..., a[n - 1] are all defined.
    static bool allDefined(const Double* a, size_t n);
    /// Whether each x[i], i < n, is defined and, where l[i] (u[i]) is
    /// defined, not below l[i] - eps (not above u[i] + eps): the tolerant
    /// comparisons of Double with the given epsilon.
    static bool allWithin(const Double* x, const Double* l, const Double* u, size_t n, double eps);
    /// Whether each x[i], i < n, is defined and lo[i] <= x[i] <= hi[i], in
    /// plain comparisons (false for NaN).
    static bool allBetween(const Double* x, const double* lo, const double* hi, size_t n);
    /// Strict weak order on epsilon cells, fit for sorted containers (the
    /// tolerant < is not transitive).
    static bool weakLess(const Double& a, const Double& b);

    /// Relative difference with x, in [0, 2] when one of them is 0.
    Double relErr(const Double& x) const;

    bool isInteger() const;
    bool isBinary() const;

    /// Position of the last power of ten in the decimal expansion (0.01 -> 2,
    /// 100 -> 0); throws for values below epsilon and non-finite values.
    size_t nbDecimals() const;
    /// The same within the tolerance `epsilon` instead of the one the value
    /// types hold: that of a parameter set, which a check computes before
    /// its run hands it to them.
    size_t nbDecimals(double epsilon) const;
    /// Whether the value is a multiple of the granularity g (a zero or
    /// undefined g means a continuous variable).
    bool isMultipleOf(const Double& g) const;
    /// The smallest multiple of g above the value, or the value itself when
    /// it is already one (or when g is not positive).
    Double nextMult(const Double& g) const;

    /// Reads a word that is one number whole (undefined and infinity words
    /// included); false leaves the value unchanged. A word of which only a
    /// leading part is a number ("1.2.3", "+.", "1e5e3", "1E+", two values
    /// glued together) is none, false: a typo in a parameter value, a
    /// damaged word of a file, is never read as the number it begins with.
    bool atof(const std::string& s);
    /// Reads a word that may start with "r"/"R" (relative value, which must
    /// then be non-negative).
    bool relativeAtof(const std::string& s, bool& relative);

    /// "NaN" when undefined (whatever `_undefStr` holds), else what the
    /// inserter writes.
    std::string tostring() const;
    /// The shortest text that `atof` reads back as exactly this value, for
    /// numbers written to be read again (files, the blackbox executable's
    /// input) and for the points that messages name: `shortestText`, with
    /// "INF", "-INF", "0" for -0 as for 0, and "-" when undefined.
    std::string roundTripString() const;
    /// Whether `roundTripString` writes the value in plain digits: defined,
    /// integral and below 1e16 in magnitude.
    bool isWrittenInDigits() const { return _defined && isWrittenInDigits(_value); }
    static bool isWrittenInDigits(double v)
    {
        // NaN and the infinities are not integral here.
        return std::floor(v) == v && std::fabs(v) < FIXED_NOTATION_BELOW;
    }
    /// The double v as Python's repr writes it, without the ".0" of an
    /// integral value: the shortest digits that read back as v, in fixed
    /// notation when 1e-4 <= |v| < 1e16 ("0.0001", "0.30000000000000004",
    /// "1000000", "9007199254740992"), in exponent notation otherwise
    /// ("3e-05", "1e+16", "9.223372036854776e+18"). The words that
    /// `roundTripString` gives some values are not given here: -0, NaN, the
    /// IEEE infinities and +/-DBL_MAX are "-0", "nan", "inf" and
    /// "1.7976931348623157e+308".
    static std::string shortestText(double v);
    /// Aligned form with prec decimals (insignificant decimals shown as
    /// blanks); prec < 0 gives the default 6-digit form.
    std::string display(int prec, size_t width) const;
    /// Form chosen by a printf-like format ("%8.3f", "%.2E", "%5d", ...).
    std::string display(const std::string& format) const;

private:
    [[noreturn]] static void throwToDoubleNotDefined();
    [[noreturn]] static void throwTrunkNotDefined();

    double _value;
    bool _defined;

    static double _epsilon;
};

inline bool operator==(const Double& a, const Double& b)
{
    return std::fabs(a.todouble() - b.todouble()) < Double::getEpsilon();
}

inline bool operator!=(const Double& a, const Double& b)
{
    return !(a == b);
}

inline bool operator<(const Double& a, const Double& b)
{
    return a.todouble() < b.todouble() - Double::getEpsilon();
}

inline bool operator>(const Double& a, const Double& b)
{
    return a.todouble() > b.todouble() + Double::getEpsilon();
}

inline bool operator<=(const Double& a, const Double& b)
{
    return !(a > b);
}

inline bool operator>=(const Double& a, const Double& b)
{
    return !(a < b);
}

inline Double operator+(const Double& a, const Double& b)
{
    return Double(a.todouble() + b.todouble());
}

inline Double operator-(const Double& a, const Double& b)
{
    return Double(a.todouble() - b.todouble());
}

inline Double operator*(const Double& a, const Double& b)
{
    return Double(a.todouble() * b.todouble());
}

/// Throws `InvalidValue` when b is exactly 0.
Double operator/(const Double& a, const Double& b);

std::ostream& operator<<(std::ostream& out, const Double& d);
/// Reads one blank-delimited word with `atof`; sets the failbit when it
/// is not one number word whole.
std::istream& operator>>(std::istream& in, Double& d);

} // namespace QARNO_4_0_0

#endif
