#ifndef QARNO_UTIL_FILEUTILS_HPP
#define QARNO_UTIL_FILEUTILS_HPP

#include <iostream>
#include <memory>
#include <string>
#include <typeinfo>

#include "Util/StandardOutput.hpp"
#include "Util/Utils.hpp"

namespace QARNO_4_0_0
{

/// Writes a file that the library reads back later (cache, hot restart) so
/// that a reader never sees it half written: the text goes to a new
/// temporary file in the same folder, which replaces the target by a rename
/// only once everything was written. A failure at any step leaves the
/// previous file as it was.
///
///     AtomicFileWriter writer("/run/cache.txt");
///     if (writer.open())
///     {
///         writer.stream() << text;
///         ok = writer.commit();
///     }
///
/// The stream uses the classic locale. The temporary file is created
/// exclusively (never through a symbolic link) and gets the permissions of
/// the file it replaces, or those of a new file. A target that exists but
/// may not be written, or that is no regular file (a device, a pipe), is not
/// replaced. A target that is a symbolic link is
/// written through: the file it leads to is replaced (the temporary file
/// then lies in that file's folder) and the link stays a link.
class AtomicFileWriter
{
public:
    explicit AtomicFileWriter(const std::string& fileName);
    /// Removes the temporary file when `commit` did not succeed.
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    /// Creates the temporary file; false when it cannot be made.
    bool open();
    /// The stream to the temporary file; valid after a successful `open`.
    std::ostream& stream();
    /// Flushes, syncs and renames the temporary file over the target; false
    /// when anything failed, the target then being untouched.
    bool commit();

private:
    class FdBuffer;

    /// Closes the descriptor and removes the temporary file.
    void discard() noexcept;

    std::string _fileName;
    std::string _tmpName;
    int _fd;
    std::unique_ptr<FdBuffer> _buffer;
    std::unique_ptr<std::ostream> _out;
    bool _committed;
};

/// The file that `fileName` leads to once every symbolic link on its last
/// component is followed (a relative link from the link's folder); the name
/// itself when it is no link or does not exist. A link that cannot be read
/// ends the walk there.
std::string resolveLinks(const std::string& fileName);

/// Whether the names `a` and `b` lead to one file: the same file when both
/// exist (through symbolic or hard links), else the same place once the
/// links of the names and their folders are followed.
bool sameFile(const std::string& a, const std::string& b);

/// Whether `fileName` keeps what is written to it: a regular file, or none
/// yet. A device or a pipe (/dev/null) keeps nothing that one of two
/// writers could destroy for the other.
bool keepsText(const std::string& fileName);

/// Why the run could not write `fileName` where it will write it, or empty
/// when it can. With `replaced`, the file is written as `AtomicFileWriter`
/// writes it (a new file beside the one its links lead to, renamed over it);
/// else it is opened and truncated in place. Wherever the run will make a
/// new file (every replaced file, and a file in place that does not exist
/// yet), a file is made and removed there to make sure: a folder may be
/// open to writing by its permissions and take no new file (a folder of
/// /proc or /sys). The answer names the file or the folder at fault: "it is a
/// folder", "the folder /d/ may not be written", ...
std::string whyNotWritable(const std::string& fileName, bool replaced);

/// Whether there is something at `fileName`, of any kind (a file, a folder,
/// a device); a symbolic link is what it leads to.
bool isThere(const std::string& fileName);

/// Whether `fileName` is a regular file (through its symbolic links).
bool isRegularFile(const std::string& fileName);

/// Opens `fileName` read-only for `read<T>`, in the classic locale; false
/// when it cannot be opened or is no regular file (`isRegularFile`).
bool openForReading(const std::string& fileName, std::unique_ptr<std::istream>& in);

/// Fills `obj` with its `operator>>` from `fileName`, opened read-only.
/// Problems go to standard error as "Warning: ", the run-time type name of T
/// and the problem; true once the file was opened, whatever the reader
/// found. (A run's files are written through `RunFile`.)
template <typename T> bool read(T& obj, const std::string& fileName)
{
    if (fileName.empty())
    {
        StandardError() << "Warning: " << typeid(T).name()
                        << ": Cannot read file: file name is not defined.";
        return false;
    }
    if (!checkReadFile(fileName))
    {
        StandardError() << "Warning: " << typeid(T).name()
                        << ": File does not exist or cannot be read: " << fileName << std::endl;
        return false;
    }
    std::unique_ptr<std::istream> in;
    if (!openForReading(fileName, in))
    {
        StandardError() << "Warning: " << typeid(T).name() << ": Cannot read from file " << fileName
                        << std::endl;
        return false;
    }
    *in >> obj;
    return true;
}

} // namespace QARNO_4_0_0

#endif
