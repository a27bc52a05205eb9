#include "VeskLibraryOrganizer.h"

#include "OrganizationPaths.h"
#include "VeskLibraryOrganizerError.h"
#include "VeskOrganizationJournal.h"
#include "VeskOrganizationManifestReader.h"
#include "VeskOrganizationUndoNotes.h"
#include "VeskRootDirectory.h"
#include "core/VeskAtomicPersistence.h"
#include "core/VeskDirectorySafety.h"
#include "core/VeskPosixCalls.h"
#include "core/VeskTaskContext.h"
#include "core/VeskUuid.h"

#include <QHash>

#include <algorithm>

#include <sys/stat.h>

namespace vesk {

namespace {

// Something stands at `path`, following a last symbolic link (a dangling
// link is nothing).
bool existsFollowing(const QString& path)
{
    struct stat status {};
    return ::stat(posixcalls::nativePath(path).constData(), &status) == 0;
}

using OrganizationUndoNotes::isRegularFile;
using OrganizationUndoNotes::occupied;

// Both paths name one file (the same path spelt differently, a folder
// reached twice, a case-insensitive volume): removing one removes both.
bool sameFile(const QString& a, const QString& b)
{
    struct stat first {};
    struct stat second {};
    return ::stat(posixcalls::nativePath(a).constData(), &first) == 0
        && ::stat(posixcalls::nativePath(b).constData(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}

std::optional<VeskFileDigest> recordedDigest(const VeskOrganizationOperation& operation)
{
    if (!operation.installedByteCount || !operation.installedSHA256)
        return std::nullopt;
    return VeskFileDigest{*operation.installedByteCount, *operation.installedSHA256};
}

// Removes those of `folders` (made by the run, below `root`) that are empty
// now, each folder's own folders before it; returns how many went. A folder
// that holds anything, or is no folder any more, stays; so does one that
// cannot be removed, since the files are back whatever happens to it.
qint64 removeEmptiedFolders(const QStringList& folders, const QString& root)
{
    if (folders.isEmpty())
        return 0;
    VeskResult<VeskRootDirectory> opened = VeskRootDirectory::open(root);
    if (!opened)
        return 0;
    QStringList deepestFirst;
    for (const QString& folder : folders) {
        const QString clean = VeskAtomicPersistence::standardizedPath(folder);
        if (const std::optional<QString> relative = OrganizationPaths::relativeBelow(clean, root);
            relative && !relative->isEmpty())
            deepestFirst.append(*relative);
    }
    std::stable_sort(deepestFirst.begin(), deepestFirst.end(),
        [](const QString& a, const QString& b) { return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/')); });
    qint64 removed = 0;
    for (const QString& relative : std::as_const(deepestFirst)) {
        const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
        VeskResult<VeskFolderDescriptor> parent = opened->openFolder(slash < 0 ? QString() : relative.left(slash), false);
        if (!parent)
            continue;
        const VeskResult<bool> gone = parent->removeEmptyFolder(relative.mid(slash + 1));
        if (gone && *gone) {
            ++removed;
            (void)parent->synchronize();
        }
    }
    return removed;
}

// Undoes one manifest's operations; collects what it did in `report`. The
// watched folders' `hold`, when there is one, is told of each rename before
// it is made: the records follow the undo once, from its own report, and the
// watcher takes none of its renames for a user's.
class UndoWalk {
public:
    UndoWalk(QString manifestPath, QString root, VeskOrganizationUndoReport& report, VeskMoveHold* hold)
        : m_manifestPath(std::move(manifestPath)), m_root(std::move(root)), m_report(report), m_hold(hold) { }

    // Notes which folder stands at (or nearest above) each moved file's
    // source folder now, as the hold begins. A rename of one of them from
    // here on is followed only after the undo has had its records follow
    // its own moves: a file put back into a folder made anew at the old
    // path would have its record carried off by that rename to where the
    // file is not. Folders already noted keep their first note.
    void noteSourceFolders(const QList<VeskOrganizationOperation>& operations)
    {
        for (const VeskOrganizationOperation& operation : operations) {
            if (!operation.moved)
                continue;
            const QString folder
                = VeskAtomicPersistence::parentDirectory(VeskAtomicPersistence::standardizedPath(operation.source));
            if (!m_sourceFolders.contains(folder))
                m_sourceFolders.insert(folder, standingFolder(folder));
        }
    }

    // Checks every operation before any is reversed.
    VeskStatus preflight(const QList<VeskOrganizationOperation>& operations) const
    {
        const QString backups = OrganizationPaths::joined(m_root, VeskOrganizationManifest::backupsFolderName());
        for (const VeskOrganizationOperation& operation : operations) {
            const QString destination = VeskAtomicPersistence::standardizedPath(operation.destination);
            if (!VeskLibraryOrganizer::isInsideRoot(destination, m_root))
                return VeskLibraryOrganizerError::unsafeFile(destination);
            if (operation.installedByteCount.has_value() != operation.installedSHA256.has_value())
                return VeskLibraryOrganizerError::unsafeFile(m_manifestPath);
            if (operation.replacedBackup
                && !VeskLibraryOrganizer::isInsideRoot(*operation.replacedBackup, backups))
                return VeskLibraryOrganizerError::unsafeFile(*operation.replacedBackup);
        }
        return {};
    }

    VeskStatus reverse(const VeskOrganizationOperation& operation)
    {
        const QString source = VeskAtomicPersistence::standardizedPath(operation.source);
        const QString destination = VeskAtomicPersistence::standardizedPath(operation.destination);
        if (VeskStatus folder = createDirectoriesWithinRoot(
                VeskAtomicPersistence::parentDirectory(destination), m_root, true);
            !folder)
            return folder;

        bool kept = false;
        if (existsFollowing(destination)) {
            VeskResult<bool> reversed = reverseInstalledFile(operation, source, destination);
            if (!reversed)
                return reversed.error();
            kept = !*reversed;
        } else if (operation.moved && !occupied(destination) && isRegularFile(source)) {
            // Already back (an undo killed after putting it there, or the
            // user): its records follow it all the same.
            m_report.relinked.append({destination, source});
        }
        if (!operation.replacedBackup || kept)
            return {};
        return restoreBackup(VeskAtomicPersistence::standardizedPath(*operation.replacedBackup), destination);
    }

private:
    // Returns false when the organized file was kept.
    VeskResult<bool> reverseInstalledFile(
        const VeskOrganizationOperation& operation, const QString& source, const QString& destination)
    {
        VeskResult<VeskFileDigest> installed = VeskLibraryOrganizer::sha256OfFile(destination);
        if (!installed)
            return installed.error();
        const std::optional<VeskFileDigest> recorded = recordedDigest(operation);
        if (recorded && *installed != *recorded)
            return VeskLibraryOrganizerError::destinationChanged(destination);
        if (!recorded && !occupied(source))
            return VeskLibraryOrganizerError::destinationChanged(destination);

        if (!occupied(source)) {
            // A copy whose source is gone is the only copy left.
            if (!operation.moved) {
                ++m_report.keptCount;
                return false;
            }
            if (VeskStatus stands = sourceFolderStands(source); !stands)
                return stands.error();
            if (VeskStatus restored = VeskLibraryOrganizer::restoreMovedFile(destination, source, m_hold);
                !restored) {
                // Failed after the file was back (a folder could not be
                // synced): its records must still follow it.
                if (!occupied(destination) && occupied(source))
                    m_report.relinked.append({destination, source});
                return restored.error();
            }
            ++m_report.restoredCount;
            m_report.relinked.append({destination, source});
            return true;
        }

        // The organized file goes only when the source path holds exactly
        // what was organized; anything else there is not a copy of it.
        VeskResult<VeskFileDigest> atSource = VeskLibraryOrganizer::sha256OfFile(source);
        if (!atSource) {
            if (!recorded)
                return VeskLibraryOrganizerError::destinationChanged(destination);
            if (!VeskLibraryOrganizerError::is(atSource.error(), VeskLibraryOrganizerError::Kind::unsafeFile))
                return atSource.error();
        }
        if (atSource && sameFile(source, destination)) {
            ++m_report.keptCount;
            return false;
        }
        if (!atSource || *atSource != *installed) {
            if (!recorded)
                return VeskLibraryOrganizerError::destinationChanged(destination);
            ++m_report.keptCount;
            return false;
        }
        VeskResult<bool> removed = VeskAtomicPersistence::removeItemIfPresent(destination);
        if (!removed)
            return removed.error();
        if (!*removed)
            return VeskError::file(VeskFileErrorCode::fileNoSuchFile, destination);
        ++m_report.removedCount;
        if (operation.moved)
            m_report.relinked.append({destination, source});
        else
            m_report.removedCopies.append(destination);
        return true;
    }

    VeskStatus restoreBackup(const QString& backup, const QString& destination)
    {
        if (!existsFollowing(backup))
            return {};
        if (VeskStatus folder = createDirectoriesWithinRoot(VeskAtomicPersistence::parentDirectory(backup), m_root, false);
            !folder)
            return folder;
        if (occupied(destination))
            return VeskError::file(VeskFileErrorCode::fileWriteFileExists, destination);
        if (VeskStatus restored = VeskLibraryOrganizer::restoreReplacedFile(backup, destination, m_hold); !restored)
            return restored;
        ++m_report.restoredBackupCount;
        return {};
    }

    // A folder as it stood when noted: its path and identity.
    struct StandingFolder {
        QString path;
        dev_t device = 0;
        ino_t inode = 0;
    };

    static std::optional<StandingFolder> standingFolder(QString path)
    {
        for (;;) {
            struct stat status {};
            if (::stat(posixcalls::nativePath(path).constData(), &status) == 0 && S_ISDIR(status.st_mode))
                return StandingFolder{path, status.st_dev, status.st_ino};
            const QString parent = VeskAtomicPersistence::parentDirectory(path);
            if (parent == path)
                return std::nullopt;
            path = parent;
        }
    }

    // Refuses to put a file back once the folder noted for its source
    // folder no longer stands at its path.
    VeskStatus sourceFolderStands(const QString& source) const
    {
        const auto noted = m_sourceFolders.constFind(VeskAtomicPersistence::parentDirectory(source));
        if (noted == m_sourceFolders.cend() || !noted->has_value())
            return {};
        const StandingFolder& folder = **noted;
        struct stat status {};
        if (::stat(posixcalls::nativePath(folder.path).constData(), &status) != 0 || !S_ISDIR(status.st_mode)
            || status.st_dev != folder.device || status.st_ino != folder.inode)
            return VeskLibraryOrganizerError::folderMoved(folder.path);
        return {};
    }

    QString m_manifestPath;
    QString m_root;
    VeskOrganizationUndoReport& m_report;
    VeskMoveHold* m_hold;
    QHash<QString, std::optional<StandingFolder>> m_sourceFolders;
};

} // namespace

VeskResult<VeskOrganizationUndoReport> VeskLibraryOrganizer::undo(const QString& manifestPath, std::stop_token stop) const
{
    const VeskTaskContext::Scope scope(stop.stop_possible() ? stop : VeskTaskContext::currentStopToken());
    const QString path = VeskAtomicPersistence::standardizedPath(manifestPath);
    const QString root = VeskAtomicPersistence::parentDirectory(path);
    // Held before the recovery below, which may move files too.
    const std::shared_ptr<VeskMoveHold> held = holdMoves();

    // A manifest that would be refused is refused before anything, the
    // recovery of unfinished runs included, is touched.
    VeskResult<VeskOrganizationManifest> manifest = VeskOrganizationManifestReader::read(path);
    if (!manifest)
        return manifest.error();
    VeskOrganizationUndoReport report;
    UndoWalk walk(path, root, report, held.get());
    walk.noteSourceFolders(manifest->operations);
    if (m_recoveryHook) {
        if (VeskStatus recovered = m_recoveryHook(root); !recovered)
            return recovered.error();
        // Recovery may have completed this very manifest.
        manifest = VeskOrganizationManifestReader::read(path);
        if (!manifest)
            return manifest.error();
        walk.noteSourceFolders(manifest->operations);
    }
    if (VeskStatus real = createDirectoriesWithinRoot(root, root, false); !real)
        return real.error();

    if (VeskStatus checked = walk.preflight(manifest->operations); !checked)
        return checked.error();

    // Noted before anything moves, as a run is: a kill from here on leaves
    // the note, and the next start removes this undo's hidden copies and
    // has the records follow the files already back.
    std::unique_lock live(OrganizationUndoNotes::liveUndoLock());
    QString pointerFolder = m_pointerFolder;
    if (pointerFolder.isEmpty()) {
        VeskResult<QString> standard = VeskOrganizationJournal::defaultPointerFolder();
        if (!standard)
            return standard.error();
        pointerFolder = *standard;
    }
    const QString undoID = makeUuidString();
    if (VeskStatus noted = VeskOrganizationJournal::writeUndoNote(pointerFolder, undoID, path); !noted)
        return noted.error();

    VeskStatus outcome;
    const QList<VeskOrganizationOperation>& operations = manifest->operations;
    for (qsizetype index = operations.size() - 1; index >= 0 && outcome.ok(); --index) {
        if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
            outcome = cancelled;
        else
            outcome = walk.reverse(operations[index]);
    }
    // The folders the run made go once the walk has emptied them, however
    // it ended: a later undo makes again what it needs.
    report.removedFolderCount = removeEmptiedFolders(manifest->createdFolders, root);
    live.unlock();
    // Files already back at their sources are relinked however the undo
    // ends; the note goes once their records are saved. They are handed over
    // in the manifest's order, so that a whole undo's moves are the run's
    // reversed and the journal of moves can name the manifest for them.
    VeskRelinkOutcome relinked;
    if (m_recordRelinker && !report.relinked.isEmpty())
        relinked = m_recordRelinker(QList<VeskOrganizationPathChange>(report.relinked.crbegin(), report.relinked.crend()));
    report.relinkSkippedCount = relinked.skippedCount;
    if (relinked.saved)
        VeskOrganizationJournal::removeUndoNote(pointerFolder, undoID);
    if (m_recordRemover && !report.removedCopies.isEmpty())
        m_recordRemover(report.removedCopies);
    if (!outcome)
        return outcome.error();
    return report;
}

} // namespace vesk
