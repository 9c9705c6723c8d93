#ifndef QARNO_UTIL_FILELOCK_HPP
#define QARNO_UTIL_FILELOCK_HPP

#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace QARNO_4_0_0
{

/// The hold that a run takes on a file it writes: a second run on the same
/// file, in this process or another, finds it taken, whatever name or link
/// it reaches the file by.
///
/// Two advisory locks (`flock`) make the hold:
/// - on a lock file beside the file, the file's name with ".lock" appended,
///   in the folder of the file its symbolic links lead to: it holds the
///   name, also before the file exists, and after the file was replaced by
///   a rename (the cache file is rewritten so). The lock file is removed
///   when the hold is given up; one left by a process that was killed holds
///   no lock and is taken over.
/// - on the file itself once it exists: it holds the file whatever names
///   (hard links) it has. A file that the run makes once it holds its name
///   is taken as it appears (`holdMadeFile`), and the new file that replaces
///   a held one is taken before it gets the name (`holdReplacement`).
/// Where no lock file can be made (a folder the user may not write, a name
/// too long for the ".lock" it needs), the file itself is held alone; one
/// that does not exist yet is made, empty, so that it can be, and removed
/// when the hold is given up while it is still that empty file (the run
/// wrote nothing there: it was refused, or had nothing to write). Where
/// something under the lock file's name cannot be a lock file (another
/// user's lock file that may not be opened, a folder, a symbolic link,
/// which a hold never follows), the hold is not taken, and nothing is made
/// (`BLOCKED`, `whyBlocked`): that thing is in the way of every run. A lock
/// file of another user's that may be read (a run as root left it) is taken
/// over as any other.
///
///     FileLock lock;
///     if (FileLock::Result::IN_USE == lock.acquire("/run/cache.txt")) ...
///     ...
///     lock.release();                 // or at destruction
///
/// The descriptors are closed on exec: a blackbox started by the run does
/// not keep the hold after the run. Only the process that took a hold gives
/// it up: a process forked meanwhile closes its copies of the descriptors
/// at once (which leaves the hold to its parent), never removes the lock
/// file, and is told that it is such a copy (`inForkOfHolder`).
class FileLock
{
public:
    enum class Result
    {
        ACQUIRED, ///< held until `release`
        IN_USE,   ///< another holder has it
        BLOCKED,  ///< not held, nothing made: what is under the lock file's
                  ///< name cannot be a lock file (`whyBlocked`)
        NO_LOCK   ///< not held: the file is a device, a pipe or a folder, or
                  ///< neither a lock file nor a lock on the file could be had
    };

    FileLock();
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    /// Takes the hold of `fileName`, after releasing one held already.
    Result acquire(const std::string& fileName);
    /// Removes the lock file and gives the hold up; nothing when none is held.
    void release() noexcept;

    bool held() const;
    /// The lock file of the last `acquire`.
    const std::string& lockFileName() const { return _lockFileName; }
    /// Where the last `acquire` found the file taken, for a message: "lock
    /// file NAME", or "lock on the file itself" (taken through another name
    /// of the file, or where no lock file could be made).
    std::string whereInUse() const;
    /// Where the last `acquire` found the lock file in the way (`BLOCKED`),
    /// and what to do about it, for a message that names the file and its
    /// `keyword`: "its lock file NAME is a folder. ... remove NAME ... or
    /// give this run another KEYWORD."
    std::string whyBlocked(const std::string& keyword) const;

    /// The order in which a run takes the holds of `fileNames`: by what each
    /// file is (its device and inode; a file that does not exist yet by the
    /// place its name leads to), so that two runs sharing files under other
    /// names or keywords take them in the same order, and never each one of
    /// two. The indices of `fileNames`, in that order.
    static std::vector<size_t> holdingOrder(const std::vector<std::string>& fileNames);

    /// The file `fileName`, which a hold of this process holds by its name
    /// only (it did not exist), was made: the hold takes the file itself. A
    /// file that the hold made itself is the run's from then on.
    static void holdMadeFile(const std::string& fileName) noexcept;
    /// The file `replacement`, open on `fd`, is to replace `fileName` by a
    /// rename: a hold of this process on `fileName` takes it before it gets
    /// the name, through a descriptor of its own.
    static void holdReplacement(const std::string& fileName, const std::string& replacement,
                                int fd) noexcept;

    /// Whether this process is a copy, made by fork(), of a process that held
    /// files then: those files and their holds are that process's. False
    /// again once this process takes a hold of its own.
    static bool inForkOfHolder();
    /// Said in a copy, made by fork(), of a process whose run was under way,
    /// that may have given up its holds already (a run ended from outside
    /// while its thread stays in the objective): its files are still that
    /// process's, and `inForkOfHolder` is true.
    static void takeAsForkOfHolder();

    /// Installs the fork handlers of the holds (the first `acquire` does),
    /// once per process: before another's whose prepare handler must run
    /// first (prepare handlers run in the reverse order of installation).
    static void watchForks();

    /// What a hold keeps: its process and its descriptors.
    struct Hold;

private:
    std::unique_ptr<Hold> _hold;
    std::string _lockFileName;
    bool _inUseByFile;
    /// What the last `acquire` found in the way (`BLOCKED`): why it could
    /// not be opened (an errno value, 0 for a thing opened that is no
    /// regular file), what it is and whose.
    int _blockedError;
    mode_t _blockedMode;
    uid_t _blockedOwner;
};

} // namespace QARNO_4_0_0

#endif
