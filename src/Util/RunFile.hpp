#ifndef QARNO_UTIL_RUNFILE_HPP
#define QARNO_UTIL_RUNFILE_HPP

#include <fstream>
#include <functional>
#include <iosfwd>
#include <string>
#include <typeinfo>

namespace QARNO_4_0_0
{

/// A file that a run writes, and the one way it is written:
/// - the history and statistics files are kept open for the run and added
///   to line by line (a `RunFile` object: `open`, `addLine`);
/// - the solution and main statistics files are written whole in place
///   (`writeWhole`);
/// - the cache and hot-restart files, which the library reads back, are
///   replaced whole by a new file renamed over them (`replace`, `write<T>`).
/// Here each of them is opened, truncated or added to, or replaced; taken by
/// the run's hold of its name as soon as it is made (`FileLock`); and left
/// alone by a process forked during the run, which writes none of the run's
/// files (`mayWrite`). A file that cannot be written is said on standard
/// error ("Warning: could not open history file h.txt") and recorded
/// (`WriteFailures`), and the run goes on.
///
///     RunFile history("history file", ": the history is incomplete");
///     history.open("/run/h.txt", false);      // truncated
///     history.addLine("1 2 5");
///     RunFile::writeWhole("solution file", "/run/sol.txt", "1 2 5\n");
class RunFile
{
public:
    /// `what` names the file in the warnings ("history file"); `lost` says
    /// what a line that could not be written costs (": the history is
    /// incomplete").
    RunFile(std::string what, std::string lost);
    ~RunFile();
    RunFile(const RunFile&) = delete;
    RunFile& operator=(const RunFile&) = delete;

    /// Closes the file open before, then opens `name`, truncated, or with
    /// `append` to add to its lines: after a last line that lost its end (a
    /// run killed while writing it, a hand edit), the first line added
    /// starts a line of its own, and the cut line stays as it is. False,
    /// said and recorded, when it cannot be opened; nothing is opened for an
    /// empty name.
    bool open(const std::string& name, bool append);
    void close();
    bool isOpen() const { return _stream.is_open(); }
    /// The file of the last `open`.
    const std::string& name() const { return _name; }

    /// Whether `addLine` writes: the file is open, no line was lost, and
    /// this process may write it.
    bool takesLines() const;
    /// Adds `line` and a line end to the open file, flushed. Nothing in a
    /// process forked during the run, nor once a line was lost: that is said
    /// once, when it happens.
    void addLine(const std::string& line);

    /// Whether this process may write the files of a run: not when it is a
    /// copy, made by fork(), of a process that held its run's files then.
    static bool mayWrite();

    /// Writes `text` as the whole content of `name`, in place. A failed
    /// write is said once for a file (the solution file is written again at
    /// each new best point).
    static void writeWhole(const std::string& what, const std::string& name,
                           const std::string& text);

    /// Replaces `name` by a new file beside it that holds what `fill`
    /// writes, renamed over it once everything was written
    /// (`AtomicFileWriter`). On failure, `fill` throwing too (no memory for
    /// the text: ": std::bad_alloc" follows), "Warning: TYPE: Cannot write to
    /// file NAME" is said, the previous file is kept and the name recorded;
    /// the answer is then false, as it is in a forked process, which writes
    /// nothing.
    static bool replace(const std::string& type, const std::string& name,
                        const std::function<void(std::ostream&)>& fill);

private:
    /// Reports and records that a line could not be written.
    void lose();

    const std::string _what;
    const std::string _lost;
    std::string _name;
    std::ofstream _stream;
};

/// Writes `obj` with its `operator<<` to `fileName`, replaced whole as a
/// file that the library reads back (`RunFile::replace`). Problems go to
/// standard error as "Warning: ", the run-time type name of T and the
/// problem; the answer is then false, the previous file is kept and a named
/// file is recorded in `WriteFailures`.
template <typename T> bool write(const T& obj, const std::string& fileName)
{
    return RunFile::replace(typeid(T).name(), fileName, [&obj](std::ostream& out) { out << obj; });
}

} // namespace QARNO_4_0_0

#endif
