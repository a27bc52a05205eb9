/*
 * Checks or creates a folder path one level at a time beneath a fixed root. Containment is decided
 * first, from the standardized text of both paths and before the file system is touched; the walk
 * then starts at the root and appends one name per step. Each step relies on the one before it
 * having found a real directory.
 */
#include "VeskDirectorySafety.h"

#include "VeskAtomicPersistence.h"
#include "VeskPosixCalls.h"

#include <QStringList>

#include <cerrno>
#include <sys/stat.h>

namespace vesk {

namespace {

// "/" first, then each name of the standardized absolute path.
QStringList pathComponents(const QString& standardized)
{
    // The "/" entry keeps the list from being empty: "/a/b" gives "/", "a", "b", and "/" gives
    // just "/".
    QStringList components{QStringLiteral("/")};
    components += standardized.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return components;
}

VeskError invalidDirectory(const QString& path)
{
    return VeskError::file(VeskFileErrorCode::fileWriteInvalidFileName, path);
}

} // namespace

VeskStatus ensureDirectory(const QString& path, bool create)
{
    const QByteArray native = posixcalls::nativePath(path);
    struct stat status {};
    // lstat looks at a final link itself, so a link to a folder fails the S_ISDIR test below.
    if (::lstat(native.constData(), &status) != 0) {
        if (!create || errno != ENOENT)
            return VeskError::posix(errno, path);
        if (::mkdir(native.constData(), 0755) != 0 && errno != EEXIST)
            return VeskError::posix(errno, path);
        // Needed after EEXIST too: the first lstat filled nothing in, and what now bears the name
        // may not be a folder.
        if (::lstat(native.constData(), &status) != 0)
            return invalidDirectory(path);
    }
    if (!S_ISDIR(status.st_mode))
        return invalidDirectory(path);
    return {};
}

VeskStatus createDirectoriesWithinRoot(const QString& directory, const QString& root, bool create)
{
    const QString standardDirectory = VeskAtomicPersistence::standardizedPath(directory);
    const QString standardRoot = VeskAtomicPersistence::standardizedPath(root);
    const QStringList folderParts = pathComponents(standardDirectory);
    const QStringList rootParts = pathComponents(standardRoot);
    // Whole names are compared, so with root /data/a the folder /data/ab is refused although its
    // text starts the same way.
    if (folderParts.size() < rootParts.size() || folderParts.mid(0, rootParts.size()) != rootParts)
        return invalidDirectory(directory);

    if (auto rootStatus = ensureDirectory(standardRoot, false); !rootStatus)
        return rootStatus;

    QString current = standardRoot;
    for (qsizetype index = rootParts.size(); index < folderParts.size(); ++index) {
        // Only the root "/" already ends with a slash.
        if (!current.endsWith(QLatin1Char('/')))
            current += QLatin1Char('/');
        current += folderParts.at(index);
        if (auto level = ensureDirectory(current, create); !level)
            return level;
    }
    return {};
}

} // namespace vesk
