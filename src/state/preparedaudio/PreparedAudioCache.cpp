/*
 * Maps a source file to the place of its converted copy and reports whether that copy can be
 * reused. The path is resolved first, the resolved file's stat data becomes an identity text, and
 * the hash of that text becomes the file name. Nothing is converted here: a size of 0 in the
 * result tells the caller to do it.
 */
#include "state/preparedaudio/PreparedAudioCache.h"

#include "core/VeskAppFolders.h"
#include "core/VeskAtomicPersistence.h"
#include "core/VeskPosixCalls.h"
#include "core/VeskSha256.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace vesk::PreparedAudioCache {

namespace {

VeskError statError(int error, const QString& path)
{
    if (error == ENOENT || error == ENOTDIR)
        return VeskError::file(VeskFileErrorCode::fileNoSuchFile, path);
    return VeskError::posix(error, path);
}

// The file a link names, resolved once, so that naming and decoding see the
// same regular file.
VeskResult<QString> resolve(const QString& source)
{
    const QByteArray native = QFile::encodeName(source);
    // With a null buffer realpath allocates the result itself, so it has to be freed once it is
    // decoded.
    char* resolved = ::realpath(native.constData(), nullptr);
    if (!resolved)
        return statError(errno, source);
    const QString path = QFile::decodeName(resolved);
    std::free(resolved);
    return path;
}

} // namespace

QString directory()
{
    return VeskAppFolders::cacheDirectoryPath() + QStringLiteral("/PreparedAudio");
}

VeskResult<QString> sourceIdentity(const QString& resolvedPath)
{
    struct stat info {};
    if (posixcalls::statPath(resolvedPath, info) != 0)
        return statError(errno, resolvedPath);
    if (!S_ISREG(info.st_mode) || info.st_size < 0)
        return VeskError::file(VeskFileErrorCode::fileReadUnsupportedScheme, resolvedPath);
    const auto device = static_cast<quint64>(static_cast<qint64>(info.st_dev));
    // The status-change time catches a rewrite whose modification time was set back. It also moves
    // on a mere permission change, which costs one more conversion but never reuses a stale file.
    return QStringList{resolvedPath, QString::number(device), QString::number(quint64(info.st_ino)),
        QString::number(qint64(info.st_size)), QString::number(qint64(info.st_mtim.tv_sec)),
        QString::number(qint64(info.st_mtim.tv_nsec)), QString::number(qint64(info.st_ctim.tv_sec)),
        QString::number(qint64(info.st_ctim.tv_nsec))}
        .join(QLatin1Char('|'));
}

QString cacheFileName(const QString& identity)
{
    return QString::fromLatin1(VeskSha256::toHex(VeskSha256::digest(identity.toUtf8()))) + QStringLiteral(".caf");
}

VeskResult<Target> locate(const QString& source, const QString& cacheDirectory, std::stop_token stop)
{
    if (stop.stop_requested())
        return VeskError::cancelled();
    // The identity is built from the resolved path, so two links to one file share a single cache
    // file.
    auto resolved = resolve(VeskAtomicPersistence::standardizedPath(source));
    if (!resolved)
        return resolved.error();
    auto identity = sourceIdentity(*resolved);
    if (!identity)
        return identity.error();
    // A planted folder could hand back a file of someone else's choosing.
    if (VeskStatus folder = VeskAppFolders::ensurePrivateDirectory(cacheDirectory); !folder)
        return folder.error();

    Target target;
    target.sourcePath = *resolved;
    target.cachePath = VeskAtomicPersistence::standardizedPath(cacheDirectory) + QLatin1Char('/')
        + cacheFileName(*identity);
    // Opened only to learn its size. A missing, empty or oversized file leaves cachedFileSize at
    // 0, which means convert.
    if (auto opened = VeskAtomicPersistence::openRegularFile(target.cachePath)) {
        ::close(opened->descriptor);
        if (opened->size <= kMaximumReusedFileBytes)
            target.cachedFileSize = opened->size;
    }
    // A stop that came during the file calls wins over the finished target.
    if (stop.stop_requested())
        return VeskError::cancelled();
    return target;
}

} // namespace vesk::PreparedAudioCache
