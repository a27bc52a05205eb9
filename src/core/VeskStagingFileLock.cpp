#include "VeskStagingFileLock.h"

#include "VeskPosixCalls.h"

#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace vesk {

using namespace posixcalls;

namespace {

// A sweep holds its exclusive claim only while it removes one file; a hold
// that finds the file locked by anything else waits this long for it before
// going on unlocked.
constexpr int kHoldAttempts = 50;
// However slowly a loaded machine lets a sweep run, a hold waits this long
// for its claim to pass: the sweep removes a name and lets go, and the hold
// then sees whether its own name is gone.
constexpr int kSweepHoldAttempts = 5000;
// A sweep waits this long for writers that look at its folder's mark or
// keep it from marking the folder while they make a file.
constexpr int kFolderMarkAttempts = 100;
// A writer waits this long for claims under way before it makes a file.
constexpr int kFolderGuardAttempts = 1000;
constexpr std::chrono::milliseconds kHoldRetryInterval{1};

int lockDescriptor(int descriptor, int operation)
{
    for (;;) {
        if (::flock(descriptor, operation) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

int openFolderOf(const QString& path)
{
    return openFile(QFileInfo(path).path(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Whether a sweep has a file in the folder open as `folder` claimed: its
// shared mark keeps this exclusive lock from being taken. (Another writer
// looking, or making a file, at the same moment looks the same, and only
// makes the wait longer.)
bool sweepIsClaimingIn(int folder)
{
    if (folder < 0)
        return false;
    const int error = lockDescriptor(folder, LOCK_EX | LOCK_NB);
    if (error == 0)
        (void)lockDescriptor(folder, LOCK_UN);
    return error == EWOULDBLOCK;
}

// Takes a shared lock on `descriptor`'s open file, `path`, waiting for a
// sweep's claim to pass. Nothing is locked where that cannot be had. A file
// just made can only be locked by a sweep, so the hold waits for as long as
// for a sweep; any other file may be locked by another program, so the hold
// waits for long only while a sweep is seen at work in its folder.
void takeSharedLock(int descriptor, const QString& path, bool newFile)
{
    std::optional<int> folder;
    int otherAttempts = 0;
    for (int attempt = 0; attempt < kSweepHoldAttempts; ++attempt) {
        if (lockDescriptor(descriptor, LOCK_SH | LOCK_NB) != EWOULDBLOCK)
            break;
        if (!newFile) {
            if (!folder)
                folder = openFolderOf(path);
            if (!sweepIsClaimingIn(*folder) && ++otherAttempts >= kHoldAttempts)
                break;
        }
        std::this_thread::sleep_for(kHoldRetryInterval);
    }
    if (folder && *folder >= 0)
        closeFile(*folder);
}

// Marks the folder open as `folder` as having a file claimed by a sweep.
bool markFolder(int folder)
{
    for (int attempt = 0; attempt < kFolderMarkAttempts; ++attempt) {
        const int error = lockDescriptor(folder, LOCK_SH | LOCK_NB);
        if (error != EWOULDBLOCK)
            return error == 0;
        std::this_thread::sleep_for(kHoldRetryInterval);
    }
    return false;
}

// Whether `path` (not following a last link) names the regular file that
// `descriptor` has open.
bool namesOpenFile(const QString& path, int descriptor)
{
    struct stat opened {};
    struct stat named {};
    if (::fstat(descriptor, &opened) != 0 || ::lstat(nativePath(path).constData(), &named) != 0)
        return false;
    return S_ISREG(named.st_mode) && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

} // namespace

VeskStagingFileLock::~VeskStagingFileLock()
{
    release();
}

VeskStagingFileLock::VeskStagingFileLock(VeskStagingFileLock&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
    , m_folderDescriptor(std::exchange(other.m_folderDescriptor, -1))
{
}

VeskStagingFileLock& VeskStagingFileLock::operator=(VeskStagingFileLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_folderDescriptor = std::exchange(other.m_folderDescriptor, -1);
    }
    return *this;
}

void VeskStagingFileLock::release()
{
    // The file first: while a claim lasts, its folder stays marked.
    if (m_descriptor >= 0)
        closeFile(std::exchange(m_descriptor, -1));
    if (m_folderDescriptor >= 0)
        closeFile(std::exchange(m_folderDescriptor, -1));
}

VeskStagingFolderGuard::VeskStagingFolderGuard(const QString& directory)
    : m_descriptor(openFile(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    if (m_descriptor < 0)
        return;
    for (int attempt = 0; attempt < kFolderGuardAttempts; ++attempt) {
        const int error = lockDescriptor(m_descriptor, LOCK_EX | LOCK_NB);
        if (error == 0)
            return;
        if (error != EWOULDBLOCK)
            break;
        std::this_thread::sleep_for(kHoldRetryInterval);
    }
    closeFile(std::exchange(m_descriptor, -1));
}

VeskStagingFolderGuard::~VeskStagingFolderGuard()
{
    if (m_descriptor >= 0)
        closeFile(m_descriptor);
}

VeskResult<VeskStagingFileLock> VeskStagingFileLock::hold(int descriptor, const QString& path)
{
    takeSharedLock(descriptor, path, true);
    // The lock lives with the open file; a duplicate keeps it after the
    // caller closes its own descriptor.
    const int duplicate = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0)
        return VeskError::posix(errno, path);
    VeskStagingFileLock lock(duplicate);
    if (!namesOpenFile(path, duplicate))
        return VeskError::posix(ENOENT, path);
    return VeskResult<VeskStagingFileLock>(std::move(lock));
}

VeskResult<VeskStagingFileLock> VeskStagingFileLock::hold(const QString& path)
{
    const int descriptor = openFile(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return VeskError::posix(errno, path);
    VeskStagingFileLock lock(descriptor);
    takeSharedLock(descriptor, path, false);
    if (!namesOpenFile(path, descriptor))
        return VeskError::posix(ENOENT, path);
    return VeskResult<VeskStagingFileLock>(std::move(lock));
}

VeskStagingFileClaim claimUnheldStagingFile(const QString& path, VeskStagingFileLock& claim)
{
    claim.release();
    const int descriptor = openFile(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return errno == ENOENT || errno == ELOOP ? VeskStagingFileClaim::notAFile : VeskStagingFileClaim::unknown;
    VeskStagingFileLock lock(descriptor);
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return VeskStagingFileClaim::unknown;
    if (!S_ISREG(status.st_mode))
        return VeskStagingFileClaim::notAFile;
    // The mark comes before the claim and goes after it.
    lock.m_folderDescriptor = openFolderOf(path);
    const bool marked = lock.m_folderDescriptor >= 0 && markFolder(lock.m_folderDescriptor);
    const int error = lockDescriptor(descriptor, LOCK_EX | LOCK_NB);
    if (error == EWOULDBLOCK)
        return VeskStagingFileClaim::heldByWriter;
    if (error != 0 || !marked)
        return VeskStagingFileClaim::unknown;
    // The name may have been removed or reused since it was opened.
    if (!namesOpenFile(path, descriptor))
        return VeskStagingFileClaim::notAFile;
    claim = std::move(lock);
    return VeskStagingFileClaim::unheld;
}

} // namespace vesk
