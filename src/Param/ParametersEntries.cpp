// Reading parameter files and lines into the shared entry store, and
// interpreting the stored entries into the typed values of a parameter set.

#include "Param/Parameters.hpp"

#include <climits>
#include <cmath>
#include <csignal>
#include <iostream>
#include <limits>
#include <sys/stat.h>
#include <typeindex>
#include <typeinfo>
#include <unistd.h>

#include "Math/ArrayOfDouble.hpp"
#include "Math/Double.hpp"
#include "Param/ParameterEntry.hpp"
#include "Util/SignalRecord.hpp"
#include "Util/SignalStopException.hpp"
#include "Util/StandardOutput.hpp"
#include "Util/StreamUtils.hpp"
#include "Util/Utils.hpp"

namespace QARNO_4_0_0
{

ParameterEntries Parameters::_paramEntries;

namespace
{

const char* const STANDARD_INPUT = "Standard Input";

// A point index of X0 must stay below this. A position is a count of starting
// points, and a million of them is far beyond any run; what matters is that a
// word such as "1e300" or "INF" (integral when read as a real) can never make
// the list grow to that many points. Points skipped by a large index stay
// empty, a few machine words each.
const double MAX_POINT_INDEX = 1e6;

// NAME " at line " LINE: the tail of most messages of this file. A line
// given directly (by a program, an option of minimize) has no line number:
// its keyword alone.
std::string atLine(const ParameterEntry& pe)
{
    return pe.getLine() > 0 ? pe.getName() + " at line " + itos(pe.getLine()) : pe.getName();
}

// "Multiple entries of parameter: " NAME " at line #" LINE "! ", LINE being
// that of the second entry of the keyword: the first one looked right where
// it stood, the repetition is what the user must find.
std::string multipleEntries(const ParameterEntry& pe)
{
    const int line = (nullptr != pe.getNext()) ? pe.getNext()->getLine() : pe.getLine();
    return "Multiple entries of parameter: " + pe.getName() + " at line #" + itos(line) + "! ";
}

// The dimension rule: arrays, points and variable groups are sized by the
// set's DIMENSION, which must have been given. A set without a DIMENSION
// attribute cannot size them at all, so it refuses them the same way.
size_t entryDimension(const Parameters& params)
{
    if (!params.isRegisteredAttribute("DIMENSION") ||
        params.isAttributeDefaultValue<size_t>("DIMENSION"))
    {
        QARNO_THROW(Exception, "Dimension must be set!");
    }
    const size_t dimension = params.getSpValue<size_t>("DIMENSION", false, false);
    if (dimension > Parameters::MAX_DIMENSION)
    {
        QARNO_THROW(Exception, "Parameters check: DIMENSION must be at most " +
                                   itos(Parameters::MAX_DIMENSION));
    }
    return dimension;
}

[[noreturn]] void throwTooManyGroupIndices(size_t dimension)
{
    QARNO_THROW(Exception, "Number of indices for VARIABLE_GROUP must be smaller than DIMENSION (" +
                               itos(dimension) + ").");
}

ArrayOfString valueWords(const ParameterEntry& pe)
{
    ArrayOfString words;
    for (const auto& value : pe.getValues())
    {
        words.add(value);
    }
    return words;
}

// The values joined by one blank. The readers of one enumeration word compare
// the whole text, so the trailing blank of getAllValues() would make every
// line of such a keyword fail ("EFI " is no formulation).
std::string joinedValues(const ParameterEntry& pe)
{
    std::string all = pe.getAllValues();
    if (!all.empty())
    {
        all.pop_back();
    }
    return all;
}

// An index alone marks its coordinates "to be defined", which only the
// fixed variables take (FIXED_VARIABLE 2-4: fixed at the starting point's
// value). An array of another keyword gives that mark no meaning:
// "LOWER_BOUND 0", meant as "LOWER_BOUND * 0", left the bound unset without
// a word. Such an entry, and a lone number that names no index
// ("LOWER_BOUND 1" of one variable), are values that cannot be read,
// refused saying what gives a value. Every other form is left to the
// array's reader.
void refuseIndexWithoutValue(const ParameterEntry& pe, size_t n)
{
    const auto& values = pe.getValues();
    if (values.size() != 1 || 0 == n)
    {
        return;
    }
    const std::string& word = values[0];
    const std::string& name = pe.getName();
    Double number;
    const bool isNumber = number.atof(word) && number.isDefined();
    long long first = 0;
    long long last = -1;
    if (ArrayOfDouble::readIndices(word, n, first, last))
    {
        const std::string what = word + (isNumber ? " is an index" : " is an index range") +
                                 " without a value, which only FIXED_VARIABLE takes: " + name + " ";
        if (isNumber)
        {
            QARNO_THROW(Exception, what + "* " + word + " gives every coordinate the value " +
                                       word + ", " + name + " " + word + " v gives coordinate " +
                                       itos(static_cast<size_t>(first)) + " the value v");
        }
        QARNO_THROW(Exception, what + word + " v gives these coordinates the value v");
    }
    if (isNumber)
    {
        QARNO_THROW(Exception, word + " is a value without the coordinates it is for: " + name +
                                   " * " + word + " gives every coordinate the value " + word);
    }
}

// A starting point given as one number ("X0 2" of one variable) was taken
// for the index of a point without coordinates, and failed on a word that
// is not there. It is a value without its coordinates, refused saying what
// gives a starting point.
void refuseLoneStartingValue(const ParameterEntry& pe, size_t n)
{
    const auto& values = pe.getValues();
    Double number;
    if (values.size() != 1 || !number.atof(values[0]) || !number.isDefined())
    {
        return;
    }
    const std::string& word = values[0];
    const std::string& name = pe.getName();
    QARNO_THROW(Exception, word + " is a value without the coordinates it is for: " + name + " * " +
                               word + " gives every coordinate the value " + word + ", " + name +
                               (1 == n ? " ( " + word + " ) gives the point ( " + word + " )"
                                       : " ( v1 ... v" + itos(n) + " ) gives the point of its " +
                                             itos(n) + " coordinates"));
}

template <typename T> bool isType(const std::type_index& type)
{
    return type == std::type_index(typeid(T));
}

// The lines of an array keyword name coordinates of it ("LOWER_BOUND 1 -5",
// "LOWER_BOUND * 0", "LOWER_BOUND ( 1 - 3 )"): each line sets those it
// names, over what the lines before it set, as one line naming them all
// would.
bool namesCoordinates(const std::type_index& type)
{
    return isType<ArrayOfDouble>(type) || isType<Point>(type);
}

// The words of a list (STATS_FILE, DISPLAY_STATS, ...) as the line gives
// them: a quoted value is one word, its blanks kept ("STATS_FILE "st c.txt"
// BBE OBJ" names the file "st c.txt"), as in every other value. An empty
// value adds no word.
ArrayOfString listWords(const ParameterEntry& pe)
{
    ArrayOfString words;
    for (const auto& value : pe.getValues())
    {
        if (!value.empty())
        {
            words.add(value);
        }
    }
    return words;
}

/// How the reading of a parameter file that a signal stopped at its line
/// `lineNumber` is said: by the termination signal the run received, else
/// by a Ctrl-C (which stops the reading of a file named in the hot-restart
/// dialog).
std::string stoppedReading(const std::string& paramFile, size_t lineNumber)
{
    const int termination = SignalRecord::getTermination();
    return "Parameters file '" + paramFile + "': its reading was " +
           SignalStopException::stoppedAt(0 != termination ? termination : SIGINT, lineNumber);
}

} // namespace

UnreadableParameterValue::UnreadableParameterValue(const Exception& reason,
                                                   const ParameterEntry& entry)
    : Exception(std::string(), 0, reason.getMessage()), _text(reason.what()),
      _reason(reason.getMessage()), _keyword(entry.getName()), _value(joinedValues(entry)),
      _paramFile(entry.getParamFile()), _paramLine(entry.getLine())
{
}

UnreadableParameterValue UnreadableParameterValue::ofALine(const UnreadableParameterValue& reading)
{
    UnreadableParameterValue line(reading);
    line._msg = reading.named();
    // Where the reading threw, then the message that names the value.
    std::string& text = line._text;
    const std::string& reason = reading._reason;
    if (!reason.empty() && text.size() >= reason.size() &&
        0 == text.compare(text.size() - reason.size(), reason.size(), reason))
    {
        text.erase(text.size() - reason.size());
    }
    else if (!text.empty())
    {
        text += ' ';
    }
    text += line._msg;
    return line;
}

std::string UnreadableParameterValue::named() const
{
    return "the value of " + _keyword + ", \"" + _value + "\", cannot be read: " + _reason;
}

// ---------------------------------------------------------------------------
// Parsing into the store
// ---------------------------------------------------------------------------

void Parameters::readParamFileAndSetEntries(const std::string& paramFile, bool overwrite,
                                            bool resetAllEntries, ParameterEntries& store)
{
    std::string err = "Could not open parameters file '" + paramFile + "'";
    // A named pipe whose writer stalls, or that no writer opened yet, gives
    // way to a termination signal received meanwhile, as a file that never
    // ends does at its next line: the run ends on it.
    StoppableFileBuffer file([] { return 0 != SignalRecord::getTermination(); });
    // A directory passes the access test and even opens, but reads nothing:
    // refused like a missing file, so that it cannot silently empty the store.
    struct stat info;
    if (access(paramFile.c_str(), R_OK) == 0 && stat(paramFile.c_str(), &info) == 0 &&
        !S_ISDIR(info.st_mode))
    {
        if (file.open(paramFile))
        {
            err.clear();
        }
        else if (file.stopped())
        {
            throw Exception(paramFile, 1, stoppedReading(paramFile, 1));
        }
    }
    if (!err.empty())
    {
        QARNO_THROW(Exception, err);
    }
    std::istream in(&file);

    if (resetAllEntries)
    {
        store.eraseAll();
    }
    readParamFileLines(in, paramFile,
                       [&](const std::string& line, int lineNumber)
                       {
                           if (!line.empty())
                           {
                               readParamLine(line, paramFile, lineNumber, overwrite, store);
                           }
                       });
}

void Parameters::readParamFileLines(std::istream& in, const std::string& paramFile,
                                    const std::function<void(const std::string&, int)>& onLine)
{
    const StoppableFileBuffer* const file = StoppableFileBuffer::of(in);
    int lineNumber = 0;
    std::string line;
    for (;;)
    {
        const LineRead read = readTextLine(in, line, MAX_LINE_LENGTH);
        // A reading that a signal stopped (a pipe whose writer stalls) ended
        // the text before the end of the file: on the line it waited for.
        const bool stopped = nullptr != file && file->stopped();
        if (LineRead::END == read && !stopped)
        {
            break;
        }
        if (lineNumber < INT_MAX)
        {
            ++lineNumber;
        }
        // A file that never ends (a pipe whose writer stays) must still give
        // way to a termination signal received meanwhile: the run ends on it.
        if (stopped || 0 != SignalRecord::getTermination())
        {
            throw Exception(paramFile, static_cast<size_t>(lineNumber),
                            stoppedReading(paramFile, static_cast<size_t>(lineNumber)));
        }
        if (LineRead::NUL == read)
        {
            throw Exception(paramFile, static_cast<size_t>(lineNumber),
                            "Parameters file '" + paramFile +
                                "' is not a text file: a NUL byte on line " + itos(lineNumber));
        }
        if (LineRead::TOO_LONG == read)
        {
            throw Exception(paramFile, static_cast<size_t>(lineNumber),
                            "Parameters file '" + paramFile + "': line " + itos(lineNumber) +
                                " is longer than " + itos(MAX_LINE_LENGTH) + " bytes");
        }
        // A byte-order mark that an editor put at the start of the file is
        // no part of the first keyword.
        if (1 == lineNumber && 0 == line.compare(0, 3, "\xEF\xBB\xBF"))
        {
            line.erase(0, 3);
        }
        onLine(line, lineNumber);
    }
}

std::shared_ptr<ParameterEntry> Parameters::readParamLine(const std::string& line,
                                                          const std::string& paramFile,
                                                          int lineNumber, bool overwrite,
                                                          ParameterEntries& store)
{
    auto pe = std::make_shared<ParameterEntry>(line, true);
    pe->setParamFile(paramFile);
    pe->setLine(lineNumber);

    if (pe->isOk())
    {
        if (overwrite)
        {
            const auto stored = store.find(pe->getName());
            if (stored)
            {
                store.erase(stored);
            }
        }
        store.insert(pe);
        return pe;
    }

    // Dropped, the line would leave its keyword at the value of another
    // line or its default: a budget, a bound or a fixed variable lost
    // without a word. It is refused wherever it comes from.
    if ('\0' != pe->getOpenQuote())
    {
        std::string err = "Invalid parameter: " + pe->getName() +
                          (lineNumber > 0 ? " at line " + itos(lineNumber) : std::string()) +
                          ": a quote (" + pe->getOpenQuote() + ") is left open";
        if (lineNumber > 0)
        {
            throw Exception(paramFile, static_cast<size_t>(lineNumber), err);
        }
        const size_t first = line.find_first_not_of(" \t\r\n\f\v");
        const size_t last = line.find_last_not_of(" \t\r\n\f\v");
        QARNO_THROW(Exception, err + ": " + line.substr(first, last - first + 1));
    }

    if (!pe->getName().empty() && pe->getNbValues() == 0)
    {
        const std::string err = "Invalid parameter: " + pe->getName();
        if (lineNumber > 0)
        {
            throw Exception(paramFile, static_cast<size_t>(lineNumber), err);
        }
        QARNO_THROW(Exception, err);
    }
    // Anything else that is not usable (no keyword) is dropped.
    return nullptr;
}

// ---------------------------------------------------------------------------
// Interpreting the store
// ---------------------------------------------------------------------------

bool Parameters::readParamLine(const std::string& line, bool overwrite)
{
    markToBeChecked();
    ParameterEntries& store = entries();
    // The line of an array keyword adds to those before it: "LOWER_BOUND 0
    // -5" then "LOWER_BOUND 1 -5", as a program writes them in a loop,
    // bound both coordinates. The line of any other keyword replaces them.
    const std::string name = ParameterEntry(line, true).getName();
    const std::type_index* type = name.empty() ? nullptr : typeOf(name, true);
    const bool replace = overwrite && (nullptr == type || !namesCoordinates(*type));
    // What the line replaces, put back when it is refused: a line that
    // cannot be read changes nothing.
    std::vector<std::shared_ptr<ParameterEntry>> replaced;
    if (replace)
    {
        for (auto stored = store.find(name); stored; stored = stored->getNext())
        {
            replaced.push_back(stored);
        }
    }
    const auto entry = readParamLine(line, STANDARD_INPUT, 0, replace, store);
    const auto takeBack = [&]()
    {
        if (entry)
        {
            store.eraseEntry(entry);
        }
        for (const auto& stored : replaced)
        {
            stored->setNext(nullptr);
            store.insert(stored);
        }
    };
    try
    {
        readEntries(false);
    }
    catch (const UnreadableParameterValue& e)
    {
        takeBack();
        throw UnreadableParameterValue::ofALine(e);
    }
    catch (...)
    {
        takeBack();
        throw;
    }
    return entry && entry->hasBeenInterpreted();
}

void Parameters::readEntries(bool allowMultipleEntries)
{
    markToBeChecked();

    // DIMENSION first: the arrays, points and groups are sized by it,
    // whatever the order of the lines.
    if (isRegisteredAttribute("DIMENSION"))
    {
        const auto pe = entries().find("DIMENSION");
        if (pe)
        {
            _readFromEntries.insert(findAttribute("DIMENSION")->get());
            if (!pe->isUnique())
            {
                QARNO_THROW(Exception, multipleEntries(*pe));
            }
            size_t dimension = 0;
            try
            {
                checkFormatSizeT(pe, dimension);
            }
            catch (const Exception& e)
            {
                throw UnreadableParameterValue(e, *pe);
            }
            if (0 == dimension)
            {
                // Not left for the dimension rule to report as a dimension
                // never given.
                QARNO_THROW(Exception, "Parameters check: DIMENSION must be positive");
            }
            setEntryValue<size_t>("DIMENSION", dimension);
            pe->setHasBeenInterpreted(true);
        }
    }

    for (const auto& att : getAttributes())
    {
        const std::string& name = att->getName();
        if (name == "DIMENSION")
        {
            continue;
        }
        auto pe = entries().find(name);
        if (!pe)
        {
            continue;
        }
        _readFromEntries.insert(att.get());
        const std::type_index* typePtr = typeOf(name, true);
        const bool unique = att->getParamFromUniqueEntry();

        // The groups are built afresh from the stored entries at every call,
        // so that interpreting the store again (after each further line, for
        // instance) does not append the same groups once more. The points are
        // merged into the stored list in place. Both lists are stored once
        // for the whole chain, also when an entry fails (with what the entries
        // before it gave): a store per entry made n entries cost n copies of
        // the list.
        ListOfVariableGroup groupsFromEntries;
        // An array is read from the entries of its keyword, each over the
        // ones before it (`namesCoordinates`), and stored once they are all
        // read: an entry that fails may have set a part of it, and leaves
        // the value that the entries gave at their last reading.
        ArrayOfDouble arrayFromEntries;
        ArrayOfDouble relativeFromEntries;
        // Whether the entry that fails failed on its value, not on being
        // the second entry of its keyword.
        bool readingValue = false;
        bool groupsRead = false;
        bool pointsRead = false;
        bool arrayRead = false;
        auto storeLists = [&]()
        {
            if (groupsRead)
            {
                groupsRead = false;
                setEntryValue<ListOfVariableGroup>(name, std::move(groupsFromEntries));
            }
            if (pointsRead)
            {
                pointsRead = false;
                recordPointsFromEntries(name);
            }
            if (arrayRead)
            {
                arrayRead = false;
                if (isType<Point>(*typePtr))
                {
                    setEntryValue<Point>(name, Point(std::move(arrayFromEntries)));
                }
                else
                {
                    setEntryValue<ArrayOfDouble>(name, std::move(arrayFromEntries));
                }
                if (relativeFromEntries.isDefined())
                {
                    _relativeValues[att.get()] = std::move(relativeFromEntries);
                }
            }
        };

        try
        {
            for (; pe; pe = pe->getNext())
            {
                readingValue = false;
                if (typePtr == nullptr)
                {
                    QARNO_THROW(Exception, "Parameter " + name +
                                               " has been registered but its type cannot be read");
                }
                const std::type_index& type = *typePtr;
                // A keyword given once more is refused at the line that
                // repeats it: in a file, two lines of a keyword are one too
                // many, whatever they give. A line given directly adds to
                // the lines of an array before it.
                const auto& next = pe->getNext();
                if (unique && !allowMultipleEntries && nullptr != next &&
                    (next->getLine() > 0 || !namesCoordinates(type)))
                {
                    QARNO_THROW(Exception, multipleEntries(*pe));
                }
                readingValue = true;
                const auto& values = pe->getValues();

                if (isType<bool>(type))
                {
                    checkFormatBool(pe);
                    setEntryValue<bool>(name, stringToBool(values[0]));
                }
                else if (isType<size_t>(type))
                {
                    size_t value = 0;
                    checkFormatSizeT(pe, value);
                    setEntryValue<size_t>(name, value);
                }
                else if (isType<int>(type))
                {
                    int value = 0;
                    checkFormatInt(pe, value);
                    setEntryValue<int>(name, value);
                }
                else if (isType<std::string>(type))
                {
                    checkFormatString(pe);
                    setEntryValue<std::string>(name, values[0]);
                }
                else if (isType<ArrayOfString>(type))
                {
                    checkFormatArrayOfString(pe);
                    setEntryValue<ArrayOfString>(name, listWords(*pe));
                }
                else if (isType<BBInputTypeList>(type))
                {
                    checkFormat1(pe);
                    setEntryValue<BBInputTypeList>(name,
                                                   stringToBBInputTypeList(pe->getAllValues()));
                }
                else if (isType<BBOutputTypeList>(type))
                {
                    checkFormat1(pe);
                    setEntryValue<BBOutputTypeList>(name,
                                                    stringToBBOutputTypeList(pe->getAllValues()));
                }
                else if (isType<LHSearchType>(type))
                {
                    checkFormatNbEntries(pe, 2);
                    checkFormatAllSizeT(pe);
                    setEntryValue<LHSearchType>(name, LHSearchType(pe->getAllValues()));
                }
                else if (isType<TeskoraModelFeasibilityType>(type))
                {
                    checkFormat1(pe);
                    setEntryValue<TeskoraModelFeasibilityType>(
                        name, stringToTeskoraModelFeasibilityType(joinedValues(*pe)));
                }
                else if (isType<TeskoraModelFormulationType>(type))
                {
                    checkFormat1(pe);
                    setEntryValue<TeskoraModelFormulationType>(
                        name, stringToTeskoraModelFormulationType(joinedValues(*pe)));
                }
                else if (isType<EvalType>(type))
                {
                    checkFormat1(pe);
                    setEntryValue<EvalType>(name, stringToEvalType(joinedValues(*pe)));
                }
                else if (isType<DirectionType>(type))
                {
                    checkFormat1(pe);
                    setEntryValue<DirectionType>(name, stringToDirectionType(joinedValues(*pe)));
                }
                else if (isType<Double>(type))
                {
                    Double value;
                    checkFormatDouble(pe, value);
                    setEntryValue<Double>(name, value);
                }
                else if (namesCoordinates(type))
                {
                    const size_t dimension = entryDimension(*this);
                    const bool point = isType<Point>(type);
                    if (!point)
                    {
                        refuseIndexWithoutValue(*pe, dimension);
                    }
                    if (!arrayRead)
                    {
                        arrayFromEntries.reset(dimension);
                        arrayRead = true;
                    }
                    const bool mayBeRelative = !point && acceptsRelativeValues(name);
                    readValuesAsArray(*pe, arrayFromEntries,
                                      mayBeRelative ? &relativeFromEntries : nullptr);
                }
                else if (isType<ArrayOfPoint>(type))
                {
                    const size_t dimension = entryDimension(*this);
                    refuseLoneStartingValue(*pe, dimension);
                    ArrayOfPoint& points = pointsForEntries(name);
                    Point point(dimension);
                    const size_t index = readValuesForArrayOfPoint(*pe, point);
                    // An empty stored point (left so by a higher index given
                    // before it) has nothing to keep: the entry's point takes
                    // its place instead of failing on its missing coordinates.
                    // A merge is made on a copy of the one point, so that an
                    // entry that fails changes nothing.
                    if (index < points.size() && points[index].size() > 0)
                    {
                        Point merged(points[index]);
                        for (size_t j = 0; j < dimension; ++j)
                        {
                            if (point[j].isDefined())
                            {
                                merged[j] = point[j];
                            }
                        }
                        points[index] = std::move(merged);
                    }
                    else
                    {
                        if (index >= points.size())
                        {
                            points.resize(index + 1);
                        }
                        points[index] = std::move(point);
                    }
                    pointsRead = true;
                }
                else if (isType<ListOfVariableGroup>(type))
                {
                    const size_t dimension = entryDimension(*this);
                    std::set<size_t> group;
                    if (readValuesForVariableGroup(*pe, group) >= dimension)
                    {
                        throwTooManyGroupIndices(dimension);
                    }
                    groupsFromEntries.push_back(std::move(group));
                    groupsRead = true;
                }
                else
                {
                    QARNO_THROW(Exception, "Parameter " + name +
                                               " has been registered but its type cannot be read");
                }
                pe->setHasBeenInterpreted(true);
            }
        }
        catch (const Exception& e)
        {
            arrayRead = false;
            storeLists();
            if (readingValue)
            {
                throw UnreadableParameterValue(e, *pe);
            }
            throw;
        }
        catch (...)
        {
            arrayRead = false;
            storeLists();
            throw;
        }
        storeLists();
    }
}

// ---------------------------------------------------------------------------
// Format checks
// ---------------------------------------------------------------------------

void Parameters::checkFormat1(const std::shared_ptr<ParameterEntry>& pe) const
{
    if (pe->getNbValues() < 1)
    {
        QARNO_THROW(Exception, "Invalid format for parameter: " + atLine(*pe));
    }
}

void Parameters::checkFormatNbEntries(const std::shared_ptr<ParameterEntry>& pe, size_t n) const
{
    if (pe->getNbValues() != n)
    {
        QARNO_THROW(Exception,
                    "Parameter " + pe->getName() + " expects exactly " + itos(n) + " values" +
                        (pe->getLine() > 0 ? ", at line " + itos(pe->getLine()) : std::string()));
    }
}

void Parameters::checkFormatBool(const std::shared_ptr<ParameterEntry>& pe) const
{
    if (pe->getNbValues() != 1)
    {
        QARNO_THROW(Exception, "Invalid format for bool parameter: " + atLine(*pe));
    }
}

void Parameters::checkFormatSizeT(const std::shared_ptr<ParameterEntry>& pe, size_t& value) const
{
    int i = -1;
    if (pe->getNbValues() != 1 || !atoi(pe->getValues()[0], i) || i < 0)
    {
        QARNO_THROW(Exception, "Invalid format for size_t parameter: " + atLine(*pe));
    }
    // INF reads as the int limit, but a count given as INF means no limit,
    // the largest size_t (with 2147483647 a DISPLAY_HEADER INF would still
    // show the header again).
    size_t infinite = 0;
    value = (atost(pe->getValues()[0], infinite) && infinite == std::numeric_limits<size_t>::max())
                ? infinite
                : static_cast<size_t>(i);
}

void Parameters::checkFormatAllSizeT(const std::shared_ptr<ParameterEntry>& pe) const
{
    for (const auto& word : pe->getValues())
    {
        int i = -1;
        if (!atoi(word, i) || i < 0)
        {
            QARNO_THROW(Exception, "Invalid format for size_t parameter: " + atLine(*pe));
        }
    }
}

void Parameters::checkFormatInt(const std::shared_ptr<ParameterEntry>& pe, int& value) const
{
    int i = -1;
    if (pe->getNbValues() != 1 || !atoi(pe->getValues()[0], i))
    {
        QARNO_THROW(Exception, "Invalid format for integer parameter: " + atLine(*pe));
    }
    value = i;
}

void Parameters::checkFormatString(const std::shared_ptr<ParameterEntry>& pe) const
{
    if (pe->getNbValues() != 1)
    {
        QARNO_THROW(Exception, "Invalid format for string parameter: " + atLine(*pe));
    }
}

void Parameters::checkFormatDouble(const std::shared_ptr<ParameterEntry>& pe, Double& value) const
{
    Double d;
    if (pe->getNbValues() != 1 || !d.atof(pe->getValues()[0]))
    {
        QARNO_THROW(Exception, "Invalid format for double parameter: " + atLine(*pe));
    }
    value = d;
}

void Parameters::checkFormatArrayOfString(const std::shared_ptr<ParameterEntry>& /*pe*/) const
{
    // Any number of words is a valid list of words.
}

// ---------------------------------------------------------------------------
// Reading arrays, points and groups
// ---------------------------------------------------------------------------

void Parameters::readValuesAsArray(const ParameterEntry& pe, ArrayOfDouble& array,
                                   ArrayOfDouble* relative)
{
    array.readValuesAsArray(valueWords(pe), relative);
}

size_t Parameters::readValuesForArrayOfPoint(const ParameterEntry& pe, Point& point)
{
    ArrayOfString words = valueWords(pe);
    size_t index = 0;
    Double first;
    if (words.size() > 0 && first.atof(words[0]) && first.isInteger())
    {
        // Integral, so it names a point; it must be a position that the list
        // can reasonably have ("-1", "INF" or "1e300" are not).
        const double d = first.todouble();
        if (!std::isfinite(d) || d < 0 || d >= MAX_POINT_INDEX)
        {
            QARNO_THROW(Exception, "Error: cannot use " + words[0] + " as an index.");
        }
        index = static_cast<size_t>(std::llround(d));
        words.erase(0);
    }
    point.readValuesAsArray(words);
    return index;
}

size_t Parameters::readValuesForVariableGroup(const ParameterEntry& pe, std::set<size_t>& group)
{
    const auto& values = pe.getValues();
    if (values.size() == 1)
    {
        size_t i = 0;
        size_t j = 0;
        if (!stringToIndexRange(values[0], i, j, true))
        {
            QARNO_THROW(Exception, "Invalid format for index range: " + atLine(pe));
        }
        // A group must leave a variable out: refuse a range that cannot fit
        // before building it, whatever its length.
        const size_t dimension = entryDimension(*this);
        if (group.size() + (j - i + 1) >= dimension)
        {
            throwTooManyGroupIndices(dimension);
        }
        for (size_t k = i; k <= j; ++k)
        {
            if (!group.insert(k).second)
            {
                QARNO_THROW(Exception, "Invalid index. Duplicate index not allowed: " + atLine(pe));
            }
        }
    }
    else
    {
        for (const auto& value : values)
        {
            size_t k = 0;
            if (!atost(value, k))
            {
                QARNO_THROW(Exception, "Invalid format for index list: " + atLine(pe));
            }
            if (!group.insert(k).second)
            {
                QARNO_THROW(Exception, "Invalid index. Duplicate index not allowed: " + atLine(pe));
            }
        }
    }
    return group.size();
}

} // namespace QARNO_4_0_0
