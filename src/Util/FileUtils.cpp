#include "Util/FileUtils.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <locale>
#include <streambuf>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include "Util/FileLock.hpp"

namespace QARNO_4_0_0
{

namespace
{

/// A new file beside `fileName`, named `fileName` and six letters or digits
/// ("cache.txt.a8Zq3k"), created exclusively (never through a symbolic link)
/// with `mode` under the umask; its descriptor, -1 when none could be made.
int makeFileBeside(const std::string& fileName, mode_t mode, std::string& name)
{
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::atomic<std::uint64_t> counter{0};
    constexpr int ATTEMPTS = 100;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt)
    {
        std::uint64_t bits = 0;
        if (::getrandom(&bits, sizeof(bits), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(bits)))
        {
            // No random bytes to be had yet: a name that differs from one
            // attempt and one process to the next does as well.
            bits = static_cast<std::uint64_t>(
                       std::chrono::steady_clock::now().time_since_epoch().count()) ^
                   (static_cast<std::uint64_t>(::getpid()) << 32) ^ counter.fetch_add(1);
        }
        name = fileName + '.';
        for (int i = 0; i < 6; ++i)
        {
            name += LETTERS[bits % (sizeof(LETTERS) - 1)];
            bits /= sizeof(LETTERS) - 1;
        }
        const int fd =
            ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0 || (EEXIST != errno && EINTR != errno))
        {
            return fd;
        }
    }
    return -1;
}

/// The folder part of `path` without its final "/" ("/" itself stays).
std::string folderOf(const std::string& path)
{
    std::string dir = dirname(path);
    while (dir.size() > 1 && dir.back() == '/')
    {
        dir.pop_back();
    }
    return dir;
}

/// Where a file named `fileName` lies or would be made: its links
/// followed, its folder by its real name.
std::string placeOf(const std::string& fileName)
{
    const std::string target = resolveLinks(fileName);
    const size_t slash = target.rfind('/');
    const std::string base = (slash == std::string::npos) ? target : target.substr(slash + 1);
    char* real = ::realpath(folderOf(target).c_str(), nullptr);
    if (real == nullptr)
    {
        return target;
    }
    std::string place(real);
    std::free(real);
    if (place.back() != '/')
    {
        place += '/';
    }
    return place + base;
}

/// Why no file can be made as `target` (which does not exist), or empty.
std::string folderProblem(const std::string& target)
{
    const std::string dir = folderOf(target);
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0)
    {
        return (errno == ENOENT || errno == ENOTDIR) ? "the folder " + dir + " does not exist"
                                                     : "the folder " + dir + " cannot be reached";
    }
    if (!S_ISDIR(st.st_mode))
    {
        return dir + " is no folder";
    }
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
    {
        return "the folder " + dir + " may not be written";
    }
    return std::string();
}

/// "/proc" or "/sys" when `path` lies on the system's own file systems,
/// whose files are the kernel's settings and reports: they keep no text
/// that a run writes. Empty otherwise.
std::string systemFileSystem(const std::string& path)
{
    struct statfs fs;
    if (::statfs(path.c_str(), &fs) != 0)
    {
        return std::string();
    }
    switch (static_cast<unsigned long>(fs.f_type))
    {
    case PROC_SUPER_MAGIC:
        return "/proc";
    case SYSFS_MAGIC:
        return "/sys";
    default:
        return std::string();
    }
}

/// Whether this process may unlink or rename any file of a sticky folder,
/// as root does (the capability CAP_FOWNER).
bool ownsEveryFile()
{
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
    {
        return 0 == ::geteuid();
    }
    return 0 != (data[CAP_FOWNER / 32].effective & (1u << (CAP_FOWNER % 32)));
}

/// Why `path` is too long a name for the system: one of its names, or the
/// whole of it.
std::string nameTooLong(const std::string& path)
{
    size_t longest = 0;
    for (size_t start = 0; start <= path.size();)
    {
        size_t end = path.find('/', start);
        if (std::string::npos == end)
        {
            end = path.size();
        }
        longest = std::max(longest, end - start);
        start = end + 1;
    }
    if (longest > NAME_MAX)
    {
        return "a name in it has " + std::to_string(longest) + " bytes, more than the " +
               std::to_string(NAME_MAX) + " that a file name may have";
    }
    return "it has " + std::to_string(path.size()) + " bytes, more than the system takes";
}

} // namespace

bool sameFile(const std::string& a, const std::string& b)
{
    if (a == b)
    {
        return true;
    }
    struct stat sa;
    struct stat sb;
    const bool aExists = (::stat(a.c_str(), &sa) == 0);
    const bool bExists = (::stat(b.c_str(), &sb) == 0);
    if (aExists && bExists)
    {
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }
    return aExists == bExists && placeOf(a) == placeOf(b);
}

bool keepsText(const std::string& fileName)
{
    struct stat st;
    return 0 != ::stat(fileName.c_str(), &st) || S_ISREG(st.st_mode);
}

std::string whyNotWritable(const std::string& fileName, bool replaced)
{
    const std::string target = resolveLinks(fileName);
    struct stat st;
    if (::stat(target.c_str(), &st) == 0)
    {
        if (S_ISDIR(st.st_mode))
        {
            return "it is a folder";
        }
        if (replaced && !S_ISREG(st.st_mode))
        {
            return "it is no regular file";
        }
        if (S_ISSOCK(st.st_mode))
        {
            return "it is a socket, which cannot be opened as a file";
        }
        // Root may open them to write, but every write fails.
        const std::string system = systemFileSystem(target);
        if (!system.empty())
        {
            return "it is a file of " + system + ", which keeps nothing written to it";
        }
        if (::access(target.c_str(), W_OK) != 0)
        {
            return "it may not be written";
        }
        if (!replaced)
        {
            return std::string();
        }
        // The rename that replaces it is the unlinking of the file, which a
        // sticky folder (/tmp) allows only to its owner and the folder's.
        const std::string dir = folderOf(target);
        struct stat folder;
        if (::stat(dir.c_str(), &folder) == 0 && 0 != (folder.st_mode & S_ISVTX) &&
            st.st_uid != ::geteuid() && folder.st_uid != ::geteuid() && !ownsEveryFile())
        {
            return "it is another user's file in the sticky folder " + dir +
                   ", where only its owner may replace it";
        }
    }
    else
    {
        const int error = errno;
        if (ELOOP == error)
        {
            return "its symbolic links lead round in a loop";
        }
        if (ENAMETOOLONG == error)
        {
            return nameTooLong(target);
        }
        std::string problem = folderProblem(target);
        if (!problem.empty())
        {
            return problem;
        }
    }
    // The writer's own first step, undone at once: whatever keeps it from
    // making its new file there shows here, for a file written in place
    // that does not exist yet as for a replaced one (a folder of /proc or
    // /sys, which root may write by its permissions).
    AtomicFileWriter probe(fileName);
    if (!probe.open())
    {
        return "no file can be made in the folder " + folderOf(target);
    }
    return std::string();
}

std::string resolveLinks(const std::string& fileName)
{
    // As many as the system itself follows before it gives up (ELOOP).
    constexpr int MAX_LINKS = 40;
    std::string path = fileName;
    for (int i = 0; i < MAX_LINKS; ++i)
    {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        {
            return path;
        }
        std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<size_t>(n) >= target.size())
        {
            return path; // changed meanwhile: the caller's own open decides
        }
        const std::string next(target.data(), static_cast<size_t>(n));
        if (!next.empty() && next[0] == '/')
        {
            path = next;
        }
        else
        {
            const size_t slash = path.rfind('/');
            path = (slash == std::string::npos) ? next : path.substr(0, slash + 1) + next;
        }
    }
    return path;
}

/// An output buffer on a file descriptor. A failed write makes every later
/// one fail, so the stream goes bad and `commit` refuses the file.
class AtomicFileWriter::FdBuffer : public std::streambuf
{
public:
    explicit FdBuffer(int fd) : _fd(fd), _data(1 << 16), _failed(false)
    {
        setp(_data.data(), _data.data() + _data.size());
    }

    bool failed() const { return _failed; }

protected:
    int_type overflow(int_type c) override
    {
        if (!flushData())
        {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof()))
        {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override { return flushData() ? 0 : -1; }

private:
    bool flushData()
    {
        const char* p = pbase();
        size_t left = static_cast<size_t>(pptr() - pbase());
        while (!_failed && left > 0)
        {
            const ssize_t n = ::write(_fd, p, left);
            if (n < 0)
            {
                if (errno == EINTR)
                {
                    continue;
                }
                _failed = true;
                break;
            }
            p += n;
            left -= static_cast<size_t>(n);
        }
        setp(_data.data(), _data.data() + _data.size());
        return !_failed;
    }

    int _fd;
    std::vector<char> _data;
    bool _failed;
};

AtomicFileWriter::AtomicFileWriter(const std::string& fileName)
    : _fileName(resolveLinks(fileName)), _tmpName(), _fd(-1), _buffer(), _out(), _committed(false)
{
}

AtomicFileWriter::~AtomicFileWriter()
{
    if (!_committed)
    {
        discard();
    }
}

bool AtomicFileWriter::open()
{
    // Replacing a write-protected file would defeat its protection, and
    // replacing a device or a pipe by a plain file would break what uses it.
    struct stat st;
    if (::stat(_fileName.c_str(), &st) == 0 &&
        (::access(_fileName.c_str(), W_OK) != 0 || !S_ISREG(st.st_mode)))
    {
        return false;
    }
    // The permissions of the file it replaces, or those of a new file: made
    // with 0666, the new file gets the umask from the system itself, which
    // is never set for the purpose (another thread may be making files).
    const bool replaces = (::stat(_fileName.c_str(), &st) == 0);
    std::string name;
    const int fd = makeFileBeside(_fileName, replaces ? 0600 : 0666, name);
    if (fd < 0)
    {
        return false;
    }
    _fd = fd;
    _tmpName = name;
    if (replaces && ::fchmod(_fd, st.st_mode & 07777) != 0)
    {
        discard();
        return false;
    }
    _buffer = std::make_unique<FdBuffer>(_fd);
    _out = std::make_unique<std::ostream>(_buffer.get());
    _out->imbue(std::locale::classic());
    return true;
}

std::ostream& AtomicFileWriter::stream()
{
    return *_out;
}

bool AtomicFileWriter::commit()
{
    if (_fd < 0 || !_out)
    {
        return false;
    }
    _out->flush();
    if (!*_out || _buffer->failed() || ::fsync(_fd) != 0)
    {
        discard();
        return false;
    }
    // A run that holds the file holds its replacement before it gets the
    // name: no other run finds it free in between.
    FileLock::holdReplacement(_fileName, _tmpName, _fd);
    const int fd = _fd;
    _fd = -1;
    if (::close(fd) != 0 || std::rename(_tmpName.c_str(), _fileName.c_str()) != 0)
    {
        discard();
        return false;
    }
    _committed = true;
    return true;
}

void AtomicFileWriter::discard() noexcept
{
    if (_fd >= 0)
    {
        ::close(_fd);
        _fd = -1;
    }
    if (!_tmpName.empty())
    {
        ::unlink(_tmpName.c_str());
        _tmpName.clear();
    }
}

bool isThere(const std::string& fileName)
{
    struct stat st;
    return 0 == ::stat(fileName.c_str(), &st);
}

bool isRegularFile(const std::string& fileName)
{
    struct stat st;
    return 0 == ::stat(fileName.c_str(), &st) && S_ISREG(st.st_mode);
}

bool openForReading(const std::string& fileName, std::unique_ptr<std::istream>& in)
{
    // A file written by the library is a regular file: a device such as
    // /dev/zero would never end.
    if (!isRegularFile(fileName))
    {
        return false;
    }
    auto file = std::make_unique<std::ifstream>(fileName, std::ios::in);
    if (!file->is_open())
    {
        return false;
    }
    file->imbue(std::locale::classic());
    in = std::move(file);
    return true;
}

} // namespace QARNO_4_0_0
