/*
 * Keeps an evaluator's output line as text and splits it once, when it is set, into
 * whitespace-separated fields. Each field is stored with its offset, its length and its value
 * parsed as a Double. setBBO builds a new immutable Line and swaps the shared pointer, so copies
 * made earlier keep sharing the old Line. The typed getters first require one field per
 * BB_OUTPUT_TYPE entry and then pick fields by type from the stored values, while getCountEval
 * scans the text again. The stream operators frame the line as "( ... )": writing escapes fields
 * that would not survive the word split, and reading undoes the escapes and rejoins the words with
 * single blanks before calling setBBO.
 */
#include "Eval/BBOutput.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "Util/Exception.hpp"
#include "Util/OutlivesExit.hpp"
#include "Util/StandardOutput.hpp"
#include "Util/Utils.hpp"

namespace QARNO_4_0_0
{

namespace
{

/// Calls f(index, field) for every field of `text`, in order, until f
/// answers false.
template <typename F> void forEachField(std::string_view text, F&& f)
{
    // index counts only the fields handed to f, so leading, trailing and repeated separators never
    // produce an empty field: "  1\t\t2 " gives field 0 "1" and field 1 "2".
    size_t index = 0;
    size_t pos = 0;
    const size_t n = text.size();
    while (pos < n)
    {
        // Skips the separator run before the next field; a text made only of separators ends here
        // without any call to f.
        while (pos < n && BBOutput::isFieldSeparator(text[pos]))
        {
            ++pos;
        }
        if (pos >= n)
        {
            break;
        }
        size_t end = pos;
        while (end < n && !BBOutput::isFieldSeparator(text[end]))
        {
            ++end;
        }
        // A false answer stops the scan at once, so later fields are not visited.
        if (!f(index, text.substr(pos, end - pos)))
        {
            return;
        }
        ++index;
        pos = end;
    }
}

/// Marks a field written in its escaped form in the text form.
constexpr char ESCAPE = '\\';

// Counts the bytes 0x00 to 0x1F and 0x7F, so tab, line feed and the other separators below 0x20
// are control characters too.
bool isControl(char c)
{
    // Converted to unsigned so that bytes at or above 0x80, which are negative where char is
    // signed, are not taken as control characters.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

/// A field that would not read back as itself: the closing word, a field
/// that begins like an escaped one, or one holding a control character
/// (which a text file should not carry).
bool needsEscape(std::string_view field)
{
    // Fields come from forEachField and are never empty, so front() always has a character to
    // read.
    if (field == BBOutput::bboEnd || field.front() == ESCAPE)
    {
        return true;
    }
    return std::any_of(field.begin(), field.end(), isControl);
}

/// The escaped form: the mark, then the field with each backslash doubled
/// and each control character as "\xHH".
void appendEscaped(std::string& out, std::string_view field)
{
    static const char HEX[] = "0123456789ABCDEF";
    out += ESCAPE;
    for (const char c : field)
    {
        if (c == ESCAPE)
        {
            out += ESCAPE;
            out += ESCAPE;
        }
        else if (isControl(c))
        {
            const auto byte = static_cast<unsigned char>(c);
            out += ESCAPE;
            out += 'x';
            // High nibble then low nibble, as upper-case digits: byte 0x1F becomes "\x1F", and a
            // field "a\b" becomes "\a\\b" once the leading mark is added.
            out += HEX[byte >> 4];
            out += HEX[byte & 0xF];
        }
        else
        {
            out += c;
        }
    }
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
    {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F')
    {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f')
    {
        return c - 'a' + 10;
    }
    return -1;
}

/// The field of a word of the text form; false for an escaped word that is
/// not one `appendEscaped` could have made.
bool unescape(const std::string& word, std::string& field)
{
    field.clear();
    // A word that does not start with the mark is the field itself, and this also covers an empty
    // word.
    if (word.empty() || word.front() != ESCAPE)
    {
        field = word;
        return true;
    }
    for (size_t i = 1; i < word.size(); ++i)
    {
        if (word[i] != ESCAPE)
        {
            field += word[i];
            continue;
        }
        // A doubled backslash stands for one backslash, and i skips the second one.
        if (i + 1 < word.size() && word[i + 1] == ESCAPE)
        {
            field += ESCAPE;
            ++i;
            continue;
        }
        // Any other backslash must be followed by 'x' and two hex digits, so at least three more
        // characters are needed; a trailing "\x4" is refused.
        if (i + 3 >= word.size() || word[i + 1] != 'x')
        {
            return false;
        }
        const int high = hexValue(word[i + 2]);
        // Lower-case digits are accepted too, although appendEscaped writes upper case.
        const int low = hexValue(word[i + 3]);
        if (high < 0 || low < 0)
        {
            return false;
        }
        const char decoded = static_cast<char>(high * 16 + low);
        if (BBOutput::isFieldSeparator(decoded))
        {
            return false; // it would split the field when read again
        }
        field += decoded;
        i += 3;
    }
    // A lone mark decodes to nothing and is refused, because appendEscaped only escapes non-empty
    // fields and so always writes something after the mark.
    return !field.empty();
}

// These are the types whose field must read as a number for isComplete; fields of other types may
// hold any word.
bool isObjOrConstraint(BBOutputType type)
{
    return type == BBOutputType::OBJ || type == BBOutputType::EB || type == BBOutputType::PB;
}

} // namespace

const std::string BBOutput::bboStart = "(";
const std::string BBOutput::bboEnd = ")";

// _line starts null; setBBO then fills it and sets _evalOk again.
BBOutput::BBOutput(const std::string& rawBBO, bool evalOk) : _line(), _evalOk(evalOk)
{
    setBBO(rawBBO, evalOk);
}

const std::string& BBOutput::emptyText()
{
    // A single empty string that getBBO can return by reference while no line is held.
    static const OutlivesExit<std::string> empty;
    return *empty;
}

void BBOutput::setBBO(const std::string& rawBBO, bool evalOk)
{
    // Only a truly empty string gives a null line; a string of blanks still gets a Line, with zero
    // fields and the blanks kept as its text.
    if (rawBBO.empty())
    {
        _line.reset();
    }
    else
    {
        auto line = std::make_shared<Line>();
        line->text = rawBBO;
        // The view points into the copy stored in the Line, so each field's offset is its distance
        // from the start of that copy: "1.5 2" gives fields at 0 with size 3 and at 4 with size 1.
        const std::string_view text(line->text);
        forEachField(text,
                     [&line, &text](size_t, std::string_view field)
                     {
                         line->fields.push_back({static_cast<size_t>(field.data() - text.data()),
                                                 field.size(), fieldToDouble(field)});
                         return true;
                     });
        // The Line is complete before it is published and is held as const, so copies that share
        // it never see it change.
        _line = std::move(line);
    }
    _evalOk = evalOk;
}

void BBOutput::appendValue(std::string& line, double value)
{
    if (std::isnan(value))
    {
        line += "nan";
        return;
    }
    if (std::isinf(value))
    {
        line += (value > 0) ? "inf" : "-inf";
        return;
    }
    line += Double::shortestText(value);
}

void BBOutput::setBBO(const std::vector<double>& values, bool evalOk)
{
    if (values.empty())
    {
        _line.reset();
        _evalOk = evalOk;
        return;
    }
    auto line = std::make_shared<Line>();
    line->fields.reserve(values.size());
    for (const double value : values)
    {
        // One blank goes between values and none before the first: values {1.5, -inf} give "1.5
        // -inf", with fields at 0 (size 3) and at 4 (size 4).
        if (!line->text.empty())
        {
            line->text += ' ';
        }
        // begin is taken after the blank, so the field's offset points at the value's first
        // character.
        const size_t begin = line->text.size();
        appendValue(line->text, value);
        const size_t size = line->text.size() - begin;
        // A finite value reads back from its shortest text as itself; the
        // words of the other ones are read as the text reader reads them.
        const Double read = std::isfinite(value)
                                ? Double(value)
                                : fieldToDouble(std::string_view(line->text).substr(begin, size));
        line->fields.push_back({begin, size, read});
    }
    _line = std::move(line);
    _evalOk = evalOk;
}

size_t BBOutput::getNbFields() const
{
    return _line ? _line->fields.size() : 0;
}

std::string_view BBOutput::getField(size_t i) const
{
    // A null line or an index past the last field gives an empty view rather than throwing.
    if (!_line || i >= _line->fields.size())
    {
        return std::string_view();
    }
    const Line::Field& field = _line->fields[i];
    return std::string_view(_line->text).substr(field.begin, field.size);
}

Double BBOutput::getFieldValue(size_t i) const
{
    if (!_line || i >= _line->fields.size())
    {
        // A default Double, the same value as for a field that does not read as a number.
        return Double();
    }
    return _line->fields[i].value;
}

Double BBOutput::fieldToDouble(std::string_view field)
{
    Double d;
    // A field that is not one number whole ("1.2.3", "+.", two values glued
    // together) is no number, as one that does not read at all: d stays
    // undefined, and the evaluation fails where the value is needed.
    d.atof(std::string(field));
    return d;
}

bool BBOutput::checkSizeMatch(const BBOutputTypeList& bbOutputType) const
{
    const size_t nbTypes = bbOutputType.size();
    const size_t nbFields = getNbFields();
    if (nbTypes == nbFields)
    {
        return true;
    }
    // The plural "s" appears only for two or more, so zero fields is written "0 field"; with types
    // {OBJ, PB, PB} and raw "1.5 2" the message reads "has 3 types, but raw output has 2 fields:".
    StandardError() << "Error: Parameter BB_OUTPUT_TYPE has " << itos(nbTypes) << " type"
                    << (nbTypes >= 2 ? "s" : "") << ", but raw output has " << itos(nbFields)
                    << " field" << (nbFields >= 2 ? "s" : "") << ":" << '\n'
                    << escapeControlChars(getBBO()) << std::endl;
    return false;
}

bool BBOutput::isComplete(const BBOutputTypeList& bbOutputType) const
{
    // The size check comes first because it guarantees that bbOutputType[i] exists for every field
    // index below and that _line is non-null whenever n is above zero. With no types and no
    // fields, the output counts as complete.
    if (!checkSizeMatch(bbOutputType))
    {
        return false;
    }
    const size_t n = getNbFields();
    for (size_t i = 0; i < n; ++i)
    {
        if (isObjOrConstraint(bbOutputType[i]) && !_line->fields[i].value.isDefined())
        {
            return false;
        }
    }
    return true;
}

Double BBOutput::getObjective(const BBOutputTypeList& bbOutputType) const
{
    Double obj;
    if (!checkSizeMatch(bbOutputType))
    {
        return obj;
    }
    const size_t n = getNbFields();
    // With no OBJ in the list, the loop ends and the default-constructed obj is returned.
    for (size_t i = 0; i < n; ++i)
    {
        if (bbOutputType[i] == BBOutputType::OBJ)
        {
            return _line->fields[i].value;
        }
    }
    return obj;
}

ArrayOfDouble BBOutput::getConstraints(const BBOutputTypeList& bbOutputType) const
{
    if (!checkSizeMatch(bbOutputType))
    {
        return ArrayOfDouble();
    }
    // The array is sized by getNbConstraints and filled wherever isConstraint holds, so j stays in
    // range only while the two agree on the same types; types {OBJ, PB, EB} give two entries,
    // fields 1 and 2 in that order.
    ArrayOfDouble constraints(getNbConstraints(bbOutputType));
    size_t j = 0;
    const size_t n = getNbFields();
    for (size_t i = 0; i < n; ++i)
    {
        if (isConstraint(bbOutputType[i]))
        {
            constraints[j++] = _line->fields[i].value;
        }
    }
    return constraints;
}

bool BBOutput::getCountEval(const BBOutputTypeList& bbOutputType) const
{
    bool countEval = true;
    // Scans the raw text rather than the stored fields, but with the same splitting rule, so the
    // indices match the field indices.
    forEachField(getBBO(),
                 [&](size_t i, std::string_view field)
                 {
                     // A field past the last type ends the scan instead of indexing out of range;
                     // missing fields leave the flag true.
                     if (i >= bbOutputType.size())
                     {
                         return false;
                     }
                     if (bbOutputType[i] == BBOutputType::CNT_EVAL)
                     {
                         // Each CNT_EVAL field overwrites the flag, so the last one decides.
                         countEval = stringToBool(std::string(field));
                     }
                     return true;
                 });
    return countEval;
}

ArrayOfDouble BBOutput::getBBOAsArrayOfDouble() const
{
    // Uses the values parsed when the line was set, with no type list and no size check.
    const size_t n = getNbFields();
    ArrayOfDouble values(n);
    for (size_t i = 0; i < n; ++i)
    {
        values[i] = _line->fields[i].value;
    }
    return values;
}

std::ostream& operator<<(std::ostream& out, const BBOutput& bbo)
{
    const std::string& raw = bbo.getBBO();
    // An ordinary line is written as it stands. A line that would not read
    // back as the same fields (a field ")" would end it early, a control
    // character does not belong in a text file) is written field by field,
    // the odd fields escaped.
    bool plain = std::none_of(raw.begin(), raw.end(), isControl);
    // The lambda returns the running flag, so the scan stops at the first field that needs
    // escaping, or at once if a control character has already made plain false.
    forEachField(raw,
                 [&plain](size_t, std::string_view field)
                 {
                     plain = plain && !needsEscape(field);
                     return plain;
                 });
    out << BBOutput::bboStart << ' ';
    // An empty raw line is written "(  )" and reads back as an empty output.
    if (plain)
    {
        out << raw;
    }
    else
    {
        // Rebuilding with single blanks also replaces any tabs or line ends between fields, so raw
        // "1\t2" is written "( 1 2 )".
        std::string text;
        forEachField(raw,
                     [&text](size_t index, std::string_view field)
                     {
                         if (index > 0)
                         {
                             text += ' ';
                         }
                         if (needsEscape(field))
                         {
                             appendEscaped(text, field);
                         }
                         else
                         {
                             text += field;
                         }
                         return true;
                     });
        out << text;
    }
    out << ' ' << BBOutput::bboEnd;
    return out;
}

std::istream& operator>>(std::istream& in, BBOutput& bbo)
{
    std::string word;
    in >> word;
    // The opening word must stand alone: "(1" is one word, so it is refused.
    if (word != BBOutput::bboStart)
    {
        in.setstate(std::ios::failbit);
        QARNO_THROW(Exception, "Expecting \"" + BBOutput::bboStart + "\", got \"" +
                                   escapeControlChars(word) + "\"");
    }

    std::string text;
    std::string field;
    while (true)
    {
        word.clear();
        in >> word;
        // The stream ended before the closing word; failbit stays set and the exception carries
        // the word that was read.
        if (in.fail())
        {
            if (word == BBOutput::bboEnd)
            {
                break;
            }
            in.setstate(std::ios::failbit);
            QARNO_THROW(Exception, "Expecting \"" + BBOutput::bboEnd + "\", got \"" +
                                       escapeControlChars(word) + "\"");
        }
        // Only a bare ")" closes the list, while the escaped "\)" is kept as a field.
        if (word == BBOutput::bboEnd)
        {
            break;
        }
        if (!unescape(word, field))
        {
            in.setstate(std::ios::failbit);
            QARNO_THROW(Exception, "Invalid escaped word in blackbox output: \"" +
                                       escapeControlChars(word) + "\"");
        }
        // Words are rejoined with single blanks, so the stored text can differ from the written
        // one while giving the same fields.
        if (!text.empty())
        {
            text += ' ';
        }
        text += field;
    }
    // Reached only when every word was accepted, so a throw above leaves bbo unchanged; an output
    // read this way is always marked ok.
    bbo.setBBO(text, true);
    return in;
}

} // namespace QARNO_4_0_0
