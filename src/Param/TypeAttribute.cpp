/*
 * Writes and compares the values of typed parameter attributes. Each value type has a `writeValue`
 * overload in the anonymous namespace, and `sameValue` picks plain equality or the undefined-aware
 * Double comparison. `sameAttributeValue` and `writeAttributeValue` pass those choices on to code
 * outside this file. `TypeAttribute<T>` uses the same helpers for its default check and its
 * display. The macro at the end instantiates all of it for each parameter type, since the template
 * definitions live only here.
 */
#include "Param/TypeAttribute.hpp"

#include <ostream>
#include <string>

#include "Param/Parameters.hpp"
#include "Util/Utils.hpp"

namespace QARNO_4_0_0
{

namespace
{

// Integers go through itos rather than the stream, whose locale could group
// digits.
void writeValue(std::ostream& out, const int& value)
{
    out << itos(value);
}

void writeValue(std::ostream& out, const size_t& value)
{
    out << itos(value);
}

// Goes through the stream as it is set: "1" or "0" unless the caller has set boolalpha.
void writeValue(std::ostream& out, const bool& value)
{
    out << value;
}

void writeValue(std::ostream& out, const Double& value)
{
    out << value;
}

void writeValue(std::ostream& out, const std::string& value)
{
    out << value;
}

void writeValue(std::ostream& out, const ArrayOfDouble& value)
{
    out << value;
}

void writeValue(std::ostream& out, const Point& value)
{
    out << value;
}

void writeValue(std::ostream& out, const ArrayOfPoint& value)
{
    out << value;
}

// A word that holds a blank (a file name of STATS_FILE) is written quoted, as
// a parameter line gives it: the value shown reads back as the same words.
void writeValue(std::ostream& out, const ArrayOfString& value)
{
    // With no words, the array's own output operator writes the empty value.
    if (0 == value.size())
    {
        out << value;
        return;
    }
    for (size_t i = 0; i < value.size(); ++i)
    {
        const std::string& word = value[i];
        if (i > 0)
        {
            out << ' ';
        }
        if (std::string::npos == word.find_first_of(" \t\r\n\f\v"))
        {
            out << word;
            continue;
        }
        // Double quotes unless the word already holds one, then single quotes: `my file.txt`
        // becomes "my file.txt", while `a "b" c` becomes 'a "b" c'.
        const char quote = (std::string::npos == word.find('"')) ? '"' : '\'';
        out << quote << word << quote;
    }
}

void writeValue(std::ostream& out, const BBInputTypeList& value)
{
    // The flag puts one blank between letters and none before the first: {INTEGER, BINARY} gives
    // "I B".
    bool first = true;
    for (const BBInputType bbit : value)
    {
        if (!first)
        {
            out << " ";
        }
        first = false;
        // Only the single integer and binary values have a letter of their
        // own; the all-variables forms are written "R".
        switch (bbit)
        {
        case BBInputType::INTEGER:
            out << "I";
            break;
        case BBInputType::BINARY:
            out << "B";
            break;
        default:
            out << "R";
            break;
        }
    }
}

void writeValue(std::ostream& out, const BBOutputTypeList& value)
{
    bool first = true;
    for (const BBOutputType bbot : value)
    {
        if (!first)
        {
            out << " ";
        }
        first = false;
        out << bbot;
    }
}

void writeValue(std::ostream& out, const LHSearchType& value)
{
    out << value;
}

void writeValue(std::ostream& out, const DirectionType& value)
{
    out << directionTypeToString(value);
}

void writeValue(std::ostream& out, const EvalType& value)
{
    out << evalTypeToString(value);
}

void writeValue(std::ostream& out, const TeskoraModelFeasibilityType& value)
{
    out << TeskoraModelFeasibilityTypeToString(value);
}

void writeValue(std::ostream& out, const TeskoraModelFormulationType& value)
{
    out << TeskoraModelFormulationTypeToString(value);
}

void writeValue(std::ostream& out, const ListOfVariableGroup& value)
{
    out << value;
}

template <typename T> bool sameValue(const T& a, const T& b)
{
    return a == b;
}

// The tolerant comparison throws on an undefined value; an undefined value
// is the default only of an attribute registered undefined.
bool sameValue(const Double& a, const Double& b)
{
    // Two undefined values count as equal, and one undefined beside one defined counts as
    // different. The tolerant comparison is reached only when both are defined.
    if (!a.isDefined() || !b.isDefined())
    {
        return a.isDefined() == b.isDefined();
    }
    return a == b;
}

} // namespace

// Callers outside this file reach the overload chosen here for T through this forwarder.
template <typename T> bool sameAttributeValue(const T& a, const T& b)
{
    return sameValue(a, b);
}

template <typename T> void writeAttributeValue(std::ostream& out, const T& value)
{
    writeValue(out, value);
}

// The value and the default start as the same copy, so a new attribute reports itself at its
// default.
template <typename T>
TypeAttribute<T>::TypeAttribute(const std::string& name, const T& initValue,
                                bool algoCompatibilityCheck, bool restartAttribute,
                                bool uniqueEntry, const std::string& shortInfo,
                                const std::string& helpInfo, const std::string& keywords)
    : Attribute(name, algoCompatibilityCheck, restartAttribute, uniqueEntry, shortInfo, helpInfo,
                keywords),
      _value(initValue), _defaultValue(initValue)
{
}

template <typename T> TypeAttribute<T>::~TypeAttribute() = default;

template <typename T> bool TypeAttribute<T>::isDefaultValue() const
{
    // Goes through `sameValue`, so an attribute whose default is an undefined Double can be
    // checked without throwing.
    return sameValue(_value, _defaultValue);
}

template <typename T> void TypeAttribute<T>::resetToDefaultValue()
{
    _value = _defaultValue;
}

template <typename T> void TypeAttribute<T>::display(std::ostream& out, bool withShortInfo) const
{
    // Name, one blank, then the value written as `writeValue` gives it. The short info follows
    // only when `withShortInfo` asks for it.
    out << _name << " ";
    writeValue(out, _value);
    displayShortInfo(out, withShortInfo);
}

// The class and both forwarders are instantiated together, so every type in the parameter type
// list links. A type left off that list has no definitions.
#define QARNO_TYPEATTRIBUTE_INSTANTIATE(T)                                                         \
    template class TypeAttribute<T>;                                                               \
    template bool sameAttributeValue<T>(const T&, const T&);                                       \
    template void writeAttributeValue<T>(std::ostream&, const T&);

QARNO_FOR_EACH_PARAMETER_TYPE(QARNO_TYPEATTRIBUTE_INSTANTIATE)

#undef QARNO_TYPEATTRIBUTE_INSTANTIATE

} // namespace QARNO_4_0_0
