/*
 * Builds per-user folder paths from an XDG base and the application's folder name. The data and
 * config folders are created with ordinary permissions on each request, while the cache path is
 * only computed. Private subfolders go through one routine that creates or checks the last folder,
 * and its error reaches the caller unchanged.
 */
#include "VeskAppFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::VeskAppFolders {

namespace {

const QLatin1String kAppFolderName("Vesk");

QString xdgBase(const char* variable, const char* fallbackUnderHome)
{
    const QByteArray value = qgetenv(variable);
    // The XDG rules ignore relative values.
    if (!value.isEmpty() && value.startsWith('/'))
        return QFile::decodeName(value);
    // With XDG_DATA_HOME unset or set to "data", a home of /home/u gives /home/u/.local/share.
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackUnderHome);
}

VeskResult<QString> ensureFolder(const QString& path)
{
    if (!QDir().mkpath(path))
        return VeskError::posix(errno ? errno : EACCES, path);
    return path;
}

} // namespace

VeskResult<QString> dataDirectory()
{
    return ensureFolder(xdgBase("XDG_DATA_HOME", ".local/share") + QLatin1Char('/') + kAppFolderName);
}

VeskResult<QString> configDirectory()
{
    return ensureFolder(xdgBase("XDG_CONFIG_HOME", ".config") + QLatin1Char('/') + kAppFolderName);
}

QString cacheDirectoryPath()
{
    return xdgBase("XDG_CACHE_HOME", ".cache") + QLatin1Char('/') + kAppFolderName;
}

VeskResult<QString> privateTemporaryDirectory()
{
    const QString path = cacheDirectoryPath() + QStringLiteral("/Temporary");
    if (auto status = ensurePrivateDirectory(path); !status)
        return status.error();
    return path;
}

VeskResult<QString> privateDataFolder(const QString& name)
{
    VeskResult<QString> data = dataDirectory();
    if (!data)
        return data.error();
    const QString folder = *data + QLatin1Char('/') + name;
    if (VeskStatus made = ensurePrivateDirectory(folder); !made)
        return made.error();
    return folder;
}

VeskStatus ensurePrivateDirectory(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const QString parent = QFileInfo(path).path();
    // Only the parents are made here, with default permissions; the last folder is left to mkdir
    // so that it starts out no wider than 0700.
    if (!QDir().mkpath(parent))
        return VeskError::posix(EACCES, parent);
    // An existing entry is accepted for now, whatever its kind; the checks below decide whether it
    // may be used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return VeskError::posix(errno, path);
    struct stat info {};
    // lstat reports a symbolic link as itself, so a link to a folder fails the S_ISDIR test with
    // ENOTDIR.
    if (::lstat(native.constData(), &info) != 0)
        return VeskError::posix(errno, path);
    if (!S_ISDIR(info.st_mode))
        return VeskError::posix(ENOTDIR, path);
    if (info.st_uid != ::geteuid())
        return VeskError::posix(EPERM, path);
    // Reached only once type and owner have passed. A folder left at 0755 is narrowed to 0700, and
    // bits the umask took from mkdir are restored.
    if ((info.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return VeskError::posix(errno, path);
    return {};
}

} // namespace vesk::VeskAppFolders
