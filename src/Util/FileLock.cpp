#include "Util/FileLock.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <tuple>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Util/FileUtils.hpp"
#include "Util/OutlivesExit.hpp"
#include "Util/Utils.hpp"

namespace QARNO_4_0_0
{

struct FileLock::Hold
{
    /// The process that took the hold: the only one that gives it up.
    pid_t pid = 0;
    /// The file as its symbolic links lead to.
    std::string target;
    /// On the lock file beside the target; -1 when none could be made.
    int lockFd = -1;
    /// On the file itself: one for each file that the name led to while
    /// held (a replacement adds one).
    std::vector<int> fileFds;
};

namespace
{

/// The holds of this process, for a fork and for the writers that make or
/// replace a held file.
std::mutex gHoldsMutex;
std::vector<FileLock::Hold*>& holds()
{
    static OutlivesExit<std::vector<FileLock::Hold*>> all;
    return *all;
}
std::atomic<bool> gForkOfHolder{false};

void closeDescriptors(FileLock::Hold& hold) noexcept
{
    if (hold.lockFd >= 0)
    {
        ::close(hold.lockFd);
        hold.lockFd = -1;
    }
    for (const int fd : hold.fileFds)
    {
        ::close(fd);
    }
    hold.fileFds.clear();
}

// A child made by fork() shares the open file descriptions of its parent,
// and with them its locks: its copies are closed at once (the locks stay
// with the parent), so that the child neither gives the holds up nor keeps
// them after the parent has.
void beforeFork()
{
    gHoldsMutex.lock();
}

void afterForkInParent()
{
    gHoldsMutex.unlock();
}

void afterForkInChild()
{
    if (!holds().empty())
    {
        gForkOfHolder.store(true);
    }
    for (FileLock::Hold* hold : holds())
    {
        closeDescriptors(*hold);
    }
    holds().clear();
    gHoldsMutex.unlock();
}

/// Takes the lock file beside the target.
FileLock::Result lockBeside(FileLock::Hold& hold, const std::string& lockFileName)
{
    // The holder removes the lock file as it releases the lock: a file
    // opened just before that is no longer the lock file once locked, and
    // the lock is taken again on the new one.
    constexpr int MAX_ATTEMPTS = 100;
    for (int attempt = 0; attempt < MAX_ATTEMPTS; ++attempt)
    {
        const int fd =
            ::open(lockFileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0)
        {
            if (EINTR == errno)
            {
                continue;
            }
            return FileLock::Result::NO_LOCK;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        {
            const int error = errno;
            ::close(fd);
            if (EINTR == error)
            {
                continue;
            }
            return (EWOULDBLOCK == error) ? FileLock::Result::IN_USE : FileLock::Result::NO_LOCK;
        }
        struct stat held;
        struct stat named;
        if (::fstat(fd, &held) == 0 && ::stat(lockFileName.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
        {
            hold.lockFd = fd;
            return FileLock::Result::ACQUIRED;
        }
        ::close(fd);
    }
    return FileLock::Result::IN_USE;
}

/// Takes the lock on a file open on `fd`, which it owns.
FileLock::Result lockOpenFile(FileLock::Hold& hold, int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        return FileLock::Result::NO_LOCK;
    }
    int locked = -1;
    do
    {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && EINTR == errno);
    if (locked != 0)
    {
        const int error = errno;
        ::close(fd);
        return (EWOULDBLOCK == error) ? FileLock::Result::IN_USE : FileLock::Result::NO_LOCK;
    }
    hold.fileFds.push_back(fd);
    return FileLock::Result::ACQUIRED;
}

/// Takes the lock on the target itself. With `mayMake`, a target that does
/// not exist is made, empty.
FileLock::Result lockItself(FileLock::Hold& hold, bool mayMake)
{
    // Opened to be locked, never read or written: read-only when it may be
    // read, else write-only (neither truncates it); a pipe or a device put
    // in its place meanwhile does not block the opening.
    constexpr int FLAGS = O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        int fd = ::open(hold.target.c_str(), O_RDONLY | FLAGS);
        if (fd < 0 && EACCES == errno)
        {
            fd = ::open(hold.target.c_str(), O_WRONLY | FLAGS);
        }
        if (fd < 0 && ENOENT == errno && mayMake)
        {
            fd = ::open(hold.target.c_str(), O_RDONLY | O_CREAT | O_EXCL | FLAGS, 0666);
            if (fd < 0 && EEXIST == errno)
            {
                continue; // made by another meanwhile: open it
            }
        }
        if (fd < 0)
        {
            return FileLock::Result::NO_LOCK;
        }
        return lockOpenFile(hold, fd);
    }
    return FileLock::Result::NO_LOCK;
}

} // namespace

FileLock::FileLock() : _hold(), _lockFileName(), _inUseByFile(false) {}

FileLock::~FileLock()
{
    release();
}

bool FileLock::held() const
{
    return _hold && (_hold->lockFd >= 0 || !_hold->fileFds.empty());
}

std::string FileLock::whereInUse() const
{
    return _inUseByFile ? "lock on the file itself" : "lock file " + _lockFileName;
}

FileLock::Result FileLock::acquire(const std::string& fileName)
{
    release();
    _inUseByFile = false;
    watchForks();
    auto hold = std::make_unique<Hold>();
    hold->pid = ::getpid();
    hold->target = resolveLinks(fileName);
    _lockFileName = hold->target + ".lock";
    // A device or a pipe is never replaced by a run, and keeps nothing that
    // one of two writers could destroy: there is nothing to hold.
    struct stat st;
    if (::stat(hold->target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    {
        return Result::NO_LOCK;
    }

    // Locked and registered in one step: a fork from another thread waits
    // for the step to end (the prepare handler takes the same mutex), so a
    // child never gets a locked descriptor that its handler does not close.
    std::lock_guard<std::mutex> registry(gHoldsMutex);
    holds().reserve(holds().size() + 1);
    if (Result::IN_USE == lockBeside(*hold, _lockFileName))
    {
        return Result::IN_USE;
    }
    // Without a lock file, the file itself is all there is to hold: it is
    // made when it does not exist yet.
    const Result itself = lockItself(*hold, hold->lockFd < 0);
    if (Result::IN_USE == itself)
    {
        if (hold->lockFd >= 0)
        {
            ::unlink(_lockFileName.c_str());
        }
        closeDescriptors(*hold);
        _inUseByFile = true;
        return Result::IN_USE;
    }
    if (hold->lockFd < 0 && hold->fileFds.empty())
    {
        return Result::NO_LOCK;
    }

    holds().push_back(hold.get());
    _hold = std::move(hold);
    gForkOfHolder.store(false);
    return Result::ACQUIRED;
}

void FileLock::release() noexcept
{
    if (!_hold)
    {
        return;
    }
    std::lock_guard<std::mutex> lock(gHoldsMutex);
    auto& all = holds();
    all.erase(std::remove(all.begin(), all.end(), _hold.get()), all.end());
    // Removed while still locked: whoever opens the name afterwards makes a
    // new lock file. A forked copy of the holder leaves it to the holder.
    if (_hold->lockFd >= 0 && ::getpid() == _hold->pid)
    {
        ::unlink(_lockFileName.c_str());
    }
    closeDescriptors(*_hold);
    _hold.reset();
}

std::vector<size_t> FileLock::holdingOrder(const std::vector<std::string>& fileNames)
{
    // (0, device, inode) for a file that exists; (1, device, inode of its
    // folder, name in it) for one that does not yet.
    using Key = std::tuple<int, dev_t, ino_t, std::string>;
    std::vector<Key> keys;
    keys.reserve(fileNames.size());
    for (const auto& fileName : fileNames)
    {
        const std::string target = resolveLinks(fileName);
        struct stat st;
        if (::stat(target.c_str(), &st) == 0)
        {
            keys.emplace_back(0, st.st_dev, st.st_ino, std::string());
            continue;
        }
        const std::string folder = dirname(target);
        const size_t slash = target.rfind('/');
        const std::string name = target.substr(std::string::npos == slash ? 0 : slash + 1);
        if (::stat(folder.c_str(), &st) == 0)
        {
            keys.emplace_back(1, st.st_dev, st.st_ino, name);
        }
        else
        {
            keys.emplace_back(2, 0, 0, target);
        }
    }
    std::vector<size_t> order(fileNames.size());
    for (size_t i = 0; i < order.size(); ++i)
    {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
    return order;
}

void FileLock::holdMadeFile(const std::string& fileName) noexcept
{
    {
        std::lock_guard<std::mutex> lock(gHoldsMutex);
        if (holds().empty())
        {
            return;
        }
    }
    try
    {
        const std::string target = resolveLinks(fileName);
        std::lock_guard<std::mutex> lock(gHoldsMutex);
        for (Hold* hold : holds())
        {
            if (hold->target == target && hold->fileFds.empty() && ::getpid() == hold->pid)
            {
                // Taken meanwhile by another run through another name, the
                // file stays held by its name only: nothing more can be done.
                lockItself(*hold, false);
            }
        }
    }
    catch (...)
    {
        // No memory for the name: the file stays held by its name.
    }
}

void FileLock::holdReplacement(const std::string& fileName, const std::string& replacement,
                               int fd) noexcept
{
    try
    {
        const std::string target = resolveLinks(fileName);
        std::lock_guard<std::mutex> lock(gHoldsMutex);
        for (Hold* hold : holds())
        {
            if (hold->target == target && ::getpid() == hold->pid)
            {
                // A descriptor of the hold's own, on an open file of its own:
                // the writer's descriptor never carries the lock, so a child
                // forked while it is open gets no lock with it.
                constexpr int FLAGS = O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
                int own = ::open(replacement.c_str(), O_RDONLY | FLAGS);
                if (own < 0 && EACCES == errno)
                {
                    own = ::open(replacement.c_str(), O_WRONLY | FLAGS);
                }
                struct stat opened;
                struct stat written;
                if (own >= 0 &&
                    (::fstat(own, &opened) != 0 || ::fstat(fd, &written) != 0 ||
                     opened.st_dev != written.st_dev || opened.st_ino != written.st_ino))
                {
                    // The name was given to another file meanwhile.
                    ::close(own);
                    own = -1;
                }
                if (own >= 0)
                {
                    lockOpenFile(*hold, own);
                }
                return;
            }
        }
    }
    catch (...)
    {
        // No memory for the name: the new file is held by its name only.
    }
}

void FileLock::watchForks()
{
    static std::once_flag once;
    std::call_once(once, [] { ::pthread_atfork(beforeFork, afterForkInParent, afterForkInChild); });
}

void FileLock::takeAsForkOfHolder()
{
    gForkOfHolder.store(true);
}

bool FileLock::inForkOfHolder()
{
    return gForkOfHolder.load(std::memory_order_relaxed);
}

} // namespace QARNO_4_0_0
