// Moved files, whoever moved them (the user in a watched folder, the
// library organizer, its undo, the start-up recovery of either): written
// down first, then followed by everything that names them, as one step.

#include "state/queue/TrackRelinking.h"

#include "state/queue/PlaybackQueue.h"
#include "state/queue/QueueTrackLibrarySource.h"
#include "state/queue/ScanPathExistence.h"

#include "core/VeskPaths.h"
#include "library/LibraryMovedFiles.h"
#include "library/LibraryNormalization.h"
#include "library/MusicLibraryStore.h"

#include <QDateTime>
#include <QUrl>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace vesk {

namespace {

// Something that can be opened as a file is there (links followed).
bool isUsableFile(const QString& path)
{
    const ScanPathExistence found = scanPathExistence(path);
    return found.exists && !found.isFolder;
}

// old canonical path -> new path, for the paths that moved.
QHash<QString, QString> movedByOldKey(const QHash<QString, QString>& finals)
{
    QHash<QString, QString> moved;
    moved.reserve(finals.size());
    for (auto it = finals.cbegin(); it != finals.cend(); ++it)
        moved.insert(LibraryNormalization::canonicalID(it.key()), it.value());
    return moved;
}

} // namespace

TrackRelinking::FollowedMoves TrackRelinking::followMoves(
    const QList<FileMoveStep>& steps, const QStringList& watchedFolders)
{
    // Written down before anything changes: a kill from here on leaves the
    // move for the next start to follow wherever it is missing.
    (void)m_journal.note(steps, watchedFolders, false);
    return followNoted(steps, watchedFolders);
}

void TrackRelinking::noteHeldMoves(const QList<FileMoveStep>& steps, const QStringList& watchedFolders)
{
    (void)m_journal.note(steps, watchedFolders, true);
}

TrackRelinking::FollowedMoves TrackRelinking::followMovesHeldBefore(
    const QList<FileMoveStep>& steps, const QStringList& watchedFolders)
{
    const QList<FileMoveJournalEntry> held = m_journal.heldEntries();
    const bool noted = std::any_of(held.cbegin(), held.cend(), [&](const FileMoveJournalEntry& entry) {
        return entry.steps == steps && entry.watchedFolders == watchedFolders;
    });
    if (!noted)
        return followMoves(steps, watchedFolders);
    (void)m_journal.followHeld(steps, watchedFolders);
    return followNoted(steps, watchedFolders);
}

void TrackRelinking::followWrittenMovesIntoLibrary()
{
    m_journal.noteSequenceInUse(m_library.appliedFileMoves());
    for (const FileMoveJournalEntry& entry : m_journal.followedAfter(m_library.appliedFileMoves())) {
        QStringList paths;
        paths.reserve(m_library.tracks().size());
        for (const LibraryTrackRecord& record : m_library.tracks())
            paths.append(record.path);
        const QHash<QString, QString> moved
            = movedByOldKey(MovedPaths::followEntry(paths, entry.steps, entry.watchedFolders));
        (void)m_library.relinkRecords(LibraryMovedFiles::recordMoves(m_library, moved));
        m_library.setAppliedFileMoves(entry.sequence);
    }
}

TrackRelinking::FollowedMoves TrackRelinking::followNoted(
    const QList<FileMoveStep>& steps, const QStringList& watchedFolders)
{
    FollowedMoves followed;
    // Every path something names, once: where each ends is worked out for
    // all of them together.
    QStringList paths;
    QSet<QString> listed;
    const auto list = [&](const QString& path) {
        if (!path.isEmpty() && !listed.contains(path)) {
            listed.insert(path);
            paths.append(path);
        }
    };
    for (const Track& track : m_queue.tracks())
        if (track.url.isLocalFile())
            list(VeskPaths::path(track.url));
    const QList<PreviewQueueSnapshot*> setAside = m_host.setAsideQueues();
    for (const PreviewQueueSnapshot* aside : setAside)
        for (const Track& track : aside->tracks)
            if (track.url.isLocalFile())
                list(VeskPaths::path(track.url));
    for (const LibraryTrackRecord& record : m_library.tracks())
        list(record.path);
    const QHash<QString, QString> newPathByOld = movedByOldKey(MovedPaths::followEntry(paths, steps, watchedFolders));

    // The records first, all at once: a record stays only where another,
    // not moving away, holds its new id.
    const QList<QPair<QString, LibraryTrackSource>> recordMoves = LibraryMovedFiles::recordMoves(m_library, newPathByOld);
    const QSet<QString> stayed = m_library.relinkRecords(recordMoves);
    m_library.setAppliedFileMoves(m_journal.lastSequence());
    followed.skipped = stayed.size();
    QHash<QString, QString> idChanges;
    for (const auto& [oldID, moved] : recordMoves) {
        if (!stayed.contains(LibraryNormalization::canonicalID(oldID))) {
            idChanges.insert(oldID, moved.id);
            followed.destinations.insert(LibraryNormalization::canonicalID(VeskPaths::path(moved.url)));
        }
    }
    if (newPathByOld.isEmpty())
        return followed;

    QList<TrackMetadata> titleEntries;
    QSet<QString> titled;
    QSet<QString> stayedTracks;
    // The track `old` names once its file moved; none when it did not, or
    // when its record had to stay (a queue entry never leaves its record).
    const auto follow = [&](const Track& old) -> std::optional<Track> {
        if (!old.url.isLocalFile())
            return std::nullopt;
        const auto found = newPathByOld.constFind(LibraryNormalization::canonicalID(VeskPaths::path(old.url)));
        if (found == newPathByOld.constEnd())
            return std::nullopt;
        if (stayed.contains(LibraryNormalization::canonicalID(old.id))) {
            // Counted once, whichever queues hold it.
            if (!stayedTracks.contains(old.id)) {
                stayedTracks.insert(old.id);
                ++followed.skipped;
            }
            return std::nullopt;
        }
        Track relinked = old.relocated(QUrl::fromLocalFile(*found));
        // A missing track whose chain ends where no file stands either (a
        // run's moves followed at a start, its files renamed since by a move
        // held behind it) stays missing until a move brings it to its file:
        // the current one is loaded only then.
        if (!old.isAvailable)
            relinked.isAvailable = isUsableFile(VeskPaths::path(relinked.url));
        idChanges.insert(old.id, relinked.id);
        followed.destinations.insert(LibraryNormalization::canonicalID(VeskPaths::path(relinked.url)));
        if (VeskPaths::path(relinked.url) == relinked.id && !titled.contains(relinked.id)) {
            titled.insert(relinked.id);
            TrackMetadata entry;
            entry.path = relinked.id;
            entry.title = relinked.title;
            entry.subtitle = relinked.subtitle;
            entry.artworkSearchTerm = relinked.artworkSearchTerm;
            entry.lastUsed = QDateTime::currentDateTimeUtc();
            titleEntries.append(entry);
        }
        return relinked;
    };

    // A current track that was missing (restored while its file stood at
    // the path it was moved to) was never loaded: it is loaded now.
    std::optional<Track> reloadedCurrent;
    QStringList snapshot = m_queue.pathSnapshot();
    bool queueChanged = false;
    for (qsizetype index = 0; index < m_queue.count(); ++index) {
        const Track old = m_queue.tracks()[index];
        const std::optional<Track> relinked = follow(old);
        if (!relinked)
            continue;
        m_queue.replaceTrack(index, *relinked);
        queueChanged = true;
        if (!old.isAvailable && relinked->isAvailable && m_queue.currentIndex() == index)
            reloadedCurrent = relinked;
        if (index < snapshot.size())
            snapshot[index] = relinked->id;
    }
    // The queue a session holds aside comes back as the user left it, its
    // current item and position included, only naming the files where they
    // are now.
    for (PreviewQueueSnapshot* aside : setAside) {
        for (qsizetype index = 0; index < aside->tracks.size(); ++index) {
            const std::optional<Track> relinked = follow(aside->tracks[index]);
            if (!relinked)
                continue;
            aside->tracks[index] = *relinked;
            if (index < aside->trackPaths.size())
                aside->trackPaths[index] = relinked->id;
        }
    }
    if (idChanges.isEmpty())
        return followed;
    if (queueChanged)
        m_queue.setPathSnapshot(snapshot);
    m_host.followRelinkedTracks(idChanges, titleEntries, reloadedCurrent);
    return followed;
}

} // namespace vesk
