/*
 * Replaces a file in one step by writing a staged sibling, syncing it, renaming it over the target
 * and syncing the folder. One status runs through the steps: the first error is kept, and the
 * later steps are skipped except closing and cleaning up.
 */
#include "VeskDurableFile.h"

#include "core/VeskUuid.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vesk {

namespace {

int retryingOpen(const QByteArray& path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        // A signal can interrupt open(), which is then simply repeated.
        fd = ::open(path.constData(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

VeskStatus writeAll(int fd, const QByteArray& bytes, const QString& path)
{
    const char* data = bytes.constData();
    qsizetype remaining = bytes.size();
    while (remaining > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(remaining));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return VeskError::posix(errno, path);
        }
        // write() may take only part: with 4 of 10 bytes written, the next round starts at the
        // fifth with 6 left.
        data += written;
        remaining -= written;
    }
    return {};
}

} // namespace

VeskStatus writeFileDurably(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // Staged in the same folder because rename() cannot cross file systems.
    const QString staged = folder + QStringLiteral("/.vesk-staging-") + makeUuidString();
    const QByteArray stagedNative = QFile::encodeName(staged);

    const int fd = retryingOpen(stagedNative, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return VeskError::posix(errno, staged);
    VeskStatus status = writeAll(fd, bytes, staged);
    // Must precede the rename, or a crash could leave the new name on incomplete content.
    if (status && ::fsync(fd) != 0)
        status = VeskError::posix(errno, staged);
    // Closes in every case, but an earlier error is not overwritten.
    if (::close(fd) != 0 && status)
        status = VeskError::posix(errno, staged);
    if (status && ::rename(stagedNative.constData(), QFile::encodeName(path).constData()) != 0)
        status = VeskError::posix(errno, path);
    if (!status) {
        ::unlink(stagedNative.constData());
        return status;
    }
    // The rename is an entry in the folder, so the folder needs its own sync. A failure from here
    // on is reported although the new content is already in place.
    const int dirFd = retryingOpen(QFile::encodeName(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return VeskError::posix(errno, folder);
    const bool synced = ::fsync(dirFd) == 0;
    // Saved because close() may change errno.
    const int syncErrno = errno;
    ::close(dirFd);
    if (!synced)
        return VeskError::posix(syncErrno, folder);
    return {};
}

} // namespace vesk
