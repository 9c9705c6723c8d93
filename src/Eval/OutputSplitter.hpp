#ifndef QARNO_EVAL_OUTPUTSPLITTER_HPP
#define QARNO_EVAL_OUTPUTSPLITTER_HPP

#include <cstddef>
#include <string>
#include <vector>

namespace QARNO_4_0_0
{

/// One output line per point, as read: its text, or what went wrong.
struct OutputLine
{
    enum class Kind
    {
        MISSING,  // the output ended before
        TEXT,     // the line, without its newline
        TOO_LONG, // longer than Evaluator::MAX_OUTPUT_LINE
        CUT       // not read: the reading stopped before
    };
    Kind kind = Kind::MISSING;
    std::string text;
};

/// Cuts the output of the blackbox executable into the lines of the points,
/// and counts every line of it: the lines are the points' only when there
/// is one per point. A line ends at a newline; a last line without one
/// counts when it holds anything, so that the newline after the last line
/// makes no line of its own, while a blank line does. A line longer than
/// the bound is skipped to its end, never held whole; output that goes on
/// beyond the lines and MAX_EXTRA_OUTPUT more is taken as endless.
class OutputSplitter
{
public:
    /// What is read of the output after the lines of the block (a program
    /// may write more than it needs to), before the output is taken as
    /// endless and the reading stops.
    static constexpr size_t MAX_EXTRA_OUTPUT = size_t(64) << 20;

    /// One line per entry of `lines`, which receives them.
    explicit OutputSplitter(std::vector<OutputLine>& lines);
    OutputSplitter(const OutputSplitter&) = delete;
    OutputSplitter& operator=(const OutputSplitter&) = delete;

    /// Takes the next piece of output; false once the output is taken as
    /// endless (the lines not read are then CUT).
    bool take(const char* data, size_t size);

    /// The output ended: a last line without its newline counts.
    void finish();

    /// The lines of the output, those beyond the entries of `lines`
    /// included; once the output is taken as endless, those read so far.
    size_t lineCount() const { return _count; }
    /// The output was taken as endless: its number of lines is unknown.
    bool endless() const { return _endless; }

private:
    std::vector<OutputLine>& _lines;
    const size_t _maxTotal;
    size_t _total = 0;
    size_t _current = 0;
    size_t _count = 0;
    bool _skipping = false;
    /// The line under way holds at least one byte.
    bool _started = false;
    bool _endless = false;
    std::string _line;
};

} // namespace QARNO_4_0_0

#endif
