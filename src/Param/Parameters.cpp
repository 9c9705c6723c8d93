/*
 * Implements the common base of every parameter set: keywords registered from definition tables,
 * typed reads and writes, a log of value changes, copying and comparison between sets, and help
 * display. initFromTable passes each table row to registerAttributes, which parses the default
 * text by its type name. registerTypedAttribute then makes a TypeAttribute<T>, indexes it by
 * keyword in any case, and records its type in a registry shared by all sets under one lock,
 * counting each set that holds the keyword. Reads go through readValue and writes through
 * storeValue, and both check the requested type against the registry and against the attribute
 * itself. Every change marks the set to be checked, and until a subclass clears _toBeChecked,
 * checked reads throw ParameterToBeChecked. Destroying a set lowers the holder counts, and
 * forgetUnheldTypes drops the keywords no set holds.
 */
#include "Param/Parameters.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <locale>
#include <mutex>
#include <set>
#include <sstream>
#include <type_traits>
#include <typeinfo>

#include "Param/TypeAttribute.hpp"
#include "Util/ForkSafeMutex.hpp"
#include "Util/OutlivesExit.hpp"
#include "Util/StandardOutput.hpp"
#include "Util/Utils.hpp"

namespace QARNO_4_0_0
{

// One map for the whole process. Each keyword, stored upper-cased, maps to the type recorded at
// its first registration and to the number of sets holding it. Every use in this file takes
// registryMutex first.
Parameters::TypeRegistry& Parameters::typeRegistry()
{
    static OutlivesExit<TypeRegistry> registry;
    return *registry;
}

namespace
{

/// The lock of `typeRegistry()`: parameter sets are made and destroyed in
/// any thread, each changing the registry.
struct RegistryTag;
std::mutex& registryMutex()
{
    // Every function here that reads or changes the registry, or the set of lasting types, takes
    // this lock first.
    return ForkSafeMutex<RegistryTag>::get();
}

/// Every value type the registry has recorded, for the whole process (under
/// the registry's lock): what a look-up by name answers points here, and
/// stays good when the registry forgets the keyword.
const std::type_index* lastingType(const std::type_index& type)
{
    // Elements of a std::set never move, so the returned pointer stays valid after later
    // insertions and after the registry erases the keyword. The set only grows, by one node per
    // distinct type. It is reached only from lookUpType, under the registry lock.
    static OutlivesExit<std::set<std::type_index>> types;
    return &*types->insert(type).first;
}

char upperByte(char c)
{
    // ASCII only and independent of the locale: bytes outside a–z, including those of 0x80 and
    // above, pass through unchanged.
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Only text is folded; upper must already be upper-case. Example: ("Dimension", "DIMENSION") gives
// true, ("DIMENSION", "Dimension") gives false.
bool equalsUpperCase(std::string_view text, std::string_view upper)
{
    if (text.size() != upper.size())
    {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (upperByte(text[i]) != upper[i])
        {
            return false;
        }
    }
    return true;
}

// The types a keyword can be registered with, as produced by the branches of registerAttributes.
// readValue uses this so that reads of other types, such as the double instantiation at the end,
// still compile but always throw.
template <typename T>
constexpr bool isAttributeValueType =
    std::is_same_v<T, int> || std::is_same_v<T, size_t> || std::is_same_v<T, bool> ||
    std::is_same_v<T, Double> || std::is_same_v<T, std::string> ||
    std::is_same_v<T, ArrayOfDouble> || std::is_same_v<T, Point> ||
    std::is_same_v<T, ArrayOfPoint> || std::is_same_v<T, ArrayOfString> ||
    std::is_same_v<T, BBInputTypeList> || std::is_same_v<T, BBOutputTypeList> ||
    std::is_same_v<T, LHSearchType> || std::is_same_v<T, DirectionType> ||
    std::is_same_v<T, EvalType> || std::is_same_v<T, TeskoraModelFeasibilityType> ||
    std::is_same_v<T, TeskoraModelFormulationType> || std::is_same_v<T, ListOfVariableGroup>;

// Carries a type as a value, so a generic lambda can recover it through decltype.
template <typename T> struct TypeTag
{
    using type = T;
};

/// Calls f(TypeTag<T>()) for the value type T that `type` designates, trying
/// the value types in a fixed order; false when `type` is none of them.
template <typename F> bool visitValueType(const std::type_index& type, F&& f)
{
    // Set by the first match. Later tries then skip the comparison, so f runs at most once.
    bool found = false;
    auto tryType = [&](auto tag)
    {
        using T = typename decltype(tag)::type;
        if (!found && type == std::type_index(typeid(T)))
        {
            found = true;
            f(tag);
        }
    };
    // The order only decides how many comparisons a type costs, because each type_index equals at
    // most one of these types.
    tryType(TypeTag<bool>());
    tryType(TypeTag<size_t>());
    tryType(TypeTag<int>());
    tryType(TypeTag<std::string>());
    tryType(TypeTag<ArrayOfString>());
    tryType(TypeTag<BBInputTypeList>());
    tryType(TypeTag<BBOutputTypeList>());
    tryType(TypeTag<LHSearchType>());
    tryType(TypeTag<TeskoraModelFeasibilityType>());
    tryType(TypeTag<TeskoraModelFormulationType>());
    tryType(TypeTag<EvalType>());
    tryType(TypeTag<DirectionType>());
    tryType(TypeTag<Double>());
    tryType(TypeTag<ArrayOfDouble>());
    tryType(TypeTag<Point>());
    tryType(TypeTag<ArrayOfPoint>());
    tryType(TypeTag<ListOfVariableGroup>());
    return found;
}

// The two default texts that stand for "no value". Array, point and group types accept no other
// default.
bool isUndefinedMark(const std::string& text)
{
    return text == "-" || text == "N/A";
}

} // namespace

// ---------------------------------------------------------------------------
// Base object
// ---------------------------------------------------------------------------

size_t Parameters::UpperCaseHash::operator()(std::string_view name) const
{
    // Eight bytes at a time, each without its 0x20 bit: keywords equal in any
    // case hash alike (other texts may meet too; the equality decides).
    constexpr uint64_t noCaseBit = ~0x2020202020202020ULL;
    // The FNV-1a 64-bit prime and offset basis, applied here to whole 8-byte words rather than
    // single bytes.
    constexpr uint64_t prime = 1099511628211ULL;
    // The length is mixed in first, so texts that differ only by trailing zero bytes in their last
    // word still start from different seeds.
    uint64_t hash = 14695981039346656037ULL ^ name.size();
    size_t i = 0;
    for (; i + 8 <= name.size(); i += 8)
    {
        uint64_t word = 0;
        // memcpy reads the bytes without an aligned load. The word value follows the machine's
        // byte order, which changes the hash between platforms but keeps equal keys equal.
        std::memcpy(&word, name.data() + i, 8);
        hash = (hash ^ (word & noCaseBit)) * prime;
    }
    if (i < name.size())
    {
        uint64_t tail = 0;
        // The unread high bytes stay zero. Example: an 11-byte keyword gives one full word of
        // bytes 0–7 and a tail word of bytes 8–10.
        std::memcpy(&tail, name.data() + i, name.size() - i);
        hash = (hash ^ (tail & noCaseBit)) * prime;
    }
    // Folds the upper bits into the lower ones. On a 32-bit size_t the cast keeps only the low
    // half, which then still depends on the upper half.
    return static_cast<size_t>(hash ^ (hash >> 29));
}

// Agrees with UpperCaseHash: two texts equal here differ only where one has a–z and the other A–Z,
// which differ only in bit 0x20, and the hash masks that bit.
bool Parameters::UpperCaseEqual::operator()(std::string_view a, std::string_view b) const
{
    if (a.size() != b.size())
    {
        return false;
    }
    // Keywords are mostly written as registered.
    if (a.empty() || 0 == std::memcmp(a.data(), b.data(), a.size()))
    {
        // The empty test comes first because an empty view's data may be null, and memcmp must not
        // receive null even with length zero.
        return true;
    }
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (upperByte(a[i]) != upperByte(b[i]))
        {
            return false;
        }
    }
    return true;
}

bool Parameters::UpperCaseLess::operator()(std::string_view a, std::string_view b) const
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
    {
        // The cast to unsigned char makes bytes of 0x80 and above sort after ASCII whether char is
        // signed or not.
        const auto ca = static_cast<unsigned char>(upperByte(a[i]));
        const auto cb = static_cast<unsigned char>(upperByte(b[i]));
        if (ca != cb)
        {
            return ca < cb;
        }
    }
    // On a common prefix the shorter text comes first. Example: "Ab" is less than "aBc".
    return a.size() < b.size();
}

ParameterToBeChecked::ParameterToBeChecked(const std::string& file, int line,
                                           const std::string& msg)
    : Exception(file, static_cast<size_t>(line), msg)
{
    // Its own type message lets a caller tell a read of an unchecked set from other failures.
    _typeMsg = "Parameter to be checked.";
}

// A new set starts flagged to be checked, so checked reads throw until a subclass clears
// _toBeChecked. _typeName stays "Unknown" until initFromTable sets it.
Parameters::Parameters()
    : _typeName("Unknown"), _toBeChecked(true), _attributes(), _attributeDefinitions(),
      _attributeIndex(), _valueRecords(), _openRecords(), _readFromEntries()
{
}

Parameters::~Parameters()
{
    // The registry keeps an entry while it has holders: the pointer is good.
    std::lock_guard<std::mutex> lock(registryMutex());
    // Only keywords that reached _attributeIndex are uncounted here, and those are the ones whose
    // holders were counted in registerTypedAttribute. Registry entries are not erased here;
    // forgetUnheldTypes does that.
    for (const auto& indexed : _attributeIndex)
    {
        --indexed.second.registered->holders;
    }
}

// ---------------------------------------------------------------------------
// Registration and the attribute set
// ---------------------------------------------------------------------------

void Parameters::initFromTable(const std::string& typeName, std::vector<AttributeDefinition> table,
                               const std::function<void()>& registerMore)
{
    // Set before registration, so a set whose registration failed still carries its name.
    _typeName = typeName;
    try
    {
        // Kept in the member for the life of the set; registerAttributes reads from this copy.
        _attributeDefinitions = std::move(table);
        registerAttributes(_attributeDefinitions);
        if (registerMore)
        {
            // Runs after the table, so a keyword it registers twice, or one already in the table,
            // throws like any other duplicate.
            registerMore();
        }
    }
    catch (const std::exception& e)
    {
        // Attributes registered before the failure stay in the set and in the registry counts.
        QARNO_THROW(Exception, std::string("Attribute registration failed: ") + e.what());
    }
}

void Parameters::registerAttributes(const std::vector<AttributeDefinition>& attributeDefinitions)
{
    for (const AttributeDefinition& def : attributeDefinitions)
    {
        // The three flag texts of the row are turned into booleans before any type branch.
        const bool algoCompatibilityCheck = stringToBool(def._algoCompatibilityCheck);
        const bool restartAttribute = stringToBool(def._restartAttribute);
        const bool uniqueEntry = stringToBool(def._uniqueEntry);
        const std::string& name = def._name;
        const std::string& text = def._defaultValue;
        const std::string& type = def._type;

        // Generic, so each branch registers with the type T of the value it passes, together with
        // the row's flags and texts.
        auto doRegister = [&](auto value)
        {
            registerAttribute(name, std::move(value), algoCompatibilityCheck, restartAttribute,
                              uniqueEntry, def._shortInfo, def._helpInfo, def._keywords);
        };

        if (type == "int")
        {
            int value = 0;
            // "INF", "+INF" and "-INF" are accepted as infinite values, as the message below says.
            if (!atoi(text, value))
            {
                QARNO_THROW(Exception, "Invalid int attribute definition: " + name +
                                           ". Infinity is set with INF or +INF or -INF.");
            }
            doRegister(value);
        }
        else if (type == "size_t")
        {
            size_t value = 0;
            // Example: "INF" is accepted, as for MAX_BB_EVAL_IN_SUBPROBLEM, while a text that
            // atost refuses throws.
            if (!atost(text, value))
            {
                QARNO_THROW(Exception, "Invalid size_t attribute definition: " + name +
                                           ". Infinity is set with INF or +INF.");
            }
            doRegister(value);
        }
        else if (type == "Double" || type == "QARNO::Double")
        {
            Double value;
            if (!value.atof(text))
            {
                QARNO_THROW(Exception, "Invalid format for QARNO::Double attribute definition: " +
                                           name + ". Infinity is set with QARNO::INF or INF.");
            }
            doRegister(value);
        }
        else if (type == "bool")
        {
            // Bool and string defaults get no format check at this point.
            doRegister(stringToBool(text));
        }
        else if (type == "string" || type == "std::string")
        {
            doRegister(text);
        }
        else if (type == "QARNO::ArrayOfDouble" || type == "ArrayOfDouble")
        {
            // Example: a default of "1 2" throws here, while "-" registers an empty array.
            if (!isUndefinedMark(text))
            {
                QARNO_THROW(Exception,
                            "Invalid attribute definition: " + name + " (" + text +
                                "). An ArrayOfDouble must have an undefined default value "
                                "\"-\" or \"N/A\" ");
            }
            doRegister(ArrayOfDouble());
        }
        else if (type == "QARNO::LHSearchType" || type == "LHSearchType")
        {
            // An undefined mark becomes an empty text rather than the mark itself.
            doRegister(isUndefinedMark(text) ? LHSearchType("") : LHSearchType(text));
        }
        else if (type == "QARNO::Point" || type == "Point")
        {
            if (!isUndefinedMark(text))
            {
                QARNO_THROW(Exception,
                            "Invalid attribute definition: " + name +
                                ". A Point must have an undefined default value \"-\" or "
                                "\"N/A\" ");
            }
            doRegister(Point());
        }
        else if (type == "QARNO::ArrayOfPoint" || type == "ArrayOfPoint")
        {
            if (!isUndefinedMark(text))
            {
                QARNO_THROW(Exception, "Invalid attribute definition: " + name + " (" + text +
                                           "). A ArrayOfPoint must have an undefined default value "
                                           "\"-\" or \"N/A\" ");
            }
            doRegister(ArrayOfPoint());
        }
        else if (type == "QARNO::ArrayOfString" || type == "ArrayOfString")
        {
            // Built from the default text with a blank as the separator.
            doRegister(ArrayOfString(text, " "));
        }
        else if (type == "QARNO::BBInputTypeList" || type == "BBInputTypeList")
        {
            doRegister(stringToBBInputTypeList(text));
        }
        else if (type == "QARNO::BBOutputTypeList" || type == "BBOutputTypeList")
        {
            doRegister(stringToBBOutputTypeList(text));
        }
        else if (type == "QARNO::TeskoraModelFeasibilityType" ||
                 type == "TeskoraModelFeasibilityType")
        {
            doRegister(stringToTeskoraModelFeasibilityType(text));
        }
        else if (type == "QARNO::TeskoraModelFormulationType" ||
                 type == "TeskoraModelFormulationType")
        {
            doRegister(stringToTeskoraModelFormulationType(text));
        }
        else if (type == "QARNO::EvalType" || type == "EvalType")
        {
            doRegister(stringToEvalType(text));
        }
        else if (type == "QARNO::DirectionType" || type == "DirectionType")
        {
            doRegister(stringToDirectionType(text));
        }
        else if (type == "QARNO::ListOfVariableGroup" || type == "ListOfVariableGroup")
        {
            if (!isUndefinedMark(text))
            {
                QARNO_THROW(Exception,
                            "Invalid attribute definition: " + name + " (" + text +
                                "). A ListOfVariableGroup must have an undefined default "
                                "value \"-\" or \"N/A\" ");
            }
            doRegister(ListOfVariableGroup());
        }
        else
        {
            // Rows before this one remain registered.
            QARNO_THROW(Exception, "Unknown attribute type definition: " + name + " type: " + type);
        }
    }
}

template <typename T>
void Parameters::registerTypedAttribute(std::string name, T initValue, bool algoCompatibilityCheck,
                                        bool restartAttribute, bool uniqueEntry,
                                        const std::string& shortInfo, const std::string& helpInfo,
                                        const std::string& keywords)
{
    // Upper-cased so the registry key and the attribute's name match. The duplicate test uses the
    // index, which is blind to case.
    toupper(name);
    if (_attributeIndex.find(name) != _attributeIndex.end())
    {
        QARNO_THROW(Exception, "Attribute " + name + " is already in set of attributes.");
    }
    // Made and inserted before the type is compared with the registry, so a conflicting keyword
    // still ends up in the set, as noted below.
    auto attribute = std::make_shared<TypeAttribute<T>>(name, initValue, algoCompatibilityCheck,
                                                        restartAttribute, uniqueEntry, shortInfo,
                                                        helpInfo, keywords);
    _attributes.insert(attribute);

    // A conflicting registration keeps the attribute in the set, with the
    // type recorded first: reads of either type then fail the type check.
    const std::type_index type(typeid(T));
    std::type_index recorded = type;
    {
        // The lock covers only the registry work. The error below is thrown after it is released.
        std::lock_guard<std::mutex> lock(registryMutex());
        TypeRegistry& registry = typeRegistry();
        auto it = registry.find(name);
        if (it == registry.end())
        {
            // A first registration records its type with no holders; the holder is counted two
            // lines below.
            it = registry.emplace(name, RegisteredType{type, 0}).first;
        }
        // The key is a view of the attribute's own name, which lives as long as the IndexEntry
        // keeps the attribute. The entry keeps the set's own type next to a pointer to the
        // registry record.
        _attributeIndex.emplace(std::string_view(attribute->getName()),
                                IndexEntry{attribute, type, &it->second});
        ++it->second.holders;
        recorded = it->second.type;
    }
    // The keyword is already indexed and counted, so the destructor still balances the count after
    // this throw.
    if (recorded != type)
    {
        QARNO_THROW(Exception, "Trying to add attribute " + name + " with type " + type.name() +
                                   " which is different from registered type " + recorded.name());
    }
}

void Parameters::checkInfo() const
{
    // Skips the pass while the number of attributes equals the number seen at the last full pass.
    // Example: after three are checked, a fourth registration makes the next call check all four.
    if (_infoCheckedCount == _attributes.size())
    {
        return;
    }
    for (const auto& attribute : _attributes)
    {
        if (attribute->getHelpInfo().empty() && attribute->getShortInfo().empty())
        {
            // The first attribute with both texts empty throws, and the counter is left unchanged,
            // so the next call checks again.
            QARNO_THROW(Exception,
                        "Check: empty info (Short info and/or Help info) for attribute " +
                            attribute->getName() + "!");
        }
    }
    // Updated in a const method, so this counter must be mutable.
    _infoCheckedCount = _attributes.size();
}

const Parameters::IndexEntry* Parameters::findEntry(std::string_view name) const
{
    // Finds the keyword in any case.
    const auto it = _attributeIndex.find(name);
    return (it == _attributeIndex.end()) ? nullptr : &it->second;
}

const std::shared_ptr<Attribute>* Parameters::findAttribute(std::string_view name) const
{
    const IndexEntry* entry = findEntry(name);
    return (nullptr == entry) ? nullptr : &entry->attribute;
}

// With anyCase false, a name holding a lower-case letter is refused. Example: "Dimension" gives
// null and "DIMENSION" gives the type.
const std::type_index* Parameters::registeredType(const IndexEntry& entry, std::string_view name,
                                                  bool anyCase)
{
    // The entry's keyword in any case is `name`; the type map's key is the
    // upper-case keyword, which `name` is unless it holds a lower-case letter.
    if (!anyCase &&
        std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
    {
        return nullptr;
    }
    return &entry.registered->type;
}

std::shared_ptr<Attribute> Parameters::getAttribute(const std::string& name) const
{
    const std::shared_ptr<Attribute>* attribute = findAttribute(name);
    return (nullptr == attribute) ? std::shared_ptr<Attribute>() : *attribute;
}

bool Parameters::isRegisteredAttribute(const std::string& name) const
{
    return nullptr != findAttribute(name);
}

const std::type_index* Parameters::findTypeOfAttribute(const std::string& name)
{
    // Asks the process-wide registry, so a keyword known only to another set, or to a destroyed
    // set not yet forgotten, is found as well.
    return lookUpType(name, true);
}

void Parameters::forgetUnheldTypes()
{
    std::lock_guard<std::mutex> lock(registryMutex());
    TypeRegistry& registry = typeRegistry();
    for (auto it = registry.begin(); it != registry.end();)
    {
        // Only keywords with zero holders go, so every registry pointer kept by a live set stays
        // valid. erase returns the next element.
        it = (0 == it->second.holders) ? registry.erase(it) : std::next(it);
    }
}

const std::type_index* Parameters::lookUpType(std::string_view name, bool anyCase)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    const TypeRegistry& registry = typeRegistry();
    const auto it = registry.find(name);
    // The search ignores case. With anyCase false, the stored key must also equal name byte for
    // byte.
    if (it == registry.end() || (!anyCase && it->first != name))
    {
        return nullptr;
    }
    // The answer points into the lasting set rather than the map, because forgetUnheldTypes may
    // erase the map's record while the caller still holds the pointer.
    return lastingType(it->second.type);
}

const std::type_index* Parameters::typeOf(std::string_view name, bool anyCase) const
{
    const IndexEntry* entry = findEntry(name);
    // This set's own index is tried first, without the lock. The registry is asked only for
    // keywords this set does not hold.
    return (nullptr != entry) ? registeredType(*entry, name, anyCase) : lookUpType(name, anyCase);
}

// ---------------------------------------------------------------------------
// Typed access
// ---------------------------------------------------------------------------

namespace
{

// `operation` names the typed operation whose text callers know for a
// keyword the set does not hold.
[[noreturn]] void throwAbsent(const char* operation, const std::string& name)
{
    // Example: "getAttributeValue: attribute X does not exist".
    QARNO_THROW(Exception, std::string(operation) + ": attribute " + name + " does not exist");
}

[[noreturn]] void throwReadTypeMismatch(const std::string& name, const char* typeName)
{
    QARNO_THROW(Exception, "In getAttributeValue<T> the attribute " + name +
                               " is not of type T = " + typeName);
}

} // namespace

template <typename T>
const T& Parameters::readValue(std::string_view name, bool upperCaseName, bool flagCheck,
                               bool flagDefault) const
{
    // Messages name the keyword as the caller of getSpValue passed it, which
    // for getAttributeValue is the upper-cased copy.
    auto shownName = [&]()
    {
        std::string text(name);
        return upperCaseName ? upperCopy(text) : text;
    };

    // A keyword in another case than its key is found in the set by
    // getSpValue, but it is no key of the type map: not held either.
    const IndexEntry* entry = findEntry(name);
    // getAttributeValue reads accept any case, but getSpValue reads need the exact upper-case
    // keyword.
    const std::type_index* registered =
        (nullptr == entry) ? nullptr : registeredType(*entry, name, upperCaseName);
    if (nullptr == registered)
    {
        throwAbsent("getAttributeValue", shownName());
    }
    // A compile-time branch: reads of types outside the value types compile, as the instantiations
    // at the end need, but always throw.
    if constexpr (!isAttributeValueType<T>)
    {
        // No keyword is registered with a type outside the value types.
        throwReadTypeMismatch(shownName(), typeid(T).name());
    }
    else
    {
        const TypeAttribute<T>* typed = nullptr;
        const std::type_index wanted(typeid(T));
        // Both must agree: the type recorded for the keyword, and the type this set registered it
        // with.
        if (*registered == wanted && entry->ownType == wanted)
        {
            // The set may hold an attribute whose registration conflicted with
            // the recorded type: its own type tells.
            typed = static_cast<const TypeAttribute<T>*>(entry->attribute.get());
        }
        if (nullptr == typed)
        {
            throwReadTypeMismatch(shownName(), typeid(T).name());
        }
        // A default read ignores the check flag.
        if (flagDefault)
        {
            return typed->getDefaultValue();
        }
        // DIMENSION may be read before checking. Through getAttributeValue it may be written in
        // any case, for example "dimension".
        if (flagCheck && _toBeChecked &&
            !(upperCaseName ? equalsUpperCase(name, "DIMENSION") : name == "DIMENSION"))
        {
            QARNO_THROW(ParameterToBeChecked, "In getAttributeValue<T> the attribute " +
                                                  shownName() + " has not been checked");
        }
        return typed->getValue();
    }
}

template <typename T>
const T& Parameters::getSpValue(std::string_view name, bool flagCheck, bool flagDefault) const
{
    // Exact-case keyword; the caller chooses whether an unchecked set throws.
    return readValue<T>(name, false, flagCheck, flagDefault);
}

template <typename T>
const T& Parameters::getAttributeValue(std::string_view name, bool flagDefault) const
{
    // Any case, and always a checked read.
    return readValue<T>(name, true, true, flagDefault);
}

template <>
const Point& Parameters::getAttributeValue<Point>(std::string_view name, bool flagDefault) const
{
    // The type is looked up first because it decides which read to make.
    const std::type_index* registered = typeOf(name, true);
    if (nullptr == registered)
    {
        throwAbsent("getAttributeValue", upperCopy(std::string(name)));
    }
    // A keyword registered as a list of points answers a Point read with its first point.
    if (*registered == std::type_index(typeid(ArrayOfPoint)))
    {
        const ArrayOfPoint& points = readValue<ArrayOfPoint>(name, true, true, flagDefault);
        if (points.empty())
        {
            QARNO_THROW(Exception, "In getAttributeValue<Point> : the attribute " +
                                       upperCopy(std::string(name)) + " contains no point.");
        }
        return points[0];
    }
    return readValue<Point>(name, true, true, flagDefault);
}

template <typename T>
void Parameters::storeValue(const std::string& name, T value, bool fromEntries)
{
    // The keyword must be written exactly as registered, in upper case. Example: "use_cache" is
    // found but has no registered type, so the type error below is thrown.
    const IndexEntry* entry = findEntry(name);
    if (nullptr == entry)
    {
        throwAbsent("setSpValueDefault", name);
    }
    const std::shared_ptr<Attribute>* attribute = &entry->attribute;
    // A keyword text that is not a key (another case) has no registered type.
    const std::type_index* registered = registeredType(*entry, name, false);
    TypeAttribute<T>* typed = nullptr;
    const std::type_index wanted(typeid(T));
    if (nullptr != registered && *registered == wanted && entry->ownType == wanted)
    {
        typed = static_cast<TypeAttribute<T>*>(attribute->get());
    }
    if (nullptr == typed)
    {
        QARNO_THROW(Exception, "setSpValueDefault<T> : the attribute " + name + " is of type " +
                                   (nullptr == registered ? "" : registered->name()) +
                                   " and not of type T = " + typeid(T).name());
    }
    if constexpr (std::is_same_v<T, Double>)
    {
        // An undefined value is accepted only where it is the default: the
        // comparison with a defined default cannot be made, and the value is
        // refused before anything is stored.
        if (!value.isDefined() && typed->getDefaultValue().isDefined())
        {
            // Example: with a defined default of 0.1, an undefined value throws here; with an
            // undefined default, it is stored.
            static_cast<void>(value.todouble()); // throws Double::NotDefined
        }
    }
    if (!fromEntries)
    {
        // A direct write first turns the open record of entry values into fixed text, so the log
        // keeps the value from entries before it is replaced.
        closeRecord(attribute->get());
    }
    // A stored value replaces any relative value kept for the attribute.
    _relativeValues.erase(attribute->get());
    typed->setValue(std::move(value));
    // Recorded after setValue, so isDefaultValue tells about the new value.
    recordValue(*attribute, typed->isDefaultValue(), fromEntries);
}

template <typename T> void Parameters::setSpValueDefault(const std::string& name, T value)
{
    // A direct write: the check flag is left as it is.
    storeValue<T>(name, std::move(value), false);
}

template <typename T> void Parameters::setEntryValue(const std::string& name, T value)
{
    storeValue<T>(name, std::move(value), true);
    // The flag is set only after the store succeeded; a refused value leaves it unchanged.
    markToBeChecked();
}

ArrayOfPoint& Parameters::pointsForEntries(const std::string& name)
{
    // The attribute objects are made by this set and never const: the list
    // is changed where it is stored.
    return const_cast<ArrayOfPoint&>(readValue<ArrayOfPoint>(name, false, false, false));
}

void Parameters::recordPointsFromEntries(const std::string& name)
{
    // The type is tested on the attribute itself. A keyword of another type is reported as absent.
    const std::shared_ptr<Attribute>* attribute = findAttribute(name);
    const auto* typed = (nullptr == attribute)
                            ? nullptr
                            : dynamic_cast<const TypeAttribute<ArrayOfPoint>*>(attribute->get());
    if (nullptr == typed)
    {
        throwAbsent("setSpValueDefault", name);
    }
    recordValue(*attribute, typed->isDefaultValue(), true);
    markToBeChecked();
}

// ---------------------------------------------------------------------------
// Value-change log
// ---------------------------------------------------------------------------

namespace
{

std::string recordText(const Attribute& attribute)
{
    // The log shows values; their text must not follow the global locale.
    std::ostringstream oss;
    // The classic locale is imbued on the stream itself, so numbers print the same whatever the
    // global locale is.
    oss.imbue(std::locale::classic());
    oss << " [ ";
    attribute.display(oss, false);
    oss << " ] ";
    return oss.str();
}

} // namespace

void Parameters::recordValue(const std::shared_ptr<Attribute>& attribute, bool isDefault,
                             bool fromEntries)
{
    // A direct store adds a fixed record, and only when the new value is not the default.
    if (!fromEntries)
    {
        if (!isDefault)
        {
            _valueRecords.push_back({recordText(*attribute), nullptr});
        }
        return;
    }

    // Entries are interpreted again after every further line, and a list of
    // points grows entry by entry: one open record per keyword shows the
    // latest value instead of a copy of the whole value for every store.
    const auto open = _openRecords.find(attribute.get());
    if (isDefault)
    {
        if (open != _openRecords.end())
        {
            // The slot is emptied rather than erased: _openRecords holds indices into
            // _valueRecords, and erasing would shift them.
            _valueRecords[open->second] = ValueRecord();
            _openRecords.erase(open);
        }
    }
    else if (open == _openRecords.end())
    {
        // The index of the new record is the size before the push.
        _openRecords.emplace(attribute.get(), _valueRecords.size());
        _valueRecords.push_back({std::string(), attribute});
    }
}

void Parameters::closeRecord(const Attribute* attribute)
{
    const auto open = _openRecords.find(attribute);
    if (open == _openRecords.end())
    {
        return;
    }
    ValueRecord& record = _valueRecords[open->second];
    // The attribute's current value is frozen into text, and the record stops following later
    // changes.
    record.text = recordText(*record.open);
    record.open.reset();
    _openRecords.erase(open);
}

std::string Parameters::getSetAttributeAsString() const
{
    std::string log;
    for (const ValueRecord& record : _valueRecords)
    {
        // Records in order of creation. An open record shows the value held now, and an emptied
        // record adds nothing.
        log += record.open ? recordText(*record.open) : record.text;
    }
    return log;
}

template <typename T> void Parameters::setAttributeValue(const std::string& name, T value)
{
    // Upper-cased, so any case is accepted, unlike setSpValueDefault.
    const std::string upperName = upperCopy(name);
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Point> ||
                  std::is_same_v<T, int>)
    {
        // Some value types are adapted to the registered type of the keyword before storing.
        const std::type_index* registered = typeOf(upperName, false);
        if (nullptr == registered)
        {
            // Reported as the store reports it for the other value types.
            throwAbsent("setSpValueDefault", upperName);
        }
        if constexpr (std::is_same_v<T, std::string>)
        {
            if (*registered == std::type_index(typeid(ArrayOfString)))
            {
                // The whole text is one word: it is not split at blanks.
                ArrayOfString words;
                words.add(value);
                setSpValueDefault<ArrayOfString>(upperName, std::move(words));
            }
            else
            {
                setSpValueDefault<std::string>(upperName, std::move(value));
            }
        }
        else if constexpr (std::is_same_v<T, Point>)
        {
            if (*registered == std::type_index(typeid(ArrayOfPoint)))
            {
                // The point is stored as a list of one point.
                setSpValueDefault<ArrayOfPoint>(upperName, ArrayOfPoint{std::move(value)});
            }
            else
            {
                setSpValueDefault<Point>(upperName, std::move(value));
            }
        }
        else
        {
            if (*registered == std::type_index(typeid(size_t)))
            {
                // A negative count means no limit.
                const size_t count =
                    (value < 0) ? std::numeric_limits<size_t>::max() : static_cast<size_t>(value);
                setSpValueDefault<size_t>(upperName, count);
            }
            else
            {
                setSpValueDefault<int>(upperName, value);
            }
        }
    }
    else
    {
        // No adapting for other types: a type mismatch throws from storeValue.
        setSpValueDefault<T>(upperName, std::move(value));
    }
    // Not reached when the store throws.
    markToBeChecked();
}

template <typename T> bool Parameters::isAttributeDefaultValue(const std::string& name) const
{
    const std::shared_ptr<Attribute>* attribute = findAttribute(name);
    // The type check uses the registry in any case. The attribute must also belong to this set and
    // have type T.
    const std::type_index* registered = typeOf(name, true);
    if (nullptr == registered)
    {
        throwAbsent("isAttributeDefaultValue", name);
    }
    if (*registered != std::type_index(typeid(T)))
    {
        QARNO_THROW(Exception, "In isAttributeDefaultValue<T> : the attribute " + name +
                                   " is not of type T = " + typeid(T).name());
    }
    // The keyword may be registered by another set only.
    if (nullptr == attribute)
    {
        throwAbsent("isAttributeDefaultValue", name);
    }
    const auto* typed = dynamic_cast<const TypeAttribute<T>*>(attribute->get());
    if (nullptr == typed)
    {
        QARNO_THROW(Exception, "In isAttributeDefaultValue<T> : the attribute " + name +
                                   " is not of type T = " + typeid(T).name());
    }
    return typed->isDefaultValue();
}

// ---------------------------------------------------------------------------
// Copying, compatibility, display and help
// ---------------------------------------------------------------------------

void Parameters::copyParameters(const Parameters& params)
{
    // Flagged first, so the set stays flagged even if a copy below throws.
    markToBeChecked();
    for (const auto& attribute : params.getAttributes())
    {
        const std::string& name = attribute->getName();
        auto copyValue = [&](auto tag)
        {
            using T = typename decltype(tag)::type;
            if constexpr (std::is_same_v<T, Point>)
            {
                // Only keywords registered as Point take this branch. A list of points is copied
                // whole by the generic branch.
                setAttributeValue<Point>(name, params.getAttributeValue<Point>(name));
            }
            else
            {
                // A checked read, so params must have been checked already. Each value is stored
                // as a direct write and logged as one when it is not the default.
                setAttributeValue<T>(name, params.getSpValue<T>(name, true, false));
            }
        };
        // Taken from this set, or from the registry when this set lacks the keyword, in which case
        // the write throws.
        const std::type_index* type = typeOf(name, true);
        if (nullptr == type || !visitValueType(*type, copyValue))
        {
            QARNO_THROW(Exception, "Cannot copy a Parameter for a type not defined");
        }
        // Keeps the mark that the value came from entries, so isSetByUser answers for the copy as
        // it does for the source.
        if (params._readFromEntries.count(attribute.get()) > 0)
        {
            _readFromEntries.insert(findAttribute(name)->get());
        }
    }
}

bool Parameters::holdsSameValue(const Parameters& params, const std::string& name) const
{
    const std::type_index* type = typeOf(name, true);
    bool same = false;
    if (nullptr == type ||
        !visitValueType(*type,
                        [&](auto tag)
                        {
                            using T = typename decltype(tag)::type;
                            // Exact-case, unchecked reads from both sets. A keyword of no value
                            // type throws below.
                            same = sameAttributeValue<T>(getSpValue<T>(name, false, false),
                                                         params.getSpValue<T>(name, false, false));
                        }))
    {
        QARNO_THROW(Exception, "Cannot compare the values of parameter " + name);
    }
    return same;
}

bool Parameters::isAlgoCompatible(const Parameters* params) const
{
    for (const auto& attribute : _attributes)
    {
        // Only attributes flagged for the compatibility check take part. The first unequal one
        // returns false.
        if (!attribute->isForAlgoCompatibilityCheck())
        {
            continue;
        }
        const std::string& name = attribute->getName();
        const std::type_index* type = typeOf(name, true);
        bool comparable = false;
        bool equal = false;
        if (nullptr != type)
        {
            visitValueType(*type,
                           [&](auto tag)
                           {
                               using T = typename decltype(tag)::type;
                               if constexpr (std::is_same_v<T, Double>)
                               {
                                   const Double& a = getSpValue<Double>(name, false, false);
                                   const Double& b = params->getSpValue<Double>(name, false, false);
                                   comparable = true;
                                   // Equal when the difference is strictly below Double's epsilon.
                                   equal = std::fabs(a.todouble() - b.todouble()) <
                                           Double::getEpsilon();
                               }
                               else if constexpr (!std::is_same_v<T, Point> &&
                                                  !std::is_same_v<T, ArrayOfPoint> &&
                                                  !std::is_same_v<T, BBInputTypeList> &&
                                                  !std::is_same_v<T, BBOutputTypeList>)
                               {
                                   const T& a = getSpValue<T>(name, false, false);
                                   const T& b = params->getSpValue<T>(name, false, false);
                                   comparable = true;
                                   equal = (a == b);
                               }
                           });
        }
        // Points, lists of points and blackbox type lists cannot be compared, so such a flagged
        // attribute throws.
        if (!comparable)
        {
            QARNO_THROW(Exception, "Error: Cannot test the type " +
                                       std::string(nullptr == type ? "" : type->name()) +
                                       " for compatibility for parameter " + name);
        }
        if (!equal)
        {
            return false;
        }
    }
    return true;
}

void Parameters::display(std::ostream& os, bool helpInfo) const
{
    if (!helpInfo && _toBeChecked)
    {
        // Only a warning: the values are still shown.
        StandardError() << "Warning: Parameters::display(): Parameters are not checked."
                        << std::endl;
    }
    for (const auto& attribute : _attributes)
    {
        if (helpInfo)
        {
            os << attribute->getHelpInfo();
        }
        else
        {
            attribute->display(os, true);
        }
        os << std::endl;
    }
}

void Parameters::displayHelp(const std::string& helpSubject, bool developer,
                             std::ostringstream& ossBasic, std::ostringstream& ossAdvanced) const
{
    // An attribute is classed "(Advanced)" by its keywords, else it takes the
    // default class, "(Developper)" or "(Basic)", which both go to the first
    // text.
    for (const auto& attribute : _attributes)
    {
        // Upper-cased copies for the match only; the block below prints the original texts.
        const std::string name = upperCopy(attribute->getName());
        const std::string helpInfo = upperCopy(attribute->getHelpInfo());
        const std::string keywords = upperCopy(attribute->getKeywords());

        // The subject is compared as given: only an upper-case subject can
        // match the upper-cased texts.
        if (!helpSubject.empty() && name.find(helpSubject) == std::string::npos &&
            keywords.find(helpSubject) == std::string::npos &&
            helpInfo.find(helpSubject) == std::string::npos)
        {
            continue;
        }
        // The help keywords of the tables spell the word "developer"; the
        // older spelling is accepted too.
        if (developer && keywords.find("DEVELOPPER") == std::string::npos &&
            keywords.find("DEVELOPER") == std::string::npos)
        {
            continue;
        }
        // Attributes without "ADVANCED" among their keywords go to ossBasic.
        const bool advanced = keywords.find("ADVANCED") != std::string::npos;

        std::ostringstream block;
        // Example: "USE_CACHE {" followed by the help text, then "}" on its own line and a blank
        // line.
        block << attribute->getName() << " {" << attribute->getHelpInfo() << "\n"
              << "}"
              << "\n";
        std::ostringstream& target = advanced ? ossAdvanced : ossBasic;
        target << block.str() << "\n";
    }
}

void Parameters::resetToDefaultValues()
{
    for (const auto& attribute : _attributes)
    {
        // Each record is closed before the reset, so the log keeps the value being replaced.
        closeRecord(attribute.get());
        attribute->resetToDefaultValue();
    }
    _relativeValues.clear();
    markToBeChecked();
}

void Parameters::resetToDefaultValue(const std::string& name)
{
    const std::shared_ptr<Attribute>* attribute = findAttribute(name);
    if (nullptr == attribute)
    {
        throwAbsent("resetToDefaultValue", name);
    }
    // Same order as the full reset, for one keyword. An unknown keyword throws.
    closeRecord(attribute->get());
    _relativeValues.erase(attribute->get());
    (*attribute)->resetToDefaultValue();
    markToBeChecked();
}

bool Parameters::acceptsRelativeValues(const std::string& /*name*/) const
{
    // The base set answers false for every keyword.
    return false;
}

const ArrayOfDouble* Parameters::relativeValues(const std::string& name) const
{
    const std::shared_ptr<Attribute>* attribute = findAttribute(name);
    if (nullptr == attribute)
    {
        return nullptr;
    }
    const auto found = _relativeValues.find(attribute->get());
    // Null when the attribute is unknown or holds no relative value. Otherwise the pointer refers
    // into the map.
    return (found == _relativeValues.end()) ? nullptr : &found->second;
}

bool Parameters::isSetByUser(const std::string& name) const
{
    // The store's find reads the first word of name in any case, so a line written for this
    // keyword counts.
    if (nullptr != entries().find(name))
    {
        return true;
    }
    const std::shared_ptr<Attribute>* attribute = findAttribute(name);
    // Otherwise the set counts as user-set only if it read the value from entries, or copied one
    // that had been read that way.
    return nullptr != attribute && _readFromEntries.count(attribute->get()) > 0;
}

// ---------------------------------------------------------------------------
// Text inserters
// ---------------------------------------------------------------------------

std::ostream& operator<<(std::ostream& out, const BBOutputType& bbot)
{
    switch (bbot)
    {
    case BBOutputType::OBJ:
        out << "OBJ";
        break;
    case BBOutputType::EB:
        out << "EB";
        break;
    case BBOutputType::PB:
        out << "PB";
        break;
    case BBOutputType::CNT_EVAL:
        out << "CNT_EVAL";
        break;
    default:
        // Any other value prints this text.
        out << "BBO_UNDEFINED";
        break;
    }
    return out;
}

std::ostream& operator<<(std::ostream& out, const LHSearchType& lhst)
{
    // Through itos: the stream's locale could group the digits.
    out << itos(lhst.getNbInitial()) << ' ' << itos(lhst.getNbIteration());
    // Example: 100 initial points and 5 per iteration print as "100 5".
    return out;
}

// ---------------------------------------------------------------------------
// Instantiations of the typed operations
// ---------------------------------------------------------------------------

#define QARNO_PARAMETERS_TYPED_ACCESS(T)                                                           \
    template const T& Parameters::getSpValue<T>(std::string_view, bool, bool) const;               \
    template void Parameters::setSpValueDefault<T>(const std::string&, T);                         \
    template void Parameters::setAttributeValue<T>(const std::string&, T);                         \
    template void Parameters::setEntryValue<T>(const std::string&, T);                             \
    template bool Parameters::isAttributeDefaultValue<T>(const std::string&) const;                \
    template void Parameters::registerTypedAttribute<T>(std::string, T, bool, bool, bool,          \
                                                        const std::string&, const std::string&,    \
                                                        const std::string&);
// getAttributeValue is instantiated for every type but Point, because Point has its own
// specialization above.
#define QARNO_PARAMETERS_TYPED_READ(T)                                                             \
    template const T& Parameters::getAttributeValue<T>(std::string_view, bool) const;

// Each parameter type gets every typed operation, so these templates can stay out of the header.
QARNO_FOR_EACH_PARAMETER_TYPE(QARNO_PARAMETERS_TYPED_ACCESS)

QARNO_FOR_EACH_PARAMETER_TYPE_BUT_POINT(QARNO_PARAMETERS_TYPED_READ)

template const double& Parameters::getSpValue<double>(std::string_view, bool, bool) const;
// double, BBInputType and BBOutputType are not value types, so these reads compile but always
// throw the type error.
template const BBInputType& Parameters::getSpValue<BBInputType>(std::string_view, bool, bool) const;
template const BBOutputType& Parameters::getSpValue<BBOutputType>(std::string_view, bool,
                                                                  bool) const;

#undef QARNO_PARAMETERS_TYPED_ACCESS
#undef QARNO_PARAMETERS_TYPED_READ

} // namespace QARNO_4_0_0
