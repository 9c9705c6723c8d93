#include "Util/FileLock.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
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
    /// The hold made the file, empty, to hold it (no lock file could be
    /// made), and the run has not written it yet: the file it made.
    bool madeIt = false;
    dev_t madeDevice = 0;
    ino_t madeInode = 0;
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

/// What is in the way under the name of a lock file (`FileLock::BLOCKED`).
struct InTheWay
{
    /// Why it could not be opened; 0 for one opened that is no regular
    /// file.
    int error = 0;
    struct stat what = {};
};

/// Takes the lock file beside the target. Something under its name that
/// cannot be a lock file is in the way (BLOCKED); where no lock file can be
/// made, nothing is (NO_LOCK).
FileLock::Result lockBeside(FileLock::Hold& hold, const std::string& lockFileName,
                            InTheWay& inTheWay)
{
    // Opened to be locked, never read or written; a device or a pipe put
    // under the name does not block the opening.
    constexpr int FLAGS = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    // The holder removes the lock file as it releases the lock: a file
    // opened just before that is no longer the lock file once locked, and
    // the lock is taken again on the new one.
    constexpr int MAX_ATTEMPTS = 100;
    for (int attempt = 0; attempt < MAX_ATTEMPTS; ++attempt)
    {
        int fd = ::open(lockFileName.c_str(), O_RDWR | O_CREAT | FLAGS, 0666);
        if (fd < 0 && (EACCES == errno || EPERM == errno || EROFS == errno))
        {
            // Another user's lock file that a killed run left behind (a run
            // as root), or a system mounted read-only: a lock needs no write.
            fd = ::open(lockFileName.c_str(), O_RDONLY | FLAGS);
        }
        if (fd < 0)
        {
            if (EINTR == errno)
            {
                continue;
            }
            inTheWay.error = errno;
            return (0 == ::lstat(lockFileName.c_str(), &inTheWay.what)) ? FileLock::Result::BLOCKED
                                                                        : FileLock::Result::NO_LOCK;
        }
        // A folder, opened read-only, or a pipe: no lock file, which the
        // holder would remove.
        if (0 != ::fstat(fd, &inTheWay.what) || !S_ISREG(inTheWay.what.st_mode))
        {
            ::close(fd);
            inTheWay.error = 0;
            return FileLock::Result::BLOCKED;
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

/// Removes the file `target` where it is still the empty file that a hold
/// made (`device`, `inode`): the run wrote nothing there.
void removeIfStillMade(const std::string& target, dev_t device, ino_t inode) noexcept
{
    struct stat now;
    if (0 == ::lstat(target.c_str(), &now) && S_ISREG(now.st_mode) && device == now.st_dev &&
        inode == now.st_ino && 0 == now.st_size)
    {
        ::unlink(target.c_str());
    }
}

/// The name of the user `uid`, or "user " and its number.
std::string userName(uid_t uid)
{
    std::vector<char> buffer(16384);
    struct passwd entry = {};
    struct passwd* found = nullptr;
    if (0 == ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) && nullptr != found &&
        nullptr != found->pw_name)
    {
        return found->pw_name;
    }
    return "user " + std::to_string(uid);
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
        struct stat made = {};
        bool makes = false;
        if (fd < 0 && ENOENT == errno && mayMake)
        {
            fd = ::open(hold.target.c_str(), O_RDONLY | O_CREAT | O_EXCL | FLAGS, 0666);
            if (fd < 0 && EEXIST == errno)
            {
                continue; // made by another meanwhile: open it
            }
            makes = fd >= 0 && 0 == ::fstat(fd, &made);
        }
        if (fd < 0)
        {
            return FileLock::Result::NO_LOCK;
        }
        const FileLock::Result result = lockOpenFile(hold, fd);
        if (makes && FileLock::Result::ACQUIRED == result)
        {
            hold.madeIt = true;
            hold.madeDevice = made.st_dev;
            hold.madeInode = made.st_ino;
        }
        else if (makes)
        {
            // Not held after all: the file made for it goes.
            removeIfStillMade(hold.target, made.st_dev, made.st_ino);
        }
        return result;
    }
    return FileLock::Result::NO_LOCK;
}

} // namespace

FileLock::FileLock()
    : _hold(), _lockFileName(), _inUseByFile(false), _blockedError(0), _blockedMode(0),
      _blockedOwner(0)
{
}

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

std::string FileLock::whyBlocked(const std::string& keyword) const
{
    std::string what;
    if (S_ISDIR(_blockedMode))
    {
        what = "is a folder";
    }
    else if (S_ISLNK(_blockedMode))
    {
        what = "is a symbolic link, which a run does not follow";
    }
    else if (!S_ISREG(_blockedMode))
    {
        what = "is no regular file";
    }
    else if (EACCES == _blockedError || EPERM == _blockedError)
    {
        char mode[8];
        std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(_blockedMode & 07777));
        what = "cannot be opened by this user: it is " + userName(_blockedOwner) + "'s, of mode " +
               mode;
    }
    else
    {
        what = std::string("cannot be opened: ") + std::strerror(_blockedError);
    }
    return "its lock file " + _lockFileName + " " + what +
           ". A run killed by SIGKILL leaves its lock files behind: once no run uses the file, "
           "remove " +
           _lockFileName + " and start this run again, or give this run another " + keyword + ".";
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
    InTheWay inTheWay;
    const Result beside = lockBeside(*hold, _lockFileName, inTheWay);
    if (Result::IN_USE == beside)
    {
        return Result::IN_USE;
    }
    if (Result::BLOCKED == beside)
    {
        // The file itself is not held either: made for the hold, it would
        // stay there, an empty file where the run writes none.
        _blockedError = inTheWay.error;
        _blockedMode = inTheWay.what.st_mode;
        _blockedOwner = inTheWay.what.st_uid;
        return Result::BLOCKED;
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
    // So is the file that the hold made where the run wrote nothing.
    if (_hold->madeIt && ::getpid() == _hold->pid)
    {
        removeIfStillMade(_hold->target, _hold->madeDevice, _hold->madeInode);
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
            if (hold->target != target || ::getpid() != hold->pid)
            {
                continue;
            }
            // Written by the run: its own from now on.
            hold->madeIt = false;
            if (hold->fileFds.empty())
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
                hold->madeIt = false;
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
