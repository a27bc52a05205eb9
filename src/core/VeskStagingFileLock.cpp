#include "VeskStagingFileLock.h"

#include "VeskPosixCalls.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace vesk {

using namespace posixcalls;

namespace {

// A sweep holds its exclusive claim only while it removes one file; a hold
// that finds the file locked waits this long for it before going on unlocked.
constexpr int kHoldAttempts = 50;
// A file the writer has just made can only be locked by a sweep that is
// removing it, however slowly a loaded machine lets that sweep run: its hold
// waits for the removal, so that the name is seen to be gone and made anew.
constexpr int kNewFileHoldAttempts = 5000;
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

// Takes a shared lock on `descriptor`'s open file, waiting briefly for a
// sweep's claim to pass. Nothing is locked where that cannot be had.
void takeSharedLock(int descriptor, int attempts = kHoldAttempts)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (lockDescriptor(descriptor, LOCK_SH | LOCK_NB) != EWOULDBLOCK)
            return;
        std::this_thread::sleep_for(kHoldRetryInterval);
    }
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
{
}

VeskStagingFileLock& VeskStagingFileLock::operator=(VeskStagingFileLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

void VeskStagingFileLock::release()
{
    if (m_descriptor >= 0)
        closeFile(std::exchange(m_descriptor, -1));
}

VeskResult<VeskStagingFileLock> VeskStagingFileLock::hold(int descriptor, const QString& path)
{
    takeSharedLock(descriptor, kNewFileHoldAttempts);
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
    takeSharedLock(descriptor);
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
    const int error = lockDescriptor(descriptor, LOCK_EX | LOCK_NB);
    if (error == EWOULDBLOCK)
        return VeskStagingFileClaim::heldByWriter;
    if (error != 0)
        return VeskStagingFileClaim::unknown;
    // The name may have been removed or reused since it was opened.
    if (!namesOpenFile(path, descriptor))
        return VeskStagingFileClaim::notAFile;
    claim = std::move(lock);
    return VeskStagingFileClaim::unheld;
}

} // namespace vesk
