/*
 * Carries out a collection export: it prepares the root folder, then writes each playlist to a
 * hidden temporary file and commits that under a free name, copying audio on the way if asked.
 * ExportRun holds what committed playlists share, and PlaylistWork what the current one has made.
 * Copies and numbering pass from the second to the first only after the playlist file is
 * committed. When a playlist fails, exportLibraryCollection removes its temporary file and its
 * copies, then goes on with the next, or stops if the cause was a cancellation.
 */
#include "LibraryCollectionExport.h"

#include "ExportFileCommit.h"
#include "ExportLayout.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskDirectorySafety.h"
#include "core/VeskTaskContext.h"
#include "core/VeskUuid.h"
#include "playlistformats/M3UPlaylistFile.h"

#include <QHash>

#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace P = VeskAtomicPersistence;
using namespace ExportLayout;

namespace {

// The state of one run.
struct ExportRun {
    QString root;
    QString media;
    bool copying = false;
    QHash<QString, QString> copiedFiles; // source path -> copy, of committed playlists
    ExportSuffixMemory playlistMemory;
    ExportSuffixMemory mediaMemory;
    LibraryCollectionExportReport report;
};

// One playlist in progress.
struct PlaylistWork {
    QHash<QString, QString> copies;      // source path -> copy, made for this playlist
    // Each item keeps its allocation, so that the numbering can be remembered once the playlist is
    // committed.
    QList<ExportedMediaCopy> madeCopies; // in the order made
    // Holds a value only from the creation of the temporary file until it is closed; one left
    // after a failure has to be abandoned.
    std::optional<M3UPlaylistFile> file;
    QString temporary;
    // Set once the copies belong to the run; from then on rollbackCopiedMedia leaves them alone.
    bool committed = false;
};

// Makes the copy of the open source for this playlist; returns its path.
VeskResult<QString> copyMedia(ExportRun& run, PlaylistWork& work, const QString& source, const VeskOpenedFile& opened,
    const LibraryTrackRecord& record)
{
    const QString album = albumFolder(run.media, record);
    if (VeskStatus made = createDirectoriesWithinRoot(album, run.root, true); !made)
        return made.error();
    const QString extension = mediaExtension(source);
    // No set of taken names is needed, as earlier copies are on disk. The memory does not yet know
    // the copies of this playlist, but the disk test steps past them: a second "Song.mp3" for the
    // same album becomes "Song 2.mp3".
    const VeskUniqueURLAllocation allocation = allocateUniqueExportURL(album, mediaName(source, record), extension,
        nullptr, run.mediaMemory);
    // The bytes go to a hidden name first, so a copy that stops half way does not appear under the
    // allocated one.
    const QString staged = album + QLatin1Char('/') + QLatin1String(kExportMediaStagingPrefix) + makeUuidString()
        + QLatin1Char('.') + extension;
    if (VeskStatus copied = copyOpenFile(opened.descriptor, opened.size, staged); !copied) {
        (void)P::removeItemIfPresent(staged);
        return copied.error();
    }
    ExportSizeRule rule;
    rule.maximumBytes = opened.size;
    // A staged copy of another length than the source had when it was opened would not be the
    // whole file.
    rule.exactBytes = opened.size;
    // The status is kept and tested later, so that the staged name is cleared away whether or not
    // the commit succeeds.
    VeskStatus committed = commitExportedFile(staged, allocation.url, rule);
    (void)P::removeItemIfPresent(staged);
    if (!committed)
        return committed.error();
    // Recorded only after the commit, because a rollback deletes whatever is listed in madeCopies.
    work.copies.insert(source, allocation.url);
    work.madeCopies.append({source, allocation.url, allocation});
    return allocation.url;
}

// An early return leaves the temporary file and the finished copies in `work`; clearing them up is
// the caller's task.
VeskStatus exportPlaylist(ExportRun& run, PlaylistWork& work, const LibraryCollectionExportSnapshot& snapshot,
    const LibraryCollectionExportSnapshot::Playlist& playlist)
{
    const QString folder = playlistFolder(run.root, playlist);
    if (VeskStatus made = createDirectoriesWithinRoot(folder, run.root, true); !made)
        return made;
    const VeskUniqueURLAllocation allocation = allocateUniqueExportURL(folder, playlistFileName(playlist),
        playlistExtension(), nullptr, run.playlistMemory);
    const QString target = allocation.url;
    const QString targetFolder = P::parentDirectory(target);

    work.temporary = folder + QLatin1Char('/') + QLatin1String(kExportPlaylistStagingPrefix) + makeUuidString()
        + QStringLiteral(".tmp");
    VeskResult<VeskFileHandle> handle = P::makeFileHandle(work.temporary, P::kDocumentFilePermissions);
    if (!handle) {
        // This file was not created, so the caller must find no path to remove.
        work.temporary.clear();
        return handle.error();
    }
    work.file.emplace(std::move(*handle), kMaximumPlaylistBytes);
    if (VeskStatus written = work.file->writeM3ULine(QStringLiteral("#EXTM3U")); !written)
        return written;

    const qsizetype trackCount = snapshot.tracks.size();
    const qsizetype entries = std::min<qsizetype>(playlist.trackIndexes.size(), kMaximumEntries);
    for (qsizetype e = 0; e < entries; ++e) {
        if (VeskStatus live = VeskTaskContext::checkCancellation(); !live)
            return live;
        const qint64 index = playlist.trackIndexes[e];
        if (index < 0 || index >= trackCount)
            continue;
        const LibraryTrackRecord& record = snapshot.tracks[index];
        const std::optional<QString> source = entrySourcePath(record);
        if (!source) {
            // Counts entries, not distinct files: a missing track listed three times adds three
            // here, but one to the preview's missingFiles.
            ++run.report.skippedFiles;
            continue;
        }
        QString line;
        // A source copied for this playlist or a committed one is reused without being opened
        // again. Copies of a failed playlist are in neither map, so no line can point at a removed
        // file.
        if (run.copying && (run.copiedFiles.contains(*source) || work.copies.contains(*source))) {
            const QString copy = work.copies.contains(*source) ? work.copies.value(*source) : run.copiedFiles.value(*source);
            line = relativePlaylistPath(targetFolder, copy);
        } else {
            VeskResult<VeskOpenedFile> opened = P::openRegularFile(*source);
            if (!opened || opened->size <= 0) {
                if (opened)
                    ::close(opened->descriptor);
                ++run.report.skippedFiles;
                continue;
            }
            if (!run.copying) {
                ::close(opened->descriptor);
                line = *source;
            } else {
                // The result is tested after the descriptor is closed, so a failed copy leaks
                // nothing. A copy error fails the whole playlist, whereas a source that cannot be
                // opened only loses its entry.
                VeskResult<QString> copy = copyMedia(run, work, *source, *opened, record);
                ::close(opened->descriptor);
                if (!copy)
                    return copy.error();
                line = relativePlaylistPath(targetFolder, *copy);
            }
        }
        if (VeskStatus written = work.file->writeM3ULine(line); !written)
            return written;
    }

    // The loop checks only before an entry, so a stop during the last one, or in a playlist
    // without entries, would otherwise pass unseen.
    if (VeskStatus live = VeskTaskContext::checkCancellation(); !live)
        return live;
    VeskStatus closed = work.file->close();
    // Reset before the status is tested, so that after a failed close the caller does not abandon
    // a file that was already closed.
    work.file.reset();
    if (!closed)
        return closed;
    ExportSizeRule rule;
    rule.maximumBytes = kMaximumPlaylistBytes;
    if (VeskStatus committed = commitExportedFile(work.temporary, target, rule); !committed)
        return committed;

    // Must follow the commit: handed over earlier, a copy could be reused by a later playlist
    // after a rollback had deleted it.
    for (const ExportedMediaCopy& copy : work.madeCopies) {
        rememberAllocation(run.mediaMemory, copy.allocation);
        run.copiedFiles.insert(copy.sourcePath, copy.copyPath);
    }
    run.report.copiedFiles += int(work.madeCopies.size());
    work.committed = true;
    rememberAllocation(run.playlistMemory, allocation);
    ++run.report.exportedPlaylists;
    (void)P::removeItemIfPresent(work.temporary);
    return {};
}

void appendFailure(QList<QString>& failures, const QString& text)
{
    // Failures past the first 1000 are dropped without a trace in the report.
    if (failures.size() < kMaximumFailures)
        failures.append(text);
}

} // namespace

QString relativePlaylistPath(const QString& folder, const QString& file)
{
    const QStringList from = P::standardizedPath(folder).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList to = P::standardizedPath(file).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Whole components are compared, so "/E/Rock" and "/E/Rock 2" share only "E". From folder
    // "/E/Rock" to "/E/Media/A/B/S.mp3" one component is common, one ".." climbs out of "Rock",
    // and the result is "../Media/A/B/S.mp3".
    qsizetype common = 0;
    while (common < from.size() && common < to.size() && from[common] == to[common])
        ++common;
    QStringList parts;
    for (qsizetype i = common; i < from.size(); ++i)
        parts << QStringLiteral("..");
    for (qsizetype i = common; i < to.size(); ++i)
        parts << to[i];
    return parts.join(QLatin1Char('/'));
}

void rollbackCopiedMedia(bool committed, const QList<ExportedMediaCopy>& copies, QList<QString>& failures,
    const QString& playlistName)
{
    if (committed)
        return;
    for (qsizetype i = copies.size() - 1; i >= 0; --i) {
        // A removal that fails is noted and the loop goes on with the other copies. Only files are
        // removed; folders made for them stay.
        if (VeskStatus removed = P::removeItem(copies[i].copyPath); !removed)
            appendFailure(failures, playlistName + QStringLiteral(" media rollback: ") + removed.error().message);
    }
}

LibraryCollectionExportReport exportLibraryCollection(const LibraryCollectionExportSnapshot& snapshot,
    const QString& destination, const LibraryCollectionExportOptions& options, const CollectionExportProgress& progress)
{
    ExportRun run;
    run.root = P::standardizedPath(destination);
    run.media = mediaRoot(run.root);
    run.copying = options.copyAudioFiles;

    VeskStatus ready = P::ensureDirectoryExists(run.root);
    if (ready)
        ready = createDirectoriesWithinRoot(run.root, run.root, true);
    if (ready && run.copying)
        ready = createDirectoriesWithinRoot(run.media, run.root, true);
    // Without its folders the run ends here, with one failure in the report and no progress call.
    if (!ready) {
        run.report.failures.append(ready.error().message);
        return run.report;
    }

    const int total = int(std::min<qsizetype>(snapshot.playlists.size(), kMaximumPlaylists));
    bool cancelled = false;
    for (int k = 0; k < total; ++k) {
        if (VeskTaskContext::isCancelled()) {
            cancelled = true;
            break;
        }
        const LibraryCollectionExportSnapshot::Playlist& playlist = snapshot.playlists[k];
        if (progress)
            progress(k, total, playlist.name);
        // Fresh for each playlist, so nothing made for a failed one carries over to the next.
        PlaylistWork work;
        VeskStatus exported = exportPlaylist(run, work, snapshot, playlist);
        if (exported)
            continue;
        if (work.file)
            work.file->abandon();
        if (!work.temporary.isEmpty())
            (void)P::removeItemIfPresent(work.temporary);
        // A cancellation is not listed as a failure, but the copies of the unfinished playlist
        // still have to go.
        if (exported.error().isCancelled()) {
            rollbackCopiedMedia(work.committed, work.madeCopies, run.report.failures, playlist.name);
            cancelled = true;
            break;
        }
        // Added before the rollback, so the cause stands ahead of any removal errors that follow
        // from it.
        appendFailure(run.report.failures, playlist.name + QStringLiteral(": ") + exported.error().message);
        rollbackCopiedMedia(work.committed, work.madeCopies, run.report.failures, playlist.name);
    }
    // The closing call is left out after a cancellation. Its first number can be below the total,
    // as failed playlists are not counted.
    if (!cancelled && !VeskTaskContext::isCancelled() && progress)
        progress(run.report.exportedPlaylists, total, QString());
    return run.report;
}

} // namespace vesk
