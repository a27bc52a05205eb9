/*
 * Puts an organized file back at its source path, making the source's folder first. On one device
 * the file is moved by name and both folders are synced; otherwise a verified copy is committed
 * and the organized file removed. The hold, when given, hears of the rename before it happens.
 */
#include "VeskLibraryOrganizer.h"

#include "VeskLibraryOrganizerError.h"
#include "core/VeskAtomicPersistence.h"
#include "core/VeskDirectorySafety.h"
#include "core/VeskPosixCalls.h"

#include <cerrno>
#include <sys/stat.h>

namespace vesk {

namespace {

// The file is judged itself, even if it is a link, while the folder is followed to where it leads.
// A failed look gives false, which leads to the copy.
bool onSameDevice(const QString& file, const QString& folder)
{
    struct stat a {};
    struct stat b {};
    return ::lstat(posixcalls::nativePath(file).constData(), &a) == 0
        && ::stat(posixcalls::nativePath(folder).constData(), &b) == 0 && a.st_dev == b.st_dev;
}

} // namespace

VeskStatus VeskLibraryOrganizer::restoreMovedFile(const QString& organized, const QString& source, VeskMoveHold* hold)
{
    namespace persistence = VeskAtomicPersistence;
    const QString from = persistence::standardizedPath(organized);
    const QString to = persistence::standardizedPath(source);
    const QString folder = persistence::parentDirectory(to);
    if (VeskStatus made = createDirectoriesWithinRoot(folder, QStringLiteral("/"), true); !made)
        return made;

    // A file moved by a rename goes back the same way: atomically, never
    // replacing, with nothing to copy or to lose.
    if (onSameDevice(from, folder)) {
        const std::lock_guard<std::recursive_mutex> guard(persistence::writeLock());
        if (hold)
            hold->renaming(from, to);
        VeskStatus renamed = persistence::linkItem(from, to);
        if (renamed) {
            if (VeskStatus synced = persistence::synchronizeDirectory(folder); !synced)
                return synced;
            return persistence::synchronizeDirectory(persistence::parentDirectory(from));
        }
        // Two mounts of one file system share a device number yet refuse a rename between them, so
        // EXDEV still falls through to the copy.
        if (!renamed.error().isPosix(EXDEV))
            return renamed;
    }

    return commitVerifiedCopy(from, to, QStringLiteral(".vesk-organize-undo-"), std::nullopt,
        &VeskLibraryOrganizerError::destinationChanged, hold);
}

} // namespace vesk
