#ifndef QARNO_PARAM_PARAMETERS_HPP
#define QARNO_PARAM_PARAMETERS_HPP

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Param/Attribute.hpp"
#include "Param/AttributeDefinition.hpp"
#include "Param/ParameterEntries.hpp"
#include "Param/ParameterValueTypes.hpp"
#include "Util/Exception.hpp"

namespace QARNO_4_0_0
{

class ParameterEntry;

/// A checked read of a parameter set that was changed since its last
/// `checkAndComply`. A kind of its own so that callers can catch it alone.
class ParameterToBeChecked : public Exception
{
public:
    ParameterToBeChecked(const std::string& file, int line, const std::string& msg);
};

/// A value of a parameter line that the reading of the entries cannot read
/// (`Parameters::readEntries`): the exception of the reading, its text and
/// message unchanged, with the line that it comes from, so that the reader
/// of a parameter file can name the file, the line, the keyword and the
/// value. A line given directly is refused with `ofALine`, whose message
/// names the keyword and the value itself.
class UnreadableParameterValue : public Exception
{
public:
    UnreadableParameterValue(const Exception& reason, const ParameterEntry& entry);

    /// The same refusal of a line given directly (`Parameters::readParamLine`),
    /// which has no file to name: its message is `named()`, its text the
    /// place of the reading then that message.
    static UnreadableParameterValue ofALine(const UnreadableParameterValue& reading);

    /// The text of the exception.
    const char* what() const noexcept override { return _text.c_str(); }

    /// "the value of KEYWORD, "VALUE", cannot be read: " and why.
    std::string named() const;
    /// Why the value cannot be read: the message of the reading.
    const std::string& getReason() const { return _reason; }
    const std::string& getKeyword() const { return _keyword; }
    /// The value words joined by one blank, as the line gave them.
    const std::string& getValue() const { return _value; }
    const std::string& getParamFile() const { return _paramFile; }
    int getParamLine() const { return _paramLine; }

private:
    std::string _text;
    std::string _reason;
    std::string _keyword;
    std::string _value;
    std::string _paramFile;
    int _paramLine;
};

/// The base of the parameter sets: a registry of typed attributes keyed by
/// upper-case keyword, filled from a table of all-text definitions.
///
/// Values are read by keyword and value type with `getAttributeValue<T>`,
/// which refuses a set changed since its last check (`ParameterToBeChecked`),
/// and written with `setAttributeValue<T>`, which marks the set as to be
/// checked. A keyword has one value type for the whole process, fixed by its
/// first registration in any set.
///
///     class MyParameters : public Parameters { void init() override; ... };
///     params->setAttributeValue("MAX_BB_EVAL", 100);  // int -> size_t
///     params->checkAndComply();
///     size_t n = params->getAttributeValue<size_t>("MAX_BB_EVAL");
///
/// The typed operations are defined (and instantiated for every value type)
/// in Parameters.cpp; the keyword look-ups are hashed, ignore case without
/// building upper-case copies, and find the value type with the attribute,
/// since reads happen many times per run.
///
/// Sets may be made, read, checked and destroyed in several threads at once,
/// each set in one thread at a time: what they share is the registry of
/// keyword types, under a lock that a read of a set's own keyword never
/// takes, and the settings that a check hands to the value types
/// (`RunParameters::setStaticParameters`).
class Parameters
{
public:
    /// The largest DIMENSION accepted. Arrays of DIMENSION coordinates are
    /// built while parameters are read and checked, so an absurd value (a
    /// typo, or INF) is refused before anything that size is allocated.
    static constexpr size_t MAX_DIMENSION = 1000000;

    /// The longest parameter line that is read, in a file or in the
    /// hot-restart dialog. A starting point of the largest DIMENSION written
    /// on one line with full precision takes about 25 MB; input that goes on
    /// beyond this without a line end is no parameter line, and must not be
    /// read into memory whole.
    static constexpr size_t MAX_LINE_LENGTH = 64 * 1024 * 1024;

    /// Orders by the upper-cased bytes; transparent, so that a keyword in
    /// any case finds its upper-case key without a copy.
    struct UpperCaseLess
    {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };

    using AttributeSet = std::set<std::shared_ptr<Attribute>, lessThanAttribute>;

    /// The parsed entries of parameter files and lines read by the sets of
    /// their own (those no `AllParameters` holds) and by the static readers
    /// below, kept from one run to the next. The sets of an `AllParameters`
    /// share a store of their own instead (`shareEntries`): they read only
    /// the lines given to it, whatever other sets read meanwhile, in this
    /// thread or another.
    static ParameterEntries _paramEntries;

    Parameters();
    virtual ~Parameters();
    Parameters(const Parameters&) = delete;
    Parameters& operator=(const Parameters&) = delete;

    /// Sets the type name, the definition table, and registers it.
    virtual void init() = 0;

    // ---------------------------------------------------------------------
    // Registration and the attribute set
    // ---------------------------------------------------------------------

    /// Registers every definition in table order; throws at the first one
    /// that fails, keeping those registered before it.
    void registerAttributes(const std::vector<AttributeDefinition>& attributeDefinitions);

    /// The body of a concrete set's `init()`: sets the type name, keeps
    /// `table` as the set's definition table, registers it, then runs
    /// `registerMore` (attributes registered one by one). Any failure becomes
    /// `Exception` "Attribute registration failed: " followed by its text.
    void initFromTable(const std::string& typeName, std::vector<AttributeDefinition> table,
                       const std::function<void()>& registerMore = nullptr);

    /// Registers one attribute of value type T; `infos` are the short info
    /// and optionally the help text and the keywords.
    template <typename T, typename... ARGS>
    void registerAttribute(std::string name, T initValue, bool algoCompatibilityCheck,
                           bool restartAttribute, bool uniqueEntry, ARGS&&... infos)
    {
        static_assert(sizeof...(ARGS) >= 1 && sizeof...(ARGS) <= 3,
                      "short info, then optionally help text and keywords");
        registerTypedAttribute<T>(std::move(name), std::move(initValue), algoCompatibilityCheck,
                                  restartAttribute, uniqueEntry,
                                  std::string(std::forward<ARGS>(infos))...);
    }

    /// Throws for the first attribute (name order) with neither short info
    /// nor help text. Changes nothing. Every check of a set begins with it:
    /// attributes are never removed and their texts never change, so a set
    /// found complete is walked again only after a registration.
    void checkInfo() const;

    /// The attribute named `name` in any case, or an empty pointer.
    std::shared_ptr<Attribute> getAttribute(const std::string& name) const;
    /// A copy of the attribute set: new set, same attribute objects.
    AttributeSet getAttributes() const { return _attributes; }
    bool isRegisteredAttribute(const std::string& name) const;

    const std::string& getTypeName() const { return _typeName; }

    /// The value-change log: " [ NAME value ] " for every value stored away
    /// from its default. Values read from parameter entries are recorded once
    /// per keyword, with the value the entries gave last (no record when that
    /// is the default): a list of points read from many entries shows once,
    /// complete, and interpreting the same entries again adds nothing. A
    /// direct write or a reset of the keyword closes that record; entries
    /// read afterwards open a new one.
    std::string getSetAttributeAsString() const;

    /// The value type recorded for the keyword (looked up in any case);
    /// nullptr when none.
    static const std::type_index* findTypeOfAttribute(const std::string& name);
    /// Forgets the value types of the keywords that no set holds any longer
    /// (a keyword keeps its type while a set holds it). Part of the
    /// process-wide resets.
    static void forgetUnheldTypes();

    // ---------------------------------------------------------------------
    // Typed access (defined in Parameters.cpp for every value type)
    // ---------------------------------------------------------------------

    /// The checked typed read. `name` is used as passed for the type map and
    /// the "DIMENSION" exemption (case matters there).
    template <typename T>
    const T& getSpValue(std::string_view name, bool flagCheck, bool flagDefault) const;

    /// The read every subsystem uses: keyword in any case, with the check.
    /// The keyword is taken as a view: a literal costs no string.
    template <typename T>
    const T& getAttributeValue(std::string_view name, bool flagDefault = false) const;

    /// Stores the current value; leaves the to-be-checked flag. The default
    /// value is never changed.
    template <typename T> void setSpValueDefault(const std::string& name, T value);

    /// Stores the value under the upper-cased keyword and marks the set as
    /// to be checked. An int given for a size_t keyword is converted
    /// (negative: no limit), a text for an ArrayOfString keyword becomes a
    /// one-word list, a point for a list of points a one-point list.
    template <typename T> void setAttributeValue(const std::string& name, T value);

    template <typename T> bool isAttributeDefaultValue(const std::string& name) const;

    bool toBeChecked() const { return _toBeChecked; }
    /// Counts the changes of the set (values, defaults, copies, resets), so
    /// that a reader on a hot path knows when the values it keeps are stale.
    size_t getChangeCount() const { return _changeCount; }

    // ---------------------------------------------------------------------
    // Parameter files, lines and entries (ParametersEntries.cpp)
    // ---------------------------------------------------------------------

    /// Reads the lines of a parameter file already opened as `in`, each
    /// once, bounded: calls `onLine` with each (the byte-order mark of the
    /// first one taken off) and its number, from 1. Throws, naming the file
    /// and the line, at a NUL byte, a line longer than `MAX_LINE_LENGTH`,
    /// a termination signal received meanwhile (a file that never ends), or
    /// where a signal stopped the reading (`in` reads from a
    /// `StoppableFileBuffer`: a named pipe whose writer stalls).
    static void readParamFileLines(std::istream& in, const std::string& paramFile,
                                   const std::function<void(const std::string&, int)>& onLine);
    /// Parses a whole file into `store`; interprets nothing.
    static void readParamFileAndSetEntries(const std::string& paramFile, bool overwrite,
                                           bool resetAllEntries,
                                           ParameterEntries& store = _paramEntries);
    /// Parses one line of the named source into `store`; the entry
    /// stored, none for a line that holds no keyword. A line whose quote is
    /// left open throws, naming its keyword and its line number (for a line
    /// given directly, the line itself), and so does a keyword without a
    /// value.
    static std::shared_ptr<ParameterEntry> readParamLine(const std::string& line,
                                                         const std::string& paramFile,
                                                         int lineNumber, bool overwrite,
                                                         ParameterEntries& store = _paramEntries);
    /// The store of the lines this set reads: `_paramEntries`, or the one
    /// its `AllParameters` gave it.
    const ParameterEntries& getEntries() const { return entries(); }
    /// This set reads the lines of `store` from now on (an `AllParameters`
    /// gives its sets one store); nullptr: `_paramEntries` again.
    void shareEntries(std::shared_ptr<ParameterEntries> store) { _entries = std::move(store); }

    /// Parses one line given directly and interprets the store for this
    /// set. The line of an array keyword (`LOWER_BOUND 1 -5`) sets the
    /// coordinates it names, over the lines of that keyword before it, as
    /// one line naming them all would; the line of another keyword replaces
    /// the ones before it (with `overwrite`). A line that cannot be taken
    /// throws, and the set and its store are left as they were: a value
    /// that cannot be read (`UnreadableParameterValue`), a quote left open,
    /// a keyword without a value, a DIMENSION that is not positive. Whether
    /// the line's value was taken: false for a keyword of another set.
    bool readParamLine(const std::string& line, bool overwrite);
    /// Interprets the store's entries of this set's keywords. An entry whose
    /// value cannot be read throws `UnreadableParameterValue`; a keyword
    /// given twice, a DIMENSION that is not positive, throw as they are. Two
    /// entries of a keyword are one too many (`allowMultipleEntries` takes
    /// the last), but for lines given directly after an array's entries,
    /// which add to them.
    void readEntries(bool allowMultipleEntries);

    void checkFormat1(const std::shared_ptr<ParameterEntry>& pe) const;
    void checkFormatNbEntries(const std::shared_ptr<ParameterEntry>& pe, size_t n) const;
    void checkFormatBool(const std::shared_ptr<ParameterEntry>& pe) const;
    void checkFormatSizeT(const std::shared_ptr<ParameterEntry>& pe, size_t& value) const;
    void checkFormatAllSizeT(const std::shared_ptr<ParameterEntry>& pe) const;
    void checkFormatInt(const std::shared_ptr<ParameterEntry>& pe, int& value) const;
    void checkFormatString(const std::shared_ptr<ParameterEntry>& pe) const;
    void checkFormatDouble(const std::shared_ptr<ParameterEntry>& pe, Double& value) const;
    void checkFormatArrayOfString(const std::shared_ptr<ParameterEntry>& pe) const;

    /// With `relative`, see `ArrayOfDouble::readValuesAsArray`.
    void readValuesAsArray(const ParameterEntry& pe, ArrayOfDouble& array,
                           ArrayOfDouble* relative = nullptr);
    size_t readValuesForArrayOfPoint(const ParameterEntry& pe, Point& point);
    size_t readValuesForVariableGroup(const ParameterEntry& pe, std::set<size_t>& group);

    // ---------------------------------------------------------------------
    // Copying, compatibility, display and help
    // ---------------------------------------------------------------------

    /// Copies every current value of `params` (which must be checked) into
    /// this set, which becomes to be checked.
    virtual void copyParameters(const Parameters& params);
    /// True when every attribute flagged for the compatibility test has the
    /// same value in both sets.
    bool isAlgoCompatible(const Parameters* params) const;
    /// Whether the keyword (any case) holds the same value here and in
    /// `params`, as a value is compared with its default.
    bool holdsSameValue(const Parameters& params, const std::string& name) const;
    /// One line per attribute: its value line, or its help text.
    void display(std::ostream& os, bool helpInfo) const;
    /// Appends the help blocks of the attributes matching `helpSubject`.
    void displayHelp(const std::string& helpSubject, bool developer, std::ostringstream& ossBasic,
                     std::ostringstream& ossAdvanced) const;
    void resetToDefaultValues();
    void resetToDefaultValue(const std::string& name);
    /// An entry of the keyword is in the set's store, or this set took the
    /// keyword's value from one (or copied it from a set that did): each
    /// run's start empties the store, also of the lines that the caller gave
    /// for that run before its start.
    bool isSetByUser(const std::string& name) const;

protected:
    /// Whether the entries of the keyword (an array) may give relative
    /// values ("r0.1", a fraction of each variable's bound range). The set
    /// that says so turns them into sizes in its check (`relativeValues`).
    virtual bool acceptsRelativeValues(const std::string& name) const;
    /// The relative values that the entries gave the keyword, undefined
    /// where a coordinate has none (the value itself is undefined there);
    /// nullptr when there are none. Any later store of the keyword's value
    /// drops them.
    const ArrayOfDouble* relativeValues(const std::string& name) const;

    void markToBeChecked()
    {
        _toBeChecked = true;
        ++_changeCount;
    }

    std::string _typeName;
    bool _toBeChecked;
    size_t _changeCount = 0;
    AttributeSet _attributes;
    std::vector<AttributeDefinition> _attributeDefinitions;

private:
    template <typename T>
    void registerTypedAttribute(std::string name, T initValue, bool algoCompatibilityCheck,
                                bool restartAttribute, bool uniqueEntry,
                                const std::string& shortInfo, const std::string& helpInfo = "",
                                const std::string& keywords = "");

    /// A keyword's value type, and the number of attributes of live sets
    /// registered under it.
    struct RegisteredType
    {
        std::type_index type;
        size_t holders;
    };
    using TypeRegistry = std::map<std::string, RegisteredType, UpperCaseLess>;

    /// What the set knows of one of its keywords: the attribute, the value
    /// type it was made with, and the process-wide type recorded for the
    /// keyword (the entry of `typeRegistry()`, kept while a set holds it).
    struct IndexEntry
    {
        std::shared_ptr<Attribute> attribute;
        std::type_index ownType;
        RegisteredType* registered;
    };

    /// Hash and equality of keywords that ignore the case of ASCII letters.
    struct UpperCaseHash
    {
        size_t operator()(std::string_view name) const;
    };
    struct UpperCaseEqual
    {
        bool operator()(std::string_view a, std::string_view b) const;
    };

    /// The entry of `name` in any case, or nullptr; no copy of the name.
    const IndexEntry* findEntry(std::string_view name) const;
    /// The attribute of `name` in any case, or nullptr.
    const std::shared_ptr<Attribute>* findAttribute(std::string_view name) const;
    /// The registered type of `name` as `lookUpType` would find it in
    /// `typeRegistry()`, from the set's own entry: with `anyCase` false,
    /// only for the key itself.
    static const std::type_index* registeredType(const IndexEntry& entry, std::string_view name,
                                                 bool anyCase);

    /// The store behind setSpValueDefault and setEntryValue; `fromEntries`
    /// tells how the value-change log records it.
    template <typename T> void storeValue(const std::string& name, T value, bool fromEntries);

    /// setAttributeValue for the values read from parameter entries (`name`
    /// is the registered keyword): the log keeps one record per keyword.
    template <typename T> void setEntryValue(const std::string& name, T value);

    /// See `getEntries`.
    ParameterEntries& entries() const { return (nullptr != _entries) ? *_entries : _paramEntries; }
    /// The store of an `AllParameters`; nullptr for `_paramEntries`.
    std::shared_ptr<ParameterEntries> _entries;

    /// The stored list of points of `name`, changed in place by the entries
    /// (a long list is not copied for every entry); the reading checks of
    /// getSpValue apply. `recordPointsFromEntries` then records the change.
    ArrayOfPoint& pointsForEntries(const std::string& name);
    void recordPointsFromEntries(const std::string& name);

    /// Adds the value just stored in `attribute` to the value-change log.
    void recordValue(const std::shared_ptr<Attribute>& attribute, bool isDefault, bool fromEntries);
    /// Writes the open record of `attribute` (if any) with the value it has
    /// now, before a direct write or a reset changes it.
    void closeRecord(const Attribute* attribute);

    /// The typed read behind getSpValue and getAttributeValue.
    /// `upperCaseName` tells that the caller asked for the upper-cased
    /// keyword, which then is what the type map and the messages see.
    template <typename T>
    const T& readValue(std::string_view name, bool upperCaseName, bool flagCheck,
                       bool flagDefault) const;

    /// Upper-case keyword to entry, for the look-ups; `_attributes` keeps the
    /// order for the walks. The keys view the names held by the attributes,
    /// which never change, so that a look-up needs no string.
    std::unordered_map<std::string_view, IndexEntry, UpperCaseHash, UpperCaseEqual> _attributeIndex;

    /// One record of the value-change log: its text, or, while open, the
    /// attribute whose current value it shows.
    struct ValueRecord
    {
        std::string text;
        std::shared_ptr<const Attribute> open;
    };
    std::vector<ValueRecord> _valueRecords;
    /// The number of attributes when checkInfo last found them all complete.
    mutable size_t _infoCheckedCount = 0;
    /// The attributes with an open record, and where that record is.
    std::map<const Attribute*, size_t> _openRecords;
    /// The attributes whose value was read from an entry of the store.
    std::set<const Attribute*> _readFromEntries;
    /// The relative values read from the entries of an attribute, until its
    /// value is stored again.
    std::map<const Attribute*, ArrayOfDouble> _relativeValues;

    /// Keyword (upper case) to value type, for the whole process. Never
    /// destroyed: sets kept in static storage give their keywords back at
    /// the process' exit. Sets are made and destroyed in any thread: the
    /// registry is changed and searched under its lock (`registryMutex`),
    /// which a set's read of its own keywords never takes: it finds the
    /// type through its index, whose entry the registry keeps while the set
    /// lives.
    static TypeRegistry& typeRegistry();
    /// The registered type of `name`. With `anyCase` false the text must be
    /// the key itself: the keys are upper case and a look-up by the keyword
    /// as passed does not find a keyword written in another case. The
    /// answer stays good when the keyword is forgotten meanwhile.
    static const std::type_index* lookUpType(std::string_view name, bool anyCase);
    /// `lookUpType` through the set's own index when it holds the keyword:
    /// no lock then.
    const std::type_index* typeOf(std::string_view name, bool anyCase) const;
};

template <>
const Point& Parameters::getAttributeValue<Point>(std::string_view name, bool flagDefault) const;

/// "OBJ", "EB", "PB", "CNT_EVAL", and "BBO_UNDEFINED" for any other value.
std::ostream& operator<<(std::ostream& out, const BBOutputType& bbot);
/// The two counts separated by one blank ("10 5"); the enabled flag is not
/// written. The text constructor of LHSearchType reads it back.
std::ostream& operator<<(std::ostream& out, const LHSearchType& lhst);

// The typed operations are instantiated once, in Parameters.cpp.
#define QARNO_PARAMETERS_TYPED_ACCESS(T)                                                           \
    extern template const T& Parameters::getSpValue<T>(std::string_view, bool, bool) const;        \
    extern template void Parameters::setSpValueDefault<T>(const std::string&, T);                  \
    extern template void Parameters::setAttributeValue<T>(const std::string&, T);                  \
    extern template void Parameters::setEntryValue<T>(const std::string&, T);                      \
    extern template bool Parameters::isAttributeDefaultValue<T>(const std::string&) const;         \
    extern template void Parameters::registerTypedAttribute<T>(                                    \
        std::string, T, bool, bool, bool, const std::string&, const std::string&,                  \
        const std::string&);
#define QARNO_PARAMETERS_TYPED_READ(T)                                                             \
    extern template const T& Parameters::getAttributeValue<T>(std::string_view, bool) const;

QARNO_FOR_EACH_PARAMETER_TYPE(QARNO_PARAMETERS_TYPED_ACCESS)

QARNO_FOR_EACH_PARAMETER_TYPE_BUT_POINT(QARNO_PARAMETERS_TYPED_READ)

// Types that no keyword is registered with: a read always fails the type check.
extern template const double& Parameters::getSpValue<double>(std::string_view, bool, bool) const;
extern template const BBInputType& Parameters::getSpValue<BBInputType>(std::string_view, bool,
                                                                       bool) const;
extern template const BBOutputType& Parameters::getSpValue<BBOutputType>(std::string_view, bool,
                                                                         bool) const;

#undef QARNO_PARAMETERS_TYPED_ACCESS
#undef QARNO_PARAMETERS_TYPED_READ

} // namespace QARNO_4_0_0

#endif
