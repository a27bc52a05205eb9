#include "VeskOrganizationRun.h"

#include "OrganizationPaths.h"
#include "VeskFileTransfer.h"
#include "VeskLibraryOrganizer.h"
#include "VeskOrganizationManifestReader.h"
#include "VeskOrganizationUndoNotes.h"
#include "VeskOrganizationOperation.h"
#include "VeskTargetProbe.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskUuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>

#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vesk {

namespace {

const QString kTemporaryPrefix = QStringLiteral(".vesk-organize-");

// A path below the root as its folder (relative to the root) and name.
struct Entry {
    QString folder;
    QString name;
};

Entry entryBelow(const QString& path, const QString& root)
{
    // The journal's reader has checked that every path lies below the root.
    const QString relative = OrganizationPaths::relativeBelow(path, root).value_or(QString());
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? Entry{QString(), relative} : Entry{relative.left(slash), relative.mid(slash + 1)};
}

// The digest of the regular file `name` in `folder`, with its status.
std::optional<VeskFileDigest> digestOf(const VeskFolderDescriptor& folder, const QString& name, struct stat* status)
{
    VeskResult<int> fd = folder.openForReading(name, status);
    if (!fd)
        return std::nullopt;
    VeskResult<VeskFileDigest> digest = VeskFileTransfer::hashDescriptor(*fd, folder.pathOf(name));
    ::close(*fd);
    return digest ? std::optional<VeskFileDigest>(*digest) : std::nullopt;
}

// Finishes or rolls back one operation that the journal does not show
// done. True when it stands (its destination holds the recorded bytes).
VeskResult<bool> settleOperation(const VeskRootDirectory& root, const VeskJournalOperation& operation)
{
    const Entry destination = entryBelow(operation.destination, root.path());
    VeskResult<VeskFolderDescriptor> folder = root.openFolder(destination.folder, false);
    struct stat installed {};
    bool stands = false;
    if (folder) {
        const std::optional<VeskFileDigest> digest = digestOf(*folder, destination.name, &installed);
        stands = digest && digest->byteCount == operation.size && digest->sha256 == operation.sha256;
    }

    if (stands) {
        if (!operation.moved)
            return true;
        // The source goes only while it is still the file that was hashed
        // and holds the bytes that now stand at the destination.
        const QString sourceFolder = VeskAtomicPersistence::parentDirectory(operation.source);
        const QString sourceName = operation.source.section(QLatin1Char('/'), -1);
        VeskResult<VeskFolderDescriptor> sources = VeskFolderDescriptor::openPath(sourceFolder, true);
        if (!sources)
            return true;
        const std::optional<struct stat> source = sources->entryStatus(sourceName);
        if (!source || !S_ISREG(source->st_mode) || quint64(source->st_dev) != operation.sourceDevice
            || quint64(source->st_ino) != operation.sourceInode)
            return true;
        bool same = source->st_dev == installed.st_dev && source->st_ino == installed.st_ino;
        if (!same) {
            const std::optional<VeskFileDigest> digest = digestOf(*sources, sourceName, nullptr);
            same = digest && digest->byteCount == operation.size && digest->sha256 == operation.sha256;
        }
        if (same) {
            VeskResult<bool> removed = sources->remove(sourceName);
            if (!removed)
                return removed.error();
            if (VeskStatus synced = sources->synchronize(); !synced)
                return synced.error();
        }
        return true;
    }

    // Rolled back: a replaced file goes back where it was.
    if (!operation.backup.isEmpty()) {
        const Entry backup = entryBelow(operation.backup, root.path());
        VeskResult<VeskFolderDescriptor> backups = root.openFolder(backup.folder, false);
        if (backups && backups->entryStatus(backup.name) && folder) {
            if (!folder->entryStatus(destination.name)) {
                if (VeskStatus linked = backups->link(backup.name, *folder, destination.name); !linked)
                    return linked.error();
                if (VeskStatus synced = folder->synchronize(); !synced)
                    return synced.error();
            }
            VeskResult<bool> removed = backups->remove(backup.name);
            if (!removed)
                return removed.error();
        }
    }
    return false;
}

VeskStatus removeTemporary(const VeskRootDirectory& root, const QString& path)
{
    const Entry temporary = entryBelow(path, root.path());
    if (!temporary.name.startsWith(kTemporaryPrefix))
        return {};
    VeskResult<VeskFolderDescriptor> folder = root.openFolder(temporary.folder, false);
    if (!folder)
        return {};
    VeskResult<bool> removed = folder->remove(temporary.name);
    if (!removed)
        return removed.error();
    return *removed ? folder->synchronize() : VeskStatus();
}

// A run that died before its journal's first line was whole made no
// copy and moved nothing: its journal and pointer go, and no manifest is
// written for it.
VeskOrganizationRunResult removeJournalThatNeverBegan(const QString& journalPath, const QString& pointerFolder)
{
    VeskOrganizationRunResult result;
    const QString journalName = journalPath.section(QLatin1Char('/'), -1);
    const QString prefix = VeskOrganizationJournal::fileName(QString()).section(QLatin1Char('.'), 0, -2);
    const QString runID = journalName.mid(prefix.size()).section(QLatin1Char('.'), 0, 0);
    VeskResult<VeskRootDirectory> root = VeskRootDirectory::open(OrganizationPaths::folderOf(journalPath));
    if (!root) {
        result.error = root.error();
        return result;
    }
    if (VeskResult<bool> removed = root->folder().remove(journalName); !removed) {
        result.error = removed.error();
        return result;
    }
    (void)root->folder().synchronize();
    if (isUuidString(runID)) {
        VeskOrganizationJournal::removeRelinkNote(pointerFolder, runID);
        VeskOrganizationJournal::removePointer(pointerFolder, runID);
    }
    return result;
}

// A run whose journal is settled but whose relink note is left was killed
// (or the program closed) before the library holding its moved records was
// saved: its manifest gives the moves again, those that still stand (the
// file at its destination, none at its source: an undo since, or the user,
// may have moved it back). A note whose manifest is gone while its root is
// there has nothing left to follow; one whose root is away (a drive not
// mounted) waits for it.
void appendUnfollowedRuns(const QString& pointerFolder, QList<VeskOrganizationRunResult>& results)
{
    QSet<QString> known;
    for (const VeskOrganizationRunResult& result : std::as_const(results))
        known.insert(result.runID);
    for (const auto& [runID, journal] : VeskOrganizationJournal::pointers(pointerFolder))
        known.insert(runID);
    for (const auto& [runID, manifestPath] : VeskOrganizationJournal::relinkNotes(pointerFolder)) {
        if (known.contains(runID))
            continue;
        const VeskResult<VeskOrganizationManifest> manifest = VeskOrganizationManifestReader::read(manifestPath);
        if (!manifest) {
            if (QFileInfo(OrganizationPaths::folderOf(manifestPath)).isDir())
                VeskOrganizationJournal::removeRelinkNote(pointerFolder, runID);
            continue;
        }
        VeskOrganizationRunResult run;
        run.runID = runID;
        run.manifestPath = manifestPath;
        for (const VeskOrganizationPathChange& move : OrganizationUndoNotes::movesStanding(*manifest))
            run.files.append(VeskOrganizedFile{move.from, move.to, true});
        results.append(std::move(run));
    }
}

// An undo whose note is left was killed (or the program closed) before the
// records that follow the files it moved back were saved: its hidden copies
// go, and the files that stand at their sources again come back as a result
// of their own, for their records to follow. Notes wait while an undo of
// this process is under way (its own note among them).
void appendKilledUndos(const QString& pointerFolder, QList<VeskOrganizationRunResult>& results)
{
    std::unique_lock live(OrganizationUndoNotes::liveUndoLock(), std::try_to_lock);
    if (!live.owns_lock())
        return;
    for (const auto& [undoID, manifestPath] : VeskOrganizationJournal::undoNotes(pointerFolder)) {
        const VeskResult<VeskOrganizationManifest> manifest = VeskOrganizationManifestReader::read(manifestPath);
        if (!manifest) {
            if (QFileInfo(OrganizationPaths::folderOf(manifestPath)).isDir())
                VeskOrganizationJournal::removeUndoNote(pointerFolder, undoID);
            continue;
        }
        VeskOrganizationRunResult undo;
        undo.runID = undoID;
        undo.manifestPath = manifestPath;
        undo.undo = true;
        if (VeskStatus swept = OrganizationUndoNotes::sweepHiddenCopies(*manifest); !swept)
            undo.error = swept.error();
        for (const VeskOrganizationPathChange& back : OrganizationUndoNotes::filesBack(*manifest))
            undo.files.append(VeskOrganizedFile{back.from, back.to, true});
        results.append(std::move(undo));
    }
}

} // namespace

VeskOrganizationRunResult settleOrganizationJournal(const QString& journalPath, const QString& pointerFolder,
    bool wait)
{
    VeskOrganizationRunResult result;
    const int lock = ::open(QFile::encodeName(journalPath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (lock < 0) {
        result.error = VeskError::posix(errno, journalPath);
        return result;
    }
    const auto unlock = qScopeGuard([lock] { ::close(lock); });
    int locked;
    do
        locked = ::flock(lock, LOCK_EX | (wait ? 0 : LOCK_NB));
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        result.error = errno == EWOULDBLOCK ? VeskError::file(VeskFileErrorCode::fileWriteFileExists, journalPath)
                                            : VeskError::posix(errno, journalPath);
        return result;
    }
    VeskResult<VeskJournalContents> contents = VeskOrganizationJournal::read(journalPath);
    if (!contents) {
        result.error = contents.error();
        return result;
    }
    if (!contents->began)
        return removeJournalThatNeverBegan(journalPath, pointerFolder);
    result.runID = contents->runID;
    VeskResult<VeskRootDirectory> root = VeskRootDirectory::open(contents->root);
    if (!root) {
        result.error = root.error();
        return result;
    }
    result.manifestPath = contents->manifestPath;

    // An operation that cannot be settled now does not keep the others out
    // of the manifest: every operation the journal shows done is listed, so
    // that an undo finds it, and the journal stays for a later attempt.
    std::optional<VeskError> unsettled;
    QList<VeskOrganizationOperation> operations;
    for (const VeskJournalOperation& operation : std::as_const(contents->operations)) {
        if (!operation.done) {
            if (unsettled)
                continue;
            VeskResult<bool> stands = settleOperation(*root, operation);
            if (!stands) {
                unsettled = stands.error();
                continue;
            }
            if (!*stands)
                continue;
        }
        operations.append(operation.manifestOperation());
        result.files.append(VeskOrganizedFile{operation.source, operation.destination, operation.moved});
    }
    if (!unsettled) {
        QStringList temporaries = contents->temporaries;
        for (const VeskJournalOperation& operation : std::as_const(contents->operations))
            if (!operation.temporary.isEmpty())
                temporaries.append(operation.temporary);
        for (const QString& temporary : std::as_const(temporaries)) {
            if (VeskStatus removed = removeTemporary(*root, temporary); !removed) {
                unsettled = removed.error();
                break;
            }
        }
    }

    if (VeskStatus written
        = VeskLibraryOrganizer::writeManifest(operations, contents->manifestPath, contents->createdFolders);
        !written) {
        result.error = unsettled ? *unsettled : written.error();
        return result;
    }
    if (unsettled) {
        result.error = unsettled;
        return result;
    }
    const QString journalName = journalPath.section(QLatin1Char('/'), -1);
    if (VeskResult<bool> removed = root->folder().remove(journalName); !removed) {
        result.error = removed.error();
        return result;
    }
    (void)root->folder().synchronize();
    VeskOrganizationJournal::removePointer(pointerFolder, contents->runID);
    return result;
}

QList<VeskOrganizationRunResult> VeskLibraryOrganizer::recoverUnfinishedRuns(const QString& pointerFolder)
{
    QList<VeskOrganizationRunResult> results;
    QString folder = pointerFolder;
    if (folder.isEmpty()) {
        VeskResult<QString> standard = VeskOrganizationJournal::defaultPointerFolder();
        if (!standard)
            return results;
        folder = *standard;
    }
    // A pointer whose writing was cut short leaves only a staging file.
    VeskAtomicPersistence::removeStaleStagingFiles(folder);
    for (const auto& [runID, journalPath] : VeskOrganizationJournal::pointers(folder)) {
        if (VeskOrganizationRun::isBeginning(runID))
            continue;
        struct stat st {};
        if (::lstat(QFile::encodeName(journalPath).constData(), &st) != 0 && errno == ENOENT) {
            // The run ended, or never began, before its pointer went: killed
            // while probing its root, it left its probe files there.
            VeskTargetProbe::removeLeftovers(QFileInfo(journalPath).path());
            VeskOrganizationJournal::removePointer(folder, runID);
            continue;
        }
        VeskOrganizationRunResult settled = settleOrganizationJournal(journalPath, folder, false);
        // A run of this process that is still going is no unfinished run.
        if (settled.error && settled.error->isFile(VeskFileErrorCode::fileWriteFileExists))
            continue;
        results.append(std::move(settled));
    }
    appendUnfollowedRuns(folder, results);
    appendKilledUndos(folder, results);
    return results;
}

QList<VeskOrganizationPathChange> VeskLibraryOrganizer::pathsAwaitingRelink(const QString& pointerFolder)
{
    QString folder = pointerFolder;
    if (folder.isEmpty()) {
        VeskResult<QString> standard = VeskOrganizationJournal::defaultPointerFolder();
        if (!standard)
            return {};
        folder = *standard;
    }
    QList<VeskOrganizationPathChange> changes;
    // A run killed on the way lists its moves in its journal until the
    // journal is settled, and only then in its manifest: the journals are
    // read first, so that a run settled meanwhile is found in its manifest.
    for (const auto& [runID, journalPath] : VeskOrganizationJournal::pointers(folder))
        if (const VeskResult<VeskJournalContents> contents = VeskOrganizationJournal::read(journalPath))
            for (const VeskJournalOperation& operation : contents->operations)
                if (operation.moved)
                    changes.append({operation.source, operation.destination});
    for (const auto& [runID, manifestPath] : VeskOrganizationJournal::relinkNotes(folder))
        if (const VeskResult<VeskOrganizationManifest> manifest = VeskOrganizationManifestReader::read(manifestPath))
            changes += OrganizationUndoNotes::movesStanding(*manifest);
    for (const auto& [undoID, manifestPath] : VeskOrganizationJournal::undoNotes(folder))
        if (const VeskResult<VeskOrganizationManifest> manifest = VeskOrganizationManifestReader::read(manifestPath))
            changes += OrganizationUndoNotes::filesBack(*manifest);
    return changes;
}

qint64 VeskLibraryOrganizer::followMovedFiles(const VeskOrganizationRunResult& run, const RecordRelinker& relinker,
    const QString& pointerFolder)
{
    QList<VeskOrganizationPathChange> changes;
    for (const VeskOrganizedFile& file : run.files)
        if (file.moved)
            changes.append(VeskOrganizationPathChange{file.source, file.destination});
    VeskRelinkOutcome outcome;
    if (relinker && !changes.isEmpty())
        outcome = relinker(changes);
    if (!outcome.saved || run.runID.isEmpty())
        return outcome.skippedCount;
    QString folder = pointerFolder;
    if (folder.isEmpty()) {
        VeskResult<QString> standard = VeskOrganizationJournal::defaultPointerFolder();
        if (!standard)
            return outcome.skippedCount;
        folder = *standard;
    }
    // A killed undo whose hidden copies could not all be removed is looked
    // at again at the next start.
    if (run.undo) {
        if (!run.error)
            VeskOrganizationJournal::removeUndoNote(folder, run.runID);
        return outcome.skippedCount;
    }
    // A run whose journal is still to be settled has more moves to follow.
    if (!VeskOrganizationJournal::hasPointer(folder, run.runID))
        VeskOrganizationJournal::removeRelinkNote(folder, run.runID);
    return outcome.skippedCount;
}

} // namespace vesk
