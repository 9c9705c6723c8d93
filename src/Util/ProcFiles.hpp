#ifndef QARNO_UTIL_PROCFILES_HPP
#define QARNO_UTIL_PROCFILES_HPP

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace QARNO_4_0_0
{

/// Calls `take(number, directory)` for each entry of the folder open as
/// `directory` (of /proc) whose name is a number (a process, a thread, a
/// descriptor) until it returns false. True when the folder was read to its
/// end or `take` ended the walk; false when a read of the folder failed (the
/// process of /proc/<pid>/fd ended meanwhile): some entries may then not
/// have been seen, and the caller cannot take the walk for a whole list.
/// Leaves `directory` open. System calls alone, into a buffer on the stack:
/// the helper, forked from a process that may run other threads, may take no
/// lock, and the wait for a grace may run where memory ran out.
template <class Take> inline bool forEachNumberInOpen(int directory, Take take)
{
    alignas(struct dirent64) char buffer[2048];
    for (;;)
    {
        const ssize_t length = ::getdents64(directory, buffer, sizeof(buffer));
        if (0 == length)
        {
            return true;
        }
        if (length < 0)
        {
            return false;
        }
        for (ssize_t at = 0; at < length;)
        {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            const char* const name = entry->d_name;
            const char* const nameEnd = name + std::strlen(name);
            long number = 0;
            const auto read = std::from_chars(name, nameEnd, number);
            if (std::errc() == read.ec && nameEnd == read.ptr && !take(number, directory))
            {
                return true;
            }
        }
    }
}

/// `forEachNumberInOpen` on the folder `folder`: false when it cannot be
/// opened or read to its end (as above).
template <class Take> inline bool forEachNumberIn(const char* folder, Take take)
{
    const int directory = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
    {
        return false;
    }
    const bool whole = forEachNumberInOpen(directory, take);
    ::close(directory);
    return whole;
}

/// Reads the small file `path` (of /proc) whole into `text`, of `size`
/// bytes, ended by a NUL: its length; -1 when it cannot be opened or a read
/// of it fails (its process ended meanwhile), which leaves no part of it to
/// be taken for the whole. System calls alone, as `forEachNumberIn`.
inline ssize_t readSmallFile(const char* path, char* text, size_t size)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        return -1;
    }
    size_t length = 0;
    while (length + 1 < size)
    {
        const ssize_t got = ::read(fd, text + length, size - 1 - length);
        if (got < 0 && EINTR == errno)
        {
            continue;
        }
        if (got < 0)
        {
            ::close(fd);
            text[0] = '\0';
            return -1;
        }
        if (0 == got)
        {
            break;
        }
        length += static_cast<size_t>(got);
    }
    ::close(fd);
    text[length] = '\0';
    return static_cast<ssize_t>(length);
}

} // namespace QARNO_4_0_0

#endif
