#include "Util/RunFile.hpp"

#include <exception>
#include <iostream>
#include <locale>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Util/EvaluationGate.hpp"
#include "Util/FileLock.hpp"
#include "Util/FileUtils.hpp"
#include "Util/StandardOutput.hpp"
#include "Util/WriteFailures.hpp"

namespace QARNO_4_0_0
{

namespace
{

/// Whether `name` is a regular file whose last line lost its end: text that
/// does not end with a line end.
bool lastLineCut(const std::string& name)
{
    // Never blocks on a pipe put in the file's place.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        return false;
    }
    struct stat st;
    bool cut = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    {
        char last = '\n';
        cut = (::pread(fd, &last, 1, st.st_size - 1) == 1 && '\n' != last);
    }
    ::close(fd);
    return cut;
}

} // namespace

RunFile::RunFile(std::string what, std::string lost)
    : _what(std::move(what)), _lost(std::move(lost)), _name(), _stream()
{
    // The lines are made as text beforehand; the stream must not reshape
    // them after a program changed the global locale.
    _stream.imbue(std::locale::classic());
}

RunFile::~RunFile()
{
    close();
}

bool RunFile::mayWrite()
{
    return !FileLock::inForkOfHolder();
}

bool RunFile::open(const std::string& name, bool append)
{
    close();
    _name = name;
    if (name.empty())
    {
        return false;
    }
    const bool cut = append && lastLineCut(name);
    _stream.open(name, std::ios::out | (append ? std::ios::app : std::ios::trunc));
    if (!_stream.is_open())
    {
        StandardError() << "Warning: could not open " << _what << " " << name << std::endl;
        WriteFailures::record(name);
        return false;
    }
    // Made now if it did not exist: the run's hold takes the file itself.
    FileLock::holdMadeFile(name);
    if (cut)
    {
        // The cut line stays as it is, alone on its line.
        _stream << '\n';
        _stream.flush();
        if (!_stream)
        {
            lose();
        }
    }
    return true;
}

void RunFile::close()
{
    if (_stream.is_open())
    {
        _stream.close();
    }
    _stream.clear();
}

bool RunFile::takesLines() const
{
    return _stream.is_open() && _stream.good() && mayWrite();
}

void RunFile::addLine(const std::string& line)
{
    if (!takesLines())
    {
        return;
    }
    _stream << line << '\n';
    _stream.flush();
    if (!_stream)
    {
        lose();
    }
}

void RunFile::lose()
{
    // A full disk: the lines from here on are lost. Said once; the run goes
    // on.
    StandardError() << "Warning: could not write " << _what << " " << _name << _lost << std::endl;
    WriteFailures::record(_name);
}

void RunFile::writeWhole(const std::string& what, const std::string& name, const std::string& text)
{
    if (!mayWrite())
    {
        return;
    }
    std::ofstream out;
    out.imbue(std::locale::classic());
    out.open(name, std::ios::out | std::ios::trunc);
    if (!out.is_open())
    {
        StandardError() << "Warning: could not open " << what << " " << name << std::endl;
        WriteFailures::record(name);
        return;
    }
    FileLock::holdMadeFile(name);
    out << text;
    out.close();
    if (!out && !WriteFailures::has(name))
    {
        StandardError() << "Warning: could not write " << what << " " << name << std::endl;
        WriteFailures::record(name);
    }
}

bool RunFile::replace(const std::string& type, const std::string& name,
                      const std::function<void(std::ostream&)>& fill)
{
    if (!mayWrite())
    {
        return false;
    }
    if (name.empty())
    {
        StandardError() << "Warning: " << type
                        << ": Cannot write to file: file name is not defined.";
        return false;
    }
    try
    {
        // The new file is held by the run before it gets the name.
        AtomicFileWriter writer(name);
        if (writer.open())
        {
            fill(writer.stream());
            EvaluationGate::pass(EvaluationGate::Place::REPLACING_FILE);
            if (writer.commit())
            {
                return true;
            }
        }
        StandardError() << "Warning: " << type << ": Cannot write to file " << name << std::endl;
    }
    catch (const std::exception& e)
    {
        // Memory that ran out while the text was made (the way out of a run
        // that used it up): the file is not written, as on a full disk, and
        // the previous one stays. Said without making a text.
        StandardError() << "Warning: " << type << ": Cannot write to file " << name << ": "
                        << e.what() << std::endl;
    }
    WriteFailures::record(name);
    return false;
}

} // namespace QARNO_4_0_0
