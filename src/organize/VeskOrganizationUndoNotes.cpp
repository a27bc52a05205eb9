#include "VeskOrganizationUndoNotes.h"

#include "VeskLibraryOrganizer.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskPosixCalls.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <sys/stat.h>

namespace vesk::OrganizationUndoNotes {

namespace {

const QString kUndoCopyPrefix = QStringLiteral(".vesk-organize-undo-");
const QString kRestoreCopyPrefix = QStringLiteral(".vesk-organize-restore-");

// The extension a hidden copy's name carries (that of the file it copies).
QString extensionOf(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? QString() : name.mid(dot + 1);
}

// The extension a staging name takes from `path` (none for a name without
// one, or one ending in ".").
QString stagingExtensionOf(const QString& path)
{
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 || dot + 1 == name.size() ? QString() : name.mid(dot + 1);
}

// The hidden copies named `prefix`… in `folder`, as paths.
QStringList hiddenCopiesIn(const QString& folder, const QString& prefix)
{
    QStringList found;
    const QStringList names = QDir(folder).entryList({prefix + QLatin1Char('*')},
        QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        if (isRegularFile(path))
            found.append(path);
    }
    return found;
}

VeskStatus removeCopy(const QString& copy)
{
    VeskResult<bool> removed = VeskAtomicPersistence::removeItemIfPresent(copy);
    if (!removed)
        return removed.error();
    if (*removed)
        (void)VeskAtomicPersistence::synchronizeDirectory(VeskAtomicPersistence::parentDirectory(copy));
    return {};
}

// An undo copy in `folder` whose operation's file is at neither place: put
// at the operation's source when its bytes are the recorded ones. True when
// it was put there.
VeskResult<bool> restoreLostFile(const QString& copy, const QList<const VeskOrganizationOperation*>& lost)
{
    const QString extension = extensionOf(copy.mid(copy.lastIndexOf(QLatin1Char('/')) + 1));
    std::optional<VeskFileDigest> digest;
    for (const VeskOrganizationOperation* operation : lost) {
        if (stagingExtensionOf(operation->source) != extension || occupied(operation->source))
            continue;
        if (!digest) {
            // Unreadable now: kept, and looked at again at the next start.
            VeskResult<VeskFileDigest> read = VeskLibraryOrganizer::sha256OfFile(copy);
            if (!read)
                return read.error();
            digest = *read;
        }
        if (digest->byteCount != *operation->installedByteCount || digest->sha256 != *operation->installedSHA256)
            continue;
        const std::lock_guard<std::recursive_mutex> guard(VeskAtomicPersistence::writeLock());
        if (VeskStatus linked = VeskAtomicPersistence::linkItem(copy, operation->source); !linked)
            return linked.error();
        if (VeskStatus synced = VeskAtomicPersistence::synchronizeDirectory(
                VeskAtomicPersistence::parentDirectory(operation->source));
            !synced)
            return synced.error();
        return true;
    }
    return false;
}

} // namespace

bool occupied(const QString& path)
{
    struct stat status {};
    return ::lstat(posixcalls::nativePath(path).constData(), &status) == 0;
}

bool isRegularFile(const QString& path)
{
    struct stat status {};
    return ::lstat(posixcalls::nativePath(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

std::mutex& liveUndoLock()
{
    static std::mutex lock;
    return lock;
}

VeskStatus sweepHiddenCopies(const VeskOrganizationManifest& manifest)
{
    namespace persistence = VeskAtomicPersistence;
    // Per folder, the operations whose file would come back into it.
    QHash<QString, QList<const VeskOrganizationOperation*>> bySourceFolder;
    QHash<QString, QList<const VeskOrganizationOperation*>> byDestinationFolder;
    for (const VeskOrganizationOperation& operation : manifest.operations) {
        if (operation.moved)
            bySourceFolder[persistence::parentDirectory(persistence::standardizedPath(operation.source))].append(
                &operation);
        if (operation.replacedBackup)
            byDestinationFolder[persistence::parentDirectory(persistence::standardizedPath(operation.destination))]
                .append(&operation);
    }

    for (auto it = bySourceFolder.cbegin(); it != bySourceFolder.cend(); ++it) {
        const QStringList copies = hiddenCopiesIn(it.key(), kUndoCopyPrefix);
        if (copies.isEmpty())
            continue;
        // Files found at neither place, and whose bytes a copy can be told by.
        QList<const VeskOrganizationOperation*> lost;
        for (const VeskOrganizationOperation* operation : *it)
            if (operation->installedByteCount && operation->installedSHA256 && !occupied(operation->source)
                && !occupied(operation->destination))
                lost.append(operation);
        for (const QString& copy : copies) {
            if (!lost.isEmpty()) {
                VeskResult<bool> restored = restoreLostFile(copy, lost);
                if (!restored)
                    return restored.error();
                if (*restored)
                    continue;
            }
            if (VeskStatus removed = removeCopy(copy); !removed)
                return removed;
        }
    }

    for (auto it = byDestinationFolder.cbegin(); it != byDestinationFolder.cend(); ++it) {
        const QStringList copies = hiddenCopiesIn(it.key(), kRestoreCopyPrefix);
        if (copies.isEmpty())
            continue;
        // A replaced file's copy whose file is nowhere else cannot be
        // checked (its backup's digest is not recorded): it stays.
        bool lost = false;
        for (const VeskOrganizationOperation* operation : *it)
            lost = lost || (!occupied(operation->destination) && !occupied(*operation->replacedBackup));
        if (lost)
            continue;
        for (const QString& copy : copies)
            if (VeskStatus removed = removeCopy(copy); !removed)
                return removed;
    }
    return {};
}

QList<VeskOrganizationPathChange> filesBack(const VeskOrganizationManifest& manifest)
{
    QList<VeskOrganizationPathChange> back;
    for (const VeskOrganizationOperation& operation : manifest.operations)
        if (operation.moved && isRegularFile(operation.source) && !occupied(operation.destination))
            back.append({operation.destination, operation.source});
    return back;
}

QList<VeskOrganizationPathChange> movesStanding(const VeskOrganizationManifest& manifest)
{
    QList<VeskOrganizationPathChange> standing;
    for (const VeskOrganizationOperation& operation : manifest.operations)
        if (operation.moved && occupied(operation.destination) && !occupied(operation.source))
            standing.append({operation.source, operation.destination});
    return standing;
}

} // namespace vesk::OrganizationUndoNotes
