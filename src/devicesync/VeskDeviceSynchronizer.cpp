/*
 * Finds the volumes a library can be synchronized to, checks a chosen one and decides whether a
 * file on it is up to date. The functions are static and share no state. `preview` and
 * `synchronize` both pass `checkVolume` before they plan a track and ask `isDestinationCurrent`
 * about a file before counting or writing it, so forecast and run rest on the same test.
 */
#include "VeskDeviceSynchronizer.h"

#include "core/VeskAtomicPersistence.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

qint64 nanoseconds(const struct timespec& time)
{
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

} // namespace

QStringList VeskDeviceSynchronizer::availableVolumes()
{
    return availableVolumes(VeskMountedVolumes::Sources());
}

QStringList VeskDeviceSynchronizer::availableVolumes(const VeskMountedVolumes::Sources& sources)
{
    QStringList volumes;
    for (const VeskMountedVolume& volume : VeskMountedVolumes::list(sources)) {
        if (volume.readOnly)
            continue;
        // A trait the system could not tell counts as no, so a volume with both unknown is left
        // out.
        if (volume.removable.value_or(false) || volume.ejectable.value_or(false))
            volumes.append(volume.mountPoint);
    }
    return volumes;
}

QString VeskDeviceSynchronizer::syncRoot(const QString& volume)
{
    return QDir::cleanPath(VeskAtomicPersistence::standardizedPath(volume) + QStringLiteral("/Vesk Music"));
}

VeskStatus VeskDeviceSynchronizer::checkVolume(const QString& volume)
{
    const QByteArray encoded = QFile::encodeName(volume);
    struct stat info {};
    if (::lstat(encoded.constData(), &info) != 0)
        return VeskError::posix(errno, volume);
    // `lstat` does not follow a link, so a link is refused here even when it leads to a real
    // folder.
    if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode))
        return VeskError::file(VeskFileErrorCode::fileWriteNoPermission, volume);
    // Only a definite refusal counts; a writability that cannot be found passes.
    if (::access(encoded.constData(), W_OK) != 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        return VeskError::file(VeskFileErrorCode::fileWriteNoPermission, volume);
    return {};
}

bool VeskDeviceSynchronizer::isDestinationCurrent(const QString& source, const QString& destination,
    VeskDeviceSyncEncoding encoding, const VeskSyncTarget& target)
{
    struct stat sourceInfo {};
    struct stat destinationInfo {};
    if (::lstat(QFile::encodeName(destination).constData(), &destinationInfo) != 0)
        return false;
    if (::lstat(QFile::encodeName(source).constData(), &sourceInfo) != 0)
        return false;
    if (!S_ISREG(sourceInfo.st_mode) || !S_ISREG(destinationInfo.st_mode) || destinationInfo.st_size < 1)
        return false;
    const qint64 sourceTime = nanoseconds(sourceInfo.st_mtim);
    const qint64 destinationTime = nanoseconds(destinationInfo.st_mtim);
    // Converting changes the size, so only the times can tell. With a step of 2 s, a source at
    // 11.5 s and a conversion kept as 10 s, 10 >= 9.5 holds and the file is current.
    if (isConvertingEncoding(encoding)) {
        const auto step = qint64(target.timeGranularitySeconds * 1e9);
        return destinationTime >= sourceTime - step;
    }
    // The bound is exclusive: with a 2 s step, copies 1.9 s apart match and copies 2 s apart do
    // not.
    const auto tolerance = qint64(target.sameTimeToleranceSeconds() * 1e9);
    return sourceInfo.st_size == destinationInfo.st_size && std::llabs(sourceTime - destinationTime) < tolerance;
}

} // namespace vesk
