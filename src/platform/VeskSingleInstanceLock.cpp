/*
 * Takes and drops an exclusive flock on a file that acquire() has first checked. The checks look
 * at the open descriptor, not at the path, so the file checked is the file locked. The descriptor
 * is stored only once the lock is held, so a failed acquire() leaves nothing open.
 */
#include "platform/VeskSingleInstanceLock.h"

#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

constexpr mode_t kLockFileMode = 0600;

} // namespace

VeskSingleInstanceLock::~VeskSingleInstanceLock()
{
    release();
}

QString VeskSingleInstanceLock::defaultPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // An empty path makes acquire() answer unavailable with ENOENT.
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/') + QLatin1String(kFileName);
}

VeskSingleInstanceLock::Outcome VeskSingleInstanceLock::acquire(const QString& path)
{
    release();
    m_lastErrno = 0;
    if (path.isEmpty()) {
        m_lastErrno = ENOENT;
        return Outcome::unavailable;
    }
    const QByteArray encoded = QFile::encodeName(path);
    const int fd = ::open(encoded.constData(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, kLockFileMode);
    if (fd < 0) {
        m_lastErrno = errno;
        return Outcome::unavailable;
    }
    // The error comes in as an argument, read before close() can change errno.
    auto refuse = [this, fd](int error) {
        m_lastErrno = error;
        ::close(fd);
        return Outcome::unavailable;
    };
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return refuse(errno);
    if (!S_ISREG(status.st_mode))
        return refuse(EINVAL);
    if (status.st_uid != ::geteuid())
        return refuse(EPERM);
    if (status.st_nlink != 1)
        return refuse(EMLINK);
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0)
        return refuse(errno);
    // The umask may have trimmed a new file's mode, and an old file keeps its own, so the mode is
    // set again.
    if (::fchmod(fd, kLockFileMode) != 0)
        return refuse(errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        m_lastErrno = error;
        ::close(fd);
        return error == EWOULDBLOCK ? Outcome::heldElsewhere : Outcome::unavailable;
    }
    m_fd = fd;
    return Outcome::acquired;
}

void VeskSingleInstanceLock::release()
{
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

} // namespace vesk
