// Files that the library organizer moved, or its undo moved back: the queue
// and the library follow them to their new paths.

#include "state/queue/TrackRelinking.h"

#include "state/queue/PlaybackQueue.h"
#include "state/queue/QueueTrackLibrarySource.h"

#include "core/VeskPaths.h"
#include "core/VeskText.h"
#include "library/LibraryMovedFiles.h"
#include "library/LibraryNormalization.h"
#include "library/MusicLibraryStore.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

namespace vesk {

qint64 TrackRelinking::relinkMovedFiles(const QList<QPair<QString, QString>>& moves)
{
    QHash<QString, QString> newPathByOld;
    for (const auto& [from, to] : moves)
        newPathByOld.insert(VeskText::canonicalForm(from), to);
    if (newPathByOld.isEmpty())
        return 0;

    qint64 skipped = 0;
    QHash<QString, QString> idChanges;
    QSet<QString> relinkedIDs;
    QSet<QString> skippedIDs;
    QList<TrackMetadata> titleEntries;
    // Answers the track `old` pointed at its moved file, its record
    // following it; none when its file did not move, or when another record
    // of the library already names the new file while this track's own
    // record would have to take its place (counted). Without a record of
    // its own (the library saved the move before the queue was), the track
    // just names the file where it is.
    const auto follow = [&](const Track& old) -> std::optional<Track> {
        if (!old.url.isLocalFile())
            return std::nullopt;
        const auto found = newPathByOld.constFind(VeskText::canonicalForm(VeskPaths::path(old.url)));
        if (found == newPathByOld.constEnd())
            return std::nullopt;
        const Track relinked = old.relocated(QUrl::fromLocalFile(*found));
        // The same track in the live queue and in a queue set aside: its
        // record has followed it already.
        if (idChanges.contains(old.id))
            return relinked;
        if (skippedIDs.contains(old.id))
            return std::nullopt;
        const std::optional<LibraryTrackRecord> there = m_library.record(relinked.id);
        const QString thereKey = there ? LibraryNormalization::canonicalID(there->id) : QString();
        if (there && thereKey != LibraryNormalization::canonicalID(old.id) && !relinkedIDs.contains(thereKey)
            && m_library.record(old.id)) {
            skippedIDs.insert(old.id);
            ++skipped;
            return std::nullopt;
        }
        idChanges.insert(old.id, relinked.id);
        relinkedIDs.insert(LibraryNormalization::canonicalID(relinked.id));
        m_library.relinkRecord(old.id, libraryTrackSource(relinked));
        if (VeskPaths::path(relinked.url) == relinked.id) {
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
        if (!old.isAvailable && m_queue.currentIndex() == index)
            reloadedCurrent = relinked;
        if (index < snapshot.size())
            snapshot[index] = relinked->id;
    }
    // The queue a session holds aside comes back as the user left it, its
    // current item and position included, only naming the files where they
    // are now.
    for (PreviewQueueSnapshot* aside : m_host.setAsideQueues()) {
        for (qsizetype index = 0; index < aside->tracks.size(); ++index) {
            const std::optional<Track> relinked = follow(aside->tracks[index]);
            if (!relinked)
                continue;
            aside->tracks[index] = *relinked;
            if (index < aside->trackPaths.size())
                aside->trackPaths[index] = relinked->id;
        }
    }
    // Records of files that are not queued.
    skipped += LibraryMovedFiles::relinkRecords(m_library, moves);
    if (idChanges.isEmpty())
        return skipped;

    if (queueChanged)
        m_queue.setPathSnapshot(snapshot);
    m_host.followRelinkedTracks(idChanges, titleEntries, reloadedCurrent);
    return skipped;
}

} // namespace vesk
