// The entries of copies the organizer's undo removed.

#include "state/saved/FileMoves.h"

#include "state/queue/PlaybackQueue.h"

#include "library/LibraryNormalization.h"
#include "library/MusicLibraryStore.h"

#include "core/Track.h"
#include "core/VeskPaths.h"
#include "core/VeskText.h"

#include <QFileInfo>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// Sorts the library records at the removed paths into kept and forgotten first, then applies that
// verdict to the live queue and the queues set aside. Changes to the live queue's length and to
// the library wait until the end, so the loops run over stable indexes and records.
void FileMoves::forgetRemovedCopies(const QStringList& paths)
{
    QSet<QString> removedPaths;
    for (const QString& path : paths)
        removedPaths.insert(VeskText::canonicalForm(path));
    if (removedPaths.isEmpty())
        return;
    const QSet<QString> inPlaylists = m_library.manualPlaylistMemberKeys();
    // The entry that plays or is paused, in the queue and in each queue a
    // session holds aside (which comes back to it), stays.
    const QList<PreviewQueueSnapshot*> setAside = m_host.setAsideQueues();
    const std::optional<Track> current = m_queue.currentTrack();
    const QString currentKey = current ? LibraryNormalization::canonicalID(current->id) : QString();
    QSet<QString> currentKeys;
    if (current)
        currentKeys.insert(currentKey);
    for (const PreviewQueueSnapshot* queue : setAside) {
        if (queue->currentIndex && *queue->currentIndex >= 0 && *queue->currentIndex < queue->tracks.size())
            currentKeys.insert(LibraryNormalization::canonicalID(queue->tracks[*queue->currentIndex].id));
    }
    // One sign of use is enough to keep a record. Favourites and Up Next are asked with the
    // record's own id, while playlists and current entries are matched by canonical id.
    const auto touched = [&](const LibraryTrackRecord& record) {
        const QString key = LibraryNormalization::canonicalID(record.id);
        if (record.isFavorite || m_host.favoriteTrackIDs().contains(record.id) || m_host.isPendingUpNext(record.id)
            || inPlaylists.contains(key) || currentKeys.contains(key))
            return true;
        return !record.holdsOnlyWhatNotingGave();
    };
    // Holds record ids as stored, for removeRecords, whereas `kept` holds canonical ids to compare
    // with queue entries.
    QSet<QString> forgotten;
    QSet<QString> kept;
    for (const LibraryTrackRecord& record : m_library.tracks()) {
        if (!removedPaths.contains(VeskText::canonicalForm(record.path)))
            continue;
        if (touched(record))
            kept.insert(LibraryNormalization::canonicalID(record.id));
        else
            forgotten.insert(record.id);
    }
    const auto isRemovedCopy = [&](const Track& track) {
        return track.url.isLocalFile() && removedPaths.contains(VeskText::canonicalForm(VeskPaths::path(track.url)));
    };
    // Answers none when there is nothing to change: the entry is already marked, or a file exists
    // at its path again.
    const auto missing = [](const Track& track) {
        if (!track.isAvailable || QFileInfo::exists(VeskPaths::path(track.url)))
            return std::optional<Track>();
        Track marked = track;
        marked.isAvailable = false;
        return std::optional<Track>(marked);
    };

    // The entries of kept records stay, marked missing whether or not the
    // watched folders have told of the files' going yet; the others go.
    QSet<qsizetype> removals;
    bool marked = false;
    for (qsizetype index = 0; index < m_queue.count(); ++index) {
        const Track track = m_queue.tracks()[index];
        if (!isRemovedCopy(track))
            continue;
        const QString key = LibraryNormalization::canonicalID(track.id);
        // An entry with no library record is not in `kept`, so it goes too unless it is the
        // current one.
        if (!kept.contains(key) && key != currentKey) {
            removals.insert(index);
        } else if (const std::optional<Track> gone = missing(track)) {
            // Replacing leaves the entry in its position, so the indexes gathered in `removals`
            // stay right.
            m_queue.replaceTrack(index, *gone);
            marked = true;
        }
    }
    // The same in the queues a session holds aside, which come back as the
    // undo left the files.
    for (PreviewQueueSnapshot* queue : setAside) {
        QList<Track> tracks;
        QStringList ids;
        // Stays empty when the queue had no current entry or its index was out of range.
        std::optional<qsizetype> heldCurrent;
        for (qsizetype index = 0; index < queue->tracks.size(); ++index) {
            Track track = queue->tracks[index];
            const bool isCurrent = queue->currentIndex == index;
            if (isRemovedCopy(track)) {
                if (!kept.contains(LibraryNormalization::canonicalID(track.id)) && !isCurrent)
                    continue;
                if (const std::optional<Track> gone = missing(track))
                    track = *gone;
            }
            // The size before appending is the entry's new index: if the current one was 3 and
            // entries 0 and 2 went, it becomes 1.
            if (isCurrent)
                heldCurrent = tracks.size();
            // Keeps both lists the same length even when the snapshot had fewer paths than tracks;
            // the track's id fills the gap.
            ids.append(index < queue->trackPaths.size() ? queue->trackPaths[index] : track.id);
            tracks.append(std::move(track));
        }
        queue->tracks = std::move(tracks);
        queue->trackPaths = std::move(ids);
        queue->currentIndex = heldCurrent;
    }
    // Set by the live queue alone; marks made in the queues set aside are not announced here.
    if (marked)
        m_host.queueEntriesMarkedMissing();
    // All indexes go in one call, since removing them singly would shift those still to come.
    if (!removals.isEmpty())
        m_host.removeQueueTracks(removals);
    if (!forgotten.isEmpty())
        m_library.removeRecords(forgotten);
}

} // namespace vesk
