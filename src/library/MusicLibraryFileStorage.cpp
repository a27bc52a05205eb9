/*
 * Reads and replaces whole files so that a crash leaves either the old or the new content under a
 * name. A write goes through ensureFolder, stage and commit: the data is synced under a temporary
 * name, renamed into place, and then the folder is synced. write also turns the old primary into
 * the backup between staging and commit, while restorePrimary and writeExport leave the backup
 * alone. Each step hands its error up, and a step that fails with a staging file in hand removes
 * that file.
 */
#include "MusicLibraryFileStorage.h"

#include "LibraryMemoryAdvice.h"

#include <core/VeskUuid.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::MusicLibraryFileStorage {

namespace {

constexpr qint64 kReadPaddingBytes = 64;
// Upper limit for one read or write call; both loops cope with the system moving less than asked.
constexpr qint64 kChunkBytes = 1 << 20;

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

QString nameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

// A rename changes the folder, not the file, so syncing the file alone would not make the new name
// last through a power loss.
VeskStatus syncFolder(const QString& folder)
{
    const int fd = ::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return VeskError::posix(errno, folder);
    const int result = ::fsync(fd);
    // Saved at once, because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (result != 0)
        return VeskError::posix(error, folder);
    return {};
}

VeskStatus writeAll(int fd, const QByteArray& data, const QString& path)
{
    qint64 offset = 0;
    while (offset < data.size()) {
        const qint64 chunk = std::min(kChunkBytes, data.size() - offset);
        const ssize_t written = ::write(fd, data.constData() + offset, static_cast<size_t>(chunk));
        // An interrupted call wrote nothing, so the same chunk is tried again.
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return VeskError::posix(errno, path);
        }
        // Taken as an error, since retrying without progress could loop forever.
        if (written == 0)
            return VeskError::file(VeskFileErrorCode::fileWriteUnknown, path);
        offset += written;
    }
    return {};
}

// Writes `data` to a new staging file beside `path` and syncs it.
VeskResult<QString> stage(const QByteArray& data, const QString& path)
{
    // Beside the destination, because rename cannot cross file systems.
    const QString staging = folderOf(path) + QStringLiteral("/.vesk-staging-") + makeUuidString();
    // O_EXCL refuses a name that is already taken, a link included, so no existing file is
    // overwritten. The process umask narrows the 0666 mode.
    const int fd = ::open(nativePath(staging).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return VeskError::posix(errno, staging);
    VeskStatus status = writeAll(fd, data, staging);
    // Must happen before the rename in commit, or a crash could leave the final name on a file
    // whose content never reached the disk.
    if (status.ok() && ::fsync(fd) != 0)
        status = VeskError::posix(errno, staging);
    // Close can still report a write error; it counts unless an earlier one is already held.
    if (::close(fd) != 0 && status.ok())
        status = VeskError::posix(errno, staging);
    if (!status.ok()) {
        ::unlink(nativePath(staging).constData());
        return status.error();
    }
    // From here on the caller owns the staging file and must commit or unlink it.
    return staging;
}

VeskStatus ensureFolder(const QString& path)
{
    const QString folder = folderOf(path);
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(folder))
        return VeskError::file(VeskFileErrorCode::fileWriteUnknown, folder,
            QStringLiteral("The folder “%1” could not be created.").arg(folder));
    return {};
}

VeskStatus commit(const QString& staging, const QString& path)
{
    // The rename replaces the old file in one step, so a reader sees the old content or the new,
    // never a mix.
    if (::rename(nativePath(staging).constData(), nativePath(path).constData()) != 0) {
        const int error = errno;
        ::unlink(nativePath(staging).constData());
        return VeskError::posix(error, path);
    }
    // If this sync fails, the call reports an error although the new file already stands at
    // `path`.
    return syncFolder(folderOf(path));
}

// Keeps the current primary as the backup: a hard link made under a staging
// name and renamed over the old backup, so the backup is always whole.
VeskStatus refreshBackup(const QString& path)
{
    const QString linkName = folderOf(path) + QStringLiteral("/.vesk-backup-staging-") + makeUuidString();
    // The link adds a second name for the same file and `path` stays in place. When commit later
    // renames over `path`, the old content lives on under the backup name, which works because
    // files here are replaced and not rewritten.
    if (::link(nativePath(path).constData(), nativePath(linkName).constData()) != 0)
        return VeskError::posix(errno, path);
    if (::rename(nativePath(linkName).constData(), nativePath(backupPath(path)).constData()) != 0) {
        const int error = errno;
        ::unlink(nativePath(linkName).constData());
        return VeskError::posix(error, backupPath(path));
    }
    return {};
}

} // namespace

QString backupPath(const QString& primary)
{
    return folderOf(primary) + QStringLiteral("/.") + nameOf(primary) + QStringLiteral(".backup");
}

std::optional<QByteArray> readCandidate(const QString& path, qint64 maximumBytes)
{
    if (maximumBytes < 1)
        return std::nullopt;
    // O_NOFOLLOW makes the open fail on a link. O_NONBLOCK keeps it from waiting for a writer if
    // the path is a FIFO, which the type check then refuses.
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    // Asks the open descriptor and not the path, so the file that is checked is the one that is
    // read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 1 || info.st_size > maximumBytes) {
        ::close(fd);
        return std::nullopt;
    }
    const qint64 size = info.st_size;
    QByteArray data;
    // Reserving first gives the buffer its final place: the advice applies to the memory the reads
    // will fill, and resize does not move it.
    data.reserve(size + kReadPaddingBytes);
    adviseHugePages(data.constData(), static_cast<size_t>(size));
    data.resize(size);
    qint64 gathered = 0;
    while (gathered < size) {
        const ssize_t got = ::read(fd, data.data() + gathered, static_cast<size_t>(std::min(kChunkBytes, size - gathered)));
        if (got < 0 && errno == EINTR)
            continue;
        // An end of file before `size` bytes means the file shrank; the count no longer matches
        // and the result is nothing.
        if (got <= 0)
            break;
        gathered += got;
    }
    // A file that grew while it was read is refused too.
    char extra = 0;
    const bool grew = gathered == size && ::read(fd, &extra, 1) > 0;
    ::close(fd);
    if (gathered != size || grew)
        return std::nullopt;
    return data;
}

bool entryExists(const QString& path)
{
    struct stat info {};
    // lstat looks at the entry itself, so a link whose target is gone still counts.
    return ::lstat(nativePath(path).constData(), &info) == 0;
}

VeskStatus write(const QByteArray& data, const QString& path, qint64 maximumBytes)
{
    if (data.isEmpty() || maximumBytes < 1 || data.size() > maximumBytes)
        return VeskError::file(VeskFileErrorCode::fileWriteOutOfSpace, path);
    if (VeskStatus folder = ensureFolder(path); !folder.ok())
        return folder;
    struct stat info {};
    const bool primaryExists = ::lstat(nativePath(path).constData(), &info) == 0;
    if (primaryExists && !S_ISREG(info.st_mode))
        return S_ISLNK(info.st_mode) ? VeskStatus(VeskError::posix(ELOOP, path))
                                     : VeskStatus(VeskError::file(VeskFileErrorCode::fileReadUnsupportedScheme, path));
    // Staged before the backup is touched: if the disk is full, the primary and the old backup
    // both stay as they were.
    VeskResult<QString> staging = stage(data, path);
    if (!staging.ok())
        return staging.error();
    VeskStatus backup;
    // A primary that is empty or over the limit would be refused by readCandidate, so it does not
    // replace an older backup.
    if (primaryExists && info.st_size >= 1 && info.st_size <= maximumBytes) {
        backup = refreshBackup(path);
    } else if (!primaryExists && entryExists(backupPath(path))) {
        // A backup without its primary belongs to no current state.
        if (::unlink(nativePath(backupPath(path)).constData()) != 0)
            backup = VeskError::posix(errno, backupPath(path));
    }
    // Without a good backup step the primary is not replaced.
    if (!backup.ok()) {
        ::unlink(nativePath(*staging).constData());
        return backup;
    }
    return commit(*staging, path);
}

VeskStatus restorePrimary(const QByteArray& backupBytes, const QString& primary, qint64 maximumBytes)
{
    (void)setAside(primary);
    // setAside leaves links and folders alone and its rename can fail, so what is still here must
    // stop the restore; commit would rename over a file or link.
    if (entryExists(primary))
        return VeskError::file(VeskFileErrorCode::fileWriteUnknown, primary);
    if (backupBytes.isEmpty() || backupBytes.size() > maximumBytes)
        return VeskError::file(VeskFileErrorCode::fileWriteOutOfSpace, primary);
    VeskResult<QString> staging = stage(backupBytes, primary);
    if (!staging.ok())
        return staging.error();
    // write would not do here: with the primary set aside it would delete the backup as belonging
    // to no current state.
    return commit(*staging, primary);
}

std::optional<QString> setAside(const QString& path)
{
    struct stat info {};
    if (::lstat(nativePath(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // The UUID keeps copies made within the same second apart.
    const QString copy = folderOf(path) + QStringLiteral("/.vesk-corrupt-") + nameOf(path) + u'-'
        + QString::number(QDateTime::currentSecsSinceEpoch()) + u'-' + makeUuidString();
    if (::rename(nativePath(path).constData(), nativePath(copy).constData()) != 0)
        return std::nullopt;
    (void)syncFolder(folderOf(path));
    // Returned even if the folder sync failed, as the file already bears its new name.
    return copy;
}

VeskStatus writeExport(const QByteArray& data, const QString& path)
{
    if (data.isEmpty())
        return VeskError::file(VeskFileErrorCode::fileWriteUnknown, path);
    if (VeskStatus folder = ensureFolder(path); !folder.ok())
        return folder;
    VeskResult<QString> staging = stage(data, path);
    if (!staging.ok())
        return staging.error();
    // A link at `path` is replaced itself and its target left untouched; a folder there makes the
    // rename fail.
    return commit(*staging, path);
}

} // namespace vesk::MusicLibraryFileStorage
