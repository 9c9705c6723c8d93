#ifndef QARNO_UTIL_STREAMUTILS_HPP
#define QARNO_UTIL_STREAMUTILS_HPP

#include <cstdint>
#include <functional>
#include <istream>
#include <limits>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace QARNO_4_0_0
{

/// Returns `word` to the stream, character by character, so that the next
/// read sees it again: how the token readers of the cache and hot-restart
/// files hand a word they do not know to the reader that comes next. The end
/// of input reached while reading the word is forgotten.
void putBackWord(std::istream& in, const std::string& word);

/// Reads the next white-space-delimited word of a token reader. True when a
/// word was read, also one that ends exactly at the end of the input (the
/// stream is then at its end without having failed): a file need not end
/// with a line end for its last keyword or value to count.
///
///     std::string token;
///     while (readWord(in, token)) { ... putBackWord(in, token); break; }
bool readWord(std::istream& in, std::string& word);

/// Reads the next word as an unsigned decimal number of at most `maxValue`.
/// Only a word made of digits is a number: a sign, any other character or a
/// value above `maxValue` is refused instead of being wrapped round. A
/// refused or missing word fails the stream, so that the token loops stop,
/// and leaves `value` as it was; a refused word stays in the stream.
bool readUnsigned(std::istream& in, std::uint64_t& value,
                  std::uint64_t maxValue = std::numeric_limits<std::uint64_t>::max());

/// Reads the rest of the current line of `in`, up to and with its line end,
/// as `count` whole numbers: words made of digits only, each at most
/// `maxValue`, and nothing else (blanks aside). None when the line holds
/// anything else: a sign, a fraction, a number beyond `maxValue`, fewer or
/// more words.
///
///     in >> keyword; // "NB_EVAL"
///     const auto value = readWholeNumbersOfLine(in, 1, INT64_MAX);
std::optional<std::vector<std::uint64_t>> readWholeNumbersOfLine(std::istream& in, size_t count,
                                                                 std::uint64_t maxValue);

/// What `readBoundedLine` and `readTextLine` found.
enum class LineRead
{
    LINE,     // a line, with or without its '\n'
    END,      // nothing left
    TOO_LONG, // more than the bound before a line end
    NUL       // (`readTextLine` only) a NUL byte: no text
};

/// Reads one line, without its '\n', of at most `maxLength` bytes: a longer
/// one is TOO_LONG, and the reading stops within it, the rest of the input
/// left unread (input that goes on without a line end, a pipe that never
/// stops, /dev/zero, is not read into memory whole; `line` then holds its
/// first bytes). Every other byte is a byte of the line, a NUL byte too.
/// Read in pieces by istream::getline, which finds the line end in the
/// stream's buffer at once: a large file is read as fast as whole lines.
///
///     std::string line;
///     while (LineRead::LINE == readBoundedLine(in, line, bound)) { ... }
LineRead readBoundedLine(std::istream& in, std::string& line, size_t maxLength);

/// `readBoundedLine` for a text (a parameter file, the hot-restart file, the
/// hot-restart dialog): a line that holds a NUL byte, within what was read
/// of it, is no text, NUL, whatever its length.
LineRead readTextLine(std::istream& in, std::string& line, size_t maxLength);

/// Hands a text on to a stream line by line, each line read once, whole,
/// with `readTextLine`: the token readers of a file (the hot-restart
/// file) read from it as from the file, know the line they are on, and
/// give a word back within its line at no cost (a word never spans two
/// lines), never by seeking back in the file.
///
/// The text ends for the stream, and says why (`stop`), at a NUL byte, at a
/// line longer than the bound, or before a line when `stopAsked` answers
/// true (a signal received while a large file is read). A last line without
/// its line end is handed on with one.
///
///     BoundedLineBuffer lines(*file.rdbuf(), bound, [] { return signalled(); });
///     std::istream in(&lines);
///     in >> object; // then lines.lineNumber(), lines.line(), lines.stop()
class BoundedLineBuffer : public std::streambuf
{
public:
    enum class Stop
    {
        NONE,
        NUL,      // a NUL byte on line `lineNumber()`: no text
        TOO_LONG, // line `lineNumber()` goes on beyond the bound
        ASKED     // `stopAsked` before line `lineNumber()` + 1
    };

    BoundedLineBuffer(std::streambuf& source, size_t maxLength, std::function<bool()> stopAsked);

    /// The number of the line being read (the last one handed on); 0 before
    /// the first.
    size_t lineNumber() const { return _lineNumber; }
    /// The text of that line, without its line end: its first bytes only
    /// when it is too long, those before its NUL byte when it holds one,
    /// nothing once the text has ended.
    std::string_view line() const;
    Stop stop() const { return _stop; }

    /// The buffer that `in` reads from, or none when it reads from another.
    static const BoundedLineBuffer* of(const std::istream& in);

    /// `reason` said of the line that `in` is reading, as the readers of a
    /// file refuse it: "line 12 (\"RNG 1 2\"): reason", the line quoted with
    /// its control characters escaped and cut after its first 60 bytes;
    /// `reason` alone when `in` reads from no such buffer.
    static std::string atLine(const std::istream& in, const std::string& reason);

protected:
    int_type underflow() override;

private:
    std::istream _source;
    size_t _maxLength;
    std::function<bool()> _stopAsked;
    /// The current line and its line end: the get area.
    std::string _line;
    size_t _lineNumber = 0;
    Stop _stop = Stop::NONE;
};

/// A file read through its descriptor, as `std::filebuf` reads one, except
/// for a read that a signal interrupts (EINTR: a handler installed without
/// SA_RESTART, as `SignalHandlerGuard::WakingWait` installs the run's):
/// where `stopAsked` then answers true, the text ends there, `stopped`
/// says so, and the file is not read further. `std::filebuf` reads again
/// after EINTR, and so would wait as long as a named pipe whose writer
/// stalls, whatever signal came. The open of a named pipe, which waits for
/// a writer, is stopped the same way; `stopAsked` is also asked before each
/// read, so that a signal that came just before it is not waited out.
///
///     StoppableFileBuffer file([] { return signalled(); });
///     if (!file.open(name)) { ... file.stopped() ... }
///     std::istream in(&file);
///     in >> word; // then file.stopped(): the text was cut short
class StoppableFileBuffer : public std::streambuf
{
public:
    explicit StoppableFileBuffer(std::function<bool()> stopAsked);
    ~StoppableFileBuffer() override;
    StoppableFileBuffer(const StoppableFileBuffer&) = delete;
    StoppableFileBuffer& operator=(const StoppableFileBuffer&) = delete;

    /// Opens the file `name` for reading; false, with errno, when it cannot
    /// be opened or its open was stopped (`stopped`).
    bool open(const std::string& name);
    /// A signal stopped the open or a read: the text ended before the end
    /// of the file.
    bool stopped() const { return _stopped; }

    /// The buffer that `in` reads from, or none when it reads from another.
    static const StoppableFileBuffer* of(const std::istream& in);

protected:
    int_type underflow() override;

private:
    std::function<bool()> _stopAsked;
    int _fd = -1;
    bool _stopped = false;
    std::vector<char> _buffer;
};

} // namespace QARNO_4_0_0

#endif
