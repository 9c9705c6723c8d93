/*
 * Splits the blackbox output, fed in pieces to take and closed by finish, into one OutputLine per
 * point while counting every line. The partial line and its flags persist between calls, so a line
 * may span pieces. Once the byte total passes the bound, the lines left are CUT.
 */
#include "Eval/OutputSplitter.hpp"

#include <cstring>
#include <utility>

#include "Eval/Evaluator.hpp"

namespace QARNO_4_0_0
{

// Leaves room for each line plus its newline, then MAX_EXTRA_OUTPUT more: two lines give 2 *
// (MAX_OUTPUT_LINE + 1) bytes plus 64 MiB.
OutputSplitter::OutputSplitter(std::vector<OutputLine>& lines)
    : _lines(lines), _maxTotal(lines.size() * (Evaluator::MAX_OUTPUT_LINE + 1) + MAX_EXTRA_OUTPUT)
{
}

bool OutputSplitter::take(const char* data, size_t size)
{
    const size_t nbLines = _lines.size();
    _total += size;
    const char* p = data;
    const char* const endOfData = data + size;
    while (p < endOfData)
    {
        const char* newline =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(endOfData - p)));
        const char* stop = (nullptr == newline) ? endOfData : newline;
        _started = _started || stop > p;
        // Beyond the lines of the points only the lines are counted.
        if (_current < nbLines && !_skipping)
        {
            // Appends never pass this room, so _line stays within MAX_OUTPUT_LINE and the
            // subtraction cannot wrap.
            const size_t room = Evaluator::MAX_OUTPUT_LINE - _line.size();
            const size_t count = static_cast<size_t>(stop - p);
            if (count > room)
            {
                _lines[_current].kind = OutputLine::Kind::TOO_LONG;
                _line.clear();
                // Frees the partial text, and the rest of the line is dropped up to its newline.
                _line.shrink_to_fit();
                _skipping = true;
            }
            else
            {
                _line.append(p, count);
            }
        }
        if (nullptr == newline)
        {
            break;
        }
        if (_current < nbLines)
        {
            if (!_skipping)
            {
                _lines[_current].kind = OutputLine::Kind::TEXT;
                _lines[_current].text = std::move(_line);
                _line.clear();
            }
            ++_current;
        }
        _skipping = false;
        _started = false;
        ++_count;
        p = newline + 1;
    }

    if (_total > _maxTotal)
    {
        // Endless output: what was not read stays unread.
        _endless = true;
        // An over-long line under way keeps TOO_LONG rather than becoming CUT.
        if (_current < nbLines && OutputLine::Kind::TOO_LONG == _lines[_current].kind)
        {
            ++_current;
        }
        for (size_t i = _current; i < nbLines; ++i)
        {
            _lines[i].kind = OutputLine::Kind::CUT;
        }
        return false;
    }
    return true;
}

void OutputSplitter::finish()
{
    // Output that ends in a newline adds no line here: "a\nb\n" and "a\nb" both count two.
    if (!_started)
    {
        return;
    }
    ++_count;
    if (_current < _lines.size() && !_skipping)
    {
        _lines[_current].kind = OutputLine::Kind::TEXT;
        _lines[_current].text = std::move(_line);
    }
}

} // namespace QARNO_4_0_0
