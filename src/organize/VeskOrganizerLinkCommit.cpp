/*
 * Puts a finished temporary file at its final path without replacing what is there, and makes the
 * names such files are staged under. A caller takes a name from stagingPath in the target's own
 * folder, fills that file, and hands both paths to commitLinked. That holds the persistence write
 * lock while linkIntoPlace syncs the bytes, checks the target and links. After a failure
 * commitLinked tries to remove the temporary file itself, so its callers need not.
 */
#include "VeskLibraryOrganizer.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskPosixCalls.h"
#include "core/VeskTaskContext.h"

#include <QUuid>

#include <mutex>

namespace vesk {

namespace {

// Looks at the last path component alone: "/a.b/song" has no extension, nor have ".hidden" and
// "song.", while "x.tar.gz" gives "gz".
QString extensionOf(const QString& path)
{
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot + 1 == name.size())
        return {};
    return name.mid(dot + 1);
}

VeskStatus linkIntoPlace(const QString& temporary, const QString& target, bool observeCancellation)
{
    namespace persistence = VeskAtomicPersistence;
    if (observeCancellation) {
        if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
            return cancelled;
    }
    const QString folder = persistence::parentDirectory(target);
    if (VeskStatus made = persistence::ensureDirectoryExists(folder); !made)
        return made;
    persistence::removeStaleStagingFiles(folder);
    if (VeskStatus inFolder = persistence::verifyParentDirectory(temporary, folder); !inFolder)
        return inFolder;
    // The bytes are synced before the final name appears, so that a crash after the link does not
    // leave the target naming data that never reached the disk.
    if (VeskStatus synced = persistence::synchronizeFile(temporary); !synced)
        return synced;
    VeskResult<VeskOpenedFile> staged = persistence::openRegularFile(temporary);
    if (!staged)
        return staged.error();
    posixcalls::closeFile(staged->descriptor);
    // An empty temporary file counts as a failed write.
    if (staged->size < 1)
        return VeskError::file(VeskFileErrorCode::fileWriteUnknown, temporary);

    VeskResult<VeskOpenedFile> existing = persistence::openRegularFile(target);
    if (existing) {
        posixcalls::closeFile(existing->descriptor);
        return VeskError::file(VeskFileErrorCode::fileWriteFileExists, target);
    }
    // A missing target is the one answer that lets the commit go on; another error, such as denied
    // access, ends it.
    if (!existing.error().isPosix(ENOENT))
        return existing.error();

    // The last chance to cancel: once the link is made, the folder sync runs regardless.
    if (observeCancellation) {
        if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
            return cancelled;
    }
    // linkItem never replaces: a target created meanwhile is refused too.
    if (VeskStatus linked = persistence::linkItem(temporary, target); !linked)
        return linked;
    return persistence::synchronizeDirectory(folder);
}

} // namespace

QString VeskLibraryOrganizer::stagingPath(const QString& folder, const QString& prefix, const QString& extensionFrom)
{
    const QString extension = extensionOf(extensionFrom);
    QString name = prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!extension.isEmpty())
        name += QLatin1Char('.') + extension;
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

VeskStatus VeskLibraryOrganizer::commitLinked(const QString& temporary, const QString& target, bool observeCancellation)
{
    const std::lock_guard<std::recursive_mutex> guard(VeskAtomicPersistence::writeLock());
    const QString staged = VeskAtomicPersistence::standardizedPath(temporary);
    const QString destination = VeskAtomicPersistence::standardizedPath(target);
    VeskStatus result = linkIntoPlace(staged, destination, observeCancellation);
    if (!result)
        (void)VeskAtomicPersistence::removeItemIfPresent(staged);
    return result;
}

} // namespace vesk
